// Proving a posted run by driving it again: the run's touch timeline (data/touch_timeline.h)
// is handed to a worker process (kelvo-redrive, one process per check, since the game's
// engine keeps its state per process) and the post stands only when the driven race
// finishes at the posted score to the millisecond with the posted samples, bit for bit, up
// to the finish (the same simulation version leaves no room for a tolerance).
//
// The checks run off the request path: a post is stored as pending and the verifier loop of
// any node (Leaderboard::checkPendingRun) takes it from the database, so how many run at
// once is that loop's number of threads.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "data/run_codec.h"
#include "data/touch_timeline.h"
#include "service/run_geometry.h"

namespace kelvo::service {

struct VerifySettings {
  std::string program;       // the worker program (kelvo-redrive)
  int32_t timeout_s = 30;    // one check's wall time
};

class RunVerifier {
 public:
  explicit RunVerifier(VerifySettings settings) : settings_(std::move(settings)) {}

  // What can be told of the timeline without driving it, when the run is posted: the
  // simulation this service runs, the post's circuit, car and colour.
  static RunProblem Precheck(int32_t circuit, int32_t car, int32_t color, const TouchTimeline& timeline);

  // RunProblem::None when `timeline` drives the posted run: the post's circuit, car and
  // colour, finishing at `scoreMs` with `posted`'s samples up to the finish. CheckFailed
  // when the worker could not run (the run itself may be fine).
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

  // Seconds spent in checks, and checks done (for the metrics).
  double verifySeconds() const;
  int64_t verified() const;

 private:
  VerifySettings settings_;
  mutable std::mutex mu_;
  double seconds_ = 0;
  int64_t done_ = 0;
};

// The samples of `posted` up to the finish at `finishTime` (s) are exactly `driven`, bit for bit.
bool SameSamples(const Run& posted, const Run& driven, float finishTime);

}  // namespace kelvo::service
