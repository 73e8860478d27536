#include "tests/graphics/shapes/ShapeTestSupport.h"

namespace shapes_test {

namespace {

// The downcast holds because the table with these functions is installed by TRecorder's
// constructor, so Self is a recorder.
TRecorder* Rec(TAggRenderer* Self) { return static_cast<TRecorder*>(Self); }
// Arguments are kept as doubles whatever their type. A double holds each 32-bit integer exactly,
// so colours and coordinates can be compared for equality.
void Note(TAggRenderer* Self, const char* Op, std::vector<double> Args = {}) {
  Rec(Self)->Calls.push_back({Op, std::move(Args)});
}

void AGG_STDCALL Release(TAggRenderer* S) { Note(S, "Release"); }
// The pixel address differs from run to run, so only whether there was one is noted, as 1 or 0.
void AGG_STDCALL Attach(TAggRenderer* S, void* B, int32_t W, int32_t H, int32_t St) {
  Note(S, "Attach", {B ? 1.0 : 0.0, double(W), double(H), double(St)});
}
void AGG_STDCALL SetCompositeMode(TAggRenderer* S, int32_t M) { Note(S, "SetCompositeMode", {double(M)}); }
void AGG_STDCALL SetFillColor(TAggRenderer* S, uint32_t C) { Note(S, "SetFillColor", {double(C)}); }
void AGG_STDCALL SetLineColor(TAggRenderer* S, uint32_t C) { Note(S, "SetLineColor", {double(C)}); }
void AGG_STDCALL NoLine(TAggRenderer* S) { Note(S, "NoLine"); }
void AGG_STDCALL SetLineWidth(TAggRenderer* S, double W) { Note(S, "SetLineWidth", {W}); }
void AGG_STDCALL SetLineJoin(TAggRenderer* S, int32_t J) { Note(S, "SetLineJoin", {double(J)}); }
void AGG_STDCALL ResetTransform(TAggRenderer* S) { Note(S, "ResetTransform"); }
void AGG_STDCALL Rotate(TAggRenderer* S, double A) { Note(S, "Rotate", {A}); }
void AGG_STDCALL Translate(TAggRenderer* S, double X, double Y) { Note(S, "Translate", {X, Y}); }
void AGG_STDCALL Rectangle(TAggRenderer* S, double A, double B, double C, double D) {
  Note(S, "Rectangle", {A, B, C, D});
}
void AGG_STDCALL RoundedRect(TAggRenderer* S, double A, double B, double C, double D, double R) {
  Note(S, "RoundedRect", {A, B, C, D, R});
}
void AGG_STDCALL Ellipse(TAggRenderer* S, double A, double B, double C, double D) { Note(S, "Ellipse", {A, B, C, D}); }
void AGG_STDCALL ResetPath(TAggRenderer* S) { Note(S, "ResetPath"); }
void AGG_STDCALL MoveTo(TAggRenderer* S, double X, double Y) { Note(S, "MoveTo", {X, Y}); }
void AGG_STDCALL LineTo(TAggRenderer* S, double X, double Y) { Note(S, "LineTo", {X, Y}); }
void AGG_STDCALL LineRel(TAggRenderer* S, double X, double Y) { Note(S, "LineRel", {X, Y}); }
void AGG_STDCALL HorLineTo(TAggRenderer* S, double X) { Note(S, "HorLineTo", {X}); }
void AGG_STDCALL ArcTo(TAggRenderer* S, double RX, double RY, double A, int32_t L, int32_t Sw, double X, double Y) {
  Note(S, "ArcTo", {RX, RY, A, double(L), double(Sw), X, Y});
}
void AGG_STDCALL QuadTo(TAggRenderer* S, double A, double B, double X, double Y) { Note(S, "QuadTo", {A, B, X, Y}); }
void AGG_STDCALL CubicTo(TAggRenderer* S, double A, double B, double C, double D, double X, double Y) {
  Note(S, "CubicTo", {A, B, C, D, X, Y});
}
void AGG_STDCALL AddEllipse(TAggRenderer* S, double A, double B, double C, double D, int32_t Dir) {
  Note(S, "AddEllipse", {A, B, C, D, double(Dir)});
}
void AGG_STDCALL ClosePolygon(TAggRenderer* S) { Note(S, "ClosePolygon"); }
void AGG_STDCALL DrawPath(TAggRenderer* S, int32_t M) { Note(S, "DrawPath", {double(M)}); }
int16_t* AGG_STDCALL GradientTable(TAggRenderer* S, int32_t I) {
  Note(S, "GradientTable", {double(I)});
  // Hands out the recorder's own memory, so what the caller writes can be read back from Tables
  // afterwards. Index 0 is the first table; any other index gives the second.
  return Rec(S)->Tables[I == 0 ? 0 : 1];
}
void AGG_STDCALL LinearGradient(TAggRenderer* S, double A, double B, double C, double D, int32_t I) {
  Note(S, "LinearGradient", {A, B, C, D, double(I)});
}
void AGG_STDCALL CircularGradient(TAggRenderer* S, double A, double B, double R, int32_t I) {
  Note(S, "CircularGradient", {A, B, R, double(I)});
}
void AGG_STDCALL RadialGradient(TAggRenderer* S, double A, double B, double R, double An, double As, int32_t I) {
  Note(S, "RadialGradient", {A, B, R, An, As, double(I)});
}
void AGG_STDCALL SetClipBox(TAggRenderer* S, int32_t L, int32_t T, int32_t R, int32_t B) {
  Note(S, "SetClipBox", {double(L), double(T), double(R), double(B)});
}
// The answer is whatever the test put in HitAnswer; the point is recorded but not compared with
// the path.
int32_t AGG_STDCALL HitTest(TAggRenderer* S, double X, double Y, double T) {
  Note(S, "HitTest", {X, Y, T});
  return Rec(S)->HitAnswer;
}
void AGG_STDCALL SetResolutionScale(TAggRenderer* S, double V) { Note(S, "SetResolutionScale", {V}); }
void AGG_STDCALL SetOutlineParams(TAggRenderer* S, double O, double W) { Note(S, "SetOutlineParams", {O, W}); }

// Filled by position, so the order must be that of the fields in TAggRendererOps. Several entries
// share a signature, MoveTo and LineTo for example, and swapping those would still compile but
// record the wrong name. LineRel comes last, away from the other path calls.
const TAggRendererOps RecorderOps = {
    Release,        Attach,         SetCompositeMode, SetFillColor,   SetLineColor,       NoLine,
    SetLineWidth,   SetLineJoin,    ResetTransform,   Rotate,         Translate,          Rectangle,
    RoundedRect,    Ellipse,        ResetPath,        MoveTo,         LineTo,             HorLineTo,
    ArcTo,          QuadTo,         CubicTo,          AddEllipse,     ClosePolygon,       DrawPath,
    GradientTable,  LinearGradient, CircularGradient, RadialGradient, SetClipBox,         HitTest,
    SetResolutionScale, SetOutlineParams, LineRel,
};

// DrawPath and HitTest count as path calls because they use the path. HorLineTo, LineRel and ArcTo
// are not listed, so PathCalls leaves them out, though they remain in Calls.
bool IsPathOp(const std::string& Op) {
  return Op == "ResetPath" || Op == "MoveTo" || Op == "LineTo" || Op == "CubicTo" || Op == "QuadTo" ||
         Op == "ClosePolygon" || Op == "AddEllipse" || Op == "DrawPath" || Op == "HitTest";
}

}  // namespace

// One constant table serves all recorders; what differs between them is kept in the objects.
TRecorder::TRecorder() { Ops = &RecorderOps; }

std::vector<TCall> TRecorder::PathCalls() const {
  std::vector<TCall> out;
  for (const TCall& c : Calls)
    if (IsPathOp(c.Op)) out.push_back(c);
  return out;
}

// Copies in call order. An empty result means that the operation was not called since the list was
// last cleared, which tests use to show that something was not said.
std::vector<TCall> TRecorder::Named(const std::string& Op) const {
  std::vector<TCall> out;
  for (const TCall& c : Calls)
    if (c.Op == Op) out.push_back(c);
  return out;
}

// Takes the arguments two at a time, control points included: a MoveTo gives one point, a QuadTo
// two and a CubicTo three.
std::vector<TPathPoint> PathPoints(const std::vector<TCall>& Calls) {
  std::vector<TPathPoint> out;
  for (const TCall& c : Calls)
    if (c.Op == "MoveTo" || c.Op == "LineTo" || c.Op == "CubicTo" || c.Op == "QuadTo")
      for (size_t i = 0; i + 1 < c.Args.size(); i += 2) out.push_back({c.Args[i], c.Args[i + 1]});
  return out;
}

// Keeps only where each segment arrives, the last two arguments: CubicTo's {A, B, C, D, X, Y}
// gives (X, Y). The four operations let through record at least two arguments, so the index cannot
// run below zero.
std::vector<TPathPoint> SegmentEnds(const std::vector<TCall>& Calls) {
  std::vector<TPathPoint> out;
  for (const TCall& c : Calls)
    if (c.Op == "MoveTo" || c.Op == "LineTo" || c.Op == "CubicTo" || c.Op == "QuadTo")
      out.push_back({c.Args[c.Args.size() - 2], c.Args.back()});
  return out;
}

// Gives all four corners the same style; tests for mixed frames overwrite single corners
// afterwards. The metrics are passed on as a pointer, so they have to outlive the frame.
TBtnFrame FrameOf(float X1, float Y1, float X2, float Y2, TBtnCornerStyle Style, const TDispMetrics* Metrics) {
  TBtnFrame f;
  f.X1 = X1;
  f.Y1 = Y1;
  f.X2 = X2;
  f.Y2 = Y2;
  for (auto& c : f.Corners) c = Style;
  f.Metrics = Metrics;
  return f;
}

TTestBitmap::TTestBitmap(int32_t Width, int32_t Height, uint32_t Fill) : Dib(Width, Height, 32, true) { FillAll(Fill); }

// The destructor body runs before the members are destroyed, so the renderer is released while the
// bitmap it is attached to still exists.
TTestBitmap::~TTestBitmap() { FreeDIBRenderer(Dib); }

// Coordinates count from the start of the pixel memory, whatever the bitmap's origin or clip, and
// are not range-checked. The row offset is in bytes, hence the cast to a 32-bit pixel only after
// it is added.
uint32_t& TTestBitmap::At(int32_t X, int32_t Y) {
  uint8_t* row = Dib.Bits() + intptr_t(Y) * Dib.WidthBytes();
  return reinterpret_cast<uint32_t*>(row)[X];
}

// Writes straight to memory, so it also resets pixels outside a clip and leaves the renderer's
// colours, path and transform as they were.
void TTestBitmap::FillAll(uint32_t Value) {
  for (int32_t y = 0; y < H(); ++y)
    for (int32_t x = 0; x < W(); ++x) At(x, y) = Value;
}

}  // namespace shapes_test
