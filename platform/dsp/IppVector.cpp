#include "platform/dsp/IppInternal.h"

#include <cmath>
#include <cstring>
#if QV_IPP_HAVE_SSE2
#include <xmmintrin.h>
#endif

// The one-dimensional functions: fills, copies, float arithmetic, thresholds,
// conversion with scaling, the fixed-accuracy math and the MXCSR switches.
// Every function answers NullPtrErr before SizeErr, like the library.

using namespace qv_ipp;

#define IPP_CHECK_1(p, len)           \
  if (!(p)) return ippStsNullPtrErr; \
  if ((len) <= 0) return ippStsSizeErr;
#define IPP_CHECK_2(p, q, len)                \
  if (!(p) || !(q)) return ippStsNullPtrErr; \
  if ((len) <= 0) return ippStsSizeErr;
#define IPP_CHECK_3(p, q, r, len)                      \
  if (!(p) || !(q) || !(r)) return ippStsNullPtrErr; \
  if ((len) <= 0) return ippStsSizeErr;

// --- Fills, copies, bitwise ---

extern "C" IppStatus IPP_STDCALL ippsZero_8u(Ipp8u* pDst, int len) {
  IPP_CHECK_1(pDst, len);
  std::memset(pDst, 0, size_t(len));
  return ippStsNoErr;
}

extern "C" IppStatus IPP_STDCALL ippsSet_32s(Ipp32s val, Ipp32s* pDst, int len) {
  IPP_CHECK_1(pDst, len);
  Fill32(reinterpret_cast<uint32_t*>(pDst), len, uint32_t(val));
  return ippStsNoErr;
}

extern "C" IppStatus IPP_STDCALL ippsSet_64s(Ipp64s val, Ipp64s* pDst, int len) {
  IPP_CHECK_1(pDst, len);
  for (int i = 0; i < len; ++i) pDst[i] = val;
  return ippStsNoErr;
}

// Overlap is not promised by the library; memmove makes it harmless anyway.
extern "C" IppStatus IPP_STDCALL ippsCopy_32s(const Ipp32s* pSrc, Ipp32s* pDst, int len) {
  IPP_CHECK_2(pSrc, pDst, len);
  std::memmove(pDst, pSrc, size_t(len) * 4);
  return ippStsNoErr;
}

extern "C" IppStatus IPP_STDCALL ippsCopy_32f(const Ipp32f* pSrc, Ipp32f* pDst, int len) {
  IPP_CHECK_2(pSrc, pDst, len);
  std::memmove(pDst, pSrc, size_t(len) * 4);
  return ippStsNoErr;
}

extern "C" IppStatus IPP_STDCALL ippsOrC_32u_I(Ipp32u val, Ipp32u* pSrcDst, int len) {
  IPP_CHECK_1(pSrcDst, len);
  OrRow(pSrcDst, len, val);
  return ippStsNoErr;
}

// --- Float arithmetic: plain IEEE single precision, element by element ---

extern "C" IppStatus IPP_STDCALL ippsVectorSlope_32f(Ipp32f* pDst, int len, Ipp32f offset, Ipp32f slope) {
  IPP_CHECK_1(pDst, len);
  // Computed in double and rounded once, so that long vectors do not drift.
  for (int i = 0; i < len; ++i) pDst[i] = float(double(offset) + double(slope) * i);
  return ippStsNoErr;
}

extern "C" IppStatus IPP_STDCALL ippsSqr_32f(const Ipp32f* pSrc, Ipp32f* pDst, int len) {
  IPP_CHECK_2(pSrc, pDst, len);
  for (int i = 0; i < len; ++i) pDst[i] = pSrc[i] * pSrc[i];
  return ippStsNoErr;
}

extern "C" IppStatus IPP_STDCALL ippsSqr_32f_I(Ipp32f* pSrcDst, int len) { return ippsSqr_32f(pSrcDst, pSrcDst, len); }

extern "C" IppStatus IPP_STDCALL ippsAddC_32f(const Ipp32f* pSrc, Ipp32f val, Ipp32f* pDst, int len) {
  IPP_CHECK_2(pSrc, pDst, len);
  for (int i = 0; i < len; ++i) pDst[i] = pSrc[i] + val;
  return ippStsNoErr;
}

extern "C" IppStatus IPP_STDCALL ippsAddC_32f_I(Ipp32f val, Ipp32f* pSrcDst, int len) {
  return ippsAddC_32f(pSrcDst, val, pSrcDst, len);
}

extern "C" IppStatus IPP_STDCALL ippsSubCRev_32f(const Ipp32f* pSrc, Ipp32f val, Ipp32f* pDst, int len) {
  IPP_CHECK_2(pSrc, pDst, len);
  for (int i = 0; i < len; ++i) pDst[i] = val - pSrc[i];
  return ippStsNoErr;
}

extern "C" IppStatus IPP_STDCALL ippsSubCRev_32f_I(Ipp32f val, Ipp32f* pSrcDst, int len) {
  return ippsSubCRev_32f(pSrcDst, val, pSrcDst, len);
}

extern "C" IppStatus IPP_STDCALL ippsMulC_32f(const Ipp32f* pSrc, Ipp32f val, Ipp32f* pDst, int len) {
  IPP_CHECK_2(pSrc, pDst, len);
  for (int i = 0; i < len; ++i) pDst[i] = pSrc[i] * val;
  return ippStsNoErr;
}

extern "C" IppStatus IPP_STDCALL ippsMulC_32f_I(Ipp32f val, Ipp32f* pSrcDst, int len) {
  return ippsMulC_32f(pSrcDst, val, pSrcDst, len);
}

extern "C" IppStatus IPP_STDCALL ippsMul_32f(const Ipp32f* pSrc1, const Ipp32f* pSrc2, Ipp32f* pDst, int len) {
  IPP_CHECK_3(pSrc1, pSrc2, pDst, len);
  for (int i = 0; i < len; ++i) pDst[i] = pSrc1[i] * pSrc2[i];
  return ippStsNoErr;
}

extern "C" IppStatus IPP_STDCALL ippsMul_32f_I(const Ipp32f* pSrc, Ipp32f* pSrcDst, int len) {
  return ippsMul_32f(pSrc, pSrcDst, pSrcDst, len);
}

// The in-place form subtracts the separate source from the in/out buffer.
extern "C" IppStatus IPP_STDCALL ippsSub_32f_I(const Ipp32f* pSrc, Ipp32f* pSrcDst, int len) {
  IPP_CHECK_2(pSrc, pSrcDst, len);
  for (int i = 0; i < len; ++i) pSrcDst[i] = pSrcDst[i] - pSrc[i];
  return ippStsNoErr;
}

// --- Thresholds: strict comparisons, so a NaN passes through unchanged ---

extern "C" IppStatus IPP_STDCALL ippsThreshold_GT_32f(const Ipp32f* pSrc, Ipp32f* pDst, int len, Ipp32f level) {
  IPP_CHECK_2(pSrc, pDst, len);
  for (int i = 0; i < len; ++i) pDst[i] = pSrc[i] > level ? level : pSrc[i];
  return ippStsNoErr;
}

extern "C" IppStatus IPP_STDCALL ippsThreshold_GT_32f_I(Ipp32f* pSrcDst, int len, Ipp32f level) {
  return ippsThreshold_GT_32f(pSrcDst, pSrcDst, len, level);
}

extern "C" IppStatus IPP_STDCALL ippsThreshold_LT_32f_I(Ipp32f* pSrcDst, int len, Ipp32f level) {
  IPP_CHECK_1(pSrcDst, len);
  for (int i = 0; i < len; ++i) pSrcDst[i] = pSrcDst[i] < level ? level : pSrcDst[i];
  return ippStsNoErr;
}

extern "C" IppStatus IPP_STDCALL ippsThreshold_GT_32s_I(Ipp32s* pSrcDst, int len, Ipp32s level) {
  IPP_CHECK_1(pSrcDst, len);
  for (int i = 0; i < len; ++i) pSrcDst[i] = pSrcDst[i] > level ? level : pSrcDst[i];
  return ippStsNoErr;
}

// --- Float to integer: scale by 2^-sf (exact in double), round, saturate ---

namespace {
// NaN converts to 0: the one choice that cannot turn into a huge coordinate
// or count downstream. Infinities saturate like any out-of-range value.
int32_t ConvertOne(float v, IppRoundMode mode, int sf) {
  if (std::isnan(v)) return 0;
  double x = std::ldexp(double(v), -sf);
  double r;
  switch (mode) {
    case ippRndZero: r = std::trunc(x); break;
    case ippRndFinancial: r = std::floor(std::fabs(x) + 0.5) * (x < 0 ? -1.0 : 1.0); break;
    default: {  // nearest, ties to even, independent of the thread's rounding mode
      double f = std::floor(x), d = x - f;
      r = d > 0.5 ? f + 1 : d < 0.5 ? f : (std::fmod(f, 2.0) == 0 ? f : f + 1);
    }
  }
  if (r >= 2147483647.0) return INT32_MAX;
  if (r <= -2147483648.0) return INT32_MIN;
  return int32_t(r);
}
}  // namespace

extern "C" IppStatus IPP_STDCALL ippsConvert_32f32s_Sfs(const Ipp32f* pSrc, Ipp32s* pDst, int len,
                                                       IppRoundMode rndMode, int scaleFactor) {
  IPP_CHECK_2(pSrc, pDst, len);
  if (rndMode != ippRndZero && rndMode != ippRndNear && rndMode != ippRndFinancial) return ippStsBadArgErr;
  int sf = scaleFactor < -300 ? -300 : scaleFactor > 300 ? 300 : scaleFactor;
  for (int i = 0; i < len; ++i) pDst[i] = ConvertOne(pSrc[i], rndMode, sf);
  return ippStsNoErr;
}

// --- Fixed-accuracy math. The standard functions are within one ulp, which
// meets both the 11-bit and the 21-bit class; special values follow IEEE. ---

extern "C" IppStatus IPP_STDCALL ippsSqrt_32f_A11(const Ipp32f* pSrc, Ipp32f* pDst, Ipp32s len) {
  IPP_CHECK_2(pSrc, pDst, len);
  for (int i = 0; i < len; ++i) pDst[i] = std::sqrt(pSrc[i]);
  return ippStsNoErr;
}

extern "C" IppStatus IPP_STDCALL ippsSqrt_32f_A21(const Ipp32f* pSrc, Ipp32f* pDst, Ipp32s len) {
  return ippsSqrt_32f_A11(pSrc, pDst, len);
}

extern "C" IppStatus IPP_STDCALL ippsExp_32f_A11(const Ipp32f* pSrc, Ipp32f* pDst, Ipp32s len) {
  IPP_CHECK_2(pSrc, pDst, len);
  // In double, then narrowed by the SSE conversion: the library's expf may
  // run on the x87 unit, which ignores MXCSR and hands back denormals under
  // flush-to-zero; the narrowing flushes them as the mode asks.
  for (int i = 0; i < len; ++i) pDst[i] = float(std::exp(double(pSrc[i])));
  return ippStsNoErr;
}

extern "C" IppStatus IPP_STDCALL ippsAtan_32f_A11(const Ipp32f* pSrc, Ipp32f* pDst, Ipp32s len) {
  IPP_CHECK_2(pSrc, pDst, len);
  for (int i = 0; i < len; ++i) pDst[i] = float(std::atan(double(pSrc[i])));  // as Exp
  return ippStsNoErr;
}

// --- MXCSR of the calling thread: FTZ bit 15, DAZ bit 6, underflow mask bit 11 ---

namespace {
constexpr unsigned MxcsrFtz = 0x8000, MxcsrDaz = 0x0040, MxcsrUnderflowMask = 0x0800;
}

extern "C" IppStatus IPP_STDCALL ippSetFlushToZero(int value, unsigned int* pUMask) {
#if QV_IPP_HAVE_SSE2
  unsigned csr = _mm_getcsr();
  // Flush-to-zero only acts with the underflow exception masked; the mask
  // as it was goes back to the caller (1 = was masked).
  if (pUMask) *pUMask = (csr & MxcsrUnderflowMask) ? 1u : 0u;
  if (value) csr |= MxcsrFtz | MxcsrUnderflowMask;
  else csr &= ~MxcsrFtz;
  _mm_setcsr(csr);
  return ippStsNoErr;
#else
  if (pUMask) *pUMask = 1;
  return ippStsNoErr;
#endif
}

#if QV_IPP_HAVE_SSE2
namespace {
// The first SSE2 processors lack denormals-are-zero, and setting the bit
// there faults. FXSAVE reports the writable MXCSR bits (0 means the
// default mask 0xFFBF, without DAZ).
bool HaveDaz() {
  alignas(16) unsigned char area[512] = {};
  __asm__ __volatile__("fxsave %0" : "=m"(area));
  uint32_t mask;
  __builtin_memcpy(&mask, area + 28, 4);
  if (mask == 0) mask = 0xFFBF;
  return (mask & MxcsrDaz) != 0;
}
}  // namespace
#endif

extern "C" IppStatus IPP_STDCALL ippSetDenormAreZeros(int value) {
#if QV_IPP_HAVE_SSE2
  static const bool daz = HaveDaz();
  if (!daz) return value ? ippStsCpuNotSupportedErr : ippStsNoErr;
  unsigned csr = _mm_getcsr();
  _mm_setcsr(value ? (csr | MxcsrDaz) : (csr & ~MxcsrDaz));
#endif
  return ippStsNoErr;
}
