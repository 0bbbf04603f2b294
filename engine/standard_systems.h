// The systems a running game needs (physics, rendering, audio, web requests), added to an
// engine in their frame-loop order. Tests that need only some of them add those directly.
#pragma once

namespace kelvo {
class Engine;
struct EngineConfig;

void AddStandardSystems(Engine& engine);
}  // namespace kelvo
