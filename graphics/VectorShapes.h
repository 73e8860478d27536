#pragma once
#include <cstdint>

#include "graphics/RendererBinding.h"
#include "util/ScaleMath.h"
#include "util/Types.h"

// The geometry behind every button and panel outline, computed here and handed
// to the bitmap's vector renderer: per-corner styles turned into a rounded
// rectangle, that rectangle turned into a path, the room a frame's corners
// leave for captions, the gradient tables of the renderer's paints, and the
// arrow and ring shapes. Coordinates are bitmap pixels relative to the
// bitmap's origin; renderer colours are 0xAABBGGRR (a TColor with an alpha
// byte on top).

class TDIB;

// --- Vocabulary of the frame record ---

// Corner styles, in this order (a frame's Corners bytes).
enum TBtnCornerStyle : uint8_t {
  BC_Square,
  BC_Rounded_Light,
  BC_Rounded_Medium,
  BC_Rounded_Full,
  BC_Rounded_Full_MoreRoom,
  BC_Rounded_Full_H,
  BC_Rounded_Full_V,
  BC_Rounded_Rel_Light,
  BC_Balloon_Light,
  BC_Balloon_Medium,
  BC_Balloon_Full,
  BC_CRT,
  BC_Pad_Soft,
  BC_Pad_Light,
  BC_Pad_Medium,
  BC_Pad_Full,
  BC_Pad_Cut,
  BC_Bulge_H,
  BC_Bulge_V,
  BC_Drop_H,
  BC_Drop_V,
  BC_Bean,
  BC_Bean_H,
  BC_Bean_V,
  BC_Bean_Alt_H,
  BC_Cushion_Light_H,
  BC_Cushion_Medium_H,
  BC_Drop_In_H,
  BC_Arrow_In_H,
  BC_Arrow_In_V,
  BC_Arrow_Out_H,
  BC_Arrow_Out_V,
  BC_Skew_H,
  BC_Skew_V,
  BC_AltSkew_H,
  BC_AltSkew_V,
  BC_SharpSkew_H,
  BC_SharpSkew_V,
};
constexpr int32_t BtnCornerStyleCount = 38;
// All four corners set to this: keep the path the caller gave the renderer.
constexpr uint8_t BC_CallerPath = 255;

// Frame styles of the frame painter, in this order.
enum TBtnFrameStyle : uint8_t {
  FS_Bitmap,
  FS_Transparent,
  FS_Gol3D,
  FS_Gol3D2,
  FS_GolFlat,
  FS_GolFlat2,
  FS_GolGradient,
  FS_Raised,
  FS_Engraved,
  FS_Plain,
  FS_FlatBorder,
  FS_Glass,
  FS_Glass2,
  FS_GolFlatOld,
  FS_VectorTransparent,
  FS_Sober,
  FS_SoberCombo,
  FS_SoberDarkBottom,
  FS_SoberFlat,
  FS_SoberLight,
  FS_SoberLightFill,
  FS_SoberGlass,
  FS_SoberPlain,
  FS_Pad,
  FS_TitleBar,
  FS_DigiWheel,
  FS_SoberSunken,
  FS_SoberOutline,
  FS_SoberOutlineColor,
  FS_SoberOutlineTransparent,
  FS_SoberOutlineSwitch,
  FS_SoberOutlineFill,
  FS_SoberPlainFadeIn,
  FS_Channel,
  FS_PanelTab,
  FS_DistinctArrow,
  FS_ColorBtn,
  FS_Pad2Color,
};
constexpr int32_t BtnFrameStyleCount = 38;

// Members of the border flag set, by bit number.
enum TQuickBorderStyleExFlag : uint8_t {
  bsxSingle,
  bsxDouble,
  bsxDoubleAlt,
  bsxDoubleOutline,
  bsxRoom,
  bsxOpaque,
  bsxColor,
  bsxMiter,
  bsxBlackFill,
  bsxGradient,
  bsxOldRaised,
  bsxOldFlat,
  bsxOldRounded,
};
// The set: bit n holds member n.
using TQuickBorderStyleEx = uint16_t;
constexpr TQuickBorderStyleEx BorderFlag(TQuickBorderStyleExFlag F) { return TQuickBorderStyleEx(1u << F); }
constexpr bool HasBorderFlag(TQuickBorderStyleEx Set, TQuickBorderStyleExFlag F) { return (Set & BorderFlag(F)) != 0; }
// Any of bsxDouble, bsxDoubleAlt, bsxDoubleOutline.
constexpr bool HasDoubleBorder(TQuickBorderStyleEx Set) {
  return (Set & (BorderFlag(bsxDouble) | BorderFlag(bsxDoubleAlt) | BorderFlag(bsxDoubleOutline))) != 0;
}

// --- Records ---

// A rounded rectangle with its own construction at each corner; corner
// arrays run top-left, top-right, bottom-right, bottom-left.
struct TRoundRectShape {
  float X1 = 0, Y1 = 0, X2 = 0, Y2 = 0;
  float RX[4] = {};
  float RY[4] = {};
  float Factor[4] = {};
  // 0 chamfer, 1 elliptic arc, 2..13 two-segment shapes of CornerCoefficients.
  uint8_t Kind[4] = {};
};
static_assert(sizeof(TRoundRectShape) == 16 * 4 + 4);

// Coefficients c0..c5 of the two-segment corners; rows 0 and 1 are unused.
extern const float CornerCoefficients[14][6];

// What a control fills in to have a frame painted. PaintFrame leaves the body
// rectangle in X1..Y2.
struct TBtnFrame {
  TColor Color = 0;
  TColor BackColor = 0;
  TColor ExtraColor = 0;
  float Level = 0;       // 0..1; 0 at rest
  float Highlight = 0;   // 0..1, hover
  float Brightness = 0;
  float X1 = 0, Y1 = 0, X2 = 0, Y2 = 0;
  TBtnCornerStyle Corners[4] = {BC_Square, BC_Square, BC_Square, BC_Square};
  TBtnFrameStyle Style = FS_Bitmap;
  TQuickBorderStyleEx BorderStyleEx = 0;
  // The control's metric set; null reads as an unscaled set.
  const TDispMetrics* Metrics = nullptr;
};

// True when all four corners say "keep the caller's path".
bool FrameUsesCallerPath(const TBtnFrame& Frame);

// --- Shapes and paths ---

// The rounded rectangle of a frame's rectangle and corner styles. Corner
// bytes outside the 38 styles count as square corners.
void RoundRectShape(const TBtnFrame& Frame, TRoundRectShape& Shape);
// Replaces the renderer's path by Shape's outline (one closed sub-path,
// clockwise on screen). Kinds above 13 are drawn as elliptic arcs.
void AddRoundRectPath(const TRenderer& Renderer, const TRoundRectShape& Shape);
void AddRoundRectPath(TDIB& Bitmap, const TRoundRectShape& Shape);
// Both of the above; with all four corners BC_CallerPath the path is left alone.
void AddFramePath(const TBtnFrame& Frame, const TRenderer& Renderer);
void AddFramePath(const TBtnFrame& Frame, TDIB& Bitmap);
// Shrinks the frame's rectangle by the room its corners take (and 2^-16 on each side).
void FrameContentInset(TBtnFrame& Frame);
// Whether (X, Y) lies inside the frame's outline; false without a renderer.
bool FrameHitTest(const TBtnFrame& Frame, const TRenderer& Renderer, double X, double Y);
bool FrameHitTest(const TBtnFrame& Frame, TDIB& Bitmap, double X, double Y);
// The straight part of one side of the outline: for Side 1 the right side
// (Near top, Far bottom), otherwise the bottom side (Near left, Far right).
void FrameInsets(const TBtnFrame& Frame, int32_t Side, float& Near, float& Far);

// --- Gradient tables ---

// Flags of the table fillers.
constexpr int32_t GradientEaseFlag = 1;         // t becomes (t (2 - t))^2, after any curve
constexpr int32_t GradientExponentialFlag = 2;  // the curve is exponential

// The ramp every filler uses: Count entries (of four channels each) from
// Start by Change, both per channel in 1/128 colour steps, shaped by Curve and
// Flags; rounded half to even and saturated to 16 bits. A curve that is not
// finite counts as 0.
void FillGradientRamp(int16_t* Entries, int32_t Count, const float Start[4], const float Change[4], float Curve,
                      int32_t Flags);
// The scalar reference beside it (FillGradientRamp takes four channels at a
// time, two entries where the processor has AVX2).
void FillGradientRampRef(int16_t* Entries, int32_t Count, const float Start[4], const float Change[4], float Curve,
                         int32_t Flags);
// Tests: whether FillGradientRamp may take its AVX2 steps (on by default).
bool& GradientRampAvx2();

// Table Index (0 line, 1 fill) from Color1 at entry 0 to Color2 at entry 255.
void FillGradientTable(const TRenderer& Renderer, uint32_t Color1, uint32_t Color2, float Curve, int32_t Flags,
                       int32_t Index);
void FillGradientTable(TDIB& Bitmap, uint32_t Color1, uint32_t Color2, float Curve, int32_t Flags, int32_t Index);
// Color1 -> Color2 over entries 0..N - 1, Color2 -> Color3 over the rest; N is held to 0..256.
void FillGradientTable3(const TRenderer& Renderer, uint32_t Color1, uint32_t Color2, uint32_t Color3, int32_t N,
                        float Curve1, float Curve2, int32_t Flags, int32_t Index);
void FillGradientTable3(TDIB& Bitmap, uint32_t Color1, uint32_t Color2, uint32_t Color3, int32_t N, float Curve1,
                        float Curve2, int32_t Flags, int32_t Index);
// A brightness ramp of Color: Color + Start at entry 0 to Color + End at
// entry 255, in (fractional) colour steps on red, green and blue; alpha unchanged.
void FillShadeTable(const TRenderer& Renderer, uint32_t Color, int32_t Flags, float Start, float End, float Curve,
                    int32_t Index);
void FillShadeTable(TDIB& Bitmap, uint32_t Color, int32_t Flags, float Start, float End, float Curve, int32_t Index);
// The same ramp, exponential, over entries First..255 (First held to 0..255);
// the entries below First repeat entry First.
void FillShadeTableFrom(const TRenderer& Renderer, uint32_t Color, int32_t First, float Start, float End, float Curve,
                        int32_t Index);
void FillShadeTableFrom(TDIB& Bitmap, uint32_t Color, int32_t First, float Start, float End, float Curve,
                        int32_t Index);

// Color + v on a colour's three low bytes, each clamped to 0..255; the top byte stays.
uint32_t AddToColorBytes(uint32_t Color, int32_t V);

// --- Auxiliary shapes ---

// Flags of DrawArrow.
constexpr int32_t ArrowOutline = 1;    // stroke with width Bend instead of filling
constexpr int32_t ArrowExactSize = 2;  // half size Size / 2, not rounded to whole pixels
constexpr int32_t ArrowKeepPaint = 4;  // use the paint already set

// The rounded triangular arrow of scroll buttons, menus and digit wheels,
// centred on (CX + 0.5, CY + 0.5); Angle 3 pi / 2 points down, pi / 2 up.
// Color is a TDIBColor.
void DrawArrow(const TRenderer& Renderer, TDIBColor Color, int32_t Flags, double CX, double CY, double Size,
               double Width, double Bend, double Angle);
void DrawArrow(TDIB& Bitmap, TDIBColor Color, int32_t Flags, double CX, double CY, double Size, double Width,
               double Bend, double Angle);
// A ring of Width outside Radius in the line paint, and the disc of Radius in
// the fill paint; the caller sets both paints.
void DrawRing(const TRenderer& Renderer, double CX, double CY, double Radius, double Width);
void DrawRing(TDIB& Bitmap, double CX, double CY, double Radius, double Width);
