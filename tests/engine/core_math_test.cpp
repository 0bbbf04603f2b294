/*
 * Checks the rotation and angle math against known directions, in degrees. Most checks rotate a
 * unit vector and compare the result within a tolerance, since floating-point results rarely match
 * exactly.
 */
#include <gtest/gtest.h>

#include "engine/core/math.h"

using namespace kelvo;

namespace {

void ExpectNear(Vector3 a, Vector3 b, float tol = 1e-4f) {
  EXPECT_NEAR(a.x, b.x, tol);
  EXPECT_NEAR(a.y, b.y, tol);
  EXPECT_NEAR(a.z, b.z, tol);
}

TEST(MathTest, RotationsFollowTheLeftHandedClockwiseConvention) {
  // Positive about +y turns forward toward +x (right); positive about +x turns the nose down.
  ExpectNear(Quaternion::Euler(0, 90, 0) * Vector3::forward(), Vector3::right());
  ExpectNear(Quaternion::Euler(90, 0, 0) * Vector3::forward(), Vector3::down());
  ExpectNear(Quaternion::Euler(0, 0, 90) * Vector3::right(), Vector3::up());
  // z first, then x, then y.
  Quaternion q = Quaternion::Euler(30, 40, 50);
  // Quaternion products apply from right to left, so this turns 50 about z, then 30 about x, then
  // 40 about y.
  Quaternion manual = Quaternion::AngleAxis(40, Vector3::up()) * Quaternion::AngleAxis(30, Vector3::right()) *
                      Quaternion::AngleAxis(50, Vector3::forward());
  EXPECT_LT(Quaternion::Angle(q, manual), 1e-3f);
}

TEST(MathTest, EulerAnglesRoundTrip) {
  const Vector3 cases[] = {{0, 0, 0}, {10, 20, 30}, {350, 5, 0}, {45, 180, 270}, {89, 10, 0}, {271, 33, 12}, {0, 359, 1}};
  for (Vector3 e : cases) {
    Quaternion q = Quaternion::Euler(e);
    Vector3 back = q.eulerAngles();
    // Different angle triples can describe the same rotation, so the rotations are compared and
    // not the numbers. The inputs 89 and 271 lie one degree from the poles, where the conversion
    // is most delicate.
    EXPECT_LT(Quaternion::Angle(q, Quaternion::Euler(back)), 0.05f) << e.x << " " << e.y << " " << e.z;
    EXPECT_GE(back.x, 0.0f);
    EXPECT_LT(back.x, 360.0f);
  }
  // Plain cases come back as given.
  ExpectNear(Quaternion::Euler(10, 20, 30).eulerAngles(), {10, 20, 30}, 1e-2f);
  // Angles come back in the range from 0 up to 360, so -10 returns as 350.
  ExpectNear(Quaternion::Euler(-10, 0, 0).eulerAngles(), {350, 0, 0}, 1e-2f);
}

TEST(MathTest, LookRotationAndFromTo) {
  Quaternion q = Quaternion::LookRotation({1, 0, 0});
  ExpectNear(q * Vector3::forward(), {1, 0, 0});
  ExpectNear(q * Vector3::up(), {0, 1, 0});
  // Looking along the usual up direction leaves no sideways axis to derive from the two, yet
  // forward must still land on the target.
  Quaternion straightUp = Quaternion::LookRotation({0, 1, 0});
  ExpectNear(straightUp * Vector3::forward(), {0, 1, 0});
  Quaternion ft = Quaternion::FromToRotation({0, 0, 1}, {0, 1, 0});
  ExpectNear(ft * Vector3{0, 0, 1}, {0, 1, 0});
  // Opposite vectors have a zero cross product, so the half turn needs an axis chosen some other
  // way.
  ExpectNear(Quaternion::FromToRotation({0, 0, 1}, {0, 0, -1}) * Vector3{0, 0, 1}, {0, 0, -1});
  EXPECT_NEAR(Vector3::SignedAngle({0, 0, 1}, {1, 0, 0}, {0, 1, 0}), 90.0f, 1e-3f);
  // The short way from 350 to 10 crosses zero: 20, not -340.
  EXPECT_NEAR(Mathf::DeltaAngle(350, 10), 20.0f, 1e-4f);
}

}  // namespace
