#pragma once
#include <cmath>
#include <cstdint>

// The system's rounding rules, each in one place. They never depend on the
// floating-point rounding mode, which belongs to the host's thread.

// Round half to even of a number known to lie strictly between -2^31 and
// 2^31 - 1. Truncation (cvttsd2si) ignores the rounding mode, and
// x - trunc(x) is exact for every such double, so the halfway test is exact too.
inline int32_t RoundHalfEvenInRange(double X) {
  int32_t i = static_cast<int32_t>(X);
  const double frac = X - i;
  if (frac > 0.5 || (frac == 0.5 && (i & 1))) ++i;
  else if (frac < -0.5 || (frac == -0.5 && (i & 1))) --i;
  return i;
}

// Round half to even, saturated to the 32-bit range; NaN gives 0.
inline int32_t RoundHalfEven(double X) {
  if (!(X == X)) return 0;
  if (X >= 2147483647.0) return INT32_MAX;
  if (X <= -2147483648.0) return INT32_MIN;
  return RoundHalfEvenInRange(X);
}

// "Taken down to an integer" for single-precision quantities: subtract the
// single next below 0.5 (0.49999997) and round half to even, evaluated exactly
// (in single precision 1 - 0.49999997 is exactly 0.5 and would round to 0).
int32_t TakeDownToInt(double X);

// The same rule with the double next below 0.5 (frame intervals). Evaluated
// exactly this is the floor of every double; subtracting in double precision
// would wrongly take odd integers (17 gives 16.5, then 16) one down.
int32_t TakeDownToIntD(double X);
