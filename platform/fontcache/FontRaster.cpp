#include "FontRaster.h"
#include "FontSimd.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// The signed-area accumulation in fixed point. A line's piece in one row, from x A to x B over the
// row height H (1/1024 pixels) in direction s, deposits D = s 255 H into the cells it touches so
// that the running sum along the row is, at each pixel, the area of the row to the line's right:
// inside one column c, c takes D (1 - m) and c + 1 takes D m, m the mean x fraction of the piece;
// across columns, each column takes its own part of D so, and the last one what makes the row's
// deposits exactly D (rounding never opens a row). Products stay below 2^31: D is at most 2^18,
// fractions at most 2^11.

void FontRaster::Reset(int32_t Width, int32_t Height) {
  FWidth = std::max(0, Width);
  FHeight = std::max(0, Height);
  FStride = (FWidth + 2 + 15) & ~15;
  const size_t Need = size_t(FStride) * size_t(FHeight);
  if (!FClean) std::fill(FAcc.begin(), FAcc.end(), 0);
  if (FAcc.size() < Need) FAcc.resize(Need, 0);
  FClean = false;
  FRowLo = FHeight, FRowHi = 0;
}

// A row's whole columns between a piece's ends are few: a loop over them kept plain (vectorised,
// its set-up for the trip count costs more than it saves).
#if defined(__clang__)
#define QV_RASTER_SHORT_LOOP _Pragma("clang loop vectorize(disable) interleave(disable)")
#else
#define QV_RASTER_SHORT_LOOP
#endif

#if defined(__GNUC__)
#define QV_RASTER_INLINE inline __attribute__((always_inline))
#define QV_RASTER_LAMBDA __attribute__((always_inline))
#else
#define QV_RASTER_INLINE inline
#define QV_RASTER_LAMBDA
#endif

// The walk's and the resolve's functions start on a cache line: their loops' placement then depends
// on their own code alone, not on whatever precedes them (a shift of a few bytes moved the glyph
// time by several per cent).
#if defined(__GNUC__)
#define QV_RASTER_HOT __attribute__((aligned(64)))
#else
#define QV_RASTER_HOT
#endif

namespace {
constexpr int32_t kShift = kFontSubBits, kOne = kFontSub;

// A float rounded to the nearest integer (ties to even, the processor's mode), as the packed
// conversion of Contours does it.
inline int32_t RoundToInt(float V) {
#if defined(__SSE2__)
  return _mm_cvtss_si32(_mm_set_ss(V));
#else
  return int32_t(std::lrintf(V));
#endif
}

// The least integer at or above V, for 0 <= V < 2^31, inline (no call to the library's ceil).
inline int32_t CeilToInt(float V) {
  const int32_t T = int32_t(V);
  return T + int32_t(float(T) < V);
}

// A coordinate in pixels as fixed point, rounded to nearest; negative values (a rounding past the
// left or top edge) become 0.
inline int32_t ToFixed(float V) { return RoundToInt(std::max(V * float(kOne), 0.0f)); }

// A row piece across three columns or more, from A to B (A < B), depositing D: DS is D over
// the piece's width per whole column; the first column takes its part of D at its mean fraction,
// whole columns between take DS each (half of it passed on to their right), the last what makes
// the row's deposits exactly D. Out of line: rare (a flat chord's piece mostly spans one or two
// columns), and its division dominates its time anyway.
#if defined(__GNUC__)
__attribute__((noinline))
#endif
void RowSpan(int32_t* Row, int32_t A, int32_t B, int32_t D) {
  const int32_t Ai = A >> kShift, Bi = (B - 1) >> kShift;  // Bi: the column holding B
  const int32_t DS = D * kOne / (B - A);
  const int32_t FA = A - (Ai << kShift), FB = B - (Bi << kShift);
  const int32_t D0 = (DS * (kOne - FA)) >> kShift;
  const int32_t M0 = (D0 * (FA + kOne)) >> (kShift + 1);
  Row[Ai] += D0 - M0;
  const int32_t H = DS >> 1;
  Row[Ai + 1] += M0 + DS - H;
  QV_RASTER_SHORT_LOOP
  for (int32_t I = Ai + 2; I < Bi; ++I) Row[I] += DS;
  const int32_t DL = D - D0 - (Bi - Ai - 1) * DS, ML = (DL * FB) >> (kShift + 1);
  Row[Bi] += H + DL - ML;
  Row[Bi + 1] += ML;
}

// A line's part in one row, from x XA to x XB (either order), depositing D (see the top of the file).
QV_RASTER_INLINE void RowPiece(int32_t* Row, int32_t XA, int32_t XB, int32_t D) {
  const int32_t A = std::min(XA, XB), B = std::max(XA, XB);
  const int32_t Ai = A >> kShift;
  const int32_t Left = Ai << kShift, Left2 = Ai << (kShift + 1);
  if (B > Left + kOne) {
    if (B > Left + 2 * kOne) return RowSpan(Row, A, B, D);
    // Two columns (most flat chords), split at their edge E by one division, as RowSpan would
    // but without its per-column part: D (E - A) / (B - A), at most 2^28 before the division.
    const int32_t E = Left + kOne;
    const int32_t D0 = D * (E - A) / (B - A);
    const int32_t M0 = (D0 * (A - Left + kOne)) >> (kShift + 1);
    const int32_t DL = D - D0, ML = (DL * (B - E)) >> (kShift + 1);
    Row[Ai] += D0 - M0;
    Row[Ai + 1] += M0 + DL - ML;
    Row[Ai + 2] += ML;
    return;
  }
  // One column: m = (XA + XB) / 2 - its left edge, as a fraction of 2048.
  const int32_t M = (D * (XA + XB - Left2)) >> (kShift + 1);
  Row[Ai] += D - M;
  Row[Ai + 1] += M;
}

// A line inside the raster of accumulation Acc (Stride cells a row), fixed-point ends, Y0 != Y1.
QV_RASTER_INLINE void DrawLine(int32_t* Acc, size_t Stride, int32_t X0, int32_t Y0, int32_t X1, int32_t Y1) {
  int32_t Dir = 255;
  if (Y0 > Y1) {
    std::swap(X0, X1);
    std::swap(Y0, Y1);
    Dir = -255;
  }
  int32_t Y = Y0 >> kShift;
  const int32_t YLast = (Y1 - 1) >> kShift;  // the row holding the end
  int32_t* Row = Acc + size_t(Y) * Stride;
  // Within one row: no slope needed.
  if (Y == YLast) return RowPiece(Row, X0, X1, (Y1 - Y0) * Dir);
  const int32_t First = ((Y + 1) << kShift) - Y0, Last = Y1 - (YLast << kShift);
  const int32_t Xi = std::min(X0, X1) >> kShift;
  if (std::max(X0, X1) <= (Xi << kShift) + kOne) {
    // Inside one column (stems, and the steep chords of curves): two cells a row, no branch per row.
    const int32_t Left2 = Xi << (kShift + 1);
    int32_t* Cell = Row + Xi;
    auto Put = [](int32_t* C, int32_t XA, int32_t XB, int32_t Left2, int32_t D) QV_RASTER_LAMBDA {
      const int32_t M = (D * (XA + XB - Left2)) >> (kShift + 1);
      C[0] += D - M, C[1] += M;
    };
    const int32_t Full = Dir * kOne;
    if (X0 == X1) {  // vertical: the same split in every row
      Put(Cell, X0, X0, Left2, First * Dir);
      const int32_t M = (Full * (2 * X0 - Left2)) >> (kShift + 1), L = Full - M;
      for (++Y, Cell += Stride; Y < YLast; ++Y, Cell += Stride) Cell[0] += L, Cell[1] += M;
      return Put(Cell, X0, X0, Left2, Last * Dir);
    }
    const float Slope = float(X1 - X0) / float(Y1 - Y0);
    float T = float(First);
    int32_t X = X0 + int32_t(Slope * T);
    Put(Cell, X0, X, Left2, First * Dir);
    for (++Y, Cell += Stride; Y < YLast; ++Y, Cell += Stride) {
      T += float(kOne);
      const int32_t XNext = X0 + int32_t(Slope * T);
      Put(Cell, X, XNext, Left2, Full);
      X = XNext;
    }
    return Put(Cell, X, X1, Left2, Last * Dir);
  }
  // Across columns. x where the line crosses each row's edge, X0 + (Yedge - Y0) DX / DY, each from
  // the slope and truncated towards X0 (so never past X1); the pieces in the order of the slope's
  // sign. Where a piece crosses columns, its part in each comes from the line's own slope too, K
  // (deposit per 1/1024 of x), instead of a division per piece: a column's part is capped at the
  // row's, and the last column takes what makes the row exact. (Truncated crossings move a steep
  // line's split between its two columns a little, and that split carries little area: the part
  // in the first column lies at its right edge.)
  const float FDx = float(X1 - X0), FDy = float(Y1 - Y0);
  const float Slope = FDx / FDy, K = 255.0f * FDy / std::fabs(FDx);
  const int32_t Sign = Dir >> 31;  // 0 or -1: D = (|D| ^ Sign) - Sign
  const float KCol = std::min(K * float(kOne), float(kFontFullCover));
  const int32_t DSC = (int32_t(KCol) ^ Sign) - Sign;  // a whole column's part
  auto Rows = [&](auto Order) QV_RASTER_LAMBDA {
    constexpr int O = decltype(Order)::value;
    auto Piece = [&](int32_t* R, int32_t XA, int32_t XB, int32_t H) QV_RASTER_LAMBDA {
      const int32_t A = O > 0 ? XA : XB, B = O > 0 ? XB : XA;
      const int32_t D = H * Dir;
      const int32_t Ai = A >> kShift, Left = Ai << kShift;
      if (B <= Left + kOne) {
        const int32_t M = (D * (XA + XB - 2 * Left)) >> (kShift + 1);
        R[Ai] += D - M, R[Ai + 1] += M;
        return;
      }
      const int32_t FA = A - Left;
      // Held to the row's part before the conversion: K grows without bound as a line steepens.
      const int32_t D0Mag = int32_t(std::min(float(kOne - FA) * K, float(H * 255)));
      const int32_t D0 = (D0Mag ^ Sign) - Sign;
      const int32_t M0 = (D0 * (FA + kOne)) >> (kShift + 1);
      R[Ai] += D0 - M0;
      const int32_t Bi = (B - 1) >> kShift, FB = B - (Bi << kShift);
      if (Bi == Ai + 1) {
        const int32_t DL = D - D0, ML = (DL * FB) >> (kShift + 1);
        R[Ai + 1] += M0 + DL - ML, R[Ai + 2] += ML;
        return;
      }
      const int32_t Half = DSC >> 1;
      R[Ai + 1] += M0 + DSC - Half;
      QV_RASTER_SHORT_LOOP
      for (int32_t I = Ai + 2; I < Bi; ++I) R[I] += DSC;
      const int32_t DL = D - D0 - (Bi - Ai - 1) * DSC, ML = (DL * FB) >> (kShift + 1);
      R[Bi] += Half + DL - ML, R[Bi + 1] += ML;
    };
    float T = float(First);
    int32_t X = X0 + int32_t(Slope * T);
    Piece(Row, X0, X, First);
    for (++Y, Row += Stride; Y < YLast; ++Y, Row += Stride) {
      T += float(kOne);
      const int32_t XNext = X0 + int32_t(Slope * T);
      Piece(Row, X, XNext, kOne);
      X = XNext;
    }
    Piece(Row, X, X1, Last);
  };
  if (X1 > X0) Rows(std::integral_constant<int, 1>());
  else Rows(std::integral_constant<int, -1>());
}

// The lines between consecutive points of a polyline (x, y pairs), in one loop with the
// accumulation's address and stride in registers.
QV_RASTER_HOT void DrawPolyline(int32_t* Acc, size_t Stride, const int32_t* P, size_t N) {
  if (N < 2) return;
  int32_t X = P[0], Y = P[1];
  for (size_t K = 1; K < N; ++K) {
    const int32_t NX = P[2 * K], NY = P[2 * K + 1];
    if (NY != Y) DrawLine(Acc, Stride, X, Y, NX, NY);
    X = NX, Y = NY;
  }
}

// 1 / N for the chord counts, without a division per curve.
struct InverseTable {
  float V[65] = {};
  constexpr InverseTable() {
    for (int32_t N = 1; N <= 64; ++N) V[N] = 1.0f / float(N);
  }
  constexpr float operator[](int32_t N) const { return V[N]; }
};
constexpr InverseTable kInverse;

// The quadratic from (X0, Y0) through control (Cx, Cy) to (X1, Y1), fixed point, as N chords whose
// ends after the first go to Emit(x, y). A chord strays at most |E| / (4 N^2) from its piece of the
// curve, E = P0 - 2C + P1: the least N (1 to 64) with N^2 >= 2.5 |E| pixels keeps that under 1/10
// pixel, compared squared: N^4 >= 6.25 |E|^2. Small curves (the usual ones) decide in integers.
template <typename EmitFn>
QV_RASTER_INLINE void FlattenQuad(int32_t X0, int32_t Y0, int32_t Cx, int32_t Cy, int32_t X1, int32_t Y1,
                                  EmitFn&& Emit) {
  const int32_t Ex = X0 - 2 * Cx + X1, Ey = Y0 - 2 * Cy + Y1;
  const uint32_t AEx = uint32_t(Ex < 0 ? -Ex : Ex), AEy = uint32_t(Ey < 0 ? -Ey : Ey);
  int32_t N;
  if ((AEx | AEy) < 0x8000u) {
    // |E|^2 in 1/1024^2 pixels: N = 1 up to 0.16 px^2 (|E| 0.4 px), N = 2 up to 2.56 px^2.
    const uint32_t E2 = AEx * AEx + AEy * AEy;
    N = E2 <= 167772u ? 1 : E2 <= 2684354u ? 2 : 0;
  } else {
    N = 0;
  }
  if (N == 1) return Emit(X1, Y1);
  if (N == 2) {  // through the curve's middle, (P0 + 2C + P1) / 4, which lies inside the hull
    Emit((X0 + 2 * Cx + X1 + 2) >> 2, (Y0 + 2 * Cy + Y1 + 2) >> 2);
    return Emit(X1, Y1);
  }
  const float Fx = float(Ex) * (1.0f / float(kOne)), Fy = float(Ey) * (1.0f / float(kOne));
  const float Need = 6.25f * (Fx * Fx + Fy * Fy);
  N = 3;
  while (N < 64 && float(N * N) * float(N * N) < Need) ++N;
  // Forward differences, B(t) = P0 + 2t(C - P0) + t^2 E, in fixed-point units as floats; their sums
  // may stray from the hull by a rounding: y is held inside it (so no chord reaches a row beyond
  // its points'), x at the left edge.
  const float H = kInverse[N];
  float Dx = 2 * float(Cx - X0) * H + float(Ex) * H * H, Dy = 2 * float(Cy - Y0) * H + float(Ey) * H * H;
  const float DDx = 2 * float(Ex) * H * H, DDy = 2 * float(Ey) * H * H;
  const int32_t YLo = std::min(std::min(Y0, Y1), Cy), YHi = std::max(std::max(Y0, Y1), Cy);
  float Px = float(X0), Py = float(Y0);
  for (int32_t I = 1; I < N; ++I) {
    Px += Dx, Py += Dy;
    Dx += DDx, Dy += DDy;
    const int32_t Qx = std::max(RoundToInt(Px), 0);
    const int32_t Qy = std::min(std::max(RoundToInt(Py), YLo), YHi);
    Emit(Qx, Qy);
  }
  Emit(X1, Y1);
}
}  // namespace

void FontRaster::Line(float X0, float Y0, float X1, float Y1) {
  const float W = float(FWidth), H = float(FHeight);
  const int32_t A = ToFixed(std::clamp(X0, 0.0f, W)), B = ToFixed(std::clamp(Y0, 0.0f, H));
  const int32_t C = ToFixed(std::clamp(X1, 0.0f, W)), D = ToFixed(std::clamp(Y1, 0.0f, H));
  FRowLo = 0, FRowHi = FHeight;
  if (B != D) DrawLine(FAcc.data(), size_t(FStride), A, B, C, D);
}

void FontRaster::Quad(float X0, float Y0, float Cx, float Cy, float X1, float Y1) {
  const float W = float(FWidth), H = float(FHeight);
  auto X = [W](float V) { return ToFixed(std::clamp(V, 0.0f, W)); };
  auto Y = [H](float V) { return ToFixed(std::clamp(V, 0.0f, H)); };
  int32_t Px = X(X0), Py = Y(Y0);
  FRowLo = 0, FRowHi = FHeight;
  int32_t* const Acc = FAcc.data();
  const size_t Stride = size_t(FStride);
  FlattenQuad(Px, Py, X(Cx), Y(Cy), X(X1), Y(Y1), [&](int32_t Qx, int32_t Qy) {
    if (Qy != Py) DrawLine(Acc, Stride, Px, Py, Qx, Qy);
    Px = Qx, Py = Qy;
  });
}

QV_RASTER_HOT void FontRaster::Contours(const FontPoint* Points, const uint8_t* On, size_t Count, const uint16_t* Ends,
                          size_t EndCount, float Dx, float Dy, const float* YRange) {
  // The points go to fixed point once; each contour then becomes a polyline (curves as their
  // chords) in a buffer, drawn by one loop of lines: one copy of the line code, no call per chord.
  // A long contour is drawn in pieces.
  constexpr size_t kPiece = 4096;
  if (!Count || !EndCount) return;
  {
    // The rows the points span (curves stay in their points' hull): the resolve reads only those.
    float Lo = Points[0].Y, Hi = Lo;
    if (YRange) Lo = YRange[0], Hi = YRange[1];
    else
      for (size_t I = 1; I < Count; ++I) Lo = std::min(Lo, Points[I].Y), Hi = std::max(Hi, Points[I].Y);
    Lo += Dy, Hi += Dy;
    const int32_t RowLo = Lo > 0 ? int32_t(Lo) : 0;
    const int32_t RowHi = Hi < float(FHeight) ? CeilToInt(std::max(Hi, 0.0f)) : FHeight;
    FRowLo = std::min(FRowLo, RowLo), FRowHi = std::max(FRowHi, RowHi);
  }
  if (FFixed.size() < 2 * Count + 4) FFixed.resize(2 * Count + 4);
  int32_t* const Fix = FFixed.data();
  {
    size_t I = 0;
#if defined(__SSE2__)
    // Two points per vector: (p + d) 1024, at least 0, rounded to nearest (the processor's mode).
    const __m128 Move = _mm_setr_ps(Dx, Dy, Dx, Dy), Scale = _mm_set1_ps(float(kOne)), Zero = _mm_setzero_ps();
    const float* F = reinterpret_cast<const float*>(Points);
    auto Two = [&](size_t K) {
      const __m128 V = _mm_max_ps(_mm_mul_ps(_mm_add_ps(_mm_loadu_ps(F + 2 * K), Move), Scale), Zero);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(Fix + 2 * K), _mm_cvtps_epi32(V));
    };
    // Four points a step: a glyph's few dozen points make the loop's own count and branch a good
    // part of the pass.
    for (; I + 4 <= Count; I += 4) Two(I), Two(I + 2);
    if (I + 2 <= Count) Two(I), I += 2;
#endif
    for (; I < Count; ++I) Fix[2 * I] = ToFixed(Points[I].X + Dx), Fix[2 * I + 1] = ToFixed(Points[I].Y + Dy);
  }
  if (FPoly.size() < 2 * (kPiece + 66)) FPoly.resize(2 * (kPiece + 66));
  int32_t* const Poly = FPoly.data();
  int32_t* const Acc = FAcc.data();
  const size_t Stride = size_t(FStride);
  size_t Start = 0;
  for (size_t C = 0; C < EndCount; ++C) {
    const size_t E = Ends[C];
    if (E + 1 <= Start || E >= Count) break;
    const size_t N = E + 1 - Start;
    const int32_t* P = Fix + 2 * Start;
    const uint8_t* PO = On + Start;
    Start = E + 1;
    // Start on an on-curve point, or on the implied midpoint when there is none before the first.
    size_t First = 0;
    while (First < N && !PO[First]) ++First;
    if (First == N) {
      if (N < 2) continue;  // a lone off-curve point fills nothing
      First = 0;
    }
    const bool Real = PO[First] != 0;
    const int32_t Sx = Real ? P[2 * First] : (P[0] + P[2 * N - 2]) >> 1;
    const int32_t Sy = Real ? P[2 * First + 1] : (P[1] + P[2 * N - 1]) >> 1;
    // The chords go to Tail, a local pointer (a counter shared with a called function would live in memory).
    int32_t* Tail = Poly;
    Tail[0] = Sx, Tail[1] = Sy, Tail += 2;
    int32_t CurX = Sx, CurY = Sy, CtrlX = 0, CtrlY = 0;
    bool HaveCtrl = false;
    auto Chord = [&Tail](int32_t X, int32_t Y) QV_RASTER_LAMBDA { Tail[0] = X, Tail[1] = Y, Tail += 2; };
    auto Step = [&](int32_t QX, int32_t QY, bool QOn, auto Check) QV_RASTER_LAMBDA {
      // Room for the 64 chords of a curve at most; a long contour goes in pieces.
      if (decltype(Check)::value && Tail > Poly + 2 * kPiece) {
        DrawPolyline(Acc, Stride, Poly, size_t(Tail - Poly) / 2);
        Poly[0] = Tail[-2], Poly[1] = Tail[-1];
        Tail = Poly + 2;
      }
      if (!QOn) {
        if (HaveCtrl) {  // two off-curve points in a row: the on-curve midpoint between them
          const int32_t MX = (CtrlX + QX) >> 1, MY = (CtrlY + QY) >> 1;
          FlattenQuad(CurX, CurY, CtrlX, CtrlY, MX, MY, Chord);
          CurX = MX, CurY = MY;
        }
        CtrlX = QX, CtrlY = QY;
        HaveCtrl = true;
        return;
      }
      if (HaveCtrl) FlattenQuad(CurX, CurY, CtrlX, CtrlY, QX, QY, Chord);
      else Chord(QX, QY);
      CurX = QX, CurY = QY;
      HaveCtrl = false;
    };
    // With a real starting point the walk begins after it and wraps round to it; else it begins at
    // point 0, just after the midpoint, and takes every point.
    // A contour whose every point could take the most chords and still fit in the buffer needs no
    // check of its room (nearly every glyph contour: up to 62 points).
    auto Walk = [&](auto Check) QV_RASTER_LAMBDA {
      if (Real) {
        for (size_t I = First + 1; I < N; ++I) Step(P[2 * I], P[2 * I + 1], PO[I] != 0, Check);
        for (size_t I = 0; I < First; ++I) Step(P[2 * I], P[2 * I + 1], PO[I] != 0, Check);
      } else {
        for (size_t I = 0; I < N; ++I) Step(P[2 * I], P[2 * I + 1], PO[I] != 0, Check);
      }
      Step(Sx, Sy, true, Check);  // closing
    };
    if ((N + 2) * 64 <= kPiece) Walk(std::false_type());
    else Walk(std::true_type());
    DrawPolyline(Acc, Stride, Poly, size_t(Tail - Poly) / 2);
  }
}

void FontRaster::Resolve(std::vector<float>& Coverage) const {
  Coverage.resize(size_t(FWidth) * size_t(FHeight));
  const size_t Stride = size_t(FStride);
  for (int32_t Y = 0; Y < FHeight; ++Y) {
    const int32_t* Row = FAcc.data() + size_t(Y) * Stride;
    float* Out = Coverage.data() + size_t(Y) * size_t(FWidth);
    int32_t Sum = 0;
    for (int32_t X = 0; X < FWidth; ++X) {
      Sum += Row[X];
      Out[X] = std::min(1.0f, float(Sum < 0 ? -Sum : Sum) * (1.0f / float(kFontFullCover)));
    }
  }
}

void FontRaster::ResolveBytesScalar(uint8_t* Out, const uint8_t* Tone, int32_t* Ink) const {
  // Locals throughout: a byte store may alias any member, which would reload them per pixel.
  const int32_t W = FWidth, H = FHeight;
  const size_t Stride = size_t(FStride);
  const int32_t* Acc = FAcc.data();
  int32_t IL = W, IT = H, IR = 0, IB = 0;
  for (int32_t Y = 0; Y < H; ++Y) {
    const int32_t* Row = Acc + size_t(Y) * Stride;
    uint8_t* O = Out + size_t(Y) * size_t(W);
    int32_t Sum = 0;
    for (int32_t X = 0; X < W; ++X) {
      Sum += Row[X];
      const uint8_t I = FontCoverByte(Sum);
      const uint8_t B = Tone ? Tone[I] : I;
      O[X] = B;
      if (B) IL = std::min(IL, X), IR = std::max(IR, X + 1), IT = std::min(IT, Y), IB = Y + 1;
    }
  }
  Ink[0] = IL, Ink[1] = IT, Ink[2] = IR, Ink[3] = IB;
}

#if defined(__SSE2__)
namespace {
// A row's running sums start at half a step (the carry into its first group) so that each is
// rounded by the shift alone: floor((S + 512) / 1024).
QV_RASTER_INLINE __m128i RowCarry() { return _mm_set1_epi32(kOne / 2); }

// Sixteen pixels of a row: the running sums (carried from the left in Carry, which holds the
// rounding's half step), the accumulation emptied behind, then bytes: the sums shifted by 10 bits,
// narrowed with saturation to 16 bits, their magnitude (max(v, -v)), narrowed with saturation to bytes.
QV_RASTER_INLINE __m128i ResolveGroup(int32_t* A, __m128i& Carry) {
  const __m128i Zero = _mm_setzero_si128();
  auto Prefix = [](__m128i V) {
    V = _mm_add_epi32(V, _mm_slli_si128(V, 4));
    return _mm_add_epi32(V, _mm_slli_si128(V, 8));
  };
  auto Round = [&](__m128i V) { return _mm_srai_epi32(V, kShift); };
  auto Abs16 = [&](__m128i V) { return _mm_max_epi16(V, _mm_sub_epi16(Zero, V)); };
  __m128i* P = reinterpret_cast<__m128i*>(A);
  __m128i V0 = _mm_loadu_si128(P), V1 = _mm_loadu_si128(P + 1), V2 = _mm_loadu_si128(P + 2), V3 = _mm_loadu_si128(P + 3);
  _mm_storeu_si128(P, Zero), _mm_storeu_si128(P + 1, Zero), _mm_storeu_si128(P + 2, Zero), _mm_storeu_si128(P + 3, Zero);
  // Each vector's own running sums and total first; the carry then passes by one add a vector.
  V0 = Prefix(V0), V1 = Prefix(V1), V2 = Prefix(V2), V3 = Prefix(V3);
  const __m128i C1 = _mm_add_epi32(Carry, _mm_shuffle_epi32(V0, 0xFF));
  const __m128i C2 = _mm_add_epi32(C1, _mm_shuffle_epi32(V1, 0xFF));
  const __m128i C3 = _mm_add_epi32(C2, _mm_shuffle_epi32(V2, 0xFF));
  V0 = _mm_add_epi32(V0, Carry), V1 = _mm_add_epi32(V1, C1), V2 = _mm_add_epi32(V2, C2);
  Carry = _mm_add_epi32(C3, _mm_shuffle_epi32(V3, 0xFF));
  V3 = _mm_add_epi32(V3, C3);
  const __m128i L = Abs16(_mm_packs_epi32(Round(V0), Round(V1))), H = Abs16(_mm_packs_epi32(Round(V2), Round(V3)));
  return _mm_packus_epi16(L, H);
}

QV_RASTER_INLINE __m128i ToneGroup(__m128i Bytes, const uint8_t* Tone) {
  alignas(16) uint8_t T[16];
  _mm_store_si128(reinterpret_cast<__m128i*>(T), Bytes);
  for (uint8_t& B : T) B = Tone[B];
  return _mm_load_si128(reinterpret_cast<const __m128i*>(T));
}

// Eight pixels, a row's only ones (its sums start from the half step): as ResolveGroup over the
// first eight cells, sixteen emptied (a narrow row's line deposits reach two cells past its pixels).
QV_RASTER_INLINE __m128i ResolveGroup8(int32_t* A) {
  const __m128i Zero = _mm_setzero_si128();
  __m128i* P = reinterpret_cast<__m128i*>(A);
  __m128i V0 = _mm_loadu_si128(P), V1 = _mm_loadu_si128(P + 1);
  _mm_storeu_si128(P, Zero), _mm_storeu_si128(P + 1, Zero), _mm_storeu_si128(P + 2, Zero), _mm_storeu_si128(P + 3, Zero);
  V0 = _mm_add_epi32(V0, _mm_cvtsi32_si128(kOne / 2));  // the half step, carried into every sum
  V0 = _mm_add_epi32(V0, _mm_slli_si128(V0, 4));
  V0 = _mm_add_epi32(V0, _mm_slli_si128(V0, 8));
  V1 = _mm_add_epi32(V1, _mm_slli_si128(V1, 4));
  V1 = _mm_add_epi32(V1, _mm_slli_si128(V1, 8));
  V1 = _mm_add_epi32(V1, _mm_shuffle_epi32(V0, 0xFF));
  const __m128i S = _mm_packs_epi32(_mm_srai_epi32(V0, kShift), _mm_srai_epi32(V1, kShift));
  return _mm_packus_epi16(_mm_max_epi16(S, _mm_sub_epi16(Zero, S)), Zero);
}

template <bool HasTone>
QV_RASTER_INLINE __m128i ToneIf(__m128i Bytes, const uint8_t* Tone) {
  return HasTone ? ToneGroup(Bytes, Tone) : Bytes;
}
}  // namespace

template <bool HasTone>
QV_RASTER_HOT void FontRaster::ResolveBytesSse2(uint8_t* Out, const uint8_t* Tone, int32_t* Ink, bool Slack) {
  // Locals throughout: a byte store may alias any member, which would reload them per pixel.
  const int32_t W = FWidth, H = FHeight, AccStride = FStride;
  const int32_t Lo = std::max(0, FRowLo), Hi = std::min(H, FRowHi);
  const size_t Stride = size_t(AccStride);
  const size_t Room = size_t(W) * size_t(H) + (Slack ? 15 : 0);  // bytes Out may take
  int32_t* Acc = FAcc.data();
  const __m128i ZeroI = _mm_setzero_si128();
  const __m128i Lanes = _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  const int32_t Full = W & ~15;
  const __m128i TailMask = _mm_cmplt_epi8(Lanes, _mm_set1_epi8(char(W - Full)));
  const size_t Groups = size_t(W + 15) / 16;
  int32_t IL = W, IT = H, IR = 0, IB = 0;
  // Rows nothing was drawn into are zero, their accumulation untouched.
  ClearRowsOutside(Out, W, H, Lo, Hi);
  auto Tail = [&](uint8_t* O, int32_t Y, int32_t X, __m128i Bytes) {
    StoreLastGroup(O + X, Bytes, W - X, size_t(Y) * size_t(W) + size_t(X) + 16 <= Room);
  };
  auto ClearRight = [&](int32_t* Row, int32_t X) {
    for (; X < AccStride; X += 4) _mm_storeu_si128(reinterpret_cast<__m128i*>(Row + X), ZeroI);
  };
  if (Groups == 1) {
    // One group a row: its column ink stays in a register.
    const __m128i OneMask = _mm_cmplt_epi8(Lanes, _mm_set1_epi8(char(W)));  // W is 1 to 16
    __m128i ColumnInk = ZeroI;
    for (int32_t Y = Lo; Y < Hi; ++Y) {
      int32_t* Row = Acc + size_t(Y) * Stride;
      __m128i Carry = RowCarry();
      const __m128i Raw = W <= 8 ? ResolveGroup8(Row) : ResolveGroup(Row, Carry);
      const __m128i Bytes = ToneIf<HasTone>(_mm_and_si128(Raw, OneMask), Tone);
      Tail(Out + size_t(Y) * size_t(W), Y, 0, Bytes);
      ColumnInk = _mm_or_si128(ColumnInk, Bytes);
      if (_mm_movemask_epi8(_mm_cmpeq_epi8(Bytes, ZeroI)) != 0xFFFF) IT = std::min(IT, Y), IB = Y + 1;
    }
    if (AccStride > 16)  // right of the group (rows of more than 14 pixels)
      for (int32_t Y = Lo; Y < Hi; ++Y) ClearRight(Acc + size_t(Y) * Stride, 16);
    if (IB > IT) {
      alignas(16) uint8_t Columns[16];
      _mm_store_si128(reinterpret_cast<__m128i*>(Columns), ColumnInk);
      InkColumns(Columns, 1, IL, IR);
    }
  } else {
    // Several groups a row. The left and right ink come from the first and the last group's
    // columns, kept in registers; only when one of them has no ink in any row (a control point
    // far out beside the curve) are the bitmap's columns scanned.
    const int32_t LastX = (W - 1) & ~15;  // the last group, 16 or more
    const bool LastFull = LastX + 16 <= W;
    __m128i ColFirst = ZeroI, ColLast = ZeroI;
    for (int32_t Y = Lo; Y < Hi; ++Y) {
      int32_t* Row = Acc + size_t(Y) * Stride;
      uint8_t* O = Out + size_t(Y) * size_t(W);
      __m128i Carry = RowCarry();
      __m128i Bytes = ToneIf<HasTone>(ResolveGroup(Row, Carry), Tone);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(O), Bytes);
      ColFirst = _mm_or_si128(ColFirst, Bytes);
      __m128i RowInk = Bytes;
      for (int32_t X = 16; X < LastX; X += 16) {
        Bytes = ToneIf<HasTone>(ResolveGroup(Row + X, Carry), Tone);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(O + X), Bytes);
        RowInk = _mm_or_si128(RowInk, Bytes);
      }
      Bytes = ResolveGroup(Row + LastX, Carry);
      if (LastFull) {
        Bytes = ToneIf<HasTone>(Bytes, Tone);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(O + LastX), Bytes);
      } else {
        // The row's last pixels, the lanes past its end cut. Their bytes land in the rows below,
        // which are written later; at the end of the bitmap without slack they go one by one.
        Bytes = ToneIf<HasTone>(_mm_and_si128(Bytes, TailMask), Tone);
        Tail(O, Y, LastX, Bytes);
      }
      ColLast = _mm_or_si128(ColLast, Bytes);
      RowInk = _mm_or_si128(RowInk, Bytes);
      ClearRight(Row, LastX + 16);  // right of the last group
      if (_mm_movemask_epi8(_mm_cmpeq_epi8(RowInk, ZeroI)) != 0xFFFF) IT = std::min(IT, Y), IB = Y + 1;
    }
    if (IB > IT) {
      auto Inked = [](__m128i V) { return uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(V, _mm_setzero_si128()))) ^ 0xFFFFu; };
      auto ColumnInked = [&](int32_t X) {
        for (int32_t Y = IT; Y < IB; ++Y)
          if (Out[size_t(Y) * size_t(W) + size_t(X)]) return true;
        return false;
      };
      if (const uint32_t M = Inked(ColFirst)) IL = __builtin_ctz(M);
      else for (IL = 16; !ColumnInked(IL); ++IL) {}
      if (const uint32_t M = Inked(ColLast)) IR = LastX + 32 - __builtin_clz(M);
      else for (IR = LastX; !ColumnInked(IR - 1); --IR) {}
    }
  }
  Ink[0] = IL, Ink[1] = IT, Ink[2] = IR, Ink[3] = IB;
  FClean = true;
}
#endif
void FontRaster::ResolveBytes(uint8_t* Out, const uint8_t* Tone, int32_t* Ink, bool Slack, FontSimd Simd) {
#if defined(__SSE2__)
  if ((Simd == FontSimd::Avx2 || Simd == FontSimd::Best) && FontHasAvx2()) {
    const size_t Need = size_t(FWidth + 15) / 16 * 16;
    if (FColumns.size() < Need) FColumns.resize(Need);
    if (FontResolveBytesAvx2(FAcc.data(), FStride, FWidth, FHeight, FRowLo, FRowHi, Out, Tone, Ink, Slack,
                             FColumns.data())) {
      FClean = true;
      return;
    }
  }
  if (Tone) ResolveBytesSse2<true>(Out, Tone, Ink, Slack);
  else ResolveBytesSse2<false>(Out, Tone, Ink, Slack);
#else
  (void)Slack, (void)Simd;
  ResolveBytesScalar(Out, Tone, Ink);
  std::fill(FAcc.begin(), FAcc.end(), 0);
  FClean = true;
#endif
}
