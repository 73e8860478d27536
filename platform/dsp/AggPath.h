#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/dsp/AggRasterizer.h"

// The renderer's path: segments kept in path coordinates until they are drawn,
// then mapped by the transform and flattened into contours for the rasteriser.
// Arcs and ellipses are flattened from their centre form (never through
// Bezier approximations), curves by a segment count from their second
// differences, so the chord error stays below the tolerance. Commands with a
// non-finite coordinate are ignored, so a path is always made of finite points.

// Largest chord error of flattened curves at resolution scale 1, in pixels:
// small enough that a circle's coverage stays within 2/255 of the exact area.
constexpr double AggDefaultTolerance = 1.0 / 256;

// x' = A x + C y + E, y' = B x + D y + F.
struct TAggAffine {
  double A = 1, B = 0, C = 0, D = 1, E = 0, F = 0;

  TAggPointD Apply(double X, double Y) const { return {A * X + C * Y + E, B * X + D * Y + F}; }
  // This transform followed by M.
  TAggAffine Then(const TAggAffine& M) const;
  bool Invert(TAggAffine& Out) const;
  static TAggAffine Rotation(double Angle);
  static TAggAffine Translation(double DX, double DY);
  static TAggAffine Scaling(double SX, double SY);
};

enum class TAggCmd : uint8_t { Move, Line, Quad, Cubic, Arc, Close };

struct TAggPathCmd {
  TAggCmd Cmd;
  // Move/Line: end point. Quad: control, end. Cubic: two controls, end.
  // Arc: centre X, Y, radii RX, RY, axis angle, start angle, sweep (radians).
  double V[7];
};

class TAggPath {
 public:
  TAggPath() = default;

  void Reset();
  void MoveTo(double X, double Y);
  void LineTo(double X, double Y);
  void LineRel(double DX, double DY);
  void HorLineTo(double X);
  // The two-flag endpoint form; radii too small to reach X, Y grow until they do.
  void ArcTo(double RX, double RY, double Angle, bool LargeArc, bool Sweep, double X, double Y);
  void QuadTo(double X1, double Y1, double X, double Y);
  void CubicTo(double X1, double Y1, double X2, double Y2, double X, double Y);
  // A closed ellipse as its own sub-path; Direction 0 and 1 wind opposite ways.
  void AddEllipse(double CX, double CY, double RX, double RY, int32_t Direction);
  void Close();

  bool Empty() const { return FCmds.empty(); }
  // Whether the path is exactly one closed axis-aligned rectangle with equal
  // quarter-circle corners of radius R >= 0 (R = 0: four straight sides),
  // drawn clockwise from the top side's left end as a rounded rectangle is;
  // then X1 < X2, Y1 < Y2 are its sides.
  bool IsRoundRect(double& X1, double& Y1, double& X2, double& Y2, double& R) const;
  size_t Size() const { return FCmds.size(); }
  const std::vector<TAggPathCmd>& Commands() const { return FCmds; }
  // How many of a command's values it uses.
  static int32_t ValuesOf(TAggCmd Cmd) {
    switch (Cmd) {
      case TAggCmd::Move:
      case TAggCmd::Line: return 2;
      case TAggCmd::Quad: return 4;
      case TAggCmd::Cubic: return 6;
      case TAggCmd::Arc: return 7;
      default: return 0;
    }
  }

  // Flattens into Out (cleared first). Tolerance is the largest chord error in
  // pixels; curves whose hull lies wholly outside Visible become chords. With
  // Fill, quadratics take fewer points set off the curve on both sides (their
  // errors cancel in a fill's area); a stroke's points stay on the curve, so
  // that its joins and overlaps are those of the curve's own steps.
  void Flatten(const TAggAffine& T, double Tolerance, const TAggBox* Visible, TAggPolygons& Out,
               bool Fill = false) const;

 private:
  bool HaveCurrent() const { return FHave; }
  void EnsureStart();

  std::vector<TAggPathCmd> FCmds;
  double FCurX = 0, FCurY = 0, FStartX = 0, FStartY = 0;
  bool FHave = false;
};

// --- Strokes ---

struct TAggStrokeStyle {
  double Lo = -0.5, Hi = 0.5;  // band between these offsets, positive outside the filled area
  int32_t Join = 2;            // 0 mitred, 1 mitred then round beyond the limit, 2 round
  double MiterLimit = 4.0;
};

// Turns flattened contours into the band between offsets Lo and Hi. A closed
// contour's band is its outline moved out to Hi and in to Lo, the inner one
// reversed, filled once by the nonzero rule; where an offset reaches past a
// curve's radius the moved outline's folds are cut away, so nothing is
// counted twice. Open contours take one quadrilateral per segment and one
// wedge per vertex on the outer side of each turn, all wound the same way so
// that the nonzero rule unites them without seams (or two offset outlines
// joined at the ends where every turn allows). All bands wind the same way.
// Joins whose arcs lie wholly outside Visible get no arc points.
void AggStroke(const TAggPolygons& Lines, const TAggStrokeStyle& Style, double Tolerance, TAggPolygons& Out,
               const TAggBox* Visible = nullptr);

// The same, keeping its buffers from one stroke to the next (a renderer's).
struct TAggStrokeScratch;
class TAggStroker {
 public:
  TAggStroker();
  ~TAggStroker();
  TAggStroker(const TAggStroker&) = delete;
  TAggStroker& operator=(const TAggStroker&) = delete;

  void Stroke(const TAggPolygons& Lines, const TAggStrokeStyle& Style, double Tolerance, TAggPolygons& Out,
              const TAggBox* Visible = nullptr);

 private:
  std::unique_ptr<TAggStrokeScratch> F;
};

// Nonzero winding of the contours around (X, Y); Tolerance > 0 also accepts
// points that near an edge.
bool AggHitTest(const TAggPolygons& Polygons, double X, double Y, double Tolerance);
