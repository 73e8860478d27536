#pragma once
#include <cstddef>
#include <cstdint>

// The vector renderer as the drawing layer sees it: an instance made by the
// export "AggCreateInstance" of dir_izer2.dll, called through its operation
// table like a COM object (stdcall, the instance first). Coordinates are
// doubles in bitmap pixels after the instance's transform; colours are
// 0xAABBGGRR (red in the low byte); the attached memory holds 0xAARRGGBB
// premultiplied pixels. The caller owns the pixel memory; the instance owns
// everything else, including the two gradient tables it hands out.
//
// Meanings this renderer gives to values the callers leave open:
// - Rotate and Translate compose after the current transform, in bitmap space:
//   a point is mapped by the old transform first, then by the new step.
// - ArcTo's Angle is in radians; LargeArc and Sweep are true when non-zero.
// - SetClipBox's Right and Bottom are exclusive; the box is also held to the
//   attached memory.
// - SetOutlineParams(Outer, Width): the band lies between the offsets Outer and
//   Outer - Width from the path (positive outside the filled area), whatever
//   their signs, so a negative Width puts the band outside Outer.
// - SetLineWidth(W) is the band (W / 2, W): centred on the path.
// - Line joins: 0 mitred (limit 4, bevelled beyond), 1 mitred with a round
//   corner beyond the limit, 2 round. Open sub-paths end square at their ends.
// - DrawPath(2) fills and strokes like 5; other undefined modes draw nothing.
// - Composite modes other than 28, 129, 15, 16 and 21 draw as 28.
// - HitTest(X, Y, Tolerance) works in path coordinates (before the transform);
//   with Tolerance > 0 a point that near the outline also hits.
// - SetResolutionScale(S): curves are flattened to 1/256 pixel divided by S.
// - GradientTable(Index): 0 is the line table, any other index the fill table.
// - Gradients take the transform current when they are set; paths take the one
//   current when they are drawn.

#if defined(_WIN32) && defined(__i386__)
#define AGG_STDCALL __stdcall
#else
#define AGG_STDCALL
#endif

struct TAggRenderer;

// One entry per operation, in the documented order, so that a host that
// declares the table from that list reaches every operation in its slot.
// LineRel(DX, DY), a straight segment relative to the current point, is an
// extra of this renderer and comes after them all.
struct TAggRendererOps {
  void(AGG_STDCALL* Release)(TAggRenderer* Self);
  void(AGG_STDCALL* Attach)(TAggRenderer* Self, void* Bits, int32_t Width, int32_t Height, int32_t Stride);
  void(AGG_STDCALL* SetCompositeMode)(TAggRenderer* Self, int32_t Mode);
  void(AGG_STDCALL* SetFillColor)(TAggRenderer* Self, uint32_t Color);
  void(AGG_STDCALL* SetLineColor)(TAggRenderer* Self, uint32_t Color);
  void(AGG_STDCALL* NoLine)(TAggRenderer* Self);
  void(AGG_STDCALL* SetLineWidth)(TAggRenderer* Self, double Width);
  void(AGG_STDCALL* SetLineJoin)(TAggRenderer* Self, int32_t Join);
  void(AGG_STDCALL* ResetTransform)(TAggRenderer* Self);
  void(AGG_STDCALL* Rotate)(TAggRenderer* Self, double Angle);
  void(AGG_STDCALL* Translate)(TAggRenderer* Self, double DX, double DY);
  void(AGG_STDCALL* Rectangle)(TAggRenderer* Self, double X1, double Y1, double X2, double Y2);
  void(AGG_STDCALL* RoundedRect)(TAggRenderer* Self, double X1, double Y1, double X2, double Y2, double Radius);
  void(AGG_STDCALL* Ellipse)(TAggRenderer* Self, double CX, double CY, double RX, double RY);
  void(AGG_STDCALL* ResetPath)(TAggRenderer* Self);
  void(AGG_STDCALL* MoveTo)(TAggRenderer* Self, double X, double Y);
  void(AGG_STDCALL* LineTo)(TAggRenderer* Self, double X, double Y);
  void(AGG_STDCALL* HorLineTo)(TAggRenderer* Self, double X);
  void(AGG_STDCALL* ArcTo)(TAggRenderer* Self, double RX, double RY, double Angle, int32_t LargeArc, int32_t Sweep,
                           double X, double Y);
  void(AGG_STDCALL* QuadTo)(TAggRenderer* Self, double X1, double Y1, double X, double Y);
  void(AGG_STDCALL* CubicTo)(TAggRenderer* Self, double X1, double Y1, double X2, double Y2, double X, double Y);
  void(AGG_STDCALL* AddEllipse)(TAggRenderer* Self, double CX, double CY, double RX, double RY, int32_t Direction);
  void(AGG_STDCALL* ClosePolygon)(TAggRenderer* Self);
  void(AGG_STDCALL* DrawPath)(TAggRenderer* Self, int32_t Mode);
  int16_t*(AGG_STDCALL* GradientTable)(TAggRenderer* Self, int32_t Index);
  void(AGG_STDCALL* LinearGradient)(TAggRenderer* Self, double X1, double Y1, double X2, double Y2, int32_t Index);
  void(AGG_STDCALL* CircularGradient)(TAggRenderer* Self, double CX, double CY, double R, int32_t Index);
  void(AGG_STDCALL* RadialGradient)(TAggRenderer* Self, double CX, double CY, double R, double Angle, double Aspect,
                                    int32_t Index);
  void(AGG_STDCALL* SetClipBox)(TAggRenderer* Self, int32_t Left, int32_t Top, int32_t Right, int32_t Bottom);
  int32_t(AGG_STDCALL* HitTest)(TAggRenderer* Self, double X, double Y, double Tolerance);
  void(AGG_STDCALL* SetResolutionScale)(TAggRenderer* Self, double Scale);
  void(AGG_STDCALL* SetOutlineParams)(TAggRenderer* Self, double Outer, double Width);
  void(AGG_STDCALL* LineRel)(TAggRenderer* Self, double DX, double DY);
};

// What the factory returns: the table pointer comes first, as in a COM object.
struct TAggRenderer {
  const TAggRendererOps* Ops;
};

// A gradient table: 256 entries of red, green, blue, alpha, each a signed
// 16-bit value in 1/128 of a colour step (255 is 32640).
constexpr int AggGradientEntries = 256;
constexpr int AggGradientTableValues = AggGradientEntries * 4;

using TAggCreateInstance = TAggRenderer*(AGG_STDCALL*)();

#if defined(_WIN32) && defined(__i386__)
// The 32-bit layout that the plugin binds to.
static_assert(sizeof(void*) == 4);
static_assert(offsetof(TAggRendererOps, Release) == 0);
static_assert(offsetof(TAggRendererOps, Attach) == 4);
static_assert(offsetof(TAggRendererOps, SetCompositeMode) == 8);
static_assert(offsetof(TAggRendererOps, SetFillColor) == 12);
static_assert(offsetof(TAggRendererOps, SetLineColor) == 16);
static_assert(offsetof(TAggRendererOps, NoLine) == 20);
static_assert(offsetof(TAggRendererOps, SetLineWidth) == 24);
static_assert(offsetof(TAggRendererOps, SetLineJoin) == 28);
static_assert(offsetof(TAggRendererOps, ResetTransform) == 32);
static_assert(offsetof(TAggRendererOps, Rotate) == 36);
static_assert(offsetof(TAggRendererOps, Translate) == 40);
static_assert(offsetof(TAggRendererOps, Rectangle) == 44);
static_assert(offsetof(TAggRendererOps, RoundedRect) == 48);
static_assert(offsetof(TAggRendererOps, Ellipse) == 52);
static_assert(offsetof(TAggRendererOps, ResetPath) == 56);
static_assert(offsetof(TAggRendererOps, MoveTo) == 60);
static_assert(offsetof(TAggRendererOps, LineTo) == 64);
static_assert(offsetof(TAggRendererOps, HorLineTo) == 68);
static_assert(offsetof(TAggRendererOps, ArcTo) == 72);
static_assert(offsetof(TAggRendererOps, QuadTo) == 76);
static_assert(offsetof(TAggRendererOps, CubicTo) == 80);
static_assert(offsetof(TAggRendererOps, AddEllipse) == 84);
static_assert(offsetof(TAggRendererOps, ClosePolygon) == 88);
static_assert(offsetof(TAggRendererOps, DrawPath) == 92);
static_assert(offsetof(TAggRendererOps, GradientTable) == 96);
static_assert(offsetof(TAggRendererOps, LinearGradient) == 100);
static_assert(offsetof(TAggRendererOps, CircularGradient) == 104);
static_assert(offsetof(TAggRendererOps, RadialGradient) == 108);
static_assert(offsetof(TAggRendererOps, SetClipBox) == 112);
static_assert(offsetof(TAggRendererOps, HitTest) == 116);
static_assert(offsetof(TAggRendererOps, SetResolutionScale) == 120);
static_assert(offsetof(TAggRendererOps, SetOutlineParams) == 124);
static_assert(offsetof(TAggRendererOps, LineRel) == 128);
static_assert(sizeof(TAggRendererOps) == 132);
static_assert(sizeof(TAggRenderer) == 4);
#endif

// Exported from dir_izer2.dll under exactly this name; null only when out of memory.
extern "C" TAggRenderer* AGG_STDCALL AggCreateInstance();
