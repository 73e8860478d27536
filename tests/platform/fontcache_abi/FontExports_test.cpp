#include "platform/fontcache/FontCache.h"

#if defined(_WIN32)
#include <windows.h>
#endif

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

// The font cache as its callers see it: the four exports and the handle's
// operation table, with the documented records. Under wine the built DLL is
// loaded from the shared folder (the folder of this test) and bound by name;
// natively the same entry points are linked in.

namespace {

struct Exports {
  decltype(&FontCache_AcquireFont) Acquire = nullptr;
  decltype(&FontCache_CleanUp) CleanUp = nullptr;
  decltype(&FontCache_GetStats) GetStats = nullptr;
  std::string Fonts;  // Artwork/Fonts beside the library (UTF-8), with a trailing separator
#if defined(_WIN32)
  HMODULE Module = nullptr;
  Exports() {
    wchar_t Path[MAX_PATH];
    std::wstring P(Path, GetModuleFileNameW(nullptr, Path, MAX_PATH));
    P.resize(P.find_last_of(L"\\/") + 1);
    Module = LoadLibraryW((P + L"ZavezOvovUdeva.dll").c_str());
    if (!Module) return;
    auto Bind = [&](auto& Fn, const char* Name) {
      Fn = reinterpret_cast<std::remove_reference_t<decltype(Fn)>>(reinterpret_cast<void*>(GetProcAddress(Module, Name)));
    };
    Bind(Acquire, "FontCache_AcquireFont");
    Bind(CleanUp, "FontCache_CleanUp");
    Bind(GetStats, "FontCache_GetStats");
    const int N = WideCharToMultiByte(CP_UTF8, 0, P.c_str(), int(P.size()), nullptr, 0, nullptr, nullptr);
    Fonts.resize(size_t(N));
    WideCharToMultiByte(CP_UTF8, 0, P.c_str(), int(P.size()), Fonts.data(), N, nullptr, nullptr);
    Fonts += "Artwork\\Fonts\\";
  }
  ~Exports() {
    if (Module) FreeLibrary(Module);
  }
#else
  Exports()
      : Acquire(FontCache_AcquireFont), CleanUp(FontCache_CleanUp), GetStats(FontCache_GetStats),
        Fonts(std::string(QV_TEST_FONTS_DIR) + "/") {}
#endif
};

Exports& Lib() {
  static Exports E;
  return E;
}

struct Handle {
  TQFFont* F = nullptr;
  Handle(const std::string& File, const TQFParams& P) : F(Lib().Acquire(File.c_str(), &P)) {}
  ~Handle() {
    if (F) F->Ops->Release(F);
  }
  std::vector<float> Metrics() const {
    std::vector<float> M(QFM_Count);
    F->Ops->GetMetrics(F, M.data());
    return M;
  }
  std::u16string Face() const {
    char16_t N[64] = {};
    F->Ops->GetFaceName(F, N, 64);
    return N;
  }
};

// A text job drawing into a zeroed W x H canvas.
struct Canvas {
  int32_t W, H;
  std::vector<uint32_t> Px;
  Canvas(int32_t Width, int32_t Height) : W(Width), H(Height), Px(size_t(W) * H, 0) {}
  TQFTextJob Job(const char16_t* Text, double L, double T, double R, double B, uint32_t Flags = 0) {
    TQFTextJob J;
    J.Text = Text;
    J.Pixels = Px.data();
    J.ClipWidth = W, J.ClipHeight = H, J.Stride = W;
    J.Left = L, J.Top = T, J.Right = R, J.Bottom = B;
    J.Flags = Flags;
    return J;
  }
};

std::vector<uint32_t> Render(const TQFParams& P, const char16_t* Text = u"Hello ij") {
  Handle F(Lib().Fonts + "DejaVuSans.ttf", P);
  Canvas C(160, 60);
  TQFTextJob J = C.Job(Text, 4, 4, 156, 56);
  EXPECT_EQ(F.F->Ops->TextJob(F.F, &J), 1);
  return C.Px;
}

}  // namespace

class FontExports : public testing::Test {
protected:
  void SetUp() override {
#if defined(_WIN32)
    ASSERT_TRUE(Lib().Module) << "ZavezOvovUdeva.dll beside the test";
#endif
    ASSERT_TRUE(Lib().Acquire && Lib().CleanUp && Lib().GetStats);
  }
};

// A parameter that is not a number is the parameter's default; an infinite one is held at the end
// of its range like any other value out of range. Neither leaves the text a hairline or a blot.
TEST_F(FontExports, NonFiniteParametersTakeTheirDefaultOrTheirLimit) {
  const float NaN = std::numeric_limits<float>::quiet_NaN(), Inf = std::numeric_limits<float>::infinity();
  struct Case {
    const char* Name;
    float TQFParams::*Field;
    float Value;
    float Same;  // the value that must render alike
  } const Cases[] = {
      {"Height", &TQFParams::Height, NaN, 16},         {"Height", &TQFParams::Height, Inf, 1000},
      {"Height", &TQFParams::Height, -Inf, 1000},      {"Aspect", &TQFParams::Aspect, NaN, 1},
      {"Aspect", &TQFParams::Aspect, Inf, 20},         {"Weight", &TQFParams::Weight, NaN, 0},
      {"Weight", &TQFParams::Weight, Inf, 4},          {"WeightAspect", &TQFParams::WeightAspect, NaN, 0},
      {"Italic", &TQFParams::Italic, NaN, 0},          {"Italic", &TQFParams::Italic, -Inf, -1.3f},
      {"Sharpness", &TQFParams::Sharpness, NaN, 1},    {"Sharpness", &TQFParams::Sharpness, Inf, 20},
  };
  for (const Case& K : Cases) {
    SCOPED_TRACE(testing::Message() << K.Name << " " << K.Value);
    TQFParams Bad, Good;
    Bad.*K.Field = K.Value;
    Good.*K.Field = K.Same;
    Handle A(Lib().Fonts + "DejaVuSans.ttf", Bad), B(Lib().Fonts + "DejaVuSans.ttf", Good);
    ASSERT_TRUE(A.F && B.F);
    EXPECT_EQ(A.Metrics(), B.Metrics());
    EXPECT_TRUE(Render(Bad) == Render(Good)) << "the same pixels";
  }
}

// A rectangle whose lines fall past any bitmap (the coordinates are finite, the baselines are not
// as pixels): nothing is drawn and no glyph there counts as ink, whatever the alignment.
TEST_F(FontExports, TextPlacedBeyondAnyBitmapReportsNoInk) {
  TQFParams P;
  P.Height = 14;
  Handle F(Lib().Fonts + "DejaVuSans.ttf", P);
  ASSERT_TRUE(F.F);
  const double Rects[][4] = {{-1e300, -1e300, -1e299, -1e299}, {0, 1e12, 100, 1e12 + 50}, {0, -4e9, 100, -3e9}};
  const uint32_t FlagSets[] = {QTF_InkBox, QTF_InkBox | QTF_VCenter | QTF_HCenter, QTF_InkBox | QTF_Bottom,
                               QTF_InkBox | QTF_CapBox | QTF_WordBreak};
  for (const auto& R : Rects)
    for (uint32_t Flags : FlagSets) {
      SCOPED_TRACE(testing::Message() << R[1] << " " << std::hex << Flags);
      Canvas C(40, 20);
      TQFTextJob J = C.Job(u"Far\naway", R[0], R[1], R[2], R[3], Flags);
      ASSERT_EQ(F.F->Ops->TextJob(F.F, &J), 1);
      EXPECT_EQ(J.CoveredLeft, J.CoveredRight) << "no ink";
      EXPECT_EQ(J.CoveredTop, J.CoveredBottom);
      for (uint32_t Px : C.Px) ASSERT_EQ(Px, 0u);
    }
}

// A glyph font never falls back to a text face, and a text font always does, in whichever order
// the same missing file is asked for in the two ways.
TEST_F(FontExports, AMissingFileFallsBackByTheKindAskedFor) {
  TQFParams Text, Glyphs;
  Glyphs.Flags = QFP_GlyphFont;
  for (const char* Order : {"text first", "glyphs first"}) {
    SCOPED_TRACE(Order);
    const std::string Missing = Lib().Fonts + "missing-" + Order + ".cvfont";
    const bool TextFirst = Order[0] == 't';
    Handle First(Missing, TextFirst ? Text : Glyphs), Second(Missing, TextFirst ? Glyphs : Text);
    ASSERT_TRUE(First.F && Second.F);
    const Handle& T = TextFirst ? First : Second;
    const Handle& G = TextFirst ? Second : First;
    EXPECT_EQ(T.Face(), u"Open Sans") << "the first readable face in the file's folder";
    EXPECT_EQ(G.Face(), u"CVGlyphs") << "the built-in boxes";
  }
}

// Negative weights make text lighter and lighter down to the thinnest the face allows, and then
// stay there: strokes thinned past half their width would cross over and come back as blots.
TEST_F(FontExports, NegativeWeightsThinStrokesButNeverTurnThemInsideOut) {
  for (const char* File : {"DejaVuSans.ttf", "OpenSans-Regular.ttf", "OpenSans-CondLight.ttf", "FreeSans.otf"})
    for (float Height : {11.f, 40.f}) {
      SCOPED_TRACE(testing::Message() << File << " " << Height);
      int64_t Last = INT64_MAX, Regular = 0;
      for (float Weight : {0.f, -0.1f, -0.2f, -0.3f, -0.5f, -0.8f, -1.2f, -2.f}) {
        TQFParams P;
        P.Height = Height;
        P.Weight = Weight;
        P.Filter = QFF_None;
        Handle F(Lib().Fonts + File, P);
        ASSERT_TRUE(F.F);
        int64_t Ink = 0;
        for (const char16_t* Glyph : {u"l", u"H", u"o", u"e"}) {  // each must keep some ink
          Canvas C(120, 70);
          TQFTextJob J = C.Job(Glyph, 10, 5, 110, 65);
          ASSERT_EQ(F.F->Ops->TextJob(F.F, &J), 1);
          int64_t Sum = 0;
          for (uint32_t Px : C.Px) Sum += Px >> 24;
          EXPECT_GT(Sum, 0) << "weight " << Weight << ": " << char(Glyph[0]) << " vanished";
          Ink += Sum;
        }
        if (Weight == 0) Regular = Ink;
        EXPECT_LE(Ink, Last) << "weight " << Weight << " is heavier than the one before";
        Last = Ink;
      }
      EXPECT_LT(Last, Regular * 9 / 10) << "the lightest is lighter than regular";
      EXPECT_GT(Last, Regular / 4) << "and still there";
    }
}

// The layout bits whose meaning the header gives, each against the covered box it must change.
TEST_F(FontExports, LayoutBitsDoWhatTheHeaderSays) {
  TQFParams P;
  P.Height = 20;
  P.Hinting = QFH_None;
  Handle F(Lib().Fonts + "DejaVuSans.ttf", P);
  ASSERT_TRUE(F.F);
  auto Run = [&](const char16_t* Text, uint32_t Flags, double Right = 300, double XSpacing = 0, int32_t Value = 0) {
    TQFTextJob J;
    J.Text = Text;
    J.Left = 10, J.Top = 10, J.Right = Right, J.Bottom = 110;
    J.Flags = Flags | QTF_NoDraw;
    J.XSpacing = XSpacing;
    J.Value = Value;
    EXPECT_EQ(F.F->Ops->TextJob(F.F, &J), 1);
    return J;
  };
  auto Width = [](const TQFTextJob& J) { return J.CoveredRight - J.CoveredLeft; };

  EXPECT_GT(Width(Run(u"AVAV", QTF_NoKerning)), Width(Run(u"AVAV", 0)) + 1) << "kerning pairs dropped";
  // A tab: to the next multiple of eight spaces with QTF_Tabs, one space without.
  const double Space = Width(Run(u"a b", 0)) - Width(Run(u"ab", 0));
  EXPECT_NEAR(Run(u"a\tb", QTF_Tabs | QTF_CaretQuery, 300, 0, 2).CoveredLeft - 10, 8 * Space, 0.01);
  EXPECT_NEAR(Width(Run(u"a\tb", 0)), Width(Run(u"a b", 0)), 0.01);
  // Flush right, but a line too wide for the rectangle starts at its left edge with QTF_KeepInside.
  EXPECT_NEAR(Run(u"short", QTF_Right | QTF_KeepInside).CoveredRight, 300, 0.01);
  EXPECT_LT(Run(u"A caption far too wide for it", QTF_Right, 60).CoveredLeft, 10);
  EXPECT_EQ(Run(u"A caption far too wide for it", QTF_Right | QTF_KeepInside, 60).CoveredLeft, 10);
  // Spacing: extra pixels after every character but the last, never more than MaxXSpacing.
  EXPECT_NEAR(Width(Run(u"abcd", 0, 300, 2)), Width(Run(u"abcd", 0)) + 3 * 2, 0.01);
  EXPECT_NEAR(Width(Run(u"abcd", 0, 300, 20)), Width(Run(u"abcd", 0, 300, 8)), 0.01);
  // Justified: a wrapped line fills the rectangle; the paragraph's last line stays as it is.
  const TQFTextJob Wrapped = Run(u"aa bb cc dd ee ff gg", QTF_Justify | QTF_WordBreak | QTF_CaretQuery, 150, 0, 1);
  const TQFTextJob Plain = Run(u"aa bb cc dd ee ff gg", QTF_WordBreak | QTF_CaretQuery, 150, 0, 1);
  EXPECT_GT(Wrapped.CoveredLeft, Plain.CoveredLeft) << "the first line's gaps grow";
  const TQFTextJob LastLine = Run(u"aa bb cc dd ee ff gg", QTF_Justify | QTF_WordBreak | QTF_CaretQuery, 150, 0, 19);
  const TQFTextJob LastPlain = Run(u"aa bb cc dd ee ff gg", QTF_WordBreak | QTF_CaretQuery, 150, 0, 19);
  EXPECT_NEAR(LastLine.CoveredLeft, LastPlain.CoveredLeft, 0.01);
  // Bottom and centred together centre the x-height box: "x" sits in the middle.
  float M[QFM_Count];
  F.F->Ops->GetMetrics(F.F, M);
  const TQFTextJob X = Run(u"x", QTF_VCenterUpper);
  const double Baseline = X.CoveredTop + M[QFM_Baseline];
  EXPECT_NEAR(Baseline - M[QFM_XHeight] / 2, 60, 0.51) << "the x-height's middle on the rectangle's";
}
