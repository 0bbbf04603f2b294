// Particle effects as values: one spec per effect (the car's flame, smoke, explosion and
// sparks, the coin's sparkle, the demo's dust), made into a ParticleSystem on its own child
// object by one function. A field left out keeps ParticleSpec's default, which is the engine's
// (engine/render/effects.h) except that an effect waits to be played.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/render/render.h"

namespace content {

struct ParticleSpec {
  const char* name = "particles";
  kelvo::Vector3 position;                                   // local, under the parent
  kelvo::Quaternion rotation = kelvo::Quaternion::identity();  // the cone points along its forward
  int layer = -1;  // -1: the parent's
  bool playOnAwake = false;
  bool looping = true;
  float duration = 1.0f;
  float rate = 10.0f;  // per second while playing
  std::vector<kelvo::ParticleSystem::Burst> bursts;
  kelvo::ParticleSystem::Shape shape = kelvo::ParticleSystem::Shape::Cone;
  float angle = 25.0f;  // cone half-angle, degrees
  float radius = 0.1f;
  float lifetime = 1.0f, lifetimeRandom = 0.0f;
  float speed = 2.0f, speedRandom = 0.0f;
  kelvo::Vector3 size{0.3f, 0.3f, 0.3f};
  float sizeRandom = 0.0f, endSize = 1.0f;  // endSize: times the start size at the end of a life
  float gravity = 0.0f;                     // times 9.81 m/s^2 downwards
  kelvo::Color startColor = kelvo::Color::white();
  kelvo::Color endColor = kelvo::Color(1, 1, 1, 0);
  kelvo::ParticleSystem::SimulationSpace space = kelvo::ParticleSystem::SimulationSpace::World;
};

// A soft round dot in `blend` (additive glow or transparent smoke), for particles.
std::shared_ptr<kelvo::Material> GlowMaterial(const std::string& name, kelvo::BlendMode blend);

// The effect of `spec` on a new child of `parent`, drawn in `material`.
kelvo::ParticleSystem* AddParticles(kelvo::Transform& parent, const ParticleSpec& spec,
                                    std::shared_ptr<kelvo::Material> material);

}  // namespace content
