// Small value types with the engine's conventions: left-handed, metres, +x right, +y up,
// +z forward; a positive rotation about an axis turns clockwise when looking along that
// axis from the origin; Euler angles in degrees, applied z, then x, then y.
// glm does the arithmetic; these wrappers fix the conventions in one place.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

namespace kelvo {

namespace Mathf {
inline constexpr float PI = 3.14159265358979f;
inline constexpr float Deg2Rad = PI / 180.0f;
inline constexpr float Rad2Deg = 180.0f / PI;
// Far below float precision near 1 (1.0f + Epsilon is still 1.0f), so it only suits guards against
// values at or next to zero.
inline constexpr float Epsilon = 1.17549435e-38f;
// Expects lo <= hi. A NaN fails both comparisons and comes back unchanged.
inline float Clamp(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }
inline float Clamp01(float v) { return Clamp(v, 0.0f, 1.0f); }
// Lerp(10, 20, 1.5) stops at 20, while LerpUnclamped gives 25.
inline float Lerp(float a, float b, float t) { return a + (b - a) * Clamp01(t); }
inline float LerpUnclamped(float a, float b, float t) { return a + (b - a) * t; }
// Works for a falling range too: InverseLerp(10, 0, 2.5) is 0.75. An empty range gives 0 instead
// of dividing by zero.
inline float InverseLerp(float a, float b, float v) { return a != b ? Clamp01((v - a) / (b - a)) : 0.0f; }
// Returns target itself once it is within reach, so repeated calls end exactly there: from 0 to 10
// by 3 gives 3, 6, 9, 10. A negative maxDelta moves away from the target.
inline float MoveTowards(float cur, float target, float maxDelta) {
  if (std::fabs(target - cur) <= maxDelta) return target;
  return cur + (target > cur ? maxDelta : -maxDelta);
}
// Zero counts as positive, so the result is never 0.
inline float Sign(float v) { return v >= 0.0f ? 1.0f : -1.0f; }
// Shortest signed difference between two angles in degrees, in [-180, 180].
inline float DeltaAngle(float current, float target) {
  // fmod keeps the sign and leaves less than a full turn, so one correction is enough: from 350 to
  // 10 the difference -340 becomes 20.
  float d = std::fmod(target - current, 360.0f);
  if (d > 180.0f) d -= 360.0f;
  if (d < -180.0f) d += 360.0f;
  return d;
}
// floor, unlike fmod, wraps negatives upwards: Repeat(-1, 3) is 2. The clamp catches rounding at
// the ends; length must be positive.
inline float Repeat(float t, float length) { return Clamp(t - std::floor(t / length) * length, 0.0f, length); }
inline float SmoothStep(float from, float to, float t) {
  t = Clamp01(t);
  // The curve 3t^2 - 2t^3 is flat at both ends: t = 0.25 becomes 0.15625, while 0.5 stays 0.5.
  t = -2.0f * t * t * t + 3.0f * t * t;
  return to * t + from * (1.0f - t);
}
inline bool Approximately(float a, float b) {
  // The tolerance scales with the larger value, so 1000 and 1000.0005 match but 0 and 1e-10 do
  // not. The Epsilon floor lets 0 equal 0 under the strict comparison.
  return std::fabs(b - a) < std::max(1e-6f * std::max(std::fabs(a), std::fabs(b)), Epsilon * 8.0f);
}
}  // namespace Mathf

struct Vector2 {
  float x = 0, y = 0;
  constexpr Vector2() = default;
  constexpr Vector2(float x_, float y_) : x(x_), y(y_) {}
  constexpr Vector2 operator+(Vector2 o) const { return {x + o.x, y + o.y}; }
  constexpr Vector2 operator-(Vector2 o) const { return {x - o.x, y - o.y}; }
  constexpr Vector2 operator-() const { return {-x, -y}; }
  constexpr Vector2 operator*(float s) const { return {x * s, y * s}; }
  constexpr Vector2 operator/(float s) const { return {x / s, y / s}; }
  Vector2& operator+=(Vector2 o) { x += o.x; y += o.y; return *this; }
  Vector2& operator-=(Vector2 o) { x -= o.x; y -= o.y; return *this; }
  Vector2& operator*=(float s) { x *= s; y *= s; return *this; }
  // Exact comparison without tolerance; Input::InjectTouch relies on it to notice even the
  // smallest move.
  constexpr bool operator==(const Vector2&) const = default;
  float magnitude() const { return std::sqrt(x * x + y * y); }
  float sqrMagnitude() const { return x * x + y * y; }
  static float Dot(Vector2 a, Vector2 b) { return a.x * b.x + a.y * b.y; }
  static float Distance(Vector2 a, Vector2 b) { return (a - b).magnitude(); }
  static Vector2 Lerp(Vector2 a, Vector2 b, float t) { t = Mathf::Clamp01(t); return a + (b - a) * t; }
  static constexpr Vector2 zero() { return {0, 0}; }
  static constexpr Vector2 one() { return {1, 1}; }
};
inline constexpr Vector2 operator*(float s, Vector2 v) { return v * s; }

struct Vector3 {
  float x = 0, y = 0, z = 0;
  constexpr Vector3() = default;
  constexpr Vector3(float x_, float y_, float z_) : x(x_), y(y_), z(z_) {}
  // Explicit, so a glm vector never turns into an engine vector unnoticed.
  explicit Vector3(const glm::vec3& v) : x(v.x), y(v.y), z(v.z) {}
  glm::vec3 glm() const { return {x, y, z}; }

  constexpr Vector3 operator+(Vector3 o) const { return {x + o.x, y + o.y, z + o.z}; }
  constexpr Vector3 operator-(Vector3 o) const { return {x - o.x, y - o.y, z - o.z}; }
  constexpr Vector3 operator-() const { return {-x, -y, -z}; }
  constexpr Vector3 operator*(float s) const { return {x * s, y * s, z * s}; }
  constexpr Vector3 operator/(float s) const { return {x / s, y / s, z / s}; }
  Vector3& operator+=(Vector3 o) { x += o.x; y += o.y; z += o.z; return *this; }
  Vector3& operator-=(Vector3 o) { x -= o.x; y -= o.y; z -= o.z; return *this; }
  Vector3& operator*=(float s) { x *= s; y *= s; z *= s; return *this; }
  Vector3& operator/=(float s) { x /= s; y /= s; z /= s; return *this; }
  constexpr bool operator==(const Vector3&) const = default;
  // There is no range check: every index other than 0 and 1 selects z.
  float operator[](int i) const { return i == 0 ? x : (i == 1 ? y : z); }
  float& operator[](int i) { return i == 0 ? x : (i == 1 ? y : z); }

  float magnitude() const { return std::sqrt(x * x + y * y + z * z); }
  float sqrMagnitude() const { return x * x + y * y + z * z; }
  Vector3 normalized() const {
    float m = magnitude();
    // Vectors no longer than 1e-5 become exactly zero, not NaN. AngleAxis, LookRotation and
    // FromToRotation test for that zero to detect a missing direction.
    return m > 1e-5f ? *this / m : Vector3{};
  }
  void Normalize() { *this = normalized(); }

  static float Dot(Vector3 a, Vector3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
  // Left-handed coordinates use the same component formula; only the picture differs.
  static Vector3 Cross(Vector3 a, Vector3 b) {
    // Order matters: Cross(right, up) is forward, and swapping the arguments negates it.
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
  }
  static float Distance(Vector3 a, Vector3 b) { return (a - b).magnitude(); }
  static Vector3 Lerp(Vector3 a, Vector3 b, float t) { t = Mathf::Clamp01(t); return a + (b - a) * t; }
  static Vector3 LerpUnclamped(Vector3 a, Vector3 b, float t) { return a + (b - a) * t; }
  static Vector3 Scale(Vector3 a, Vector3 b) { return {a.x * b.x, a.y * b.y, a.z * b.z}; }
  static Vector3 Project(Vector3 v, Vector3 onNormal) {
    float d = Dot(onNormal, onNormal);
    // Dividing by the squared length means onNormal need not be a unit vector: (3, 4, 0) on (2, 0,
    // 0) gives 2 * 6 / 4 = 3 along x. A zero normal gives zero, so ProjectOnPlane then returns v
    // unchanged.
    return d < Mathf::Epsilon ? Vector3{} : onNormal * (Dot(v, onNormal) / d);
  }
  static Vector3 ProjectOnPlane(Vector3 v, Vector3 planeNormal) { return v - Project(v, planeNormal); }
  static Vector3 ClampMagnitude(Vector3 v, float maxLength) {
    float m = v.magnitude();
    // The m > 0 test matters for a negative maxLength, where a zero vector would otherwise divide
    // by zero.
    return m > maxLength && m > 0 ? v * (maxLength / m) : v;
  }
  static Vector3 MoveTowards(Vector3 cur, Vector3 target, float maxDelta) {
    Vector3 d = target - cur;
    float m = d.magnitude();
    // Returning target itself lets callers compare for arrival with ==; the m == 0 test prevents 0
    // / 0 when maxDelta is negative.
    return (m <= maxDelta || m == 0.0f) ? target : cur + d / m * maxDelta;
  }
  // Unsigned angle in degrees between two directions.
  static float Angle(Vector3 from, Vector3 to) {
    float denom = std::sqrt(from.sqrMagnitude() * to.sqrMagnitude());
    if (denom < 1e-15f) return 0.0f;
    // Rounding can lift the cosine of parallel vectors just above 1, and acos would then return
    // NaN.
    return std::acos(Mathf::Clamp(Dot(from, to) / denom, -1.0f, 1.0f)) * Mathf::Rad2Deg;
  }
  // Angle from `from` to `to` in degrees, signed by the turn about `axis`.
  static float SignedAngle(Vector3 from, Vector3 to, Vector3 axis) {
    float a = Angle(from, to);
    // From right to up is +90 about forward and -90 about back. When the cross product has no part
    // along the axis, the angle stays positive.
    return Dot(axis, Cross(from, to)) < 0.0f ? -a : a;
  }

  static constexpr Vector3 zero() { return {0, 0, 0}; }
  static constexpr Vector3 one() { return {1, 1, 1}; }
  static constexpr Vector3 up() { return {0, 1, 0}; }
  static constexpr Vector3 down() { return {0, -1, 0}; }
  static constexpr Vector3 right() { return {1, 0, 0}; }
  static constexpr Vector3 left() { return {-1, 0, 0}; }
  static constexpr Vector3 forward() { return {0, 0, 1}; }
  static constexpr Vector3 back() { return {0, 0, -1}; }
};
inline constexpr Vector3 operator*(float s, Vector3 v) { return v * s; }

// A rotation stored as x, y, z, w. Rotating and composing expect unit length, which the factories
// here provide but the four-float constructor does not enforce.
struct Quaternion {
  float x = 0, y = 0, z = 0, w = 1;
  constexpr Quaternion() = default;
  constexpr Quaternion(float x_, float y_, float z_, float w_) : x(x_), y(y_), z(z_), w(w_) {}
  explicit Quaternion(const glm::quat& q) : x(q.x), y(q.y), z(q.z), w(q.w) {}
  // glm's constructor takes w first, while this struct's own takes it last.
  glm::quat glm() const { return glm::quat(w, x, y, z); }

  static constexpr Quaternion identity() { return {0, 0, 0, 1}; }
  // The right operand acts first: (a * b) * v equals a * (b * v).
  Quaternion operator*(const Quaternion& o) const { return Quaternion(glm() * o.glm()); }
  Vector3 operator*(Vector3 v) const { return Vector3(glm() * v.glm()); }
  // Compares components, so q and -q differ although they are the same rotation; use Angle to
  // compare rotations.
  constexpr bool operator==(const Quaternion&) const = default;

  // Rotation of `angleDeg` about `axis` (clockwise looking along the axis).
  static Quaternion AngleAxis(float angleDeg, Vector3 axis) {
    Vector3 n = axis.normalized();
    // The axis may have any length, but one that normalizes to zero defines no turn.
    if (n.sqrMagnitude() == 0.0f) return identity();
    return Quaternion(glm::angleAxis(angleDeg * Mathf::Deg2Rad, n.glm()));
  }
  // z first, then x, then y: q = qy * qx * qz.
  static Quaternion Euler(float xDeg, float yDeg, float zDeg) {
    return AngleAxis(yDeg, Vector3::up()) * AngleAxis(xDeg, Vector3::right()) * AngleAxis(zDeg, Vector3::forward());
  }
  static Quaternion Euler(Vector3 e) { return Euler(e.x, e.y, e.z); }
  // Angles in [0, 360) that Euler() maps back to this rotation.
  Vector3 eulerAngles() const;

  Quaternion normalized() const {
    float m = std::sqrt(x * x + y * y + z * z + w * w);
    return m > 1e-12f ? Quaternion(x / m, y / m, z / m, w / m) : identity();
  }
  Quaternion inverse() const { return Quaternion(glm::inverse(glm())); }
  static Quaternion Inverse(const Quaternion& q) { return q.inverse(); }
  static float Dot(const Quaternion& a, const Quaternion& b) { return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w; }
  // Angle in degrees between two rotations.
  static float Angle(const Quaternion& a, const Quaternion& b) {
    // The absolute value treats q and -q as one rotation, and the cap keeps acos in its domain.
    float d = std::min(std::fabs(Dot(a, b)), 1.0f);
    // Near 1 acos is dominated by rounding, so differences below about 0.16 degrees read as 0;
    // RotateTowards then jumps straight to its target.
    return d > 1.0f - 1e-6f ? 0.0f : std::acos(d) * 2.0f * Mathf::Rad2Deg;
  }
  // Rotation whose +z looks along `forward` with +y as close to `up` as possible.
  static Quaternion LookRotation(Vector3 forward, Vector3 up = Vector3::up());
  static Quaternion FromToRotation(Vector3 from, Vector3 to);
  static Quaternion Slerp(const Quaternion& a, const Quaternion& b, float t) {
    return Quaternion(glm::slerp(a.glm(), b.glm(), Mathf::Clamp01(t)));
  }
  static Quaternion Lerp(const Quaternion& a, const Quaternion& b, float t) {
    t = Mathf::Clamp01(t);
    // Flipping b's sign keeps its rotation but takes the shorter way round; without it, nearly
    // opposite values could cancel out halfway.
    float s = Dot(a, b) < 0.0f ? -1.0f : 1.0f;
    // The straight blend falls inside the unit sphere, hence the normalizing: halfway from
    // identity to a 90 degree turn its length is about 0.92.
    return Quaternion(a.x + (s * b.x - a.x) * t, a.y + (s * b.y - a.y) * t, a.z + (s * b.z - a.z) * t,
                      a.w + (s * b.w - a.w) * t).normalized();
  }
  static Quaternion RotateTowards(const Quaternion& from, const Quaternion& to, float maxDegrees) {
    float angle = Angle(from, to);
    if (angle == 0.0f) return to;
    // Turns the limit into a fraction of the whole angle: 30 of 90 degrees is t = 1/3. A negative
    // limit is clamped by Slerp and leaves `from` in place.
    return Slerp(from, to, std::min(1.0f, maxDegrees / angle));
  }
};

// Channels are not clamped, and the operators treat alpha like the others: white * 0.5 is also
// half transparent, and white + white has alpha 2.
struct Color {
  float r = 0, g = 0, b = 0, a = 1;
  constexpr Color() = default;
  constexpr Color(float r_, float g_, float b_, float a_ = 1.0f) : r(r_), g(g_), b(b_), a(a_) {}
  constexpr bool operator==(const Color&) const = default;
  constexpr Color operator*(float s) const { return {r * s, g * s, b * s, a * s}; }
  constexpr Color operator*(Color o) const { return {r * o.r, g * o.g, b * o.b, a * o.a}; }
  constexpr Color operator+(Color o) const { return {r + o.r, g + o.g, b + o.b, a + o.a}; }
  // With no subtraction operator, y - x is written as y + x * -1; alpha is blended too.
  static Color Lerp(Color x, Color y, float t) { t = Mathf::Clamp01(t); return x + (y + x * -1.0f) * t; }
  // From 0xRRGGBB (alpha 1) or 0xRRGGBBAA when `withAlpha`.
  static constexpr Color Hex(uint32_t rgb, bool withAlpha = false) {
    // The alpha form shifts every channel up by 8 bits: 0xFF800080 gives r = 1, g = 128 / 255, b =
    // 0, a = 128 / 255. Without withAlpha the top 8 bits are ignored.
    if (withAlpha) return {((rgb >> 24) & 255) / 255.0f, ((rgb >> 16) & 255) / 255.0f, ((rgb >> 8) & 255) / 255.0f, (rgb & 255) / 255.0f};
    return {((rgb >> 16) & 255) / 255.0f, ((rgb >> 8) & 255) / 255.0f, (rgb & 255) / 255.0f, 1.0f};
  }
  static constexpr Color white() { return {1, 1, 1, 1}; }
  static constexpr Color black() { return {0, 0, 0, 1}; }
  // Alpha is 0 here, unlike a default Color, which is opaque black.
  static constexpr Color clear() { return {0, 0, 0, 0}; }
  static constexpr Color red() { return {1, 0, 0, 1}; }
  static constexpr Color green() { return {0, 1, 0, 1}; }
  static constexpr Color blue() { return {0, 0, 1, 1}; }
};

}  // namespace kelvo
