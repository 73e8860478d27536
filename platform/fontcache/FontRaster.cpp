#include "FontRaster.h"
#include "FontSimd.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

void FontRaster::Reset(int32_t Width, int32_t Height) {
  FWidth = std::max(0, Width);
  FHeight = std::max(0, Height);
  FStride = (FWidth + 2 + 15) & ~15;
  const size_t Need = size_t(FStride) * size_t(FHeight);
  if (!FClean) std::fill(FAcc.begin(), FAcc.end(), 0.0f);
  if (FAcc.size() < Need) FAcc.resize(Need, 0.0f);
  FClean = false;
  FRowLo = FHeight, FRowHi = 0;
}

#if defined(__GNUC__)
#define QV_RASTER_INLINE inline __attribute__((always_inline))
#define QV_RASTER_LAMBDA __attribute__((always_inline))
#else
#define QV_RASTER_INLINE inline
#define QV_RASTER_LAMBDA
#endif

namespace {
// An int32_t as a float through the packed conversion, which writes its whole register: the scalar
// one (cvtsi2ss) keeps the register's upper lanes and so waits on whatever last wrote it, a chain
// through the row loops that some compilers do not break.
inline float ToFloat(int32_t I) {
#if defined(__SSE2__)
  return _mm_cvtss_f32(_mm_cvtepi32_ps(_mm_cvtsi32_si128(I)));
#else
  return float(I);
#endif
}

// floor and ceil for the non-negative values a clamped line has, without a libm call.
inline int32_t FloorPos(float V) { return int32_t(V); }
inline int32_t CeilPos(float V) {
  int32_t I = int32_t(V);
  return I + (ToFloat(I) < V);
}

// Lines whose x moves less than this per row are drawn as vertical ones: the error is far below
// a byte of coverage, and the inverse slope below stays finite.
constexpr float kSteep = 1e-6f;

// The chords a curve needs: the least N (1 to 64) with N^4 >= Need. A search, as Need is small for
// nearly every curve: square roots instead cost more time in their latency than they save.
inline int32_t ChordCount(float Need) {
  if (!(Need > 1.0f)) return 1;  // also NaN
  if (Need <= 16.0f) return 2;
  int32_t N = 3;
  while (N < 64 && float(N * N) * float(N * N) < Need) ++N;
  return N;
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

// The quadratic from (X0, Y0) through control (Cx, Cy) to (X1, Y1) as N chords, N chosen once per
// curve: a chord strays at most |P0 - 2C + P1| / (4 N^2) from its piece of the curve, which
// N^2 >= 2.5 |P0 - 2C + P1| keeps under 1/10 pixel; compared squared to need one square root less.
template <typename LineFn>
QV_RASTER_INLINE void FlattenQuad(float X0, float Y0, float Cx, float Cy, float X1, float Y1, LineFn&& Line) {
  const float Ex = X0 - 2 * Cx + X1, Ey = Y0 - 2 * Cy + Y1;
  const int32_t N = ChordCount(6.25f * (Ex * Ex + Ey * Ey));
  if (N == 1) return Line(X0, Y0, X1, Y1);
  if (N == 2) {  // the usual split of small glyphs: through the curve's middle, (P0 + 2C + P1) / 4
    const float Mx = 0.25f * (X0 + X1) + 0.5f * Cx, My = 0.25f * (Y0 + Y1) + 0.5f * Cy;
    Line(X0, Y0, Mx, My);
    return Line(Mx, My, X1, Y1);
  }
  // Forward differences: B(t) = P0 + 2t(C - P0) + t^2 (P0 - 2C + P1). Their sums may stray from
  // the curve's hull by a rounding: y is held inside it, so that no chord reaches a row above or
  // below its points' (the middle of two chords above cannot stray: each step of it rounds within).
  const float H = kInverse[N];
  float Dx = 2 * (Cx - X0) * H + Ex * H * H, Dy = 2 * (Cy - Y0) * H + Ey * H * H;
  const float DDx = 2 * Ex * H * H, DDy = 2 * Ey * H * H;
  const float YLo = std::min(std::min(Y0, Y1), Cy), YHi = std::max(std::max(Y0, Y1), Cy);
  float Px = X0, Py = Y0;
  for (int32_t I = 1; I < N; ++I) {
    const float Qx = Px + Dx, Qy = std::min(std::max(Py + Dy, YLo), YHi);
    Line(Px, Py, Qx, Qy);
    Px = Qx, Py = Qy;
    Dx += DDx, Dy += DDy;
  }
  Line(Px, Py, X1, Y1);
}
}  // namespace

namespace {
// One row's part of a line, from x A to x B (either order) over the row's height times its
// direction, D: per pixel the area to its right, as deposits that the running sum turns into
// coverage.
// DS is D / |XB - XA| for the multi-column case; Lazy: it is computed here, when needed, instead.
// Order: +1 when XA <= XB is known, -1 when XA >= XB is, 0 when either may hold. (A line's x moves
// one way, so its rows' pieces are in the order of its slope's sign; where sums of the slope end a
// hair past the end, the piece is inside one column, which takes either order.)
template <bool Lazy = false, int Order = 0>
QV_RASTER_INLINE void RowPiece(float* Row, float XA, float XB, float D, float DS) {
  const float A = Order > 0 ? XA : Order < 0 ? XB : std::min(XA, XB);
  const float B = Order > 0 ? XB : Order < 0 ? XA : std::max(XA, XB);
  const int32_t Ai = FloorPos(A);
  const float AFloor = ToFloat(Ai);
  if (B <= AFloor + 1) {
    // Inside one pixel column: the trapezoid's area splits at its mean x.
    const float Mid = D * (0.5f * (XA + XB) - AFloor);
    Row[Ai] += D - Mid;
    Row[Ai + 1] += Mid;
    return;
  }
  // Across columns: triangle in the first, slabs of DS (D over the row's width) each, triangle in
  // the last; the last but one takes what makes the row's sum exactly D.
  if (Lazy) DS = D / (B - A);
  const int32_t Bi = CeilPos(B);
  const float AFrac = 1 - (A - AFloor);
  const float A0 = 0.5f * DS * AFrac * AFrac;
  const float BFrac = B - ToFloat(Bi) + 1;
  const float Am = 0.5f * DS * BFrac * BFrac;
  Row[Ai] += A0;
  if (Bi == Ai + 2) {
    Row[Ai + 1] += D - A0 - Am;
  } else {
    const float A1 = DS * (0.5f + AFrac);
    Row[Ai + 1] += A1 - A0;
    for (int32_t I = Ai + 2; I < Bi - 1; ++I) Row[I] += DS;
    const float A2 = A1 + ToFloat(Bi - Ai - 3) * DS;
    Row[Bi - 1] += D - A2 - Am;
  }
  Row[Bi] += Am;
}
}  // namespace

// The accumulation holds coverage times 255, the scale of the bytes it becomes: the direction of a
// line is +-255.
namespace {
// A line inside the raster of accumulation Acc (Stride floats a row).
QV_RASTER_INLINE void DrawLine(float* Acc, size_t Stride, float X0, float Y0, float X1, float Y1) {
  if (Y0 == Y1) return;
  float Dir = 255;
  if (Y0 > Y1) {
    std::swap(X0, X1);
    std::swap(Y0, Y1);
    Dir = -255;
  }
  int32_t Y = FloorPos(Y0);
  const int32_t YLast = CeilPos(Y1) - 1;  // the row holding the end
  float* Row = Acc + size_t(Y) * Stride;
  // Within one row (most chords of small glyphs): no slope needed.
  if (Y == YLast) return RowPiece<true>(Row, X0, X1, (Y1 - Y0) * Dir, 0);
  const float DxDy = (X1 - X0) / (Y1 - Y0);
  if (std::fabs(DxDy) < kSteep) {
    // Vertical: the same two cells in every row, split at the fraction of x.
    const float Xm = 0.5f * (X0 + X1);
    const int32_t Xi = FloorPos(Xm);
    const float F = Xm - ToFloat(Xi);
    float D = (ToFloat(Y + 1) - Y0) * Dir;
    Row[Xi] += D - D * F, Row[Xi + 1] += D * F;
    const float Right = Dir * F, Left = Dir - Right;
    for (++Y, Row += Stride; Y < YLast; ++Y, Row += Stride) Row[Xi] += Left, Row[Xi + 1] += Right;
    D = (Y1 - ToFloat(YLast)) * Dir;
    Row[Xi] += D - D * F, Row[Xi + 1] += D * F;
    return;
  }
  const float DS = Dir / std::fabs(DxDy);
  // The first row from Y0 down, the full rows, the last row up to Y1 (ending exactly on X1); the
  // pieces in the order of the slope's sign.
  auto Rows = [&](auto Order) QV_RASTER_LAMBDA {
    constexpr int O = decltype(Order)::value;
    const float Dy = ToFloat(Y + 1) - Y0;
    float X = X0 + DxDy * Dy;
    RowPiece<false, O>(Row, X0, X, Dy * Dir, DS);
    for (++Y, Row += Stride; Y < YLast; ++Y, Row += Stride) {
      const float XNext = X + DxDy;
      RowPiece<false, O>(Row, X, XNext, Dir, DS);
      X = XNext;
    }
    RowPiece<false, O>(Row, X, X1, (Y1 - ToFloat(YLast)) * Dir, DS);
  };
  if (DxDy > 0) Rows(std::integral_constant<int, 1>());
  else Rows(std::integral_constant<int, -1>());
}

// The lines between consecutive points of a polyline, in one loop with the accumulation's address
// and stride in registers.
void DrawPolyline(float* Acc, size_t Stride, const FontPoint* P, size_t N) {
  if (N < 2) return;
  FontPoint A = P[0];
  for (size_t K = 1; K < N; ++K) {
    const FontPoint B = P[K];
    DrawLine(Acc, Stride, A.X, A.Y, B.X, B.Y);
    A = B;
  }
}
}  // namespace

QV_RASTER_INLINE void FontRaster::LineInside(float X0, float Y0, float X1, float Y1) {
  DrawLine(FAcc.data(), size_t(FStride), X0, Y0, X1, Y1);
}

void FontRaster::Line(float X0, float Y0, float X1, float Y1) {
  const float W = float(FWidth), H = float(FHeight);
  X0 = std::clamp(X0, 0.0f, W);
  X1 = std::clamp(X1, 0.0f, W);
  Y0 = std::clamp(Y0, 0.0f, H);
  Y1 = std::clamp(Y1, 0.0f, H);
  FRowLo = 0, FRowHi = FHeight;
  LineInside(X0, Y0, X1, Y1);
}

void FontRaster::Quad(float X0, float Y0, float Cx, float Cy, float X1, float Y1) {
  FlattenQuad(X0, Y0, Cx, Cy, X1, Y1, [this](float A, float B, float C, float D) { Line(A, B, C, D); });
}

QV_RASTER_INLINE void FontRaster::QuadInside(float X0, float Y0, float Cx, float Cy, float X1, float Y1) {
  FlattenQuad(X0, Y0, Cx, Cy, X1, Y1,
              [this](float A, float B, float C, float D) { LineInside(A, B, C, D); });
}

void FontRaster::Contours(const FontPoint* Points, const uint8_t* On, size_t Count, const uint16_t* Ends,
                          size_t EndCount, float Dx, float Dy, const float* YRange) {
  // Each contour becomes a polyline (curves as their chords) in a buffer, drawn by one loop of
  // lines: one copy of the line code, no call per chord. A long contour is drawn in pieces.
  constexpr size_t kPiece = 1024;
  // The rows the points span (curves stay in their points' hull): the resolve reads only those.
  if (Count && EndCount) {
    float Lo = Points[0].Y, Hi = Lo;
    if (YRange) Lo = YRange[0], Hi = YRange[1];
    else
      for (size_t I = 1; I < Count; ++I) Lo = std::min(Lo, Points[I].Y), Hi = std::max(Hi, Points[I].Y);
    Lo += Dy, Hi += Dy;
    const int32_t RowLo = Lo > 0 ? FloorPos(Lo) : 0;
    const int32_t RowHi = Hi < float(FHeight) ? CeilPos(std::max(Hi, 0.0f)) : FHeight;
    FRowLo = std::min(FRowLo, RowLo), FRowHi = std::max(FRowHi, RowHi);
  }
  if (FPoly.size() < kPiece + 66) FPoly.resize(kPiece + 66);
  FontPoint* const Poly = FPoly.data();
  float* const Acc = FAcc.data();
  const size_t Stride = size_t(FStride);
  size_t Start = 0;
  for (size_t C = 0; C < EndCount; ++C) {
    const size_t E = Ends[C];
    if (E + 1 <= Start || E >= Count) break;
    const size_t N = E + 1 - Start;
    const FontPoint* P = Points + Start;
    const uint8_t* PO = On + Start;
    Start = E + 1;
    auto At = [&](size_t I) { return FontPoint{P[I].X + Dx, P[I].Y + Dy}; };
    // Start on an on-curve point, or on the implied midpoint when there is none before the first.
    size_t First = 0;
    while (First < N && !PO[First]) ++First;
    if (First == N) {
      if (N < 2) continue;  // a lone off-curve point fills nothing
      First = 0;
    }
    const bool Real = PO[First] != 0;
    const FontPoint S = Real ? At(First) : FontPoint{(P[0].X + P[N - 1].X) / 2 + Dx, (P[0].Y + P[N - 1].Y) / 2 + Dy};
    // The chords go to Tail, a local pointer (a counter shared with a called function would live in memory).
    FontPoint* Tail = Poly;
    *Tail++ = S;
    FontPoint Cur = S, Ctrl{};
    bool HaveCtrl = false;
    auto Chord = [&Tail](float, float, float X1, float Y1) { *Tail++ = {X1, Y1}; };
    auto Step = [&](FontPoint Q, bool QOn, auto Check) QV_RASTER_LAMBDA {
      // Room for the 64 chords of a curve at most; a long contour goes in pieces.
      if (decltype(Check)::value && Tail > Poly + kPiece) {
        DrawPolyline(Acc, Stride, Poly, size_t(Tail - Poly));
        Poly[0] = Tail[-1];
        Tail = Poly + 1;
      }
      if (!QOn) {
        if (HaveCtrl) {  // two off-curve points in a row: the on-curve midpoint between them
          const FontPoint M{(Ctrl.X + Q.X) / 2, (Ctrl.Y + Q.Y) / 2};
          FlattenQuad(Cur.X, Cur.Y, Ctrl.X, Ctrl.Y, M.X, M.Y, Chord);
          Cur = M;
        }
        Ctrl = Q;
        HaveCtrl = true;
        return;
      }
      if (HaveCtrl) FlattenQuad(Cur.X, Cur.Y, Ctrl.X, Ctrl.Y, Q.X, Q.Y, Chord);
      else *Tail++ = Q;
      Cur = Q;
      HaveCtrl = false;
    };
    // With a real starting point the walk begins after it and wraps round to it; else it begins at
    // point 0, just after the midpoint, and takes every point.
    // A contour whose every point could take the most chords and still fit in the buffer needs no
    // check of its room (the usual one: up to 15 points).
    auto Walk = [&](auto Check) QV_RASTER_LAMBDA {
      if (Real) {
        for (size_t I = First + 1; I < N; ++I) Step(At(I), PO[I] != 0, Check);
        for (size_t I = 0; I < First; ++I) Step(At(I), PO[I] != 0, Check);
      } else {
        for (size_t I = 0; I < N; ++I) Step(At(I), PO[I] != 0, Check);
      }
      Step(S, true, Check);  // closing
    };
    if ((N + 2) * 64 <= kPiece) Walk(std::false_type());
    else Walk(std::true_type());
    DrawPolyline(Acc, Stride, Poly, size_t(Tail - Poly));
  }
}

void FontRaster::Resolve(std::vector<float>& Coverage) const {
  Coverage.resize(size_t(FWidth) * size_t(FHeight));
  const size_t Stride = size_t(FStride);
  for (int32_t Y = 0; Y < FHeight; ++Y) {
    const float* Row = FAcc.data() + size_t(Y) * Stride;
    float* Out = Coverage.data() + size_t(Y) * size_t(FWidth);
    float Sum = 0;
    for (int32_t X = 0; X < FWidth; ++X) {
      Sum += Row[X];
      Out[X] = std::min(1.0f, std::fabs(Sum) * (1.0f / 255));
    }
  }
}

void FontRaster::ResolveBytesScalar(uint8_t* Out, const uint8_t* Tone, int32_t* Ink) const {
  // Locals throughout: a byte store may alias any member, which would reload them per pixel.
  const int32_t W = FWidth, H = FHeight;
  const size_t Stride = size_t(FStride);
  const float* Acc = FAcc.data();
  int32_t IL = W, IT = H, IR = 0, IB = 0;
  for (int32_t Y = 0; Y < H; ++Y) {
    const float* Row = Acc + size_t(Y) * Stride;
    uint8_t* O = Out + size_t(Y) * size_t(W);
    float Sum = 0;
    for (int32_t X = 0; X < W; ++X) {
      Sum += Row[X];
      float V = std::fabs(Sum);
      V = V < 255.0f ? V : 255.0f;
      const int32_t I = int32_t(V + 0.5f);
      const uint8_t B = Tone ? Tone[I] : uint8_t(I);
      O[X] = B;
      if (B) IL = std::min(IL, X), IR = std::max(IR, X + 1), IT = std::min(IT, Y), IB = Y + 1;
    }
  }
  Ink[0] = IL, Ink[1] = IT, Ink[2] = IR, Ink[3] = IB;
}

#if defined(__SSE2__)
namespace {
// Sixteen pixels of a row: the running sums (carried from the left in Carry), the accumulation
// emptied behind, |sum| capped at 255 and rounded to bytes.
QV_RASTER_INLINE __m128i ResolveGroup(float* A, __m128& Carry) {
  const __m128 Zero = _mm_setzero_ps(), Abs = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
  const __m128 K255 = _mm_set1_ps(255.0f);
  auto Prefix = [](__m128 V, __m128 From) {
    V = _mm_add_ps(V, _mm_castsi128_ps(_mm_slli_si128(_mm_castps_si128(V), 4)));
    V = _mm_add_ps(V, _mm_castsi128_ps(_mm_slli_si128(_mm_castps_si128(V), 8)));
    return _mm_add_ps(V, From);
  };
  auto ToInt = [&](__m128 V) { return _mm_cvtps_epi32(_mm_min_ps(_mm_and_ps(V, Abs), K255)); };
  __m128 V0 = _mm_loadu_ps(A), V1 = _mm_loadu_ps(A + 4), V2 = _mm_loadu_ps(A + 8), V3 = _mm_loadu_ps(A + 12);
  _mm_storeu_ps(A, Zero), _mm_storeu_ps(A + 4, Zero), _mm_storeu_ps(A + 8, Zero), _mm_storeu_ps(A + 12, Zero);
  V0 = Prefix(V0, Carry);
  V1 = Prefix(V1, _mm_shuffle_ps(V0, V0, 0xFF));
  V2 = Prefix(V2, _mm_shuffle_ps(V1, V1, 0xFF));
  V3 = Prefix(V3, _mm_shuffle_ps(V2, V2, 0xFF));
  Carry = _mm_shuffle_ps(V3, V3, 0xFF);
  return _mm_packus_epi16(_mm_packs_epi32(ToInt(V0), ToInt(V1)), _mm_packs_epi32(ToInt(V2), ToInt(V3)));
}

QV_RASTER_INLINE __m128i ToneGroup(__m128i Bytes, const uint8_t* Tone) {
  alignas(16) uint8_t T[16];
  _mm_store_si128(reinterpret_cast<__m128i*>(T), Bytes);
  for (uint8_t& B : T) B = Tone[B];
  return _mm_load_si128(reinterpret_cast<const __m128i*>(T));
}
}  // namespace

template <bool HasTone>
void FontRaster::ResolveBytesSse2(uint8_t* Out, const uint8_t* Tone, int32_t* Ink, bool Slack) {
  // Locals throughout: a byte store may alias any member, which would reload them per pixel.
  const int32_t W = FWidth, H = FHeight, AccStride = FStride;
  const int32_t Lo = std::max(0, FRowLo), Hi = std::min(H, FRowHi);
  const size_t Stride = size_t(AccStride);
  const size_t Room = size_t(W) * size_t(H) + (Slack ? 15 : 0);  // bytes Out may take
  float* Acc = FAcc.data();
  const __m128i ZeroI = _mm_setzero_si128();
  const __m128i Lanes = _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  const int32_t Full = W & ~15;
  const __m128i TailMask = _mm_cmplt_epi8(Lanes, _mm_set1_epi8(char(W - Full)));
  int32_t IL = W, IT = H, IR = 0, IB = 0;
  // Rows nothing was drawn into are zero, their accumulation untouched.
  ClearRowsOutside(Out, W, H, Lo, Hi);
  // Ink: the OR of every column group's bytes over all rows (left and right; set by the first row),
  // and of each row's bytes (top and bottom). One group is kept in a register.
  const size_t Groups = size_t(W + 15) / 16;
  alignas(16) uint8_t Local[256];
  if (Groups > 16 && FColumns.size() < Groups * 16) FColumns.resize(Groups * 16);
  uint8_t* Columns = Groups > 16 ? FColumns.data() : Local;
  auto Tail = [&](uint8_t* O, int32_t Y, int32_t X, __m128i Bytes) {
    StoreLastGroup(O + X, Bytes, W - X, size_t(Y) * size_t(W) + size_t(X) + 16 <= Room);
  };
  if (Groups == 1) {
    const __m128i OneMask = _mm_cmplt_epi8(Lanes, _mm_set1_epi8(char(W)));  // W is 1 to 16
    __m128i ColumnInk = ZeroI;
    for (int32_t Y = Lo; Y < Hi; ++Y) {
      float* Row = Acc + size_t(Y) * Stride;
      __m128 Carry = _mm_setzero_ps();
      __m128i Bytes = _mm_and_si128(ResolveGroup(Row, Carry), OneMask);
      if (HasTone) Bytes = ToneGroup(Bytes, Tone);
      Tail(Out + size_t(Y) * size_t(W), Y, 0, Bytes);
      ColumnInk = _mm_or_si128(ColumnInk, Bytes);
      if (_mm_movemask_epi8(_mm_cmpeq_epi8(Bytes, ZeroI)) != 0xFFFF) IT = std::min(IT, Y), IB = Y + 1;
    }
    for (int32_t Y = Lo; Y < Hi; ++Y)  // right of the group (rows of more than 14 pixels)
      for (int32_t X = 16; X < AccStride; X += 4) _mm_storeu_ps(Acc + size_t(Y) * Stride + X, _mm_setzero_ps());
    _mm_storeu_si128(reinterpret_cast<__m128i*>(Columns), ColumnInk);
  } else {
    auto Finish = [&](int32_t Y, int32_t X, __m128i Bytes, __m128i& RowInk) {
      if (HasTone) Bytes = ToneGroup(Bytes, Tone);
      RowInk = _mm_or_si128(RowInk, Bytes);
      __m128i* Column = reinterpret_cast<__m128i*>(Columns + X);
      _mm_storeu_si128(Column, Y > Lo ? _mm_or_si128(_mm_loadu_si128(Column), Bytes) : Bytes);
      return Bytes;
    };
    for (int32_t Y = Lo; Y < Hi; ++Y) {
      float* Row = Acc + size_t(Y) * Stride;
      uint8_t* O = Out + size_t(Y) * size_t(W);
      __m128 Carry = _mm_setzero_ps();
      __m128i RowInk = ZeroI;
      int32_t X = 0;
      for (; X < Full; X += 16) {
        const __m128i Bytes = Finish(Y, X, ResolveGroup(Row + X, Carry), RowInk);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(O + X), Bytes);
      }
      if (X < W) {
        // The row's last pixels, the lanes past its end cut. Their bytes land in the rows below, which
        // are written later; at the end of the bitmap without slack they go one by one.
        Tail(O, Y, X, Finish(Y, X, _mm_and_si128(ResolveGroup(Row + X, Carry), TailMask), RowInk));
        X += 16;
      }
      for (; X < AccStride; X += 4) _mm_storeu_ps(Row + X, _mm_setzero_ps());  // right of the last group
      if (_mm_movemask_epi8(_mm_cmpeq_epi8(RowInk, ZeroI)) != 0xFFFF) IT = std::min(IT, Y), IB = Y + 1;
    }
  }
  if (IB > IT) InkColumns(Columns, Groups, IL, IR);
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
  std::fill(FAcc.begin(), FAcc.end(), 0.0f);
  FClean = true;
#endif
}
