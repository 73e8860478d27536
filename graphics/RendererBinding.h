#pragma once
#include <cstdint>

#include "platform/dsp/AggRenderer.h"

// The vector renderer as the drawing code uses it: one instance per bitmap,
// made on first use through the factory "AggCreateInstance" and kept in step
// with the bitmap's pixel memory, clip rectangle and origin. On Windows the
// factory comes from dir_izer2.dll through the library's name binding; the
// portable build links the renderer's core and takes the factory directly, so
// both builds run the same shape code. User-interface thread only.

class TDIB;

// A renderer instance seen through its operation table. A default (null)
// renderer ignores every call and answers 0, so drawing without a factory
// does nothing instead of crashing.
class TRenderer {
public:
  TRenderer() = default;
  explicit TRenderer(TAggRenderer* Instance) : FInstance(Instance) {}

  explicit operator bool() const { return FInstance != nullptr; }
  TAggRenderer* Instance() const { return FInstance; }

  // --- Target and compositing ---
  void Attach(void* Bits, int32_t Width, int32_t Height, int32_t Stride) const {
    if (FInstance) FInstance->Ops->Attach(FInstance, Bits, Width, Height, Stride);
  }
  void SetCompositeMode(int32_t Mode) const {
    if (FInstance) FInstance->Ops->SetCompositeMode(FInstance, Mode);
  }
  void SetClipBox(int32_t Left, int32_t Top, int32_t Right, int32_t Bottom) const {
    if (FInstance) FInstance->Ops->SetClipBox(FInstance, Left, Top, Right, Bottom);
  }
  void SetResolutionScale(double Scale) const {
    if (FInstance) FInstance->Ops->SetResolutionScale(FInstance, Scale);
  }

  // --- Paints and strokes ---
  void SetFillColor(uint32_t Color) const {
    if (FInstance) FInstance->Ops->SetFillColor(FInstance, Color);
  }
  void SetLineColor(uint32_t Color) const {
    if (FInstance) FInstance->Ops->SetLineColor(FInstance, Color);
  }
  void NoLine() const {
    if (FInstance) FInstance->Ops->NoLine(FInstance);
  }
  void SetLineWidth(double Width) const {
    if (FInstance) FInstance->Ops->SetLineWidth(FInstance, Width);
  }
  void SetLineJoin(int32_t Join) const {
    if (FInstance) FInstance->Ops->SetLineJoin(FInstance, Join);
  }
  void SetOutlineParams(double Outer, double Width) const {
    if (FInstance) FInstance->Ops->SetOutlineParams(FInstance, Outer, Width);
  }
  // Table 0 belongs to the line paint, 1 to the fill paint; null without a renderer.
  int16_t* GradientTable(int32_t Index) const {
    return FInstance ? FInstance->Ops->GradientTable(FInstance, Index) : nullptr;
  }
  void LinearGradient(double X1, double Y1, double X2, double Y2, int32_t Index) const {
    if (FInstance) FInstance->Ops->LinearGradient(FInstance, X1, Y1, X2, Y2, Index);
  }
  void CircularGradient(double CX, double CY, double R, int32_t Index) const {
    if (FInstance) FInstance->Ops->CircularGradient(FInstance, CX, CY, R, Index);
  }
  void RadialGradient(double CX, double CY, double R, double Angle, double Aspect, int32_t Index) const {
    if (FInstance) FInstance->Ops->RadialGradient(FInstance, CX, CY, R, Angle, Aspect, Index);
  }

  // --- Transform ---
  void ResetTransform() const {
    if (FInstance) FInstance->Ops->ResetTransform(FInstance);
  }
  void Rotate(double Angle) const {
    if (FInstance) FInstance->Ops->Rotate(FInstance, Angle);
  }
  void Translate(double DX, double DY) const {
    if (FInstance) FInstance->Ops->Translate(FInstance, DX, DY);
  }

  // --- Shapes drawn at once with the fill paint ---
  void Rectangle(double X1, double Y1, double X2, double Y2) const {
    if (FInstance) FInstance->Ops->Rectangle(FInstance, X1, Y1, X2, Y2);
  }
  void RoundedRect(double X1, double Y1, double X2, double Y2, double Radius) const {
    if (FInstance) FInstance->Ops->RoundedRect(FInstance, X1, Y1, X2, Y2, Radius);
  }
  void Ellipse(double CX, double CY, double RX, double RY) const {
    if (FInstance) FInstance->Ops->Ellipse(FInstance, CX, CY, RX, RY);
  }

  // --- Path ---
  void ResetPath() const {
    if (FInstance) FInstance->Ops->ResetPath(FInstance);
  }
  void MoveTo(double X, double Y) const {
    if (FInstance) FInstance->Ops->MoveTo(FInstance, X, Y);
  }
  void LineTo(double X, double Y) const {
    if (FInstance) FInstance->Ops->LineTo(FInstance, X, Y);
  }
  void HorLineTo(double X) const {
    if (FInstance) FInstance->Ops->HorLineTo(FInstance, X);
  }
  void ArcTo(double RX, double RY, double Angle, int32_t LargeArc, int32_t Sweep, double X, double Y) const {
    if (FInstance) FInstance->Ops->ArcTo(FInstance, RX, RY, Angle, LargeArc, Sweep, X, Y);
  }
  void QuadTo(double X1, double Y1, double X, double Y) const {
    if (FInstance) FInstance->Ops->QuadTo(FInstance, X1, Y1, X, Y);
  }
  void CubicTo(double X1, double Y1, double X2, double Y2, double X, double Y) const {
    if (FInstance) FInstance->Ops->CubicTo(FInstance, X1, Y1, X2, Y2, X, Y);
  }
  void AddEllipse(double CX, double CY, double RX, double RY, int32_t Direction) const {
    if (FInstance) FInstance->Ops->AddEllipse(FInstance, CX, CY, RX, RY, Direction);
  }
  void ClosePolygon() const {
    if (FInstance) FInstance->Ops->ClosePolygon(FInstance);
  }
  void DrawPath(int32_t Mode) const {
    if (FInstance) FInstance->Ops->DrawPath(FInstance, Mode);
  }
  bool HitTest(double X, double Y, double Tolerance = 0) const {
    return FInstance && FInstance->Ops->HitTest(FInstance, X, Y, Tolerance) != 0;
  }

private:
  TAggRenderer* FInstance = nullptr;
};

// --- The factory ---

// The bound factory: the export of dir_izer2.dll on Windows (null when the
// library or the name is missing), the linked core elsewhere.
TAggCreateInstance RendererFactory();
// Tests: use Factory (which may be null: no renderer at all) instead of the
// bound one until RestoreRendererFactory.
void ReplaceRendererFactory(TAggCreateInstance Factory);
void RestoreRendererFactory();

// The resolution scale given to a new renderer for a true density: 192 divided
// by two thirds of the density when that exceeds 96, else 0 (none is set).
double RendererResolutionScale(int32_t TruePPI);

// --- The bitmap's renderer ---

// The renderer of Bitmap, made on first use (with the resolution scale of the
// main metric set's true density). Every call brings it up to date with the
// bitmap: a replaced image is attached again (and its clip box and origin set
// again), a changed clip rectangle becomes the clip box shifted by the origin,
// and a moved origin resets the transform to a translation by the origin.
// Only 32-bit images are attached; with any other depth, or an empty bitmap,
// the renderer is detached and draws nothing. Null when no factory exists.
TRenderer DIBRenderer(TDIB& Bitmap);
// Whether Bitmap has a renderer already.
bool HasDIBRenderer(const TDIB& Bitmap);
// Frees Bitmap's renderer, if any. A bitmap's destructor calls it, so that a
// later bitmap at the same address starts afresh.
void FreeDIBRenderer(TDIB& Bitmap);
// Frees every bitmap's renderer (unit shutdown).
void FreeDIBRenderers();
int32_t DIBRendererCount();
