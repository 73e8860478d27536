#include "platform/dsp/IppInternal.h"

#include <cstring>

// Image set, copies between channel layouts, copies with a border, and the
// in-place arithmetic with a constant per channel. ROI pointers address the
// top-left pixel; steps are bytes and may be negative.

using namespace qv_ipp;

namespace {

// Checks shared by the two-image functions: pointers, size, both steps.
IppStatus CheckCopy(const void* s, int ss, int sbpp, const void* d, int ds, int dbpp, IppiSize roi) {
  if (!s || !d) return ippStsNullPtrErr;
  if (BadSize(roi)) return ippStsSizeErr;
  if (BadStep(ss, roi.width, sbpp) || BadStep(ds, roi.width, dbpp)) return ippStsStepErr;
  return ippStsNoErr;
}

IppStatus CopyRows(const Ipp8u* pSrc, int srcStep, Ipp8u* pDst, int dstStep, IppiSize roi, int bpp) {
  if (IppStatus st = CheckCopy(pSrc, srcStep, bpp, pDst, dstStep, bpp, roi)) return st;
  size_t bytes = size_t(roi.width) * bpp;
  // memmove only where a row overlaps its destination (in place).
  const bool streaming = bytes * size_t(roi.height) > IppStreamingCopyBytes;
  for (int y = 0; y < roi.height; ++y) {
    const uint8_t* s = Row(pSrc, srcStep, y);
    uint8_t* d = Row(pDst, dstStep, y);
    const uintptr_t si = reinterpret_cast<uintptr_t>(s), di = reinterpret_cast<uintptr_t>(d);
    if (si + bytes <= di || di + bytes <= si) CopyRow(d, s, bytes, streaming);
    else if (s != d) std::memmove(d, s, bytes);
  }
  if (streaming) CopyFence();
  return ippStsNoErr;
}

}  // namespace

extern "C" IppStatus IPP_STDCALL ippiSet_8u_C3R(const Ipp8u value[3], Ipp8u* pDst, int dstStep, IppiSize roiSize) {
  if (!value || !pDst) return ippStsNullPtrErr;
  if (BadSize(roiSize)) return ippStsSizeErr;
  if (BadStep(dstStep, roiSize.width, 3)) return ippStsStepErr;
  // One row built from the pattern, then copied into the others.
  uint8_t* first = Row(pDst, dstStep, 0);
  for (int x = 0; x < roiSize.width; ++x) std::memcpy(first + 3 * x, value, 3);
  for (int y = 1; y < roiSize.height; ++y) std::memcpy(Row(pDst, dstStep, y), first, size_t(roiSize.width) * 3);
  return ippStsNoErr;
}

extern "C" IppStatus IPP_STDCALL ippiCopy_8u_C4R(const Ipp8u* pSrc, int srcStep, Ipp8u* pDst, int dstStep,
                                                IppiSize roiSize) {
  return CopyRows(pSrc, srcStep, pDst, dstStep, roiSize, 4);
}

extern "C" IppStatus IPP_STDCALL ippiCopy_8u_C3R(const Ipp8u* pSrc, int srcStep, Ipp8u* pDst, int dstStep,
                                                IppiSize roiSize) {
  return CopyRows(pSrc, srcStep, pDst, dstStep, roiSize, 3);
}

// Three channels into the first three of four; the fourth (alpha) byte of the
// destination is not processed and keeps its value.
extern "C" IppStatus IPP_STDCALL ippiCopy_8u_C3AC4R(const Ipp8u* pSrc, int srcStep, Ipp8u* pDst, int dstStep,
                                                   IppiSize roiSize) {
  if (IppStatus st = CheckCopy(pSrc, srcStep, 3, pDst, dstStep, 4, roiSize)) return st;
  for (int y = 0; y < roiSize.height; ++y) {
    const uint8_t* s = Row(pSrc, srcStep, y);
    uint8_t* d = Row(pDst, dstStep, y);
    for (int x = 0; x < roiSize.width; ++x, s += 3, d += 4) d[0] = s[0], d[1] = s[1], d[2] = s[2];
  }
  return ippStsNoErr;
}

extern "C" IppStatus IPP_STDCALL ippiCopy_8u_AC4C3R(const Ipp8u* pSrc, int srcStep, Ipp8u* pDst, int dstStep,
                                                   IppiSize roiSize) {
  if (IppStatus st = CheckCopy(pSrc, srcStep, 4, pDst, dstStep, 3, roiSize)) return st;
  for (int y = 0; y < roiSize.height; ++y) {
    const uint8_t* s = Row(pSrc, srcStep, y);
    uint8_t* d = Row(pDst, dstStep, y);
    for (int x = 0; x < roiSize.width; ++x, s += 4, d += 3) d[0] = s[0], d[1] = s[1], d[2] = s[2];
  }
  return ippStsNoErr;
}

// One channel into one channel of four: pDst addresses that channel's byte of
// the first pixel, the other three bytes of each pixel stay. The destination
// row spans width * 4 - 3 bytes from pDst.
extern "C" IppStatus IPP_STDCALL ippiCopy_8u_C1C4R(const Ipp8u* pSrc, int srcStep, Ipp8u* pDst, int dstStep,
                                                  IppiSize roiSize) {
  if (!pSrc || !pDst) return ippStsNullPtrErr;
  if (BadSize(roiSize)) return ippStsSizeErr;
  if (BadStep(srcStep, roiSize.width, 1) || BadStep(dstStep, roiSize.width, 4)) return ippStsStepErr;
  for (int y = 0; y < roiSize.height; ++y) {
    const uint8_t* s = Row(pSrc, srcStep, y);
    uint8_t* d = Row(pDst, dstStep, y);
    for (int x = 0; x < roiSize.width; ++x) d[4 * x] = s[x];
  }
  return ippStsNoErr;
}

// The flags only steer caching in the library; the pixels are the same.
extern "C" IppStatus IPP_STDCALL ippiCopyManaged_8u_C1R(const Ipp8u* pSrc, int srcStep, Ipp8u* pDst, int dstStep,
                                                       IppiSize roiSize, int flags) {
  return CopyRows(pSrc, srcStep, pDst, dstStep, roiSize, 1);
}

// --- Copy with border ---

namespace {

// The source block goes to (left, top) of the destination block; every
// other destination pixel takes either the constant or the nearest source
// pixel (coordinates clamped into the source, so corners repeat the corner).
IppStatus CopyBorder(const Ipp8u* pSrc, int srcStep, IppiSize src, Ipp8u* pDst, int dstStep, IppiSize dst,
                     int top, int left, const Ipp8u* value, int bpp) {
  if (!pSrc || !pDst) return ippStsNullPtrErr;
  if (BadSize(src) || BadSize(dst)) return ippStsSizeErr;
  if (top < 0 || left < 0 || int64_t(left) + src.width > dst.width || int64_t(top) + src.height > dst.height)
    return ippStsSizeErr;
  if (BadStep(srcStep, src.width, bpp) || BadStep(dstStep, dst.width, bpp)) return ippStsStepErr;
  const size_t srcBytes = size_t(src.width) * bpp;
  for (int y = 0; y < dst.height; ++y) {
    uint8_t* d = Row(pDst, dstStep, y);
    int sy = y - top;
    bool inside = sy >= 0 && sy < src.height;
    if (value && !inside) {
      for (int x = 0; x < dst.width; ++x) std::memcpy(d + x * bpp, value, size_t(bpp));
      continue;
    }
    sy = sy < 0 ? 0 : sy >= src.height ? src.height - 1 : sy;
    const uint8_t* s = Row(pSrc, srcStep, sy);
    const uint8_t* leftPx = value ? value : s;
    const uint8_t* rightPx = value ? value : s + (src.width - 1) * bpp;
    for (int x = 0; x < left; ++x) std::memcpy(d + x * bpp, leftPx, size_t(bpp));
    std::memmove(d + size_t(left) * bpp, s, srcBytes);
    for (int x = left + src.width; x < dst.width; ++x) std::memcpy(d + x * bpp, rightPx, size_t(bpp));
  }
  return ippStsNoErr;
}

}  // namespace

extern "C" IppStatus IPP_STDCALL ippiCopyConstBorder_8u_C3R(const Ipp8u* pSrc, int srcStep, IppiSize srcRoiSize,
                                                           Ipp8u* pDst, int dstStep, IppiSize dstRoiSize,
                                                           int topBorderHeight, int leftBorderWidth,
                                                           const Ipp8u value[3]) {
  if (!value) return ippStsNullPtrErr;
  return CopyBorder(pSrc, srcStep, srcRoiSize, pDst, dstStep, dstRoiSize, topBorderHeight, leftBorderWidth, value, 3);
}

extern "C" IppStatus IPP_STDCALL ippiCopyConstBorder_8u_C4R(const Ipp8u* pSrc, int srcStep, IppiSize srcRoiSize,
                                                           Ipp8u* pDst, int dstStep, IppiSize dstRoiSize,
                                                           int topBorderHeight, int leftBorderWidth,
                                                           const Ipp8u value[4]) {
  if (!value) return ippStsNullPtrErr;
  return CopyBorder(pSrc, srcStep, srcRoiSize, pDst, dstStep, dstRoiSize, topBorderHeight, leftBorderWidth, value, 4);
}

extern "C" IppStatus IPP_STDCALL ippiCopyReplicateBorder_8u_C3R(const Ipp8u* pSrc, int srcStep,
                                                               IppiSize srcRoiSize, Ipp8u* pDst, int dstStep,
                                                               IppiSize dstRoiSize, int topBorderHeight,
                                                               int leftBorderWidth) {
  return CopyBorder(pSrc, srcStep, srcRoiSize, pDst, dstStep, dstRoiSize, topBorderHeight, leftBorderWidth,
                    nullptr, 3);
}

extern "C" IppStatus IPP_STDCALL ippiCopyReplicateBorder_8u_C4R(const Ipp8u* pSrc, int srcStep,
                                                               IppiSize srcRoiSize, Ipp8u* pDst, int dstStep,
                                                               IppiSize dstRoiSize, int topBorderHeight,
                                                               int leftBorderWidth) {
  return CopyBorder(pSrc, srcStep, srcRoiSize, pDst, dstStep, dstRoiSize, topBorderHeight, leftBorderWidth,
                    nullptr, 4);
}

// --- In-place arithmetic with a constant per channel, scaled ---

namespace {

enum class TArith { Add, Sub, Mul };

// With no scaling, add and subtract are plain saturating byte operations
// (the SSE2 rows). Otherwise each channel's result depends on the byte
// alone, so a 256-entry table per channel holds the exact scaled result.
IppStatus ArithC(TArith op, const Ipp8u* value, Ipp8u* p, int step, IppiSize roi, int sf, int ch) {
  if (!value || !p) return ippStsNullPtrErr;
  if (BadSize(roi)) return ippStsSizeErr;
  if (BadStep(step, roi.width, ch)) return ippStsStepErr;
  const int bytes = roi.width * ch;
  if (sf == 0 && op != TArith::Mul) {
    uint8_t pattern[48];
    for (int i = 0; i < 48; ++i) pattern[i] = value[i % ch];
    for (int y = 0; y < roi.height; ++y) {
      if (op == TArith::Add) AddSatRow(Row(p, step, y), bytes, pattern);
      else SubSatRow(Row(p, step, y), bytes, pattern);
    }
    return ippStsNoErr;
  }
  uint8_t lut[4][256];
  for (int c = 0; c < ch; ++c)
    for (int x = 0; x < 256; ++x) {
      int64_t v = op == TArith::Add ? x + value[c] : op == TArith::Sub ? x - value[c] : int64_t(x) * value[c];
      lut[c][x] = Saturate8(ScaleHalfEven(v, sf));
    }
  for (int y = 0; y < roi.height; ++y) {
    uint8_t* r = Row(p, step, y);
    if (ch == 4)
      for (int i = 0; i < bytes; i += 4)
        r[i] = lut[0][r[i]], r[i + 1] = lut[1][r[i + 1]], r[i + 2] = lut[2][r[i + 2]], r[i + 3] = lut[3][r[i + 3]];
    else
      for (int i = 0; i < bytes; i += 3) r[i] = lut[0][r[i]], r[i + 1] = lut[1][r[i + 1]], r[i + 2] = lut[2][r[i + 2]];
  }
  return ippStsNoErr;
}

}  // namespace

extern "C" IppStatus IPP_STDCALL ippiAddC_8u_C3IRSfs(const Ipp8u value[3], Ipp8u* pSrcDst, int srcDstStep,
                                                    IppiSize roiSize, int scaleFactor) {
  return ArithC(TArith::Add, value, pSrcDst, srcDstStep, roiSize, scaleFactor, 3);
}
extern "C" IppStatus IPP_STDCALL ippiAddC_8u_C4IRSfs(const Ipp8u value[4], Ipp8u* pSrcDst, int srcDstStep,
                                                    IppiSize roiSize, int scaleFactor) {
  return ArithC(TArith::Add, value, pSrcDst, srcDstStep, roiSize, scaleFactor, 4);
}
extern "C" IppStatus IPP_STDCALL ippiSubC_8u_C3IRSfs(const Ipp8u value[3], Ipp8u* pSrcDst, int srcDstStep,
                                                    IppiSize roiSize, int scaleFactor) {
  return ArithC(TArith::Sub, value, pSrcDst, srcDstStep, roiSize, scaleFactor, 3);
}
extern "C" IppStatus IPP_STDCALL ippiSubC_8u_C4IRSfs(const Ipp8u value[4], Ipp8u* pSrcDst, int srcDstStep,
                                                    IppiSize roiSize, int scaleFactor) {
  return ArithC(TArith::Sub, value, pSrcDst, srcDstStep, roiSize, scaleFactor, 4);
}
extern "C" IppStatus IPP_STDCALL ippiMulC_8u_C3IRSfs(const Ipp8u value[3], Ipp8u* pSrcDst, int srcDstStep,
                                                    IppiSize roiSize, int scaleFactor) {
  return ArithC(TArith::Mul, value, pSrcDst, srcDstStep, roiSize, scaleFactor, 3);
}
