/*
 * Blends soft-edged shapes into a TDIB one pixel box at a time. The disk, conic and glow methods
 * reject unusable sizes, build a box with DiskBox, pass it through ClipToPaint, turn each pixel's
 * distance from the centre into an alpha up to 256, and hand that to BlendPixel. The
 * rounded-rectangle methods split their area into plain strips plus four corner squares, and draw
 * a round corner as a FillDisk call clipped to its square. They therefore depend on the bitmap's
 * clip rectangle, which TClipScope changes and puts back around each corner. Other state touched
 * on the bitmap is the pixel mode, the channel index and the pattern origin.
 */
#include <algorithm>
#include <climits>
#include <cmath>
#include <numbers>

#include "graphics/DIBmp.h"
#include "graphics/PixelBlend.h"
#include "util/Rounding.h"

// Anti-aliased disks, rings, rounded rectangles, conic disks and glows.
// Coverage is evaluated in single precision, as the float row functions of
// the primitives would; large disks fill their fully covered spans with
// plain fills and evaluate the formula only on the edges.

namespace {

// The pixel box of a disk: (Round(CX - R - 0.5) + 1, Round(CY - RY - 0.5) + 1,
// Round(CX + R + 0.5), Round(CY + RY + 0.5)), right and bottom exclusive.
TRect DiskBox(float CX, float CY, float RX, float RY) {
  // The 1 is added in 64 bits because the rounded value may already be INT32_MAX. With CX = 10 and
  // R = 3, lo(7) rounds 6.5 to 6 and gives 7, while hi(13) rounds 13.5 to 14, so columns 7 to 13
  // are visited.
  auto lo = [](float v) {
    return int32_t(std::clamp<int64_t>(int64_t(RoundHalfEven(double(v - 0.5f))) + 1, INT32_MIN, INT32_MAX));
  };
  auto hi = [](float v) { return RoundHalfEven(double(v + 0.5f)); };
  const int32_t l = lo(CX - RX), t = lo(CY - RY);
  return TRect{std::min(l, INT32_MAX - 1), std::min(t, INT32_MAX - 1), hi(CX + RX), hi(CY + RY)};
}

// Floor and ceiling as integers, held well inside the 32-bit range (the
// callers clamp to the box anyway), so far-off shapes cannot overflow.
int32_t FloorInt(float V) { return V == V ? int32_t(std::clamp(std::floor(double(V)), -1073741824.0, 1073741824.0)) : 0; }
// V == V fails only for NaN, which becomes 0 here because converting NaN to an integer is
// undefined.
int32_t CeilInt(float V) { return V == V ? int32_t(std::clamp(std::ceil(double(V)), -1073741824.0, 1073741824.0)) : 0; }

// Works on squared distances, so no square root is needed per pixel. For Radius 10, rho = 9 gives
// (100 - 81) * 0.05 = 0.95 and rho = 10 gives 0; beyond the rim the result is negative, so callers
// must test for c > 0. Radius must not be 0, since the constructor divides by it.
struct TDiskCoverage {
  float R, RR, HalfOverR;
  bool Hole;
  float H, HH, HalfOverH;
  TDiskCoverage(float Inner, float Radius) : R(Radius), RR(Radius * Radius), HalfOverR(0.5f / Radius) {
    Hole = Inner > 1;
    // The hole's edge ramps from 0 at Inner - 1 to full at about Inner: Inner 5 gives H = 4, so
    // rho = 4 yields 0 and rho = 5 yields 9 / 8, capped at 1. The lower bound keeps the division
    // below finite when there is no hole and H goes unused.
    H = std::max(Inner - 1, 1.0f / 1024);
    HH = H * H;
    HalfOverH = 0.5f / H;
  }
  // Outer (R^2 - rho^2) / 2R, and with a hole (rho^2 - h^2) / 2h, each capped at 1.
  float operator()(float DX, float DY) const {
    const float rho2 = DX * DX + DY * DY;
    float c = std::min((RR - rho2) * HalfOverR, 1.0f);
    if (Hole) c = std::min(c, std::min((rho2 - HH) * HalfOverH, 1.0f));
    return c;
  }
};

// Saves the clip and narrows it to a square; restores it on scope exit.
class TClipScope {
public:
  // FSaved must be read before the clip is narrowed, which holds because the initializers run
  // before the constructor body.
  TClipScope(TDIB& B, const TRect& R) : FB(B), FSaved(B.ClipRect()) { FVisible = B.IntersectClipRect(R, false); }
  ~TClipScope() { FB.SetClipRect(FSaved, false); }
  bool Visible() const { return FVisible; }

private:
  TDIB& FB;
  TRect FSaved;
  bool FVisible;
};

}  // namespace

void TDIB::FillDisk(TDIBColor Color, float CX, float CY, float InnerRadius, float Radius, float Alpha) {
  // Written as !(x > 0) rather than x <= 0 so that NaN is rejected too.
  if (!(Alpha > 0) || !(Radius > 0) || !std::isfinite(CX) || !std::isfinite(CY) || !std::isfinite(Radius)) return;
  Alpha = std::min(Alpha, 1.0f);
  TRect box = DiskBox(CX, CY, Radius, Radius);
  if (!ClipToPaint(box)) return;
  const TDiskCoverage cov(InnerRadius, Radius);
  const float a256 = Alpha * 256;
  auto edgePixel = [&](int32_t x, int32_t y, float dy) {
    const float c = cov(float(x) - CX, dy);
    // Truncated, not rounded: Alpha 0.5 with coverage 0.25 gives 32 of 256, and anything under 1
    // is skipped.
    const int32_t a = c > 0 ? int32_t(c * a256) : 0;  // NaN counts as 0
    if (a > 0) BlendPixel(x, y, Color, a);
  };
  // Span filling is chosen where long runs or large empty areas make it worthwhile: solid disks
  // above radius 16, and thin rings above radius 24. With Radius 40, an inner radius of 33
  // qualifies (41.25 > 40) but 30 does not (37.5).
  const bool large = (Radius > 16 && !cov.Hole) || (Radius > 24 && InnerRadius * 1.25f > Radius);
  if (!large) {
    for (int32_t y = box.Top; y < box.Bottom; ++y) {
      const float dy = float(y) - CY;
      for (int32_t x = box.Left; x < box.Right; ++x) edgePixel(x, y, dy);
    }
    return;
  }
  const int32_t fullAlpha = RoundHalfEven(double(a256));
  const bool precise = Radius >= 256;
  auto root = [precise](float v) { return precise ? float(std::sqrt(double(v))) : std::sqrt(v); };
  // A fully covered run [a, b) of row y: its ends are checked with the
  // formula itself, so the fill never covers a pixel the formula would blend.
  auto fullRun = [&](int32_t a, int32_t b, int32_t y, float dy) {
    // Clipping to the box can leave a >= b. Such a run is empty, and the callers drop it by
    // comparing its two ends.
    a = std::max(a, box.Left);
    b = std::min(b, box.Right);
    while (a < b && cov(float(a) - CX, dy) < 1) ++a;
    while (b > a && cov(float(b - 1) - CX, dy) < 1) --b;
    return std::pair<int32_t, int32_t>(a, b);
  };
  for (int32_t y = box.Top; y < box.Bottom; ++y) {
    const float dy = float(y) - CY;
    // Outer full span: rho^2 <= R^2 - 2R; inner (ring): rho^2 >= h^2 + 2h.
    const float qo = cov.RR - 2 * Radius - dy * dy;
    // At most two runs per row, stored left to right and not overlapping; the walk at the end of
    // the loop relies on that order to visit each pixel once.
    int32_t runs[2][2] = {{0, 0}, {0, 0}};
    int nRuns = 0;
    if (qo >= 0) {
      const float so = root(qo);
      // Half-open run of columns within so of the centre. With CX = 50, Radius 20 and dy = 0, qo =
      // 360 and so is about 18.97, giving [32, 69).
      const int32_t a = CeilInt(CX - so), b = FloorInt(CX + so) + 1;
      const float qi = cov.Hole ? cov.HH + 2 * cov.H - dy * dy : -1.0f;
      // A positive qi means the row passes through the hole or its soft edge, so the full span
      // splits in two. For CX = 100, Radius 40, InnerRadius 33 and dy = 0, the runs are [62, 68)
      // and [133, 139).
      if (qi > 0) {
        const float si = root(qi);
        const int32_t ia = FloorInt(CX - si) + 1, ib = CeilInt(CX + si);
        // The min and max against b and a keep both parts inside the outer span when the hole's
        // edge reaches past it.
        auto r1 = fullRun(a, std::min(ia, b), y, dy), r2 = fullRun(std::max(ib, a), b, y, dy);
        if (r1.second > r1.first) { runs[nRuns][0] = r1.first; runs[nRuns++][1] = r1.second; }
        if (r2.second > r2.first) { runs[nRuns][0] = r2.first; runs[nRuns++][1] = r2.second; }
      } else {
        auto r1 = fullRun(a, b, y, dy);
        if (r1.second > r1.first) { runs[0][0] = r1.first; runs[0][1] = r1.second; nRuns = 1; }
      }
    }
    // Walks the row once: formula pixels up to a run, a plain fill for the run, then formula
    // pixels again up to the box's right edge.
    int32_t x = box.Left;
    for (int k = 0; k < nRuns; ++k) {
      for (; x < runs[k][0]; ++x) edgePixel(x, y, dy);
      FillRect(TRect{runs[k][0], y, runs[k][1], y + 1}, Color, fullAlpha);
      x = runs[k][1];
    }
    for (; x < box.Right; ++x) edgePixel(x, y, dy);
  }
}

// Draws the disk three times, once per channel index 0, 1 and 2, with the centre moved by -1/3, 0
// and +1/3 pixel. The channel index is restored afterwards, while the pixel mode is left at
// pxNormal.
void TDIB::FillDiskSubpixel(TDIBColor Color, float CX, float CY, float InnerRadius, float Radius, float Alpha) {
  const int32_t channel = FChannelIndex;
  SetPixelMode(pxChannel);
  for (int i = 0; i < 3; ++i) {
    SetChannelIndex(i);
    FillDisk(Color, CX + float(i - 1) / 3.0f, CY, InnerRadius, Radius, Alpha);
  }
  SetPixelMode(pxNormal);
  FChannelIndex = channel;
}

// Each pixel's alpha is the product of Alpha, edge coverage c and a brightness s. s starts from
// the pixel's angle and is then reshaped by Flags and Bias in the order written; the steps do not
// commute, so reordering them changes the picture.
void TDIB::FillConicDisk(TDIBColor Color, float Cycles, float CX, float CY, float InnerRadius, float Radius,
                         float Alpha, uint32_t Flags, float AngleOffset, float RippleFrequency, float RippleDepth,
                         float Bias) {
  if (!(Alpha > 0) || !(Radius > 0) || !std::isfinite(CX) || !std::isfinite(CY) || !std::isfinite(Radius)) return;
  TRect box = DiskBox(CX, CY, Radius, Radius);
  if (!ClipToPaint(box)) return;
  const float pi = std::numbers::pi_v<float>;
  const bool ring = InnerRadius > 0;
  const float h = std::max(InnerRadius - 1, 1.0f / 1024);
  const bool precise = Radius >= 256;
  auto root = [precise](float v) { return precise ? float(std::sqrt(double(v))) : std::sqrt(v); };
  auto frac = [](float v) { return v - std::trunc(v); };
  for (int32_t y = box.Top; y < box.Bottom; ++y) {
    const float dy = float(y) - CY;
    const float outer = root(std::max(Radius * Radius - dy * dy, 0.0f)) + 0.5f;
    // Half-width of the part of this row that lies inside the hole, less a margin of half a pixel.
    // In rows that miss the hole it is -0.5, so no column is skipped.
    const float inner = ring ? root(std::max(h * h - dy * dy, 0.0f)) - 0.5f : -1.0f;
    // Avoids dividing by zero on the centre row: dx = 1 then gives atan(65536), practically a
    // quarter turn, and dx = 0 gives 0 instead of NaN.
    const float invDy = std::fabs(dy) < 1.0f / 65536 ? 65536.0f : 1.0f / dy;
    const int32_t x0 = std::max(box.Left, FloorInt(CX - outer)),
                  x1 = std::min(box.Right, CeilInt(CX + outer) + 1);
    for (int32_t x = x0; x < x1; ++x) {
      const float dx = float(x) - CX;
      if (std::fabs(dx) > outer || (ring && std::fabs(dx) < inner)) continue;
      const float rho = root(dx * dx + dy * dy);
      float s;
      if (Flags & 0x20) {
        const float q = dx * invDy;
        // Depends only on the squared slope, so all four quadrants match: 0 on the vertical axis,
        // 0.5 on the diagonals, close to 1 on the horizontal axis.
        s = 2 / pi * std::atan(q * q);
      } else {
        // atan covers only half a turn; the term chosen by the sign of dy supplies the other half.
        // The constants also keep phi positive before AngleOffset is added, which matters because
        // frac keeps the sign and the wave below stays within 0 to 1 only for a non-negative
        // phase. With Cycles = 1 and no offset, straight up gives phi = 2 pi and s = 1, straight
        // down 3 pi and s = 0.
        const float phi = std::atan(dx * invDy) + AngleOffset + 3 * pi / 2 + (dy >= 0 ? 3 * pi / 2 : pi / 2);
        s = std::fabs(2 * frac(phi * Cycles / (2 * pi)) - 1);
        if (!(Flags & 1)) s *= s;
      }
      // Cuts off the low end and stretches the rest back to 1: a Bias of -0.25 turns 0.5 into 0.25
      // / 0.75 = 0.33 and leaves 1 at 1. Bias has to stay above -1 for the divisor.
      if (Bias < 0) s = std::max(s + Bias, 0.0f) / (1 + Bias);
      if (Flags & 2) s *= s;
      if (Flags & 4) {
        const float u = s * (2 - s);
        s = u * u;
      }
      if (Bias > 0) s += Bias;
      if (Flags & 8) {
        const float u = 1 - rho / Radius;
        // Fades towards the middle: factor 0 at the centre, 0.75 at half the radius, 1 at the rim.
        s *= 1 - u * u;
      }
      // A triangle wave along the radius that repeats every 2 / RippleFrequency pixels and dims by
      // up to RippleDepth.
      if (Flags & 16) s *= 1 - RippleDepth * std::fabs(2 * frac(rho * RippleFrequency / 2) - 1);
      float c = std::max(std::min(Radius - rho, 1.0f), 0.0f);
      if (ring) c *= std::max(std::min(rho - InnerRadius + 1, 1.0f), 0.0f);
      // Alpha is not limited on entry and a positive Bias can lift s above 1, so the cap at 256 is
      // needed here.
      const int32_t a = std::min(RoundHalfEven(double(256 * Alpha * c * s)), 256);
      if (a > 0) BlendPixel(x, y, Color, a);
    }
  }
}

void TDIB::FillGlow(TDIBColor Color, float CX, float CY, float Radius, float Aspect, float Alpha, int32_t Shape) {
  if (!(Radius > 0) || !(Aspect > 0) || !(Alpha > 0) || !std::isfinite(CX) || !std::isfinite(CY)) return;
  TRect box = DiskBox(CX, CY, Radius, Radius * Aspect);
  if (!ClipToPaint(box)) return;
  for (int32_t y = box.Top; y < box.Bottom; ++y) {
    // Dividing by Aspect maps the ellipse onto a circle of Radius, so one distance test serves
    // both axes.
    const float dy = (float(y) - CY) / Aspect;
    for (int32_t x = box.Left; x < box.Right; ++x) {
      const float dx = float(x) - CX;
      const float t = std::sqrt(dx * dx + dy * dy) / Radius;
      // Both forms fall from 1 at the centre to 0 at t = 1. A positive Shape bends the curve down:
      // at t = 0.5, Shape 3 gives (2 - 1) / 3 = 0.33 against 0.5 for the linear form. In the box
      // corners t exceeds 1, f turns negative and the pixel is skipped.
      float f = Shape == 0 ? 1 - t : (std::pow(float(Shape) + 1, 1 - t) - 1) / float(Shape);
      f = std::min(f, 1.0f);
      const int32_t a = RoundHalfEven(double(256 * Alpha * f));
      if (a > 0) BlendPixel(x, y, Color, std::min(a, 256));
    }
  }
}

// --- Rounded rectangles ---

namespace {

// The index order is relied on elsewhere: the round[] flags follow it, i / 2 selects the top or
// bottom pair, and even indices are on the left.
struct TCorners {
  TRect Square[4];     // top-left, top-right, bottom-left, bottom-right
  float CX[4], CY[4];  // disk centres
};

TCorners CornersOf(const TRect& R, int32_t Rad) {
  TCorners c;
  c.Square[0] = TRect{R.Left, R.Top, R.Left + Rad, R.Top + Rad};
  c.Square[1] = TRect{R.Right - Rad, R.Top, R.Right, R.Top + Rad};
  c.Square[2] = TRect{R.Left, R.Bottom - Rad, R.Left + Rad, R.Bottom};
  c.Square[3] = TRect{R.Right - Rad, R.Bottom - Rad, R.Right, R.Bottom};
  // The extra -1 makes opposite corners mirror each other. For a rectangle from 0 to 100 and Rad
  // 10 the centres are 10 and 89, so the outermost pixels 0 and 99 are both 10 away.
  const float l = float(R.Left + Rad), r = float(R.Right - Rad - 1), t = float(R.Top + Rad), b = float(R.Bottom - Rad - 1);
  const float xs[4] = {l, r, l, r}, ys[4] = {t, t, b, b};
  for (int i = 0; i < 4; ++i) {
    c.CX[i] = xs[i];
    c.CY[i] = ys[i];
  }
  return c;
}

int64_t Width64(const TRect& R) { return int64_t(R.Right) - R.Left; }
int64_t Height64(const TRect& R) { return int64_t(R.Bottom) - R.Top; }

// Limits the radius to half the shorter side so the corner squares cannot overlap; a 9 by 20
// rectangle allows at most 4. Negative radii become 0.
int32_t LimitRadius(const TRect& R, int32_t Radius) {
  return int32_t(std::clamp<int64_t>(Radius, 0, std::max<int64_t>(std::min(Width64(R), Height64(R)) / 2, 0)));
}

int32_t AddSat32(int32_t V, int64_t D) { return int32_t(std::clamp<int64_t>(int64_t(V) + D, INT32_MIN, INT32_MAX)); }

}  // namespace

void TDIB::FillRoundRect(const TRect& R, int32_t Radius, TDIBColor Color, int32_t Alpha, bool TopLeft, bool TopRight,
                         bool BottomLeft, bool BottomRight) {
  if (Alpha <= 0 || R.IsEmpty() || !RectVisible(R)) return;
  const int32_t r = LimitRadius(R, Radius);
  // This band, the two strips below and the corner squares cover the rectangle without
  // overlapping. With a partial Alpha, any overlap would be blended twice and show.
  FillRect(TRect{R.Left, R.Top + r, R.Right, R.Bottom - r}, Color, Alpha);
  if (r == 0) return;
  FillRect(TRect{R.Left + r, R.Top, R.Right - r, R.Top + r}, Color, Alpha);
  FillRect(TRect{R.Left + r, R.Bottom - r, R.Right - r, R.Bottom}, Color, Alpha);
  const TCorners c = CornersOf(R, r);
  const bool round[4] = {TopLeft, TopRight, BottomLeft, BottomRight};
  for (int i = 0; i < 4; ++i) {
    if (!round[i]) {
      FillRect(c.Square[i], Color, Alpha);
      continue;
    }
    TClipScope clip(*this, c.Square[i]);
    // The disk radius is r + 1 because coverage reaches 0 at the radius itself; the outermost
    // pixel, r away from the centre, still gets nearly full coverage (0.95 for r = 10).
    if (clip.Visible()) FillDisk(Color, c.CX[i], c.CY[i], 0, float(int64_t(r) + 1), float(std::min(Alpha, 256)) / 256.0f);
  }
}

void TDIB::GradientRoundRect(const TRect& R, int32_t Radius, TDIBColor Color1, TDIBColor Color2, int32_t Alpha,
                             bool TopLeft, bool TopRight, bool BottomLeft, bool BottomRight) {
  if (Alpha <= 0 || R.IsEmpty() || !RectVisible(R)) return;
  const int32_t r = LimitRadius(R, Radius);
  // Stays set for every GradientPart call below and is cleared at the end, so a return added in
  // between must reset it as well.
  PatternOriginX = uint8_t(R.Left);
  PatternOriginY = uint8_t(R.Top);
  // Each part is passed together with the whole rectangle R, so the parts share one gradient.
  GradientPart(R, TRect{R.Left, R.Top + r, R.Right, R.Bottom - r}, Color1, Color2, Alpha, 0);
  if (r > 0) {
    GradientPart(R, TRect{R.Left + r, R.Top, R.Right - r, R.Top + r}, Color1, Color2, Alpha, 0);
    GradientPart(R, TRect{R.Left + r, R.Bottom - r, R.Right - r, R.Bottom}, Color1, Color2, Alpha, 0);
    const TCorners c = CornersOf(R, r);
    const bool round[4] = {TopLeft, TopRight, BottomLeft, BottomRight};
    // Position of the upper and lower centre rows within the height. For height 101 and r = 10
    // these are 0.1 and 0.9, so a byte going from 0 to 200 becomes 20 and 180. The max avoids
    // dividing by 0 for a height of 1.
    const float t[2] = {float(c.CY[0] - R.Top) / float(std::max<int64_t>(Height64(R) - 1, 1)),
                        float(c.CY[2] - R.Top) / float(std::max<int64_t>(Height64(R) - 1, 1))};
    for (int i = 0; i < 4; ++i) {
      if (!round[i]) {
        GradientPart(R, c.Square[i], Color1, Color2, Alpha, 0);
        continue;
      }
      // The colour of the corner's centre row, undithered.
      TDIBColor col = 0;
      for (int k = 0; k < 4; ++k) {
        const float b1 = float(pixel::Byte(Color1, k)), b2 = float(pixel::Byte(Color2, k));
        col |= uint32_t(pixel::Clamp255(RoundHalfEven(double(b1 + (b2 - b1) * t[i / 2])))) << (8 * k);
      }
      TClipScope clip(*this, c.Square[i]);
      if (clip.Visible()) FillDisk(col, c.CX[i], c.CY[i], 0, float(int64_t(r) + 1), float(std::min(Alpha, 256)) / 256.0f);
    }
  }
  PatternOriginX = PatternOriginY = 0;
}

void TDIB::FrameRoundRect(const TRect& R, int32_t Radius, int32_t Width, TDIBColor Color, int32_t Alpha, bool TopLeft,
                          bool TopRight, bool BottomLeft, bool BottomRight) {
  if (Alpha <= 0 || Width <= 0 || R.IsEmpty() || !RectVisible(R)) return;
  const int32_t r = LimitRadius(R, Radius);
  if (r == 0) {
    FrameRect(R, Color, Alpha, Width);
    return;
  }
  // Limiting the width to the longer side changes nothing visible, and AddSat32 with the min and
  // max below stops each strip at the opposite edge.
  const int64_t w = std::min<int64_t>(Width, std::max(Width64(R), Height64(R)));
  FillRect(TRect{R.Left + r, R.Top, R.Right - r, std::min(AddSat32(R.Top, w), R.Bottom)}, Color, Alpha);
  FillRect(TRect{R.Left + r, std::max(AddSat32(R.Bottom, -w), R.Top), R.Right - r, R.Bottom}, Color, Alpha);
  FillRect(TRect{R.Left, R.Top + r, std::min(AddSat32(R.Left, w), R.Right), R.Bottom - r}, Color, Alpha);
  FillRect(TRect{std::max(AddSat32(R.Right, -w), R.Left), R.Top + r, R.Right, R.Bottom - r}, Color, Alpha);
  const TCorners c = CornersOf(R, r);
  const bool round[4] = {TopLeft, TopRight, BottomLeft, BottomRight};
  for (int i = 0; i < 4; ++i) {
    const TRect& s = c.Square[i];
    if (!round[i]) {
      // A square corner: the part of the square within Width of the outer edges.
      const bool left = i == 0 || i == 2, top = i < 2;
      const TRect rows = top ? TRect{s.Left, s.Top, s.Right, std::min(AddSat32(s.Top, w), s.Bottom)}
                             : TRect{s.Left, std::max(AddSat32(s.Bottom, -w), s.Top), s.Right, s.Bottom};
      // Takes only the rows the horizontal band left over, so the two fills never overlap. In a
      // bottom square from 90 to 100 with w = 3, the band is 97 to 100 and this part 90 to 97. If
      // the band already fills the square, this part is empty.
      const TRect cols = left ? TRect{s.Left, rows.Top == s.Top ? rows.Bottom : s.Top,
                                      std::min(AddSat32(s.Left, w), s.Right), rows.Top == s.Top ? s.Bottom : rows.Top}
                              : TRect{std::max(AddSat32(s.Right, -w), s.Left), rows.Top == s.Top ? rows.Bottom : s.Top,
                                      s.Right, rows.Top == s.Top ? s.Bottom : rows.Top};
      FillRect(rows, Color, Alpha);
      FillRect(cols, Color, Alpha);
      continue;
    }
    // The ring lines up with the straight strips: r = 10 and Width 3 give an inner radius of 8, so
    // pixels 10, 9 and 8 from the centre are drawn and 7 gets nothing. Once Width reaches r the
    // inner radius is at most 1, and FillDisk draws a solid quarter.
    TClipScope clip(*this, s);
    if (clip.Visible())
      FillDisk(Color, c.CX[i], c.CY[i], float(int64_t(r) + 1 - Width), float(int64_t(r) + 1),
               float(std::min(Alpha, 256)) / 256.0f);
  }
}
