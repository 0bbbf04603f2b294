// See fmath.h. Range reduction splits the constants (pi/2, ln 2) into parts whose products
// with the reduction's integer are exact; the kernels are Taylor series on small ranges with
// enough terms that the truncation stays far below the last bit. The C library's names at the
// bottom are what the link's wrapping points the programs at.
#include "engine/core/fmath.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <utility>

namespace kelvo::fmath {
namespace {

constexpr double kPio2_1 = 0x1.921fb54400000p+0;  // first 33 bits of pi/2
constexpr double kPio2_2 = 0x1.0b4611a600000p-34;  // next 33 bits
constexpr double kPio2_3 = 0x1.3198a2e037073p-69;  // the rest
constexpr double kPiHi = 0x1.921fb54442d18p+1, kPiLo = 0x1.1a62633145c07p-53;
constexpr double kPio2Hi = 0x1.921fb54442d18p+0, kPio2Lo = 0x1.1a62633145c07p-54;
constexpr double kPio4Hi = 0x1.921fb54442d18p-1;
constexpr double kTwoOverPi = 0x1.45f306dc9c883p-1;
constexpr double kLn2Hi = 0x1.62e42fee00000p-1;  // 32 bits: k * kLn2Hi is exact for |k| < 2^21
constexpr double kLn2Lo = 0x1.a39ef35793c76p-33;
constexpr double kInvLn2 = 0x1.71547652b82fep+0;
constexpr double kInvLn10 = 0x1.bcb7b1526e50ep-2;
constexpr double kSqrt2 = 0x1.6a09e667f3bcdp+0;
// atan(k / 8) for k = 0..8, as a head and a tail.
constexpr double kAtanHi[9] = {0.0, 0x1.fd5ba9aac2f6ep-4, 0x1.f5b75f92c80ddp-3, 0x1.6f61941e4def1p-2,
                               0x1.dac670561bb4fp-2, 0x1.1e00babdefeb4p-1, 0x1.4978fa3269ee1p-1,
                               0x1.700a7c5784634p-1, 0x1.921fb54442d18p-1};
constexpr double kAtanLo[9] = {0.0, -0x1.cd37686760c17p-59, 0x1.8ab6e3cf7afbdp-57, -0x1.c63aae6f6e918p-56,
                               0x1.a2b7f222f65e2p-56, -0x1.928df287a668fp-58, 0x1.2419a87f2a458p-56,
                               -0x1.8c34d25aadef6p-56, 0x1.1a62633145c07p-55};
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// 2^k for any k, by building the exponent field (two factors below the normal range).
double TwoTo(int k) {
  auto bits = [](int e) {
    uint64_t u = static_cast<uint64_t>(e + 1023) << 52;
    double d;
    std::memcpy(&d, &u, sizeof d);
    return d;
  };
  if (k > 1023) return kInf;
  if (k >= -1022) return bits(k);
  if (k < -1074) return 0.0;
  return bits(k + 600) * bits(-600);
}

// x = n * pi/2 + r with |r| <= about pi/4; returns n mod 4.
int ReduceQuarterTurns(double x, double* r) {
  double ax = std::fabs(x);
  if (ax <= kPio4Hi) {
    *r = x;
    return 0;
  }
  if (ax < 0x1p19) {
    double n = static_cast<double>(static_cast<int64_t>(ax * kTwoOverPi + 0.5));
    double y = ((ax - n * kPio2_1) - n * kPio2_2) - n * kPio2_3;
    int q = static_cast<int>(static_cast<int64_t>(n) & 3);
    if (x < 0) {
      y = -y;
      q = (4 - q) & 3;
    }
    *r = y;
    return q;
  }
  // Far beyond anything a race holds: fold exactly onto one turn of the double nearest 2 pi
  // first (fmod is exact), so the result is still the same everywhere, if less accurate.
  return ReduceQuarterTurns(std::fmod(x, 2.0 * kPiHi), r);
}

// sin and cos of |r| <= pi/4 + a little: Taylor series to the 19th and 20th power.
double SinKernel(double r) {
  double z = r * r;
  if (z == 0.0) return r;  // keeps the sign of zero
  double p = -1.0 / 121645100408832000.0;  // -1/19!
  p = 1.0 / 355687428096000.0 + z * p;
  p = -1.0 / 1307674368000.0 + z * p;
  p = 1.0 / 6227020800.0 + z * p;
  p = -1.0 / 39916800.0 + z * p;
  p = 1.0 / 362880.0 + z * p;
  p = -1.0 / 5040.0 + z * p;
  p = 1.0 / 120.0 + z * p;
  p = -1.0 / 6.0 + z * p;
  return r + r * z * p;
}
double CosKernel(double r) {
  double z = r * r;
  double p = 1.0 / 2432902008176640000.0;  // 1/20!
  p = -1.0 / 6402373705728000.0 + z * p;
  p = 1.0 / 20922789888000.0 + z * p;
  p = -1.0 / 87178291200.0 + z * p;
  p = 1.0 / 479001600.0 + z * p;
  p = -1.0 / 3628800.0 + z * p;
  p = 1.0 / 40320.0 + z * p;
  p = -1.0 / 720.0 + z * p;
  p = 1.0 / 24.0 + z * p;
  double hz = 0.5 * z;
  double w = 1.0 - hz;
  // 1 - z/2 rounds; put back what it lost before adding the small terms.
  return w + (((1.0 - w) - hz) + z * z * p);
}

// atan of 0 <= a <= 1: a = k/8 + d, atan(a) = atan(k/8) + atan(t), |t| <= 1/16.
double AtanUnit(double a) {
  int k = static_cast<int>(a * 8.0 + 0.5);
  double c = k * 0.125;
  double t = (a - c) / (1.0 + a * c);
  double z = t * t;
  double p = -1.0 / 15.0;
  p = 1.0 / 13.0 + z * p;
  p = -1.0 / 11.0 + z * p;
  p = 1.0 / 9.0 + z * p;
  p = -1.0 / 7.0 + z * p;
  p = 1.0 / 5.0 + z * p;
  p = -1.0 / 3.0 + z * p;
  return kAtanHi[k] + (kAtanLo[k] + (t + t * z * p));
}

// log of m in [sqrt(1/2), sqrt(2)): 2 atanh(s) with s = (m - 1) / (m + 1), |s| < 0.172.
double LogKernel(double m) {
  double f = m - 1.0;
  double s = f / (2.0 + f);
  double z = s * s;
  double p = 1.0 / 23.0;
  p = 1.0 / 21.0 + z * p;
  p = 1.0 / 19.0 + z * p;
  p = 1.0 / 17.0 + z * p;
  p = 1.0 / 15.0 + z * p;
  p = 1.0 / 13.0 + z * p;
  p = 1.0 / 11.0 + z * p;
  p = 1.0 / 9.0 + z * p;
  p = 1.0 / 7.0 + z * p;
  p = 1.0 / 5.0 + z * p;
  p = 1.0 / 3.0 + z * p;
  // f - (f - 2s) keeps the leading term exact: 2s = f - f*s.
  double hfsq = f * s;
  return f - (hfsq - 2.0 * s * z * p);
}

// x = 2^e * m with m in [sqrt(1/2), sqrt(2)), for finite x > 0.
double SplitExponent(double x, int* e) {
  int bias = 0;
  if (x < 0x1p-1022) {
    x *= 0x1p54;
    bias = -54;
  }
  uint64_t u;
  std::memcpy(&u, &x, sizeof u);
  int ex = static_cast<int>((u >> 52) & 0x7ff) - 1023;
  u = (u & ((uint64_t{1} << 52) - 1)) | (uint64_t{1023} << 52);
  double m;
  std::memcpy(&m, &u, sizeof m);
  if (m >= kSqrt2) {
    m *= 0.5;
    ex += 1;
  }
  *e = ex + bias;
  return m;
}

bool IsOddInteger(double y) {
  if (std::fabs(y) >= 0x1p53) return false;  // every double that large is even
  double h = y * 0.5;
  return y == std::trunc(y) && h != std::trunc(h);
}

}  // namespace

double Sin(double x) {
  if (!std::isfinite(x)) return x - x;
  double r;
  int q = ReduceQuarterTurns(x, &r);
  switch (q) {
    case 0: return SinKernel(r);
    case 1: return CosKernel(r);
    case 2: return -SinKernel(r);
    default: return -CosKernel(r);
  }
}

double Cos(double x) {
  if (!std::isfinite(x)) return x - x;
  double r;
  int q = ReduceQuarterTurns(x, &r);
  switch (q) {
    case 0: return CosKernel(r);
    case 1: return -SinKernel(r);
    case 2: return -CosKernel(r);
    default: return SinKernel(r);
  }
}

void SinCos(double x, double* sinOut, double* cosOut) {
  *sinOut = Sin(x);
  *cosOut = Cos(x);
}

double Tan(double x) {
  if (!std::isfinite(x)) return x - x;
  double r;
  int q = ReduceQuarterTurns(x, &r);
  double s = SinKernel(r), c = CosKernel(r);
  return (q & 1) ? -c / s : s / c;
}

double Atan(double x) {
  if (std::isnan(x)) return x;
  double a = std::fabs(x);
  double z = a <= 1.0 ? AtanUnit(a) : kPio2Hi - (AtanUnit(1.0 / a) - kPio2Lo);
  return std::signbit(x) ? -z : z;
}

double Atan2(double y, double x) {
  if (std::isnan(x) || std::isnan(y)) return x + y;
  if (y == 0.0) {
    if (x > 0.0 || (x == 0.0 && !std::signbit(x))) return y;
    return std::copysign(kPiHi, y);
  }
  if (x == 0.0) return std::copysign(kPio2Hi, y);
  if (std::isinf(x)) {
    if (std::isinf(y)) return std::copysign(x > 0 ? kPio4Hi : 3.0 * kPio4Hi, y);
    return x > 0 ? std::copysign(0.0, y) : std::copysign(kPiHi, y);
  }
  if (std::isinf(y)) return std::copysign(kPio2Hi, y);
  double z = Atan(std::fabs(y / x));
  if (x < 0.0) z = kPiHi - (z - kPiLo);
  return std::copysign(z, y);
}

double Asin(double x) {
  if (!(std::fabs(x) <= 1.0)) return kNaN;
  return Atan2(x, std::sqrt((1.0 - x) * (1.0 + x)));
}

double Acos(double x) {
  if (!(std::fabs(x) <= 1.0)) return kNaN;
  return Atan2(std::sqrt((1.0 - x) * (1.0 + x)), x);
}

double Exp(double x) {
  if (std::isnan(x)) return x;
  if (x > 709.8) return kInf;
  if (x < -745.2) return 0.0;
  double kd = x * kInvLn2;
  int k = static_cast<int>(kd < 0 ? kd - 0.5 : kd + 0.5);
  double r = (x - k * kLn2Hi) - k * kLn2Lo;  // |r| <= ln2/2 + a little
  double p = 1.0 / 6227020800.0;  // 1/13!
  p = 1.0 / 479001600.0 + r * p;
  p = 1.0 / 39916800.0 + r * p;
  p = 1.0 / 3628800.0 + r * p;
  p = 1.0 / 362880.0 + r * p;
  p = 1.0 / 40320.0 + r * p;
  p = 1.0 / 5040.0 + r * p;
  p = 1.0 / 720.0 + r * p;
  p = 1.0 / 120.0 + r * p;
  p = 1.0 / 24.0 + r * p;
  p = 1.0 / 6.0 + r * p;
  p = 0.5 + r * p;
  double e = 1.0 + (r + r * r * p);
  // Two factors so that results near the ends of the range neither overflow early nor lose
  // more than one rounding to the subnormals.
  int k1 = k / 2;
  return e * TwoTo(k1) * TwoTo(k - k1);
}

double Exp2(double x) {
  if (std::isnan(x)) return x;
  if (x > 1024.0) return kInf;
  if (x < -1075.0) return 0.0;
  double k = std::nearbyint(x);
  double f = x - k;  // exact, |f| <= 1/2
  int ki = static_cast<int>(k);
  int k1 = ki / 2;
  return Exp(f * 0x1.62e42fefa39efp-1) * TwoTo(k1) * TwoTo(ki - k1);
}

double Log(double x) {
  if (std::isnan(x) || x == kInf) return x;
  if (x == 0.0) return -kInf;
  if (x < 0.0) return kNaN;
  int e;
  double m = SplitExponent(x, &e);
  return e * kLn2Hi + (e * kLn2Lo + LogKernel(m));
}

double Log2(double x) {
  if (std::isnan(x) || x == kInf) return x;
  if (x == 0.0) return -kInf;
  if (x < 0.0) return kNaN;
  int e;
  double m = SplitExponent(x, &e);
  return e + LogKernel(m) * kInvLn2;
}

double Log10(double x) { return Log(x) * kInvLn10; }

double Pow(double x, double y) {
  if (y == 0.0 || x == 1.0) return 1.0;
  if (std::isnan(x) || std::isnan(y)) return x + y;
  bool odd = IsOddInteger(y);
  if (x == 0.0) {
    if (y < 0.0) return odd ? std::copysign(kInf, x) : kInf;
    return odd ? x : 0.0;
  }
  if (std::isinf(y)) {
    if (std::fabs(x) == 1.0) return 1.0;
    return (std::fabs(x) < 1.0) == (y < 0.0) ? kInf : 0.0;
  }
  if (std::isinf(x)) {
    double mag = y < 0.0 ? 0.0 : kInf;
    return (x < 0.0 && odd) ? -mag : mag;
  }
  double sign = 1.0;
  if (x < 0.0) {
    if (y != std::trunc(y)) return kNaN;
    if (odd) sign = -1.0;
    x = -x;
  }
  return sign * Exp(y * Log(x));
}

double Hypot(double x, double y) {
  if (std::isinf(x) || std::isinf(y)) return kInf;
  if (std::isnan(x) || std::isnan(y)) return x + y;
  double a = std::fabs(x), b = std::fabs(y);
  if (a < b) std::swap(a, b);
  if (b == 0.0) return a;
  double r = b / a;
  return a * std::sqrt(1.0 + r * r);
}

}  // namespace kelvo::fmath

// The C library's names, as the link's wrapping renames the programs' calls to them.
extern "C" {
using namespace kelvo::fmath;
float __wrap_sinf(float x) { return static_cast<float>(Sin(x)); }
float __wrap_cosf(float x) { return static_cast<float>(Cos(x)); }
void __wrap_sincosf(float x, float* s, float* c) {
  *s = static_cast<float>(Sin(x));
  *c = static_cast<float>(Cos(x));
}
float __wrap_tanf(float x) { return static_cast<float>(Tan(x)); }
float __wrap_asinf(float x) { return static_cast<float>(Asin(x)); }
float __wrap_acosf(float x) { return static_cast<float>(Acos(x)); }
float __wrap_atanf(float x) { return static_cast<float>(Atan(x)); }
float __wrap_atan2f(float y, float x) { return static_cast<float>(Atan2(y, x)); }
float __wrap_expf(float x) { return static_cast<float>(Exp(x)); }
float __wrap_exp2f(float x) { return static_cast<float>(Exp2(x)); }
float __wrap_logf(float x) { return static_cast<float>(Log(x)); }
float __wrap_log2f(float x) { return static_cast<float>(Log2(x)); }
float __wrap_log10f(float x) { return static_cast<float>(Log10(x)); }
float __wrap_powf(float x, float y) { return static_cast<float>(Pow(x, y)); }
// The squares of two floats are exact in double: one rounding in the sum, one in the root.
float __wrap_hypotf(float x, float y) {
  if (std::isinf(x) || std::isinf(y)) return std::numeric_limits<float>::infinity();
  double a = x, b = y;
  return static_cast<float>(std::sqrt(a * a + b * b));
}
double __wrap_sin(double x) { return Sin(x); }
double __wrap_cos(double x) { return Cos(x); }
void __wrap_sincos(double x, double* s, double* c) { SinCos(x, s, c); }
double __wrap_tan(double x) { return Tan(x); }
double __wrap_asin(double x) { return Asin(x); }
double __wrap_acos(double x) { return Acos(x); }
double __wrap_atan(double x) { return Atan(x); }
double __wrap_atan2(double y, double x) { return Atan2(y, x); }
double __wrap_exp(double x) { return Exp(x); }
double __wrap_exp2(double x) { return Exp2(x); }
double __wrap_log(double x) { return Log(x); }
double __wrap_log2(double x) { return Log2(x); }
double __wrap_log10(double x) { return Log10(x); }
double __wrap_pow(double x, double y) { return Pow(x, y); }
double __wrap_hypot(double x, double y) { return Hypot(x, y); }
}
