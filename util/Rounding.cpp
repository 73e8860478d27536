#include "util/Rounding.h"

#include <algorithm>
#include <cmath>

namespace {

// Subtracting C (just below 0.5) and rounding half to even moves X up to the
// next integer only when X's fraction exceeds 0.5 + C. Compared on the exact
// fraction rather than subtracted in floating point: in double precision
// 17 - 0.49999999999999994 rounds to 16.5 and then to 16.
constexpr double kSingleUpFraction = 1.0 - 0x1p-25;  // 0.5 + (0.5 - 2^-25), exact

// Rounds X to an integer with the rule "up when the fraction exceeds Up, or
// equals it and the floor is odd". Painting calls this for every coordinate,
// so no libm: truncation and one correction give the floor on i686 as well.
int32_t RoundUpFrom(double X, double Up) {
  if (!(X > -2147483649.0 && X < 2147483648.0)) return std::isnan(X) ? 0 : X > 0 ? INT32_MAX : INT32_MIN;
  int64_t F = static_cast<int64_t>(X);
  if (double(F) > X) --F;  // truncation went up for a negative fraction
  const double Frac = X - double(F);  // exact
  if (Frac > Up || (Frac == Up && (F & 1))) ++F;
  return int32_t(std::clamp<int64_t>(F, INT32_MIN, INT32_MAX));
}

}  // namespace

// A fraction of exactly 0.5 + C is a tie after the subtraction: to even.
int32_t TakeDownToInt(double X) { return RoundUpFrom(X, kSingleUpFraction); }

// 0.5 + (0.5 - 2^-54) lies between the largest double below 1 and 1, so no
// fraction of a double exceeds it: exactly evaluated, the rule is the floor.
int32_t TakeDownToIntD(double X) { return RoundUpFrom(X, 1.0); }
