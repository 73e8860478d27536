#pragma once
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "graphics/DIBmp.h"
#include "graphics/RendererBinding.h"
#include "graphics/VectorShapes.h"

// Two ways to watch the shape code: a recording renderer whose operation
// table only writes down what it is asked (paths, paints, tables), and real
// 32-bit bitmaps drawn with the bound renderer.

namespace shapes_test {

constexpr double Pi = 3.14159265358979323846;

struct TCall {
  std::string Op;
  std::vector<double> Args;
};

struct TRecorder : TAggRenderer {
  std::vector<TCall> Calls;
  int16_t Tables[2][AggGradientTableValues] = {};
  int32_t HitAnswer = 0;

  TRecorder();
  TRenderer Renderer() { return TRenderer(this); }
  // The calls that build or draw paths, in order.
  std::vector<TCall> PathCalls() const;
  std::vector<TCall> Named(const std::string& Op) const;
  void Clear() { Calls.clear(); }
};

// A point of a path: the end of a segment or one of its control points.
struct TPathPoint {
  double X, Y;
};
// Every coordinate pair the path calls name (MoveTo, LineTo, CubicTo), in order.
std::vector<TPathPoint> PathPoints(const std::vector<TCall>& Calls);
// The end points of the segments (MoveTo included).
std::vector<TPathPoint> SegmentEnds(const std::vector<TCall>& Calls);

// A frame of the given rectangle with all four corners in one style.
TBtnFrame FrameOf(float X1, float Y1, float X2, float Y2, TBtnCornerStyle Style, const TDispMetrics* Metrics = nullptr);

// A 32-bit heap bitmap filled with one pixel value.
struct TTestBitmap {
  TDIB Dib;
  TTestBitmap(int32_t Width, int32_t Height, uint32_t Fill);
  ~TTestBitmap();
  TTestBitmap(const TTestBitmap&) = delete;
  TTestBitmap& operator=(const TTestBitmap&) = delete;
  uint32_t& At(int32_t X, int32_t Y);  // absolute pixel, ignoring the origin
  void FillAll(uint32_t Value);
  int32_t W() const { return Dib.Width(); }
  int32_t H() const { return Dib.Height(); }
};

// Coverage of a path drawn opaque white on opaque black: the red byte, 0..255.
inline int32_t Coverage(uint32_t Pixel) { return int32_t((Pixel >> 16) & 255); }

}  // namespace shapes_test
