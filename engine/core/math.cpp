/*
 * Converts between quaternions, Euler angles and direction vectors. Each conversion goes through a
 * rotation matrix or an axis, and each handles separately the inputs for which that axis or angle
 * is undefined. Zero-length directions give the identity.
 */
#include "engine/core/math.h"

#include <glm/gtc/matrix_access.hpp>

namespace kelvo {

namespace {
float Wrap360(float deg) {
  float d = std::fmod(deg, 360.0f);
  if (d < 0.0f) d += 360.0f;
  // A tiny negative such as -1e-6 rounds to exactly 360 after the addition above, which would
  // break the [0, 360) range.
  if (d >= 360.0f) d -= 360.0f;
  return d;
}
}  // namespace

Vector3 Quaternion::eulerAngles() const {
  // Rotation matrix of qy*qx*qz: m[1][2] = -sin(x), m[0][2] = sin(y)cos(x),
  // m[2][2] = cos(y)cos(x), m[1][0] = cos(x)sin(z), m[1][1] = cos(x)cos(z) (row, column).
  glm::mat3 m = glm::mat3_cast(normalized().glm());
  auto at = [&](int row, int col) { return m[col][row]; };
  // Rounding can push the entry just past 1, where asin returns NaN.
  float sx = Mathf::Clamp(-at(1, 2), -1.0f, 1.0f);
  float ex = std::asin(sx);
  float ey, ez;
  if (std::fabs(sx) < 0.99999f) {
    ey = std::atan2(at(0, 2), at(2, 2));
    ez = std::atan2(at(1, 0), at(1, 1));
  } else {
    // Gimbal lock: z folds into y.
    ez = 0.0f;
    ey = std::atan2(-at(2, 0), at(0, 0));
  }
  return {Wrap360(ex * Mathf::Rad2Deg), Wrap360(ey * Mathf::Rad2Deg), Wrap360(ez * Mathf::Rad2Deg)};
}

Quaternion Quaternion::LookRotation(Vector3 forward, Vector3 up) {
  Vector3 f = forward.normalized();
  if (f.sqrMagnitude() == 0.0f) return identity();
  Vector3 r = Vector3::Cross(up, f);
  if (r.sqrMagnitude() < 1e-10f) {
    // Looking straight along `up`: any right vector perpendicular to forward will do.
    r = Vector3::Cross(std::fabs(f.x) < 0.9f ? Vector3::right() : Vector3::forward(), f);
    r = Vector3::Cross(f, r);
  }
  r = r.normalized();
  // Recomputing up from f and r keeps the columns perpendicular even when `up` is tilted towards
  // forward.
  Vector3 u = Vector3::Cross(f, r);
  glm::mat3 m(r.glm(), u.glm(), f.glm());  // columns
  return Quaternion(glm::quat_cast(m)).normalized();
}

Quaternion Quaternion::FromToRotation(Vector3 from, Vector3 to) {
  Vector3 a = from.normalized(), b = to.normalized();
  if (a.sqrMagnitude() == 0.0f || b.sqrMagnitude() == 0.0f) return identity();
  float d = Vector3::Dot(a, b);
  if (d > 1.0f - 1e-6f) return identity();
  // Opposite vectors have no usable cross product, so a half turn about any perpendicular axis
  // serves.
  if (d < -1.0f + 1e-6f) {
    Vector3 axis = Vector3::Cross(Vector3::right(), a);
    if (axis.sqrMagnitude() < 1e-6f) axis = Vector3::Cross(Vector3::up(), a);
    return AngleAxis(180.0f, axis);
  }
  Vector3 c = Vector3::Cross(a, b);
  // Normalizing (cross, 1 + dot) halves the angle without trigonometry: right to up gives (0, 0,
  // 1, 1), a 90 degree turn about z.
  return Quaternion(c.x, c.y, c.z, 1.0f + d).normalized();
}

}  // namespace kelvo
