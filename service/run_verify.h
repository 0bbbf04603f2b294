// Proving a posted run by driving it again: the run's touch timeline (data/touch_timeline.h)
// is handed to a worker process (kelvo-redrive, one process per check, since the game's
// engine keeps its state per process) and the post stands only when the driven race
// finishes at the posted score to the millisecond with the posted samples, bit for bit, up
// to the finish (the same simulation version leaves no room for a tolerance).
//
// Bounded: at most `workers` checks run at once and at most `queue` more wait; past that a
// post is answered "busy" at once (the game keeps the run and posts it again later).
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>

#include "data/run_codec.h"
#include "data/touch_timeline.h"
#include "service/run_geometry.h"

namespace kelvo::service {

struct VerifySettings {
  std::string program;       // the worker program (kelvo-redrive)
  int32_t workers = 2;       // checks at once
  int32_t queue = 32;        // checks waiting for a worker
  int32_t timeout_s = 30;    // one check's wall time
};

class RunVerifier {
 public:
  explicit RunVerifier(VerifySettings settings) : settings_(std::move(settings)) {}

  // RunProblem::None when `timeline` drives the posted run: the post's circuit, car and
  // colour, finishing at `scoreMs` with `posted`'s samples up to the finish.
  RunProblem Verify(int32_t circuit, int32_t car, int32_t color, int32_t scoreMs, const Run& posted,
                    const TouchTimeline& timeline);

  // What a worker reported (public for the tests).
  struct Driven {
    bool ran = false;       // the worker answered
    std::string error;      // it could not drive the timeline
    bool finished = false;
    int32_t timeMs = 0;
    float time = 0;  // the race time at the finish, s
    Run samples;
  };
  Driven Drive(const TouchTimeline& timeline);

  int32_t waiting() const;
  // Seconds spent in checks, and checks done (for the metrics).
  double verifySeconds() const;
  int64_t verified() const;

 private:
  VerifySettings settings_;
  mutable std::mutex mu_;
  std::condition_variable free_;
  int32_t running_ = 0, waiting_ = 0;
  double seconds_ = 0;
  int64_t done_ = 0;
};

// The samples of `posted` up to the finish at `finishTime` (s) are exactly `driven`, bit for bit.
bool SameSamples(const Run& posted, const Run& driven, float finishTime);

}  // namespace kelvo::service
