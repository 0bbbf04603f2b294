#include "engine/standard_systems.h"

#include <memory>

#include "engine/audio/audio.h"
#include "engine/core/engine.h"
#include "engine/net/web_request.h"
#include "engine/physics/physics.h"
#include "engine/render/render_system.h"

namespace kelvo {

void AddStandardSystems(Engine& engine) {
  // Each subsystem adds one line here, in frame-loop order: physics, audio, net, render.
  engine.AddSystem(std::make_unique<PhysicsSystem>());
  engine.AddSystem(std::make_unique<AudioSystem>(AudioSystem::DefaultOutput(engine.config())));
  engine.AddSystem(std::make_unique<WebRequestSystem>());
  if (!engine.backend().headless()) RenderSystem::Install(engine);  // headless runs draw only when asked
}

}  // namespace kelvo
