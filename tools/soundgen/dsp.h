// Small synthesis toolkit for the sound generator: buffers, oscillators, envelopes,
// filters and a loop-safe ("circular") way to run stateful effects.
//
// Loops are made seamless by construction: every event is written into the buffer modulo
// its length (a tail that runs past the end continues at the start), and every stateful
// effect runs over the buffer twice, keeping only the second pass, so its state at the
// seam is the state it would have had if the loop had already been playing.
#pragma once

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace soundgen {

constexpr int kRate = 44100;
constexpr float kPi = 3.14159265358979f;
constexpr float kTwoPi = 2.0f * kPi;

// Mono or stereo float samples, interleaved; values around -1..1.
struct Buffer {
  int channels = 1;
  std::vector<float> data;

  Buffer() = default;
  Buffer(int channelCount, int frames) : channels(channelCount), data(size_t(frames) * channelCount, 0.0f) {}
  int frames() const { return int(data.size()) / channels; }
  float seconds() const { return float(frames()) / kRate; }
  float& at(int frame, int channel) { return data[size_t(frame) * channels + channel]; }
  float at(int frame, int channel) const { return data[size_t(frame) * channels + channel]; }
  // Adds `v` at `frame` (wrapped into the buffer) with equal-power panning (-1 left .. 1 right).
  void AddWrapped(int frame, float v, float pan = 0.0f);
  void Add(int frame, float v, float pan = 0.0f);  // ignores frames outside the buffer
};

// Deterministic noise so that every regeneration writes the same files.
class Rng {
 public:
  explicit Rng(uint32_t seed) : state_(seed ? seed : 0x9E3779B9u) {}
  uint32_t Next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    return state_;
  }
  float Uniform() { return float(Next() >> 8) * (1.0f / 16777216.0f); }  // 0..1
  float Bipolar() { return Uniform() * 2.0f - 1.0f; }                     // -1..1
  float Range(float lo, float hi) { return lo + (hi - lo) * Uniform(); }

 private:
  uint32_t state_;
};

// Zero-delay-feedback state-variable filter (stable under fast cutoff changes).
class Svf {
 public:
  struct Out {
    float low, band, high;
  };
  void Set(float cutoffHz, float q) {
    cutoffHz = std::fmin(std::fmax(cutoffHz, 10.0f), kRate * 0.45f);
    g_ = std::tan(kPi * cutoffHz / kRate);
    k_ = 1.0f / std::fmax(q, 0.05f);
  }
  Out Process(float x) {
    float hp = (x - (g_ + k_) * s1_ - s2_) / (1.0f + g_ * (g_ + k_));
    float bp = g_ * hp + s1_;
    s1_ = g_ * hp + bp;
    float lp = g_ * bp + s2_;
    s2_ = g_ * bp + lp;
    return {lp, bp, hp};
  }
  float Low(float x) { return Process(x).low; }
  float Band(float x) { return Process(x).band; }
  float High(float x) { return Process(x).high; }

 private:
  float g_ = 0.1f, k_ = 1.4f, s1_ = 0.0f, s2_ = 0.0f;
};

// One-pole smoother / low-pass.
class OnePole {
 public:
  void Set(float cutoffHz) { a_ = 1.0f - std::exp(-kTwoPi * cutoffHz / kRate); }
  float Process(float x) { return y_ += a_ * (x - y_); }

 private:
  float a_ = 0.1f, y_ = 0.0f;
};

// Band-limited sawtooth and square by PolyBLEP.
float PolyBlep(float t, float dt);
class Osc {
 public:
  enum Shape { Sine, Saw, Square, Triangle };
  explicit Osc(Shape shape = Saw, float phase = 0.0f) : shape_(shape), phase_(phase) {}
  float Next(float freqHz, float pulseWidth = 0.5f);

 private:
  Shape shape_;
  float phase_;
  float tri_ = 0.0f;
};

// Attack-decay-sustain-release, times in seconds; `gate` is the held length.
float Adsr(float t, float gate, float attack, float decay, float sustain, float release);

float MidiToHz(float note);
float DbToGain(float db);

// Schroeder/Freeverb-style stereo reverb (8 combs, 4 all-passes per side).
class Reverb {
 public:
  explicit Reverb(float roomSize = 0.8f, float damping = 0.3f);
  void Process(float in, float& outL, float& outR);

 private:
  struct Comb {
    std::vector<float> buf;
    size_t pos = 0;
    float store = 0.0f;
  };
  struct AllPass {
    std::vector<float> buf;
    size_t pos = 0;
  };
  Comb combs_[2][8];
  AllPass allPasses_[2][4];
  float feedback_, damp_;
};

// Adds a stereo reverb of `send` (mono sum) into `out`; `circular` for loops (see the
// header comment), otherwise the reverb starts silent.
void AddReverb(const Buffer& send, Buffer& out, float wet, float roomSize, float damping, bool circular);

// Runs a mono filter over a loop circularly: `f` is called for every sample twice (the
// first pass only settles its state), the second pass's output is stored.
template <class F>
void FilterCircular(std::vector<float>& samples, F&& f) {
  for (float s : samples) (void)f(s);
  for (float& s : samples) s = f(s);
}

// Scales the buffer so that its peak is `peak` (linear), returns the gain applied.
float Normalize(Buffer& b, float peak);
void SoftClip(Buffer& b, float drive);
void FadeIn(Buffer& b, float seconds);
void FadeOut(Buffer& b, float seconds);
void RemoveDc(Buffer& b);  // circular: safe on loops

// 16-bit PCM WAV; returns false (with `error` set) when the file cannot be written.
bool WriteWav(const std::string& path, const Buffer& b, std::string& error);

}  // namespace soundgen
