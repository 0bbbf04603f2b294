/* The C library's float functions that round differently on x86-64 and aarch64 (fp_probe
 * measures which), computed through their double versions, which round alike on both.
 * scripts/arm64.sh preloads it into the autopilot's races on both architectures when they
 * differ: if they are then the same, the difference came from these functions alone, not from
 * our code, Bullet or the memory layout. Built with -fno-builtin, so the compiler cannot turn
 * a call back into the float function it replaces. */
#include <math.h>

float asinf(float x) { return (float)asin((double)x); }
float acosf(float x) { return (float)acos((double)x); }
float atanf(float x) { return (float)atan((double)x); }
float atan2f(float y, float x) { return (float)atan2((double)y, (double)x); }
float tanf(float x) { return (float)tan((double)x); }
