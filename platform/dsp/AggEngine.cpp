#include "platform/dsp/AggEngine.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

namespace {

constexpr int32_t MaxSide = 1 << 20;  // keeps 24.8 fixed point within 32 bits
constexpr double Pi = 3.14159265358979323846;

inline bool Finite(double V) { return std::isfinite(V); }

}  // namespace

TAggEngine::TAggEngine() { FScratch.resize(256); }

// --- Target ---

void TAggEngine::Attach(void* Bits, int32_t Width, int32_t Height, int32_t Stride) {
  int64_t Row = int64_t(Width) * 4;
  if (!Bits || Width <= 0 || Height <= 0 || Width > MaxSide || Height > MaxSide ||
      (Stride >= 0 ? int64_t(Stride) : -int64_t(Stride)) < Row) {
    FBits = nullptr;
    FWidth = FHeight = 0;
    FStride = 0;
    FClip = {};
    return;
  }
  FBits = static_cast<uint8_t*>(Bits);
  FWidth = Width;
  FHeight = Height;
  FStride = Stride;
  FClip = {0, 0, Width, Height};
  if (FScratch.size() < size_t(Width)) FScratch.resize(size_t(Width));
}

void TAggEngine::SetClipBox(int32_t Left, int32_t Top, int32_t Right, int32_t Bottom) {
  FClip = {Left, Top, Right, Bottom};
}

TAggBox TAggEngine::ClipBox() const {
  TAggBox B;
  B.Left = std::max(FClip.Left, 0);
  B.Top = std::max(FClip.Top, 0);
  B.Right = std::min(FClip.Right, FWidth);
  B.Bottom = std::min(FClip.Bottom, FHeight);
  if (B.Empty()) B = {};
  return B;
}

void TAggEngine::SetResolutionScale(double Scale) {
  if (!Finite(Scale) || Scale <= 0) return;
  Scale = std::clamp(Scale, 1.0 / 64, 64.0);
  FTolerance = AggDefaultTolerance / Scale;
}

// --- Paints ---

void TAggEngine::SetFillColor(uint32_t Color) { FPaints[1] = TPaint{TAggPaintSource::Solid, Color, false, {}}; }

void TAggEngine::SetLineColor(uint32_t Color) {
  FPaints[0] = TPaint{TAggPaintSource::Solid, Color, false, {}};
  FLineOn = true;
}

void TAggEngine::SetGradient(int32_t Index, TAggPaintSource::TKind Kind, bool Degenerate,
                             const TAggAffine& ToGradient) {
  int32_t I = Index == 0 ? 0 : 1;
  TPaint& P = FPaints[I];
  P.Kind = Kind;
  P.Degenerate = Degenerate;
  P.ToGradient = ToGradient;
  if (I == 0) FLineOn = true;
}

void TAggEngine::LinearGradient(double X1, double Y1, double X2, double Y2, int32_t Index) {
  TAggPointD P1 = FTransform.Apply(X1, Y1), P2 = FTransform.Apply(X2, Y2);
  double DX = P2.X - P1.X, DY = P2.Y - P1.Y, L2 = DX * DX + DY * DY;
  TAggAffine M;
  bool Bad = !(L2 > 0) || !Finite(L2) || !Finite(P1.X) || !Finite(P1.Y);
  if (!Bad) {
    // t = ((p - P1) . d) / |d|^2
    M.A = DX / L2;
    M.C = DY / L2;
    M.E = -(P1.X * DX + P1.Y * DY) / L2;
    M.B = M.D = M.F = 0;
  }
  SetGradient(Index, TAggPaintSource::Linear, Bad, M);
}

void TAggEngine::SetEllipticGradient(double CX, double CY, double RX, double RY, double Angle, int32_t Index) {
  // Gradient space (unit circle) -> path space -> bitmap, then inverted.
  TAggAffine G = TAggAffine::Scaling(RX, RY)
                     .Then(TAggAffine::Rotation(Finite(Angle) ? Angle : 0))
                     .Then(TAggAffine::Translation(CX, CY))
                     .Then(FTransform);
  TAggAffine Inv;
  bool Bad = !(RX > 0) || !(RY > 0) || !Finite(RX) || !Finite(RY) || !Finite(CX) || !Finite(CY) || !G.Invert(Inv);
  SetGradient(Index, TAggPaintSource::Radial, Bad, Inv);
}

void TAggEngine::CircularGradient(double CX, double CY, double R, int32_t Index) {
  R = std::fabs(R);
  SetEllipticGradient(CX, CY, R, R, 0, Index);
}

void TAggEngine::RadialGradient(double CX, double CY, double R, double Angle, double Aspect, int32_t Index) {
  R = std::fabs(R);
  // A negative, zero or non-finite aspect has no ellipse: the start colour is drawn.
  double RX = (Finite(Aspect) && Aspect > 0) ? R * Aspect : 0;
  SetEllipticGradient(CX, CY, RX, R, Angle, Index);
}

// --- Strokes ---

void TAggEngine::SetLineWidth(double Width) {
  if (!Finite(Width)) return;
  Width = std::fabs(Width);
  FStroke.Lo = -Width / 2;
  FStroke.Hi = Width / 2;
}

void TAggEngine::SetOutlineParams(double Outer, double Width) {
  if (!Finite(Outer) || !Finite(Width)) return;
  FStroke.Lo = std::min(Outer, Outer - Width);
  FStroke.Hi = std::max(Outer, Outer - Width);
}

// --- Transform ---

void TAggEngine::Rotate(double Angle) {
  if (Finite(Angle)) FTransform = FTransform.Then(TAggAffine::Rotation(Angle));
}

void TAggEngine::Translate(double DX, double DY) {
  if (Finite(DX) && Finite(DY)) FTransform = FTransform.Then(TAggAffine::Translation(DX, DY));
}

// --- Shapes ---

void TAggEngine::Rectangle(double X1, double Y1, double X2, double Y2) {
  if (FillRoundRectDirect(std::min(X1, X2), std::min(Y1, Y2), std::max(X1, X2), std::max(Y1, Y2), 0)) return;
  FShape.Reset();
  FShape.MoveTo(X1, Y1);
  FShape.LineTo(X2, Y1);
  FShape.LineTo(X2, Y2);
  FShape.LineTo(X1, Y2);
  FShape.Close();
  FillPath(FShape, 1);
}

void TAggEngine::RoundedRect(double X1, double Y1, double X2, double Y2, double Radius) {
  if (X1 > X2) std::swap(X1, X2);
  if (Y1 > Y2) std::swap(Y1, Y2);
  double R = std::fabs(Radius);
  R = std::min({R, (X2 - X1) / 2, (Y2 - Y1) / 2});
  if (!(R > 0)) {
    Rectangle(X1, Y1, X2, Y2);
    return;
  }
  if (FillRoundRectDirect(X1, Y1, X2, Y2, R)) return;
  FShape.Reset();
  FShape.MoveTo(X1 + R, Y1);
  FShape.LineTo(X2 - R, Y1);
  FShape.ArcTo(R, R, 0, false, true, X2, Y1 + R);
  FShape.LineTo(X2, Y2 - R);
  FShape.ArcTo(R, R, 0, false, true, X2 - R, Y2);
  FShape.LineTo(X1 + R, Y2);
  FShape.ArcTo(R, R, 0, false, true, X1, Y2 - R);
  FShape.LineTo(X1, Y1 + R);
  FShape.ArcTo(R, R, 0, false, true, X1 + R, Y1);
  FShape.Close();
  FillPath(FShape, 1);
}

const TAggPointD* TAggEngine::QuarterCircle(int32_t N) {
  if (FQuarters.size() <= size_t(N)) FQuarters.resize(size_t(N) + 1);
  std::vector<TAggPointD>& Q = FQuarters[size_t(N)];
  if (Q.empty()) {
    const double Step = Pi / 2 / N, K = N > 1 ? 2.0 / (1.0 + std::cos(Step / 2)) : 1.0;
    Q.resize(size_t(N) + 1);
    Q[0] = {1, 0};
    Q[size_t(N)] = {0, 1};
    for (int32_t I = 1; I < N; ++I) Q[size_t(I)] = {std::cos(I * Step) * K, std::sin(I * Step) * K};
  }
  return Q.data();
}

int32_t TAggEngine::QuarterSteps(double R) const {
  if (!(R > 0)) return 0;
  const double Step = R > FTolerance ? 2.0 * std::acos((R - FTolerance) / (R + FTolerance)) : Pi / 2;
  const double Need = (Pi / 2) / Step;
  if (!(Need <= 256)) return -1;
  return Need > 1 ? int32_t(std::ceil(Need)) : 1;
}

void TAggEngine::AddRoundRectContour(TAggPolygons& P, const TRoundRect& Q, TCut Which, double Cut, bool Reverse) {
  P.BeginContour();
  const double L = Q.L, T = Q.T, Rt = Q.R, B = Q.B, R = Q.Radius;
  const int32_t N = QuarterSteps(R);
  const TAggPointD* U = N > 0 ? QuarterCircle(N) : nullptr;
  const double CL = L + R, CR = Rt - R, CT = T + R, CB = B - R;
  // Written straight into the point list: a repeated point (square corners,
  // sides of zero length) is an edge of no height, which adds nothing to a fill.
  const size_t First = P.Points.size(), Most = 4 * size_t(N > 1 ? N + 1 : 2) + 2;  // corners, and two on the cut
  P.Points.resize(First + Most);
  TAggPointD* Out = P.Points.data() + First;
  auto Add = [&Out](double X, double Y) { *Out++ = {X, Y}; };
  // Each corner from its start on one side to its end on the next, clockwise.
  auto TopRight = [&] {
    Add(CR, T);
    for (int32_t I = 1; I < N; ++I) Add(CR + R * U[I].Y, CT - R * U[I].X);
    Add(Rt, CT);
  };
  auto BottomRight = [&] {
    Add(Rt, CB);
    for (int32_t I = 1; I < N; ++I) Add(CR + R * U[I].X, CB + R * U[I].Y);
    Add(CR, B);
  };
  auto BottomLeft = [&] {
    Add(CL, B);
    for (int32_t I = 1; I < N; ++I) Add(CL - R * U[I].Y, CB + R * U[I].X);
    Add(L, CB);
  };
  auto TopLeft = [&] {
    Add(L, CT);
    for (int32_t I = 1; I < N; ++I) Add(CL - R * U[I].X, CT - R * U[I].Y);
    Add(CL, T);
  };
  switch (Which) {
    case TCut::Whole:
      TopRight();
      BottomRight();
      BottomLeft();
      TopLeft();
      break;
    case TCut::Above:  // closed along the row boundary Cut
      Add(L, Cut);
      TopLeft();
      TopRight();
      Add(Rt, Cut);
      break;
    case TCut::Below:
      Add(Rt, Cut);
      BottomRight();
      BottomLeft();
      Add(L, Cut);
      break;
  }
  P.Points.resize(size_t(Out - P.Points.data()));
  if (Reverse) std::reverse(P.Points.begin() + std::ptrdiff_t(First), P.Points.end());
  P.EndContour(true);
}

bool TAggEngine::DeviceRoundRect(double X1, double Y1, double X2, double Y2, double Radius, TRoundRect& Out) const {
  const TAggAffine& T = FTransform;
  if (T.B != 0 || T.C != 0 || !(T.A > 0) || T.A != T.D) return false;
  const double S = T.A;
  Out = {X1 * S + T.E, Y1 * S + T.F, X2 * S + T.E, Y2 * S + T.F, Radius * S};
  // Huge or broken coordinates are the general path's (it clips in doubles);
  // within this a ring's outer side (half a band of at most 1e6 further) still
  // lies where the straight rows convert x.
  const double Far = 1e6;
  return Out.L > -Far && Out.R < Far && Out.T > -Far && Out.B < Far && Out.Radius >= 0 && Out.Radius < Far &&
         Out.L < Out.R && Out.T < Out.B;
}

void TAggEngine::RenderRoundRects(const TRoundRect* Shapes, int32_t Count, int32_t PaintIndex) {
  // Rows where every shape is straight: between the lowest top corner's end and the highest bottom corner's start.
  int32_t Top = INT32_MIN, Bottom = INT32_MAX;
  for (int32_t I = 0; I < Count; ++I) {
    Top = std::max(Top, int32_t(std::ceil(Shapes[I].T + Shapes[I].Radius)));
    Bottom = std::min(Bottom, int32_t(std::floor(Shapes[I].B - Shapes[I].Radius)));
  }
  // The two runs of a ring's straight row must not share a pixel (a hole of
  // about a pixel's width or less), whichever way its sides round to fixed point.
  const bool Apart = Count < 2 || std::floor(Shapes[1].R) >= std::floor(Shapes[1].L) + 2;
  FLines.Clear();
  if (Bottom > Top && Apart) {
    FPieces.Clear();
    for (int32_t I = 0; I < Count; ++I) {
      AddRoundRectContour(FLines, Shapes[I], TCut::Above, Top, I % 2 == 1);
      AddRoundRectContour(FPieces, Shapes[I], TCut::Below, Bottom, I % 2 == 1);
    }
    // Runs from the outer left side to the inner one, and from the inner right side to the outer.
    double Xs[4] = {Shapes[0].L, Shapes[0].R};
    if (Count == 2) Xs[1] = Shapes[1].L, Xs[2] = Shapes[1].R, Xs[3] = Shapes[0].R;
    TStraightRows Rows{Top, Bottom, Xs, 2 * Count, &FPieces};
    Render(FLines, PaintIndex, &Rows);
    return;
  }
  for (int32_t I = 0; I < Count; ++I) AddRoundRectContour(FLines, Shapes[I], TCut::Whole, 0, I % 2 == 1);
  Render(FLines, PaintIndex);
}

bool TAggEngine::StrokeRoundRectDirect(const TAggPath& Path) {
  if (!(FStroke.Hi > 0) || FStroke.Lo != -FStroke.Hi) return false;
  double X1, Y1, X2, Y2, R;
  if (!Path.IsRoundRect(X1, Y1, X2, Y2, R)) return false;
  TRoundRect Mid;
  if (!DeviceRoundRect(X1, Y1, X2, Y2, R, Mid)) return false;
  const double H = FStroke.Hi * FTransform.A, Rad = Mid.Radius;
  if (!(H < 1e6)) return false;
  // Sharp corners keep a sharp outer corner unless the joins are round. Mitred
  // joins between the steps of a curved corner stand out of the round band by
  // H (1 / cos(step / 2) - 1); only within the tolerance is that the same band.
  const double Outer = Rad > 0 || FStroke.Join == 2 ? Rad + H : 0;
  if (Rad > 0 && FStroke.Join != 2) {
    const int32_t N = QuarterSteps(Rad);
    if (N <= 0 || H * (1 / std::cos(Pi / 4 / N) - 1) > FTolerance) return false;
  }
  if (QuarterSteps(Outer) < 0) return false;
  TRoundRect Ring[2] = {{Mid.L - H, Mid.T - H, Mid.R + H, Mid.B + H, Outer},
                        {Mid.L + H, Mid.T + H, Mid.R - H, Mid.B - H, std::max(Rad - H, 0.0)}};
  // Round corners on both sides: the ring's pixels take their exact area.
  if (Rad - H > 0 && Outer <= TAggRasterizer::AggExactCornerMax && Mid.R - Mid.L > 2 * H &&
      Mid.B - Mid.T > 2 * H) {
    const TRoundRect& Q = Ring[0];
    const TAggBox Clip = ClipBox();
    bool Drawn = false;
    WithFiller(0, [&](auto& Filler) {
      Drawn = FRaster.FillRoundRingExact(Q.L, Q.T, Q.R, Q.B, Q.Radius, 2 * H, Clip, Filler);
    });
    if (Drawn) return true;
  }
  RenderRoundRects(Ring, Mid.R - Mid.L > 2 * H && Mid.B - Mid.T > 2 * H ? 2 : 1, 0);
  return true;
}

bool TAggEngine::FillRoundRectDirect(double X1, double Y1, double X2, double Y2, double Radius) {
  TRoundRect Q;
  if (!DeviceRoundRect(X1, Y1, X2, Y2, Radius, Q)) return false;
  // Circular corners take their exact area; square ones need no arc.
  if (Q.Radius > 0 && Q.Radius <= TAggRasterizer::AggExactCornerMax) {
    if (FBits) RenderExact(Q);
    return true;
  }
  if (QuarterSteps(Q.Radius) < 0) return false;
  if (FBits) RenderRoundRects(&Q, 1, 1);
  return true;
}

void TAggEngine::Ellipse(double CX, double CY, double RX, double RY) {
  FShape.Reset();
  FShape.AddEllipse(CX, CY, RX, RY, 1);
  FillPath(FShape, 1);
}

// --- Drawing ---

void TAggEngine::DrawPath(int32_t Mode) {
  switch (Mode) {
    case 0:
      FillPath(FPath, 1);
      break;
    case 1:
      StrokePath(FPath, 0);
      break;
    case 3:
      FillPath(FPath, 0);
      break;
    case 2:  // not defined by the callers' table; drawn as 5
    case 5:
      FillAndStrokePath(FPath);
      break;
    default:
      break;
  }
}

void TAggEngine::FillPath(const TAggPath& Path, int32_t PaintIndex) {
  if (!FBits || Path.Empty()) return;
  if (PaintIndex == 0 && !FLineOn) return;
  const TAggBox Clip = ClipBox();
  if (Clip.Empty()) return;
  RenderMask(TMaskKind::Fill, Path, PaintIndex, [&]() -> const TAggPolygons& {
    Path.Flatten(FTransform, FTolerance, &Clip, FLines, true);
    return FLines;
  });
}

bool TAggEngine::StrokeBox(const TAggBox& Clip, TAggBox& Near) const {
  // Curves near the box still shape the band inside it.
  const double Reach = std::max(std::fabs(FStroke.Lo), std::fabs(FStroke.Hi)) * FStroke.MiterLimit + 2;
  if (!(Reach < 1e6)) return false;
  Near = Clip;
  Near.Left -= int32_t(Reach);
  Near.Top -= int32_t(Reach);
  Near.Right += int32_t(Reach);
  Near.Bottom += int32_t(Reach);
  return true;
}

void TAggEngine::StrokePath(const TAggPath& Path, int32_t PaintIndex) {
  if (!FBits || Path.Empty() || !FLineOn) return;
  const TAggBox Clip = ClipBox();
  if (Clip.Empty()) return;
  if (PaintIndex == 0 && StrokeRoundRectDirect(Path)) return;
  TAggBox Near;
  const bool Culled = StrokeBox(Clip, Near);
  RenderMask(TMaskKind::Band, Path, PaintIndex, [&]() -> const TAggPolygons& {
    Path.Flatten(FTransform, FTolerance, Culled ? &Near : nullptr, FLines);
    FStroker.Stroke(FLines, FStroke, FTolerance, FPieces, &Clip);
    return FPieces;
  });
}

void TAggEngine::FillAndStrokePath(const TAggPath& Path) {
  if (!FBits || Path.Empty()) return;
  const TAggBox Clip = ClipBox();
  if (Clip.Empty()) return;
  double X1, Y1, X2, Y2, R;
  // No band, or a band of its own path (a ring) that reads no flattened
  // outline: the fill and the band as they are drawn alone.
  const bool Apart = !FLineOn || (FStroke.Hi > 0 && FStroke.Lo == -FStroke.Hi && Path.IsRoundRect(X1, Y1, X2, Y2, R));
  if (Apart) {
    FillPath(Path, 1);
    StrokePath(Path, 0);
    return;
  }
  // One flattening for both, culled outside the band's wider box; neither
  // when both come from the mask cache.
  TAggBox Near;
  const bool Culled = StrokeBox(Clip, Near);
  bool Flat = false;
  auto Lines = [&]() -> const TAggPolygons& {
    if (!Flat) Path.Flatten(FTransform, FTolerance, Culled ? &Near : nullptr, FLines);
    Flat = true;
    return FLines;
  };
  RenderMask(TMaskKind::FillBeside, Path, 1, Lines);
  RenderMask(TMaskKind::Band, Path, 0, [&]() -> const TAggPolygons& {
    FStroker.Stroke(Lines(), FStroke, FTolerance, FPieces, &Clip);
    return FPieces;
  });
}

// --- Masks ---

namespace {

// Paths longer than this are not keyed: their key would cost more to compare
// than it saves, and a toolkit's frames are a dozen commands.
constexpr size_t MaskMaxCommands = 256;
// Masks over these sizes are drawn afresh (their drawing is mostly blending).
constexpr size_t MaskMaxRuns = 2048, MaskMaxCovers = 8192;
// What a renderer's masks' spans may hold in all: a panel's few dozen frames take
// about 2 KB each; a bitmap of its own per control must not make each one
// hold megabytes.
constexpr size_t MaskBudgetBytes = size_t(1) << 20;

inline uint64_t BitsOf(double V) {
  uint64_t B;
  std::memcpy(&B, &V, sizeof B);
  return B;
}

}  // namespace

struct TAggEngine::TMaskRecorder {
  TMaskEntry& E;
  bool Over = false;
  bool Room(size_t Covers) {
    Over = Over || E.Runs.size() >= MaskMaxRuns || E.Covers.size() + Covers > MaskMaxCovers;
    return !Over;
  }
  void Solid(int32_t Y, int32_t X, int32_t Len, uint32_t Cover) {
    if (Room(0)) E.Runs.push_back({Y, X, Len, Cover, 0});
  }
  void Span(int32_t Y, int32_t X, int32_t Len, const uint16_t* Covers) {
    if (!Room(size_t(Len))) return;
    E.Runs.push_back({Y, X, Len, uint32_t(E.Covers.size()), 1});
    E.Covers.insert(E.Covers.end(), Covers, Covers + Len);
  }
  void Edged(int32_t Y, int32_t X, int32_t Len, uint32_t First, uint32_t Last) {
    if (Room(0)) E.Runs.push_back({Y, X, Len, First | Last << 16, 2});
  }
};

template <class Fn>
void TAggEngine::MaskWords(TMaskKind Kind, const TAggPath& Path, const TAggBox& Clip, Fn&& Word) const {
  const std::vector<TAggPathCmd>& Cmds = Path.Commands();
  Word(uint64_t(Kind) | uint64_t(Cmds.size()) << 8);
  Word(uint64_t(uint32_t(Clip.Left)) | uint64_t(uint32_t(Clip.Top)) << 32);
  Word(uint64_t(uint32_t(Clip.Right)) | uint64_t(uint32_t(Clip.Bottom)) << 32);
  const TAggAffine& T = FTransform;
  for (double V : {T.A, T.B, T.C, T.D, T.E, T.F, FTolerance}) Word(BitsOf(V));
  // A fill drawn beside its band is flattened for the band's reach.
  if (Kind != TMaskKind::Fill)
    for (double V : {FStroke.Lo, FStroke.Hi, double(FStroke.Join), FStroke.MiterLimit}) Word(BitsOf(V));
  // The commands sixteen to a word, then their values.
  uint64_t Kinds = 0;
  for (size_t I = 0; I < Cmds.size(); ++I) {
    Kinds |= uint64_t(Cmds[I].Cmd) << (4 * (I % 16));
    if (I % 16 == 15 || I + 1 == Cmds.size()) {
      Word(Kinds);
      Kinds = 0;
    }
  }
  for (const TAggPathCmd& C : Cmds) {
    const int32_t N = TAggPath::ValuesOf(C.Cmd);
    for (int32_t I = 0; I < N; ++I) Word(BitsOf(C.V[I]));
  }
}

bool TAggEngine::MaskHash(TMaskKind Kind, const TAggPath& Path, const TAggBox& Clip, uint64_t& Hash) const {
  if (Path.Commands().size() > MaskMaxCommands) return false;
  uint64_t H = 0;
  MaskWords(Kind, Path, Clip, [&H](uint64_t W) { H = (H + W) * 0x9E3779B97F4A7C15ull; });
  H ^= H >> 29;
  Hash = H | 1;  // 0 marks an empty slot of the seen keys
  return true;
}

TAggEngine::TMaskEntry* TAggEngine::FindMask(TMaskKind Kind, const TAggPath& Path, const TAggBox& Clip,
                                             uint64_t Hash) {
  if (FMasks.empty()) return nullptr;
  TMaskEntry* Set = FMasks.data() + (Hash >> (64 - MaskSetBits)) * MaskWays;
  for (TMaskEntry* E = Set; E != Set + MaskWays; ++E) {
    if (E->Stamp == 0 || E->Hash != Hash) continue;
    // The same hash: the whole key, word by word.
    const uint64_t* K = E->Key.data();
    const size_t N = E->Key.size();
    size_t I = 0;
    bool Same = true;
    MaskWords(Kind, Path, Clip, [&](uint64_t W) {
      Same = Same && I < N && K[I] == W;
      ++I;
    });
    if (Same && I == N) {
      E->Stamp = ++FMaskClock;
      return E;
    }
  }
  return nullptr;
}

bool TAggEngine::SeenMask(uint64_t Hash) {
  const size_t S = size_t(Hash >> (64 - MaskSetBits));
  if (FMaskSeen.empty()) FMaskSeen.assign(MaskEntries, 0);
  uint64_t* Set = FMaskSeen.data() + S * MaskWays;
  for (int I = 0; I < MaskWays; ++I)
    if (Set[I] == Hash) return true;
  Set[FMaskSeenNext[S]] = Hash;
  FMaskSeenNext[S] = uint8_t((FMaskSeenNext[S] + 1) % MaskWays);
  return false;
}

namespace {
// The spans an entry holds; its key is bounded by MaskMaxCommands.
template <class TEntry>
size_t MaskEntryBytes(const TEntry& E) {
  return E.Runs.capacity() * sizeof(E.Runs[0]) + E.Covers.capacity() * sizeof(E.Covers[0]);
}
}  // namespace

TAggEngine::TMaskEntry& TAggEngine::NewMask(TMaskKind Kind, const TAggPath& Path, const TAggBox& Clip,
                                            uint64_t Hash) {
  if (FMasks.empty()) FMasks.resize(MaskEntries);  // on first use: most renderers draw no repeated general path
  TMaskEntry* Set = FMasks.data() + (Hash >> (64 - MaskSetBits)) * MaskWays;
  TMaskEntry* Oldest = Set;
  for (TMaskEntry* E = Set; E != Set + MaskWays; ++E)
    if (E->Stamp < Oldest->Stamp) Oldest = E;
  if (FMaskClock == UINT32_MAX) {
    // After four billion drawings: start the ages again.
    for (TMaskEntry& E : FMasks) E.Stamp = 0;
    FMaskClock = 0;
  }
  FMaskBytes -= MaskEntryBytes(*Oldest);  // counted again once recorded
  Oldest->Hash = Hash;
  Oldest->Stamp = ++FMaskClock;
  Oldest->TooBig = false;
  Oldest->Key.clear();
  MaskWords(Kind, Path, Clip, [Oldest](uint64_t W) { Oldest->Key.push_back(W); });
  Oldest->Runs.clear();
  Oldest->Covers.clear();
  return *Oldest;
}

template <class Make>
void TAggEngine::RenderMask(TMaskKind Kind, const TAggPath& Path, int32_t PaintIndex, Make&& Contours) {
  const TAggBox Clip = ClipBox();
  auto Replay = [this, PaintIndex](const TMaskEntry& E) {
    WithFiller(PaintIndex, [&](auto& Filler) {
      const uint16_t* Covers = E.Covers.data();
      for (const TMaskRun& R : E.Runs) {
        if (R.Kind == 0)
          Filler.Solid(R.Y, R.X, R.Len, R.Data);
        else if (R.Kind == 1)
          Filler.Span(R.Y, R.X, R.Len, Covers + R.Data);
        else
          Filler.Edged(R.Y, R.X, R.Len, R.Data & 0xFFFFu, R.Data >> 16);
      }
    });
  };
  uint64_t Hash = 0;
  const bool Keyed = MaskHash(Kind, Path, Clip, Hash);
  TMaskEntry* Found = Keyed ? FindMask(Kind, Path, Clip, Hash) : nullptr;
  if (Found && !Found->TooBig) {
    ++FMaskHits;
    Replay(*Found);
    return;
  }
  const TAggPolygons& P = Contours();
  if (Found || !Keyed || !SeenMask(Hash)) {
    Render(P, PaintIndex);
    return;
  }
  TMaskEntry& E = NewMask(Kind, Path, Clip, Hash);
  TMaskRecorder Rec{E};
  FRaster.Fill(P, Clip, Rec);
  if (Rec.Over || FMaskBytes + MaskEntryBytes(E) > MaskBudgetBytes) {
    // Kept as a key only, its buffers let go: drawn afresh each time.
    E.TooBig = true;
    std::vector<TMaskRun>().swap(E.Runs);
    std::vector<uint16_t>().swap(E.Covers);
    FMaskBytes += MaskEntryBytes(E);
    Render(P, PaintIndex);
    return;
  }
  FMaskBytes += MaskEntryBytes(E);
  Replay(E);
}

template <class Fn>
void TAggEngine::WithFiller(int32_t PaintIndex, Fn&& Draw) {
  const TPaint& P = FPaints[PaintIndex];
  TAggPaintSource Src;
  if (P.Kind == TAggPaintSource::Solid) {
    Src.Kind = TAggPaintSource::Solid;
    Src.Pixel = AggPix::FromColor(P.Color);
  } else {
    const int16_t* Table = FTables[PaintIndex];
    uint32_t* Lut = FLut[PaintIndex];
    if (!FLutValid[PaintIndex] || std::memcmp(Table, FLutFrom[PaintIndex], sizeof(FLutFrom[0])) != 0) {
      AggGradientLut(Table, Lut);
      std::memcpy(FLutFrom[PaintIndex], Table, sizeof(FLutFrom[0]));
      FLutValid[PaintIndex] = true;
      FLutOpaque[PaintIndex] = std::all_of(Lut, Lut + 256, [](uint32_t P) { return (P >> 24) == 255; });
    }
    if (P.Degenerate) {
      Src.Kind = TAggPaintSource::Solid;
      Src.Pixel = Lut[0];
    } else {
      Src.Kind = P.Kind;
      Src.ToGradient = P.ToGradient;
      Src.Lut = Lut;
      Src.Opaque = FLutOpaque[PaintIndex];
    }
  }
  auto Run = [&](auto Filler) {
    Filler.Bits = FBits;
    Filler.Stride = FStride;
    Filler.Paint = &Src;
    Filler.Scratch = FScratch.data();
    Filler.Width = FWidth;
    Draw(Filler);
  };
  switch (FMode) {
    case 129:
      Run(TAggFiller<TAggOpSource>{});
      break;
    case 15:
      Run(TAggFiller<TAggOpScreen>{});
      break;
    case 16:
      Run(TAggFiller<TAggOpOverlay>{});
      break;
    case 21:
      Run(TAggFiller<TAggOpHardLight>{});
      break;
    default:
      Run(TAggFiller<TAggOpOver>{});
      break;
  }
}

void TAggEngine::Render(const TAggPolygons& Polygons, int32_t PaintIndex, const TStraightRows* Straight) {
  if (Polygons.Empty()) return;
  const TAggBox Clip = ClipBox();
  WithFiller(PaintIndex, [&](auto& Filler) {
    if (Straight)
      FRaster.FillStraightRows(Polygons, *Straight->Below, Clip, Straight->Top, Straight->Bottom, Straight->Xs,
                               Straight->NX, Filler);
    else
      FRaster.Fill(Polygons, Clip, Filler);
  });
}

void TAggEngine::RenderExact(const TRoundRect& Q) {
  const TAggBox Clip = ClipBox();
  WithFiller(1, [&](auto& Filler) { FRaster.FillRoundRectExact(Q.L, Q.T, Q.R, Q.B, Q.Radius, Clip, Filler); });
}

bool TAggEngine::HitTest(double X, double Y, double Tolerance) {
  if (FPath.Empty()) return false;
  FPath.Flatten(TAggAffine(), FTolerance, nullptr, FLines);
  return AggHitTest(FLines, X, Y, Finite(Tolerance) ? Tolerance : 0);
}
