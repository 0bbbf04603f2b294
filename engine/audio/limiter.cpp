#include "engine/audio/limiter.h"

#include <algorithm>
#include <cmath>

namespace kelvo {

Limiter::Limiter(int sampleRate, Settings settings) : settings_(settings) {
  lookahead_ = std::max(1, int(std::lround(settings.lookaheadSeconds * float(sampleRate))));
  releaseCoeff_ = std::exp(-1.0f / (std::max(1e-4f, settings.releaseSeconds) * float(sampleRate)));
  delay_.assign(size_t(lookahead_) * 2, 0.0f);
  peaks_.assign(size_t(lookahead_), 0.0f);
}

void Limiter::Process(float* samples, int frames) {
  const float ceiling = settings_.ceiling;
  for (int i = 0; i < frames; ++i, ++frame_) {
    float* s = samples + size_t(i) * 2;
    const float peak = std::max(std::fabs(s[0]), std::fabs(s[1]));
    // The loudest frame from now to the look-ahead's end (the one about to leave included).
    while (!window_.empty() && window_.back().second <= peak) window_.pop_back();
    window_.emplace_back(frame_, peak);
    while (window_.front().first <= frame_ - lookahead_ - 1) window_.pop_front();
    const float loudest = window_.front().second;
    const float needed = loudest > ceiling ? ceiling / loudest : 1.0f;
    // Down at once to what the window needs; back up slowly.
    gain_ = needed < gain_ ? needed : needed + (gain_ - needed) * releaseCoeff_;
    minGain_ = std::min(minGain_, gain_);
    // Out goes the frame from a look-ahead ago, in comes this one.
    float* slot = delay_.data() + size_t(pos_) * 2;
    const float outL = slot[0], outR = slot[1];
    slot[0] = s[0];
    slot[1] = s[1];
    pos_ = (pos_ + 1) % lookahead_;
    s[0] = std::clamp(outL * gain_, -ceiling, ceiling);
    s[1] = std::clamp(outR * gain_, -ceiling, ceiling);
  }
}

}  // namespace kelvo
