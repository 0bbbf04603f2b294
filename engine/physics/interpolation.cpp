// Render interpolation of rigid bodies (Rigidbody::SetInterpolate): between the frame's last
// fixed step and the next one the transform shows the pose Time::fixedStepFraction of the
// way from the step before to the last step; the steps themselves always see the physics
// pose (it is put back before they run, unless game code moved the body meanwhile: a
// teleport, which wins).
#include <algorithm>

#include "engine/core/engine_state.h"
#include "engine/core/gameobject.h"
#include "engine/core/transform.h"
#include "engine/core/time.h"
#include "engine/physics/physics.h"
#include "engine/physics/physics_internal.h"
#include "engine/physics/rigidbody.h"

namespace kelvo::detail {
namespace {
struct Interpolated {
  Ref<Rigidbody> body;
  Vector3 prevPos, pos;                // world poses of the step before and the last step
  Quaternion prevRot, rot;
  Vector3 localPos, shownLocalPos;     // the transform's own values, to put back bit for bit
  Quaternion localRot, shownLocalRot;
  bool stepped = false;  // has a step behind it (else nothing to interpolate from)
  bool showing = false;  // the transform shows the in-between pose now
};
struct InterpolationState {
  std::vector<Interpolated> bodies;
};
InterpolationState& S() { return EngineState<InterpolationState>(); }
}  // namespace

void Interpolation::Add(Rigidbody& body) {
  auto& v = S().bodies;
  for (const auto& e : v)
    if (e.body.get() == &body) return;
  Interpolated e;
  e.body = Ref<Rigidbody>(&body);
  v.push_back(e);
}

void Interpolation::Remove(Rigidbody& body) {
  auto& v = S().bodies;
  v.erase(std::remove_if(v.begin(), v.end(), [&](const Interpolated& e) { return !e.body || e.body.get() == &body; }),
          v.end());
}

void Interpolation::Restore() {
  for (Interpolated& e : S().bodies) {
    Rigidbody* b = e.body.get();
    if (!b || !e.showing) continue;
    e.showing = false;
    b->drawnElsewhere_ = false;
    Transform& t = b->transform();
    // Moved by game code since it was shown (a respawn): that pose is the body's now.
    if (!(t.localPosition() == e.shownLocalPos) || !(t.localRotation() == e.shownLocalRot)) continue;
    t.RestoreLocalPose(e.localPos, e.localRot);
  }
}

void Interpolation::BeforeStep() {
  for (Interpolated& e : S().bodies)
    if (Rigidbody* b = e.body.get()) {
      e.prevPos = b->transform().position();
      e.prevRot = b->transform().rotation();
    }
}

void Interpolation::AfterStep() {
  for (Interpolated& e : S().bodies)
    if (Rigidbody* b = e.body.get()) {
      e.pos = b->transform().position();
      e.rot = b->transform().rotation();
      e.localPos = b->transform().localPosition();
      e.localRot = b->transform().localRotation();
      e.stepped = true;
    }
}

void Interpolation::Show() {
  auto& v = S().bodies;
  v.erase(std::remove_if(v.begin(), v.end(), [](const Interpolated& e) { return !e.body; }), v.end());
  const float f = Time::fixedStepFraction();
  for (Interpolated& e : S().bodies) {
    Rigidbody* b = e.body.get();
    if (!b || !e.stepped || !b->isActiveAndEnabled()) continue;
    Transform& t = b->transform();
    // Moved by game code after the last step: show where it was put.
    if (!(t.localPosition() == e.localPos) || !(t.localRotation() == e.localRot)) continue;
    t.SetPosition(Vector3::Lerp(e.prevPos, e.pos, f));
    t.SetRotation(Quaternion::Slerp(e.prevRot, e.rot, f));
    e.shownLocalPos = t.localPosition();
    e.shownLocalRot = t.localRotation();
    e.showing = true;
    b->physicsPosition_ = e.pos;
    b->physicsRotation_ = e.rot;
    b->drawnElsewhere_ = true;
  }
}
}  // namespace kelvo::detail
