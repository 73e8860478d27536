#include "FontTestUtil.h"

#include "platform/fontcache/FontBlend.h"
#include "platform/fontcache/FontEngine.h"
#include "platform/fontcache/FontRaster.h"
#include "platform/fontcache/GlyphFont.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <atomic>
#include <memory>

// Rendering and layout through the exported handle table, on the faces the
// build copies into Artwork/Fonts.

namespace {

struct FontRef {
  TQFFont* F = nullptr;
  FontRef(const std::string& File, const TQFParams& P) : F(FontCache_AcquireFont(File.c_str(), &P)) {}
  ~FontRef() {
    if (F) F->Ops->Release(F);
  }
  int32_t Run(TQFTextJob& J) const { return F->Ops->TextJob(F, &J); }
  float Metric(int32_t I) const {
    float M[QFM_Count];
    F->Ops->GetMetrics(F, M);
    return M[I];
  }
};

const std::string& Sans() {
  static const std::string S = TestFont("DejaVuSans.ttf");
  return S;
}

// The parsed face of Sans(); null when it cannot be read.
std::shared_ptr<const FontFace> SansFace() {
  std::vector<uint8_t> Image;
  if (!FontReadFile(Sans(), Image)) return nullptr;
  return FontParseFace(std::move(Image));
}

void MaybeDump(const TestCanvas& C, const char* Name) {
  if (const char* Dir = std::getenv("QV_FONT_DUMP")) C.SavePgm(std::string(Dir) + "/" + Name + ".pgm");
}

}  // namespace

TEST(FontRender, DrawsPremultipliedTextInsideItsBox) {
  FontRef F(Sans(), Params(22, QFF_Default, QFH_Light));
  ASSERT_TRUE(F.F);
  TestCanvas C(420, 40);
  TQFTextJob J = C.Job(u"Sphinx of black quartz, judge my vow", 4, 4, 416, 36, QTF_InkBox, 0xC0402010);
  ASSERT_EQ(F.Run(J), 1);
  MaybeDump(C, "pangram");
  int32_t L, T, R, B;
  C.Ink(L, T, R, B);
  ASSERT_LT(L, R);
  // The reported ink box is exactly the drawn pixels.
  EXPECT_EQ(L, J.CoveredLeft);
  EXPECT_EQ(T, J.CoveredTop);
  EXPECT_EQ(R, J.CoveredRight);
  EXPECT_EQ(B, J.CoveredBottom);
  // Premultiplied: no channel above alpha, and alpha never above the colour's.
  for (uint32_t P : C.Px) {
    uint32_t A = P >> 24;
    EXPECT_LE(A, 0xC0u);
    EXPECT_LE((P >> 16) & 255, A);
    EXPECT_LE((P >> 8) & 255, A);
    EXPECT_LE(P & 255, A);
  }
}

TEST(FontRender, MeasuringReportsTheRectangleThatDrawingCovers) {
  FontRef F(Sans(), Params(13, QFF_Default, QFH_Light));
  const uint32_t FlagSets[] = {0,      0x8020, 0x8021, 0x800A, 0x8018, 0x8058, QTF_HCenter, QTF_Justify,
                               QTF_WordBreak, QTF_WordBreak | QTF_Right | QTF_Bottom, QTF_CharBreak | QTF_VCenter,
                               QTF_MidEllipsis, QTF_PathEllipsis | QTF_KeepInside | QTF_Right};
  const char16_t* Texts[] = {u"Octave C4", u"", u"Two\nlines", u"A rather long caption that will not fit",
                             u"C:\\Folder\\Sub\\file.txt", u"tab\tstop"};
  for (uint32_t Flags : FlagSets)
    for (const char16_t* T : Texts) {
      SCOPED_TRACE(testing::Message() << std::hex << Flags << " " << std::string(T, T + std::char_traits<char16_t>::length(T)).size());
      TestCanvas C(200, 120);
      TQFTextJob Draw = C.Job(T, 10.25, 20, 150.5, 100, Flags);
      TQFTextJob Measure = Draw;
      Measure.Flags |= QTF_NoDraw | QTF_Measure1;
      Measure.Pixels = nullptr;
      ASSERT_EQ(F.Run(Draw), 1);
      ASSERT_EQ(F.Run(Measure), 1);
      EXPECT_EQ(Draw.CoveredLeft, Measure.CoveredLeft);
      EXPECT_EQ(Draw.CoveredTop, Measure.CoveredTop);
      EXPECT_EQ(Draw.CoveredRight, Measure.CoveredRight);
      EXPECT_EQ(Draw.CoveredBottom, Measure.CoveredBottom);
      // The ink lies in the covered box, give or take the glyphs' overhang.
      int32_t L, Tp, R, B;
      C.Ink(L, Tp, R, B);
      if (L < R) {
        EXPECT_GE(L, Draw.CoveredLeft - 2);
        EXPECT_LE(R, Draw.CoveredRight + 2);
        EXPECT_GE(Tp, Draw.CoveredTop - 1);
        EXPECT_LE(B, Draw.CoveredBottom + 1);
      }
    }
}

TEST(FontRender, AlignmentFlagsPlaceTheInk) {
  FontRef F(Sans(), Params(16, QFF_Default, QFH_Light));
  const double L = 20, T = 10, R = 220, B = 70;
  struct Case {
    uint32_t Flags;
    double WantX;  // where the ink's left, centre or right should be
    int Which;     // 0 left edge, 1 centre, 2 right edge
    double WantY;
    int WhichY;    // 0 top edge, 1 centre, 2 bottom edge; for the capital box the ink itself
  };
  const float Asc = F.Metric(QFM_Baseline), Cap = F.Metric(QFM_CapHeight), Desc = F.Metric(QFM_Descender);
  const Case Cases[] = {
      {0, L, 0, T + Asc - Cap, 0},
      {QTF_Right, R, 2, T + Asc - Cap, 0},
      {QTF_HCenter, (L + R) / 2, 1, T + Asc - Cap, 0},
      {QTF_Bottom, L, 0, B - Desc, 2},
      {QTF_VCenter | QTF_HCenter, (L + R) / 2, 1, (T + B) / 2 + (Asc - Desc) / 2, 2},
      {QTF_CapBox, L, 0, T, 0},                          // 0x20: capitals touch the top
      {QTF_CapBox | QTF_Right, R, 2, T, 0},              // 0x21
      {QTF_CapBox | QTF_VCenter, L, 0, (T + B) / 2 - Cap / 2, 0},
  };
  for (const Case& K : Cases) {
    SCOPED_TRACE(testing::Message() << std::hex << K.Flags);
    TestCanvas C(240, 80);
    TQFTextJob J = C.Job(u"HIH", L, T, R, B, K.Flags);  // flat-sided letters: the ink is the box
    ASSERT_EQ(F.Run(J), 1);
    int32_t IL, IT, IR, IB;
    C.Ink(IL, IT, IR, IB);
    double X = K.Which == 0 ? IL : K.Which == 1 ? (IL + IR) / 2.0 : IR;
    EXPECT_NEAR(X, K.WantX, 3.0);
    double Y = K.WhichY == 0 ? IT : IB;
    if (K.WhichY == 2) EXPECT_NEAR(Y, K.WantY, 1.5);  // the baseline (H sits on it)
    else EXPECT_NEAR(Y, K.WantY, 1.5);
  }
}

TEST(FontRender, LinesWrapSplitAndEllipsisFitTheRectangle) {
  FontRef F(Sans(), Params(12, QFF_Default, QFH_Light));
  const float Line = F.Metric(QFM_LineHeight);
  auto Measure = [&](const char16_t* T, uint32_t Flags, double Width, double YSpacing = 1) {
    TQFTextJob J;
    J.Text = T;
    J.Left = 0, J.Top = 0, J.Right = Width, J.Bottom = 100;
    J.Flags = Flags | QTF_NoDraw;
    J.YSpacing = YSpacing;
    EXPECT_EQ(F.Run(J), 1);
    return J;
  };
  const double One = Measure(u"abc", 0, 100).CoveredBottom - Measure(u"abc", 0, 100).CoveredTop;
  EXPECT_NEAR(Measure(u"a\nb\r\nc", 0, 100).CoveredBottom - Measure(u"a\nb\r\nc", 0, 100).CoveredTop, One + 2 * Line, 1);
  EXPECT_NEAR(Measure(u"a\nb", 0, 100, 2).CoveredBottom - Measure(u"a\nb", 0, 100, 2).CoveredTop, One + 2 * Line, 1);
  EXPECT_EQ(Measure(u"abc\n", 0, 100).CoveredBottom, Measure(u"abc", 0, 100).CoveredBottom) << "a final break adds no line";
  EXPECT_EQ(Measure(u"a\nb", QTF_SingleLine, 100).CoveredBottom, Measure(u"a b", 0, 100).CoveredBottom);
  EXPECT_EQ(Measure(u"a\nb", QTF_SingleLine, 100).CoveredRight, Measure(u"a b", 0, 100).CoveredRight);

  const char16_t* Long = u"The quick brown fox jumps over the lazy dog";
  const double Full = Measure(Long, 0, 1000).CoveredRight;
  for (uint32_t Wrap : {QTF_WordBreak, QTF_CharBreak}) {
    TQFTextJob J = Measure(Long, Wrap, 80);
    EXPECT_LE(J.CoveredRight, 80.01);
    EXPECT_GT(J.CoveredBottom - J.CoveredTop, One + Line * 3);
  }
  for (uint32_t Ell : {QTF_EndEllipsis, QTF_MidEllipsis, QTF_PathEllipsis}) {
    SCOPED_TRACE(Ell);
    TQFTextJob J = Measure(u"C:\\Music\\Songs\\Keybridge demo.song", Ell, 120);
    EXPECT_LE(J.CoveredRight, 120.01);
    EXPECT_GT(J.CoveredRight, 80) << "only what does not fit goes";
    EXPECT_EQ(J.CoveredBottom, Measure(u"abc", 0, 100).CoveredBottom) << "still one line";
  }
  EXPECT_GT(Full, 200);
  // The path ellipsis keeps the file name: its last character is still laid out at the end.
  TQFTextJob Path = Measure(u"C:\\Music\\Songs\\demo.song", QTF_PathEllipsis, 100);
  TQFTextJob Caret = Path;
  Caret.Value = 23;  // the final "g"
  Caret.Flags = QTF_PathEllipsis | QTF_CaretQuery | QTF_NoDraw;
  ASSERT_EQ(F.Run(Caret), 1);
  EXPECT_NEAR(Caret.CoveredRight, Path.CoveredRight, 0.01);
  // Text that fits is left alone by every ellipsis flag.
  EXPECT_EQ(Measure(u"short", QTF_EndEllipsis, 200).CoveredRight, Measure(u"short", 0, 200).CoveredRight);
}

TEST(FontRender, CaretQueryGivesThePenBeforeAndAfterACharacter) {
  FontRef F(Sans(), Params(20, QFF_None, QFH_None));
  TQFTextJob A;
  A.Text = u"W";
  A.Flags = QTF_NoDraw;
  A.Right = 500, A.Bottom = 50;
  ASSERT_EQ(F.Run(A), 1);
  TQFTextJob J = A;
  J.Text = u"Wave\nline";
  J.Flags = QTF_NoDraw | QTF_CaretQuery;
  J.Value = 1;
  ASSERT_EQ(F.Run(J), 1);
  EXPECT_NEAR(J.CoveredLeft, A.CoveredRight, 2.0) << "after the W, kerned with a";
  J.Value = 5;  // "l" on the second line
  ASSERT_EQ(F.Run(J), 1);
  EXPECT_EQ(J.CoveredLeft, 0);
  EXPECT_NEAR(J.CoveredTop, F.Metric(QFM_LineHeight), 1.0);
}

TEST(FontRender, ClippingKeepsEveryPixelInsideTheClipAndTheRectangle) {
  FontRef F(Sans(), Params(30, QFF_Glow, QFH_None));
  for (uint32_t Clip : {0u, QTF_Clip}) {
    TestCanvas C(120, 60);
    // The canvas is a window into a bigger bitmap: the pixels around it must stay untouched.
    std::vector<uint32_t> Big(size_t(160) * 100, 0x11223344);
    TQFTextJob J = C.Job(u"Clipped text", -15, -8, 70, 40, Clip, 0xFF102030);
    J.Pixels = Big.data() + 20 * 160 + 20;
    J.Stride = 160;
    ASSERT_EQ(F.Run(J), 1);
    int32_t Outside = 0, InsideRect = 0, OutsideRect = 0;
    for (int32_t Y = 0; Y < 100; ++Y)
      for (int32_t X = 0; X < 160; ++X) {
        bool InClip = X >= 20 && X < 140 && Y >= 20 && Y < 80;
        bool Changed = Big[size_t(Y) * 160 + X] != 0x11223344;
        if (!InClip) Outside += Changed;
        else if (X - 20 < 70 && Y - 20 < 40) InsideRect += Changed;
        else OutsideRect += Changed;
      }
    EXPECT_EQ(Outside, 0);
    EXPECT_GT(InsideRect, 0);
    if (Clip) EXPECT_EQ(OutsideRect, 0);
    else EXPECT_GT(OutsideRect, 0);
  }
}

TEST(FontRender, OpacityAndColourScaleThePremultipliedPixels) {
  FontRef F(Sans(), Params(40, QFF_None, QFH_None));
  auto Draw = [&](int32_t Opacity, uint32_t Color, int32_t& Full, int32_t& PartialSum) {
    TestCanvas C(60, 60);
    TQFTextJob J = C.Job(u"I", 10, 5, 50, 55, 0, Color);
    J.Opacity = Opacity;
    EXPECT_EQ(F.Run(J), 1);
    Full = 0;
    PartialSum = 0;
    for (uint32_t P : C.Px) {
      if ((P >> 24) > (uint32_t(Full) >> 24)) Full = int32_t(P);
      if ((P >> 24) && (P >> 24) < 250) PartialSum += int32_t(P >> 24);
    }
    return C;
  };
  int32_t Full, Partial, Full2, Partial2;
  Draw(256, 0xFFFF0000, Full, Partial);
  EXPECT_EQ(uint32_t(Full), 0xFFFF0000u);
  Draw(128, 0xFFFF0000, Full2, Partial2);
  EXPECT_EQ(uint32_t(Full2), 0x80800000u);
  Draw(0, 0xFFFF0000, Full2, Partial2);
  EXPECT_EQ(Full2, 0);
  Draw(272, 0xFFFF0000, Full2, Partial2);
  EXPECT_EQ(uint32_t(Full2), 0xFFFF0000u);
  EXPECT_GT(Partial2, Partial) << "opacity above 256 strengthens the edges";
  // Greyscale draws the colour's grey.
  FontRef G(Sans(), Params(40, QFF_Greyscale, QFH_None));
  TestCanvas C(60, 60);
  TQFTextJob J = C.Job(u"I", 10, 5, 50, 55, 0, 0xFFFF0000);
  ASSERT_EQ(G.Run(J), 1);
  bool Seen = false;
  for (uint32_t P : C.Px)
    if (P >> 24 == 255) {
      EXPECT_EQ((P >> 16) & 255, P & 255);
      EXPECT_EQ((P >> 8) & 255, P & 255);
      Seen = true;
    }
  EXPECT_TRUE(Seen);
}

TEST(FontRender, HandlesWithTheSameFileAndParametersShareOneGlyphCache) {
  FontCache_CleanUp(0);
  TQFStats S0, S1, S2, S3;
  ASSERT_EQ(FontCache_GetStats(&S0), 1);
  TQFParams P = Params(17.5f, QFF_Sharper, QFH_Light);
  {
    FontRef A(Sans(), P), B(Sans(), P);
    ASSERT_EQ(FontCache_GetStats(&S1), 1);
    EXPECT_EQ(S1.Strikes, S0.Strikes + 1);
    EXPECT_EQ(S1.Handles, S0.Handles + 2);
    TestCanvas C(300, 30);
    TQFTextJob J = C.Job(u"Shared glyphs", 0, 0, 300, 30);
    ASSERT_EQ(A.Run(J), 1);
    ASSERT_EQ(FontCache_GetStats(&S2), 1);
    J = C.Job(u"Shared glyphs", 0, 0, 300, 30);
    ASSERT_EQ(B.Run(J), 1);
    ASSERT_EQ(FontCache_GetStats(&S3), 1);
    EXPECT_EQ(S3.Misses, S2.Misses) << "the second handle renders nothing anew";
    EXPECT_GT(S3.Hits, S2.Hits);
    EXPECT_GT(S3.GlyphBytes, S1.GlyphBytes);
    P.Weight = 0.5f;
    FontRef Other(Sans(), P);
    TQFStats S4;
    ASSERT_EQ(FontCache_GetStats(&S4), 1);
    EXPECT_EQ(S4.Strikes, S3.Strikes + 1) << "other parameters, other cache";
  }
  // Released, the strikes stay until cleaned up.
  TQFStats S5, S6;
  ASSERT_EQ(FontCache_GetStats(&S5), 1);
  EXPECT_EQ(S5.Handles, S0.Handles);
  EXPECT_GT(FontCache_CleanUp(0), 0);
  ASSERT_EQ(FontCache_GetStats(&S6), 1);
  EXPECT_EQ(S6.Strikes, S0.Strikes);
  TQFStats Bad;
  Bad.Size = 4;
  EXPECT_EQ(FontCache_GetStats(&Bad), 0);
  EXPECT_EQ(FontCache_GetStats(nullptr), 0);
}

TEST(FontRender, WeightSlantAndFiltersChangeTheInkAsDocumented) {
  struct Ink {
    int32_t L, T, R, B;
    int64_t Sum;
  };
  auto Render = [&](const TQFParams& P, const char16_t* Text = u"lHl") {
    FontRef F(Sans(), P);
    TestCanvas C(160, 90);
    TQFTextJob J = C.Job(Text, 30, 10, 150, 80);
    EXPECT_EQ(F.Run(J), 1);
    Ink I{};
    C.Ink(I.L, I.T, I.R, I.B);
    for (uint32_t Px : C.Px) I.Sum += Px >> 24;
    return I;
  };
  TQFParams P = Params(40);
  const Ink Plain = Render(P);
  P.Weight = 0.5f;
  const Ink Bold = Render(P);
  P.Weight = -0.3f;
  const Ink Light = Render(P);
  EXPECT_GT(Bold.Sum, Plain.Sum * 5 / 4);
  EXPECT_LT(Light.Sum, Plain.Sum * 9 / 10);
  EXPECT_NEAR(Bold.T, Plain.T, 1) << "WeightAspect 0 thickens stems only";
  EXPECT_NEAR(Bold.B, Plain.B, 1);
  P.Weight = 0.5f;
  P.WeightAspect = 1;
  const Ink Round = Render(P);
  EXPECT_LT(Round.T, Plain.T);
  P = Params(40);
  P.Italic = 0.3f;
  const Ink Italic = Render(P, u"l");
  const Ink Upright = Render(Params(40), u"l");
  EXPECT_GT(Italic.R - Italic.L, Upright.R - Upright.L + 5) << "the slant leans the stem";

  for (uint16_t Filter = 0; Filter < QFF_Count; ++Filter) {
    SCOPED_TRACE(Filter);
    const Ink I = Render(Params(24, Filter));
    EXPECT_GT(I.Sum, 0);
    const Ink Base = Render(Params(24, QFF_None));
    if (Filter == QFF_Blur || Filter >= QFF_Glow) {
      EXPECT_LT(I.L, Base.L);
      EXPECT_GT(I.B, Base.B);
    }
    if (Filter == QFF_LightShadow || Filter == QFF_StrongShadow) {
      EXPECT_GT(I.B, Base.B) << "the shadow falls below";
      EXPECT_GT(I.L + I.R, Base.L + Base.R) << "and to the right";
    }
  }
}

TEST(FontRender, LightHintingPutsTheXHeightOnAWholePixel) {
  for (const char* Name : {"DejaVuSans.ttf", "OpenSans-Regular.ttf"})
    for (float Px : {9.f, 11.f, 12.5f, 16.f, 22.f}) {
      FontRef Hinted(TestFont(Name), Params(Px, QFF_Default, QFH_Light));
      FontRef Plain(TestFont(Name), Params(Px, QFF_Default, QFH_None));
      float X = Hinted.Metric(QFM_XHeight);
      EXPECT_FLOAT_EQ(X, std::round(X)) << Name << " " << Px;
      EXPECT_NEAR(X, Plain.Metric(QFM_XHeight), 0.5f + Px / 12);
      EXPECT_EQ(Plain.Metric(QFM_EmSize), Px);
    }
}

TEST(FontRender, GlyphCoverageStaysInsideTheOutlineBounds) {
  auto Face = SansFace();
  ASSERT_TRUE(Face);
  for (float Px : {7.f, 11.f, 33.f}) {
    FontStrike S(Face, Params(Px, QFF_None, QFH_None));
    const float Scale = Px / float(Face->Metrics().UnitsPerEm);
    FontOutline O;
    std::vector<uint8_t> Text, Halo;
    for (uint32_t Code = 33; Code < 127; ++Code)
      for (int32_t Phase = 0; Phase < 4; ++Phase) {
        uint32_t G = S.GlyphFor(Code);
        ASSERT_TRUE(Face->Outline(G, O));
        FontGlyphBitmap B;
        S.Render(G, Phase, Text, Halo, B);
        ASSERT_LT(B.InkLeft, B.InkRight) << Code;
        const float Shift = float(Phase) / 4;
        // Control points bound the curves, so the point bounds bound the ink.
        float X0 = 1e9f, X1 = -1e9f, Y0 = 1e9f, Y1 = -1e9f;
        for (const FontPoint& P : O.Points)
          X0 = std::min(X0, P.X), X1 = std::max(X1, P.X), Y0 = std::min(Y0, P.Y), Y1 = std::max(Y1, P.Y);
        EXPECT_GE(B.InkLeft, std::floor(X0 * Scale + Shift)) << Code;
        EXPECT_LE(B.InkRight, std::ceil(X1 * Scale + Shift)) << Code;
        EXPECT_GE(B.InkTop, std::floor(-Y1 * Scale)) << Code;
        EXPECT_LE(B.InkBottom, std::ceil(-Y0 * Scale)) << Code;
      }
  }
}

// The placed outline keeps its buffers from glyph to glyph, longer than a small glyph needs: what
// the last, larger glyph left there must never reach the next one's points or bitmap.
TEST(FontRender, AGlyphAfterALargerOneIsAsAFreshStrikeRendersIt) {
  auto Face = SansFace();
  ASSERT_TRUE(Face);
  const char Pairs[][2] = {{'@', 'l'}, {'W', '.'}, {'&', 'i'}, {'%', '-'}, {'B', 'o'}};
  FontStrike Warm(Face, Params(18, QFF_None, QFH_None));
  std::vector<uint8_t> Text, Halo, Fresh;
  for (const auto& P : Pairs) {
    const uint32_t Big = Warm.GlyphFor(uint8_t(P[0])), Small = Warm.GlyphFor(uint8_t(P[1]));
    FontGlyphBitmap A, B;
    Warm.Render(Big, 1, Text, Halo, A);
    Warm.Render(Small, 2, Text, Halo, A);
    FontStrike Cold(Face, Params(18, QFF_None, QFH_None));
    Cold.Render(Small, 2, Fresh, Halo, B);
    EXPECT_EQ(Text, Fresh) << P[1];
    EXPECT_EQ(A.Left, B.Left) << P[1];
    EXPECT_EQ(A.Top, B.Top) << P[1];
    EXPECT_EQ(A.Width, B.Width) << P[1];
    EXPECT_EQ(A.Height, B.Height) << P[1];
    EXPECT_EQ(A.InkRight - A.InkLeft, B.InkRight - B.InkLeft) << P[1];

    // The reader's own placing: the first Count() points are the small glyph's, placed as Map does.
    FontOutline Placed, Plain;
    float Box[4];
    const FontPlacement M{0.02f, 0.02f, 0.1f, 0.25f};
    ASSERT_TRUE(Face->OutlinePlaced(Big, M, Placed, Box));
    ASSERT_TRUE(Face->OutlinePlaced(Small, M, Placed, Box));
    ASSERT_TRUE(Face->Outline(Small, Plain));
    ASSERT_EQ(Placed.Count(), Plain.Points.size()) << P[1];
    EXPECT_EQ(Placed.ContourEnds, Plain.ContourEnds) << P[1];
    for (size_t I = 0; I < Plain.Points.size(); ++I) {
      const FontPoint Q = M.Map(Plain.Points[I].X, Plain.Points[I].Y);
      EXPECT_FLOAT_EQ(Placed.Points[I].X, Q.X) << P[1] << " " << I;
      EXPECT_FLOAT_EQ(Placed.Points[I].Y, Q.Y) << P[1] << " " << I;
      EXPECT_EQ(Placed.OnCurve[I], Plain.OnCurve[I]) << P[1] << " " << I;
    }
  }
}

TEST(FontRender, BadJobsAreRefusedOrDrawNothing) {
  FontRef F(Sans(), Params(14));
  TQFTextJob J;
  J.Text = nullptr;
  EXPECT_EQ(F.Run(J), 1) << "no text: an empty layout";
  J.Text = u"x";
  J.Left = std::nan("");
  EXPECT_EQ(F.Run(J), 0);
  TestCanvas C(20, 20);
  J = C.Job(u"x", 0, 0, 20, 20);
  J.Stride = 5;  // shorter than a row: nothing is drawn
  EXPECT_EQ(F.Run(J), 1);
  for (uint32_t P : C.Px) EXPECT_EQ(P, 0u);
  // Bottom-up bitmaps: a negative stride from the last row.
  J = C.Job(u"x", 0, 0, 20, 20);
  J.Pixels = C.Px.data() + 19 * 20;
  J.Stride = -20;
  EXPECT_EQ(F.Run(J), 1);
  int32_t L, T, R, B;
  C.Ink(L, T, R, B);
  EXPECT_LT(L, R);
  // A very long line under every ellipsis: trimmed first, so this stays quick.
  std::u16string Long(200000, u'w');
  Long[100000] = u'\\';
  for (uint32_t Ell : {QTF_EndEllipsis, QTF_MidEllipsis, QTF_PathEllipsis}) {
    TQFTextJob E = C.Job(Long.c_str(), 0, 0, 20, 20, Ell);
    EXPECT_EQ(F.Run(E), 1);
    EXPECT_LE(E.CoveredRight, 20.01);
  }
  // Unpaired surrogates and huge sizes.
  FontRef Huge(Sans(), Params(1e6f));
  J = C.Job(u"\xD800x\xDC00", -500, -500, 20, 20);
  EXPECT_EQ(Huge.Run(J), 1);
  EXPECT_EQ(Huge.Metric(QFM_EmSize), 1000);
}

void QF_CALL CountIndex(void* Seen, int32_t I) {
  (*static_cast<std::vector<std::atomic<int32_t>>*>(Seen))[size_t(I)]++;
}

TEST(FontRender, TheThreadBankRunsEveryIndexOnce) {
  TQFThreadBank* B = AcquireSharedThreadBank();
  ASSERT_TRUE(B);
  TQFThreadBank* B2 = AcquireSharedThreadBank();
  EXPECT_EQ(B, B2) << "one bank for the process";
  EXPECT_GE(B->Ops->ThreadCount(B), 1);
  std::vector<std::atomic<int32_t>> Seen(1000);
  for (int Round = 0; Round < 3; ++Round)
    ASSERT_EQ(B->Ops->Run(B, CountIndex, &Seen, 1000), 1);
  for (auto& S : Seen) EXPECT_EQ(S.load(), 3);
  B2->Ops->Release(B2);
  EXPECT_EQ(B->Ops->Release(B), 0);
}

TEST(FontRender, FastBlendEqualsTheScalarReference) {
  // Every coverage value against a spread of colours, backgrounds and opacities, in spans of every
  // length around the four-pixel width; fixed seed.
  uint32_t Seed = 12345;
  auto Next = [&] { return Seed = Seed * 1664525u + 1013904223u; };
  auto Premultiplied = [&](uint32_t V) {
    uint32_t A = V >> 24;
    auto Ch = [&](int S) { return std::min((V >> S) & 255, A) << S; };
    return (A << 24) | Ch(16) | Ch(8) | Ch(0);
  };
  for (int32_t Opacity : {0, 1, 128, 255, 256, 272, 400}) {
    uint8_t Lut[256];
    for (int32_t C = 0; C < 256; ++C) Lut[C] = uint8_t(std::min<int64_t>(255, (int64_t(C) * Opacity + 128) >> 8));
    for (int Round = 0; Round < 200; ++Round) {
      const uint32_t Color = Round % 3 == 0 ? (0xFF000000u | (Next() & 0xFFFFFF)) : Premultiplied(Next());
      const int32_t N = int32_t(Next() % 38);
      std::vector<uint8_t> Cov(size_t(N) + 1);
      for (auto& C : Cov) {
        uint32_t R = Next() % 4;
        C = R == 0 ? 0 : R == 1 ? 255 : uint8_t(Next() >> 24);
      }
      std::vector<uint32_t> A(size_t(N) + 1), B;
      for (auto& P : A) P = Premultiplied(Next());
      B = A;
      const std::vector<uint32_t> B0 = A;
      BlendSpanScalar(A.data(), Cov.data(), N, Color, Lut);
      BlendSpan(B.data(), Cov.data(), N, Color, Lut);
      ASSERT_EQ(A, B) << "opacity " << Opacity << " round " << Round;
    }
    for (uint32_t C = 0; C < 256; ++C) {
      uint32_t One = 0x80402010, Two = One;
      const uint8_t Cv[4] = {uint8_t(C), uint8_t(C), uint8_t(C), uint8_t(C)};
      uint32_t Row1[4] = {One, One, One, One}, Row2[4] = {Two, Two, Two, Two};
      BlendSpanScalar(Row1, Cv, 4, 0xC0A08060, Lut);
      BlendSpan(Row2, Cv, 4, 0xC0A08060, Lut);
      for (int I = 0; I < 4; ++I) ASSERT_EQ(Row1[I], Row2[I]) << C;
    }
  }
}

TEST(FontRender, CachedGlyphBlendEqualsTheScalarReference) {
  // Random glyphs in the cache's layout (rows padded by three bytes, one run of four-pixel groups
  // per row) over random premultiplied backgrounds, opaque and translucent colours, every opacity
  // class including the ones above 256; fixed seed.
  uint32_t Seed = 777;
  auto Next = [&] { return Seed = Seed * 1664525u + 1013904223u; };
  auto Premultiplied = [&](uint32_t V) {
    uint32_t A = V >> 24;
    auto Ch = [&](int S) { return std::min((V >> S) & 255, A) << S; };
    return (A << 24) | Ch(16) | Ch(8) | Ch(0);
  };
  for (int32_t Opacity : {1, 77, 128, 255, 256, 300}) {
    for (int Round = 0; Round < 150; ++Round) {
      const int32_t Width = 1 + int32_t(Next() % 21), Rows = 1 + int32_t(Next() % 9);
      const int32_t Stride = Width + 3, DstStride = Stride + int32_t(Next() % 5);
      std::vector<uint8_t> Cov(size_t(Stride) * size_t(Rows));
      std::vector<uint16_t> Runs(size_t(Rows) * 2);
      for (int32_t Y = 0; Y < Rows; ++Y) {
        const int32_t X0 = int32_t(Next() % uint32_t(Width));
        Runs[2 * Y] = uint16_t(X0);
        Runs[2 * Y + 1] = uint16_t(Next() % uint32_t((Width - X0 + 3) / 4 + 1));
        for (int32_t X = 0; X < Stride; ++X) {
          uint32_t R = Next() % 4;
          Cov[size_t(Y) * Stride + X] = R == 0 ? 0 : R == 1 ? 255 : uint8_t(Next() >> 24);
        }
      }
      const uint32_t Color = Round % 2 ? (0xFF000000u | (Next() & 0xFFFFFF)) : Premultiplied(Next());
      std::vector<uint32_t> A(size_t(DstStride) * size_t(Rows));
      for (auto& P : A) P = Premultiplied(Next());
      const std::vector<uint32_t> B0 = A;
      BlendGlyphScalar(A.data(), DstStride, Cov.data(), Stride, Runs.data(), Rows, Color, Opacity);
      // The same runs as the cache keeps them for drawing: a flat list of groups.
      std::vector<uint32_t> Spots(size_t(Rows) * size_t(Stride));
      std::vector<uint16_t> Wide(Spots.size() * 16);
      const int32_t Groups = FontGlyphGroups(Cov.data(), Stride, Runs.data(), Rows, Spots.data(), Wide.data());
      std::vector<intptr_t> Offsets(Spots.size());
      FontGroupOffsets(Spots.data(), Groups, DstStride, Offsets.data());
      // Every kernel, the scalar one and the wider ones included.
      for (FontSimd Simd : {FontSimd::Scalar, FontSimd::Sse2, FontSimd::Avx2, FontSimd::Best}) {
        if (Simd == FontSimd::Avx2 && !FontHasAvx2()) continue;
        std::vector<uint32_t> K = B0;
        FontPickGlyphKernel(Color, Opacity, Simd)(K.data(), Offsets.data(), Wide.data(), Groups, Color, Opacity);
        ASSERT_EQ(A, K) << "kernel " << int(Simd) << " opacity " << Opacity << " round " << Round;
      }
    }
  }
}

TEST(FontRender, GlyphsAtTheClipEdgeDrawAsTheyDoInsideIt) {
  // Glyphs wholly inside the clip take the run blend, glyphs cut by it the span blend: a clip
  // that cuts through the text must leave the pixels it keeps exactly as an open clip draws them.
  const uint32_t Colors[] = {0xFF203040u, 0x80402010u};
  for (uint32_t Color : Colors)
    for (int32_t Opacity : {256, 150}) {
      TestCanvas Open(200, 30), Cut(200, 30);
      for (uint32_t& P : Open.Px) P = 0x40102030u;
      Cut.Px = Open.Px;
      FontRef F(TestFont("DejaVuSans.ttf"), Params(13, QFF_Default, QFH_Default));
      TQFTextJob J = Open.Job(u"Sphinx of black quartz", 3.3, 2, 197, 28, 0x8018, Color);
      J.Opacity = Opacity;
      ASSERT_EQ(F.Run(J), 1);
      // The same text, the clip's window moved to columns 37..121 and rows 5..23.
      TQFTextJob K = Cut.Job(u"Sphinx of black quartz", 3.3 - 37, 2 - 5, 197 - 37, 28 - 5, 0x8018, Color);
      K.Opacity = Opacity;
      K.Pixels = Cut.Px.data() + 5 * 200 + 37;
      K.ClipWidth = 121 - 37, K.ClipHeight = 23 - 5;
      ASSERT_EQ(F.Run(K), 1);
      for (int32_t Y = 0; Y < 30; ++Y)
        for (int32_t X = 0; X < 200; ++X) {
          const bool Inside = X >= 37 && X < 121 && Y >= 5 && Y < 23;
          const uint32_t Want = Inside ? Open.Px[size_t(Y) * 200 + X] : 0x40102030u;
          ASSERT_EQ(Cut.Px[size_t(Y) * 200 + X], Want) << X << "," << Y;
        }
    }
}

TEST(FontRender, CachedGlyphGroupsHoldAllTheirInk) {
  // Every glyph as the cache keeps it, blended through its groups, must equal its whole coverage
  // rows blended pixel by pixel: groups that missed an inked pixel at either end of a row, or
  // took a wrong one, show here. Sizes with rows of under, at and over eight pixels, up to past
  // sixty-four (one, several and many vectors a row), all phases.
  auto Face = SansFace();
  ASSERT_TRUE(Face);
  uint8_t Lut[256];
  FontOpacityLut(Lut, 256);
  for (float Px : {7.0f, 11.0f, 18.0f, 31.0f, 48.0f, 90.0f}) {
    FontStrike S(Face, Params(Px, QFF_Default, QFH_None));
    std::lock_guard<std::mutex> L(S.Lock());
    for (uint32_t C = 33; C < 127; ++C)
      for (int32_t Phase = 0; Phase < 4; ++Phase) {
        const FontGlyphBitmap G = S.Glyph(S.GlyphFor(C), Phase);
        if (!G.Width) continue;
        ASSERT_TRUE(G.Spots) << C;
        const int32_t Stride = G.Stride + 2;
        std::vector<uint32_t> Want(size_t(Stride) * size_t(G.Height), 0x40302010u), Got = Want;
        for (int32_t Y = 0; Y < G.Height; ++Y)
          BlendSpanScalar(Want.data() + size_t(Y) * Stride, G.Text + size_t(Y) * G.Stride, G.Width, 0xFF204080u, Lut);
        std::vector<intptr_t> Offsets(size_t(G.Groups));
        FontGroupOffsets(G.Spots, G.Groups, Stride, Offsets.data());
        FontPickGlyphKernel(0xFF204080u, 256)(Got.data(), Offsets.data(), G.Wide, G.Groups, 0xFF204080u, 256);
        ASSERT_EQ(Want, Got) << "character " << C << " at " << Px << " px, phase " << Phase;
      }
  }
}

TEST(FontRender, CachedGlyphsKeepTheRenderedInkCroppedAndPadded) {
  // The cache keeps a glyph's rendered coverage cut to its ink box, rows padded by three zero bytes:
  // every kept byte must be the rendered one at its place, and nothing inked may fall outside.
  // Widths from one vector a row to past sixty-four pixels, all phases; and glyphs too large for
  // groups, kept with their rows as rendered.
  auto Face = SansFace();
  ASSERT_TRUE(Face);
  for (float Px : {7.0f, 18.0f, 44.0f, 90.0f, 420.0f}) {
    FontStrike S(Face, Params(Px, QFF_None, QFH_None));
    std::lock_guard<std::mutex> L(S.Lock());
    std::vector<uint8_t> Text, Halo;
    const bool Large = Px > 300;
    for (uint32_t C = 33; C < 127; ++C)
      for (int32_t Phase = 0; Phase < (Large ? 1 : 4); ++Phase) {
        if (Large && C != 'W' && C != '@' && C != 'm') continue;
        FontGlyphBitmap R;
        S.Render(S.GlyphFor(C), Phase, Text, Halo, R);
        const FontGlyphBitmap G = S.Glyph(S.GlyphFor(C), Phase);
        ASSERT_GT(G.Width, 0) << C;
        ASSERT_EQ(G.Spots == nullptr, Large) << C;
        ASSERT_EQ(G.Stride, Large ? G.Width : G.Width + 3);
        ASSERT_EQ(G.Left, R.InkLeft);
        ASSERT_EQ(G.Top, R.InkTop);
        ASSERT_EQ(G.Width, R.InkRight - R.InkLeft);
        ASSERT_EQ(G.Height, R.InkBottom - R.InkTop);
        for (int32_t Y = 0; Y < R.Height; ++Y)
          for (int32_t X = 0; X < R.Width; ++X) {
            const int32_t Gx = X + R.Left - G.Left, Gy = Y + R.Top - G.Top;
            const bool Kept = Gx >= 0 && Gx < G.Width && Gy >= 0 && Gy < G.Height;
            const uint8_t Want = Text[size_t(Y) * size_t(R.Width) + size_t(X)];
            ASSERT_EQ(Kept ? G.Text[size_t(Gy) * size_t(G.Stride) + size_t(Gx)] : 0, Want)
                << "character " << C << " at " << Px << " px, phase " << Phase << ", " << X << "," << Y;
          }
        for (int32_t Y = 0; Y < G.Height; ++Y)
          for (int32_t X = G.Width; X < G.Stride; ++X) ASSERT_EQ(G.Text[size_t(Y) * size_t(G.Stride) + size_t(X)], 0);
      }
  }
}

TEST(FontRender, CachedGlyphsDrawAlikeAtEveryStride) {
  // The cache keeps each glyph's group places for the stride it last drew to: drawing the same
  // cached glyphs into buffers of other strides, a bottom-up one among them, and back, must put
  // the same pixels in each one's rows.
  FontRef F(TestFont("DejaVuSans.ttf"), Params(18, QFF_Default, QFH_Default));
  const int32_t W = 260, H = 30;
  TestCanvas Ref(W, H, 0x30102040u);
  TQFTextJob First = Ref.Job(u"Sphinx of black quartz", 1.6, 1, W, H, 0x8018, 0xFF203040u);
  ASSERT_EQ(F.Run(First), 1);
  for (int32_t Stride : {W + 37, -(W + 5), W, 2 * W + 1}) {
    const int32_t Row = std::abs(Stride);
    std::vector<uint32_t> Px(size_t(Row) * H, 0x30102040u);
    TestCanvas Shape(W, H);
    TQFTextJob J = Shape.Job(u"Sphinx of black quartz", 1.6, 1, W, H, 0x8018, 0xFF203040u);
    J.Stride = Stride;
    J.Pixels = Stride > 0 ? Px.data() : Px.data() + size_t(H - 1) * size_t(Row);  // row 0 last in memory
    ASSERT_EQ(F.Run(J), 1);
    for (int32_t Y = 0; Y < H; ++Y)
      for (int32_t X = 0; X < Row; ++X) {
        const size_t At = size_t(Stride > 0 ? Y : H - 1 - Y) * size_t(Row) + size_t(X);
        ASSERT_EQ(Px[At], X < W ? Ref.At(X, Y) : 0x30102040u) << "stride " << Stride << " at " << X << "," << Y;
      }
  }
}

TEST(FontRender, AReusedLayoutIsNeverStale) {
  // Strike A sees every job of the sequence (and keeps their layouts); strike B, with its own
  // caches, draws each one afresh. A text changed in place, the same text measured first and drawn
  // later, a caret query at another index, a purged glyph cache: A must always agree with B.
  auto Face = SansFace();
  ASSERT_TRUE(Face);
  FontStrike A(Face, Params(12, QFF_Default, QFH_Default)), B(Face, Params(12, QFF_Default, QFH_Default));
  char16_t Text[] = u"Velocity 0.75";
  auto Both = [&](uint32_t Flags, int32_t Value, const char* What) {
    TestCanvas CA(120, 24, 0x20101010u), CB(120, 24, 0x20101010u);
    TQFTextJob JA = CA.Job(Text, 2.25, 1, 118, 23, Flags, 0xFF304050u), JB = CB.Job(Text, 2.25, 1, 118, 23, Flags, 0xFF304050u);
    JA.Value = JB.Value = Value;
    ASSERT_TRUE(A.Run(JA));
    ASSERT_TRUE(B.Run(JB));
    EXPECT_EQ(CA.Px, CB.Px) << What;
    EXPECT_EQ(JA.CoveredLeft, JB.CoveredLeft) << What;
    EXPECT_EQ(JA.CoveredRight, JB.CoveredRight) << What;
    EXPECT_EQ(JA.CoveredTop, JB.CoveredTop) << What;
    EXPECT_EQ(JA.CoveredBottom, JB.CoveredBottom) << What;
  };
  Both(0x8018 | QTF_NoDraw | QTF_Measure1, 0, "measured");
  Both(0x8018, 0, "drawn after measuring");
  Text[1] = u'a';
  Both(0x8018, 0, "changed in place");
  Both(0x8018 | QTF_InkBox, 0, "ink box");
  Both(0x8018 | QTF_Clip, 0, "clipped");
  Both(0x8018 | QTF_CaretQuery | QTF_NoDraw, 3, "caret 3");
  Both(0x8018 | QTF_CaretQuery | QTF_NoDraw, 7, "caret 7");
  Both(0x8018 | QTF_HCenter, 0, "centred");
  Both(0x8018, 0, "drawn again");
  A.Purge();  // the glyph entries the kept layouts noted are gone
  Both(0x8018, 0, "after a purge");
  Both(0x8018 | QTF_HCenter, 0, "centred after a purge");
}

namespace {
// The exact area of a convex polygon inside the unit square at (X, Y), by clipping it to the square.
double PixelArea(std::vector<std::pair<double, double>> P, double X, double Y) {
  auto Clip = [&P](auto Inside, auto Cut) {
    std::vector<std::pair<double, double>> Out;
    for (size_t I = 0; I < P.size(); ++I) {
      const auto A = P[I], B = P[(I + 1) % P.size()];
      if (Inside(A)) Out.push_back(A);
      if (Inside(A) != Inside(B)) Out.push_back(Cut(A, B));
    }
    P.swap(Out);
  };
  auto AtX = [](double X0) {
    return [X0](std::pair<double, double> A, std::pair<double, double> B) {
      return std::pair<double, double>{X0, A.second + (B.second - A.second) * (X0 - A.first) / (B.first - A.first)};
    };
  };
  auto AtY = [](double Y0) {
    return [Y0](std::pair<double, double> A, std::pair<double, double> B) {
      return std::pair<double, double>{A.first + (B.first - A.first) * (Y0 - A.second) / (B.second - A.second), Y0};
    };
  };
  Clip([X](auto Q) { return Q.first >= X; }, AtX(X));
  Clip([X](auto Q) { return Q.first <= X + 1; }, AtX(X + 1));
  Clip([Y](auto Q) { return Q.second >= Y; }, AtY(Y));
  Clip([Y](auto Q) { return Q.second <= Y + 1; }, AtY(Y + 1));
  double Area = 0;
  for (size_t I = 0; I < P.size(); ++I) {
    const auto A = P[I], B = P[(I + 1) % P.size()];
    Area += A.first * B.second - B.first * A.second;
  }
  return std::fabs(Area) / 2;
}
}  // namespace

TEST(FontRender, OutlinesCoverTheExactAreaOfEachPixel) {
  // Convex polygons whose sides take every case of the line walk: within one row, across rows,
  // rising and falling slopes both shallow (many columns a row) and steep, vertical, a slope below
  // the walk's vertical threshold, ends on whole rows and columns, both turning directions. Each
  // pixel's coverage must be the polygon's exact area in it.
  const std::vector<std::vector<std::pair<double, double>>> Shapes = {
      {{1.3, 1.2}, {14.7, 2.9}, {9.1, 11.6}},                // shallow and steep, rising and falling
      {{2, 1}, {12, 1}, {12, 10}, {2, 10}},                   // whole rows and columns, vertical sides
      {{2.25, 3.5}, {2.25, 9.75}, {13.5, 9.75}, {13.5, 3.5}},  // the other turning direction
      {{1.5, 2.2}, {15.5, 2.4}, {15.5, 3.1}, {1.5, 2.9}},     // within a row or two, many columns
      {{4.5, 1.1}, {4.5000001, 11.9}, {7.75, 11.9}, {7.75, 1.1}},  // all but vertical
      {{8.2, 0.6}, {15.4, 6.3}, {8.9, 12.4}, {0.7, 6.8}},     // a diamond across every row
      {{3.1, 4.0}, {11.9, 4.6}, {12.2, 5.0}, {3.4, 4.9}},     // thin, inside rows 4 and 5
  };
  for (size_t K = 0; K < Shapes.size(); ++K) {
    const auto& S = Shapes[K];
    const int32_t W = 17, H = 13;
    std::vector<FontPoint> P;
    for (const auto& Q : S) P.push_back({float(Q.first), float(Q.second)});
    const std::vector<uint8_t> On(P.size(), 1);
    const std::vector<uint16_t> Ends{uint16_t(P.size() - 1)};
    FontRaster R;
    R.Reset(W, H);
    R.Contours(P.data(), On.data(), P.size(), Ends.data(), Ends.size(), 0, 0);
    std::vector<float> Cov;
    R.Resolve(Cov);
    for (int32_t Y = 0; Y < H; ++Y)
      for (int32_t X = 0; X < W; ++X)
        ASSERT_NEAR(Cov[size_t(Y) * W + X], PixelArea(S, X, Y), 2e-3) << "shape " << K << " at " << X << "," << Y;
  }
}

TEST(FontRender, LongLinesKeepTheirAreaOnTheLargestRasters) {
  // The accumulation is fixed point (1/1024 pixel, integer areas): lines across the widest and
  // the tallest raster a glyph may get, shallow ones whose row pieces cross a hundred columns and
  // steep ones over thousands of rows, in both turning directions, must still give each pixel its
  // exact area (every pixel of every fifth row or column is checked).
  struct Case {
    int32_t W, H;
    std::vector<std::pair<double, double>> Shape;
  };
  const Case Cases[] = {
      {4096, 40, {{0.5, 1.25}, {4095.5, 38.75}, {0.5, 38.75}}},
      {4096, 40, {{3.3, 37.9}, {4090.1, 2.2}, {4093.7, 30.6}}},
      {40, 4096, {{1.25, 0.5}, {38.75, 4095.5}, {1.25, 4095.5}}},
      {40, 4096, {{37.6, 3.1}, {30.2, 4094.9}, {2.4, 2060.7}}},
      {40, 4096, {{10.9995, 0.5}, {11.0005, 4095.5}, {1.5, 4095.5}}},  // steepest: 1/1024 px over the height
  };
  for (size_t K = 0; K < std::size(Cases); ++K) {
    const Case& C = Cases[K];
    std::vector<FontPoint> P;
    for (const auto& Q : C.Shape) P.push_back({float(Q.first), float(Q.second)});
    const std::vector<uint8_t> On(P.size(), 1);
    const std::vector<uint16_t> Ends{uint16_t(P.size() - 1)};
    FontRaster R;
    R.Reset(C.W, C.H);
    R.Contours(P.data(), On.data(), P.size(), Ends.data(), Ends.size(), 0, 0);
    std::vector<float> Cov;
    R.Resolve(Cov);
    const bool Wide = C.W > C.H;
    for (int32_t Y = 0; Y < C.H; ++Y)
      for (int32_t X = 0; X < C.W; ++X) {
        if ((Wide ? Y : X) % 5) continue;
        ASSERT_NEAR(Cov[size_t(Y) * C.W + X], PixelArea(C.Shape, X, Y), 2e-3) << "case " << K << " at " << X << "," << Y;
      }
  }
}

TEST(FontRender, ContoursDrawAsTheirLinesAndCurvesDo) {
  // The outline walk against the same curves drawn one by one through Quad: contours of alternating
  // on- and off-curve points, from a few curves to thousands of chords (a long contour goes in
  // pieces), each moved by an offset; the accumulated areas must agree exactly. Fixed seed.
  uint32_t Seed = 99;
  auto Next = [&] { return Seed = Seed * 1664525u + 1013904223u; };
  auto Uniform = [&](float Lo, float Hi) { return Lo + float(Next() >> 8) / float(1 << 24) * (Hi - Lo); };
  for (int32_t Curves : {2, 7, 40, 900}) {
    const int32_t W = 300, H = 260;
    const float Dx = 1.25f, Dy = 2.5f;
    std::vector<FontPoint> P;
    std::vector<uint8_t> On;
    for (int32_t I = 0; I < 2 * Curves; ++I) {
      P.push_back({Uniform(1, float(W) - 4), Uniform(1, float(H) - 5)});
      On.push_back(uint8_t(I % 2 == 0));
    }
    const std::vector<uint16_t> Ends{uint16_t(P.size() - 1)};
    FontRaster Walk, Each;
    Walk.Reset(W, H);
    Each.Reset(W, H);
    Walk.Contours(P.data(), On.data(), P.size(), Ends.data(), Ends.size(), Dx, Dy);
    for (size_t K = 0; K < P.size(); K += 2) {
      const FontPoint A = P[K], C = P[K + 1], B = P[(K + 2) % P.size()];
      Each.Quad(A.X + Dx, A.Y + Dy, C.X + Dx, C.Y + Dy, B.X + Dx, B.Y + Dy);
    }
    std::vector<float> CovWalk, CovEach;
    Walk.Resolve(CovWalk);
    Each.Resolve(CovEach);
    ASSERT_EQ(CovWalk, CovEach) << Curves << " curves";
    EXPECT_GT(*std::max_element(CovWalk.begin(), CovWalk.end()), 0.5f);
  }
}

TEST(FontRender, FastResolveMatchesTheScalarReference) {
  // Random closed polygons and curves on canvases of every width around the four-pixel groups,
  // through an identity and a non-identity tone curve; fixed seed. The AVX2 resolve gives the
  // reference's bytes; the SSE2 one rounds negative sums another way (a byte may be one below the
  // reference before the tone, never above). Both report the bounds of their own bytes and leave
  // the raster empty for the next glyph.
  uint32_t Seed = 4242;
  auto Next = [&] { return Seed = Seed * 1664525u + 1013904223u; };
  auto Uniform = [&](float Hi) { return float(Next() >> 8) / float(1 << 24) * Hi; };
  uint8_t Identity[256], Curve[256];
  for (int32_t I = 0; I < 256; ++I) Identity[I] = uint8_t(I), Curve[I] = uint8_t(std::sqrt(I / 255.0) * 255 + 0.5);
  auto Shape = [&](FontRaster& R, int32_t W, int32_t H, uint32_t ShapeSeed) {
    uint32_t Keep = Seed;
    Seed = ShapeSeed;
    R.Reset(W, H);
    for (int32_t C = 0, N = 1 + int32_t(Next() % 3); C < N; ++C) {
      const int32_t Points = 3 + int32_t(Next() % 6);
      float X0 = Uniform(float(W)), Y0 = Uniform(float(H)), Px = X0, Py = Y0;
      for (int32_t P = 1; P <= Points; ++P) {
        const bool Last = P == Points;
        const float Qx = Last ? X0 : Uniform(float(W)), Qy = Last ? Y0 : Uniform(float(H));
        if (Next() % 2) R.Quad(Px, Py, Uniform(float(W)), Uniform(float(H)), Qx, Qy);
        else R.Line(Px, Py, Qx, Qy);
        Px = Qx, Py = Qy;
      }
    }
    Seed = Keep;
  };
  FontRaster Fast, Ref;
  for (int Round = 0; Round < 300; ++Round) {
    const int32_t W = 1 + Round % 23, H = 1 + int32_t(Next() % 19);  // every width, the one group of 16 among them
    const uint8_t* Tone = Round % 3 == 0 ? Curve : Round % 3 == 1 ? Identity : nullptr;
    const uint32_t ShapeSeed = Next();
    Shape(Fast, W, H, ShapeSeed);
    Shape(Ref, W, H, ShapeSeed);
    std::vector<uint8_t> A(size_t(W) * H), B(size_t(W) * H);
    int32_t InkA[4], InkB[4];
    Ref.ResolveBytesScalar(A.data(), nullptr, InkA);  // before the tone: the one-off applies there
    // Each vector width the processor has, in turn; the SSE2 one on the rounds between.
    const FontSimd Simd = FontHasAvx2() && Round % 2 ? FontSimd::Avx2 : FontSimd::Sse2;
    Fast.ResolveBytes(B.data(), Tone, InkB, false, Simd);
    int32_t L = W, T = H, R = 0, Bt = 0;
    for (int32_t Y = 0; Y < H; ++Y)
      for (int32_t X = 0; X < W; ++X) {
        // One below before the tone curve (SSE2 only), which may stretch it into several after.
        const int32_t Va = A[size_t(Y) * W + X], Vb = B[size_t(Y) * W + X];
        auto Toned = [&](int32_t V) { return V < 0 || V > 255 ? -1 : Tone ? int32_t(Tone[V]) : V; };
        ASSERT_TRUE(Vb == Toned(Va) || (Simd == FontSimd::Sse2 && Vb == Toned(Va - 1)))
            << "round " << Round << " at " << X << "," << Y << ": " << Vb << " for " << Va << " before the tone"
            << (Simd == FontSimd::Sse2 ? " (SSE2)" : " (AVX2)");
        if (Vb) L = std::min(L, X), R = std::max(R, X + 1), T = std::min(T, Y), Bt = Y + 1;
      }
    EXPECT_EQ(InkB[0], L);
    EXPECT_EQ(InkB[1], T);
    EXPECT_EQ(InkB[2], R);
    EXPECT_EQ(InkB[3], Bt);
  }
}

TEST(FontRender, InkBoundsHoldWhereTheOuterColumnGroupsAreEmpty) {
  // The vector resolves take a wide bitmap's left and right ink from its first and last group of
  // sixteen columns, and look further only when those are empty: squares in the middle group, at
  // either edge of it, and across the first group's end, for each vector width.
  struct Case {
    float L, R;
    int32_t InkL, InkR;
  };
  const Case Cases[] = {{20, 25, 20, 25}, {16, 32, 16, 32}, {14.5f, 18, 14, 18}, {30, 33.25f, 30, 34}};
  for (const Case& C : Cases)
    for (const FontSimd Simd : {FontSimd::Sse2, FontSimd::Avx2}) {
      if (Simd == FontSimd::Avx2 && !FontHasAvx2()) continue;
      const int32_t W = 40, H = 6;
      FontRaster R;
      R.Reset(W, H);
      R.Line(C.L, 1, C.R, 1), R.Line(C.R, 1, C.R, 4), R.Line(C.R, 4, C.L, 4), R.Line(C.L, 4, C.L, 1);
      std::vector<uint8_t> Out(size_t(W) * H);
      int32_t Ink[4];
      R.ResolveBytes(Out.data(), nullptr, Ink, false, Simd);
      EXPECT_EQ(Ink[0], C.InkL) << C.L << " " << int(Simd);
      EXPECT_EQ(Ink[1], 1);
      EXPECT_EQ(Ink[2], C.InkR) << C.R << " " << int(Simd);
      EXPECT_EQ(Ink[3], 4);
    }
}

TEST(FontRender, TheResolveSkipsOnlyRowsNothingWasDrawnInto) {
  // An outline drawn through Contours marks the rows its points span; the resolve reads only those
  // and must still write zero over every other row of a dirty bitmap, leave the accumulation empty
  // for the next glyph, and widen the rows again for plain lines. Widths 16 and 40: one group, and
  // several groups a row.
  const std::vector<FontPoint> Diamond{{4, 6}, {9, 3.5f}, {14, 6}, {9, 9.25f}};  // points on rows 3 to 9 after Dy
  const std::vector<uint8_t> On{1, 0, 1, 1};
  const std::vector<uint16_t> Ends{3};
  for (const int32_t W : {16, 40})
    for (const FontSimd Simd : {FontSimd::Sse2, FontSimd::Avx2}) {
      if (Simd == FontSimd::Avx2 && !FontHasAvx2()) continue;
      const int32_t H = 14;
      FontRaster R, Fresh;
      std::vector<uint8_t> Out(size_t(W) * H, 0xAB), Ref(size_t(W) * H);
      int32_t Ink[4], RefInk[4];
      R.Reset(W, H);
      R.Contours(Diamond.data(), On.data(), Diamond.size(), Ends.data(), Ends.size(), 0.5f, 0.25f);
      R.ResolveBytes(Out.data(), nullptr, Ink, false, Simd);
      Fresh.Reset(W, H);
      Fresh.Contours(Diamond.data(), On.data(), Diamond.size(), Ends.data(), Ends.size(), 0.5f, 0.25f);
      Fresh.ResolveBytesScalar(Ref.data(), nullptr, RefInk);
      for (size_t I = 0; I < Out.size(); ++I) ASSERT_LE(std::abs(int(Out[I]) - int(Ref[I])), 1) << W << " at " << I;
      for (int K = 0; K < 4; ++K) EXPECT_EQ(Ink[K], RefInk[K]) << K;
      EXPECT_EQ(RefInk[1], 5);  // the curve's top, below its control point's row
      for (int32_t X = 0; X < W; ++X) EXPECT_EQ(Out[size_t(H - 1) * W + X], 0) << X;
      // The same raster again, now with a line across the last rows: they are read again, and nothing
      // of the diamond is left over.
      std::fill(Out.begin(), Out.end(), uint8_t(0xCD));
      R.Reset(W, H);
      R.Line(2, 11, 2, 14);
      R.Line(2, 14, 7, 14);
      R.Line(7, 14, 7, 11);
      R.Line(7, 11, 2, 11);
      R.ResolveBytes(Out.data(), nullptr, Ink, false, Simd);
      for (int32_t Y = 0; Y < H; ++Y)
        for (int32_t X = 0; X < W; ++X)
          ASSERT_EQ(Out[size_t(Y) * W + X], Y >= 11 && X >= 2 && X < 7 ? 255 : 0) << W << ": " << X << "," << Y;
    }
}

TEST(FontRender, ChordsOfFlatCurvesStayInTheirPointsRows) {
  // Curves of many chords that end on a row's edge with their control point on it too: the sums of
  // the chords round past the edge in these cases (found by a search), into a row beyond the
  // points', which the resolve (reading only the points' rows) would leave unread for the next
  // glyph. The raster is then drawn over every row with an empty outline: any area left shows.
  struct Curve {
    float X0, Y0, Cx, X1, E;  // from (X0, Y0) through (Cx, E) to (X1, E)
  };
  const Curve Curves[] = {{233.945f, 10.9995089f, 96.2802f, 128.636f, 11},
                          {222.432f, 73.999115f, 1.78311f, 43.8654f, 74},
                          {10.6674f, 193.999222f, 94.0321f, 216.41f, 194}};
  FontRaster R;
  for (const Curve& C : Curves) {
    const std::vector<FontPoint> P{{C.X0, C.Y0}, {C.Cx, C.E}, {C.X1, C.E}, {150, C.E - 0.75f}};
    const std::vector<uint8_t> On{1, 0, 1, 1};
    const std::vector<uint16_t> Ends{3};
    const int32_t W = 300, H = 200;
    R.Reset(W, H);
    R.Contours(P.data(), On.data(), P.size(), Ends.data(), Ends.size(), 0, 0);
    std::vector<uint8_t> Out(size_t(W) * H);
    int32_t Ink[4];
    R.ResolveBytes(Out.data(), nullptr, Ink, false, FontSimd::Sse2);
    EXPECT_LE(Ink[3], int32_t(C.E)) << C.E;
    R.Reset(W, H);
    R.Line(0.5f, 0, 0.5f, float(H));  // there and back: nothing, over every row
    R.Line(0.5f, float(H), 0.5f, 0);
    std::vector<float> Cov;
    R.Resolve(Cov);  // the areas themselves: what strays is far below a byte
    ASSERT_EQ(std::count(Cov.begin(), Cov.end(), 0.0f), W * H) << C.E;
  }
}

TEST(FontRender, ASheetOfTheAliasesLooksForAPerson) {
  // Renders the toolkit's usual settings into one sheet; QV_FONT_DUMP=dir saves it as sheet.pgm.
  struct Row {
    const char* File;
    float Height, Weight, Aspect, XSpacing;
    uint16_t Filter;
  };
  const Row Rows[] = {
      {"OpenSans-Regular.ttf", 11, -0.075f, 0.96f, 0, QFF_Default},     // P_Normal
      {"OpenSans-Regular.ttf", 11, 0.5f, 0.96f, 0.5f, QFF_Default},     // P_NormalBold
      {"OpenSans-Regular.ttf", 9, 0.1f, 1, 0.3f, QFF_Default},          // P_Small
      {"tahoma.ttf", 7, 0.7f, 0.8f, 1.7f, QFF_Default},                 // P_Tiny
      {"OpenSans-CondLight.ttf", 18, 0.2f, 1, 0.2f, QFF_Default},       // P_DigitWheel
      {"consola.ttf", 11, 0, 1, 0, QFF_Default},                        // P_Monospaced
      {"DejaVuSans.ttf", 13, 0, 1, 0, QFF_LightShadow},
      {"DejaVuSans.ttf", 13, 0, 1, 0, QFF_Glow},
  };
  TestCanvas C(360, 8 * 26);
  for (size_t I = 0; I < std::size(Rows); ++I) {
    const Row& R = Rows[I];
    TQFParams P = Params(R.Height, R.Filter, QFH_Default);
    P.Weight = R.Weight;
    P.Aspect = R.Aspect;
    FontRef F(TestFont(R.File), P);
    TQFTextJob J = C.Job(u"Velocity 0.75  C#5  Sphinx of black quartz", 4, double(I) * 26 + 2, 356,
                         double(I) * 26 + 24, 0x8018, 0xFF000000);
    J.XSpacing = R.XSpacing;
    ASSERT_EQ(F.Run(J), 1);
    int32_t L, T, Rr, B;
    C.Ink(L, T, Rr, B);
    EXPECT_GT(Rr, 100);
  }
  MaybeDump(C, "sheet");
}

TEST(FontRender, ContoursWithoutOnCurvePointsFillTheirCircle) {
  // Four off-curve points make a closed curve through their midpoints (a rounded diamond/circle).
  // A .cvfont written byte by byte (the source language has no bare off-curve contours): one glyph,
  // one contour of four off-curve points at the corners of a square.
  std::vector<uint8_t> Image;
  auto P16 = [&](uint32_t V) { Image.push_back(uint8_t(V)), Image.push_back(uint8_t(V >> 8)); };
  auto P32 = [&](uint32_t V) { P16(V & 0xFFFF), P16(V >> 16); };
  for (char C : {'C', 'V', 'F', '1'}) Image.push_back(uint8_t(C));
  P16(1), P16(1000), P16(800), P16(uint16_t(-200)), P16(500), P16(700), P16(0), P16(1), P32(0);
  P32('o'), P16(1000), P16(1), P32(36);
  P16(3);
  for (int32_t XY : {100, 100, 100, 900, 900, 900, 900, 100}) P16(uint16_t(int16_t(XY)));
  for (int I = 0; I < 4; ++I) Image.push_back(0);
  auto Face = FontParseFace(Image);
  ASSERT_TRUE(Face);
  FontStrike S(Face, Params(100, QFF_None, QFH_None));
  std::vector<uint8_t> Text, Halo;
  FontGlyphBitmap B;
  S.Render(Face->GlyphIndex('o'), 0, Text, Halo, B);
  ASSERT_GT(B.Width, 0);
  // The curve passes through the edge midpoints (500,100), (100,500), ...: a circle-like shape of
  // radius about 40 px around (50, -50) with a fully covered centre and empty corners.
  auto At = [&](int32_t X, int32_t Y) { return Text[size_t(Y - B.Top) * B.Width + (X - B.Left)]; };
  EXPECT_EQ(At(50, -50), 255);
  EXPECT_EQ(At(50, -88), 255);
  EXPECT_EQ(At(14, -14), 0);
  EXPECT_EQ(At(86, -86), 0);
  EXPECT_EQ(B.InkLeft, 10);
  EXPECT_EQ(B.InkRight, 90);
}
