// WheelCollider: suspension ray, tyre friction solve and the visual wheel pose.
//
// [SECTION] Friction curve
// [SECTION] Component
// [SECTION] Solver
#include <algorithm>
#include <cmath>

#include "engine/core/gameobject.h"
#include "engine/physics/physics_internal.h"

namespace kelvo {

using detail::Bt;
using detail::Kv;

// [SECTION] Friction curve
float WheelFrictionCurve::Evaluate(float slip) const {
  float x = std::fabs(slip);
  float xe = std::max(extremumSlip, 1e-4f);
  float xa = std::max(asymptoteSlip, xe + 1e-4f);
  if (x <= xe) {
    // Concave rise with a flat top at the extremum.
    float t = x / xe;
    return extremumValue * (1.5f * t - 0.5f * t * t * t);
  }
  if (x >= xa) return asymptoteValue;
  float u = (x - xe) / (xa - xe);
  return extremumValue + (asymptoteValue - extremumValue) * (3.0f * u * u - 2.0f * u * u * u);
}

float WheelFrictionCurve::InverseRising(float value) const {
  float xe = std::max(extremumSlip, 1e-4f);
  if (extremumValue <= 0.0f) return 0.0f;
  float y = Mathf::Clamp01(value / extremumValue);
  // Solve 1.5 t - 0.5 t³ = y on [0, 1] (monotone): a few Newton steps from a safe start.
  float t = y / 1.5f;
  for (int i = 0; i < 8; ++i) {
    float f = 1.5f * t - 0.5f * t * t * t - y;
    float df = 1.5f - 1.5f * t * t;
    if (df < 1e-4f) break;
    t = Mathf::Clamp01(t - f / df);
  }
  return t * xe;
}

// [SECTION] Component
void WheelCollider::OnEnable() {
  if (suspensionLength_ <= 0.0f) suspensionLength_ = std::max(0.0f, suspensionDistance);
  detail::PhysicsRegistry::WheelEnabled(*this);
}

void WheelCollider::OnDisable() {
  grounded_ = false;
  hitCollider_.reset();
}

bool WheelCollider::GetGroundHit(WheelHit& hit) const {
  if (!grounded_) return false;
  hit = hit_;
  hit.collider = hitCollider_.get();
  return true;
}

void WheelCollider::GetWorldPose(Vector3& position, Quaternion& rotation) const {
  const Transform& t = transform();
  Vector3 up = t.up();
  position = t.TransformPoint(center()) - up * suspensionLength_;
  rotation = t.rotation() * Quaternion::AngleAxis(steerAngle, Vector3::up()) *
             Quaternion::AngleAxis(spinAngleDeg_, Vector3::right());
}

// [SECTION] Solver
namespace detail {
namespace {

constexpr int kIterations = 8;
constexpr float kMinSlipSpeed = 0.5f;  // m/s: slip ratios and angles are taken against at least this

struct WheelState {
  WheelCollider* wc = nullptr;
  bool grounded = false;
  btVector3 up, point, rel, f, s, vGround;
  float load = 0;          // N, suspension force
  float susLength = 0;
  BodyRecord* ground = nullptr;
  RaycastHit hit;
  float inertia = 1, r = 0.5f, freeSpin = 0, brakeSpin = 0;
  float capLong = 0, capLat = 0;  // impulse limits at the extremum, N·s
  float slideScale = 0;           // forward curve value at the pre-step slip × stiffness × load × dt
  float latSlideLimit = 0;        // sideways impulse limit from the pre-step slip angle
  float slipAngle = 0;
  float pLong = 0, pLat = 0;
  float latLimit = 0;  // the sideways limit left by the longitudinal force in the last pass
  bool sliding = false;
};

// Spin after a tyre impulse `p` on a wheel that spins at `free` without it: the brake can take
// up to `beta` rad/s towards standstill, never past it.
float Braked(float free, float k, float p, float beta) {
  float x = free - k * p;
  if (x > beta) return x - beta;
  if (x < -beta) return x + beta;
  return 0.0f;
}

// The longitudinal impulse that makes the tyre roll without slip, given the car's contact
// speed v0 + p/m and the braked spin. The slip is strictly decreasing in p: one root.
float StickImpulse(float free, float k, float beta, float r, float v0, float m) {
  float denom = r * k + 1.0f / m;
  float p = (r * (free - beta) - v0) / denom;
  if (free - k * p > beta) return p;
  p = (r * (free + beta) - v0) / denom;
  if (free - k * p < -beta) return p;
  return -v0 * m;  // the brake holds the wheel: the car's contact comes to rest
}

// Body masses carried by each wheel: the least-norm split that puts the centre of mass over
// the weighted wheel positions (equal shares for a symmetric car).
std::vector<float> SprungMasses(const std::vector<btVector3>& localPos, float mass) {
  size_t n = localPos.size();
  std::vector<float> out(n, n ? mass / static_cast<float>(n) : 0.0f);
  if (n < 3) return out;
  double a[3][3] = {};
  for (const btVector3& p : localPos) {
    double row[3] = {1.0, p.x(), p.z()};
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) a[i][j] += row[i] * row[j];
  }
  double det = a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) - a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
               a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
  if (std::fabs(det) < 1e-9) return out;
  // y = A⁻¹ (mass, 0, 0): the first column of the inverse times the mass.
  double y0 = (a[1][1] * a[2][2] - a[1][2] * a[2][1]) / det * mass;
  double y1 = -(a[1][0] * a[2][2] - a[1][2] * a[2][0]) / det * mass;
  double y2 = (a[1][0] * a[2][1] - a[1][1] * a[2][0]) / det * mass;
  double sum = 0;
  for (size_t i = 0; i < n; ++i) {
    double m = y0 + y1 * localPos[i].x() + y2 * localPos[i].z();
    out[i] = static_cast<float>(std::max(0.0, m));
    sum += out[i];
  }
  if (sum <= 0) return std::vector<float>(n, mass / static_cast<float>(n));
  for (float& m : out) m = static_cast<float>(m * mass / sum);
  return out;
}

btVector3 GroundVelocity(const BodyRecord* g, const btVector3& p) {
  if (!g || g->kind != BodyRecord::Kind::Rigid) return btVector3(0, 0, 0);
  const btRigidBody* b = g->rigid();
  if (!b) return btVector3(0, 0, 0);
  return b->getLinearVelocity() + b->getAngularVelocity().cross(p - b->getCenterOfMassPosition());
}

float InvMassAlong(const btRigidBody& b, const btVector3& rel, const btVector3& dir) {
  btVector3 rc = rel.cross(dir);
  return b.getInvMass() + rc.dot(b.getInvInertiaTensorWorld() * rc);
}

}  // namespace

void WheelSolver::Solve(BodyRecord& rec, const std::vector<WheelCollider*>& wheels, float dt) {
  btRigidBody* body = rec.rigid();
  Rigidbody* rb = rec.body.get();
  if (!body || !rb || wheels.empty() || dt <= 0.0f) return;
  // Throttle wakes the car; a sleeping car with no torque stays as it is.
  bool torque = false;
  for (WheelCollider* w : wheels) torque |= w->motorTorque != 0.0f;
  if (torque) body->activate(true);
  if (!body->isActive()) return;

  const float mass = rb->mass();
  const float g = PhysicsRegistry::gravity().magnitude();
  const btVector3 com = body->getCenterOfMassPosition();
  const btMatrix3x3 basisInv = body->getWorldTransform().getBasis().transpose();
  const btMatrix3x3& invI = body->getInvInertiaTensorWorld();
  const int layer = rb->gameObject().layer;

  std::vector<btVector3> local;
  for (WheelCollider* w : wheels) local.push_back(basisInv * (Bt(w->transform().TransformPoint(w->center())) - com));
  std::vector<float> sprung = SprungMasses(local, mass);

  // 1. Ground rays and suspension loads.
  std::vector<WheelState> ws(wheels.size());
  btVector3 suspForce(0, 0, 0), suspTorque(0, 0, 0);
  for (size_t i = 0; i < wheels.size(); ++i) {
    WheelState& s = ws[i];
    WheelCollider& w = *wheels[i];
    s.wc = &w;
    w.sprungMass_ = sprung[i];
    s.r = std::max(0.01f, w.radius);
    s.inertia = std::max(1e-3f, 0.5f * std::max(0.0f, w.mass) * s.r * s.r);
    float travel = std::max(0.0f, w.suspensionDistance);
    Transform& t = w.transform();
    Vector3 upK = t.up();
    Vector3 attach = t.TransformPoint(w.center());
    s.up = Bt(upK);
    s.susLength = travel;
    BodyRecord* groundRec = nullptr;
    if (PhysicsRegistry::WheelRay(*rec.world, rec, layer, attach, attach - upK * (travel + s.r), s.hit, groundRec)) {
      s.grounded = true;
      s.ground = groundRec;
      s.point = Bt(s.hit.point);
      s.susLength = Mathf::Clamp(s.hit.distance - s.r, 0.0f, travel);
      float compression = travel - s.susLength;
      s.rel = s.point + s.up * w.forceAppPointDistance - com;
      s.vGround = GroundVelocity(groundRec, s.point);
      btVector3 vRel = body->getLinearVelocity() + body->getAngularVelocity().cross(s.point - com) - s.vGround;
      float compressionSpeed = -vRel.dot(s.up);
      const JointSpring& sp = w.suspensionSpring;
      float restCompression = Mathf::Clamp01(sp.targetPosition) * travel;
      float damperForce = sp.damper * compressionSpeed;
      // The damper never reverses the compression speed within one step.
      float damperLimit = sprung[i] * std::fabs(compressionSpeed) / dt;
      damperForce = Mathf::Clamp(damperForce, -damperLimit, damperLimit);
      s.load = std::max(0.0f, sprung[i] * g + sp.spring * (compression - restCompression) + damperForce);
      suspForce += s.up * s.load;
      suspTorque += s.rel.cross(s.up * s.load);
    }
  }

  // 2. Where the body would be after this step without tyre forces.
  btVector3 V = body->getLinearVelocity() + (body->getGravity() + (body->getTotalForce() + suspForce) * body->getInvMass()) * dt;
  btVector3 W = body->getAngularVelocity() + invI * (body->getTotalTorque() + suspTorque) * dt;

  // 3. Tyre set-up from the pre-step state.
  for (WheelState& s : ws) {
    WheelCollider& w = *s.wc;
    float motorSpin = w.motorTorque * dt / s.inertia;
    s.freeSpin = (w.spin_ + motorSpin) / (1.0f + dt * std::max(0.0f, w.wheelDampingRate) / s.inertia);
    s.brakeSpin = std::max(0.0f, w.brakeTorque) * dt / s.inertia;
    if (!s.grounded) continue;
    btVector3 n = Bt(s.hit.normal);
    Quaternion steer = w.transform().rotation() * Quaternion::AngleAxis(w.steerAngle, Vector3::up());
    btVector3 fwd = Bt(steer * Vector3::forward());
    btVector3 f = fwd - n * fwd.dot(n);
    if (f.length2() < 1e-8f) {
      s.grounded = s.load > 0.0f;  // wheel standing on its tread edge: load only
      s.f = s.s = btVector3(0, 0, 0);
      continue;
    }
    s.f = f.normalized();
    s.s = n.cross(s.f);
    btVector3 vRel = body->getLinearVelocity() + body->getAngularVelocity().cross(s.point - com) - s.vGround;
    float vLong = vRel.dot(s.f), vLat = vRel.dot(s.s);
    const WheelFrictionCurve& ff = w.forwardFriction;
    const WheelFrictionCurve& sf = w.sidewaysFriction;
    float fStiff = std::max(0.0f, ff.stiffness) * s.load * dt;
    float sStiff = std::max(0.0f, sf.stiffness) * s.load * dt;
    s.capLong = std::max(0.0f, ff.extremumValue) * fStiff;
    s.capLat = std::max(0.0f, sf.extremumValue) * sStiff;
    float spinSpeed = s.freeSpin * s.r;
    float slip = (spinSpeed - vLong) / std::max({std::fabs(vLong), std::fabs(spinSpeed), kMinSlipSpeed});
    s.slideScale = ff.Evaluate(std::max(std::fabs(slip), ff.extremumSlip)) * fStiff;
    s.slipAngle = std::atan2(vLat, std::max(std::fabs(vLong), kMinSlipSpeed));
    s.latSlideLimit = std::min(s.capLat, sf.Evaluate(s.slipAngle) * sStiff);
  }

  // 4. Sequential impulses over all wheels against the predicted motion.
  for (int it = 0; it < kIterations; ++it) {
    for (WheelState& s : ws) {
      if (!s.grounded || s.f.length2() == 0) continue;
      float k = s.r / s.inertia;
      // Longitudinal: tyre, spin and brake in one exact per-wheel solve.
      btVector3 v = V + W.cross(s.rel) - s.vGround;
      float invM = InvMassAlong(*body, s.rel, s.f);
      float m = 1.0f / std::max(invM, 1e-9f);
      float v0 = v.dot(s.f) - s.pLong / m;
      float stick = StickImpulse(s.freeSpin, k, s.brakeSpin, s.r, v0, m);
      float p;
      if (std::fabs(stick) <= s.capLong) {
        p = stick;
        s.sliding = false;
      } else {
        p = std::copysign(std::min(std::fabs(stick), s.slideScale), stick);
        s.sliding = true;
      }
      float dp = p - s.pLong;
      s.pLong = p;
      V += s.f * (dp * body->getInvMass());
      W += invI * s.rel.cross(s.f * dp);
      // Sideways: cancel the lateral slide up to the limit left by the longitudinal force.
      v = V + W.cross(s.rel) - s.vGround;
      float invMs = InvMassAlong(*body, s.rel, s.s);
      float use = s.capLong > 0 ? std::min(1.0f, std::fabs(s.pLong) / s.capLong) : 1.0f;
      float limit = s.latSlideLimit * std::sqrt(std::max(0.0f, 1.0f - use * use));
      float target = s.pLat - v.dot(s.s) / std::max(invMs, 1e-9f);
      float pl = Mathf::Clamp(target, -limit, limit);
      s.latLimit = limit;
      float dl = pl - s.pLat;
      s.pLat = pl;
      V += s.s * (dl * body->getInvMass());
      W += invI * s.rel.cross(s.s * dl);
    }
  }

  // 5. Apply, and record what the wheels report.
  for (WheelState& s : ws) {
    WheelCollider& w = *s.wc;
    float k = s.r / s.inertia;
    w.spin_ = s.grounded ? Braked(s.freeSpin, k, s.pLong, s.brakeSpin) : Braked(s.freeSpin, k, 0.0f, s.brakeSpin);
    w.spinAngleDeg_ = std::fmod(w.spinAngleDeg_ + w.spin_ * dt * Mathf::Rad2Deg, 360.0f);
    w.suspensionLength_ = s.susLength;
    w.grounded_ = s.grounded;
    if (!s.grounded) {
      w.hitCollider_.reset();
      continue;
    }
    btVector3 force = s.up * s.load + (s.f * s.pLong + s.s * s.pLat) / dt;
    body->applyForce(force, s.rel);
    if (s.ground && s.ground->dynamic() && s.ground->rigid()) {
      btRigidBody* gb = s.ground->rigid();
      gb->applyForce(-force, s.point - gb->getCenterOfMassPosition());
      gb->activate(true);
    }
    const WheelFrictionCurve& ff = w.forwardFriction;
    const WheelFrictionCurve& sf = w.sidewaysFriction;
    float fDen = std::max(0.0f, ff.stiffness) * s.load * dt;
    float sDen = std::max(0.0f, sf.stiffness) * s.load * dt;
    btVector3 vAfter = V + W.cross(s.rel) - s.vGround;
    float vLong = vAfter.dot(s.f);
    float forwardSlip;
    if (s.sliding || fDen <= 0.0f) {
      float spinSpeed = w.spin_ * s.r;
      forwardSlip = (spinSpeed - vLong) / std::max({std::fabs(vLong), std::fabs(spinSpeed), kMinSlipSpeed});
    } else {
      forwardSlip = std::copysign(ff.InverseRising(std::fabs(s.pLong) / fDen), s.pLong);
    }
    float sidewaysSlip;
    bool latSticks = std::fabs(s.pLat) < s.latLimit * 0.999f;
    if (latSticks && sDen > 0.0f)
      sidewaysSlip = -std::copysign(sf.InverseRising(std::fabs(s.pLat) / sDen), s.pLat);
    else
      sidewaysSlip = s.slipAngle;
    w.hit_.point = Kv(s.point);
    w.hit_.normal = s.hit.normal;
    w.hit_.forwardDir = Kv(s.f);
    w.hit_.sidewaysDir = Kv(s.s);
    w.hit_.force = s.load;
    w.hit_.forwardSlip = forwardSlip;
    w.hit_.sidewaysSlip = sidewaysSlip;
    w.hitCollider_ = Ref<Collider>(s.hit.collider);
  }
}

}  // namespace detail
}  // namespace kelvo
