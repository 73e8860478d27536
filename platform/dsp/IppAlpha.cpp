#include "platform/dsp/IppInternal.h"

// Alpha composition with one constant alpha per image, and premultiplication
// by the pixel's own alpha. The constant-alpha forms treat every byte alike
// (C4 composes the fourth channel by the same formula as the colours), so one
// byte kernel serves C3 and C4.

using namespace qv_ipp;

namespace {

IppStatus AlphaCompC(const Ipp8u* pSrc1, int src1Step, Ipp8u alpha1, const Ipp8u* pSrc2, int src2Step,
                     Ipp8u alpha2, Ipp8u* pDst, int dstStep, IppiSize roi, IppiAlphaType type, int ch) {
  if (!pSrc1 || !pSrc2 || !pDst) return ippStsNullPtrErr;
  if (BadSize(roi)) return ippStsSizeErr;
  if (BadStep(src1Step, roi.width, ch) || BadStep(src2Step, roi.width, ch) || BadStep(dstStep, roi.width, ch))
    return ippStsStepErr;
  TCompWeights w;
  if (!CompWeights(type, alpha1, alpha2, w)) return ippStsAlphaTypeErr;
  const int bytes = roi.width * ch;
  for (int y = 0; y < roi.height; ++y)
    CompRow(Row(pSrc1, src1Step, y), Row(pSrc2, src2Step, y), Row(pDst, dstStep, y), bytes, w);
  return ippStsNoErr;
}

}  // namespace

extern "C" IppStatus IPP_STDCALL ippiAlphaCompC_8u_C3R(const Ipp8u* pSrc1, int src1Step, Ipp8u alpha1,
                                                      const Ipp8u* pSrc2, int src2Step, Ipp8u alpha2, Ipp8u* pDst,
                                                      int dstStep, IppiSize roiSize, IppiAlphaType alphaType) {
  return AlphaCompC(pSrc1, src1Step, alpha1, pSrc2, src2Step, alpha2, pDst, dstStep, roiSize, alphaType, 3);
}

extern "C" IppStatus IPP_STDCALL ippiAlphaCompC_8u_C4R(const Ipp8u* pSrc1, int src1Step, Ipp8u alpha1,
                                                      const Ipp8u* pSrc2, int src2Step, Ipp8u alpha2, Ipp8u* pDst,
                                                      int dstStep, IppiSize roiSize, IppiAlphaType alphaType) {
  return AlphaCompC(pSrc1, src1Step, alpha1, pSrc2, src2Step, alpha2, pDst, dstStep, roiSize, alphaType, 4);
}

// Colour bytes times alpha / 255, rounded to nearest; alpha unchanged.
extern "C" IppStatus IPP_STDCALL ippiAlphaPremul_8u_AC4IR(Ipp8u* pSrcDst, int srcDstStep, IppiSize roiSize) {
  if (!pSrcDst) return ippStsNullPtrErr;
  if (BadSize(roiSize)) return ippStsSizeErr;
  if (BadStep(srcDstStep, roiSize.width, 4)) return ippStsStepErr;
  for (int y = 0; y < roiSize.height; ++y) PremulRow(Row(pSrcDst, srcDstStep, y), roiSize.width);
  return ippStsNoErr;
}
