// The frame-rate cap's schedule: given the clock after a frame, how long to wait before the
// next one may start, so frames keep to `period` on average without hurrying after a stall.
#pragma once

namespace kelvo {

class FramePacer {
 public:
  // Seconds to wait now (>= 0); `now` and `period` in seconds.
  double Wait(double now, double period) {
    // A frame that ran late starts the schedule again rather than hurrying the next ones.
    if (next_ < now - period) next_ = now;
    next_ += period;
    return next_ > now ? next_ - now : 0.0;
  }

 private:
  double next_ = -1e300;  // when the next frame may start
};

}  // namespace kelvo
