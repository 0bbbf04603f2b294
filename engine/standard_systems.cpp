#include "engine/standard_systems.h"

#include "engine/core/engine.h"

namespace kelvo {

void AddStandardSystems(Engine& engine) {
  // Each subsystem adds one line here, in frame-loop order: physics, audio, net, render.
  (void)engine;
}

}  // namespace kelvo
