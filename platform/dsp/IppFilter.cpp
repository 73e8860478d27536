#include "platform/dsp/IppInternal.h"

#include <cstdlib>
#include <cstring>

// In-place box filter. Each ROI pixel becomes the mean, rounded to nearest
// with ties to even, of the maskW x maskH window whose anchor cell lies on it.
// The window reads anchor.x columns left and anchor.y rows above the ROI
// (and the rest right and below): the caller guarantees those pixels.
//
// Column sums run down the block the window reads (ROI plus the window's
// reach) and a window sum runs along each row, so the cost per pixel does
// not grow with the mask. Results come from the original values: each
// block row is saved in a ring of maskH rows as it enters the sums, and
// leaves them from there. A row entering is always below the rows already
// written (maskH > anchor.y), so it is still original when read. Masks of
// up to 256 cells keep 16-bit sums (FilterBox16), larger ones 32-bit sums.

using namespace qv_ipp;

namespace {

// Masks of up to IppBox16MaxCells cells: 16-bit sums and a multiply for
// the mean (BoxDivisor); the ring starts zeroed, so filling it adds the
// first maskH rows to the sums.
IppStatus FilterBox16(Ipp8u* p, int step, IppiSize roi, IppiSize mask, const uint8_t* origin, size_t rowBytes,
                      const TBoxDivisor& div, int ch) {
  const int H = mask.height;
  uint8_t* ring = static_cast<uint8_t*>(std::calloc(rowBytes, size_t(H)));
  uint16_t* cols = static_cast<uint16_t*>(std::calloc(rowBytes, sizeof(uint16_t)));
  if (!ring || !cols) {
    std::free(ring);
    std::free(cols);
    return ippStsMemAllocErr;
  }
  for (int r = 0; r < H; ++r) ColumnAdd16(cols, Row(origin, step, r), ring + rowBytes * size_t(r), int(rowBytes));
  for (int y = 0; y + 1 < roi.height; ++y)  // block row y leaves, y + H (same ring slot) enters
    BoxRowAdvance16(cols, Row(p, step, y), roi.width, ch, mask.width, div, Row(origin, step, y + H),
                    ring + rowBytes * size_t(y % H));
  BoxRow16(cols, Row(p, step, roi.height - 1), roi.width, ch, mask.width, div);
  std::free(ring);
  std::free(cols);
  return ippStsNoErr;
}

IppStatus FilterBox(Ipp8u* p, int step, IppiSize roi, IppiSize mask, IppiPoint anchor, int ch) {
  if (!p) return ippStsNullPtrErr;
  if (BadSize(roi)) return ippStsSizeErr;
  if (BadStep(step, roi.width, ch)) return ippStsStepErr;
  if (mask.width < 1 || mask.height < 1) return ippStsMaskSizeErr;
  if (anchor.x < 0 || anchor.x >= mask.width || anchor.y < 0 || anchor.y >= mask.height) return ippStsAnchorErr;
  const int64_t cells = int64_t(mask.width) * mask.height;
  // Sums of 255 * cells must fit 32 bits.
  if (cells > (int64_t(1) << 24)) return ippStsMaskSizeErr;
  // The block the window reads; a size no image can have is refused before
  // anything is allocated (sizes in 64 bits, so nothing wraps on i686).
  const int64_t sw = int64_t(roi.width) + mask.width - 1, sh = int64_t(roi.height) + mask.height - 1;
  if (sw * ch * sh > (int64_t(1) << 31) - 1) return ippStsMemAllocErr;
  const size_t rowBytes = size_t(sw) * ch;
  const int H = mask.height;
  const uint8_t* origin = p - intptr_t(step) * anchor.y - intptr_t(anchor.x) * ch;
  const TBoxDivisor div = BoxDivisor(uint32_t(cells));
  if (div.Ok) return FilterBox16(p, step, roi, mask, origin, rowBytes, div, ch);
  uint8_t* ring = static_cast<uint8_t*>(std::malloc(rowBytes * size_t(H)));
  uint32_t* cols = static_cast<uint32_t*>(std::calloc(rowBytes, sizeof(uint32_t)));
  uint32_t* sums = static_cast<uint32_t*>(std::malloc(size_t(roi.width) * 4 * sizeof(uint32_t)));
  if (!ring || !cols || !sums) {
    std::free(ring);
    std::free(cols);
    std::free(sums);
    return ippStsMemAllocErr;
  }
  for (int r = 0; r < H; ++r) {
    uint8_t* slot = ring + rowBytes * r;
    CopyRow(slot, Row(origin, step, r), rowBytes, false);
    for (size_t i = 0; i < rowBytes; ++i) cols[i] += slot[i];
  }
  const uint32_t n = uint32_t(cells);
  const bool fast = QV_IPP_HAVE_SSE2 && ch == 4 && n <= IppBoxSse2MaxCells;
  for (int y = 0; y < roi.height; ++y) {
    uint8_t* out = Row(p, step, y);
#if QV_IPP_HAVE_SSE2
    if (fast) BoxRowC4Sse2(cols, out, roi.width, mask.width, n, sums);
    else
#endif
      BoxRowScalar(cols, out, roi.width, ch, mask.width, n);
    if (y + 1 < roi.height) {
      // Block row y leaves, block row y + H (same ring slot) enters.
      uint8_t* slot = ring + rowBytes * size_t(y % H);
      const uint8_t* enter = Row(origin, step, y + H);
      ColumnAddRow(cols, enter, slot, int(rowBytes));
      CopyRow(slot, enter, rowBytes, false);
    }
  }
  (void)fast;
  std::free(ring);
  std::free(cols);
  std::free(sums);
  return ippStsNoErr;
}

}  // namespace

extern "C" IppStatus IPP_STDCALL ippiFilterBox_8u_C3IR(Ipp8u* pSrcDst, int srcDstStep, IppiSize dstRoiSize,
                                                      IppiSize maskSize, IppiPoint anchor) {
  return FilterBox(pSrcDst, srcDstStep, dstRoiSize, maskSize, anchor, 3);
}

extern "C" IppStatus IPP_STDCALL ippiFilterBox_8u_C4IR(Ipp8u* pSrcDst, int srcDstStep, IppiSize dstRoiSize,
                                                      IppiSize maskSize, IppiPoint anchor) {
  return FilterBox(pSrcDst, srcDstStep, dstRoiSize, maskSize, anchor, 4);
}
