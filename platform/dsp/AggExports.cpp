/*
 * Puts a C-style table of functions in front of TAggEngine, so that a caller needs only a
 * TAggRenderer pointer and no C++ class. AggCreateInstance makes an object holding an engine and
 * points it at the shared table; each entry then takes that object as Self, finds the engine
 * inside it and forwards its arguments. State set through one entry (target, paints, stroke,
 * transform, path) stays in that engine for later drawing calls. The instance lives until the
 * release entry deletes it.
 */
#include <new>

#include "platform/dsp/AggEngine.h"
#include "platform/dsp/AggRenderer.h"

// The operation table over TAggEngine. Each entry catches everything: no
// exception leaves the library, a failed operation leaves the state as it was.

namespace {

// Callers hold the base part and the engine sits behind it in the same allocation, so one delete
// frees both.
struct TAggInstance : TAggRenderer {
  TAggEngine Engine;
};

// The downcast is unchecked: Self must be null or come from AggCreateInstance. Null is passed on
// as null for the entries to test.
inline TAggEngine* Of(TAggRenderer* Self) { return Self ? &static_cast<TAggInstance*>(Self)->Engine : nullptr; }

// Fits only functions that return void and name their first parameter Self, since it declares E
// and returns early. Commas in Body are fine as long as they stand inside the call's parentheses.
#define AGG_OP(Body)          \
  TAggEngine* E = Of(Self);   \
  if (!E) return;             \
  try {                       \
    Body;                     \
  } catch (...) {             \
  }

// Deletes through the derived type, so the engine's destructor runs without a virtual one in the
// base. A null Self is harmless, as deleting null does nothing.
void AGG_STDCALL OpRelease(TAggRenderer* Self) { delete static_cast<TAggInstance*>(Self); }
void AGG_STDCALL OpAttach(TAggRenderer* Self, void* Bits, int32_t W, int32_t H, int32_t Stride) {
  AGG_OP(E->Attach(Bits, W, H, Stride))
}
void AGG_STDCALL OpSetCompositeMode(TAggRenderer* Self, int32_t Mode) { AGG_OP(E->SetCompositeMode(Mode)) }
void AGG_STDCALL OpSetFillColor(TAggRenderer* Self, uint32_t C) { AGG_OP(E->SetFillColor(C)) }
void AGG_STDCALL OpSetLineColor(TAggRenderer* Self, uint32_t C) { AGG_OP(E->SetLineColor(C)) }
void AGG_STDCALL OpNoLine(TAggRenderer* Self) { AGG_OP(E->NoLine()) }
void AGG_STDCALL OpSetLineWidth(TAggRenderer* Self, double W) { AGG_OP(E->SetLineWidth(W)) }
void AGG_STDCALL OpSetLineJoin(TAggRenderer* Self, int32_t J) { AGG_OP(E->SetLineJoin(J)) }
void AGG_STDCALL OpResetTransform(TAggRenderer* Self) { AGG_OP(E->ResetTransform()) }
void AGG_STDCALL OpRotate(TAggRenderer* Self, double A) { AGG_OP(E->Rotate(A)) }
void AGG_STDCALL OpTranslate(TAggRenderer* Self, double DX, double DY) { AGG_OP(E->Translate(DX, DY)) }
void AGG_STDCALL OpRectangle(TAggRenderer* Self, double X1, double Y1, double X2, double Y2) {
  AGG_OP(E->Rectangle(X1, Y1, X2, Y2))
}
void AGG_STDCALL OpRoundedRect(TAggRenderer* Self, double X1, double Y1, double X2, double Y2, double R) {
  AGG_OP(E->RoundedRect(X1, Y1, X2, Y2, R))
}
void AGG_STDCALL OpEllipse(TAggRenderer* Self, double CX, double CY, double RX, double RY) {
  AGG_OP(E->Ellipse(CX, CY, RX, RY))
}
// The path entries work on the engine's one current path through the reference Path() returns, so
// the order of calls shapes the outline.
void AGG_STDCALL OpResetPath(TAggRenderer* Self) { AGG_OP(E->Path().Reset()) }
void AGG_STDCALL OpMoveTo(TAggRenderer* Self, double X, double Y) { AGG_OP(E->Path().MoveTo(X, Y)) }
void AGG_STDCALL OpLineTo(TAggRenderer* Self, double X, double Y) { AGG_OP(E->Path().LineTo(X, Y)) }
void AGG_STDCALL OpLineRel(TAggRenderer* Self, double DX, double DY) { AGG_OP(E->Path().LineRel(DX, DY)) }
void AGG_STDCALL OpHorLineTo(TAggRenderer* Self, double X) { AGG_OP(E->Path().HorLineTo(X)) }
// The two flags arrive as integers and any nonzero value counts as true: Large = 2 acts like 1.
void AGG_STDCALL OpArcTo(TAggRenderer* Self, double RX, double RY, double A, int32_t Large, int32_t Sweep, double X,
                         double Y) {
  AGG_OP(E->Path().ArcTo(RX, RY, A, Large != 0, Sweep != 0, X, Y))
}
void AGG_STDCALL OpQuadTo(TAggRenderer* Self, double X1, double Y1, double X, double Y) {
  AGG_OP(E->Path().QuadTo(X1, Y1, X, Y))
}
void AGG_STDCALL OpCubicTo(TAggRenderer* Self, double X1, double Y1, double X2, double Y2, double X, double Y) {
  AGG_OP(E->Path().CubicTo(X1, Y1, X2, Y2, X, Y))
}
void AGG_STDCALL OpAddEllipse(TAggRenderer* Self, double CX, double CY, double RX, double RY, int32_t Dir) {
  AGG_OP(E->Path().AddEllipse(CX, CY, RX, RY, Dir))
}
void AGG_STDCALL OpClosePolygon(TAggRenderer* Self) { AGG_OP(E->Path().Close()) }
void AGG_STDCALL OpDrawPath(TAggRenderer* Self, int32_t Mode) { AGG_OP(E->DrawPath(Mode)) }
// Hands out a pointer into the engine's own storage, which the caller fills in place; it dies with
// the instance. Index 0 picks the first table and any other value the second.
int16_t* AGG_STDCALL OpGradientTable(TAggRenderer* Self, int32_t Index) {
  TAggEngine* E = Of(Self);
  return E ? E->GradientTable(Index) : nullptr;
}
void AGG_STDCALL OpLinearGradient(TAggRenderer* Self, double X1, double Y1, double X2, double Y2, int32_t I) {
  AGG_OP(E->LinearGradient(X1, Y1, X2, Y2, I))
}
void AGG_STDCALL OpCircularGradient(TAggRenderer* Self, double CX, double CY, double R, int32_t I) {
  AGG_OP(E->CircularGradient(CX, CY, R, I))
}
void AGG_STDCALL OpRadialGradient(TAggRenderer* Self, double CX, double CY, double R, double A, double Aspect,
                                  int32_t I) {
  AGG_OP(E->RadialGradient(CX, CY, R, A, Aspect, I))
}
void AGG_STDCALL OpSetClipBox(TAggRenderer* Self, int32_t L, int32_t T, int32_t R, int32_t B) {
  AGG_OP(E->SetClipBox(L, T, R, B))
}
// A null Self and an exception both give 0, which the caller can't tell from a miss.
int32_t AGG_STDCALL OpHitTest(TAggRenderer* Self, double X, double Y, double Tol) {
  TAggEngine* E = Of(Self);
  if (!E) return 0;
  try {
    return E->HitTest(X, Y, Tol) ? 1 : 0;
  } catch (...) {
    return 0;
  }
}
void AGG_STDCALL OpSetResolutionScale(TAggRenderer* Self, double S) { AGG_OP(E->SetResolutionScale(S)) }
void AGG_STDCALL OpSetOutlineParams(TAggRenderer* Self, double Outer, double Width) {
  AGG_OP(E->SetOutlineParams(Outer, Width))
}

#undef AGG_OP

// Filled by position, so the order must match the fields of TAggRendererOps. Entries of the same
// signature, such as OpMoveTo and OpLineTo, would swap without a compile error. OpLineRel
// therefore stands last here, though it is defined beside OpLineTo.
constexpr TAggRendererOps Ops = {
    OpRelease,        OpAttach,           OpSetCompositeMode, OpSetFillColor,   OpSetLineColor,
    OpNoLine,         OpSetLineWidth,     OpSetLineJoin,      OpResetTransform, OpRotate,
    OpTranslate,      OpRectangle,        OpRoundedRect,      OpEllipse,        OpResetPath,
    OpMoveTo,         OpLineTo,           OpHorLineTo,        OpArcTo,          OpQuadTo,
    OpCubicTo,        OpAddEllipse,       OpClosePolygon,     OpDrawPath,       OpGradientTable,
    OpLinearGradient, OpCircularGradient, OpRadialGradient,   OpSetClipBox,     OpHitTest,
    OpSetResolutionScale, OpSetOutlineParams, OpLineRel,
};

}  // namespace

// C linkage keeps the name free of C++ mangling, so the function can be looked up by its plain
// name.
extern "C"
#if defined(_WIN32)
    __declspec(dllexport)
#endif
    TAggRenderer* AGG_STDCALL AggCreateInstance() {
  // Running out of memory for the instance gives null instead of an exception.
  TAggInstance* I = new (std::nothrow) TAggInstance;
  if (!I) return nullptr;
  // The entries have internal linkage, so this pointer is the caller's way to them. The table is
  // constant and static: instances share it and none frees it.
  I->Ops = &Ops;
  return I;
}
