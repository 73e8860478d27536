/*
 * Gives callers fixed-width sample types, by-value geometry structs, status codes and C-linkage
 * prototypes, all produced by one macro so that linkage, calling convention and export stay
 * uniform. A binder can expand the name list at the end to create one typed pointer per function.
 * Most calls stand alone, but a resize takes two steps: ippiResizeGetBufSize reports the work
 * buffer's size, then a ippiResizeSqrPixel function runs in a buffer of at least that many bytes.
 * Both steps need the same ROIs, channel count and interpolation value, because the layout of the
 * buffer is computed from them again.
 */
#pragma once
#include <cstdint>

// The image and signal primitives that dir_izer2.dll exports by name: the
// contract shared by the library and the bitmap layer that binds it at run
// time. Eight-bit unsigned images with interleaved channels, steps in bytes,
// 32-bit float vectors. On 32-bit Windows the functions are __stdcall with
// plain (undecorated) export names; natively the convention macro is empty.
//
// The bitmap layer includes this header only for the types and the function
// types (decltype of the declarations); it never links these symbols.

#if defined(_WIN32) && !defined(_WIN64)
#define IPP_STDCALL __stdcall
#else
#define IPP_STDCALL
#endif

// Defined by the library's own sources before including this header.
#if defined(QV_IPP_BUILDING) && defined(_WIN32)
#define IPP_EXPORT __declspec(dllexport)
#else
#define IPP_EXPORT
#endif

// args carries its own parentheses, so the commas inside it stay within one macro argument, and
// the expansion supplies the semicolon. With C linkage there is no overloading, hence the sample
// type and channel count in each name. Under __stdcall the callee pops the arguments, so a
// parameter list changed on one side only would corrupt the stack, and binding by name at run time
// would not detect it.
#define IPPAPI(type, name, args) extern "C" IPP_EXPORT type IPP_STDCALL name args;

typedef uint8_t Ipp8u;
typedef int32_t Ipp32s;
typedef uint32_t Ipp32u;
// Spelled through int64_t because long has 32 bits on Windows.
typedef int64_t Ipp64s;
typedef float Ipp32f;
typedef double Ipp64f;

// Passed by value across the library boundary, so member order and width are part of the binary
// contract. Width counts pixels, not bytes: 10 pixels of a four-channel image are 40 bytes of
// samples.
struct IppiSize {
  int width, height;
};
// The far edges are exclusive: {2, 0, 5, 4} covers columns 2 to 6. The resize clips a source
// rectangle to the image, so x = -3 with width 10 leaves columns 0 to 6, but it rejects a negative
// destination origin with ippStsSizeErr.
struct IppiRect {
  int x, y, width, height;
};
struct IppiPoint {
  int x, y;
};

// Errors are negative, success is zero and warnings are positive. A test for negative values alone
// therefore misses ippStsWrongIntersectROI, which the resize returns without writing a pixel.
enum IppStatus : int {
  ippStsCpuNotSupportedErr = -9999,
  ippStsResizeNoOperationErr = -201,
  ippStsAlphaTypeErr = -50,
  ippStsAnchorErr = -34,
  ippStsMaskSizeErr = -33,
  // The resize tests !(factor > 0) and finiteness, so zero, negative, NaN and infinite factors all
  // end here. A shift that is not finite gives ippStsBadArgErr instead.
  ippStsResizeFactorErr = -23,
  ippStsInterpolationErr = -22,
  ippStsThresholdErr = -18,
  // The resize checks the destination step against dstRoi.x + dstRoi.width, not the width alone,
  // because pDst addresses the image origin and the ROI offset is added to it.
  ippStsStepErr = -14,
  ippStsMemAllocErr = -9,
  ippStsNullPtrErr = -8,
  // Besides empty or negative dimensions, the buffer size query returns this when the layout
  // exceeds 0x7FFFFFFF bytes, since its result is an int.
  ippStsSizeErr = -6,
  ippStsBadArgErr = -5,
  ippStsNoErr = 0,
  ippStsNoOperation = 1,
  ippStsDivByZero = 6,
  ippStsOverflow = 12,
  ippStsUnderflow = 17,
  ippStsDomain = 19,
  // Also covers a mapped source that contains no destination pixel centre. Four source pixels
  // scaled by 0.1 with no shift span 0 to 0.4; the first centre is at 0.5, so the range is empty.
  ippStsWrongIntersectROI = 29,
};
// Status values are returned across the library boundary, so both sides must agree on their size.
static_assert(sizeof(IppStatus) == 4);

enum IppRoundMode : int { ippRndZero = 0, ippRndNear = 1, ippRndFinancial = 2 };

// The premultiplied variants repeat the order of the first six, so each is its plain counterpart
// plus 6: ippAlphaOver is 0 and ippAlphaOverPremul is 6. Inserting a value in the middle would
// renumber the rest and break callers built earlier.
enum IppiAlphaType : int {
  ippAlphaOver = 0,
  ippAlphaIn,
  ippAlphaOut,
  ippAlphaATop,
  ippAlphaXor,
  ippAlphaPlus,
  ippAlphaOverPremul,
  ippAlphaInPremul,
  ippAlphaOutPremul,
  ippAlphaATopPremul,
  ippAlphaXorPremul,
  ippAlphaPlusPremul,
};

// Interpolation methods of the resize family, and the flags OR'd onto them.
enum : int {
  // The resize takes the method from the low 16 bits and compares it as a whole number, not as
  // bits. Combining methods selects another one: linear | cubic is 6, which is Catmull-Rom.
  IPPI_INTER_NN = 1,
  // Two taps per axis. Scaling by 2 without shift, destination pixel 5 samples at 5.5 / 2 - 0.5 =
  // 2.25, so source pixels 2 and 3 weigh 0.75 and 0.25.
  IPPI_INTER_LINEAR = 2,
  // Shares the B = 0, C = 0.5 branch with IPPI_INTER_CUBIC2P_CATMULLROM, so the weights are equal.
  // The table key stores the raw value, though, so switching between the two rebuilds the tables.
  IPPI_INTER_CUBIC = 4,
  // B = 1, C = 0 smooths even at an exact source position: the centre pixel weighs 4/6 and each
  // neighbour 1/6.
  IPPI_INTER_CUBIC2P_BSPLINE = 5,
  IPPI_INTER_CUBIC2P_CATMULLROM = 6,
  // B = 0.5, C = 0.3 smooths less: at an exact source position the weights are 5/6 and 1/12 on
  // each side.
  IPPI_INTER_CUBIC2P_B05C03 = 7,
  // The tap count depends on the scale: at 0.25 on the pixel grid each axis averages four source
  // pixels. The buffer is therefore sized for source plus destination length per axis and may hold
  // as many rows as the source ROI has.
  IPPI_INTER_SUPER = 8,
  IPPI_INTER_LANCZOS = 16,
  // Flags lie above the 16 method bits, and an unknown one fails with ippStsInterpolationErr.
  // Although these do not change the pixels, they are part of the table key, so toggling one
  // between calls costs a rebuild.
  IPPI_ANTIALIASING = 1 << 29,
  IPPI_SUBPIXEL_EDGE = 1 << 30,
  // Shifted as unsigned because 1 << 31 does not fit a signed int. The result is negative, so an
  // interpolation value carrying it must be tested with masks, not by sign or magnitude.
  IPPI_SMOOTH_EDGE = int(1u << 31),
};

// The bitmap layer asks for a border of the source with these bits on the
// interpolation value; the resize itself accepts and ignores them.
enum : int { IppResizeBorderConst = 0x10000, IppResizeBorderReplicate = 0x20000 };

// ippiCopyManaged flags; every flag gives the same pixels.
enum : int { IPP_TEMPORAL_COPY = 0, IPP_NONTEMPORAL_STORE = 1, IPP_NONTEMPORAL_LOAD = 2 };

// --- Vector initialisation, copy and bitwise ---
IPPAPI(IppStatus, ippsZero_8u, (Ipp8u * pDst, int len))
IPPAPI(IppStatus, ippsSet_32s, (Ipp32s val, Ipp32s* pDst, int len))
IPPAPI(IppStatus, ippsSet_64s, (Ipp64s val, Ipp64s* pDst, int len))
IPPAPI(IppStatus, ippsCopy_32s, (const Ipp32s* pSrc, Ipp32s* pDst, int len))
IPPAPI(IppStatus, ippsCopy_32f, (const Ipp32f* pSrc, Ipp32f* pDst, int len))
IPPAPI(IppStatus, ippsOrC_32u_I, (Ipp32u val, Ipp32u* pSrcDst, int len))

// --- Vector float arithmetic ---
IPPAPI(IppStatus, ippsVectorSlope_32f, (Ipp32f * pDst, int len, Ipp32f offset, Ipp32f slope))
IPPAPI(IppStatus, ippsSqr_32f, (const Ipp32f* pSrc, Ipp32f* pDst, int len))
IPPAPI(IppStatus, ippsSqr_32f_I, (Ipp32f * pSrcDst, int len))
IPPAPI(IppStatus, ippsAddC_32f, (const Ipp32f* pSrc, Ipp32f val, Ipp32f* pDst, int len))
IPPAPI(IppStatus, ippsAddC_32f_I, (Ipp32f val, Ipp32f* pSrcDst, int len))
IPPAPI(IppStatus, ippsSubCRev_32f, (const Ipp32f* pSrc, Ipp32f val, Ipp32f* pDst, int len))
IPPAPI(IppStatus, ippsSubCRev_32f_I, (Ipp32f val, Ipp32f* pSrcDst, int len))
IPPAPI(IppStatus, ippsMulC_32f, (const Ipp32f* pSrc, Ipp32f val, Ipp32f* pDst, int len))
IPPAPI(IppStatus, ippsMulC_32f_I, (Ipp32f val, Ipp32f* pSrcDst, int len))
IPPAPI(IppStatus, ippsMul_32f, (const Ipp32f* pSrc1, const Ipp32f* pSrc2, Ipp32f* pDst, int len))
IPPAPI(IppStatus, ippsMul_32f_I, (const Ipp32f* pSrc, Ipp32f* pSrcDst, int len))
IPPAPI(IppStatus, ippsSub_32f_I, (const Ipp32f* pSrc, Ipp32f* pSrcDst, int len))
IPPAPI(IppStatus, ippsThreshold_GT_32f, (const Ipp32f* pSrc, Ipp32f* pDst, int len, Ipp32f level))
IPPAPI(IppStatus, ippsThreshold_GT_32f_I, (Ipp32f * pSrcDst, int len, Ipp32f level))
IPPAPI(IppStatus, ippsThreshold_LT_32f_I, (Ipp32f * pSrcDst, int len, Ipp32f level))
IPPAPI(IppStatus, ippsThreshold_GT_32s_I, (Ipp32s * pSrcDst, int len, Ipp32s level))
IPPAPI(IppStatus, ippsConvert_32f32s_Sfs,
       (const Ipp32f* pSrc, Ipp32s* pDst, int len, IppRoundMode rndMode, int scaleFactor))

// --- Fixed-accuracy math (A11: 11 correct bits, A21: 21 correct bits) ---
IPPAPI(IppStatus, ippsSqrt_32f_A11, (const Ipp32f* pSrc, Ipp32f* pDst, Ipp32s len))
IPPAPI(IppStatus, ippsSqrt_32f_A21, (const Ipp32f* pSrc, Ipp32f* pDst, Ipp32s len))
IPPAPI(IppStatus, ippsExp_32f_A11, (const Ipp32f* pSrc, Ipp32f* pDst, Ipp32s len))
IPPAPI(IppStatus, ippsAtan_32f_A11, (const Ipp32f* pSrc, Ipp32f* pDst, Ipp32s len))

// --- Floating-point control of the calling thread (MXCSR) ---
IPPAPI(IppStatus, ippSetFlushToZero, (int value, unsigned int* pUMask))
IPPAPI(IppStatus, ippSetDenormAreZeros, (int value))

// --- Image set and copy ---
IPPAPI(IppStatus, ippiSet_8u_C3R, (const Ipp8u value[3], Ipp8u* pDst, int dstStep, IppiSize roiSize))
IPPAPI(IppStatus, ippiCopy_8u_C4R,
       (const Ipp8u* pSrc, int srcStep, Ipp8u* pDst, int dstStep, IppiSize roiSize))
IPPAPI(IppStatus, ippiCopy_8u_C3R,
       (const Ipp8u* pSrc, int srcStep, Ipp8u* pDst, int dstStep, IppiSize roiSize))
IPPAPI(IppStatus, ippiCopy_8u_C3AC4R,
       (const Ipp8u* pSrc, int srcStep, Ipp8u* pDst, int dstStep, IppiSize roiSize))
IPPAPI(IppStatus, ippiCopy_8u_AC4C3R,
       (const Ipp8u* pSrc, int srcStep, Ipp8u* pDst, int dstStep, IppiSize roiSize))
IPPAPI(IppStatus, ippiCopy_8u_C1C4R,
       (const Ipp8u* pSrc, int srcStep, Ipp8u* pDst, int dstStep, IppiSize roiSize))
IPPAPI(IppStatus, ippiCopyManaged_8u_C1R,
       (const Ipp8u* pSrc, int srcStep, Ipp8u* pDst, int dstStep, IppiSize roiSize, int flags))

// --- Copy with border ---
IPPAPI(IppStatus, ippiCopyConstBorder_8u_C3R,
       (const Ipp8u* pSrc, int srcStep, IppiSize srcRoiSize, Ipp8u* pDst, int dstStep,
        IppiSize dstRoiSize, int topBorderHeight, int leftBorderWidth, const Ipp8u value[3]))
IPPAPI(IppStatus, ippiCopyConstBorder_8u_C4R,
       (const Ipp8u* pSrc, int srcStep, IppiSize srcRoiSize, Ipp8u* pDst, int dstStep,
        IppiSize dstRoiSize, int topBorderHeight, int leftBorderWidth, const Ipp8u value[4]))
IPPAPI(IppStatus, ippiCopyReplicateBorder_8u_C3R,
       (const Ipp8u* pSrc, int srcStep, IppiSize srcRoiSize, Ipp8u* pDst, int dstStep,
        IppiSize dstRoiSize, int topBorderHeight, int leftBorderWidth))
IPPAPI(IppStatus, ippiCopyReplicateBorder_8u_C4R,
       (const Ipp8u* pSrc, int srcStep, IppiSize srcRoiSize, Ipp8u* pDst, int dstStep,
        IppiSize dstRoiSize, int topBorderHeight, int leftBorderWidth))

// --- Alpha composition with one constant alpha per image ---
IPPAPI(IppStatus, ippiAlphaCompC_8u_C3R,
       (const Ipp8u* pSrc1, int src1Step, Ipp8u alpha1, const Ipp8u* pSrc2, int src2Step,
        Ipp8u alpha2, Ipp8u* pDst, int dstStep, IppiSize roiSize, IppiAlphaType alphaType))
IPPAPI(IppStatus, ippiAlphaCompC_8u_C4R,
       (const Ipp8u* pSrc1, int src1Step, Ipp8u alpha1, const Ipp8u* pSrc2, int src2Step,
        Ipp8u alpha2, Ipp8u* pDst, int dstStep, IppiSize roiSize, IppiAlphaType alphaType))
IPPAPI(IppStatus, ippiAlphaPremul_8u_AC4IR, (Ipp8u * pSrcDst, int srcDstStep, IppiSize roiSize))

// --- Arithmetic with constants, in place, scaled ---
IPPAPI(IppStatus, ippiAddC_8u_C3IRSfs,
       (const Ipp8u value[3], Ipp8u* pSrcDst, int srcDstStep, IppiSize roiSize, int scaleFactor))
IPPAPI(IppStatus, ippiAddC_8u_C4IRSfs,
       (const Ipp8u value[4], Ipp8u* pSrcDst, int srcDstStep, IppiSize roiSize, int scaleFactor))
IPPAPI(IppStatus, ippiSubC_8u_C3IRSfs,
       (const Ipp8u value[3], Ipp8u* pSrcDst, int srcDstStep, IppiSize roiSize, int scaleFactor))
IPPAPI(IppStatus, ippiSubC_8u_C4IRSfs,
       (const Ipp8u value[4], Ipp8u* pSrcDst, int srcDstStep, IppiSize roiSize, int scaleFactor))
IPPAPI(IppStatus, ippiMulC_8u_C3IRSfs,
       (const Ipp8u value[3], Ipp8u* pSrcDst, int srcDstStep, IppiSize roiSize, int scaleFactor))

// --- Box filter, in place ---
IPPAPI(IppStatus, ippiFilterBox_8u_C3IR,
       (Ipp8u * pSrcDst, int srcDstStep, IppiSize dstRoiSize, IppiSize maskSize, IppiPoint anchor))
IPPAPI(IppStatus, ippiFilterBox_8u_C4IR,
       (Ipp8u * pSrcDst, int srcDstStep, IppiSize dstRoiSize, IppiSize maskSize, IppiPoint anchor))

// --- Square-pixel resize ---
IPPAPI(IppStatus, ippiResizeGetBufSize,
       (IppiRect srcRoi, IppiRect dstRoi, int nChannel, int interpolation, int* pBufSize))
IPPAPI(IppStatus, ippiResizeSqrPixel_8u_C1R,
       (const Ipp8u* pSrc, IppiSize srcSize, int srcStep, IppiRect srcRoi, Ipp8u* pDst, int dstStep,
        IppiRect dstRoi, double xFactor, double yFactor, double xShift, double yShift,
        int interpolation, Ipp8u* pBuffer))
IPPAPI(IppStatus, ippiResizeSqrPixel_8u_C3R,
       (const Ipp8u* pSrc, IppiSize srcSize, int srcStep, IppiRect srcRoi, Ipp8u* pDst, int dstStep,
        IppiRect dstRoi, double xFactor, double yFactor, double xShift, double yShift,
        int interpolation, Ipp8u* pBuffer))
IPPAPI(IppStatus, ippiResizeSqrPixel_8u_C4R,
       (const Ipp8u* pSrc, IppiSize srcSize, int srcStep, IppiRect srcRoi, Ipp8u* pDst, int dstStep,
        IppiRect dstRoi, double xFactor, double yFactor, double xShift, double yShift,
        int interpolation, Ipp8u* pBuffer))

// Every function above, in one list, for binders: X(name).
#define IPP_FUNCTION_LIST(X)                                                                         \
  X(ippsZero_8u) X(ippsSet_32s) X(ippsCopy_32s) X(ippsOrC_32u_I) X(ippiSet_8u_C3R)                   \
  X(ippiCopy_8u_C4R) X(ippiCopy_8u_C3R) X(ippiCopy_8u_C3AC4R) X(ippiCopy_8u_AC4C3R)                   \
  X(ippiCopy_8u_C1C4R) X(ippiCopyManaged_8u_C1R) X(ippiCopyConstBorder_8u_C3R)                        \
  X(ippiCopyConstBorder_8u_C4R) X(ippiCopyReplicateBorder_8u_C3R) X(ippiCopyReplicateBorder_8u_C4R)  \
  X(ippiAlphaCompC_8u_C3R) X(ippiAlphaCompC_8u_C4R) X(ippiAlphaPremul_8u_AC4IR)                       \
  X(ippiAddC_8u_C3IRSfs) X(ippiAddC_8u_C4IRSfs) X(ippiSubC_8u_C3IRSfs) X(ippiSubC_8u_C4IRSfs)         \
  X(ippiMulC_8u_C3IRSfs) X(ippiFilterBox_8u_C3IR) X(ippiFilterBox_8u_C4IR) X(ippiResizeGetBufSize)   \
  X(ippiResizeSqrPixel_8u_C1R) X(ippiResizeSqrPixel_8u_C3R) X(ippiResizeSqrPixel_8u_C4R)              \
  X(ippsVectorSlope_32f) X(ippsSqr_32f) X(ippsSqr_32f_I) X(ippsSqrt_32f_A11) X(ippsSqrt_32f_A21)      \
  X(ippsAddC_32f) X(ippsAddC_32f_I) X(ippsSubCRev_32f) X(ippsSubCRev_32f_I) X(ippsMulC_32f)           \
  X(ippsMulC_32f_I) X(ippsMul_32f) X(ippsMul_32f_I) X(ippsSub_32f_I) X(ippsThreshold_GT_32f)          \
  X(ippsThreshold_GT_32f_I) X(ippsThreshold_LT_32f_I) X(ippsThreshold_GT_32s_I) X(ippsExp_32f_A11)   \
  X(ippsAtan_32f_A11) X(ippsCopy_32f) X(ippsSet_64s) X(ippsConvert_32f32s_Sfs) X(ippSetFlushToZero)   \
  X(ippSetDenormAreZeros)
