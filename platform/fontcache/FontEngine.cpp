#include "FontEngine.h"

#include "FontBlend.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Glyph rendering: outline -> scale, grid fit, emboldening, slant -> exact
// area coverage -> sharpness and filter -> 8-bit planes in the strike's cache.

std::atomic<uint32_t> FontStrike::Hits{0}, FontStrike::Misses{0};

namespace {

constexpr float kBoldPerWeight = 0.075f;  // em per side for Weight 1
constexpr size_t kStrikeBudget = size_t(48) << 20;  // glyph bitmap bytes of one strike
constexpr size_t kMaxRunPixels = 256 * 256;         // the largest glyph kept for the run blend

// NaN takes the parameter's default; infinities are limited like any other value.
float Clampf(float V, float Lo, float Hi, float Default) { return V == V ? std::clamp(V, Lo, Hi) : Default; }

// A sigmoid that keeps 0, 1/2 and 1: S > 1 sharpens, S < 1 softens.
float Contrast(float C, float S) {
  if (S == 1 || C <= 0 || C >= 1) return C;
  float A = std::pow(C, S), B = std::pow(1 - C, S);
  return A / (A + B);
}

// Running sums: each pixel costs the same whatever the radius. The sums are
// kept in double so that adding and dropping values along a row leaves no drift.
void BoxBlur(std::vector<float>& P, int32_t W, int32_t H, int32_t R) {
  if (R <= 0 || W <= 0 || H <= 0) return;
  const float K = 1.0f / float(2 * R + 1);
  std::vector<float> T(P.size());
  for (int32_t Y = 0; Y < H; ++Y) {
    const float* In = P.data() + size_t(Y) * W;
    float* Out = T.data() + size_t(Y) * W;
    double S = 0;
    for (int32_t I = 0, E = std::min(W - 1, R); I <= E; ++I) S += In[I];
    for (int32_t X = 0; X < W; ++X) {
      Out[X] = float(S) * K;
      if (X + R + 1 < W) S += In[X + R + 1];
      if (X - R >= 0) S -= In[X - R];
    }
  }
  // Down the columns a row at a time, one running sum a column.
  std::vector<double> Col(size_t(W), 0.0);
  for (int32_t I = 0, E = std::min(H - 1, R); I <= E; ++I) {
    const float* Row = T.data() + size_t(I) * W;
    for (int32_t X = 0; X < W; ++X) Col[X] += Row[X];
  }
  for (int32_t Y = 0; Y < H; ++Y) {
    float* Out = P.data() + size_t(Y) * W;
    for (int32_t X = 0; X < W; ++X) Out[X] = float(Col[X]) * K;
    if (Y + R + 1 < H) {
      const float* Add = T.data() + size_t(Y + R + 1) * W;
      for (int32_t X = 0; X < W; ++X) Col[X] += Add[X];
    }
    if (Y - R >= 0) {
      const float* Drop = T.data() + size_t(Y - R) * W;
      for (int32_t X = 0; X < W; ++X) Col[X] -= Drop[X];
    }
  }
}

// Moves every point outwards from the ink by (Dx, Dy) along the corner's mitre
// (limited to twice the distance), the emboldening of an outline. Orientation:
// Sign is +1 when the glyph's outer contours run clockwise (y up).
void Embolden(std::vector<FontPoint>& P, const std::vector<uint16_t>& Ends, float Dx, float Dy, float Sign) {
  size_t Start = 0;
  std::vector<FontPoint> Out;
  for (uint16_t End : Ends) {
    size_t N = size_t(End) + 1 - Start;
    if (End + 1u <= Start || N < 3) {
      Start = size_t(End) + 1;
      continue;
    }
    Out.assign(P.begin() + Start, P.begin() + Start + N);
    for (size_t I = 0; I < N; ++I) {
      const FontPoint C = P[Start + I];
      // The nearest distinct neighbours on both sides.
      FontPoint A = C, B = C;
      for (size_t K = 1; K < N; ++K) {
        A = P[Start + (I + N - K) % N];
        if (A.X != C.X || A.Y != C.Y) break;
      }
      for (size_t K = 1; K < N; ++K) {
        B = P[Start + (I + K) % N];
        if (B.X != C.X || B.Y != C.Y) break;
      }
      float Ix = C.X - A.X, Iy = C.Y - A.Y, Ox = B.X - C.X, Oy = B.Y - C.Y;
      float Il = std::sqrt(Ix * Ix + Iy * Iy), Ol = std::sqrt(Ox * Ox + Oy * Oy);
      if (Il <= 0 || Ol <= 0) continue;
      Ix /= Il, Iy /= Il, Ox /= Ol, Oy /= Ol;
      // Left normals (away from the ink for clockwise outer contours).
      float Nx = -(Iy + Oy), Ny = Ix + Ox;
      float D = 1 + (Ix * Ox + Iy * Oy);
      if (D < 0.25f) D = 0.25f;  // mitre limit 2
      Nx /= D, Ny /= D;
      Out[I].X = C.X + Sign * Nx * Dx;
      Out[I].Y = C.Y + Sign * Ny * Dy;
    }
    std::copy(Out.begin(), Out.end(), P.begin() + Start);
    Start = size_t(End) + 1;
  }
}

// The whole pixels a box of placed points touches: floor of left and top, ceil of right and
// bottom into Edge; false unless every side is finite and within +-1e9 (farther lies beyond any
// bitmap). All four at once: no library call, and in 32 bits (the i686 build's 64-bit conversion is one).
bool PixelBox(const float* Box, int32_t* Edge) {
#if defined(__SSE2__)
  const __m128 B = _mm_loadu_ps(Box);
  const __m128 Abs = _mm_and_ps(B, _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF)));
  if (_mm_movemask_ps(_mm_cmplt_ps(Abs, _mm_set1_ps(1e9f))) != 15) return false;  // NaN fails too
  const __m128i I = _mm_cvttps_epi32(B);
  const __m128 F = _mm_cvtepi32_ps(I);
  // Truncation moved towards zero: down by one where it rose above a left or top side, up by one
  // where it fell below a right or bottom side.
  const __m128i Down = _mm_and_si128(_mm_castps_si128(_mm_cmpgt_ps(F, B)), _mm_setr_epi32(-1, -1, 0, 0));
  const __m128i Up = _mm_and_si128(_mm_castps_si128(_mm_cmplt_ps(F, B)), _mm_setr_epi32(0, 0, -1, -1));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(Edge), _mm_sub_epi32(_mm_add_epi32(I, Down), Up));
  return true;
#else
  for (int K = 0; K < 4; ++K)
    if (!(std::fabs(Box[K]) < 1e9f)) return false;
  for (int K = 0; K < 4; ++K) {
    const int32_t I = int32_t(Box[K]);
    Edge[K] = K < 2 ? I - (float(I) > Box[K]) : I + (float(I) < Box[K]);
  }
  return true;
#endif
}

// The width (or, Vertical, the height) of the points of Code's outline in font units; 0 when the
// face has no such glyph.
float GlyphExtent(const FontFace& Face, uint32_t Code, bool Vertical) {
  FontOutline O;
  const uint32_t G = Face.GlyphIndex(Code);
  if (!G || !Face.Outline(G, O) || O.Points.empty()) return 0;
  float Lo = INFINITY, Hi = -INFINITY;
  for (const FontPoint& P : O.Points) Lo = std::min(Lo, Vertical ? P.Y : P.X), Hi = std::max(Hi, Vertical ? P.Y : P.X);
  return Hi - Lo;
}

}  // namespace

bool FontFace::OutlinePlaced(uint32_t Glyph, const FontPlacement& P, FontOutline& Out, float* Box) const {
  if (!Outline(Glyph, Out) || Out.Points.empty() || Out.ContourEnds.empty()) return false;
  float X0 = INFINITY, Y0 = INFINITY, X1 = -INFINITY, Y1 = -INFINITY;
  for (FontPoint& U : Out.Points) {
    U = P.Map(U.X, U.Y);
    X0 = std::min(X0, U.X), X1 = std::max(X1, U.X), Y0 = std::min(Y0, U.Y), Y1 = std::max(Y1, U.Y);
  }
  Box[0] = X0, Box[1] = Y0, Box[2] = X1, Box[3] = Y1;
  return std::isfinite(X0) && std::isfinite(Y0) && std::isfinite(X1) && std::isfinite(Y1);
}

FontStrike::FontStrike(std::shared_ptr<const FontFace> Face, const TQFParams& Params)
    : FFace(std::move(Face)), FParams(Params) {
  TQFParams& P = FParams;
  const TQFParams Defaults;
  P.Height = Clampf(std::fabs(P.Height), 1, 1000, Defaults.Height);
  P.Aspect = Clampf(P.Aspect, 0.05f, 20, Defaults.Aspect);
  P.Weight = Clampf(P.Weight, -2, 4, Defaults.Weight);
  P.WeightAspect = Clampf(P.WeightAspect, 0, 10, Defaults.WeightAspect);
  P.Italic = Clampf(P.Italic, -1.3f, 1.3f, Defaults.Italic);
  P.Sharpness = Clampf(P.Sharpness, 0.05f, 20, Defaults.Sharpness);
  if (P.Filter >= QFF_Count) P.Filter = QFF_Default;
  if (P.Hinting >= QFH_Count) P.Hinting = QFH_Default;

  const FontFaceMetrics& M = FFace->Metrics();
  const float S = P.Height / float(M.UnitsPerEm);
  FScaleX = S * P.Aspect;
  FScaleY = S;
  FInternal = P.Hinting == QFH_Internal && FFace->IsGlyphFont() && M.Grid > 0;
  if (P.Hinting != QFH_None && !FInternal) {
    // Light vertical fit: the x-height on a whole pixel when the nudge is small.
    float Xh = float(M.XHeight) * S, Target = std::round(Xh);
    if (Xh > 0 && Target >= 1 && std::fabs(Target - Xh) <= Xh / 6) FScaleY = S * Target / Xh;
  }
  FSlant = std::tan(P.Italic);
  FBoldX = P.Weight * kBoldPerWeight * P.Height;
  FBoldY = FBoldX * P.WeightAspect;
  if (FBoldX < 0) {
    // Thinning stops at a third of the face's strokes a side (the stem of "|", the bar of "-"):
    // past half a stroke its sides cross and it turns inside out, heavier instead of lighter.
    const float StemX = GlyphExtent(*FFace, '|', false) * FScaleX, BarY = GlyphExtent(*FFace, '-', true) * FScaleY;
    if (StemX > 0) FBoldX = std::max(FBoldX, -StemX / 3);
    FBoldY = FBoldX * P.WeightAspect;
    if (BarY > 0) FBoldY = std::max(FBoldY, -BarY / 3);
  }
  FReaderPlaces = FBoldX == 0 && FBoldY == 0 && !FInternal;
  FGreyscale = P.Filter == QFF_Greyscale;
  switch (P.Filter) {
    case QFF_Blur: FPad = 2 + 2 * std::max(1, int32_t(P.Height / 12)); break;
    case QFF_LightShadow:
    case QFF_StrongShadow:
    case QFF_Glow:
    case QFF_OutGlow: FPad = 3 + 2 * std::max(1, int32_t(P.Height / 8)) + int32_t(P.Height / 16); break;
    default: FPad = 1; break;
  }
  FPad += int32_t(std::ceil(std::fabs(FBoldX) + std::fabs(FBoldY)));

  // Filters that act pixel by pixel become one tone curve over the byte coverage.
  FPointwise = P.Filter == QFF_None || P.Filter == QFF_Default || P.Filter == QFF_Sharper || P.Filter == QFF_Greyscale;
  const float Gamma = P.Filter == QFF_None ? 1.0f : 1 / 1.15f;
  const float Sharp = P.Sharpness * (P.Filter == QFF_Sharper ? 1.4f : 1.0f);
  for (int32_t I = 0; I < 256; ++I) {
    float C = float(I) / 255;
    C = Contrast(Gamma != 1 && C > 0 ? std::pow(C, Gamma) : C, Sharp);
    FTone[I] = uint8_t(std::clamp(C, 0.0f, 1.0f) * 255 + 0.5f);
    FToneIdentity = FToneIdentity && FTone[I] == I;
  }

  FPx.Ascender = float(M.Ascender) * FScaleY;
  FPx.Descender = float(-M.Descender) * FScaleY;
  FPx.LineGap = float(std::max(0, M.LineGap)) * FScaleY;
  FPx.XHeight = float(M.XHeight) * FScaleY;
  FPx.CapHeight = float(M.CapHeight) * FScaleY;
  FPx.EmSize = P.Height;
  FPx.MaxAdvance = float(M.MaxAdvance) * FScaleX;
}

uint32_t FontStrike::GlyphFor(uint32_t Code) const {
  uint32_t G = FFace->GlyphIndex(Code);
  if (!G && (FParams.Flags & QFP_SymbolMap) && Code < 0x100) G = FFace->GlyphIndex(0xF000 + Code);
  return G;
}

uint32_t FontStrike::CharGlyphSlow(uint32_t Code, float& Advance) {
  if (Code > 0x10FFFF) Code = 0xFFFD;
  const size_t Page = Code >> 8;
  if (Page >= FCharPages.size()) FCharPages.resize(Page + 1);
  if (!FCharPages[Page]) FCharPages[Page].reset(new CharEntry[256]);
  CharEntry& E = FCharPages[Page][Code & 255];
  if (E.Glyph == UINT32_MAX) {
    E.Glyph = GlyphFor(Code);
    E.Advance = AdvancePx(E.Glyph);
  }
  Advance = E.Advance;
  return E.Glyph;
}

float FontStrike::AdvancePx(uint32_t Glyph) const {
  float A = float(FFace->Advance(Glyph)) * FScaleX;
  return FInternal ? std::round(A) : A;
}

float FontStrike::KerningPx(uint32_t Left, uint32_t Right) const {
  if (FFace->IsGlyphFont()) return 0;
  return float(FFace->Kerning(Left, Right)) * FScaleX;
}

float FontStrike::KerningSlow(uint32_t Left, uint32_t Right) {
  if (!FHasKerning || (Left | Right) > 0xFFFE) return FHasKerning ? KerningPx(Left, Right) : 0;
  if (!FKern) {
    FHasKerning = !FFace->IsGlyphFont();
    if (!FHasKerning) return 0;
    FKern.reset(new KernEntry[1024]);
  }
  const uint32_t Pair = Left << 16 | Right;
  KernEntry& E = FKern[KernSlot(Pair)];
  E.Pair = Pair, E.Px = KerningPx(Left, Right);
  return E.Px;
}

void FontStrike::Metrics(float* Out) const {
  Out[QFM_Baseline] = FPx.Ascender;
  Out[QFM_LineHeight] = FPx.Ascender + FPx.Descender + FPx.LineGap;
  Out[QFM_XHeight] = FPx.XHeight;
  Out[QFM_CapHeight] = FPx.CapHeight;
  Out[QFM_Descender] = FPx.Descender;
  Out[QFM_EmSize] = FPx.EmSize;
  Out[QFM_MaxAdvance] = FPx.MaxAdvance;
}

bool FontStrike::BuildOutline(uint32_t Glyph, int32_t Phase, OutlineView& View, float* Box) {
  FontOutline& O = FOutline;
  const float Shift = float(Phase) * 0.25f;
  if (FReaderPlaces) {
    // The usual case: the reader places the points as it decodes them (scale, slant, phase, y down),
    // and the raster reads them where they are.
    if (!FFace->OutlinePlaced(Glyph, FontPlacement{FScaleX, FScaleY, FSlant, Shift}, O, Box)) return false;
    View = {O.Points.data(), O.OnCurve.data(), O.ContourEnds.data(), O.Count(), O.ContourEnds.size()};
    return View.Count != 0;  // the buffers may be longer than the outline (FontOutline::Count)
  }
  const bool Bold = FBoldX != 0 || FBoldY != 0;
  if (!FFace->Outline(Glyph, O)) O.Clear();
  const int32_t Grid = FFace->Metrics().Grid;
  FPoints.resize(O.Points.size());
  double Area = 0;
  for (size_t I = 0; I < O.Points.size(); ++I) {
    FontPoint U = O.Points[I];
    float X = U.X * FScaleX, Y = U.Y * FScaleY;
    if (FInternal) {
      // Design coordinates on the font's grid land on whole pixels.
      if (int32_t(U.X) % Grid == 0 && U.X == std::floor(U.X)) X = std::round(X);
      if (int32_t(U.Y) % Grid == 0 && U.Y == std::floor(U.Y)) Y = std::round(Y);
    }
    FPoints[I] = {X, Y};
  }
  std::vector<FontPoint>& Points = FPoints;
  const std::vector<uint16_t>& Ends = O.ContourEnds;
  if (Bold) {
    size_t Start = 0;
    for (uint16_t E : Ends) {
      for (size_t I = Start; I <= E && I < Points.size(); ++I) {
        const FontPoint &A = Points[I], &B = Points[I == E ? Start : I + 1];
        Area += double(A.X) * B.Y - double(B.X) * A.Y;
      }
      Start = size_t(E) + 1;
    }
    Embolden(Points, Ends, FBoldX, FBoldY, Area <= 0 ? 1.0f : -1.0f);
  }
  for (FontPoint& P : Points) {
    P.X += FSlant * P.Y + Shift;
    P.Y = -P.Y;  // y down from here on
  }
  if (Points.empty() || Ends.empty()) return false;
  float X0 = Points[0].X, X1 = X0, Y0 = Points[0].Y, Y1 = Y0;
  for (const FontPoint& P : Points) {
    if (!std::isfinite(P.X) || !std::isfinite(P.Y)) return false;
    X0 = std::min(X0, P.X), X1 = std::max(X1, P.X), Y0 = std::min(Y0, P.Y), Y1 = std::max(Y1, P.Y);
  }
  Box[0] = X0, Box[1] = Y0, Box[2] = X1, Box[3] = Y1;
  View = {Points.data(), O.OnCurve.data(), Ends.data(), std::min(Points.size(), O.OnCurve.size()), Ends.size()};
  return true;
}

void FontStrike::Filter(std::vector<float>& Cov, int32_t W, int32_t H, std::vector<float>& Halo,
                        bool& HasHalo) const {
  const uint16_t F = FParams.Filter;
  HasHalo = false;
  float Gamma = F == QFF_None ? 1.0f : 1 / 1.15f;
  float Sharp = FParams.Sharpness * (F == QFF_Sharper ? 1.4f : 1.0f);
  if (Gamma != 1 || Sharp != 1)
    for (float& C : Cov) C = Contrast(Gamma != 1 && C > 0 ? std::pow(C, Gamma) : C, Sharp);
  if (F == QFF_Smoother) {
    std::vector<float> T(Cov.size());
    for (int32_t Y = 0; Y < H; ++Y)
      for (int32_t X = 0; X < W; ++X) {
        float S = 0;
        for (int32_t Dy = -1; Dy <= 1; ++Dy)
          for (int32_t Dx = -1; Dx <= 1; ++Dx) {
            int32_t Xx = X + Dx, Yy = Y + Dy;
            if (Xx < 0 || Yy < 0 || Xx >= W || Yy >= H) continue;
            float Wt = float((2 - std::abs(Dx)) * (2 - std::abs(Dy)));
            S += Cov[size_t(Yy) * W + Xx] * Wt;
          }
        T[size_t(Y) * W + X] = 0.5f * Cov[size_t(Y) * W + X] + 0.5f * (S / 16.0f);
      }
    Cov.swap(T);
  } else if (F == QFF_Blur) {
    int32_t R = std::max(1, int32_t(FParams.Height / 12));
    BoxBlur(Cov, W, H, R);
    BoxBlur(Cov, W, H, R);
  } else if (F >= QFF_LightShadow) {
    const bool Shadow = F == QFF_LightShadow || F == QFF_StrongShadow;
    int32_t R = std::max(1, int32_t(FParams.Height / (F == QFF_StrongShadow ? 10 : 14)));
    if (!Shadow) R = std::max(1, int32_t(FParams.Height / 8));
    int32_t Off = Shadow ? std::max(1, int32_t(std::lround(FParams.Height / 16))) : 0;
    float Strength = F == QFF_LightShadow ? 0.35f : F == QFF_StrongShadow ? 0.7f : 0.5f;
    Halo.assign(Cov.size(), 0.0f);
    for (int32_t Y = Off; Y < H; ++Y)
      for (int32_t X = Off; X < W; ++X) Halo[size_t(Y) * W + X] = Cov[size_t(Y - Off) * W + (X - Off)];
    BoxBlur(Halo, W, H, R);
    BoxBlur(Halo, W, H, R);
    for (size_t I = 0; I < Halo.size(); ++I) {
      float V = std::min(1.0f, Halo[I] * Strength * (Shadow ? 1.0f : 2.0f));
      if (F == QFF_OutGlow) V *= 1 - Cov[I];
      Halo[I] = V;
    }
    if (F == QFF_OutGlow) std::fill(Cov.begin(), Cov.end(), 0.0f);
    HasHalo = true;
  }
}

void FontStrike::Render(uint32_t Glyph, int32_t Phase, std::vector<uint8_t>& Text, std::vector<uint8_t>& Halo,
                        FontGlyphBitmap& Out, bool Room) {
  Out = FontGlyphBitmap{};
  Halo.clear();
  // Text keeps its bytes until it is sized for this glyph: they are all written then, and sizing
  // over the last glyph's bytes spares setting them to zero first.
  float Box[4];
  OutlineView V;
  int32_t Edge[4];  // floor of left and top, ceil of right and bottom
  if (!BuildOutline(Glyph, Phase, V, Box) || !PixelBox(Box, Edge)) {
    Text.clear();  // empty, not finite or far beyond any bitmap
    return;
  }
  // Filters pixel by pixel leave the ink where the outline is: the bitmap is just the pixels its box
  // touches (at least one; the raster keeps the chords' rows inside the box and takes x a hair past
  // either side). The others spread it by up to the pad, and keep a pixel more.
  const int32_t Pad = FPointwise ? 0 : FPad, Extra = FPointwise ? 0 : 1;
  const int64_t L64 = Edge[0] - Pad, T64 = Edge[1] - Pad;
  int64_t W64 = int64_t(Edge[2]) + Pad + Extra - L64, H64 = int64_t(Edge[3]) + Pad + Extra - T64;
  if (FPointwise) W64 = std::max<int64_t>(W64, 1), H64 = std::max<int64_t>(H64, 1);
  if (W64 <= 0 || H64 <= 0 || W64 > 4096 || H64 > 4096 || W64 * H64 > (int64_t(1) << 22)) {
    Text.clear();
    return;
  }
  const int32_t L = int32_t(L64), T = int32_t(T64), W = int32_t(W64), H = int32_t(H64);
  FRaster.Reset(W, H);
  // The offset to bitmap coordinates is added as the points are read.
  const float YRange[2] = {Box[1], Box[3]};  // the box is the points' own
  FRaster.Contours(V.Points, V.On, V.Count, V.Ends, V.EndCount, -float(L), -float(T), YRange);
  int32_t IL = W, IT = H, IR = 0, IB = 0;
  if (FPointwise) {
    // Coverage straight to bytes through the strike's tone curve, the ink bounds on the way.
    int32_t Ink[4];
    // Room for whole groups at the end, cut below in place (or kept for the cache's whole-vector
    // reads of the rows, which spares it sizing Text up again, and setting the growth to zero).
    Text.resize(size_t(W) * size_t(H) + 16);
    FRaster.ResolveBytes(Text.data(), FToneIdentity ? nullptr : FTone, Ink, true);
    if (!Room) Text.resize(size_t(W) * size_t(H));
    IL = Ink[0], IT = Ink[1], IR = Ink[2], IB = Ink[3];
  } else {
    Text.resize(size_t(W) * size_t(H));
    FRaster.Resolve(FCov);
    bool HasHalo = false;
    Filter(FCov, W, H, FHaloCov, HasHalo);
    for (size_t I = 0; I < Text.size(); ++I) Text[I] = uint8_t(std::clamp(FCov[I], 0.0f, 1.0f) * 255 + 0.5f);
    if (HasHalo) {
      Halo.resize(FHaloCov.size());
      for (size_t I = 0; I < Halo.size(); ++I) Halo[I] = uint8_t(std::clamp(FHaloCov[I], 0.0f, 1.0f) * 255 + 0.5f);
    }
  }
  for (int32_t Y = 0; Y < H && !FPointwise; ++Y) {
    const uint8_t* Row = Text.data() + size_t(Y) * size_t(W);
    int32_t X0 = 0, X1 = W;
    while (X0 < W && !Row[X0]) ++X0;
    if (X0 == W) continue;
    while (!Row[X1 - 1]) --X1;
    IL = std::min(IL, X0), IR = std::max(IR, X1), IT = std::min(IT, Y), IB = Y + 1;
  }
  Out.Left = L;
  Out.Top = T;
  Out.Width = W;
  Out.Height = H;
  Out.Stride = W;
  if (IR > IL) {
    Out.InkLeft = L + IL, Out.InkTop = T + IT, Out.InkRight = L + IR, Out.InkBottom = T + IB;
  }
}

namespace {
constexpr size_t kRowRoom = 16;  // bytes past a row of coverage read or written as a whole vector

// The ink of one row, Ink's bit x set for an inked pixel x: the first inked pixel X0 and the number
// of four-pixel groups from there that hold it all (both 0 for a row without ink).
template <typename Bits>
inline void RowRun(Bits Ink, uint32_t& X0, uint32_t& Count) {
  X0 = Count = 0;
  if (Ink) {
    const uint32_t Top = uint32_t(sizeof(Bits) * 8);
    X0 = uint32_t(sizeof(Bits) == 8 ? __builtin_ctzll(uint64_t(Ink)) : __builtin_ctz(uint32_t(Ink)));
    const uint32_t X1 = Top - uint32_t(sizeof(Bits) == 8 ? __builtin_clzll(uint64_t(Ink)) : __builtin_clz(uint32_t(Ink)));
    Count = (X1 - X0 + 3) >> 2;
  }
}

// H rows of W coverage bytes (InStride apart, kRowRoom bytes readable past the last) copied to Out
// at Stride W + 3 with the three padding bytes zero, and each row's groups (its ink's run, as
// FontGlyphGroups makes them) into Spots and Wide (room for H (W + 3) / 4 groups), Runs (2 H)
// holding the runs on the way where rows are wide; returns the number of groups. Whole vectors are
// read and written: Out has kRowRoom bytes past its rows (a row's spill lands where the next row
// goes, written after it).
size_t CopyRowsInk(const uint8_t* In, size_t InStride, uint8_t* Out, int32_t W, int32_t H, uint32_t* Spots,
                   uint16_t* Wide, uint16_t* Runs) {
  const size_t Stride = size_t(W) + 3;
  const uint32_t Pad = 0;
  uint32_t X0, Count;
  uint8_t* const Rows = Out;
#if defined(__SSE2__)
  const __m128i Zero = _mm_setzero_si128();
  if (W <= 13) {
    // The usual sizes: a row and its padding are one vector (stored with the lanes past the row
    // zero), its ink one mask, and its groups made at once, read from that one store (which the
    // processor hands on to the loads without waiting for it to land).
    uint32_t* const First = Spots;
    const uint32_t Mask = (1u << W) - 1;
    const __m128i Keep = _mm_cmplt_epi8(_mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15),
                                        _mm_set1_epi8(int8_t(W)));
    for (int32_t Y = 0; Y < H; ++Y, In += InStride, Out += Stride) {
      const __m128i V = _mm_loadu_si128(reinterpret_cast<const __m128i*>(In));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(Out), _mm_and_si128(V, Keep));
      RowRun(~uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(V, Zero))) & Mask, X0, Count);
      FontRowGroups(Out + X0, uint32_t(Y) << 16 | X0, Count, Spots, Wide);
      Spots += Count, Wide += 16 * Count;
    }
    return size_t(Spots - First);
  }
  // Wider rows: copied with their runs found first, the groups made after (reading a row just
  // written by several stores would wait on them).
  if (W <= 64) {
    const int32_t Vectors = (W + 15) / 16;
    const uint64_t Mask = W == 64 ? ~uint64_t(0) : (uint64_t(1) << W) - 1;
    for (int32_t Y = 0; Y < H; ++Y, In += InStride, Out += Stride) {
      uint64_t Clear = 0;
      for (int32_t K = 0; K < Vectors; ++K) {
        const __m128i V = _mm_loadu_si128(reinterpret_cast<const __m128i*>(In + 16 * K));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(Out + 16 * K), V);
        Clear |= uint64_t(uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(V, Zero)))) << (16 * K);
      }
      RowRun(~Clear & Mask, X0, Count);
      std::memcpy(Out + W, &Pad, 3);
      Runs[2 * Y] = uint16_t(X0), Runs[2 * Y + 1] = uint16_t(Count);
    }
    return size_t(FontGlyphGroups(Rows, int32_t(Stride), Runs, H, Spots, Wide));
  }
#endif
  // The widest: the ink's ends found byte by byte after the copy.
  for (int32_t Y = 0; Y < H; ++Y, In += InStride, Out += Stride) {
    std::memcpy(Out, In, size_t(W));
    std::memcpy(Out + W, &Pad, 3);
    int32_t L = 0, R = W;
    while (L < W && !In[L]) ++L;
    if (L == W) {
      Runs[2 * Y] = Runs[2 * Y + 1] = 0;
      continue;
    }
    while (!In[R - 1]) --R;
    Runs[2 * Y] = uint16_t(L), Runs[2 * Y + 1] = uint16_t((R - L + 3) / 4);
  }
  return size_t(FontGlyphGroups(Rows, int32_t(Stride), Runs, H, Spots, Wide));
}
}  // namespace

int32_t& FontStrike::Slot(size_t Key) {
  const size_t Page = Key >> 10;
  if (Page >= FPages.size()) FPages.resize(Page + 1);
  if (!FPages[Page]) {
    FPages[Page].reset(new int32_t[1024]);
    std::memset(FPages[Page].get(), 0, 1024 * sizeof(int32_t));
  }
  return FPages[Page][Key & 1023];
}

FontGlyphBitmap FontStrike::Glyph(uint32_t Glyph, int32_t Phase) { return Entry(GlyphEntry(Glyph, Phase)); }

int32_t FontStrike::GlyphEntry(uint32_t Glyph, int32_t Phase) {
  if (Glyph >= FFace->GlyphCount()) Glyph = 0;
  const size_t Key = size_t(Glyph) * 4 + size_t(Phase & 3);
  if (int32_t Index = Slot(Key)) {
    ++Hits;
    return Index;
  }
  ++Misses;
  std::vector<uint8_t>& Text = FText;
  std::vector<uint8_t>& Halo = FHalo;
  FontGlyphBitmap B;
  Render(Glyph, Phase & 3, Text, Halo, B, true);
  // Only the covered part is kept: drawing then touches no empty margins.
  int32_t CL = B.InkLeft - B.Left, CT = B.InkTop - B.Top, CR = B.InkRight - B.Left, CB = B.InkBottom - B.Top;
  if (!Halo.empty()) {
    CL = 0, CT = 0, CR = B.Width, CB = B.Height;  // halos fade out to the padding; keep them whole
  }
  // Where the kept part starts in Text, and its rows' distance there (the rendered width).
  size_t From = 0, FromStride = size_t(B.Width), FromRows = size_t(B.Height);
  bool Cropped = false;
  if (CR <= CL || CB <= CT) {
    Text.clear();
    B.Width = B.Height = 0;
  } else if (CR - CL != B.Width || CB - CT != B.Height) {
    From = size_t(CT) * size_t(B.Width) + size_t(CL), FromRows = size_t(CB), Cropped = true;
    B.Left += CL, B.Top += CT, B.Width = CR - CL, B.Height = CB - CT;
  }
  // Plain glyphs are kept with rows padded for four-pixel groups and, for the group blend, the
  // groups that hold each row's ink (FontBlend.h); glyphs with a halo, and the few very large ones
  // (whose widened coverage would cost more memory than their blending time is worth), keep their
  // rows as rendered and go through the span blend.
  const bool Runs = Halo.empty() && B.Width > 0 && size_t(B.Width) * size_t(B.Height) <= kMaxRunPixels;
  if (!Runs && Cropped) {
    // A cropped glyph for the span blend: its rows moved together.
    for (int32_t Y = 0; Y < B.Height; ++Y)
      std::memmove(Text.data() + size_t(Y) * size_t(B.Width), Text.data() + From + size_t(Y) * FromStride,
                   size_t(B.Width));
    Text.resize(size_t(B.Width) * size_t(B.Height));
  }
  const int32_t Stride = Runs ? B.Width + 3 : B.Width;
  const size_t TextBytes = size_t(Stride) * size_t(B.Height);
  // Plain glyphs' rows are copied (and cropped), and their runs found, in one pass that writes
  // straight into the cache: room is taken for the most groups the rows can need, and only the
  // bytes used are kept.
  const size_t GroupBytes = 16 * sizeof(uint16_t) + sizeof(intptr_t) + sizeof(uint32_t);  // Wide, place, spot
  const size_t MostGroups = Runs ? size_t(B.Height) * size_t((B.Width + 3) / 4) : 0;
  // kRowRoom: the last row's whole-vector copy; 31: to align the groups.
  const size_t Most = TextBytes + Halo.size() + (Runs ? kRowRoom + 31 + MostGroups * GroupBytes : 0);
  B.Stride = Stride;
  // A cache past its budget starts again; callers hold no bitmap of it across this call.
  if (FBytes + Most > kStrikeBudget) Purge();
  if (Most) {
    if (FBlockUsed + Most > FBlockSize) {
      FBlockSize = std::max<size_t>(Most, 64 * 1024);
      FBlocks.emplace_back(new uint8_t[FBlockSize]);
      FBlockUsed = 0;
    }
    uint8_t* Dst = FBlocks.back().get() + FBlockUsed;
    size_t Need = Most;
    if (Runs) {
      // The padded rows, then on a 32-byte boundary (whole vectors of the AVX2 blend) the widened
      // groups, their places and their spots.
      // Rows read as whole vectors, to the last one kept (Render left the room as a rule).
      if (Text.size() < FromStride * FromRows + kRowRoom) Text.resize(FromStride * FromRows + kRowRoom);
      // Grown only: resizing down and up again would set the growth to zero for nothing.
      if (FRuns.size() < size_t(B.Height) * 2) FRuns.resize(size_t(B.Height) * 2);
      uint8_t* const T = Dst;
      uint8_t* const Rows = T + TextBytes + kRowRoom;
      uint8_t* const Aligned = Rows + ((32 - (uintptr_t(Rows) & 31)) & 31);
      // The groups are made as the rows are copied: their spots go after room for the most groups,
      // and are moved down behind the places once their number is known.
      uint16_t* Wide = reinterpret_cast<uint16_t*>(Aligned);
      uint32_t* const Made = reinterpret_cast<uint32_t*>(Aligned + MostGroups * 16 * sizeof(uint16_t));
      const size_t Groups =
          CopyRowsInk(Text.data() + From, FromStride, T, B.Width, B.Height, Made, Wide, FRuns.data());
      const size_t WideBytes = Groups * 16 * sizeof(uint16_t), OffsetBytes = Groups * sizeof(intptr_t);
      intptr_t* Offsets = reinterpret_cast<intptr_t*>(Aligned + WideBytes);
      uint32_t* Spots = reinterpret_cast<uint32_t*>(Aligned + WideBytes + OffsetBytes);
      std::memmove(Spots, Made, Groups * sizeof(uint32_t));
      B.Groups = int32_t(Groups);
      B.Text = T;
      B.Spots = Spots;
      B.Wide = Wide;
      B.Offsets = Offsets;
      Need = size_t(Aligned - Dst) + Groups * GroupBytes;
    } else {
      // The bitmap's bytes only (Text may have Render's room past them).
      std::memcpy(Dst, Text.data(), TextBytes);
      B.Text = Dst;
      if (!Halo.empty()) {
        std::memcpy(Dst + TextBytes, Halo.data(), Halo.size());
        B.Halo = Dst + TextBytes;
      }
    }
    FBlockUsed += Need;
    FBytes += Need;
  }
  FEntries.push_back(B);
  Slot(Key) = int32_t(FEntries.size());
  return int32_t(FEntries.size());
}

size_t FontStrike::Purge() {
  size_t Freed = FBytes;
  ++FGeneration;
  FPages.clear();
  FEntries.clear();
  FBlocks.clear();
  FBlockUsed = FBlockSize = FBytes = 0;
  return Freed;
}
