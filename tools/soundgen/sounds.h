// Every clip the generator makes. Loops (engine, boost, skid, the music) come out
// seamless: their last sample runs into their first one without a step.
#pragma once

#include "tools/soundgen/dsp.h"

namespace soundgen {

// The engine loop fires at kEngineFiringHz at pitch 1; the start and stop one-shots use the
// same pulse voice, so that they blend into the loop at pitch 0.7 (idle).
constexpr float kEngineFiringHz = 50.0f;
constexpr float kIdlePitch = 0.7f;

Buffer EngineRun();
Buffer EngineStart();
Buffer EngineStop();
Buffer EngineBoostStart();
Buffer EngineBoostRun();
Buffer CarSkid();
Buffer ButtonClick();
Buffer CarHit();
Buffer CarDamage();
Buffer CarExplosion();
Buffer Victory();

// index 0 menu, 1..3 race music for levels 1-10, 11-20, 21-30.
Buffer Music(int index);

}  // namespace soundgen
