/*
 * Renders single notes and drum hits as mono voices, which Place then mixes into a buffer with
 * gain and pan. A voice is built sample by sample from oscillators, noise or phase modulation,
 * shaped by an envelope and often a moving filter, and ends with Declick. Voices that take an Rng
 * advance it, so the order in which they are rendered decides their noise and start phases, and
 * changing that order changes the output. Filters and oscillators are local to a call, so no state
 * passes from one note to the next except through the Rng.
 */
#include "tools/soundgen/instruments.h"

#include <algorithm>

namespace soundgen {

namespace {
// Fractions of a frame are dropped, and the minimum of one keeps a voice from being empty.
int Frames(float seconds) { return std::max(1, int(seconds * kRate)); }

// A short linear ramp at both ends so that no voice starts or ends on a step.
void Declick(Mono& v, float seconds = 0.002f) {
  // Half the voice at most, so the two ramps never overlap; a one-sample voice is left as it is.
  int n = std::min(int(v.size()) / 2, Frames(seconds));
  for (int i = 0; i < n; ++i) {
    float g = float(i) / float(n);
    v[size_t(i)] *= g;
    v[v.size() - 1 - size_t(i)] *= g;
  }
}
}  // namespace

// Adds to what is already in `out`, so voices can overlap. With `wrap` a tail past the end carries
// on at the start, as a loop needs; without it, samples outside the buffer are dropped.
void Place(Buffer& out, int startFrame, const Mono& voice, float gain, float pan, bool wrap) {
  for (size_t i = 0; i < voice.size(); ++i) {
    int f = startFrame + int(i);
    if (wrap)
      out.AddWrapped(f, voice[i] * gain, pan);
    else
      out.Add(f, voice[i] * gain, pan);
  }
}

Mono Kick(Rng& rng, float velocity, float punch) {
  Mono v(size_t(Frames(0.42f)));
  float phase = 0.0f;
  for (size_t i = 0; i < v.size(); ++i) {
    float t = float(i) / kRate;
    // The pitch drops from 158 Hz at punch 1 towards 48 Hz, which gives the hit its thump.
    float hz = 48.0f + 110.0f * punch * std::exp(-t / 0.035f);
    // The frequency changes all the time, so the phase is summed step by step; multiplying the
    // current frequency by t would give the wrong pitch during the drop.
    phase += hz / kRate;
    float body = std::sin(kTwoPi * phase) * std::exp(-t / 0.16f);
    float click = rng.Bipolar() * std::exp(-t / 0.0025f) * 0.35f;
    // Velocity comes after the tanh, so a softer hit is quieter but just as saturated.
    v[i] = std::tanh((body + click) * 1.6f) * velocity;
  }
  // Longer than the default ramp, so it also takes the edge off the noise click, which has a decay
  // constant of only 2.5 ms.
  Declick(v, 0.004f);
  return v;
}

Mono Snare(Rng& rng, float velocity, float toneHz) {
  Mono v(size_t(Frames(0.3f)));
  Svf bp;
  bp.Set(2200.0f, 0.8f);
  Svf hp;
  hp.Set(900.0f, 0.7f);
  for (size_t i = 0; i < v.size(); ++i) {
    float t = float(i) / kRate;
    // The second partial at 1.62 times the first is not a harmonic, so the tone sounds like a drum
    // skin rather than a note. It dies sooner than the noise, which is left as the rattle.
    float tone = (std::sin(kTwoPi * toneHz * t) + 0.5f * std::sin(kTwoPi * toneHz * 1.62f * t)) * std::exp(-t / 0.045f);
    float n = rng.Bipolar();
    // Both filters take the same noise sample, so their outputs are two bands of one sound and
    // only one random number is used per frame.
    float noise = (bp.Band(n) * 1.4f + hp.High(n) * 0.6f) * std::exp(-t / 0.085f);
    v[i] = (tone * 0.55f + noise * 0.9f) * velocity;
  }
  Declick(v);
  return v;
}

Mono Clap(Rng& rng, float velocity) {
  Mono v(size_t(Frames(0.28f)));
  Svf bp;
  bp.Set(1400.0f, 1.6f);
  for (size_t i = 0; i < v.size(); ++i) {
    float t = float(i) / kRate;
    // Three quick slaps, then the room.
    float env = 0.0f;
    for (float at : {0.0f, 0.011f, 0.022f})
      if (t >= at) env = std::max(env, std::exp(-(t - at) / 0.006f));
    // Taking the larger value instead of the sum keeps the envelope within 1. At 0.03 s the last
    // slap has fallen to about 0.26, so the room takes over at 0.6.
    if (t >= 0.03f) env = std::max(env, 0.6f * std::exp(-(t - 0.03f) / 0.07f));
    v[i] = bp.Band(rng.Bipolar()) * env * 2.2f * velocity;
  }
  Declick(v);
  return v;
}

Mono Rim(Rng& rng, float velocity) {
  Mono v(size_t(Frames(0.08f)));
  Svf bp;
  bp.Set(1900.0f, 2.5f);
  for (size_t i = 0; i < v.size(); ++i) {
    float t = float(i) / kRate;
    float body = (std::sin(kTwoPi * 520.0f * t) * 0.6f + std::sin(kTwoPi * 1650.0f * t) * 0.3f) * std::exp(-t / 0.012f);
    float click = bp.Band(rng.Bipolar()) * std::exp(-t / 0.006f) * 1.5f;
    v[i] = (body + click) * velocity;
  }
  // The whole sound lasts only a few hundredths of a second, so a short ramp keeps its attack
  // sharp.
  Declick(v, 0.001f);
  return v;
}

Mono HatClosed(Rng& rng, float velocity) {
  Mono v(size_t(Frames(0.07f)));
  Svf hp;
  hp.Set(7500.0f, 0.9f);
  for (size_t i = 0; i < v.size(); ++i) {
    float t = float(i) / kRate;
    // The voice lasts five decay constants, so under 1 percent of the level is left when it ends.
    v[i] = hp.High(rng.Bipolar()) * std::exp(-t / 0.014f) * velocity;
  }
  Declick(v, 0.001f);
  return v;
}

Mono HatOpen(Rng& rng, float velocity) {
  Mono v(size_t(Frames(0.35f)));
  Svf hp;
  hp.Set(6800.0f, 0.9f);
  for (size_t i = 0; i < v.size(); ++i) {
    float t = float(i) / kRate;
    // About 2 percent of the level remains at the end of the buffer, which Declick then takes to
    // zero.
    v[i] = hp.High(rng.Bipolar()) * std::exp(-t / 0.09f) * velocity;
  }
  Declick(v);
  return v;
}

Mono Crash(Rng& rng, float velocity, float seconds) {
  Mono v(size_t(Frames(seconds)));
  Svf hp;
  hp.Set(4200.0f, 0.7f);
  Svf bp;
  bp.Set(5200.0f, 2.5f);
  for (size_t i = 0; i < v.size(); ++i) {
    float t = float(i) / kRate;
    float n = rng.Bipolar();
    // The decay scales with the length, so a crash of any duration ends at about 4 percent of its
    // level: 2 s gives a constant of 0.6 s.
    v[i] = (hp.High(n) * 0.8f + bp.Band(n) * 0.6f) * std::exp(-t / (seconds * 0.3f)) * velocity;
  }
  Declick(v);
  return v;
}

Mono Tom(float velocity, float hz) {
  Mono v(size_t(Frames(0.35f)));
  float phase = 0.0f;
  for (size_t i = 0; i < v.size(); ++i) {
    float t = float(i) / kRate;
    // Starts half as high again and settles on hz, so a 100 Hz tom begins at 150 Hz. The phase is
    // summed for the same reason as in Kick.
    phase += hz * (1.0f + 0.5f * std::exp(-t / 0.03f)) / kRate;
    v[i] = std::sin(kTwoPi * phase) * std::exp(-t / 0.12f) * velocity;
  }
  Declick(v);
  return v;
}

Mono Bass(Rng& rng, float hz, float gateSeconds, float velocity, BassTone tone) {
  float release = tone == BassTone::Pluck ? 0.05f : 0.07f;
  // The buffer covers the gate and the whole release, so Adsr reaches its end inside it.
  Mono v(size_t(Frames(gateSeconds + release)));
  Osc sawA(Osc::Saw, rng.Uniform());
  // Drawn even for tones that don't use the second saw, so the choice of tone doesn't shift the
  // random sequence for later voices.
  Osc sawB(Osc::Saw, rng.Uniform());
  Osc sub(Osc::Sine);
  Svf lp;
  for (size_t i = 0; i < v.size(); ++i) {
    float t = float(i) / kRate;
    float amp = Adsr(t, gateSeconds, 0.004f, 0.12f, tone == BassTone::Pluck ? 0.55f : 0.85f, release);
    float cutoff = 0.0f;
    float s = 0.0f;
    switch (tone) {
      case BassTone::Round:
        cutoff = 280.0f + 900.0f * std::exp(-t / 0.08f);
        s = sawA.Next(hz) * 0.5f + sub.Next(hz) * 0.9f;
        // The cutoff is set again for every sample as it sweeps from 1180 towards 280 Hz; Set
        // leaves the filter's state alone, so the sweep causes no clicks.
        lp.Set(cutoff, 0.9f);
        break;
      case BassTone::Pluck:
        cutoff = 350.0f + 2400.0f * std::exp(-t / 0.05f);
        s = sawA.Next(hz) * 0.8f + sub.Next(hz) * 0.6f;
        lp.Set(cutoff, 1.6f);
        break;
      case BassTone::Reese:
        // Two saws a few cents apart beat slowly against each other.
        cutoff = 520.0f + 700.0f * std::exp(-t / 0.2f);
        // At 55 Hz the saws run at 55.33 and 54.67 Hz and beat about once in 1.5 s.
        s = (sawA.Next(hz * 1.006f) + sawB.Next(hz * 0.994f)) * 0.5f + sub.Next(hz) * 0.7f;
        lp.Set(cutoff, 1.1f);
        break;
    }
    // The envelope is applied after the tanh, so the saturation doesn't thin out as the note
    // fades.
    v[i] = std::tanh(lp.Low(s) * 1.3f) * amp * velocity;
  }
  Declick(v);
  return v;
}

Mono Lead(float hz, float gateSeconds, float velocity, LeadTone tone) {
  float release = tone == LeadTone::Bell ? 0.6f : 0.12f;
  Mono v(size_t(Frames(gateSeconds + release)));
  // Fixed start phases, unlike Bass and Pad, make equal notes come out identical.
  Osc a(Osc::Saw, 0.0f), b(Osc::Saw, 0.37f), sq(Osc::Square, 0.1f);
  Svf lp;
  for (size_t i = 0; i < v.size(); ++i) {
    float t = float(i) / kRate;
    // Vibrato fades in on held notes only.
    float vib = 1.0f + 0.004f * std::sin(kTwoPi * 5.6f * t) * std::clamp((t - 0.22f) * 4.0f, 0.0f, 1.0f);
    // The vibrato starts at 0.22 s and is full at 0.47 s, when 440 Hz swings by about 1.8 Hz
    // either way.
    float f = hz * vib;
    float s = 0.0f, amp = 0.0f, cutoff = 0.0f;
    switch (tone) {
      case LeadTone::Saw:
        amp = Adsr(t, gateSeconds, 0.006f, 0.2f, 0.75f, release);
        // The square runs an octave below the note and gives the two detuned saws some weight.
        s = (a.Next(f * 1.003f) + b.Next(f * 0.997f)) * 0.5f + sq.Next(f * 0.5f) * 0.2f;
        cutoff = 1800.0f + 3800.0f * std::exp(-t / 0.12f);
        lp.Set(cutoff, 1.0f);
        s = lp.Low(s);
        break;
      case LeadTone::Square:
        amp = Adsr(t, gateSeconds, 0.004f, 0.15f, 0.7f, release);
        s = sq.Next(f, 0.3f) * 0.7f + a.Next(f * 2.0f) * 0.12f;
        cutoff = 1500.0f + 3000.0f * std::exp(-t / 0.09f);
        lp.Set(cutoff, 1.3f);
        s = lp.Low(s);
        break;
      case LeadTone::Brass:
        amp = Adsr(t, gateSeconds, 0.03f, 0.25f, 0.8f, release);
        s = (a.Next(f * 1.004f) + b.Next(f * 0.996f)) * 0.5f;
        // Brass opens as it swells, then settles.
        cutoff = 600.0f + 2600.0f * std::min(1.0f, t / 0.06f) * (0.6f + 0.4f * std::exp(-t / 0.3f));
        // The cutoff starts at 600 Hz, is near 3000 Hz after 0.06 s and settles towards 2160 Hz.
        lp.Set(cutoff, 0.8f);
        s = lp.Low(s);
        break;
      case LeadTone::Bell: {
        amp = Adsr(t, gateSeconds, 0.002f, 0.6f, 0.3f, release);
        // The modulation depth falls from 2.5 to 0.3, so the strike is bright and the ring nearly
        // pure. The modulator at 3.5 times the pitch adds the inharmonic partials of a bell.
        float index = 2.2f * std::exp(-t / 0.25f) + 0.3f;
        s = std::sin(kTwoPi * f * t + index * std::sin(kTwoPi * f * 3.5f * t)) * 0.8f;
        break;
      }
    }
    v[i] = s * amp * velocity;
  }
  Declick(v);
  return v;
}

Mono Pad(Rng& rng, float hz, float gateSeconds, float velocity, float brightness) {
  float release = 0.6f;
  Mono v(size_t(Frames(gateSeconds + release)));
  Osc o1(Osc::Saw, rng.Uniform()), o2(Osc::Saw, rng.Uniform()), o3(Osc::Saw, rng.Uniform());
  Svf lp;
  for (size_t i = 0; i < v.size(); ++i) {
    float t = float(i) / kRate;
    // A gate shorter than the 0.25 s attack never reaches full level; Adsr releases from wherever
    // the swell has got to.
    float amp = Adsr(t, gateSeconds, 0.25f, 0.5f, 0.8f, release);
    float s = (o1.Next(hz * 0.993f) + o2.Next(hz) + o3.Next(hz * 1.007f)) / 3.0f;
    // The filter opens from 70 percent to its full cutoff over 0.8 s: at brightness 0.5, from 1050
    // to 1500 Hz.
    lp.Set((700.0f + 1600.0f * brightness) * (0.7f + 0.3f * std::min(1.0f, t / 0.8f)), 0.7f);
    v[i] = lp.Low(s) * amp * velocity;
  }
  Declick(v);
  return v;
}

Mono EPiano(float hz, float gateSeconds, float velocity) {
  float release = 0.35f;
  Mono v(size_t(Frames(gateSeconds + release)));
  for (size_t i = 0; i < v.size(); ++i) {
    float t = float(i) / kRate;
    float amp = Adsr(t, gateSeconds, 0.003f, 1.2f, 0.35f, release);
    float index = 1.6f * std::exp(-t / 0.35f) + 0.2f;
    // The modulator runs at the note's own pitch, so the overtones stay harmonic, and they fade as
    // the index falls from 1.8 to 0.2.
    float tine = std::sin(kTwoPi * hz * t + index * std::sin(kTwoPi * hz * t));
    float bark = std::sin(kTwoPi * hz * 14.0f * t) * 0.08f * std::exp(-t / 0.02f);
    v[i] = (tine + bark) * amp * velocity;
  }
  Declick(v);
  return v;
}

Mono Pluck(float hz, float gateSeconds, float velocity, float brightness) {
  float release = 0.08f;
  Mono v(size_t(Frames(gateSeconds + release)));
  Osc sq(Osc::Square, 0.0f);
  Svf lp;
  for (size_t i = 0; i < v.size(); ++i) {
    float t = float(i) / kRate;
    float amp = Adsr(t, gateSeconds, 0.002f, 0.12f, 0.25f, release);
    // Brightness scales only the sweep: at 1 the cutoff falls from 5600 Hz towards 600, at 0 it
    // stays at 600.
    lp.Set(600.0f + 5000.0f * brightness * std::exp(-t / 0.06f), 1.2f);
    v[i] = lp.Low(sq.Next(hz, 0.25f)) * amp * velocity;
  }
  Declick(v);
  return v;
}

}  // namespace soundgen
