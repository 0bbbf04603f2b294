#include "content/particles.h"

#include "engine/core/core.h"

using namespace kelvo;

namespace content {

std::shared_ptr<Material> GlowMaterial(const std::string& name, BlendMode blend) {
  auto m = Material::Create(name, Color::white(), blend, false);
  m->mainTexture = Texture2D::SoftDot(64);
  return m;
}

ParticleSystem* AddParticles(Transform& parent, const ParticleSpec& spec, std::shared_ptr<Material> material) {
  GameObject* o = GameObject::Create(spec.name, &parent);
  o->layer = spec.layer >= 0 ? spec.layer : parent.gameObject().layer;
  o->transform().SetLocalPosition(spec.position);
  o->transform().SetLocalRotation(spec.rotation);
  auto* ps = o->AddComponent<ParticleSystem>();
  ps->playOnAwake = spec.playOnAwake;
  ps->sharedMaterial = std::move(material);
  ps->looping = spec.looping;
  ps->duration = spec.duration;
  ps->rateOverTime = spec.rate;
  ps->bursts = spec.bursts;
  ps->shape = spec.shape;
  ps->shapeAngle = spec.angle;
  ps->shapeRadius = spec.radius;
  ps->startLifetime = spec.lifetime;
  ps->startLifetimeRandom = spec.lifetimeRandom;
  ps->startSpeed = spec.speed;
  ps->startSpeedRandom = spec.speedRandom;
  ps->startSize3D = spec.size;
  ps->startSizeRandom = spec.sizeRandom;
  ps->endSizeMultiplier = spec.endSize;
  ps->gravityModifier = spec.gravity;
  ps->startColor = spec.startColor;
  ps->endColor = spec.endColor;
  ps->simulationSpace = spec.space;
  return ps;
}

}  // namespace content
