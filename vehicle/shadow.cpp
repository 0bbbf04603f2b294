/*
 * Marks the surfaces under the shadow object by changing their layer, then lays a dark patch on a
 * marked surface. The two halves communicate only through that layer: the physics step sets it,
 * and the later frame update casts a ray that sees nothing else. The factory at the end wires both
 * together and returns the object inactive, so its caller must activate it.
 */
#include "vehicle/shadow.h"

#include "engine/physics/physics.h"
#include "engine/render/render.h"

using kelvo::GameObject;
using kelvo::Physics;
using kelvo::RaycastHit;
using kelvo::Ref;
using kelvo::Vector3;

void ShadowCaster::clear() {
  for (Ref<GameObject>* slot : {&lasthitFrontR, &lasthitFrontL, &lasthitBackR, &lasthitBackL})
    if (GameObject* o = slot->get()) o->layer = kDefaultLayer;
}

void ShadowCaster::FixedUpdate() {
  // Releasing comes first; after the casts it would wipe the marks just made.
  clear();
  const kelvo::Transform& t = transform();
  Vector3 p = t.position(), f = t.forward(), r = t.right(), u = t.up();
  const int mask = ~(1 << kIgnoredLayer);
  auto cast = [&](Vector3 origin, Ref<GameObject>& slot) {
    RaycastHit hit;
    if (!Physics::Raycast(origin, f, hit, Physics::kInfinity, mask) || !hit.collider) return;
    GameObject& o = hit.collider->gameObject();
    // The ray has already stopped here, so nothing behind such an object is marked, and the slot
    // keeps its earlier reference.
    if (o.layer == kNeverMarkedLayer) return;
    slot = &o;
    o.layer = kReceiverLayer;
  };
  cast(p + f * offsetL + r * offsetW + u * offsetHBot, lasthitFrontR);
  if (offsetW > 0) cast(p + f * offsetL - r * offsetW + u * offsetHTop, lasthitFrontL);
  cast(p - f * offsetL + r * offsetW + u * offsetHTop, lasthitBackR);
  if (offsetW > 0) cast(p - f * offsetL - r * offsetW + u * offsetHBot, lasthitBackL);
}

void ShadowDecal::LateUpdate() {
  auto* renderer = GetComponent<kelvo::Renderer>();
  kelvo::Transform* from = source.get();
  if (!renderer || !from) return;
  RaycastHit hit;
  bool onReceiver = Physics::Raycast(from->position(), Vector3::down(), hit, maxHeight + 2.0f,
                                     1 << ShadowCaster::kReceiverLayer);
  if (!onReceiver) {
    renderer->SetEnabled(false);
    return;
  }
  // Runs from 0 to 1 over maxHeight; the ray's extra 2 m clamp to 1. At 20 m it is 0.5, giving
  // scale 0.825 and alpha 0.385.
  const float height = kelvo::Mathf::Clamp01(hit.distance / maxHeight);
  renderer->SetEnabled(true);
  transform().SetPosition(hit.point + hit.normal * surfaceOffset);
  // The shadow object's up axis lies across the car (its yaw is the car's + 90 degrees).
  Vector3 across = Vector3::ProjectOnPlane(from->up(), hit.normal).normalized();
  Vector3 along = Vector3::Cross(across, hit.normal).normalized();
  // If the up axis is parallel to the normal, along has no length and the previous rotation stays.
  if (along.sqrMagnitude() > 0) transform().SetRotation(kelvo::Quaternion::LookRotation(along, hit.normal));
  const float scale = 1.0f - 0.35f * height;
  transform().SetLocalScale(Vector3(width * scale, 1.0f, length * scale));
  renderer->material().color = kelvo::Color(0.0f, 0.0f, 0.0f, 0.55f * (1.0f - 0.6f * height));
}

GameObject* CreateShadowObject(kelvo::Transform* parent) {
  GameObject* shadow = GameObject::Create("shadow", parent);
  shadow->transform().SetRotation(kelvo::Quaternion::Euler(90, 0, 0));
  shadow->AddComponent<ShadowCaster>();

  std::shared_ptr<const kelvo::Mesh> disc = kelvo::Mesh::Plane(1.0f, 1.0f);
  auto material = kelvo::Material::Create("shadow", kelvo::Color(0, 0, 0, 0.55f), kelvo::BlendMode::Transparent, false);
  material->mainTexture = kelvo::Texture2D::SoftDot(64);
  GameObject* decal = kelvo::CreateMeshObject("decal", disc, material, &shadow->transform());
  // The caster's mask leaves this layer out, so its rays cannot mark the decal itself.
  decal->layer = ShadowCaster::kIgnoredLayer;
  auto* d = decal->AddComponent<ShadowDecal>();
  d->source = &shadow->transform();
  shadow->SetActive(false);
  return shadow;
}
