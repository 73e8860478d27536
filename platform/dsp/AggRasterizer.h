#pragma once
#include <algorithm>
#include <cstddef>
#include <cmath>
#include <cstdint>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Scanline rasteriser with exact area coverage. Contours (closed implicitly)
// are clipped to an integer box, converted to 24.8 fixed point and walked cell
// by cell; each cell piece adds its signed area to a dense accumulation row,
// split between the pixel it lies in and the pixel to its right, so that a
// prefix sum along the row gives each pixel's winding-weighted coverage
// (the signed-area accumulation of font rasterisers, kept in integers so that
// two shapes sharing an edge get complementary coverage).
//
// Fill rule: nonzero; coverage is |winding area| clamped to one pixel, in
// 0..256. Winding counts stay exact up to about 16000 overlapping contours;
// beyond that accumulation wraps (harmlessly, as unsigned arithmetic).
// The rasteriser produces spans only; what they do to pixels is the sink's:
//   void Solid(int Y, int X, int Len, uint32_t Cover);       // one cover for the run
//   void Span(int Y, int X, int Len, const uint16_t* Covers); // one cover per pixel
//   void Edged(int Y, int X, int Len, uint32_t First, uint32_t Last);
//     // Len >= 2 pixels: the first and last with their own covers, full between

struct TAggPointD {
  double X = 0, Y = 0;
};

// Contours in bitmap space. A contour of fewer than two points draws nothing.
struct TAggPolygons {
  std::vector<TAggPointD> Points;
  std::vector<uint32_t> Ends;   // one past each contour's last point
  std::vector<uint8_t> Closed;  // whether the path closed it (strokes read this)

  void Clear() { Points.clear(); Ends.clear(); Closed.clear(); }
  bool Empty() const { return Points.empty(); }
  void BeginContour();
  // Inline: flattening calls this for every point.
  [[gnu::always_inline]] void Add(double X, double Y) {
    size_t Start = Ends.empty() ? 0 : Ends.back();
    if (Points.size() > Start) {
      const TAggPointD& L = Points.back();
      if (L.X == X && L.Y == Y) return;
    }
    Points.push_back({X, Y});
  }
  void EndContour(bool IsClosed);  // drops repeated closing point
  uint32_t ContourStart(size_t I) const { return I == 0 ? 0 : Ends[I - 1]; }
};

// Bounds of the finite points among N; false when some point is not finite
// (the bounds then cover the finite ones). Scalar reference beside the SSE2
// scan of one point per step.
struct TAggBounds {
  double MinX, MinY, MaxX, MaxY;
};
bool AggBoundsRef(const TAggPointD* P, size_t N, TAggBounds& Out);
bool AggBounds(const TAggPointD* P, size_t N, TAggBounds& Out);

struct TAggBox {
  int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;
  bool Empty() const { return Right <= Left || Bottom <= Top; }
};

// The corner rows of one rounded rectangle, kept for shapes that differ from
// it by whole pixels. Where the shape has straight rows and columns between
// its corners, each corner's pixels depend only on its own sides: runs are
// then kept relative to the pixel of the left or right side and of the top or
// bottom side, and the key leaves width and height out (buttons of one height
// and several widths share an entry). Otherwise runs are relative to the left
// and top sides and the key holds the size. Keys hold the sides' offsets in
// their pixels and the radius in 1/65536 pixel: moving a side by whole pixels
// changes its offset in the last bits (10.3 and 27.3 have different fractions
// in doubles), and a shape that close to the cached one differs from it in
// area by far less than a cover step. The pixel layout (see TAggCornerLayout)
// must match as well, so a replay touches exactly the pixels a computation would.
struct TAggCornerKey {
  // 32 bits (a conversion to 64 is a library call in the i686 build): sizes below 32768.
  int32_t FracL = 0, FracT = 0, FracR = 0, FracB = 0, W = 0, H = 0, Rad = 0;  // W = H = -1: corners apart
  static int32_t Of(double V) { return int32_t(V * 65536 + 0.5); }  // 0 <= V < 32767
  // A ring's key: its hole's inset (0 < Band <= AggCornerCacheMax) in the
  // offsets' spare bits (they are at most 65536), never 0, so that no ring
  // shares an entry with a fill. A key one wider compares slower.
  void SetBand(double Band) {
    const uint32_t C = uint32_t(Of(Band)) + 1;
    FracL = int32_t(uint32_t(FracL) | (C & 0x7FFFu) << 17);
    FracT = int32_t(uint32_t(FracT) | (C >> 15) << 17);
  }
  bool operator==(const TAggCornerKey& O) const {
    return FracL == O.FracL && FracT == O.FracT && FracR == O.FracR && FracB == O.FracB && W == O.W && H == O.H &&
           Rad == O.Rad;
  }
};
// Where a shape's rows and columns fall, relative to its sides' pixels.
struct TAggCornerLayout {
  int32_t Right = 0, Bottom = 0;        // ceil(R), ceil(B) from the right and bottom origins
  int32_t StraightTop = 0, StraightBottom = 0;  // the straight rows' ends
  int32_t FlatLo = 0, FlatHi = 0;       // the straight columns' ends
  // A ring's hole: floor(L), floor(T), ceil(R), ceil(B) from the origins, the
  // low byte of each (they differ by a pixel at most between shapes of one key).
  int32_t Hole = 0;
  bool operator==(const TAggCornerLayout& O) const {
    return Right == O.Right && Bottom == O.Bottom && StraightTop == O.StraightTop &&
           StraightBottom == O.StraightBottom && FlatLo == O.FlatLo && FlatHi == O.FlatHi && Hole == O.Hole;
  }
  static int32_t HoleOf(int32_t L, int32_t T, int32_t R, int32_t B) {
    return int32_t((uint32_t(L + 128) & 255u) | (uint32_t(T + 128) & 255u) << 8 |
                   (uint32_t(R + 128) & 255u) << 16 | (uint32_t(B + 128) & 255u) << 24);
  }
};
struct TAggCornerRun {
  static constexpr uint32_t SolidBit = 0x80000000u;
  // FromRight: X from the right origin; EndFromRight: a solid run's end from it.
  static constexpr uint8_t FromBottom = 1, FromRight = 2, EndFromRight = 4;
  int32_t Y, X, Len;  // a solid run keeps its end (from its origin) in Len
  uint32_t Data;      // SolidBit | cover of a solid run, or the first cover's index
  uint8_t Origin;     // FromBottom, FromRight
};
struct TAggCornerEntry {
  TAggCornerKey Key;
  TAggCornerLayout Layout;
  uint32_t Stamp = 0;  // last use; 0 unused
  std::vector<TAggCornerRun> Runs;
  std::vector<uint16_t> Covers;
};
// The origins of one drawing: the left, top, right and bottom sides' pixels,
// and the first straight row and column where bottom and right runs begin.
struct TAggCornerOrigins {
  int32_t OX, OY, RX, BY, SplitY, SplitX;
};

namespace AggCorner {
struct TRowLevel;
}

class TAggRasterizer {
 public:
  TAggRasterizer() = default;
  TAggRasterizer(const TAggRasterizer&) = delete;
  TAggRasterizer& operator=(const TAggRasterizer&) = delete;

  // Tests: walk every edge through the general clipping path, the reference
  // for the path taken by contours that lie inside the band.
  void UseReferencePath(bool On) { FReference = On; }

  // Fills the contours into Clip with the nonzero rule.
  template <class Sink>
  void Fill(const TAggPolygons& Polygons, TAggBox Clip, Sink& Out);

  // The same pixels as Fill for a shape whose rows Top .. Bottom - 1 are
  // crossed only by the vertical edges at Xs[0] < Xs[1] < ... (NX of them,
  // even): covered from Xs[0] to Xs[1], from Xs[2] to Xs[3] and so on, runs
  // that share no pixel. Those rows get a cover each for the runs' end pixels
  // and solid runs between, with no accumulation. Above and Below are the
  // shape's parts above Top and below Bottom, closed along that row boundary,
  // filled through Fill; Xs[0] and Xs[NX - 1] are the shape's leftmost and
  // rightmost points (a rounded rectangle, or a ring of two).
  template <class Sink>
  void FillStraightRows(const TAggPolygons& Above, const TAggPolygons& Below, TAggBox Clip, int32_t Top,
                        int32_t Bottom, const double* Xs, int32_t NX, Sink& Out);
  // FillStraightRows without the parts above and below: the rows Top ..
  // Bottom - 1 alone (Clip not empty, Bottom >= Top).
  template <class Sink>
  void StraightRuns(TAggBox Clip, int32_t Top, int32_t Bottom, const double* Xs, int32_t NX, Sink& Out);

  // A filled rectangle with circular corners of radius Rad > 0 (at most half
  // of either side) into Clip, the corner rows' pixels covered by their exact
  // area (the pixel square against the quarter disc, from the circle's
  // antiderivative), the straight rows as FillStraightRows gives them; no
  // accumulation at all. Sides within 1e6 of the origin, Rad at most
  // AggExactCornerMax (the area's rounding error grows with Rad squared).
  static constexpr double AggExactCornerMax = 4096;
  // A shape drawn again (moved by whole pixels, or of another width or
  // height where its corners lie apart) replays its corner rows from a small
  // cache, see TAggCornerEntry; shapes of radius up to this are kept (an
  // entry holds a few radii squared covers).
  static constexpr double AggCornerCacheMax = 64;
  template <class Sink>
  void FillRoundRectExact(double L, double T, double R, double B, double Rad, TAggBox Clip, Sink& Out);

  // The ring between that rounded rectangle and the one Band inside it
  // (radius Rad - Band > 0): each corner pixel's cover is the outer shape's
  // exact area less the hole's, rows straight in both are two runs, and the
  // ring's corner rows are cached as FillRoundRectExact's. False, with nothing
  // drawn, where the two shapes' rows or columns do not line up that way (a
  // hole a pixel wide or less, rounding at a pixel boundary): the caller then
  // takes the contour route.
  template <class Sink>
  bool FillRoundRingExact(double L, double T, double R, double B, double Rad, double Band, TAggBox Clip,
                          Sink& Out);

  // Tests: how many rounded rectangles took their corner rows from the cache.
  uint32_t CornerCacheHits() const { return FCornerHits; }

  // Coverage in 0..256 from an accumulated value (units of 1/131072 pixel),
  // rounded with halves down so that complementary covers sum to 255 or 256.
  static uint32_t CoverOf(uint32_t Acc) {
    int32_t S = int32_t(Acc);
    uint32_t M = S < 0 ? 0u - uint32_t(S) : uint32_t(S);
    M = (M + 255) >> 9;
    return M > 256 ? 256 : M;
  }

 private:
  // Picks the region of the contours inside Clip; false when nothing shows.
  // Also notes whether every point is finite and inside the region.
  bool Region(const TAggPolygons& Polygons, TAggBox Clip, TAggBox& Out);
  void BeginBand(int32_t Left, int32_t Top, int32_t Width, int32_t Rows);
  void AddPolygons(const TAggPolygons& Polygons);
  // Contours wholly inside the band: each point converted to fixed point once,
  // no clipping. Gives exactly the cells of AddLine edge by edge.
  void AddInside(const TAggPolygons& Polygons);
  void AddLine(double X0, double Y0, double X1, double Y1);
  void AddFixed(int32_t X0, int32_t Y0, int32_t X1, int32_t Y1, int32_t Sign);
  template <class Sink>
  void Sweep(Sink& Out);
  // FillRoundRectExact's rows outside Top .. Bottom - 1, computed.
  template <class Sink>
  void CornerRows(double L, double T, double R, double B, double Rad, TAggBox Clip, int32_t Top, int32_t Bottom,
                  Sink& Out);
  // A ring's corner rows replayed from the cache when its layout matches, else
  // drawn by Rows(sink), recorded from a key's second miss on. Unlike a fill's,
  // a ring's solid runs may start or end on either side of the straight
  // columns' end: each end is read from its own origin.
  template <class Sink, class Compute>
  void CachedCornerRows(const TAggCornerKey& Key, const TAggCornerLayout& Layout, const TAggCornerOrigins& O,
                        Sink& Out, Compute&& Rows);
  // A ring's corner rows: the outer shape's covers less the hole's, pixel by pixel.
  template <class Sink>
  void RingCornerRows(const double* Outer, const double* Hole, TAggBox Clip, int32_t Top, int32_t Bottom,
                      Sink& Out);
  // The entry for Key, or null; a fresh (emptied) entry for Key in place of the oldest.
  // S is CornerSet(Key), worked out once by the caller for all three.
  const TAggCornerEntry* FindCorners(const TAggCornerKey& Key, uint32_t S) {
    TAggCornerEntry* Set = FCorners + S * AggCornerWays;
    for (TAggCornerEntry* E = Set; E != Set + AggCornerWays; ++E)
      if (E->Stamp != 0 && E->Key == Key) {
        E->Stamp = ++FCornerClock;
        return E;
      }
    return nullptr;
  }
  // Entries are looked up in one set of a few, chosen by the key's offsets and
  // radius: a panel's frames and their rings are a few dozen keys.
  static uint32_t CornerSet(const TAggCornerKey& K) {
    const uint32_t H = (uint32_t(K.FracL) + uint32_t(K.FracR) * 3u) * 0x9E3779B1u ^
                       (uint32_t(K.FracT) + uint32_t(K.FracB) * 5u + uint32_t(K.Rad)) * 0x85EBCA77u;
    return H >> (32 - AggCornerSetBits);
  }
  TAggCornerEntry& NewCorners(const TAggCornerKey& Key, uint32_t S);
  // Whether Key was among the last keys that missed; notes it when not.
  // Kept by set as the entries are.
  bool SeenCorners(const TAggCornerKey& Key, uint32_t S) {
    TAggCornerKey* Set = FSeen + S * AggCornerWays;
    for (const TAggCornerKey* K = Set; K != Set + AggCornerWays; ++K)
      if (*K == Key) return true;
    Set[FSeenNext[S]] = Key;
    FSeenNext[S] = uint8_t((FSeenNext[S] + 1) % AggCornerWays);
    return false;
  }

  // Per row a head of AggRowHead words, then Width + 2 cells; all zero between uses.
  // The head notes the cells an edge may have touched: the largest ~Lo and
  // the largest Hi + 2 (unsigned) of the pieces that touched cells Lo .. Hi + 1;
  // zero when none did.
  static constexpr int32_t AggRowHead = 2;
  std::vector<uint32_t> FCells;
  double FMinX = 0, FMinY = 0, FMaxX = 0, FMaxY = 0;  // bounds of the finite points
  bool FAllFinite = true;
  bool FReference = false;
  std::vector<int32_t> FFixed;  // AddInside's points, x and y in 24.8 relative to the band
  std::vector<uint16_t> FCovers;
  // FillRoundRectExact: per column boundary, the arc's distance and antiderivative;
  // per row boundary, the arc's level.
  std::vector<double> FArcD, FArcS;
  std::vector<AggCorner::TRowLevel> FLevels;
  // Corner rows of the shapes drawn lately, the oldest in a set replaced first.
  static constexpr int AggCornerSetBits = 4, AggCornerWays = 4;
  static constexpr int AggCornerEntries = AggCornerWays << AggCornerSetBits;
  TAggCornerEntry FCorners[AggCornerEntries];
  uint32_t FCornerClock = 0, FCornerHits = 0;
  TAggCornerKey FSeen[AggCornerEntries];  // keys that missed lately
  uint8_t FSeenNext[1 << AggCornerSetBits] = {};
  int32_t FLeft = 0, FTop = 0, FWidth = 0, FRows = 0, FStride = 0;
  double FLeftD = 0, FRightD = 0, FTopD = 0, FBottomD = 0;  // the band's sides, for the clipper
};

// floor and ceil as integers, for |V| below 2^31. Without SSE4.1's rounding
// instruction the library's floor is a call (through the x87 unit in the
// i686 build), and around a call on x86-64 every live vector register is
// saved and restored: truncating and correcting is a few instructions.
#if defined(__SSE2__) && !defined(__SSE4_1__)
inline int32_t AggFloor(double V) {
  const int32_t I = int32_t(V);
  return I - (V < double(I) ? 1 : 0);
}
inline int32_t AggCeil(double V) {
  const int32_t I = int32_t(V);
  return I + (V > double(I) ? 1 : 0);
}
#else
inline int32_t AggFloor(double V) { return int32_t(std::floor(V)); }
inline int32_t AggCeil(double V) { return int32_t(std::ceil(V)); }
#endif

// --- Sweep: prefix sums per row into runs for the sink ---

// The first cell at or after X (below End) that is not zero, or End. Scalar
// reference beside the SSE2 scan of 32, then 16, then 4 cells per step; the inside of a
// large shape is mostly empty cells.
inline int32_t AggSkipEmptyRef(const uint32_t* Row, int32_t X, int32_t End) {
  while (X < End && Row[X] == 0) ++X;
  return X;
}

inline int32_t AggSkipEmpty(const uint32_t* Row, int32_t X, int32_t End) {
#if defined(__SSE2__)
  const __m128i Z = _mm_setzero_si128();
  while (X + 32 <= End) {
    const __m128i* P = reinterpret_cast<const __m128i*>(Row + X);
    __m128i A = _mm_or_si128(_mm_or_si128(_mm_loadu_si128(P), _mm_loadu_si128(P + 1)),
                             _mm_or_si128(_mm_loadu_si128(P + 2), _mm_loadu_si128(P + 3)));
    __m128i B = _mm_or_si128(_mm_or_si128(_mm_loadu_si128(P + 4), _mm_loadu_si128(P + 5)),
                             _mm_or_si128(_mm_loadu_si128(P + 6), _mm_loadu_si128(P + 7)));
    if (_mm_movemask_epi8(_mm_cmpeq_epi32(_mm_or_si128(A, B), Z)) != 0xFFFF) break;
    X += 32;
  }
  while (X + 16 <= End) {
    const __m128i* P = reinterpret_cast<const __m128i*>(Row + X);
    __m128i V = _mm_or_si128(_mm_or_si128(_mm_loadu_si128(P), _mm_loadu_si128(P + 1)),
                             _mm_or_si128(_mm_loadu_si128(P + 2), _mm_loadu_si128(P + 3)));
    if (_mm_movemask_epi8(_mm_cmpeq_epi32(V, Z)) != 0xFFFF) break;
    X += 16;
  }
  // Four cells a step; the first cell that is not zero read from the mask's lowest clear bit.
  while (X + 4 <= End) {
    const uint32_t M = uint32_t(
        _mm_movemask_epi8(_mm_cmpeq_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(Row + X)), Z)));
    if (M != 0xFFFFu) return X + int32_t(__builtin_ctz(~M) >> 2);
    X += 4;
  }
#endif
  return AggSkipEmptyRef(Row, X, End);
}

template <class Sink>
void TAggRasterizer::Sweep(Sink& Out) {
  uint16_t* Cov = FCovers.data();
  for (int32_t R = 0; R < FRows; ++R) {
    uint32_t* Row = FCells.data() + size_t(R) * size_t(FStride) + AggRowHead;
    if (Row[-1] == 0) continue;
    // The lowest and the highest cell touched.
    int32_t X0 = int32_t(~Row[-2]), X1 = int32_t(Row[-1]) - 1;
    Row[-2] = 0;
    Row[-1] = 0;
    int32_t XE = X1 < FWidth - 1 ? X1 : FWidth - 1;
    int32_t Y = FTop + R;
    uint32_t Acc = 0;
    int32_t X = X0;
    // Pixels with cells of their own get a cover each; between them the cover
    // holds, so a run of empty cells is one solid run (the fast path when full).
    while (X <= XE) {
      if (Row[X] != 0) {
        int32_t S = X;
        do {
          Acc += Row[X];
          Row[X] = 0;
          Cov[X] = uint16_t(CoverOf(Acc));
          ++X;
        } while (X <= XE && Row[X] != 0);
        Out.Span(Y, FLeft + S, X - S, Cov + S);
      } else {
        int32_t S = X;
        X = AggSkipEmpty(Row, X, XE + 1);
        uint32_t C = CoverOf(Acc);
        if (C) Out.Solid(Y, FLeft + S, X - S, C);
      }
    }
    for (; X <= X1; ++X) {
      Acc += Row[X];
      Row[X] = 0;
    }
    // Right of the last cell the cover stays constant (contours clipped at the right edge).
    if (X1 < FWidth - 1) {
      uint32_t C = CoverOf(Acc);
      if (C) Out.Solid(Y, FLeft + X1 + 1, FWidth - X1 - 1, C);
    }
  }
}

template <class Sink>
void TAggRasterizer::Fill(const TAggPolygons& Polygons, TAggBox Clip, Sink& Out) {
  TAggBox Box;
  if (!Region(Polygons, Clip, Box)) return;
  // Bands keep the accumulation buffer near 4M cells whatever the target size.
  const int64_t MaxCells = int64_t(1) << 22;
  int32_t W = Box.Right - Box.Left;
  int32_t Band = int32_t(MaxCells / (int64_t(W) + 2));
  if (Band < 1) Band = 1;
  for (int32_t Top = Box.Top; Top < Box.Bottom; Top += Band) {
    int32_t Rows = Box.Bottom - Top < Band ? Box.Bottom - Top : Band;
    BeginBand(Box.Left, Top, W, Rows);
    if (!FReference && FAllFinite && FMinX >= FLeftD && FMaxX <= FRightD && FMinY >= FTopD && FMaxY <= FBottomD)
      AddInside(Polygons);
    else
      AddPolygons(Polygons);
    Sweep(Out);
  }
}

template <class Sink>
void TAggRasterizer::FillStraightRows(const TAggPolygons& Above, const TAggPolygons& Below, TAggBox Clip,
                                      int32_t Top, int32_t Bottom, const double* Xs, int32_t NX, Sink& Out) {
  if (Clip.Empty()) return;
  if (Bottom < Top) Bottom = Top;
  const int32_t AboveEnd = Top < Clip.Bottom ? Top : Clip.Bottom, BelowStart = Bottom > Clip.Top ? Bottom : Clip.Top;
  if (Clip.Top < AboveEnd) Fill(Above, TAggBox{Clip.Left, Clip.Top, Clip.Right, AboveEnd}, Out);
  if (BelowStart < Clip.Bottom) Fill(Below, TAggBox{Clip.Left, BelowStart, Clip.Right, Clip.Bottom}, Out);
  StraightRuns(Clip, Top, Bottom, Xs, NX, Out);
}

template <class Sink>
void TAggRasterizer::StraightRuns(TAggBox Clip, int32_t Top, int32_t Bottom, const double* Xs, int32_t NX,
                                  Sink& Out) {
  const int32_t T = Top > Clip.Top ? Top : Clip.Top, B = Bottom < Clip.Bottom ? Bottom : Clip.Bottom;
  if (NX < 2 || T >= B) return;
  const double XL = Xs[0], XR = Xs[NX - 1];
  if (!(XL < XR) || !(XL > -1e7) || !(XR < 1e7)) return;
  // Fill's band for these rows starts at the same left and converts x the same way.
  int32_t Left = XL <= Clip.Left ? Clip.Left : AggFloor(XL);
  if (Left > Clip.Right) Left = Clip.Right;
  int32_t Right = XR >= Clip.Right ? Clip.Right : AggFloor(XR) + 1;
  if (Right < Clip.Left) Right = Clip.Left;
  const int32_t FW = (Right - Left) * 256, Width = Right - Left;
  if (FW <= 0 || !(XR > Clip.Left)) return;
  auto Fix = [&](double X) {
    if (X <= Left) return 0;
    double V = (X - Left) * 256 + 0.5;
    return V >= FW ? FW : int32_t(V);
  };
  for (int32_t K = 0; K + 1 < NX; K += 2) {
    // Edges right of the band are dropped by Fill: the cover then holds to the band's end.
    const int32_t FL = Fix(Xs[K]), FR = Xs[K + 1] >= Right ? FW : Fix(Xs[K + 1]);
    // Covers of a full-height row: 512 (256 - f) left of an edge's cell fraction.
    const int32_t CL = FL >> 8, CR = FR >> 8;
    uint16_t Cov[2];
    if (CL == CR) {
      Cov[0] = uint16_t(CoverOf(uint32_t(512 * ((FR & 255) - (FL & 255)))));
      if (Cov[0] && CL < Width)
        for (int32_t Y = T; Y < B; ++Y) Out.Span(Y, Left + CL, 1, Cov);
      continue;
    }
    Cov[0] = uint16_t(CoverOf(uint32_t(512 * (256 - (FL & 255)))));
    Cov[1] = uint16_t(CoverOf(uint32_t(512 * (FR & 255))));
    // One run from CL to CR, or to the band's end when the right edge lies beyond it.
    const bool RightPixel = CR < Width;
    const int32_t Len = RightPixel ? CR - CL + 1 : CR - CL;
    if (Len >= 2) {
      const uint32_t Last = RightPixel ? Cov[1] : 256;
      if constexpr (requires { Out.EdgedRows(T, B, Left + CL, Len, Cov[0], Last); })
        Out.EdgedRows(T, B, Left + CL, Len, Cov[0], Last);
      else
        for (int32_t Y = T; Y < B; ++Y) Out.Edged(Y, Left + CL, Len, Cov[0], Last);
    } else {
      for (int32_t Y = T; Y < B; ++Y) Out.Span(Y, Left + CL, 1, Cov);
    }
  }
}

// --- Rounded rectangles with exact corner coverage ---

#define QV_AGG_CORNER_INLINE __attribute__((always_inline))

namespace AggCorner {

// asin of X in [0, 1] within a few units in the last place, with no library
// call: asin(x) = x + x^3 P(x^2) on [0, 1/2] (a Chebyshev fit of degree 10 in
// x^2, error below 4e-15 in P), and pi/2 - 2 asin(sqrt((1 - x) / 2)) above.
// P is summed in pairs of terms by powers T^2, T^4, T^8 (Estrin's scheme):
// five multiplies deep instead of ten, for the corner's chain of a root, an
// arc sine and a cover.
inline double Asin01(double X) {
  const bool Upper = X > 0.5;
  const double Y = Upper ? std::sqrt((1 - X) * 0.5) : X, T = Y * Y;
  const double T2 = T * T, T4 = T2 * T2, T8 = T4 * T4;
  const double P01 = 0.16666666666666949676 + 0.074999999997263017056 * T;
  const double P23 = 0.044642857578717756276 + 0.030381917485400309022 * T;
  const double P45 = 0.022373010066676287235 + 0.017337192543712075605 * T;
  const double P67 = 0.014140941807431191359 + 0.010289641123624901434 * T;
  const double P89 = 0.015445133336819307521 - 0.0068220439806712631357 * T;
  const double P = (P01 + T2 * P23) + T4 * (P45 + T2 * P67) + T8 * (P89 + T2 * 0.027871289137110144687);
  const double A = Y + Y * T * P;
  return Upper ? 1.57079632679489661923 - 2 * A : A;
}

// The circle's antiderivative: the integral of sqrt(R^2 - u^2) from 0 to D
// (0 <= D <= R; InvR = 1 / R).
inline double Area(double D, double R2, double R, double InvR) {
  double S = R2 - D * D;
  return 0.5 * (D * std::sqrt(S > 0 ? S : 0) + R2 * Asin01(D < R ? std::min(D * InvR, 1.0) : 1.0));
}

// A row boundary at distance V (0 .. R) from an arc's centre row: Dm, where
// it meets the arc (the arc's column distance there), and P = V Dm - the
// antiderivative at Dm, so that the part of [0, U] x [0, V] outside the
// circle is V U - S(U) - P for U beyond Dm and nothing within it.
struct TRowLevel {
  double V, Dm, P;
};
inline TRowLevel RowLevel(double V, double R2, double R, double InvR) {
  if (V <= 0) return {0, R, 0};
  if (V >= R) return {R, 0, 0};
  const double Q = R2 - V * V;
  double Dm = std::sqrt(Q > 0 ? Q : 0);
  if (Dm > R) Dm = R;
  // At Dm the root is V: the antiderivative's arc sine is taken from V, so
  // that it need not wait for the square root.
  const double Sine = std::min(V * InvR, 1.0);
  return {V, Dm, 0.5 * (V * Dm - R2 * (1.57079632679489661923 - Asin01(Sine)))};
}

// The part of [0, U] x [0, V] outside the circle, S the antiderivative at U.
// The selections and clamps of a corner's pixels are written as masks and
// minsd / maxsd where SSE2 is there: GCC (the i686 build) otherwise branches
// on them, and on the pixels along an arc those branches go either way at
// random. The values are the same bits as the plain forms beside them.
#if defined(__SSE2__)
[[gnu::always_inline]] inline double OutsideArc(const TRowLevel& Row, double U, double S) {
  const __m128d Beyond = _mm_cmplt_sd(_mm_set_sd(Row.Dm), _mm_set_sd(U));
  return _mm_cvtsd_f64(_mm_and_pd(Beyond, _mm_set_sd(Row.V * U - S - Row.P)));
}

// -0 comes out as +0, the same in every sum it enters.
[[gnu::always_inline]] inline double Clamp01(double V) {
  return _mm_cvtsd_f64(_mm_max_sd(_mm_min_sd(_mm_set_sd(V), _mm_set_sd(1.0)), _mm_setzero_pd()));
}

[[gnu::always_inline]] inline uint16_t CoverOfArea(double A) {
  const __m128d C = _mm_set_sd(A * 256 + 0.5);
  return uint16_t(_mm_cvttsd_si32(_mm_min_sd(_mm_max_sd(C, _mm_setzero_pd()), _mm_set_sd(256.0))));
}
#else
[[gnu::always_inline]] inline double OutsideArc(const TRowLevel& Row, double U, double S) {
  return U > Row.Dm ? Row.V * U - S - Row.P : 0;
}

inline double Clamp01(double V) { return V < 0 ? 0 : V > 1 ? 1 : V; }

inline uint16_t CoverOfArea(double A) {
  // Held to 0 .. 256, then truncated.
  const double C = A * 256 + 0.5;
  return uint16_t(int32_t(std::min(std::max(C, 0.0), 256.0)));
}
#endif

// One corner row of a shape: covers of their own over [Lo, LoFull) and
// [HiFull, Hi), Mid between (pixels outside are empty). Where the arcs share
// columns every pixel has its own: [Lo, LoFull) is the whole row.
struct TCornerRow {
  int32_t Lo, LoFull, HiFull, Hi;
  uint16_t Mid;
  // As TCornerShape::Row's parts.
  void Left(int32_t L, int32_t LF) { Lo = L, LoFull = LF; }
  void Middle(int32_t, int32_t HF, uint16_t M) { HiFull = HF, Mid = M; }
  void Right(int32_t, int32_t H) { Hi = H; }
  // The cover of pixel X, Left and Right holding the row's own covers.
  int32_t At(const uint16_t* Left, const uint16_t* Right, int32_t X) const {
    return X < Lo || X >= Hi ? 0 : X < LoFull ? Left[X - Lo] : X < HiFull ? Mid : Right[X - HiFull];
  }
};

// The corner rows of one rounded rectangle in a clip: Bounds picks the rows
// and columns, Columns works out each arc's column boundaries and Levels its
// row boundaries, all at once (independent roots and arc sines that overlap
// in the processor, where a row computed in turn would wait for each), and
// Row gives a row's covers from them.
struct TCornerShape {
  double L, T, R, B, Rad, CL, CR, CT, CB, R2, InvR;
  int32_t Y0, Y1, X0, X1, FlatLo, FlatHi;
  // Rows above TopRows reach into the top arcs (Y < CT), rows from
  // BottomRows into the bottom ones (Y + 1 > CB); their boundaries' levels
  // from Y0 and from BottomStart.
  int32_t TopRows, BottomRows, TopEnd, BottomStart;
  bool Flat;
  double *UL, *AL, *UR, *AR;
  TRowLevel *TopLv, *BottomLv;

  // False when the shape has no pixel in Clip.
  [[gnu::always_inline]] bool Bounds(double L_, double T_, double R_, double B_, double Rad_, TAggBox Clip) {
    L = L_, T = T_, R = R_, B = B_, Rad = Rad_;
    CL = L + Rad, CR = R - Rad, CT = T + Rad, CB = B - Rad, R2 = Rad * Rad, InvR = 1 / Rad;
    // Corner rows: [floor(T), Top) and [Bottom, ceil(B)), or every row when none is straight.
    Y0 = std::max(Clip.Top, AggFloor(T)), Y1 = std::min(Clip.Bottom, AggCeil(B));
    X0 = std::max(Clip.Left, AggFloor(L)), X1 = std::min(Clip.Right, AggCeil(R));
    if (Y0 >= Y1 || X0 >= X1) return false;
    // Pixels wholly between the arcs' columns take one cover a row; the others one each.
    FlatLo = std::max(X0, AggCeil(CL)), FlatHi = std::min(X1, AggFloor(CR));
    Flat = FlatHi > FlatLo;
    TopRows = AggCeil(CT), BottomRows = AggFloor(CB);
    TopEnd = std::min(Y1, TopRows), BottomStart = std::max(Y0, BottomRows);
    return true;
  }
  size_t Boundaries() const { return size_t(X1 - X0) + 1; }
  // Row boundaries Levels needs room for.
  size_t LevelCount() const {
    return (TopEnd > Y0 ? size_t(TopEnd - Y0) + 1 : 0) + (Y1 > BottomStart ? size_t(Y1 - BottomStart) + 1 : 0);
  }
  // The top arcs' level at each boundary Y0 .. TopEnd, the bottom arcs' at
  // BottomStart .. Y1, into P (LevelCount() long).
  [[gnu::always_inline]] void Levels(TRowLevel* P) {
    TopLv = P;
    if (TopEnd > Y0) {
      for (int32_t Y = Y0; Y <= TopEnd; ++Y) TopLv[Y - Y0] = RowLevel(CT - Y, R2, Rad, InvR);
      P += TopEnd - Y0 + 1;
    }
    BottomLv = P;
    if (Y1 > BottomStart)
      for (int32_t Y = BottomStart; Y <= Y1; ++Y) BottomLv[Y - BottomStart] = RowLevel(Y - CB, R2, Rad, InvR);
  }

  // Each arc's distance from its centre at the column boundaries X0 .. X1
  // (0 .. Rad) and the antiderivative there: left arc, then right arc, in
  // D and S of 2 Boundaries() each.
  [[gnu::always_inline]] void Columns(double* D, double* S) {
    const size_t NB = Boundaries();
    UL = D, AL = S, UR = D + NB, AR = S + NB;
    // Area at the full radius, the same bits: its root is of 0 and its arc sine of 1.
    const double Quarter = 0.5 * (R2 * 1.57079632679489661923);
    auto LeftBounds = [&](int32_t Lo, int32_t Hi) {
      for (int32_t X = Lo; X <= Hi; ++X) {
        const size_t K = size_t(X - X0);
        const double A = std::min(std::max(CL - X, 0.0), Rad);
        UL[K] = A;
        AL[K] = A >= Rad ? Quarter : A > 0 ? Area(A, R2, Rad, InvR) : 0;
      }
    };
    auto RightBounds = [&](int32_t Lo, int32_t Hi) {
      for (int32_t X = Lo; X <= Hi; ++X) {
        const size_t K = size_t(X - X0);
        const double C = std::min(std::max(X - CR, 0.0), Rad);
        UR[K] = C;
        AR[K] = C >= Rad ? Quarter : C > 0 ? Area(C, R2, Rad, InvR) : 0;
      }
    };
    if (Flat) {
      LeftBounds(X0, FlatLo);
      RightBounds(FlatHi, X1);
    } else {
      LeftBounds(X0, X1);
      RightBounds(X0, X1);
    }
  }

  // Row Y (a corner row in Y0 .. Y1 - 1), its parts to Out in turn:
  // Out.Left(Lo, LoFull) once the covers of [Lo, LoFull) are in Left (from
  // Lo), Out.Middle(LoFull, HiFull, Mid), Out.Right(HiFull, Hi) once those of
  // [HiFull, Hi) are in Right (from HiFull); Left and Right Boundaries() long
  // (they may be one buffer when each part is used at once).
  template <class Parts>
  [[gnu::always_inline]] void Row(int32_t Y, uint16_t* Left, uint16_t* Right, Parts& Out) {
    // Which arcs reach into the row: the top ones above CT, the bottom ones
    // below CB (both only where no row is straight).
    if (Y < TopRows) {
      if (Y >= BottomRows)
        ArcRow<true, true>(Y, Left, Right, Out);
      else
        ArcRow<true, false>(Y, Left, Right, Out);
    } else if (Y >= BottomRows) {
      ArcRow<false, true>(Y, Left, Right, Out);
    }
  }
  template <bool UseTop, bool UseBottom, class Parts>
  [[gnu::always_inline]] void ArcRow(int32_t Y, uint16_t* Left, uint16_t* Right, Parts& Out) {
    const double YA = Y, YB = Y + 1.0;
    // Each arc's row boundaries, the far one (from its centre) and the near
    // one; a row's near boundary is the far one of the next row towards the centre.
    TRowLevel TF{}, TN{}, BF{}, BN{};
    if constexpr (UseTop) {
      TF = TopLv[Y - Y0];
      TN = TopLv[Y + 1 - Y0];
    }
    if constexpr (UseBottom) {
      BN = BottomLv[Y - BottomStart];
      BF = BottomLv[Y + 1 - BottomStart];
    }
    // The row's height inside the sides.
    const double Hy = Clamp01(YB - T) + Clamp01(B - YA) - 1;
    // The part of the row between its two boundaries and from an arc's
    // centre column out to distance U (antiderivative S) that lies outside
    // the arcs: a pixel misses the difference of its two column boundaries'.
    auto Outside = [&](double U, double S) QV_AGG_CORNER_INLINE {
      if constexpr (UseTop && UseBottom)
        return (OutsideArc(TF, U, S) - OutsideArc(TN, U, S)) + (OutsideArc(BF, U, S) - OutsideArc(BN, U, S));
      else if constexpr (UseTop)
        return OutsideArc(TF, U, S) - OutsideArc(TN, U, S);
      else
        return OutsideArc(BF, U, S) - OutsideArc(BN, U, S);
    };
    if (Flat) {
      // Along each corner the cover only grows towards the middle: pixels
      // beyond the near boundary's reach are empty, those within the far
      // boundary's (and inside the sides) are as full as the middle.
      const double Full = std::min(UseTop ? TF.Dm : Rad, UseBottom ? BF.Dm : Rad);
      const double Empty = std::min(UseTop ? TN.Dm : Rad, UseBottom ? BN.Dm : Rad);
      // Left pixel X is empty when UL at X + 1 >= Empty, full when X >= L and
      // UL at X <= Full; on the right, empty when UR at X >= Empty, full when
      // X + 1 <= R and UR at X + 1 <= Full. A pixel put on the wrong side by
      // rounding lies within a hair of that bound, where its cover is the same.
      auto Index = [](int32_t V, int32_t Lo, int32_t Hi) { return V <= Lo ? Lo : V >= Hi ? Hi : V; };
      const int32_t Lo = Index(AggFloor(CL - Empty), X0, FlatLo);
      const int32_t LoFull = Index(AggCeil(std::max(CL - Full, L)), Lo, FlatLo);
      // A row of one arc: where the near level is out of reach (a boundary
      // within its Dm) the outside part is the far level's alone, the same
      // bits as Outside's. Along a side the distances only fall (left) or only
      // grow (right), so one compare tells it for all but a part's end.
      constexpr bool OneArc = UseTop != UseBottom;
      const TRowLevel& FarLv = UseTop ? TF : BF;
      const TRowLevel& NearLv = UseTop ? TN : BN;
      if (LoFull > Lo) {
        size_t K = size_t(Lo - X0);
        double Far = Outside(UL[K], AL[K]);
        // Only the first pixel may start left of L; the others' width is 1 (exactly).
        double Part = (Lo + 1.0 - std::max(double(Lo), L)) * Hy;
        auto Covers = [&](auto&& At) QV_AGG_CORNER_INLINE {
          for (int32_t X = Lo; X < LoFull; ++X, ++K) {
            const double Near = At(K + 1);
            Left[X - Lo] = CoverOfArea(Part - (Far - Near));
            Far = Near;
            Part = Hy;
          }
        };
        if (OneArc && UL[K + 1] <= NearLv.Dm)
          Covers([&](size_t J) QV_AGG_CORNER_INLINE { return OutsideArc(FarLv, UL[J], AL[J]); });
        else
          Covers([&](size_t J) QV_AGG_CORNER_INLINE { return Outside(UL[J], AL[J]); });
      }
      Out.Left(Lo, LoFull);
      const int32_t Hi = Index(AggCeil(CR + Empty), FlatHi, X1);
      const int32_t HiFull = Index(AggFloor(std::min(CR + Full, R)), FlatHi, Hi);
      Out.Middle(LoFull, HiFull, CoverOfArea(Hy));
      if (Hi > HiFull) {
        size_t K = size_t(HiFull - X0);
        // Only the last pixel may end right of R.
        const int32_t Last = Hi - 1;
        auto Covers = [&](auto&& At) QV_AGG_CORNER_INLINE {
          double Near = At(K);
          for (int32_t X = HiFull; X < Last; ++X, ++K) {
            const double Far = At(K + 1);
            Right[X - HiFull] = CoverOfArea(Hy - (Far - Near));
            Near = Far;
          }
          const double Far = Outside(UR[K + 1], AR[K + 1]);
          Right[Last - HiFull] = CoverOfArea((std::min(Last + 1.0, R) - Last) * Hy - (Far - Near));
        };
        if (OneArc && UR[K + size_t(Last - HiFull)] <= NearLv.Dm)
          Covers([&](size_t J) QV_AGG_CORNER_INLINE { return OutsideArc(FarLv, UR[J], AR[J]); });
        else
          Covers([&](size_t J) QV_AGG_CORNER_INLINE { return Outside(UR[J], AR[J]); });
      }
      Out.Right(HiFull, Hi);
    } else {
      // The arcs share columns: each pixel misses its part outside either.
      double FarL = Outside(UL[0], AL[0]), NearR = Outside(UR[0], AR[0]);
      for (int32_t X = X0; X < X1; ++X) {
        const size_t K = size_t(X - X0);
        const double NearL = Outside(UL[K + 1], AL[K + 1]), FarR = Outside(UR[K + 1], AR[K + 1]);
        const double Wid = std::min(X + 1.0, R) - std::max(double(X), L);
        Left[K] = CoverOfArea(Wid * Hy - (FarL - NearL) - (FarR - NearR));
        FarL = NearL;
        NearR = FarR;
      }
      Out.Left(X0, X1);
      Out.Middle(X1, X1, 0);
      Out.Right(X1, X1);
    }
  }
};

}  // namespace AggCorner

// Records the corner rows' runs into a cache entry, relative to their
// origins, as it passes them on.
template <class Sink>
struct TAggCornerRecorder {
  Sink& Out;
  TAggCornerEntry& Entry;
  TAggCornerOrigins O;
  [[gnu::always_inline]] void Span(int32_t Y, int32_t X, int32_t Len, const uint16_t* Covers) {
    Out.Span(Y, X, Len, Covers);
    // A span reaching over the straight columns' end is kept as its two parts.
    if (X < O.SplitX && X + Len > O.SplitX) {
      Keep(Y, X, O.SplitX - X, Covers);
      Keep(Y, O.SplitX, X + Len - O.SplitX, Covers + (O.SplitX - X));
    } else {
      Keep(Y, X, Len, Covers);
    }
  }
  void Keep(int32_t Y, int32_t X, int32_t Len, const uint16_t* Covers) {
    const bool Bottom = Y >= O.SplitY, Right = X >= O.SplitX;
    Entry.Runs.push_back({Y - (Bottom ? O.BY : O.OY), X - (Right ? O.RX : O.OX), Len, uint32_t(Entry.Covers.size()),
                          uint8_t((Bottom ? TAggCornerRun::FromBottom : 0) | (Right ? TAggCornerRun::FromRight : 0))});
    Entry.Covers.insert(Entry.Covers.end(), Covers, Covers + Len);
  }
  // Each end from the origin of its side of the straight columns' end.
  [[gnu::always_inline]] void Solid(int32_t Y, int32_t X, int32_t Len, uint32_t Cover) {
    Out.Solid(Y, X, Len, Cover);
    const bool Bottom = Y >= O.SplitY, Right = X >= O.SplitX, EndRight = X + Len >= O.SplitX;
    Entry.Runs.push_back({Y - (Bottom ? O.BY : O.OY), X - (Right ? O.RX : O.OX), X + Len - (EndRight ? O.RX : O.OX),
                          Cover | TAggCornerRun::SolidBit,
                          uint8_t((Bottom ? TAggCornerRun::FromBottom : 0) | (Right ? TAggCornerRun::FromRight : 0) |
                                  (EndRight ? TAggCornerRun::EndFromRight : 0))});
  }
};

template <class Sink>
void TAggRasterizer::FillRoundRectExact(double L, double T, double R, double B, double Rad, TAggBox Clip,
                                        Sink& Out) {
  if (Clip.Empty() || !(L < R) || !(T < B) || !(Rad > 0)) return;
  // Straight rows: exactly the runs of the contour fill.
  const int32_t Top = AggCeil(T + Rad), Bottom = AggFloor(B - Rad);
  const double Xs[2] = {L, R};
  if (Bottom > Top) StraightRuns(Clip, Top, Bottom, Xs, 2, Out);
  // A shape wholly inside the clip takes its corner rows from the cache when
  // one with the same corners was drawn lately (a toolkit redraws the same
  // buttons); the rows between are cheap.
  const int32_t FL = AggFloor(L), FT = AggFloor(T), FR = AggFloor(R), FB = AggFloor(B);
  const int32_t CR = AggCeil(R), CB = AggCeil(B);
  if (!(Rad <= AggCornerCacheMax && FL >= Clip.Left && FT >= Clip.Top && CR <= Clip.Right && CB <= Clip.Bottom &&
        R - L < 32000 && B - T < 32000)) {
    CornerRows(L, T, R, B, Rad, Clip, Top, Bottom, Out);
    return;
  }
  // The same expressions as CornerRows' straight columns.
  const int32_t FlatLo = AggCeil(L + Rad), FlatHi = AggFloor(R - Rad);
  const bool Apart = FlatHi > FlatLo && Bottom > Top;
  TAggCornerOrigins O{FL, FT, Apart ? FR : FL, Apart ? FB : FT,
                      Apart ? Bottom : INT32_MAX, Apart ? FlatHi : INT32_MAX};
  const TAggCornerKey Key{TAggCornerKey::Of(L - FL), TAggCornerKey::Of(T - FT), TAggCornerKey::Of(R - FR),
                          TAggCornerKey::Of(B - FB), Apart ? -1 : TAggCornerKey::Of(R - L),
                          Apart ? -1 : TAggCornerKey::Of(B - T), TAggCornerKey::Of(Rad)};
  const TAggCornerLayout Layout{CR - O.RX, CB - O.BY, Top - O.OY, Bottom - O.BY, FlatLo - O.OX,
                                FlatHi - O.RX};
  // Inline here, each solid run from the left side to the right one: a fill's
  // replay is most of a redrawn button's cost.
  const uint32_t Set = CornerSet(Key);
  if (const TAggCornerEntry* E = FindCorners(Key, Set)) {
    if (E->Layout == Layout) {
      ++FCornerHits;
      const uint16_t* Covers = E->Covers.data();
      for (const TAggCornerRun& Run : E->Runs) {
        const int32_t Y = Run.Y + (Run.Origin & TAggCornerRun::FromBottom ? O.BY : O.OY);
        if (Run.Data & TAggCornerRun::SolidBit) {
          const int32_t X = Run.X + O.OX, Len = Run.Len + O.RX - X;
          if (Len > 0) Out.Solid(Y, X, Len, Run.Data & 0xFFFFu);
        } else {
          Out.Span(Y, Run.X + (Run.Origin & TAggCornerRun::FromRight ? O.RX : O.OX), Run.Len, Covers + Run.Data);
        }
      }
      return;
    }
  } else if (SeenCorners(Key, Set)) {
    TAggCornerEntry& E = NewCorners(Key, Set);
    E.Layout = Layout;
    TAggCornerRecorder<Sink> Rec{Out, E, O};
    CornerRows(L, T, R, B, Rad, Clip, Top, Bottom, Rec);
    return;
  }
  CornerRows(L, T, R, B, Rad, Clip, Top, Bottom, Out);
}

template <class Sink, class Compute>
void TAggRasterizer::CachedCornerRows(const TAggCornerKey& Key, const TAggCornerLayout& Layout,
                                      const TAggCornerOrigins& O, Sink& Out, Compute&& Rows) {
  const uint32_t Set = CornerSet(Key);
  if (const TAggCornerEntry* E = FindCorners(Key, Set)) {
    if (E->Layout == Layout) {
      ++FCornerHits;
      const uint16_t* Covers = E->Covers.data();
      for (const TAggCornerRun& Run : E->Runs) {
        const int32_t Y = Run.Y + (Run.Origin & TAggCornerRun::FromBottom ? O.BY : O.OY);
        if (Run.Data & TAggCornerRun::SolidBit) {
          const int32_t X = Run.X + (Run.Origin & TAggCornerRun::FromRight ? O.RX : O.OX);
          const int32_t Len = Run.Len + (Run.Origin & TAggCornerRun::EndFromRight ? O.RX : O.OX) - X;
          if (Len > 0) Out.Solid(Y, X, Len, Run.Data & 0xFFFFu);
        } else {
          Out.Span(Y, Run.X + (Run.Origin & TAggCornerRun::FromRight ? O.RX : O.OX), Run.Len, Covers + Run.Data);
        }
      }
      return;
    }
  } else if (SeenCorners(Key, Set)) {
    // A shape is kept from its second drawing on: one drawn once (moving, or
    // of a size of its own) costs no recording.
    TAggCornerEntry& E = NewCorners(Key, Set);
    E.Layout = Layout;
    TAggCornerRecorder<Sink> Rec{Out, E, O};
    Rows(Rec);
    return;
  }
  Rows(Out);
}

template <class Sink>
void TAggRasterizer::CornerRows(double L, double T, double R, double B, double Rad, TAggBox Clip, int32_t Top,
                                int32_t Bottom, Sink& Out) {
  AggCorner::TCornerShape S;
  if (!S.Bounds(L, T, R, B, Rad, Clip)) return;
  const size_t NB = S.Boundaries();
  if (FArcD.size() < 2 * NB) {
    FArcD.resize(2 * NB);
    FArcS.resize(2 * NB);
  }
  S.Columns(FArcD.data(), FArcS.data());
  if (FLevels.size() < S.LevelCount()) FLevels.resize(S.LevelCount());
  S.Levels(FLevels.data());
  if (FCovers.size() < 2 * NB) FCovers.resize(2 * NB);
  uint16_t* Left = FCovers.data();
  uint16_t* Right = Left + NB;
  for (int32_t Y = S.Y0; Y < S.Y1; ++Y) {
    if (Y >= Top && Y < Bottom) {
      Y = Bottom - 1;  // past the straight rows
      continue;
    }
    // The row's parts drawn once both sides' covers are in: a span read
    // right after its covers were stored one by one would wait for those
    // stores to reach the cache (a load over several of them is not
    // forwarded), where the other side's work leaves them time to.
    AggCorner::TCornerRow Row{0, 0, 0, 0, 0};
    S.Row(Y, Left, Right, Row);
    if (Row.LoFull > Row.Lo) Out.Span(Y, Row.Lo, Row.LoFull - Row.Lo, Left);
    if (Row.Mid && Row.HiFull > Row.LoFull) Out.Solid(Y, Row.LoFull, Row.HiFull - Row.LoFull, Row.Mid);
    if (Row.Hi > Row.HiFull) Out.Span(Y, Row.HiFull, Row.Hi - Row.HiFull, Right);
  }
}

template <class Sink>
bool TAggRasterizer::FillRoundRingExact(double L, double T, double R, double B, double Rad, double Band,
                                        TAggBox Clip, Sink& Out) {
  const double IL = L + Band, IT = T + Band, IR = R - Band, IB = B - Band, IRad = Rad - Band;
  if (!(Band > 0) || !(IRad > 0) || !(IL < IR) || !(IT < IB) || !(Rad <= AggExactCornerMax)) return false;
  // The hole's arcs share the outer ones' centres: the same straight rows and
  // columns, unless rounding puts a centre on the other side of a pixel boundary.
  const int32_t Top = AggCeil(T + Rad), Bottom = AggFloor(B - Rad);
  const int32_t FlatLo = AggCeil(L + Rad), FlatHi = AggFloor(R - Rad);
  if (AggCeil(IT + IRad) != Top || AggFloor(IB - IRad) != Bottom || AggCeil(IL + IRad) != FlatLo ||
      AggFloor(IR - IRad) != FlatHi)
    return false;
  // A straight row's two runs must not share a pixel.
  if (Bottom > Top && AggFloor(IR) < AggFloor(IL) + 2) return false;
  if (Clip.Empty()) return true;
  const double Xs[4] = {L, IL, IR, R};
  if (Bottom > Top) StraightRuns(Clip, Top, Bottom, Xs, 4, Out);
  const double Outer[5] = {L, T, R, B, Rad}, Hole[5] = {IL, IT, IR, IB, IRad};
  auto Rows = [&](auto& S) QV_AGG_CORNER_INLINE { RingCornerRows(Outer, Hole, Clip, Top, Bottom, S); };
  // Cached as a filled shape's corners are, the hole's place in the layout.
  const int32_t FL = AggFloor(L), FT = AggFloor(T), FR = AggFloor(R), FB = AggFloor(B);
  const int32_t CR = AggCeil(R), CB = AggCeil(B);
  if (!(Rad <= AggCornerCacheMax && FL >= Clip.Left && FT >= Clip.Top && CR <= Clip.Right && CB <= Clip.Bottom &&
        R - L < 32000 && B - T < 32000)) {
    Rows(Out);
    return true;
  }
  const bool Apart = FlatHi > FlatLo && Bottom > Top;
  TAggCornerOrigins O{FL, FT, Apart ? FR : FL, Apart ? FB : FT,
                      Apart ? Bottom : INT32_MAX, Apart ? FlatHi : INT32_MAX};
  TAggCornerKey Key{TAggCornerKey::Of(L - FL), TAggCornerKey::Of(T - FT), TAggCornerKey::Of(R - FR),
                    TAggCornerKey::Of(B - FB), Apart ? -1 : TAggCornerKey::Of(R - L),
                    Apart ? -1 : TAggCornerKey::Of(B - T), TAggCornerKey::Of(Rad)};
  Key.SetBand(Band);
  TAggCornerLayout Layout{CR - O.RX, CB - O.BY, Top - O.OY, Bottom - O.BY, FlatLo - O.OX, FlatHi - O.RX};
  Layout.Hole = TAggCornerLayout::HoleOf(AggFloor(IL) - O.OX, AggFloor(IT) - O.OY, AggCeil(IR) - O.RX,
                                         AggCeil(IB) - O.BY);
  CachedCornerRows(Key, Layout, O, Out, Rows);
  return true;
}

template <class Sink>
void TAggRasterizer::RingCornerRows(const double* Outer, const double* Hole, TAggBox Clip, int32_t Top,
                                    int32_t Bottom, Sink& Out) {
  using namespace AggCorner;
  TCornerShape A, H;
  if (!A.Bounds(Outer[0], Outer[1], Outer[2], Outer[3], Outer[4], Clip)) return;
  const bool HasHole = H.Bounds(Hole[0], Hole[1], Hole[2], Hole[3], Hole[4], Clip);
  const size_t NA = A.Boundaries(), NH = HasHole ? H.Boundaries() : 0;
  if (FArcD.size() < 2 * (NA + NH)) {
    FArcD.resize(2 * (NA + NH));
    FArcS.resize(2 * (NA + NH));
  }
  A.Columns(FArcD.data(), FArcS.data());
  if (HasHole) H.Columns(FArcD.data() + 2 * NA, FArcS.data() + 2 * NA);
  const size_t LA = A.LevelCount(), LH = HasHole ? H.LevelCount() : 0;
  if (FLevels.size() < LA + LH) FLevels.resize(LA + LH);
  A.Levels(FLevels.data());
  if (HasHole) H.Levels(FLevels.data() + LA);
  // The hole's columns lie within the outer shape's: NA covers hold any row part.
  if (FCovers.size() < 6 * NA) FCovers.resize(6 * NA);
  uint16_t* AL = FCovers.data();
  uint16_t* AR = AL + NA;
  uint16_t* HL = AR + NA;
  uint16_t* HR = HL + NA;
  uint16_t* BufL = HR + NA;
  uint16_t* BufR = BufL + NA;
  // The ring's covers over [X, End), the outer shape's less the hole's, into
  // Buf; the span without the empty pixels at either end, as its first pixel
  // and length (0 when all are empty).
  struct TPart {
    int32_t First, Len;
  };
  auto Part = [&](int32_t X, int32_t End, const TCornerRow& RA, const TCornerRow& RH, uint16_t* Buf)
                  QV_AGG_CORNER_INLINE {
    int32_t N = 0, First = End;
    for (int32_t P = X; P < End; ++P) {
      const int32_t C = RA.At(AL, AR, P) - RH.At(HL, HR, P);
      if (C > 0) {
        if (First == End) First = P;
        Buf[P - X] = uint16_t(C);
        N = P - X + 1;
      } else {
        Buf[P - X] = 0;
      }
    }
    return N > First - X ? TPart{First, X + N - First} : TPart{X, 0};
  };
  for (int32_t Y = A.Y0; Y < A.Y1; ++Y) {
    if (Y >= Top && Y < Bottom) {
      Y = Bottom - 1;  // past the straight rows
      continue;
    }
    TCornerRow RA{0, 0, 0, 0, 0}, RH{0, 0, 0, 0, 0};
    A.Row(Y, AL, AR, RA);
    // The hole's rows lie within the outer shape's, its straight rows the same.
    const bool InHole = HasHole && Y >= H.Y0 && Y < H.Y1;
    if (InHole) H.Row(Y, HL, HR, RH);
    // Both constant from the later of the two full starts to the earlier of
    // the two full ends: one solid run of the difference there.
    const int32_t M0 = InHole ? std::max(RA.LoFull, RH.LoFull) : RA.LoFull;
    const int32_t M1 = InHole ? std::min(RA.HiFull, RH.HiFull) : RA.HiFull;
    // Both sides' covers before either is drawn, as in CornerRows.
    const int32_t R0 = std::max(M0, M1);
    const TPart PL = Part(RA.Lo, M0, RA, RH, BufL), PR = Part(R0, RA.Hi, RA, RH, BufR);
    if (PL.Len > 0) Out.Span(Y, PL.First, PL.Len, BufL + (PL.First - RA.Lo));
    if (M1 > M0) {
      const int32_t C = int32_t(RA.Mid) - (InHole ? int32_t(RH.Mid) : 0);
      if (C > 0) Out.Solid(Y, M0, M1 - M0, uint32_t(C));
    }
    if (PR.Len > 0) Out.Span(Y, PR.First, PR.Len, BufR + (PR.First - R0));
  }
}

// A sink that only records coverage, for tests and hit tests: Covers is
// Width x Height, 0..256, accumulated by maximum.
struct TAggCoverageSink {
  std::vector<uint16_t> Covers;
  int32_t Width = 0, Height = 0;
  TAggCoverageSink(int32_t W, int32_t H) : Covers(size_t(W) * size_t(H), 0), Width(W), Height(H) {}
  uint16_t At(int32_t X, int32_t Y) const { return Covers[size_t(Y) * size_t(Width) + size_t(X)]; }
  void Solid(int32_t Y, int32_t X, int32_t Len, uint32_t Cover) {
    for (int32_t I = 0; I < Len; ++I) Put(X + I, Y, Cover);
  }
  void Span(int32_t Y, int32_t X, int32_t Len, const uint16_t* C) {
    for (int32_t I = 0; I < Len; ++I) Put(X + I, Y, C[I]);
  }
  void Edged(int32_t Y, int32_t X, int32_t Len, uint32_t First, uint32_t Last) {
    Put(X, Y, First);
    for (int32_t I = 1; I + 1 < Len; ++I) Put(X + I, Y, 256);
    Put(X + Len - 1, Y, Last);
  }
  void Put(int32_t X, int32_t Y, uint32_t C) {
    if (X < 0 || Y < 0 || X >= Width || Y >= Height) return;
    uint16_t& P = Covers[size_t(Y) * size_t(Width) + size_t(X)];
    if (C > P) P = uint16_t(C);
  }
};
