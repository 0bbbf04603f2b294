// Driving a race again from its touch timeline (data/touch_timeline.h): the circuit's scene
// on the headless engine, PLAY tapped through its interface, then the timeline in place of
// the finger until the finish. The leaderboard service runs it in worker processes
// (kelvo-redrive, one per check: the engine's state is the process's) to prove a posted run;
// the tests and the benchmark call it directly.
#pragma once

#include <string>

#include "data/run_codec.h"
#include "data/touch_timeline.h"

namespace redrive {

struct Result {
  bool started = false;   // the scene ran and PLAY started it
  bool finished = false;  // the timeline drove the car over the finish
  float time = 0;         // race time at the finish, s
  int32_t timeMs = 0;     // ... in whole milliseconds, as the game posts it
  kelvo::Run samples;     // the recorded samples up to the finish
  std::string error;      // why it could not run at all
  double driveCpuSeconds = 0;  // this thread's CPU time from PLAY to the finish (the scene's
                               // build excluded; the headless interface and renderer included)
};

// Drives `timeline` in the scene of its circuit ("Levels/Circuit<N>"). Needs the game's data
// mounted (DataFiles) and no other engine alive in the process.
Result Drive(const kelvo::TouchTimeline& timeline, const std::string& dataDir);


}  // namespace redrive
