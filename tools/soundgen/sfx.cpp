// Sound effects: the car's engine, boost and tyres, impacts, the UI click and the victory
// jingle.
#include <algorithm>
#include <functional>

#include "tools/soundgen/instruments.h"
#include "tools/soundgen/sounds.h"

namespace soundgen {

namespace {

int Frames(float seconds) { return std::max(1, int(seconds * kRate)); }

// One combustion event as heard from the exhaust: a few decaying resonances of the pipe and
// body plus a breath of noise. `scale` is the pitch the pulse is meant to be heard at (the
// firing rate over kEngineFiringHz), so the one-shots match the pitched loop.
Mono EnginePulse(Rng& rng, float scale, float amp) {
  struct Mode {
    float hz, tau, gain;
  };
  static constexpr Mode kModes[] = {
      {105.0f, 0.016f, 1.0f}, {315.0f, 0.008f, 0.55f}, {760.0f, 0.004f, 0.3f}, {1850.0f, 0.0022f, 0.14f}};
  Mono v(size_t(Frames(0.1f / scale)));
  OnePole lp;
  lp.Set(2800.0f * scale);
  float phases[4];
  for (float& p : phases) p = rng.Range(-0.05f, 0.05f);
  for (size_t i = 0; i < v.size(); ++i) {
    float t = float(i) / kRate * scale;  // time as heard at pitch 1
    float s = 0.0f;
    for (int m = 0; m < 4; ++m)
      s += kModes[m].gain * std::exp(-t / kModes[m].tau) * std::sin(kTwoPi * (kModes[m].hz * t + phases[m]));
    s += lp.Process(rng.Bipolar()) * 0.5f * std::exp(-t / 0.003f);
    v[i] = s * amp;
  }
  return v;
}

// Fires pulses along a firing-rate curve from t0 to t1; `amp(t)` scales each pulse, a
// pulse is skipped when `fires(t)` says so (misfires).
void RenderFiring(Buffer& out, Rng& rng, float t0, float t1, const std::function<float(float)>& hz,
                  const std::function<float(float)>& amp, const std::function<bool(float)>& fires) {
  float phase = 0.0f;
  int cylinder = 0;
  static constexpr float kCylinderGain[4] = {1.0f, 0.84f, 0.94f, 0.8f};
  for (int i = Frames(t0); i < Frames(t1); ++i) {
    float t = float(i) / kRate;
    float f = hz(t);
    phase += f / kRate;
    if (phase >= 1.0f) {
      phase -= 1.0f;
      if (fires(t))
        Place(out, i, EnginePulse(rng, f / kEngineFiringHz, amp(t) * kCylinderGain[cylinder]), 1.0f, 0.0f, false);
      cylinder = (cylinder + 1) % 4;
    }
  }
}

void FinishOneShot(Buffer& b, float peak, float fadeOutSeconds) {
  RemoveDc(b);
  FadeOut(b, fadeOutSeconds);
  FadeIn(b, 0.001f);
  Normalize(b, peak);
}

// Phase of a tone that wanders periodically around `baseHz` and still closes exactly over a
// loop of `loopSeconds` (baseHz * loopSeconds must be whole).
float WanderingPhase(float t, float baseHz, float loopSeconds, const float (&depthHz)[3], const int (&cycles)[3]) {
  float phase = baseHz * t;
  for (int k = 0; k < 3; ++k) {
    float w = kTwoPi * float(cycles[k]) / loopSeconds;
    phase += depthHz[k] / w * std::sin(w * t);
  }
  return phase;
}

}  // namespace

Buffer EngineRun() {
  // 2 s = 100 firing periods of exactly 882 samples: the loop closes on a firing.
  const int period = kRate / int(kEngineFiringHz);
  const int pulses = 100;
  Buffer b(1, period * pulses);
  Rng rng(101);
  static constexpr int kCylinderOffset[4] = {0, 9, -6, 4};
  static constexpr float kCylinderGain[4] = {1.0f, 0.84f, 0.94f, 0.8f};
  for (int p = 0; p < pulses; ++p) {
    float amp = kCylinderGain[p % 4] * rng.Range(0.94f, 1.06f);
    Place(b, p * period + kCylinderOffset[p % 4], EnginePulse(rng, 1.0f, amp), 1.0f, 0.0f, true);
  }
  // Crankshaft weight: the firing rate and its half, whole cycles over the loop.
  for (int i = 0; i < b.frames(); ++i) {
    float t = float(i) / kRate;
    b.at(i, 0) += 0.22f * std::sin(kTwoPi * kEngineFiringHz * t) + 0.12f * std::sin(kTwoPi * kEngineFiringHz * 0.5f * t + 0.7f);
  }
  // Pitch 3 moves everything up 1.6 octaves: keep the top below ~6 kHz so it never aliases.
  Svf lp;
  lp.Set(5200.0f, 0.6f);
  FilterCircular(b.data, [&](float x) { return lp.Low(x); });
  RemoveDc(b);
  // Below the one-shots: the engine, boost and skid loops sound together under the music.
  Normalize(b, 0.7f);
  return b;
}

Buffer EngineStart() {
  const float catchAt = 0.75f;
  Buffer b(1, Frames(2.3f));
  Rng rng(202);
  // Starter motor: a geared whine that labours on each compression stroke.
  Osc motor(Osc::Saw);
  Svf motorLp, gearBp;
  motorLp.Set(1400.0f, 0.8f);
  gearBp.Set(3100.0f, 3.0f);
  for (int i = 0; i < Frames(catchAt + 0.06f); ++i) {
    float t = float(i) / kRate;
    float labour = 0.5f + 0.5f * std::sin(kTwoPi * 8.5f * t);
    float hz = 170.0f * (0.88f + 0.12f * labour) * std::min(1.0f, 0.6f + t * 3.0f);
    float env = std::min(1.0f, t / 0.03f) * (t > catchAt ? std::max(0.0f, 1.0f - (t - catchAt) / 0.06f) : 1.0f);
    float s = motorLp.Low(motor.Next(hz)) * 0.35f + gearBp.Band(rng.Bipolar()) * 0.12f;
    b.at(i, 0) += s * env * (0.55f + 0.45f * labour);
  }
  // Compression chugs while cranking.
  for (float t = 0.05f; t < catchAt; t += 1.0f / 8.5f)
    Place(b, Frames(t), EnginePulse(rng, 0.45f, 0.35f), 1.0f, 0.0f, false);
  // The engine catches, flares and settles to idle.
  auto hz = [&](float t) {
    float x = (t - catchAt) / 0.2f;
    return kEngineFiringHz * kIdlePitch + 62.0f * x * std::exp(1.0f - x);
  };
  auto amp = [&](float t) {
    float x = (t - catchAt) / 0.2f;
    return 0.75f + 0.35f * x * std::exp(1.0f - x);
  };
  RenderFiring(b, rng, catchAt, 2.3f, hz, amp, [&](float t) { return t > catchAt + 0.12f || rng.Uniform() > 0.3f; });
  FinishOneShot(b, 0.75f, 0.4f);
  return b;
}

Buffer EngineStop() {
  Buffer b(1, Frames(1.5f));
  Rng rng(303);
  const float idleHz = kEngineFiringHz * kIdlePitch;
  auto hz = [&](float t) { return std::max(4.0f, idleHz * std::exp(-std::max(0.0f, t - 0.12f) / 0.42f)); };
  auto amp = [&](float t) { return 0.9f * std::exp(-t / 0.65f); };
  RenderFiring(b, rng, 0.0f, 0.85f, hz, amp, [&](float t) { return t < 0.3f || rng.Uniform() > 0.18f; });
  // The block rocks on its mounts as it stops; something rattles.
  Place(b, Frames(0.86f), Tom(0.5f, 52.0f), 1.0f, 0.0f, false);
  Svf bp;
  bp.Set(1500.0f, 2.0f);
  for (int i = Frames(0.86f); i < Frames(1.0f); ++i) {
    float t = float(i) / kRate - 0.86f;
    b.at(i, 0) += bp.Band(rng.Bipolar()) * 0.25f * std::exp(-t / 0.03f);
  }
  FinishOneShot(b, 0.8f, 0.3f);
  return b;
}

Buffer EngineBoostStart() {
  Buffer b(1, Frames(1.4f));
  Rng rng(404);
  Place(b, 0, Kick(rng, 0.7f, 0.6f), 1.0f, 0.0f, false);  // ignition thump
  Svf whoosh;
  float whinePhase = 0.0f;
  for (int i = 0; i < b.frames(); ++i) {
    float t = float(i) / kRate;
    float sweep = 400.0f * std::pow(9.0f, std::min(1.0f, t / 0.9f));
    whoosh.Set(sweep, 1.4f);
    float env = std::min(1.0f, t / 0.05f) * (0.45f + 0.55f * std::exp(-std::pow((t - 0.45f) / 0.35f, 2.0f)));
    float noise = whoosh.Band(rng.Bipolar()) * env * 1.1f;
    float whineHz = 700.0f + 1700.0f * (1.0f - std::exp(-t / 0.35f));
    whinePhase += whineHz / kRate;
    float w = (std::sin(kTwoPi * whinePhase) + 0.3f * std::sin(2.0f * kTwoPi * whinePhase)) * 0.13f * std::min(1.0f, t / 0.2f);
    b.at(i, 0) += noise + w;
  }
  FinishOneShot(b, 0.85f, 0.35f);
  return b;
}

Buffer EngineBoostRun() {
  const float loop = 2.0f;
  Buffer b(1, Frames(loop));
  Rng rng(505);
  std::vector<float> roar(size_t(b.frames())), hiss(size_t(b.frames()));
  for (size_t i = 0; i < roar.size(); ++i) {
    roar[i] = rng.Bipolar();
    hiss[i] = rng.Bipolar();
  }
  Svf roarLp, roarBody, hissHp;
  roarLp.Set(1100.0f, 0.7f);
  roarBody.Set(240.0f, 1.5f);
  hissHp.Set(4500.0f, 0.7f);
  FilterCircular(roar, [&](float x) { return roarLp.Low(x) * 0.8f + roarBody.Band(x) * 0.9f; });
  FilterCircular(hiss, [&](float x) { return hissHp.High(x); });
  const float depth[3] = {12.0f, 6.0f, 3.0f};
  const int cycles[3] = {3, 7, 11};
  for (int i = 0; i < b.frames(); ++i) {
    float t = float(i) / kRate;
    // Flame flutter: whole numbers of cycles per loop.
    float flutter = 1.0f + 0.12f * std::sin(kTwoPi * 7.0f * t / loop) + 0.08f * std::sin(kTwoPi * 13.0f * t / loop + 1.0f) +
                    0.05f * std::sin(kTwoPi * 29.0f * t / loop + 2.0f);
    float ph = WanderingPhase(t, 2400.0f, loop, depth, cycles);
    float whine = (std::sin(kTwoPi * ph) + 0.25f * std::sin(2.0f * kTwoPi * ph)) * 0.07f;
    b.at(i, 0) = roar[size_t(i)] * flutter + hiss[size_t(i)] * 0.12f + whine;
  }
  RemoveDc(b);
  Normalize(b, 0.65f);
  return b;
}

Buffer CarSkid() {
  const float loop = 2.0f;
  Buffer b(1, Frames(loop));
  Rng rng(606);
  std::vector<float> n1(size_t(b.frames())), n2(size_t(b.frames())), rub(size_t(b.frames()));
  for (size_t i = 0; i < n1.size(); ++i) {
    n1[i] = rng.Bipolar();
    n2[i] = rng.Bipolar();
    rub[i] = rng.Bipolar();
  }
  Svf bp1, bp2, rubLp;
  bp1.Set(1150.0f, 9.0f);
  bp2.Set(2350.0f, 7.0f);
  rubLp.Set(2600.0f, 0.7f);
  FilterCircular(n1, [&](float x) { return bp1.Band(x); });
  FilterCircular(n2, [&](float x) { return bp2.Band(x); });
  FilterCircular(rub, [&](float x) { return rubLp.Low(x); });
  const float depth[3] = {35.0f, 18.0f, 9.0f};
  const int cycles[3] = {3, 5, 13};
  for (int i = 0; i < b.frames(); ++i) {
    float t = float(i) / kRate;
    // The rubber grips and slips: a rough, periodic amplitude.
    float grip = 0.75f + 0.15f * std::sin(kTwoPi * 11.0f * t / loop) + 0.1f * std::sin(kTwoPi * 37.0f * t / loop + 0.5f);
    float ph = WanderingPhase(t, 1150.0f, loop, depth, cycles);
    float squeal = std::sin(kTwoPi * ph) * 0.5f + std::sin(2.0f * kTwoPi * ph + 0.3f) * 0.18f + std::sin(3.0f * kTwoPi * ph) * 0.07f;
    b.at(i, 0) = (squeal * 0.55f + n1[size_t(i)] * 1.6f + n2[size_t(i)] * 0.9f) * grip + rub[size_t(i)] * 0.12f;
  }
  RemoveDc(b);
  Normalize(b, 0.6f);
  return b;
}

Buffer ButtonClick() {
  Buffer b(1, Frames(0.07f));
  Rng rng(707);
  Svf hp;
  hp.Set(5000.0f, 0.7f);
  for (int i = 0; i < b.frames(); ++i) {
    float t = float(i) / kRate;
    float tone = std::sin(kTwoPi * 1650.0f * t) * std::exp(-t / 0.007f) + 0.5f * std::sin(kTwoPi * 820.0f * t) * std::exp(-t / 0.014f);
    float tick = hp.High(rng.Bipolar()) * std::exp(-t / 0.0012f);
    b.at(i, 0) = tone * 0.8f + tick * 0.5f;
  }
  FinishOneShot(b, 0.7f, 0.02f);
  return b;
}

Buffer CarHit() {
  Buffer b(1, Frames(0.5f));
  Rng rng(808);
  Svf knock;
  knock.Set(700.0f, 2.0f);
  float phase = 0.0f;
  static constexpr float kPanel[3][3] = {{1830.0f, 0.03f, 0.16f}, {2710.0f, 0.02f, 0.1f}, {3960.0f, 0.014f, 0.07f}};
  for (int i = 0; i < b.frames(); ++i) {
    float t = float(i) / kRate;
    phase += (55.0f + 45.0f * std::exp(-t / 0.02f)) / kRate;
    float thud = std::sin(kTwoPi * phase) * std::exp(-t / 0.07f) * 0.9f;
    float k = knock.Band(rng.Bipolar()) * std::exp(-t / 0.025f) * 1.6f;
    float panel = 0.0f;
    for (const auto& m : kPanel) panel += m[2] * std::sin(kTwoPi * m[0] * t) * std::exp(-t / m[1]);
    b.at(i, 0) = thud + k + panel;
  }
  FinishOneShot(b, 0.85f, 0.1f);
  return b;
}

Buffer CarDamage() {
  Buffer b(1, Frames(1.2f));
  Rng rng(909);
  // Heavy body blow.
  float phase = 0.0f;
  for (int i = 0; i < b.frames(); ++i) {
    float t = float(i) / kRate;
    phase += (40.0f + 50.0f * std::exp(-t / 0.03f)) / kRate;
    b.at(i, 0) += std::sin(kTwoPi * phase) * std::exp(-t / 0.12f) * 0.9f;
  }
  // Crumpling sheet metal: a burst of short noisy grains.
  for (int g = 0; g < 28; ++g) {
    float at = std::pow(rng.Uniform(), 1.8f) * 0.22f;
    float centre = rng.Range(900.0f, 4200.0f);
    float len = rng.Range(0.006f, 0.02f);
    Svf bp;
    bp.Set(centre, 3.0f);
    float gain = rng.Range(0.4f, 1.0f) * (1.0f - at * 3.0f);
    for (int i = 0; i < Frames(len * 4.0f); ++i) {
      float t = float(i) / kRate;
      b.Add(Frames(at) + i, bp.Band(rng.Bipolar()) * gain * 2.5f * std::exp(-t / len), 0.0f);
    }
  }
  // The panel rings (inharmonic plate modes) and bits of trim fall.
  static constexpr float kPlate[7][3] = {{317.0f, 0.45f, 0.2f}, {571.0f, 0.35f, 0.16f}, {1093.0f, 0.3f, 0.13f}, {1627.0f, 0.22f, 0.1f},
                                         {2291.0f, 0.18f, 0.08f}, {3137.0f, 0.12f, 0.06f}, {4217.0f, 0.09f, 0.05f}};
  for (int i = 0; i < b.frames(); ++i) {
    float t = float(i) / kRate;
    float ring = 0.0f;
    for (const auto& m : kPlate) ring += m[2] * std::sin(kTwoPi * m[0] * t * (1.0f + 0.002f * std::sin(kTwoPi * 3.0f * t))) * std::exp(-t / m[1]);
    b.at(i, 0) += ring * std::min(1.0f, t / 0.004f);
  }
  for (int d = 0; d < 9; ++d) {
    float at = rng.Range(0.12f, 0.7f);
    float hz = rng.Range(3800.0f, 8000.0f);
    float gain = rng.Range(0.05f, 0.14f);
    for (int i = 0; i < Frames(0.08f); ++i) {
      float t = float(i) / kRate;
      b.Add(Frames(at) + i, std::sin(kTwoPi * hz * t) * gain * std::exp(-t / 0.018f), 0.0f);
    }
  }
  SoftClip(b, 1.4f);
  FinishOneShot(b, 0.9f, 0.25f);
  return b;
}

Buffer CarExplosion() {
  Buffer b(1, Frames(3.0f));
  Rng rng(1010);
  Svf bodyLp, rumbleLp, crackHp;
  rumbleLp.Set(110.0f, 0.7f);
  crackHp.Set(2500.0f, 0.7f);
  float boomPhase = 0.0f;
  float brown = 0.0f;
  for (int i = 0; i < b.frames(); ++i) {
    float t = float(i) / kRate;
    float crack = crackHp.High(rng.Bipolar()) * std::exp(-t / 0.008f) * 1.2f;
    bodyLp.Set(180.0f + 4200.0f * std::exp(-t / 0.22f), 0.8f);
    float body = bodyLp.Low(rng.Bipolar()) * std::min(1.0f, t / 0.004f) * (0.75f * std::exp(-t / 0.35f) + 0.25f * std::exp(-t / 1.1f)) * 1.6f;
    boomPhase += (28.0f + 30.0f * std::exp(-t / 0.08f)) / kRate;
    float boom = std::sin(kTwoPi * boomPhase) * std::exp(-t / 0.55f) * 0.9f;
    brown = brown * 0.995f + rng.Bipolar() * 0.05f;
    float rumble = rumbleLp.Low(brown) * 3.0f * std::min(1.0f, t / 0.1f) * std::exp(-t / 1.3f);
    b.at(i, 0) = crack + body + boom + rumble;
  }
  // Debris crackles, thinning out.
  for (int d = 0; d < 45; ++d) {
    float at = 0.15f + std::pow(rng.Uniform(), 1.6f) * 2.2f;
    Svf bp;
    bp.Set(rng.Range(1200.0f, 5000.0f), 2.0f);
    float gain = rng.Range(0.1f, 0.45f) * std::exp(-at / 1.2f);
    for (int i = 0; i < Frames(0.03f); ++i) {
      float t = float(i) / kRate;
      b.Add(Frames(at) + i, bp.Band(rng.Bipolar()) * gain * 3.0f * std::exp(-t / 0.006f), 0.0f);
    }
  }
  SoftClip(b, 2.0f);
  FinishOneShot(b, 0.92f, 0.6f);
  return b;
}

Buffer Victory() {
  // A short fanfare in C: a rising arpeggio, then the tonic chord held over a cymbal.
  const float beat = 60.0f / 150.0f;
  Buffer b(2, Frames(4.2f));
  Rng rng(1111);
  struct Note {
    float at, len, midi, vel;
  };
  const Note melody[] = {{0.0f, 0.5f, 67, 0.8f}, {0.5f, 0.5f, 72, 0.85f}, {1.0f, 0.5f, 76, 0.9f}, {1.5f, 0.4f, 79, 0.9f},
                         {2.0f, 0.25f, 76, 0.7f}, {2.33f, 0.25f, 79, 0.8f}, {2.67f, 4.0f, 84, 1.0f}};
  for (const Note& n : melody) Place(b, Frames(n.at * beat), Lead(MidiToHz(n.midi), n.len * beat, n.vel, LeadTone::Brass), 0.32f, 0.1f, false);
  const float chordAt = 2.67f * beat;
  const float chord[] = {48, 60, 64, 67, 72};
  for (int k = 0; k < 5; ++k)
    Place(b, Frames(chordAt), Lead(MidiToHz(chord[k]), 3.2f * beat, 0.6f, LeadTone::Brass), 0.2f, -0.6f + 0.3f * float(k), false);
  for (int k = 0; k < 5; ++k) Place(b, Frames(chordAt), Pad(rng, MidiToHz(chord[k] + 12.0f), 3.0f * beat, 0.5f, 0.8f), 0.12f, 0.5f - 0.25f * float(k), false);
  // Snare roll into the chord, then a crash and a kick on it.
  for (float t = 0.0f; t < chordAt - 0.01f; t += beat / 4.0f)
    Place(b, Frames(t), Snare(rng, 0.25f + 0.45f * t / chordAt), 0.35f, 0.2f, false);
  Place(b, Frames(chordAt), Crash(rng, 0.7f, 3.0f), 0.35f, -0.2f, false);
  Place(b, Frames(chordAt), Kick(rng, 0.9f), 0.6f, 0.0f, false);
  Place(b, Frames(chordAt), Tom(0.6f, 98.0f), 0.4f, 0.3f, false);
  Buffer dry = b;
  AddReverb(dry, b, 0.5f, 0.75f, 0.4f, false);
  FinishOneShot(b, 0.9f, 0.8f);
  return b;
}

}  // namespace soundgen
