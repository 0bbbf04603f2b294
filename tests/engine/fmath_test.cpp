// The simulation's own float functions: accurate against the platform's long double ones,
// right at the C standard's special values, and (the point of them) the same bits on every
// platform: a digest over a fixed set of arguments is pinned, and the ARM64 run checks it
// under qemu too.
#include "engine/core/fmath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

using namespace kelvo;

extern "C" {
float __wrap_sinf(float);
float __wrap_cosf(float);
void __wrap_sincosf(float, float*, float*);
float __wrap_tanf(float);
float __wrap_asinf(float);
float __wrap_acosf(float);
float __wrap_atanf(float);
float __wrap_atan2f(float, float);
float __wrap_expf(float);
float __wrap_exp2f(float);
float __wrap_logf(float);
float __wrap_log2f(float);
float __wrap_log10f(float);
float __wrap_powf(float, float);
float __wrap_hypotf(float, float);
}

namespace {

struct Lcg {
  uint64_t s = 0x2545F4914F6CDD1Dull;
  double Unit() {  // [0, 1)
    s = s * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<double>(s >> 11) * 0x1p-53;
  }
  double In(double lo, double hi) { return lo + (hi - lo) * Unit(); }
};

// One function of one or two arguments, its argument ranges and the long double reference.
struct Case {
  const char* name;
  std::function<float(float, float)> ours;
  std::function<double(double, double)> oursDouble;
  std::function<long double(long double, long double)> reference;
  double lo, hi, lo2, hi2;  // the second range is unused by one-argument functions
  double doubleUlps;        // how far the double version may stray
};

const std::vector<Case>& Cases() {
  static const std::vector<Case> cases = {
      {"sin", [](float x, float) { return __wrap_sinf(x); }, [](double x, double) { return fmath::Sin(x); },
       [](long double x, long double) { return sinl(x); }, -120, 120, 0, 0, 2},
      {"cos", [](float x, float) { return __wrap_cosf(x); }, [](double x, double) { return fmath::Cos(x); },
       [](long double x, long double) { return cosl(x); }, -120, 120, 0, 0, 2},
      {"tan", [](float x, float) { return __wrap_tanf(x); }, [](double x, double) { return fmath::Tan(x); },
       [](long double x, long double) { return tanl(x); }, -3, 3, 0, 0, 4},
      {"asin", [](float x, float) { return __wrap_asinf(x); }, [](double x, double) { return fmath::Asin(x); },
       [](long double x, long double) { return asinl(x); }, -1, 1, 0, 0, 4},
      {"acos", [](float x, float) { return __wrap_acosf(x); }, [](double x, double) { return fmath::Acos(x); },
       [](long double x, long double) { return acosl(x); }, -1, 1, 0, 0, 4},
      {"atan", [](float x, float) { return __wrap_atanf(x); }, [](double x, double) { return fmath::Atan(x); },
       [](long double x, long double) { return atanl(x); }, -60, 60, 0, 0, 2},
      {"atan2", [](float y, float x) { return __wrap_atan2f(y, x); },
       [](double y, double x) { return fmath::Atan2(y, x); },
       [](long double y, long double x) { return atan2l(y, x); }, -10, 10, -10, 10, 4},
      {"exp", [](float x, float) { return __wrap_expf(x); }, [](double x, double) { return fmath::Exp(x); },
       [](long double x, long double) { return expl(x); }, -87, 88, 0, 0, 2},
      {"exp2", [](float x, float) { return __wrap_exp2f(x); }, [](double x, double) { return fmath::Exp2(x); },
       [](long double x, long double) { return exp2l(x); }, -125, 127, 0, 0, 2},
      {"log", [](float x, float) { return __wrap_logf(x); }, [](double x, double) { return fmath::Log(x); },
       [](long double x, long double) { return logl(x); }, 1e-6, 4, 0, 0, 2},
      {"log2", [](float x, float) { return __wrap_log2f(x); }, [](double x, double) { return fmath::Log2(x); },
       [](long double x, long double) { return log2l(x); }, 1e-6, 1e6, 0, 0, 2},
      {"log10", [](float x, float) { return __wrap_log10f(x); }, [](double x, double) { return fmath::Log10(x); },
       [](long double x, long double) { return log10l(x); }, 1e-6, 1e6, 0, 0, 3},
      {"pow", [](float x, float y) { return __wrap_powf(x, y); }, [](double x, double y) { return fmath::Pow(x, y); },
       [](long double x, long double y) { return powl(x, y); }, 1e-3, 60, -8, 8, 80},
      {"hypot", [](float x, float y) { return __wrap_hypotf(x, y); },
       [](double x, double y) { return fmath::Hypot(x, y); },
       [](long double x, long double y) { return hypotl(x, y); }, -1e3, 1e3, -1e3, 1e3, 2},
  };
  return cases;
}

double UlpsApart(long double value, long double reference, bool asFloat) {
  if (reference == 0) return value == 0 ? 0 : std::numeric_limits<double>::infinity();
  int e;
  std::frexp(static_cast<double>(reference), &e);
  double ulp = std::ldexp(1.0, e - (asFloat ? 24 : 53));
  return static_cast<double>(std::fabs(value - reference)) / ulp;
}

TEST(FmathTest, EveryFunctionIsAccurateOverItsRange) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    Lcg rng;
    double worstFloat = 0, worstDouble = 0;
    int notRoundedNearest = 0;
    const int n = 20000;
    for (int i = 0; i < n; ++i) {
      float x = static_cast<float>(rng.In(c.lo, c.hi));
      float y = static_cast<float>(rng.In(c.lo2, c.hi2));
      long double ref = c.reference(x, y);
      float got = c.ours(x, y);
      if (got != static_cast<float>(ref)) ++notRoundedNearest;
      worstFloat = std::max(worstFloat, UlpsApart(got, ref, true));
      double xd = rng.In(c.lo, c.hi), yd = rng.In(c.lo2, c.hi2);
      worstDouble = std::max(worstDouble, UlpsApart(c.oursDouble(xd, yd), c.reference(xd, yd), false));
    }
    EXPECT_LE(worstFloat, 0.5 + 1e-6) << "float results must be correctly rounded but for ties";
    EXPECT_LE(notRoundedNearest, 2) << "of " << n;
    EXPECT_LE(worstDouble, c.doubleUlps);
  }
}

TEST(FmathTest, ArgumentReductionHoldsFarFromZero) {
  // Near multiples of pi/2, where a careless reduction loses every bit.
  for (double x : {1.5707963267948966, 3.141592653589793, 4.71238898038469, 100.53096491487338, 1e5, 5e5}) {
    SCOPED_TRACE(x);
    EXPECT_LE(UlpsApart(fmath::Sin(x), sinl(x), false), 2);
    EXPECT_LE(UlpsApart(fmath::Cos(x), cosl(x), false), 2);
  }
  // Past the range a race can reach the result is still a sine, only less exact.
  EXPECT_NEAR(fmath::Sin(1e12), static_cast<double>(sinl(1e12L)), 1e-3);
}

TEST(FmathTest, SpecialValuesFollowTheCStandard) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double pi = 3.141592653589793;
  struct Special {
    const char* what;
    double got, want;
  };
  const Special table[] = {
      {"sin(-0)", fmath::Sin(-0.0), -0.0},
      {"atan2(+0, -0)", fmath::Atan2(0.0, -0.0), pi},
      {"atan2(-0, +0)", fmath::Atan2(-0.0, 0.0), -0.0},
      {"atan2(-1, -inf)", fmath::Atan2(-1.0, -inf), -pi},
      {"atan2(inf, inf)", fmath::Atan2(inf, inf), pi / 4},
      {"atan2(-2, 0)", fmath::Atan2(-2.0, 0.0), -pi / 2},
      {"atan(-inf)", fmath::Atan(-inf), -pi / 2},
      {"asin(-1)", fmath::Asin(-1.0), -pi / 2},
      {"acos(-1)", fmath::Acos(-1.0), pi},
      {"acos(1)", fmath::Acos(1.0), 0.0},
      {"exp(-inf)", fmath::Exp(-inf), 0.0},
      {"exp(1000)", fmath::Exp(1000.0), inf},
      {"exp(-1000)", fmath::Exp(-1000.0), 0.0},
      {"exp(0)", fmath::Exp(0.0), 1.0},
      {"exp2(10)", fmath::Exp2(10.0), 1024.0},
      {"exp2(-1074)", fmath::Exp2(-1074.0), 0x1p-1074},
      {"log(0)", fmath::Log(0.0), -inf},
      {"log(1)", fmath::Log(1.0), 0.0},
      {"log2(2^-1074)", fmath::Log2(0x1p-1074), -1074.0},
      {"log10(1000)", fmath::Log10(1000.0), 3.0},
      {"pow(nan, 0)", fmath::Pow(nan, 0.0), 1.0},
      {"pow(1, nan)", fmath::Pow(1.0, nan), 1.0},
      {"powf(-2, 3)", __wrap_powf(-2.0f, 3.0f), -8.0},
      {"powf(-2, -2)", __wrap_powf(-2.0f, -2.0f), 0.25},
      {"pow(-0, -3)", fmath::Pow(-0.0, -3.0), -inf},
      {"pow(-0, 3)", fmath::Pow(-0.0, 3.0), -0.0},
      {"pow(0, -2)", fmath::Pow(0.0, -2.0), inf},
      {"pow(0.5, inf)", fmath::Pow(0.5, inf), 0.0},
      {"pow(-1, inf)", fmath::Pow(-1.0, inf), 1.0},
      {"pow(-inf, 3)", fmath::Pow(-inf, 3.0), -inf},
      {"pow(-inf, -3)", fmath::Pow(-inf, -3.0), -0.0},
      {"powf(2, 0.5)", __wrap_powf(2.0f, 0.5f), 1.41421353816986083984375},
      {"hypot(inf, nan)", fmath::Hypot(inf, nan), inf},
      {"hypot(3, -4)", fmath::Hypot(3.0, -4.0), 5.0},
      {"hypot(1e300, 1e300)", fmath::Hypot(1e300, 1e300), 1.4142135623730951e300},
  };
  for (const Special& s : table) {
    SCOPED_TRACE(s.what);
    EXPECT_EQ(s.got, s.want);
    EXPECT_EQ(std::signbit(s.got), std::signbit(s.want));
  }
  for (double got : {fmath::Sin(inf), fmath::Cos(nan), fmath::Asin(1.5), fmath::Acos(-2.0), fmath::Log(-1.0),
                     fmath::Pow(-2.0, 0.5), fmath::Atan2(nan, 1.0)}) {
    EXPECT_TRUE(std::isnan(got));
  }
}

// FNV-1a over the bits of every function's results at a fixed set of arguments. A change of
// this number is a change of every race: it needs a new simulation version.
uint64_t DigestOfResults() {
  uint64_t h = 1469598103934665603ull;
  auto mix = [&h](double v) {
    uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    for (int i = 0; i < 8; ++i) {
      h ^= (bits >> (8 * i)) & 0xff;
      h *= 1099511628211ull;
    }
  };
  for (const Case& c : Cases()) {
    Lcg rng;
    for (int i = 0; i < 4000; ++i) {
      double x = rng.In(c.lo, c.hi), y = rng.In(c.lo2, c.hi2);
      mix(c.oursDouble(x, y));
      mix(c.ours(static_cast<float>(x), static_cast<float>(y)));
    }
  }
  return h;
}

TEST(FmathTest, ResultsAreTheSameBitsOnEveryPlatform) {
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(DigestOfResults()));
  EXPECT_EQ(std::string(hex), "d46cc1247545007f");
}

TEST(FmathTest, SinCosAgreesWithSinAndCos) {
  for (float x : {0.0f, 0.3f, -2.5f, 40.0f}) {
    float s, c;
    __wrap_sincosf(x, &s, &c);
    EXPECT_EQ(s, __wrap_sinf(x));
    EXPECT_EQ(c, __wrap_cosf(x));
  }
}

}  // namespace
