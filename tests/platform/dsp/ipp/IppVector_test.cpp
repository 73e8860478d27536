/*
 * Checks the ipps vector functions and the two MXCSR switches against hand-computed values and,
 * for the approximate functions, against double precision. Arithmetic, threshold and conversion
 * results are compared exactly, while square root, exponential and arctangent go through Bits,
 * which turns a relative error into a number of correct bits. Each test builds its own buffers;
 * the state they share is the thread's MXCSR, which the last test saves, changes and writes back
 * at its end.
 */
#include "platform/dsp/IppPrimitives.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>
#include <xmmintrin.h>

// The float vector functions, the conversion with scaling and rounding, the
// accuracy classes, and the MXCSR switches.

namespace {

using V = std::vector<float>;

TEST(IppFloat, ArithmeticAndOperandOrder) {
  V a{1, 2, 3, -4}, b{10, 20, 30, 40}, d(4);
  ASSERT_EQ(ippsAddC_32f(a.data(), 0.5f, d.data(), 4), ippStsNoErr);
  EXPECT_EQ(d, (V{1.5f, 2.5f, 3.5f, -3.5f}));
  ASSERT_EQ(ippsSubCRev_32f(a.data(), 10, d.data(), 4), ippStsNoErr);
  EXPECT_EQ(d, (V{9, 8, 7, 14})) << "val - src";
  ASSERT_EQ(ippsMulC_32f(a.data(), -2, d.data(), 4), ippStsNoErr);
  EXPECT_EQ(d, (V{-2, -4, -6, 8}));
  ASSERT_EQ(ippsMul_32f(a.data(), b.data(), d.data(), 4), ippStsNoErr);
  EXPECT_EQ(d, (V{10, 40, 90, -160}));
  ASSERT_EQ(ippsSqr_32f(a.data(), d.data(), 4), ippStsNoErr);
  EXPECT_EQ(d, (V{1, 4, 9, 16}));
  V c = b;
  ASSERT_EQ(ippsSub_32f_I(a.data(), c.data(), 4), ippStsNoErr);
  EXPECT_EQ(c, (V{9, 18, 27, 44})) << "in/out minus the separate source";
  c = a;
  // The calls chain in place, so each one works on the result before it. For the first element 1
  // becomes 2, 4, -4, 16 and then 16 * 1 = 16; for the last, -4 becomes -3, -6, 6, 36 and then 36
  // * -4 = -144.
  ippsAddC_32f_I(1, c.data(), 4), ippsMulC_32f_I(2, c.data(), 4), ippsSubCRev_32f_I(0, c.data(), 4);
  ippsSqr_32f_I(c.data(), 4), ippsMul_32f_I(a.data(), c.data(), 4);
  EXPECT_EQ(c, (V{16, 72, 192, -144}));
  V s(5);
  // Element i is offset + slope * i, so the last one is -1 + 0.25 * 4 = 0.
  ASSERT_EQ(ippsVectorSlope_32f(s.data(), 5, -1, 0.25f), ippStsNoErr);
  EXPECT_EQ(s, (V{-1, -0.75f, -0.5f, -0.25f, 0}));
  V cp(4);
  ASSERT_EQ(ippsCopy_32f(a.data(), cp.data(), 4), ippStsNoErr);
  EXPECT_EQ(cp, a);
}

TEST(IppFloat, ThresholdsAreStrict) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // The results are checked one by one because NaN never equals itself, and -0 equals +0, so only
  // signbit can tell that the sign survived.
  V x{0.999f, 1.0f, 1.001f, -0.0f, nan}, d(5);
  ASSERT_EQ(ippsThreshold_GT_32f(x.data(), d.data(), 5, 1.0f), ippStsNoErr);
  EXPECT_EQ(d[0], 0.999f);
  EXPECT_EQ(d[1], 1.0f);
  EXPECT_EQ(d[2], 1.0f);
  EXPECT_TRUE(std::signbit(d[3])) << "-0 is not above the level";
  EXPECT_TRUE(std::isnan(d[4])) << "NaN passes through";
  V y{-0.5f, 0.0f, 0.5f, nan};
  ASSERT_EQ(ippsThreshold_LT_32f_I(y.data(), 4, 0.0f), ippStsNoErr);
  EXPECT_EQ(y[0], 0.0f);
  EXPECT_EQ(y[2], 0.5f);
  EXPECT_TRUE(std::isnan(y[3]));
  V z{2, 0.5f};
  ippsThreshold_GT_32f_I(z.data(), 2, 1);
  EXPECT_EQ(z, (V{1, 0.5f}));
  // INT32_MIN must stay as it is: a comparison done by subtracting the level would wrap to a
  // positive number and clamp it to 6.
  std::vector<int32_t> i{5, 6, 7, INT32_MIN};
  ASSERT_EQ(ippsThreshold_GT_32s_I(i.data(), 4, 6), ippStsNoErr);
  EXPECT_EQ(i, (std::vector<int32_t>{5, 6, 6, INT32_MIN}));
}

TEST(IppFloat, ConvertRoundsScalesAndSaturates) {
  const float inf = std::numeric_limits<float>::infinity();
  struct Case { float v; IppRoundMode m; int sf; int32_t out; };
  // The value is multiplied by 2^-sf before it is rounded: 5.0 with sf 1 is 2.5, which near mode
  // takes to the even 2, while 7.0 gives 3.5 and then 4. Financial mode takes halves away from
  // zero. Saturation also looks at the scaled value, so 1e9 with sf -3 is 8e9 and ends at
  // INT32_MAX.
  for (Case c : {Case{2.5f, ippRndNear, 0, 2}, {-2.5f, ippRndNear, 0, -2}, {1.5f, ippRndNear, 0, 2},
                 {-1.5f, ippRndNear, 0, -2}, {-0.5f, ippRndNear, 0, 0}, {2.5f, ippRndZero, 0, 2},
                 {-2.5f, ippRndZero, 0, -2}, {-0.5f, ippRndZero, 0, 0}, {2.5f, ippRndFinancial, 0, 3},
                 {-2.5f, ippRndFinancial, 0, -3}, {2.7f, ippRndZero, 0, 2}, {5.0f, ippRndNear, 1, 2},
                 {7.0f, ippRndNear, 1, 4}, {3.0f, ippRndNear, -1, 6}, {3e9f, ippRndNear, 0, INT32_MAX},
                 {-3e9f, ippRndZero, 0, INT32_MIN}, {inf, ippRndNear, 0, INT32_MAX}, {-inf, ippRndNear, 0, INT32_MIN},
                 {std::numeric_limits<float>::quiet_NaN(), ippRndNear, 0, 0}, {1e9f, ippRndNear, -3, INT32_MAX}}) {
    // No case expects 12345, so a call that returned success without writing would fail.
    int32_t out = 12345;
    ASSERT_EQ(ippsConvert_32f32s_Sfs(&c.v, &out, 1, c.m, c.sf), ippStsNoErr);
    EXPECT_EQ(out, c.out) << c.v << " mode " << c.m << " sf " << c.sf;
  }
  float v = 1;
  int32_t o;
  EXPECT_EQ(ippsConvert_32f32s_Sfs(&v, &o, 1, IppRoundMode(7), 0), ippStsBadArgErr);
}

// Relative error against double precision, in units of 2^-bits.
double Bits(double got, double want) {
  // A zero reference has no relative error, so it is all or nothing. Elsewhere the 1e-30 keeps the
  // logarithm finite on an exact match, which scores about 99.7 bits; an error of 2^-11 scores 11.
  // A NaN result gives NaN, which fails every EXPECT_GE.
  if (want == 0) return got == 0 ? 99 : 0;
  return -std::log2(std::fabs(got - want) / std::fabs(want) + 1e-30);
}

TEST(IppFloat, AccuracyClassesAndSpecialValues) {
  V x;
  // Steps by a constant factor, so each of the twelve decades gets about the same number of
  // samples.
  for (float f = 1e-6f; f < 1e6f; f *= 1.37f) x.push_back(f);
  V d(x.size());
  ASSERT_EQ(ippsSqrt_32f_A21(x.data(), d.data(), int(x.size())), ippStsNoErr);
  for (size_t i = 0; i < x.size(); ++i) EXPECT_GE(Bits(d[i], std::sqrt(double(x[i]))), 21);
  ASSERT_EQ(ippsSqrt_32f_A11(x.data(), d.data(), int(x.size())), ippStsNoErr);
  for (size_t i = 0; i < x.size(); ++i) EXPECT_GE(Bits(d[i], std::sqrt(double(x[i]))), 11);
  V e;
  // Between -80 and 80 the exponential stays within the normal float range, so a relative error is
  // meaningful at both ends.
  for (float f = -80; f < 80; f += 0.731f) e.push_back(f);
  V de(e.size()), da(e.size());
  ASSERT_EQ(ippsExp_32f_A11(e.data(), de.data(), int(e.size())), ippStsNoErr);
  ASSERT_EQ(ippsAtan_32f_A11(e.data(), da.data(), int(e.size())), ippStsNoErr);
  for (size_t i = 0; i < e.size(); ++i) {
    EXPECT_GE(Bits(de[i], std::exp(double(e[i]))), 11) << e[i];
    EXPECT_GE(Bits(da[i], std::atan(double(e[i]))), 11) << e[i];
  }
  // Each call takes one element: a negative root is NaN, exp(100) is about 2.7e43 and beyond the
  // float range, and atan(1e30) has reached pi/2.
  float sp[3] = {-1.0f, 100.0f, 1e30f}, out[3];
  ippsSqrt_32f_A11(sp, out, 1);
  EXPECT_TRUE(std::isnan(out[0]));
  ippsExp_32f_A11(sp + 1, out, 1);
  EXPECT_TRUE(std::isinf(out[0]));
  ippsAtan_32f_A11(sp + 2, out, 1);
  EXPECT_FLOAT_EQ(out[0], 1.57079632679f);
}

TEST(IppFloat, NullAndLengthErrors) {
  float f[2] = {};
  EXPECT_EQ(ippsAddC_32f(nullptr, 1, f, 2), ippStsNullPtrErr);
  EXPECT_EQ(ippsMul_32f(f, f, nullptr, 2), ippStsNullPtrErr);
  EXPECT_EQ(ippsSqr_32f_I(f, 0), ippStsSizeErr);
  EXPECT_EQ(ippsVectorSlope_32f(nullptr, 2, 0, 1), ippStsNullPtrErr);
  EXPECT_EQ(ippsThreshold_GT_32f_I(f, -3, 0), ippStsSizeErr);
  EXPECT_EQ(ippsExp_32f_A11(f, nullptr, 1), ippStsNullPtrErr);
  EXPECT_EQ(ippsConvert_32f32s_Sfs(f, nullptr, 1, ippRndNear, 0), ippStsNullPtrErr);
  EXPECT_EQ(ippsSet_64s(0, nullptr, 1), ippStsNullPtrErr);
}

// The switches change only their own bits of the calling thread's MXCSR and
// report the underflow mask as it was.
TEST(IppFloatControl, FlushToZeroAndDenormalsAreZero) {
  const unsigned saved = _mm_getcsr();
  _mm_setcsr(saved & ~0x8840u);  // FTZ, DAZ off; underflow unmasked
  // 99 is neither 0 nor 1, so the check below proves that the old mask was written.
  unsigned mask = 99;
  ASSERT_EQ(ippSetFlushToZero(1, &mask), ippStsNoErr);
  EXPECT_EQ(mask, 0u) << "underflow was unmasked";
  EXPECT_EQ(_mm_getcsr() & 0x8800u, 0x8800u) << "FTZ on, underflow masked";
  // Volatile forces the product to be computed at run time under the current MXCSR. The exact
  // result, 1e-40, lies below the smallest normal float, about 1.18e-38.
  volatile float tiny = 1e-30f;
  volatile float r = tiny * 1e-10f;
  EXPECT_EQ(r, 0.0f) << "an underflowing result is flushed";
  ASSERT_EQ(ippSetFlushToZero(0, &mask), ippStsNoErr);
  // The first call left underflow masked, so the second one reports 1.
  EXPECT_EQ(mask, 1u);
  EXPECT_EQ(_mm_getcsr() & 0x8000u, 0u);
  EXPECT_EQ(ippSetFlushToZero(1, nullptr), ippStsNoErr);

  ASSERT_EQ(ippSetDenormAreZeros(1), ippStsNoErr);
  EXPECT_EQ(_mm_getcsr() & 0x40u, 0x40u);
  uint32_t bits = 1;  // the smallest denormal
  float den;
  std::memcpy(&den, &bits, 4);
  volatile float vd = den;
  volatile float sum = vd + 0.0f;
  EXPECT_EQ(sum, 0.0f) << "a denormal operand reads as zero";
  ASSERT_EQ(ippSetDenormAreZeros(0), ippStsNoErr);
  EXPECT_EQ(_mm_getcsr() & 0x40u, 0u);
  // Leaves 0x7780: the rounding mode and every exception mask but underflow.
  const unsigned others = 0xFFFFu & ~0x8840u & ~0x3Fu;  // the status flags are sticky, leave them out
  EXPECT_EQ(_mm_getcsr() & others, saved & others) << "other bits untouched";
  // MXCSR belongs to the thread, so later tests on it would otherwise inherit flushing and the
  // changed mask.
  _mm_setcsr(saved);
}

}  // namespace
