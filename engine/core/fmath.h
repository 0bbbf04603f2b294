// The transcendental functions of the simulation, one implementation on every platform.
//
// A race must come out bit for bit the same on every machine that drives or checks it: the
// phone, the browser and the service that re-drives a posted run from its touches. The C
// libraries round sin, atan2, pow and the like differently (glibc's x86-64 and aarch64 builds
// differ in five float functions, musl in more), so every such call of our code and of
// Bullet is linked here instead: the link wraps the C library's names (kelvo_fmath in
// engine/CMakeLists.txt lists them), so glm's and Bullet's calls come here too, and a check
// of every program's imports (tests/engine/fmath_imports_check.cmake) fails when a new one
// slips past.
//
// Everything is computed in double with + - * / and sqrt only (exact IEEE operations, no
// fused multiply-adds: -ffp-contract=off), so the results are the same wherever IEEE 754
// doubles are. The float versions round the double result once: they are correctly rounded
// but for about one argument in 10^8. The double versions are within a few units in the last
// place (pow within |y log x| units). Functions the C library computes exactly (sqrt, fabs,
// floor, ceil, round, trunc, fmod, ldexp, frexp) stay the C library's.
#pragma once

namespace kelvo::fmath {

double Sin(double x);
double Cos(double x);
void SinCos(double x, double* sinOut, double* cosOut);
double Tan(double x);
double Asin(double x);
double Acos(double x);
double Atan(double x);
double Atan2(double y, double x);
double Exp(double x);
double Exp2(double x);
double Log(double x);
double Log2(double x);
double Log10(double x);
double Pow(double x, double y);
double Hypot(double x, double y);

}  // namespace kelvo::fmath
