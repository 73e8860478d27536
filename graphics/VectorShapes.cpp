#include "graphics/VectorShapes.h"

#include <algorithm>
#include <cmath>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include "graphics/DIBmp.h"
#include "graphics/PixelRows.h"
#include "util/Rounding.h"

// Corner geometry: each corner is a quarter ellipse drawn as one cubic (the
// usual circle constant, shortened by a per-corner factor for sharper
// corners), a chamfer, or two cubics whose control points come from a row of
// CornerCoefficients scaled by the smaller radius. Radii may be negative: the
// indenting styles draw their corner curve inwards and move the side in by
// the same amount, so the outline still touches the frame's edge.

const float CornerCoefficients[14][6] = {
    {0, 0, 0, 0, 0, 0},       {0, 0, 0, 0, 0, 0},       {1, 0.5f, 0, 0, 1, 0.5f}, {0.5f, 1, 0, 0, 0.5f, 1},
    {0, 1, 0, -1, 0, 1},      {1, 0, -1, 0, 1, 0},      {0, 0, 1, -1, 0, 0},      {0, 0, -1, 1, 0, 0},
    {1, 0.5f, 0, 0, 1, 0.5f}, {0.5f, 1, 0, 0, 0.5f, 1}, {1, 0, 0, 0, 1, 0},       {0, 1, 0, 0, 0, 1},
    {1, 1, 0, 0, 1, 1},       {1, 1, 0, 0, 0, 0},
};

namespace {

// 1 - 4/3 (sqrt 2 - 1): how far a quarter ellipse's control points lie from
// its corner, as a share of the radius.
const double CircleK = 1.0 - 4.0 / 3.0 * (std::sqrt(2.0) - 1.0);
// Points closer than this are the same point.
constexpr double SamePoint = 1.0 / 65536.0;

enum TCorner { TopLeft, TopRight, BottomRight, BottomLeft };

const TDispMetrics& MetricsOf(const TBtnFrame& Frame) {
  static const TDispMetrics unscaled;
  return Frame.Metrics ? *Frame.Metrics : unscaled;
}

bool IsBean(uint8_t Style) { return Style >= BC_Bean && Style <= BC_Bean_Alt_H; }

// Adds segments only when they lead somewhere, so square and zero-radius
// corners contribute no degenerate segments.
class TOutline {
public:
  explicit TOutline(const TRenderer& R) : FR(R) {}
  void Start(double X, double Y) {
    FR.ResetPath();
    FR.MoveTo(X, Y);
    FX = X;
    FY = Y;
  }
  void Line(double X, double Y) {
    if (!Leads(X, Y)) return;
    FR.LineTo(X, Y);
    FX = X;
    FY = Y;
  }
  void Cubic(double X1, double Y1, double X2, double Y2, double X, double Y) {
    if (!Leads(X, Y)) return;
    FR.CubicTo(X1, Y1, X2, Y2, X, Y);
    FX = X;
    FY = Y;
  }
  void Close() { FR.ClosePolygon(); }

private:
  bool Leads(double X, double Y) const { return std::fabs(X - FX) > SamePoint || std::fabs(Y - FY) > SamePoint; }
  const TRenderer& FR;
  double FX = 0, FY = 0;
};

int KindOf(const TRoundRectShape& S, int I) { return S.Kind[I] > 13 ? 1 : S.Kind[I]; }
// The scale of a two-segment corner's coefficients.
double TwoSegmentSize(const TRoundRectShape& S, int I) {
  return std::min(std::fabs(double(S.RX[I])), std::fabs(double(S.RY[I]))) * S.Factor[I];
}

uint8_t ByteOf(uint32_t C, int K) { return uint8_t(C >> (8 * K)); }

// Half to even and saturated, as RoundHalfEven does, but without branches:
// table entries land on halves often enough for mispredictions to dominate.
// Within the 16-bit range v - trunc(v) is exact in single precision.
int16_t SaturatedEntry(float V) {
  float v = V == V ? V : 0.0f;
  v = std::min(std::max(v, -32768.0f), 32767.0f);
  const int32_t i = int32_t(v);
  const float frac = v - float(i);
  const int32_t odd = i & 1;
  return int16_t(i + int32_t(frac > 0.5f) - int32_t(frac < -0.5f) + (int32_t(frac == 0.5f) & odd) -
                 (int32_t(frac == -0.5f) & odd));
}

void ColorRamp(int16_t* Entries, int32_t Count, uint32_t From, uint32_t To, float Curve, int32_t Flags) {
  float start[4], change[4];
  for (int k = 0; k < 4; ++k) {
    start[k] = float(ByteOf(From, k)) * 128.0f;
    change[k] = (float(ByteOf(To, k)) - float(ByteOf(From, k))) * 128.0f;
  }
  FillGradientRamp(Entries, Count, start, change, Curve, Flags);
}

// The shade is worked out per channel in fractions of a colour step, not as
// a rounded colour: a fill from G + 7.7 to G - 26.95 must end at exactly
// that, which a start rounded to G + 8 would miss by 0.3 steps. Channels
// beyond 0..255 saturate with the entries.
void ShadeRamp(int16_t* Entries, int32_t Count, uint32_t Color, float Start, float End, float Curve, int32_t Flags) {
  const float delta = (End - Start) * 128.0f;
  float start[4], change[4];
  for (int k = 0; k < 4; ++k) {
    start[k] = k < 3 ? (float(ByteOf(Color, k)) + Start) * 128.0f : float(ByteOf(Color, k)) * 128.0f;
    change[k] = k < 3 ? delta : 0.0f;
  }
  FillGradientRamp(Entries, Count, start, change, Curve, Flags);
}

}  // namespace

bool FrameUsesCallerPath(const TBtnFrame& Frame) {
  return std::all_of(std::begin(Frame.Corners), std::end(Frame.Corners),
                     [](TBtnCornerStyle C) { return uint8_t(C) == BC_CallerPath; });
}

// --- Corner styles to shape ---

void RoundRectShape(const TBtnFrame& Frame, TRoundRectShape& Shape) {
  const TDispMetrics& metrics = MetricsOf(Frame);
  const float hw = (Frame.X2 - Frame.X1) / 2, hh = (Frame.Y2 - Frame.Y1) / 2, m = std::min(hw, hh);
  const float s = metrics.Scale;
  const float twoThirds = 2.0f / 3.0f;
  Shape = TRoundRectShape();
  Shape.X1 = Frame.X1;
  Shape.Y1 = Frame.Y1;
  Shape.X2 = Frame.X2;
  Shape.Y2 = Frame.Y2;
  for (int i = 0; i < 4; ++i) {
    const float sw = Shape.X2 - Shape.X1, sh = Shape.Y2 - Shape.Y1;
    float rx = 0, ry = 0, factor = 1;
    uint8_t kind = 0;
    switch (Frame.Corners[i]) {
      case BC_Rounded_Light: rx = ry = s / 3, kind = 1; break;
      case BC_Rounded_Medium: rx = ry = s * 3.5f, kind = 1; break;
      case BC_Rounded_Full:
      case BC_Rounded_Full_MoreRoom: rx = ry = m, kind = 1; break;
      case BC_Rounded_Full_H: rx = ry = hh, kind = 1; break;
      case BC_Rounded_Full_V: rx = ry = hw, kind = 1; break;
      case BC_Rounded_Rel_Light: rx = ry = m / 16, kind = 1; break;
      case BC_Balloon_Light: rx = ry = m / 3, kind = 1, factor = 0; break;
      case BC_Balloon_Medium: rx = ry = m * twoThirds, kind = 1, factor = 0; break;
      case BC_Balloon_Full: rx = hw, ry = hh, kind = 1, factor = 0.5f; break;
      case BC_CRT: rx = hw, ry = hh, kind = 1, factor = 0; break;
      case BC_Pad_Soft: rx = ry = m - float(metrics.ScaleInt(1)), kind = 12, factor = 0.92f; break;
      case BC_Pad_Light: rx = ry = m - float(metrics.ScaleInt(1)), kind = 13, factor = 0.92f; break;
      case BC_Pad_Medium: rx = ry = m - float(metrics.ScaleInt(1)), kind = 13, factor = 0.84f; break;
      case BC_Pad_Full: rx = ry = m - float(metrics.ScaleInt(1)), kind = 13, factor = 0.76f; break;
      case BC_Pad_Cut: rx = ry = m * 0.4f, kind = 12, factor = 1.0f / 3.0f; break;
      case BC_Bulge_H: rx = float(metrics.ScaleInt(4)), ry = m, kind = 1, factor = twoThirds; break;
      case BC_Bulge_V: rx = m, ry = float(metrics.ScaleInt(4)), kind = 1, factor = twoThirds; break;
      case BC_Drop_H: rx = std::min(hw, twoThirds * hh), ry = hh, kind = 1; break;
      case BC_Drop_V: rx = hw, ry = std::min(hh, twoThirds * hw), kind = 1; break;
      case BC_Bean: rx = hw, ry = hh, kind = 1, factor = 0.15f; break;
      case BC_Bean_H: rx = std::min(hw, twoThirds * hh), ry = hh, kind = 1, factor = 0.15f; break;
      case BC_Bean_V: rx = hw, ry = std::min(hh, twoThirds * hw), kind = 1, factor = 0.15f; break;
      case BC_Bean_Alt_H: rx = std::min(m, 11 * s), ry = std::min(hh, 11 * s), kind = 1, factor = 0.15f; break;
      case BC_Cushion_Light_H: rx = std::min(hw, 0.4f * hh), ry = hh, kind = 1, factor = 0; break;
      case BC_Cushion_Medium_H: rx = std::min(hw, 0.5f * hh), ry = hh, kind = 1, factor = 0.1f; break;
      case BC_Drop_In_H: rx = -std::min(hw, twoThirds * hh), ry = hh, kind = 1; break;
      case BC_Arrow_In_H:
        rx = float(RoundHalfEven(double(hh * -0.3709171875f))) + 0.15f, ry = hh, kind = 4, factor = 0.45f;
        break;
      case BC_Arrow_In_V:
        rx = hw, ry = float(RoundHalfEven(double(hw * -0.3709171875f))) + 0.15f, kind = 5, factor = 0.45f;
        break;
      case BC_Arrow_Out_H:
        rx = float(RoundHalfEven(double(hh * 0.8242604166666667f))), ry = hh, kind = 2, factor = 0.225f;
        break;
      case BC_Arrow_Out_V:
        rx = hw, ry = float(RoundHalfEven(double(hw * 0.8242604166666667f))), kind = 3, factor = 0.225f;
        break;
      case BC_Skew_H: rx = sh * 0.6590990257655f, ry = sh, kind = 8, factor = 0.3f; break;
      case BC_Skew_V: rx = sw, ry = sw * 0.6590990257655f, kind = 9, factor = 0.3f; break;
      case BC_AltSkew_H: rx = sh * 0.712132034354f, ry = sh, kind = 10, factor = 0.3f; break;
      case BC_AltSkew_V: rx = sw, ry = sw * 0.712132034354f, kind = 11, factor = 0.3f; break;
      case BC_SharpSkew_H: rx = sh * 0.5f, ry = sh, kind = 0; break;
      case BC_SharpSkew_V: rx = sw, ry = sw * 0.5f, kind = 0; break;
      default: break;  // BC_Square and unknown bytes: a square corner
    }
    Shape.RX[i] = rx;
    Shape.RY[i] = ry;
    Shape.Kind[i] = kind;
    Shape.Factor[i] = factor;

    // Indenting corners move their side in by the radius they point inwards.
    const TBtnCornerStyle style = Frame.Corners[i];
    const bool left = i == TopLeft || i == BottomLeft, top = i == TopLeft || i == TopRight;
    if (style == BC_Drop_In_H || style == BC_Arrow_In_H) {
      if (left) Shape.X1 = std::max(Shape.X1, Frame.X1 - rx);
      else Shape.X2 = std::min(Shape.X2, Frame.X2 + rx);
    } else if (style == BC_Arrow_In_V) {
      if (top) Shape.Y1 = std::max(Shape.Y1, Frame.Y1 - ry);
      else Shape.Y2 = std::min(Shape.Y2, Frame.Y2 + ry);
    }
  }
}

// --- Shape to path ---

void AddRoundRectPath(const TRenderer& Renderer, const TRoundRectShape& Shape) {
  if (!Renderer) return;
  const double x1 = Shape.X1, y1 = Shape.Y1, x2 = Shape.X2, y2 = Shape.Y2;
  const float* c;
  double rx, ry, f, h, a, b, cc, d;
  TOutline path(Renderer);

  // Top-left, from the left side up to the top side.
  rx = Shape.RX[TopLeft], ry = Shape.RY[TopLeft], f = Shape.Factor[TopLeft];
  path.Start(x1, y1 + ry);
  switch (KindOf(Shape, TopLeft)) {
    case 0: path.Line(x1 + rx, y1); break;
    case 1: path.Cubic(x1, y1 + ry * f * CircleK, x1 + rx * f * CircleK, y1, x1 + rx, y1); break;
    default:
      c = CornerCoefficients[KindOf(Shape, TopLeft)];
      h = TwoSegmentSize(Shape, TopLeft);
      a = x1 + rx - h * c[0], b = y1 + ry - h * c[1], cc = x1 - h * c[2], d = y1 - h * c[3];
      path.Cubic(cc, y1 + ry - h * c[5], cc, b, (cc + a) / 2, (d + b) / 2);
      path.Cubic(a, d, x1 + rx - h * c[4], d, x1 + rx, y1);
  }

  // Top side, top-right corner down to the right side.
  rx = Shape.RX[TopRight], ry = Shape.RY[TopRight], f = Shape.Factor[TopRight];
  path.Line(x2 - rx, y1);
  switch (KindOf(Shape, TopRight)) {
    case 0: path.Line(x2, y1 + ry); break;
    case 1: path.Cubic(x2 - rx * f * CircleK, y1, x2, y1 + ry * f * CircleK, x2, y1 + ry); break;
    default:
      c = CornerCoefficients[KindOf(Shape, TopRight)];
      h = TwoSegmentSize(Shape, TopRight);
      a = x2 - rx + h * c[0], b = y1 + ry - h * c[1], cc = x2 + h * c[2], d = y1 - h * c[3];
      path.Cubic(x2 - rx + h * c[4], d, a, d, (cc + a) / 2, (d + b) / 2);
      path.Cubic(cc, b, cc, y1 + ry - h * c[5], x2, y1 + ry);
  }

  // Right side, bottom-right corner to the bottom side.
  rx = Shape.RX[BottomRight], ry = Shape.RY[BottomRight], f = Shape.Factor[BottomRight];
  path.Line(x2, y2 - ry);
  switch (KindOf(Shape, BottomRight)) {
    case 0: path.Line(x2 - rx, y2); break;
    case 1: path.Cubic(x2, y2 - ry * f * CircleK, x2 - rx * f * CircleK, y2, x2 - rx, y2); break;
    default:
      c = CornerCoefficients[KindOf(Shape, BottomRight)];
      h = TwoSegmentSize(Shape, BottomRight);
      a = x2 - rx + h * c[0], b = y2 - ry + h * c[1], cc = x2 + h * c[2], d = y2 + h * c[3];
      path.Cubic(cc, y2 - ry + h * c[5], cc, b, (cc + a) / 2, (d + b) / 2);
      path.Cubic(a, d, x2 - rx + h * c[4], d, x2 - rx, y2);
  }

  // Bottom side, bottom-left corner up to where the outline started (exactly,
  // when the two are within a hair of each other, so it closes without a gap).
  rx = Shape.RX[BottomLeft], ry = Shape.RY[BottomLeft], f = Shape.Factor[BottomLeft];
  double e = y2 - ry;
  const double startY = y1 + double(Shape.RY[TopLeft]);
  if (std::fabs(e - startY) <= SamePoint) e = startY;
  path.Line(x1 + rx, y2);
  switch (KindOf(Shape, BottomLeft)) {
    case 0: path.Line(x1, e); break;
    case 1: path.Cubic(x1 + rx * f * CircleK, y2, x1, y2 - ry * f * CircleK, x1, e); break;
    default:
      c = CornerCoefficients[KindOf(Shape, BottomLeft)];
      h = TwoSegmentSize(Shape, BottomLeft);
      a = x1 + rx - h * c[0], b = e + h * c[1], cc = x1 - h * c[2], d = y2 + h * c[3];
      path.Cubic(x1 + rx - h * c[4], d, a, d, (cc + a) / 2, (d + b) / 2);
      path.Cubic(cc, b, cc, e + h * c[5], x1, e);
  }
  path.Close();
}

void AddRoundRectPath(TDIB& Bitmap, const TRoundRectShape& Shape) { AddRoundRectPath(DIBRenderer(Bitmap), Shape); }

void AddFramePath(const TBtnFrame& Frame, const TRenderer& Renderer) {
  if (FrameUsesCallerPath(Frame)) return;
  TRoundRectShape shape;
  RoundRectShape(Frame, shape);
  AddRoundRectPath(Renderer, shape);
}

void AddFramePath(const TBtnFrame& Frame, TDIB& Bitmap) { AddFramePath(Frame, DIBRenderer(Bitmap)); }

// --- Room for captions ---

void FrameContentInset(TBtnFrame& Frame) {
  const float hw = (Frame.X2 - Frame.X1) / 2, hh = (Frame.Y2 - Frame.Y1) / 2, m = std::min(hw, hh);
  const float width = Frame.X2 - Frame.X1, height = Frame.Y2 - Frame.Y1;
  float hx[4], vy[4];
  for (int i = 0; i < 4; ++i) {
    float x = 0, y = 0;
    switch (Frame.Corners[i]) {
      case BC_Rounded_Full: x = y = m / 4; break;
      case BC_Rounded_Full_MoreRoom: x = y = m / 10; break;
      case BC_Rounded_Full_H:
      case BC_Arrow_Out_H: x = hh / 4; break;
      case BC_Rounded_Full_V:
      case BC_Arrow_Out_V: y = hw / 3; break;
      case BC_Drop_H: x = m * 2 / 3 / 4; break;
      case BC_Drop_V: y = m * 2 / 3 / 4; break;
      case BC_Drop_In_H: x = m * 2 / 3; break;
      case BC_Arrow_In_H: x = float(RoundHalfEven(double(hh * 0.3709171875f))); break;
      case BC_Arrow_In_V: y = float(RoundHalfEven(double(hw * 0.3709171875f))); break;
      case BC_Skew_H:
      case BC_AltSkew_H:
      case BC_SharpSkew_H: x = 0.3f * height; break;
      case BC_Skew_V:
      case BC_AltSkew_V:
      case BC_SharpSkew_V: y = 0.3f * width; break;
      default: break;
    }
    hx[i] = x;
    vy[i] = y;
  }
  constexpr float hair = 1.0f / 65536.0f;
  Frame.X1 += std::max(hx[TopLeft], hx[BottomLeft]) + hair;
  Frame.X2 -= std::max(hx[TopRight], hx[BottomRight]) + hair;
  Frame.Y1 += std::max(vy[TopLeft], vy[TopRight]) + hair;
  Frame.Y2 -= std::max(vy[BottomRight], vy[BottomLeft]) + hair;
}

bool FrameHitTest(const TBtnFrame& Frame, const TRenderer& Renderer, double X, double Y) {
  if (!Renderer) return false;
  AddFramePath(Frame, Renderer);
  return Renderer.HitTest(X, Y, 0);
}

bool FrameHitTest(const TBtnFrame& Frame, TDIB& Bitmap, double X, double Y) {
  return FrameHitTest(Frame, DIBRenderer(Bitmap), X, Y);
}

void FrameInsets(const TBtnFrame& Frame, int32_t Side, float& Near, float& Far) {
  TRoundRectShape shape;
  RoundRectShape(Frame, shape);
  // Bean corners curve along the whole side, so captions may use all of it;
  // the outward arrow's corner is mostly point and lends some of its length.
  auto radius = [&](int Corner, const float* Radii) {
    const TBtnCornerStyle style = Frame.Corners[Corner];
    if (IsBean(style)) return 0.0f;
    if (style == BC_Arrow_Out_H) return Radii[Corner] * 0.85f;
    return Radii[Corner];
  };
  if (Side == 1) {
    Near = shape.Y1 + radius(TopRight, shape.RY);
    Far = shape.Y2 - radius(BottomRight, shape.RY);
  } else {
    Near = shape.X1 + radius(BottomLeft, shape.RX);
    Far = shape.X2 - radius(BottomRight, shape.RX);
  }
}

// --- Gradient tables ---

uint32_t AddToColorBytes(uint32_t Color, int32_t V) {
  const int32_t v = std::clamp<int32_t>(V, -256, 256);
  uint32_t out = Color & 0xFF000000u;
  for (int k = 0; k < 3; ++k) out |= uint32_t(std::clamp<int32_t>(ByteOf(Color, k) + v, 0, 255)) << (8 * k);
  return out;
}

namespace {

// The ramp's t for entry i, shared by both fillers so that they agree bit for bit.
struct TRampShape {
  float step = 0, curve = 0;
  int32_t count = 0, flags = 0;
  bool exponential = false;
  double a = 0, denominator = 1;

  TRampShape(int32_t Count, float Curve, int32_t Flags) : curve(Curve), count(Count), flags(Flags) {
    if (!std::isfinite(curve)) curve = 0;
    step = Count > 1 ? 1.0f / float(Count - 1) : 0.0f;
    exponential = curve != 0 && (Flags & GradientExponentialFlag) && Count > 1;
    // (1 - d^i) / (1 - d^(n-1)) with d = e^a is expm1(i a) / expm1((n-1) a),
    // which stays accurate for small curves; when the denominator overflows
    // the ratio is e^((i - (n-1)) a) to double precision.
    a = exponential ? 4.0 * double(curve) / double(Count - 1) : 0.0;
    denominator = exponential ? std::expm1(double(Count - 1) * a) : 1.0;
  }
  float At(int32_t i) const {
    float t = float(i) * step;
    if (exponential) {
      t = std::isfinite(denominator) ? float(std::expm1(double(i) * a) / denominator)
                                     : float(std::exp(double(i - (count - 1)) * a));
    } else if (curve > 0) {
      t = t + curve * (t * t * t - t);
    } else if (curve < 0) {
      const float s = 1 - t;
      t = 1 - (s + -curve * (s * s * s - s));
    }
    if (flags & GradientEaseFlag) {
      const float u = t * (2 - t);
      t = u * u;
    }
    return t;
  }
};

#if defined(__SSE2__)
// SaturatedEntry on four channels: truncated, then one up or down where the
// fraction passes a half, or is one and the integer is odd.
inline __m128i SaturatedEntries(__m128 V) {
  V = _mm_and_ps(V, _mm_cmpord_ps(V, V));  // NaN -> 0
  V = _mm_min_ps(_mm_max_ps(V, _mm_set1_ps(-32768.0f)), _mm_set1_ps(32767.0f));
  const __m128i I = _mm_cvttps_epi32(V);
  const __m128 F = _mm_sub_ps(V, _mm_cvtepi32_ps(I));
  const __m128 Half = _mm_set1_ps(0.5f), MinusHalf = _mm_set1_ps(-0.5f);
  const __m128 Odd = _mm_castsi128_ps(_mm_cmpeq_epi32(_mm_and_si128(I, _mm_set1_epi32(1)), _mm_set1_epi32(1)));
  // Masks are -1 where true: up is subtracted, down added.
  const __m128 Up = _mm_or_ps(_mm_cmpgt_ps(F, Half), _mm_and_ps(_mm_cmpeq_ps(F, Half), Odd));
  const __m128 Down = _mm_or_ps(_mm_cmplt_ps(F, MinusHalf), _mm_and_ps(_mm_cmpeq_ps(F, MinusHalf), Odd));
  return _mm_add_epi32(_mm_sub_epi32(I, _mm_castps_si128(Up)), _mm_castps_si128(Down));
}

// The same entries where the processor rounds to nearest (the default, which
// hosts leave alone): the conversion's own rounding is then half to even, so
// an entry is four steps. Values above the range are held to its top first;
// below it the conversion gives at most -32768 (or the integer indefinite,
// which is -2^31) and the packing saturates; NaN is masked to 0 beforehand.
inline __m128i NearestEntries(__m128 V) {
  V = _mm_min_ps(_mm_and_ps(V, _mm_cmpord_ps(V, V)), _mm_set1_ps(32767.0f));
  return _mm_cvtps_epi32(V);
}
inline bool RoundsToNearest() { return (_mm_getcsr() & 0x6000u) == 0; }
#endif

}  // namespace

void FillGradientRampRef(int16_t* Entries, int32_t Count, const float Start[4], const float Change[4], float Curve,
                         int32_t Flags) {
  if (!Entries || Count <= 0) return;
  const TRampShape shape(Count, Curve, Flags);
  for (int32_t i = 0; i < Count; ++i) {
    const float t = shape.At(i);
    for (int k = 0; k < 4; ++k) Entries[i * 4 + k] = SaturatedEntry(Start[k] + Change[k] * t);
  }
}

namespace {

#if defined(__SSE2__)
// The ramp from entry First (a multiple of four) on, each entry's four
// channels in one vector, rounded by Round.
template <__m128i (*Round)(__m128)>
void FillRampSse2(int16_t* Entries, int32_t First, int32_t Count, const float Start[4], const float Change[4],
                  int32_t Flags, const TRampShape& shape) {
  const __m128 S = _mm_loadu_ps(Start), C = _mm_loadu_ps(Change);
  auto EntryOf = [&](__m128 T) { return Round(_mm_add_ps(S, _mm_mul_ps(C, T))); };
  int32_t i = First;
  if (!shape.exponential) {
    // Four t at a time, the same single-precision steps as TRampShape::At.
    const __m128 Step = _mm_set1_ps(shape.step), Bend = _mm_set1_ps(shape.curve), Flip = _mm_set1_ps(-shape.curve);
    const __m128 One = _mm_set1_ps(1.0f), Two = _mm_set1_ps(2.0f);
    const bool ease = (Flags & GradientEaseFlag) != 0;
    __m128i Index = _mm_add_epi32(_mm_set1_epi32(i), _mm_setr_epi32(0, 1, 2, 3));
    for (; i + 4 <= Count; i += 4) {
      __m128 T = _mm_mul_ps(_mm_cvtepi32_ps(Index), Step);
      Index = _mm_add_epi32(Index, _mm_set1_epi32(4));
      if (shape.curve > 0) {
        T = _mm_add_ps(T, _mm_mul_ps(Bend, _mm_sub_ps(_mm_mul_ps(_mm_mul_ps(T, T), T), T)));
      } else if (shape.curve < 0) {
        const __m128 U = _mm_sub_ps(One, T);
        T = _mm_sub_ps(One, _mm_add_ps(U, _mm_mul_ps(Flip, _mm_sub_ps(_mm_mul_ps(_mm_mul_ps(U, U), U), U))));
      }
      if (ease) {
        const __m128 U = _mm_mul_ps(T, _mm_sub_ps(Two, T));
        T = _mm_mul_ps(U, U);
      }
      _mm_storeu_si128(reinterpret_cast<__m128i*>(Entries + 4 * i),
                       _mm_packs_epi32(EntryOf(_mm_shuffle_ps(T, T, 0x00)), EntryOf(_mm_shuffle_ps(T, T, 0x55))));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(Entries + 4 * i + 8),
                       _mm_packs_epi32(EntryOf(_mm_shuffle_ps(T, T, 0xAA)), EntryOf(_mm_shuffle_ps(T, T, 0xFF))));
    }
  }
  for (; i < Count; ++i) {
    const __m128i E = EntryOf(_mm_set1_ps(shape.At(i)));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(Entries + 4 * i), _mm_packs_epi32(E, E));
  }
}

#if QV_PIXEL_ROWS_SSE2
// FillRampSse2's steps with NearestEntries on eight lanes: two entries a
// vector, eight a step (t in a 256-bit vector, each lane's t spread over an
// entry's four channels). The packing works within 128-bit halves, so the
// first vector of a step holds entries 0 and 2, the second 1 and 3, and
// the two packed halves come out as 0, 1 and 2, 3. Returns the entries done.
#define QV_RAMP_AVX2 __attribute__((target("avx2")))
QV_RAMP_AVX2 int32_t FillRampAvx2(int16_t* Entries, int32_t Count, const float Start[4], const float Change[4],
                                  int32_t Flags, const TRampShape& shape) {
  const __m128 S4 = _mm_loadu_ps(Start), C4 = _mm_loadu_ps(Change);
  const __m256 S = _mm256_set_m128(S4, S4), C = _mm256_set_m128(C4, C4);
  const __m256 Step = _mm256_set1_ps(shape.step), Bend = _mm256_set1_ps(shape.curve),
               Flip = _mm256_set1_ps(-shape.curve), One = _mm256_set1_ps(1.0f), Two = _mm256_set1_ps(2.0f),
               Top = _mm256_set1_ps(32767.0f);
  const bool ease = (Flags & GradientEaseFlag) != 0;
  auto EntriesOf = [&](__m256 T) QV_RAMP_AVX2 {
    __m256 V = _mm256_add_ps(S, _mm256_mul_ps(C, T));
    V = _mm256_min_ps(_mm256_and_ps(V, _mm256_cmp_ps(V, V, _CMP_ORD_Q)), Top);
    return _mm256_cvtps_epi32(V);
  };
  // Lanes of entries (0, 2), (1, 3), (4, 6), (5, 7) of a step's eight t.
  const __m256i L02 = _mm256_setr_epi32(0, 0, 0, 0, 2, 2, 2, 2), L13 = _mm256_setr_epi32(1, 1, 1, 1, 3, 3, 3, 3);
  const __m256i L46 = _mm256_setr_epi32(4, 4, 4, 4, 6, 6, 6, 6), L57 = _mm256_setr_epi32(5, 5, 5, 5, 7, 7, 7, 7);
  __m256i Index = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
  int32_t i = 0;
  for (; i + 8 <= Count; i += 8) {
    __m256 T = _mm256_mul_ps(_mm256_cvtepi32_ps(Index), Step);
    Index = _mm256_add_epi32(Index, _mm256_set1_epi32(8));
    if (shape.curve > 0) {
      T = _mm256_add_ps(T, _mm256_mul_ps(Bend, _mm256_sub_ps(_mm256_mul_ps(_mm256_mul_ps(T, T), T), T)));
    } else if (shape.curve < 0) {
      const __m256 U = _mm256_sub_ps(One, T);
      T = _mm256_sub_ps(One,
                        _mm256_add_ps(U, _mm256_mul_ps(Flip, _mm256_sub_ps(_mm256_mul_ps(_mm256_mul_ps(U, U), U), U))));
    }
    if (ease) {
      const __m256 U = _mm256_mul_ps(T, _mm256_sub_ps(Two, T));
      T = _mm256_mul_ps(U, U);
    }
    __m256i* Out = reinterpret_cast<__m256i*>(Entries + 4 * i);
    _mm256_storeu_si256(Out, _mm256_packs_epi32(EntriesOf(_mm256_permutevar8x32_ps(T, L02)),
                                                EntriesOf(_mm256_permutevar8x32_ps(T, L13))));
    _mm256_storeu_si256(Out + 1, _mm256_packs_epi32(EntriesOf(_mm256_permutevar8x32_ps(T, L46)),
                                                    EntriesOf(_mm256_permutevar8x32_ps(T, L57))));
  }
  return i;
}
#endif

#endif

}  // namespace

bool& GradientRampAvx2() {
  static bool on = true;
  return on;
}

void FillGradientRamp(int16_t* Entries, int32_t Count, const float Start[4], const float Change[4], float Curve,
                      int32_t Flags) {
#if defined(__SSE2__)
  if (!Entries || Count <= 0) return;
  const TRampShape shape(Count, Curve, Flags);
  if (RoundsToNearest()) {
    int32_t done = 0;
#if QV_PIXEL_ROWS_SSE2
    // The AVX2 steps leave the last entries (fewer than eight) to the SSE2 ones.
    if (!shape.exponential && Count >= 8 && GradientRampAvx2() && pixel::HaveAvx2())
      done = FillRampAvx2(Entries, Count, Start, Change, Flags, shape);
#endif
    FillRampSse2<NearestEntries>(Entries, done, Count, Start, Change, Flags, shape);
  } else {
    FillRampSse2<SaturatedEntries>(Entries, 0, Count, Start, Change, Flags, shape);
  }
#else
  FillGradientRampRef(Entries, Count, Start, Change, Curve, Flags);
#endif
}

void FillGradientTable(const TRenderer& Renderer, uint32_t Color1, uint32_t Color2, float Curve, int32_t Flags,
                       int32_t Index) {
  ColorRamp(Renderer.GradientTable(Index), AggGradientEntries, Color1, Color2, Curve, Flags);
}

void FillGradientTable(TDIB& Bitmap, uint32_t Color1, uint32_t Color2, float Curve, int32_t Flags, int32_t Index) {
  FillGradientTable(DIBRenderer(Bitmap), Color1, Color2, Curve, Flags, Index);
}

void FillGradientTable3(const TRenderer& Renderer, uint32_t Color1, uint32_t Color2, uint32_t Color3, int32_t N,
                        float Curve1, float Curve2, int32_t Flags, int32_t Index) {
  int16_t* table = Renderer.GradientTable(Index);
  if (!table) return;
  const int32_t n = std::clamp<int32_t>(N, 0, AggGradientEntries);
  ColorRamp(table, n, Color1, Color2, Curve1, Flags);
  ColorRamp(table + 4 * n, AggGradientEntries - n, Color2, Color3, Curve2, Flags);
}

void FillGradientTable3(TDIB& Bitmap, uint32_t Color1, uint32_t Color2, uint32_t Color3, int32_t N, float Curve1,
                        float Curve2, int32_t Flags, int32_t Index) {
  FillGradientTable3(DIBRenderer(Bitmap), Color1, Color2, Color3, N, Curve1, Curve2, Flags, Index);
}

void FillShadeTable(const TRenderer& Renderer, uint32_t Color, int32_t Flags, float Start, float End, float Curve,
                    int32_t Index) {
  ShadeRamp(Renderer.GradientTable(Index), AggGradientEntries, Color, Start, End, Curve, Flags);
}

void FillShadeTable(TDIB& Bitmap, uint32_t Color, int32_t Flags, float Start, float End, float Curve, int32_t Index) {
  FillShadeTable(DIBRenderer(Bitmap), Color, Flags, Start, End, Curve, Index);
}

void FillShadeTableFrom(const TRenderer& Renderer, uint32_t Color, int32_t First, float Start, float End, float Curve,
                        int32_t Index) {
  int16_t* table = Renderer.GradientTable(Index);
  if (!table) return;
  const int32_t first = std::clamp<int32_t>(First, 0, AggGradientEntries - 1);
  ShadeRamp(table + 4 * first, AggGradientEntries - first, Color, Start, End, Curve, GradientExponentialFlag);
  for (int32_t i = 0; i < first; ++i) std::copy_n(table + 4 * first, 4, table + 4 * i);
}

void FillShadeTableFrom(TDIB& Bitmap, uint32_t Color, int32_t First, float Start, float End, float Curve,
                        int32_t Index) {
  FillShadeTableFrom(DIBRenderer(Bitmap), Color, First, Start, End, Curve, Index);
}

// --- Arrows and rings ---

void DrawArrow(const TRenderer& Renderer, TDIBColor Color, int32_t Flags, double CX, double CY, double Size,
               double Width, double Bend, double Angle) {
  if (!Renderer) return;
  double hs, p;
  if (Flags & ArrowExactSize) {
    hs = Size / 2;
    p = -hs / 2;
  } else {
    // Whole pixels, with the base on a pixel edge.
    const int32_t half = RoundHalfEven(Size + 1) / 2;
    hs = half;
    p = -0.5 - double((half - 1) / 2);
  }
  const double w = hs * Width;
  const double theta = Angle - 3 * 3.14159265358979323846 / 2;
  const double cs = std::cos(theta), sn = std::sin(theta);
  struct TPt {
    double X, Y;
  };
  auto at = [&](double X, double Y) { return TPt{CX + 0.5 - X * cs + Y * sn, CY + 0.5 + X * sn + Y * cs}; };
  const TPt base1 = at(w, p), base2 = at(-w, p), tip = at(0, p + hs);
  const TPt ctl1 = at(0.12 * w, p + hs), ctl2 = at(-0.12 * w, p + hs), mid = at(0, p + hs * Bend);

  Renderer.ResetPath();
  Renderer.MoveTo(base1.X, base1.Y);
  Renderer.CubicTo(ctl1.X, ctl1.Y, ctl1.X, ctl1.Y, tip.X, tip.Y);
  Renderer.CubicTo(ctl2.X, ctl2.Y, ctl2.X, ctl2.Y, base2.X, base2.Y);
  if (Flags & ArrowOutline) {
    Renderer.SetLineWidth(Bend);
    if (!(Flags & ArrowKeepPaint)) Renderer.SetLineColor(ColorToDIB(Color));
    Renderer.DrawPath(1);
    return;
  }
  if (Bend != 0) Renderer.QuadTo(mid.X, mid.Y, base1.X, base1.Y);
  else Renderer.LineTo(base1.X, base1.Y);
  Renderer.ClosePolygon();
  Renderer.SetLineJoin(1);
  if (!(Flags & ArrowKeepPaint)) Renderer.SetFillColor(ColorToDIB(Color));
  Renderer.DrawPath(0);
  Renderer.SetLineJoin(2);
}

void DrawArrow(TDIB& Bitmap, TDIBColor Color, int32_t Flags, double CX, double CY, double Size, double Width,
               double Bend, double Angle) {
  DrawArrow(DIBRenderer(Bitmap), Color, Flags, CX, CY, Size, Width, Bend, Angle);
}

void DrawRing(const TRenderer& Renderer, double CX, double CY, double Radius, double Width) {
  if (!Renderer) return;
  // The hole reaches a little inside the disc so that no background shows
  // between ring and disc; a disc smaller than that gets no hole at all
  // rather than one of a negative radius.
  const double outer = Radius + Width, inner = Radius - 0.70710678118;
  Renderer.ResetPath();
  Renderer.AddEllipse(CX, CY, outer, outer, 1);
  if (inner > 0) Renderer.AddEllipse(CX, CY, inner, inner, 0);
  Renderer.DrawPath(3);
  Renderer.ResetPath();
  Renderer.AddEllipse(CX, CY, Radius, Radius, 1);
  Renderer.DrawPath(0);
}

void DrawRing(TDIB& Bitmap, double CX, double CY, double Radius, double Width) {
  DrawRing(DIBRenderer(Bitmap), CX, CY, Radius, Width);
}
