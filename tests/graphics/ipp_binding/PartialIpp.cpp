// A stand-in for dir_izer2.dll that has one primitive under its own name,
// one only under the legacy prefix, and none of the others.
#define QV_IPP_BUILDING 1
#include "platform/dsp/IppPrimitives.h"

extern "C" IppStatus IPP_STDCALL ippsZero_8u(Ipp8u* pDst, int len) {
  if (!pDst) return ippStsNullPtrErr;
  for (int i = 0; i < len; ++i) pDst[i] = 0;
  return ippStsNoErr;
}

extern "C" __declspec(dllexport) IppStatus IPP_STDCALL legacy90ippsSet_32s(Ipp32s val, Ipp32s* pDst, int len) {
  if (!pDst) return ippStsNullPtrErr;
  for (int i = 0; i < len; ++i) pDst[i] = val;
  return ippStsNoErr;
}
