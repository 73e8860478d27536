#include "platform/dsp/AggRasterizer.h"

#include <algorithm>
#include <cmath>

// Clipping is done in doubles before the conversion to fixed point, so that
// huge coordinates never reach integer arithmetic: parts above or below the
// band are cut, parts right of the box are dropped (they only cover pixels
// that are not shown), parts left of it become vertical edges on its left
// side (they still cover everything to their right).

// The per-edge steps run for every few pixels of outline: calls cost as much as the work.
#define QV_AGG_INLINE [[gnu::always_inline]] inline
#define QV_AGG_LAMBDA_INLINE __attribute__((always_inline))

namespace {

// Nearest integer (halves up) without a library call: floor(V + 0.5) by truncation.
inline int32_t RoundNearest(double V) {
  double F = V + 0.5;
  int32_t I = int32_t(F);
  return I - (F < double(I) ? 1 : 0);
}

// The same for V >= -0.5 (then truncation is floor): y along a piece of an
// edge within its row, where the step and the distance share their sign.
inline int32_t RoundNearestNonNeg(double V) { return int32_t(V + 0.5); }

inline int32_t ToFixed(double V) { return int32_t(std::floor(V * 256.0 + 0.5)); }

inline bool Finite(double V) { return std::isfinite(V); }

}  // namespace

void TAggPolygons::BeginContour() {
  uint32_t Start = Ends.empty() ? 0 : Ends.back();
  if (Points.size() > Start) EndContour(false);
}

void TAggPolygons::EndContour(bool IsClosed) {
  uint32_t Start = Ends.empty() ? 0 : Ends.back();
  if (Points.size() == Start) return;
  if (Points.size() - Start >= 2) {
    const TAggPointD& F = Points[Start];
    const TAggPointD& L = Points.back();
    if (F.X == L.X && F.Y == L.Y) {
      Points.pop_back();
      IsClosed = true;
    }
  }
  Ends.push_back(uint32_t(Points.size()));
  Closed.push_back(IsClosed ? 1 : 0);
}

bool AggBoundsRef(const TAggPointD* P, size_t N, TAggBounds& Out) {
  double MinX = INFINITY, MinY = INFINITY, MaxX = -INFINITY, MaxY = -INFINITY;
  bool AllFinite = true;
  for (size_t I = 0; I < N; ++I) {
    if (!Finite(P[I].X) || !Finite(P[I].Y)) {
      AllFinite = false;
      continue;
    }
    MinX = std::min(MinX, P[I].X);
    MaxX = std::max(MaxX, P[I].X);
    MinY = std::min(MinY, P[I].Y);
    MaxY = std::max(MaxY, P[I].Y);
  }
  Out = {MinX, MinY, MaxX, MaxY};
  return AllFinite;
}

bool AggBounds(const TAggPointD* P, size_t N, TAggBounds& Out) {
#if defined(__SSE2__)
  static_assert(sizeof(TAggPointD) == 16, "points are pairs of doubles");
  __m128d Mn = _mm_set1_pd(INFINITY), Mx = _mm_set1_pd(-INFINITY), Bad = _mm_setzero_pd();
  for (size_t I = 0; I < N; ++I) {
    __m128d V = _mm_loadu_pd(&P[I].X);
    __m128d Z = _mm_sub_pd(V, V);  // NaN exactly when not finite
    Bad = _mm_or_pd(Bad, _mm_cmpunord_pd(Z, Z));
    Mn = _mm_min_pd(Mn, V);
    Mx = _mm_max_pd(Mx, V);
  }
  // A point that is not finite has to be skipped point by point.
  if (_mm_movemask_pd(Bad) != 0) return AggBoundsRef(P, N, Out);
  double Lo[2], Hi[2];
  _mm_storeu_pd(Lo, Mn);
  _mm_storeu_pd(Hi, Mx);
  Out = {Lo[0], Lo[1], Hi[0], Hi[1]};
  return true;
#else
  return AggBoundsRef(P, N, Out);
#endif
}

bool TAggRasterizer::Region(const TAggPolygons& Polygons, TAggBox Clip, TAggBox& Out) {
  if (Clip.Empty()) return false;
  TAggBounds B;
  FAllFinite = AggBounds(Polygons.Points.data(), Polygons.Points.size(), B);
  const double MinX = B.MinX, MinY = B.MinY, MaxX = B.MaxX, MaxY = B.MaxY;
  if (!(MinX <= MaxX) || !(MinY <= MaxY)) return false;
  FMinX = MinX;
  FMaxX = MaxX;
  FMinY = MinY;
  FMaxY = MaxY;
  // Left of the shape nothing is covered; keep the box's left only when the shape reaches past it.
  // Limited to the box before rounding (the box's sides are whole), so that
  // the inline floor and ceil see values within int32_t range.
  Out.Left = MinX <= Clip.Left ? Clip.Left : AggFloor(std::min<double>(Clip.Right, MinX));
  Out.Right = MaxX >= Clip.Right ? Clip.Right : AggFloor(std::max<double>(Clip.Left - 1, MaxX)) + 1;
  Out.Top = MinY <= Clip.Top ? Clip.Top : AggFloor(std::min<double>(Clip.Bottom, MinY));
  Out.Bottom = MaxY >= Clip.Bottom ? Clip.Bottom : AggCeil(std::max<double>(Clip.Top, MaxY));
  return !Out.Empty();
}

void TAggRasterizer::BeginBand(int32_t Left, int32_t Top, int32_t Width, int32_t Rows) {
  FLeft = Left;
  FTop = Top;
  FWidth = Width;
  FRows = Rows;
  FStride = Width + 2 + AggRowHead;
  FLeftD = Left;
  FRightD = double(Left) + Width;
  FTopD = Top;
  FBottomD = double(Top) + Rows;
  // Cells and row heads are all zero between bands: nothing to set up.
  size_t Need = size_t(FStride) * size_t(Rows);
  if (FCells.size() < Need) FCells.assign(Need, 0);
  if (FCovers.size() < size_t(FStride)) FCovers.resize(size_t(FStride));
}

void TAggRasterizer::AddPolygons(const TAggPolygons& Polygons) {
  const TAggPointD* P = Polygons.Points.data();
  for (size_t C = 0; C < Polygons.Ends.size(); ++C) {
    uint32_t S = Polygons.ContourStart(C), E = Polygons.Ends[C];
    if (E - S < 2) continue;
    for (uint32_t I = S; I + 1 < E; ++I) AddLine(P[I].X, P[I].Y, P[I + 1].X, P[I + 1].Y);
    AddLine(P[E - 1].X, P[E - 1].Y, P[S].X, P[S].Y);
  }
}

namespace {

// The band's accumulation rows, held in locals while edges are added: cell
// writes may alias any int32_t member, so the pointers and the stride are
// kept where stores cannot reach them. Cells points at row 0's first cell;
// each row's extent is in its head, just before its cells (one pointer for
// both: no register and no address for the extents in the edge loop).
struct TCellGrid {
  uint32_t* Cells;
  size_t Stride;
};

// Notes that cells Lo .. Hi + 1 of the row R may be touched, in its head
// (see AggRowHead: both words grow, from zero).
QV_AGG_INLINE void NoteCells(uint32_t* R, int32_t Lo, int32_t Hi) {
  const uint32_t L = ~uint32_t(Lo), H = uint32_t(Hi + 2);
  if (L > R[-2]) R[-2] = L;
  if (H > R[-1]) R[-1] = H;
}

// One piece of an edge inside one row (y in 0..256 within it, YA < YB)
// that crosses a cell boundary. R is the row's cells. Each cell costs two
// adds: its own area (DY (512 - FXSum)) and the remainder for the pixel to
// its right.
QV_AGG_INLINE void RowSpread(uint32_t* R, int32_t XA, int32_t YA, int32_t XB, int32_t YB, int32_t Sign) {
  auto Put = [R](int32_t CX, int32_t D, int32_t FXSum) QV_AGG_LAMBDA_INLINE {
    R[CX] += uint32_t(D * (512 - FXSum));
    R[CX + 1] += uint32_t(D * FXSum);
  };
  const int32_t DY = YB - YA;
  const double Step = double(DY) / double(XB - XA);  // y per unit of x
  if (XB > XA) {
    int32_t C0 = XA >> 8, C1 = (XB - 1) >> 8;
    NoteCells(R, C0, C1);
    int32_t BX = (C0 + 1) * 256;
    int32_t Prev = YA + RoundNearestNonNeg(Step * (BX - XA));
    Put(C0, Sign * (Prev - YA), (XA - C0 * 256) + 256);
    for (int32_t C = C0 + 1; C < C1; ++C) {
      BX += 256;
      int32_t YC = YA + RoundNearestNonNeg(Step * (BX - XA));
      Put(C, Sign * (YC - Prev), 256);
      Prev = YC;
    }
    Put(C1, Sign * (YB - Prev), XB - C1 * 256);
  } else {
    int32_t C0 = (XA - 1) >> 8, C1 = XB >> 8;
    NoteCells(R, C1, C0);
    int32_t BX = C0 * 256;
    int32_t Prev = YA + RoundNearestNonNeg(Step * (BX - XA));
    Put(C0, Sign * (Prev - YA), XA - C0 * 256);
    for (int32_t C = C0 - 1; C > C1; --C) {
      BX -= 256;
      int32_t YC = YA + RoundNearestNonNeg(Step * (BX - XA));
      Put(C, Sign * (YC - Prev), 256);
      Prev = YC;
    }
    Put(C1, Sign * (YB - Prev), 256 + (XB - C1 * 256));
  }
}

// Any piece of an edge inside one row. Most pieces of a flattened curve lie
// in one cell: whichever way x runs (or when it stays), that cell is the one
// of the lower end, reaching to the cell of the higher end less one unit,
// and its share is the same sum of the ends' offsets (one test instead of one
// per direction).
QV_AGG_INLINE void RowSegmentAt(uint32_t* R, int32_t XA, int32_t YA, int32_t XB, int32_t YB, int32_t Sign) {
  const int32_t DY = YB - YA;
  if (DY <= 0) return;
  const int32_t XL = XA < XB ? XA : XB, XH = XA < XB ? XB : XA;
  const int32_t C = XL >> 8;
  if (((XH - 1) >> 8) > C) {
    RowSpread(R, XA, YA, XB, YB, Sign);
    return;
  }
  NoteCells(R, C, C);
  const int32_t D = Sign * DY, FXSum = XA + XB - 2 * 256 * C;
  R[C] += uint32_t(D * (512 - FXSum));
  R[C + 1] += uint32_t(D * FXSum);
}

QV_AGG_INLINE void RowSegment(const TCellGrid& G, int32_t Row, int32_t XA, int32_t YA, int32_t XB, int32_t YB,
                              int32_t Sign) {
  RowSegmentAt(G.Cells + size_t(Row) * G.Stride, XA, YA, XB, YB, Sign);
}

// An edge in 24.8 fixed point relative to the band, Y0 < Y1.
QV_AGG_INLINE void AddFixedTo(const TCellGrid& G, int32_t X0, int32_t Y0, int32_t X1, int32_t Y1, int32_t Sign) {
  const int32_t R0 = Y0 >> 8, R1 = (Y1 - 1) >> 8;
  if (R0 == R1) {
    RowSegment(G, R0, X0, Y0 - R0 * 256, X1, Y1 - R0 * 256, Sign);
    return;
  }
  if (X0 == X1) {
    // Vertical: one cell per row, the same split in every row.
    const int32_t C = X0 >> 8, FXSum = 2 * (X0 - C * 256);
    uint32_t* Row = G.Cells + size_t(R0) * G.Stride;
    for (int32_t R = R0; R <= R1; ++R, Row += G.Stride) {
      int32_t YA = R == R0 ? Y0 - R * 256 : 0, YB = R == R1 ? Y1 - R * 256 : 256;
      int32_t D = Sign * (YB - YA);
      Row[C] += uint32_t(D * (512 - FXSum));
      Row[C + 1] += uint32_t(D * FXSum);
      NoteCells(Row, C, C);
    }
    return;
  }
  // x where the edge crosses each row boundary; edges always run downwards,
  // so an edge shared by two shapes is cut at the same points for both.
  const double Slope = double(X1 - X0) / double(Y1 - Y0);
  // The first row from Y0, whole rows between, the last to Y1; the row's
  // cells and extent advance by pointer.
  uint32_t* Cells = G.Cells + size_t(R0) * G.Stride;
  int32_t XA = X0 + RoundNearest(Slope * ((R0 + 1) * 256 - Y0));
  RowSegmentAt(Cells, X0, Y0 - R0 * 256, XA, 256, Sign);
  for (int32_t R = R0 + 1; R < R1; ++R) {
    Cells += G.Stride;
    const int32_t XB = X0 + RoundNearest(Slope * ((R + 1) * 256 - Y0));
    RowSegmentAt(Cells, XA, 0, XB, 256, Sign);
    XA = XB;
  }
  RowSegmentAt(Cells + G.Stride, XA, 0, X1, Y1 - R1 * 256, Sign);
}

}  // namespace

void TAggRasterizer::AddFixed(int32_t X0, int32_t Y0, int32_t X1, int32_t Y1, int32_t Sign) {
  const TCellGrid G{FCells.data() + AggRowHead, size_t(FStride)};
  AddFixedTo(G, X0, Y0, X1, Y1, Sign);
}

void TAggRasterizer::AddInside(const TAggPolygons& Polygons) {
  const size_t N = Polygons.Points.size(), NC = Polygons.Ends.size();
  // Each contour's points and its first again, so that every edge is two
  // neighbours and the closing edge needs no code of its own.
  if (FFixed.size() < 2 * (N + NC)) FFixed.resize(2 * (N + NC));
  const TAggPointD* P = Polygons.Points.data();
  int32_t* F = FFixed.data();
  const double L = FLeftD, Top = FTopD;
  const int32_t FW = FWidth * 256, FH = FRows * 256;
  // The same rounding as AddLine's unclipped case, once per point instead of
  // twice, in a loop of its own (it pipelines; interleaved with the edges it does not).
#if defined(__SSE2__)
  // Both coordinates in one register. The offsets are at least 0.5 here, so
  // the limit applied before the truncation gives the same integers as after.
  const __m128d Origin = _mm_set_pd(Top, L), Half = _mm_set1_pd(0.5), Scale = _mm_set1_pd(256.0);
  const __m128d Limit = _mm_set_pd(double(FH), double(FW));
  auto Convert = [&](const TAggPointD& Q, int32_t* D) QV_AGG_LAMBDA_INLINE {
    __m128d V = _mm_add_pd(_mm_mul_pd(_mm_sub_pd(_mm_loadu_pd(&Q.X), Origin), Scale), Half);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(D), _mm_cvttpd_epi32(_mm_min_pd(V, Limit)));
  };
#else
  auto Convert = [&](const TAggPointD& Q, int32_t* D) {
    D[0] = std::min(int32_t((Q.X - L) * 256 + 0.5), FW);
    D[1] = std::min(int32_t((Q.Y - Top) * 256 + 0.5), FH);
  };
#endif
  int32_t* D = F;
  for (size_t C = 0; C < NC; ++C) {
    const uint32_t S = Polygons.ContourStart(C), E = Polygons.Ends[C];
    if (E - S < 2) continue;
    int32_t* const First = D;
    for (uint32_t I = S; I < E; ++I, D += 2) Convert(P[I], D);
    D[0] = First[0];
    D[1] = First[1];
    D += 2;
  }
  const TCellGrid G{FCells.data() + AggRowHead, size_t(FStride)};
  // Edge by edge, both ends read from the points (no point carried across
  // edges: two registers more for the walk).
  D = F;
  for (size_t C = 0; C < NC; ++C) {
    const uint32_t S = Polygons.ContourStart(C), E = Polygons.Ends[C];
    if (E - S < 2) continue;
    const int32_t* const QE = D + 2 * size_t(E - S);
    for (const int32_t* Q = D; Q != QE; Q += 2) {
      const int32_t Y0 = Q[1], Y1 = Q[3];
      if (Y0 < Y1)
        AddFixedTo(G, Q[0], Y0, Q[2], Y1, 1);
      else if (Y1 < Y0)
        AddFixedTo(G, Q[2], Y1, Q[0], Y0, -1);
    }
    D += 2 * size_t(E - S + 1);
  }
}

void TAggRasterizer::AddLine(double X0, double Y0, double X1, double Y1) {
  if (!Finite(X0) || !Finite(Y0) || !Finite(X1) || !Finite(Y1)) return;
  // One direction for every edge, so that an edge walked backwards gives exactly the negated cells.
  int32_t Sign = 1;
  if (Y0 > Y1) {
    std::swap(X0, X1);
    std::swap(Y0, Y1);
    Sign = -1;
  }
  const double Top = FTopD, Bottom = FBottomD;
  if (Y0 == Y1 || Y1 <= Top || Y0 >= Bottom) return;
  const double L = FLeftD, R = FRightD;
  if (X0 >= R && X1 >= R) return;
  const int32_t FW = FWidth * 256, FH = FRows * 256;
  // Most edges lie wholly inside: no clipping, and the offsets are never negative.
  if (Y0 >= Top && Y1 <= Bottom && X0 >= L && X1 >= L && X0 <= R && X1 <= R) {
    int32_t FYA = std::min(int32_t((Y0 - Top) * 256 + 0.5), FH), FYB = std::min(int32_t((Y1 - Top) * 256 + 0.5), FH);
    if (FYA < FYB)
      AddFixed(std::min(int32_t((X0 - L) * 256 + 0.5), FW), FYA, std::min(int32_t((X1 - L) * 256 + 0.5), FW), FYB,
               Sign);
    return;
  }
  const double OX0 = X0, OY0 = Y0, DX = X1 - X0, DY = Y1 - Y0;
  if (Y0 < Top) {
    X0 = OX0 + DX * ((Top - OY0) / DY);
    Y0 = Top;
  }
  if (Y1 > Bottom) {
    X1 = OX0 + DX * ((Bottom - OY0) / DY);
    Y1 = Bottom;
  }
  // Split at the box's left and right sides, in order along the edge.
  double Ys[4] = {Y0, 0, 0, Y1};
  int N = 1;
  auto Cut = [&](double XC) {
    if ((X0 < XC && X1 > XC) || (X0 > XC && X1 < XC)) {
      double YC = OY0 + DY * ((XC - OX0) / DX);
      if (YC > Y0 && YC < Y1) Ys[N++] = YC;
    }
  };
  Cut(L);
  Cut(R);
  if (N == 3 && Ys[1] > Ys[2]) std::swap(Ys[1], Ys[2]);
  Ys[N] = Y1;
  for (int I = 0; I < N; ++I) {
    double YA = Ys[I], YB = Ys[I + 1];
    if (!(YB > YA)) continue;
    double XA = (I == 0) ? X0 : OX0 + DX * ((YA - OY0) / DY);
    double XB = (I + 1 == N) ? X1 : OX0 + DX * ((YB - OY0) / DY);
    double Mid = (XA + XB) * 0.5;
    if (Mid > R) continue;
    if (Mid < L) XA = XB = L;
    int32_t FXA = std::clamp(ToFixed(XA - L), 0, FW), FXB = std::clamp(ToFixed(XB - L), 0, FW);
    int32_t FYA = std::clamp(ToFixed(YA - Top), 0, FH), FYB = std::clamp(ToFixed(YB - Top), 0, FH);
    if (FYA < FYB) AddFixed(FXA, FYA, FXB, FYB, Sign);
  }
}

TAggCornerEntry& TAggRasterizer::NewCorners(const TAggCornerKey& Key, uint32_t S) {
  TAggCornerEntry* Set = FCorners + S * AggCornerWays;
  TAggCornerEntry* Oldest = Set;
  for (TAggCornerEntry* E = Set; E != Set + AggCornerWays; ++E)
    if (E->Stamp < Oldest->Stamp) Oldest = E;
  if (FCornerClock == UINT32_MAX) {
    // After four billion shapes: start the ages again.
    for (TAggCornerEntry& E : FCorners) E.Stamp = 0;
    FCornerClock = 0;
  }
  Oldest->Key = Key;
  Oldest->Stamp = ++FCornerClock;
  Oldest->Runs.clear();
  Oldest->Covers.clear();
  return *Oldest;
}

