#pragma once
#include <cstdint>
#include <vector>

#include "platform/dsp/AggPaint.h"
#include "platform/dsp/AggPath.h"
#include "platform/dsp/AggRasterizer.h"

// The renderer's state behind the exported operation table: the attached
// pixel memory (not owned), the current path, the fill and line paints with
// their gradient tables, the stroke band and join, the transform, the clip
// box and the composite mode. Every operation accepts any argument: bad
// values are ignored or drawn as documented in AggRenderer.h, and drawing
// while detached does nothing.

class TAggEngine {
 public:
  TAggEngine();
  TAggEngine(const TAggEngine&) = delete;
  TAggEngine& operator=(const TAggEngine&) = delete;

  // --- Target ---
  void Attach(void* Bits, int32_t Width, int32_t Height, int32_t Stride);
  void SetClipBox(int32_t Left, int32_t Top, int32_t Right, int32_t Bottom);
  void SetCompositeMode(int32_t Mode) { FMode = Mode; }
  void SetResolutionScale(double Scale);

  // --- Paints ---
  void SetFillColor(uint32_t Color);
  void SetLineColor(uint32_t Color);
  void NoLine() { FLineOn = false; }
  int16_t* GradientTable(int32_t Index) { return FTables[Index == 0 ? 0 : 1]; }
  void LinearGradient(double X1, double Y1, double X2, double Y2, int32_t Index);
  void CircularGradient(double CX, double CY, double R, int32_t Index);
  void RadialGradient(double CX, double CY, double R, double Angle, double Aspect, int32_t Index);

  // --- Strokes ---
  void SetLineWidth(double Width);
  void SetOutlineParams(double Outer, double Width);
  void SetLineJoin(int32_t Join) { FStroke.Join = (Join >= 0 && Join <= 2) ? Join : 2; }

  // --- Transform ---
  void ResetTransform() { FTransform = TAggAffine(); }
  void Rotate(double Angle);
  void Translate(double DX, double DY);

  // --- Shapes drawn at once with the fill paint ---
  void Rectangle(double X1, double Y1, double X2, double Y2);
  void RoundedRect(double X1, double Y1, double X2, double Y2, double Radius);
  void Ellipse(double CX, double CY, double RX, double RY);

  // --- Path ---
  TAggPath& Path() { return FPath; }
  void DrawPath(int32_t Mode);
  bool HitTest(double X, double Y, double Tolerance);

  // For tests: the state that drawing reads.
  const TAggAffine& Transform() const { return FTransform; }
  TAggBox ClipBox() const;
  double Tolerance() const { return FTolerance; }
  // Tests: how many general fills and bands were replayed from the mask cache.
  uint32_t MaskCacheHits() const { return FMaskHits; }
  // Tests: the bytes of spans the mask cache holds.
  size_t MaskCacheBytes() const { return FMaskBytes; }

 private:
  struct TPaint {
    TAggPaintSource::TKind Kind = TAggPaintSource::Solid;
    uint32_t Color = 0xFF000000u;  // renderer colour of a solid paint
    bool Degenerate = false;
    TAggAffine ToGradient;
  };
  void SetGradient(int32_t Index, TAggPaintSource::TKind Kind, bool Degenerate, const TAggAffine& ToGradient);
  void SetEllipticGradient(double CX, double CY, double RX, double RY, double Angle, int32_t Index);
  void FillPath(const TAggPath& Path, int32_t PaintIndex);
  void StrokePath(const TAggPath& Path, int32_t PaintIndex);
  // DrawPath(5): the fill and then the band, from one flattening where the
  // band needs the flattened path (as wide as the band needs it).
  void FillAndStrokePath(const TAggPath& Path);
  // The box whose curves shape the band inside Clip; false when the band
  // reaches so far that nothing may be culled.
  bool StrokeBox(const TAggBox& Clip, TAggBox& Near) const;
  // Rows of a shape crossed only by vertical edges (see FillStraightRows);
  // the polygons given to Render are the part above them.
  struct TStraightRows {
    int32_t Top, Bottom;
    const double* Xs;
    int32_t NX;
    const TAggPolygons* Below;
  };
  void Render(const TAggPolygons& Polygons, int32_t PaintIndex, const TStraightRows* Straight = nullptr);

  // --- Masks: the spans of general paths drawn lately ---
  // A toolkit repaints the same frames over and over. The spans that a
  // general path's fill or band gave are kept, keyed by everything that
  // shaped them bit for bit (the kind of drawing, the path's commands, the
  // transform, the tolerance, the clip box and for bands and the fills drawn
  // with them the stroke), and replayed when the same drawing comes again:
  // no flattening, stroking or accumulation, the same pixels. Paints and
  // composite modes are applied afresh. A key is kept from its second miss
  // on, so that shapes drawn once (moving, or of a size of their own) cost
  // only the key. Entries live in sets of sixteen, chosen by the key's hash
  // (a panel's frames and their bands are a few dozen keys).
  enum class TMaskKind : uint64_t { Fill = 1, FillBeside = 2, Band = 3 };
  struct TMaskRun {
    int32_t Y, X, Len;
    uint32_t Data;  // a solid run's cover, a span's first cover's index, or an edged run's two covers
    uint8_t Kind;   // 0 solid, 1 span, 2 edged
  };
  struct TMaskEntry {
    uint64_t Hash = 0;
    uint32_t Stamp = 0;  // last use; 0 unused
    bool TooBig = false; // over the size limits: drawn afresh each time, never recorded
    std::vector<uint64_t> Key;
    std::vector<TMaskRun> Runs;
    std::vector<uint16_t> Covers;
  };
  struct TMaskRecorder;
  // The words of a drawing's key, one by one to Word.
  template <class Fn>
  void MaskWords(TMaskKind Kind, const TAggPath& Path, const TAggBox& Clip, Fn&& Word) const;
  // The key's hash; false for paths too long to key.
  bool MaskHash(TMaskKind Kind, const TAggPath& Path, const TAggBox& Clip, uint64_t& Hash) const;
  TMaskEntry* FindMask(TMaskKind Kind, const TAggPath& Path, const TAggBox& Clip, uint64_t Hash);
  bool SeenMask(uint64_t Hash);
  TMaskEntry& NewMask(TMaskKind Kind, const TAggPath& Path, const TAggBox& Clip, uint64_t Hash);
  // Draws Kind of Path in PaintIndex's paint: replayed from the cache, or
  // from the contours that Contours() gives (recorded when the key was seen
  // before).
  template <class Make>
  void RenderMask(TMaskKind Kind, const TAggPath& Path, int32_t PaintIndex, Make&& Contours);
  // Rectangles and rounded rectangles under a transform that only moves and
  // scales uniformly are built in bitmap space from a table of the quarter
  // circle, their straight rows filled as runs.
  struct TRoundRect {
    double L, T, R, B, Radius;
  };
  // A filled rounded rectangle whose corner pixels take their exact area.
  void RenderExact(const TRoundRect& Q);
  template <class Fn>
  void WithFiller(int32_t PaintIndex, Fn&& Draw);
  enum class TCut { Whole, Above, Below };
  // The shape in bitmap space; false when it needs the general path.
  bool DeviceRoundRect(double X1, double Y1, double X2, double Y2, double Radius, TRoundRect& Out) const;
  // A closed contour of the shape, clockwise or the other way: whole, or its
  // part above or below the row boundary Cut (closed along it).
  void AddRoundRectContour(TAggPolygons& P, const TRoundRect& Q, TCut Which, double Cut, bool Reverse);
  // One shape, or a ring: the second inside the first (a hole).
  void RenderRoundRects(const TRoundRect* Shapes, int32_t Count, int32_t PaintIndex);
  bool FillRoundRectDirect(double X1, double Y1, double X2, double Y2, double Radius);
  // A closed rounded rectangle path stroked with a band centred on it: the
  // band is the ring between the path moved out and in by half its width
  // (exact for a convex outline with round joins; mitred ones differ only at
  // sharp corners, which get a sharp outer corner). False for other paths.
  bool StrokeRoundRectDirect(const TAggPath& Path);
  // Steps per quarter circle of radius R in bitmap space, as the path's arcs
  // take them; 0 for R = 0, -1 when too many for the table.
  int32_t QuarterSteps(double R) const;
  // Unit quarter circle of N steps (N + 1 points, the inner ones pushed out
  // as the path's arcs do, so that chords err both ways), built on first use.
  const TAggPointD* QuarterCircle(int32_t N);

  uint8_t* FBits = nullptr;
  int32_t FWidth = 0, FHeight = 0;
  intptr_t FStride = 0;
  TAggBox FClip;
  int32_t FMode = 28;
  double FTolerance = AggDefaultTolerance;
  TPaint FPaints[2];  // 0 line, 1 fill, as the gradient tables
  bool FLineOn = true;
  int16_t FTables[2][1024] = {};
  // Per table (0 line, 1 fill): the premultiplied lookup and the table it was
  // built from (callers write tables in place), so that drawing again with
  // the same table skips the rebuild, also when fill and line take turns.
  uint32_t FLut[2][256] = {};
  int16_t FLutFrom[2][1024] = {};
  bool FLutValid[2] = {false, false}, FLutOpaque[2] = {false, false};
  TAggStrokeStyle FStroke;
  TAggAffine FTransform;
  TAggPath FPath, FShape;
  TAggPolygons FLines, FPieces;
  TAggStroker FStroker;
  TAggRasterizer FRaster;
  std::vector<uint32_t> FScratch;
  std::vector<std::vector<TAggPointD>> FQuarters;  // by step count
  static constexpr int MaskSetBits = 4, MaskWays = 16, MaskEntries = MaskWays << MaskSetBits;
  std::vector<TMaskEntry> FMasks;
  std::vector<uint64_t> FMaskSeen;  // hashes of keys that missed lately, by set; made on first use
  uint8_t FMaskSeenNext[1 << MaskSetBits] = {};
  uint32_t FMaskClock = 0, FMaskHits = 0;
  size_t FMaskBytes = 0;  // held by FMasks' entries, at most MaskBudgetBytes
};
