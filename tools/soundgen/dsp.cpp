/*
 * Sample-level building blocks for synthesis: mixing single samples into a buffer, band-limited
 * waveforms, envelopes, reverb, and the finishing steps before a WAV is written. Oscillators and
 * the reverb keep state between calls, so they must be run once per sample in time order. The
 * finishing functions change a buffer in place and work on whole buffers, so they belong after all
 * mixing, and their order matters: a soft clip after normalizing, for instance, changes the levels
 * again.
 */
#include "tools/soundgen/dsp.h"

#include <algorithm>
#include <cstdio>

#include "engine/audio/wav_writer.h"

namespace soundgen {

void Buffer::AddWrapped(int frame, float v, float pan) {
  int n = frames();
  if (n == 0) return;
  // The C++ remainder keeps the sign, so frame -1 in a 100-frame buffer stays -1 here and becomes
  // 99 on the next line.
  frame %= n;
  if (frame < 0) frame += n;
  if (channels == 1) {
    data[size_t(frame)] += v;
    return;
  }
  // Pan -1..1 becomes an angle of 0..90 degrees. The factor of root two gives gain 1 on both sides
  // at the centre, the same as mono, and about 1.414 on one side when panned fully.
  float angle = (std::clamp(pan, -1.0f, 1.0f) + 1.0f) * 0.25f * kPi;
  data[size_t(frame) * 2] += v * std::cos(angle) * 1.41421356f;
  data[size_t(frame) * 2 + 1] += v * std::sin(angle) * 1.41421356f;
}

void Buffer::Add(int frame, float v, float pan) {
  if (frame < 0 || frame >= frames()) return;
  AddWrapped(frame, v, pan);
}

// Smooths a jump within one phase step on either side of the wrap and is zero elsewhere. At t = 0
// it returns -1, so a saw's raw -1 becomes 0, halfway through its jump.
float PolyBlep(float t, float dt) {
  if (t < dt) {
    t /= dt;
    return t + t - t * t - 1.0f;
  }
  if (t > 1.0f - dt) {
    t = (t - 1.0f) / dt;
    return t * t + t + t + 1.0f;
  }
  return 0.0f;
}

float Osc::Next(float freqHz, float pulseWidth) {
  // Below half a cycle per step, the two PolyBlep zones cannot overlap and one subtraction is
  // enough to wrap the phase.
  float dt = std::fmin(freqHz / kRate, 0.49f);
  float t = phase_;
  float out = 0.0f;
  switch (shape_) {
    case Sine:
      out = std::sin(kTwoPi * t);
      break;
    case Saw:
      out = 2.0f * t - 1.0f - PolyBlep(t, dt);
      break;
    case Square:
    case Triangle: {
      float sq = t < pulseWidth ? 1.0f : -1.0f;
      sq += PolyBlep(t, dt);
      // The pulse falls at pulseWidth, so t2 is the phase measured from that edge and the
      // correction has the opposite sign.
      float t2 = t - pulseWidth;
      if (t2 < 0.0f) t2 += 1.0f;
      sq -= PolyBlep(t2, dt);
      if (shape_ == Square) {
        out = sq;
      } else {
        // Leaky integration of the band-limited square gives a clean triangle.
        tri_ = tri_ * 0.999f + sq * 4.0f * dt;
        out = tri_;
      }
      break;
    }
  }
  phase_ += dt;
  if (phase_ >= 1.0f) phase_ -= 1.0f;
  return out;
}

float Adsr(float t, float gate, float attack, float decay, float sustain, float release) {
  auto held = [&](float x) {
    if (x < 0.0f) return 0.0f;
    if (x < attack) return x / attack;
    x -= attack;
    if (x < decay) return 1.0f + (sustain - 1.0f) * (x / decay);
    return sustain;
  };
  if (t < gate) return held(t);
  float r = t - gate;
  if (r >= release) return 0.0f;
  // Release starts from the level actually reached: with a 0.25 s attack and a 0.1 s gate it falls
  // from 0.4, not from the sustain level.
  return held(gate) * (1.0f - r / release);
}

float MidiToHz(float note) { return 440.0f * std::pow(2.0f, (note - 69.0f) / 12.0f); }
float DbToGain(float db) { return std::pow(10.0f, db / 20.0f); }

namespace {
// Freeverb's tunings (in samples at 44.1 kHz); the right side is spread by 23 samples.
constexpr int kCombTuning[8] = {1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617};
constexpr int kAllPassTuning[4] = {556, 441, 341, 225};
constexpr int kStereoSpread = 23;
}  // namespace

// A room size of 0..1 gives feedback of 0.7..0.98; it must stay below 1 or the combs would never
// die away.
Reverb::Reverb(float roomSize, float damping) : feedback_(0.7f + roomSize * 0.28f), damp_(damping) {
  for (int side = 0; side < 2; ++side) {
    for (int i = 0; i < 8; ++i) combs_[side][i].buf.assign(size_t(kCombTuning[i] + side * kStereoSpread), 0.0f);
    for (int i = 0; i < 4; ++i) allPasses_[side][i].buf.assign(size_t(kAllPassTuning[i] + side * kStereoSpread), 0.0f);
  }
}

void Reverb::Process(float in, float& outL, float& outR) {
  float out[2] = {0.0f, 0.0f};
  for (int side = 0; side < 2; ++side) {
    float acc = 0.0f;
    for (Comb& c : combs_[side]) {
      float y = c.buf[c.pos];
      // Low-passes what is fed back, so higher damping makes the highs fade sooner than the lows.
      c.store = y * (1.0f - damp_) + c.store * damp_;
      c.buf[c.pos] = in + c.store * feedback_;
      if (++c.pos == c.buf.size()) c.pos = 0;
      acc += y;
    }
    for (AllPass& a : allPasses_[side]) {
      float b = a.buf[a.pos];
      // Stores the incoming acc, so this must come before acc is replaced by the output.
      a.buf[a.pos] = acc + b * 0.5f;
      acc = b - acc;
      if (++a.pos == a.buf.size()) a.pos = 0;
    }
    out[side] = acc;
  }
  outL = out[0];
  outR = out[1];
}

void AddReverb(const Buffer& send, Buffer& out, float wet, float roomSize, float damping, bool circular) {
  Reverb reverb(roomSize, damping);
  int n = send.frames();
  auto monoAt = [&](int i) {
    float s = 0.0f;
    for (int c = 0; c < send.channels; ++c) s += send.at(i, c);
    return s / float(send.channels);
  };
  float l = 0.0f, r = 0.0f;
  if (circular)
    for (int i = 0; i < n; ++i) reverb.Process(monoAt(i) * 0.015f, l, r);
  // Without the circular pass the tail is cut at the end of `send`. `out` needs at least as many
  // frames, since at() checks no bounds.
  for (int i = 0; i < n; ++i) {
    reverb.Process(monoAt(i) * 0.015f, l, r);
    if (out.channels == 2) {
      out.at(i, 0) += l * wet;
      out.at(i, 1) += r * wet;
    } else {
      out.at(i, 0) += (l + r) * 0.5f * wet;
    }
  }
}

float Normalize(Buffer& b, float peak) {
  float m = 0.0f;
  for (float s : b.data) m = std::max(m, std::fabs(s));
  // Silence has no peak to scale, so it is left alone with a gain of 1.
  if (m <= 0.0f) return 1.0f;
  float g = peak / m;
  for (float& s : b.data) s *= g;
  return g;
}

void SoftClip(Buffer& b, float drive) {
  // Dividing by this keeps an input of 1 at 1 for any nonzero drive.
  float norm = std::tanh(drive);
  for (float& s : b.data) s = std::tanh(s * drive) / norm;
}

void FadeIn(Buffer& b, float seconds) {
  // The first frame becomes silent. A zero length skips the loop, so nothing is divided by zero.
  int n = std::min(b.frames(), int(seconds * kRate));
  for (int i = 0; i < n; ++i)
    for (int c = 0; c < b.channels; ++c) b.at(i, c) *= float(i) / float(n);
}

void FadeOut(Buffer& b, float seconds) {
  int total = b.frames();
  int n = std::min(total, int(seconds * kRate));
  for (int i = 0; i < n; ++i)
    for (int c = 0; c < b.channels; ++c) b.at(total - 1 - i, c) *= float(i) / float(n);
}

void RemoveDc(Buffer& b) {
  for (int c = 0; c < b.channels; ++c) {
    // Summed in double because a float total would lose small samples over a long buffer.
    double sum = 0.0;
    for (int i = 0; i < b.frames(); ++i) sum += b.at(i, c);
    float mean = float(sum / std::max(1, b.frames()));
    for (int i = 0; i < b.frames(); ++i) b.at(i, c) -= mean;
  }
}

bool WriteWav(const std::string& path, const Buffer& b, std::string& error) {
  return kelvo::WriteWav(path, b.data.data(), b.data.size(), b.channels, kRate, error);
}

}  // namespace soundgen
