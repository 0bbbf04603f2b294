#include "vehicle/cameras.h"

#include <cmath>

#include "engine/physics/rigidbody.h"
#include "engine/render/components.h"
#include "vehicle/noise.h"
#include "vehicle/stuck.h"

using kelvo::Mathf::Clamp01;
using kelvo::Quaternion;
using kelvo::Time;
using kelvo::Vector3;

Vector3 SlerpPosition(Vector3 from, Vector3 to, float t) {
  t = Clamp01(t);
  float lenFrom = from.magnitude(), lenTo = to.magnitude();
  float length = lenFrom + (lenTo - lenFrom) * t;
  if (lenFrom < 1e-6f || lenTo < 1e-6f) return Vector3::Lerp(from, to, t);
  Vector3 a = from / lenFrom, b = to / lenTo;
  float dot = kelvo::Mathf::Clamp(Vector3::Dot(a, b), -1.0f, 1.0f);
  float angle = std::acos(dot);
  if (angle < 1e-5f) return a * length;
  Vector3 axis = Vector3::Cross(a, b);
  if (axis.sqrMagnitude() < 1e-12f) {
    // Opposite directions: any perpendicular axis gives a shortest turn.
    axis = Vector3::Cross(a, std::fabs(a.x) < 0.9f ? Vector3::right() : Vector3::up());
  }
  // Quaternion::AngleAxis turns clockwise looking along the axis; Cross(a, b) in these
  // coordinates turns a towards b that way.
  Vector3 dir = Quaternion::AngleAxis(angle * t * kelvo::Mathf::Rad2Deg, axis) * a;
  return dir.normalized() * length;
}

// ---- cameraFolllow ----

void cameraFolllow::setTarget(kelvo::GameObject* newTarget) {
  target = newTarget;
  if (newTarget) offset = transform().position() - newTarget->transform().position();
}

void cameraFolllow::Reset() {
  lowerView = lowerViewGoal = 0;
  if (kelvo::GameObject* t = target.get()) transform().SetPosition(t->transform().position() + offset);
  if (auto* cam = GetComponent<kelvo::Camera>()) cam->orthographicSize = kDefaultOrthographicSize;
}

void cameraFolllow::LateUpdate() {
  kelvo::GameObject* t = target.get();
  if (!t) return;
  Vector3 lookAhead;
  if (auto* rb = t->GetComponent<kelvo::Rigidbody>()) lookAhead = Vector3::ClampMagnitude(rb->velocity(), kMaxLookAhead);
  float step = Time::timeScale() == 0.0f ? Time::unscaledDeltaTime() : Time::deltaTime();
  lowerView += (lowerViewGoal - lowerView) * Clamp01(step * kLowerViewRate);
  newPosition = t->transform().position() + lookAhead + offset - transform().up() * lowerView;
  transform().SetPosition(SlerpPosition(transform().position(), newPosition, step * smooth));
}

// ---- cameraFolllow3rd ----

void cameraFolllow3rd::setTarget(kelvo::GameObject* newTarget) {
  target = newTarget;
  if (newTarget) offset = transform().position() - newTarget->transform().position();
}

void cameraFolllow3rd::Start() { offset = transform().localPosition(); }

void cameraFolllow3rd::Update() {
  transform().SetLocalPosition(SlerpPosition(transform().localPosition(), offset, Time::deltaTime() * smooth));
}

// ---- CameraShaker ----

void CameraShaker::Start() { shakeRange = Vector3::zero(); }

void CameraShaker::Shake(float range, float falloff, float frequency) {
  shakeRange = Vector3(range, range, 0);
  shakeFalloff = Vector3(falloff, falloff, 0);
  shakeFrequency = frequency;
  lastShake = frequency;
}

void CameraShaker::ShakeThis(kelvo::Transform& target, float shakeSpeed, Vector3 range) {
  float d = static_cast<float>(shakeDirection);
  Vector3 scaled = range * d;
  float speed = d * shakeSpeed;
  shakeDirection = -shakeDirection;
  Vector3 offsetNow = Vector3::Scale(vehicle::SmoothRandomVector(speed), scaled);
  target.SetPosition(target.position() + offsetNow);
}

void CameraShaker::Update() {
  // A falloff that is not a whole fraction of the range would step past zero; the
  // amplitude never goes negative, so such a shake ends on the interval that crosses zero.
  if (shakeRange.magnitude() <= 0.0f || Time::timeScale() <= 0.0f) return;
  ShakeThis(transform(), 50.0f, shakeRange);
  lastShake -= Time::deltaTime();
  if (lastShake <= 0.0f) {
    shakeRange -= shakeFalloff;
    // Rounding of repeated float subtraction must not leave a tiny amplitude running on.
    for (int i = 0; i < 3; ++i)
      if (shakeRange[i] < 1e-4f) shakeRange[i] = 0.0f;
    lastShake = shakeFrequency;
  }
}

// ---- Stuck2Object ----

void Stuck2Object::Update() {
  if (kelvo::GameObject* t = target.get()) transform().SetPosition(t->transform().position() + offset);
}
