#pragma once
#include <cmath>
#include <cstdint>

// The system's rounding rules, each in one place. They never depend on the
// floating-point rounding mode, which belongs to the host's thread.

// Round half to even, saturated to the 32-bit range; NaN gives 0.
inline int32_t RoundHalfEven(double X) {
  if (!(X == X)) return 0;
  if (X >= 2147483647.0) return INT32_MAX;
  if (X <= -2147483648.0) return INT32_MIN;
  double f = std::floor(X);
  double diff = X - f;
  if (diff > 0.5 || (diff == 0.5 && std::fmod(f, 2.0) != 0.0)) f += 1.0;
  return static_cast<int32_t>(f);
}

// A scaled size "taken down to an integer": 0.49999997 below the value, then
// rounded half to even, in double precision (in single precision
// 1 - 0.49999997 is exactly 0.5 and would round to 0).
inline int32_t TakeDownToInt(double X) { return RoundHalfEven(X - 0.49999997); }
