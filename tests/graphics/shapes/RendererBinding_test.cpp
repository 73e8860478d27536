/*
 * Checks how a bitmap and its renderer are tied together: when one is made, what it is told when
 * the bitmap changes, and when it goes. The fixture tests swap the factory for one that hands out
 * a recorder and compare the exact calls made by DIBRenderer, which brings the renderer up to date
 * on each use. The plain tests use the normal factory, or none, and look at pixels and renderer
 * counts. Factory and main metrics are process-wide, so a test that changes them has to put them
 * back.
 */
#include <gtest/gtest.h>

#include "tests/graphics/shapes/ShapeTestSupport.h"

using namespace shapes_test;

namespace {

// The factory is a bare function without a context argument, so the recorder to hand out has to
// reach it through this variable. It must be set before the first DIBRenderer call.
TRecorder* Made = nullptr;
TAggRenderer* AGG_STDCALL MakeRecorder() { return Made; }

// Binds bitmaps to a recording renderer for the length of a test.
class RecordingBinding : public ::testing::Test {
protected:
  void SetUp() override {
    Made = &Rec;
    ReplaceRendererFactory(&MakeRecorder);
    SavedMetrics = MainMetrics;
  }
  // A test's TDispMetrics is a local that is gone by the time this runs, so MainMetrics has to be
  // pointed back at the saved object. Made is cleared last, after the factory that reads it has
  // been replaced.
  void TearDown() override {
    FreeDIBRenderers();
    RestoreRendererFactory();
    MainMetrics = SavedMetrics;
    Made = nullptr;
  }
  // Only the names, in call order; the arguments are then checked by index in Rec.Calls.
  std::vector<std::string> OpsSinceClear() {
    std::vector<std::string> out;
    for (const TCall& c : Rec.Calls) out.push_back(c.Op);
    return out;
  }
  TRecorder Rec;
  TDispMetrics* SavedMetrics = nullptr;
};

// Two colours, renderer order, and their pixels.
constexpr uint32_t White = 0xFFFFFFFFu;
constexpr uint32_t Black = 0xFF000000u;

}  // namespace

TEST(RendererResolution, ScaleOnlyAboveOneHundredFortyFourPixelsPerInch) {
  EXPECT_EQ(RendererResolutionScale(96), 0);
  EXPECT_EQ(RendererResolutionScale(144), 0);
  // The scale is 288 / PPI: 288 / 192 = 1.5 and 288 / 150 = 1.92. Up to 144 the answer is 0, which
  // stands for no scale, and the binding then makes no SetResolutionScale call.
  EXPECT_DOUBLE_EQ(RendererResolutionScale(192), 1.5);
  EXPECT_DOUBLE_EQ(RendererResolutionScale(288), 1.0);
  EXPECT_DOUBLE_EQ(RendererResolutionScale(150), 1.92);
}

TEST_F(RecordingBinding, FirstUseSetsScaleThenAttachesClipsAndTranslates) {
  TDispMetrics metrics;
  metrics.SetPPI(192, 192);
  MainMetrics = &metrics;
  TDIB bmp(30, 20, 32, true);
  EXPECT_FALSE(HasDIBRenderer(bmp));
  TRenderer r = DIBRenderer(bmp);
  EXPECT_EQ(r.Instance(), &Rec);
  EXPECT_TRUE(HasDIBRenderer(bmp));
  EXPECT_EQ(OpsSinceClear(),
            (std::vector<std::string>{"SetResolutionScale", "Attach", "SetClipBox", "ResetTransform", "Translate"}));
  EXPECT_EQ(Rec.Calls[0].Args[0], 1.5);
  // A leading 1 means that a pixel pointer was passed; the last number is the row stride, 30
  // pixels x 4 bytes = 120.
  EXPECT_EQ(Rec.Calls[1].Args, (std::vector<double>{1, 30, 20, 120}));
  EXPECT_EQ(Rec.Calls[2].Args, (std::vector<double>{0, 0, 30, 20}));
  EXPECT_EQ(Rec.Calls[4].Args, (std::vector<double>{0, 0}));

  // Nothing changed: nothing is said again, so the transform survives.
  Rec.Clear();
  DIBRenderer(bmp);
  EXPECT_TRUE(Rec.Calls.empty());
  FreeDIBRenderer(bmp);
  EXPECT_EQ(Rec.Calls.back().Op, "Release");
  EXPECT_FALSE(HasDIBRenderer(bmp));
}

TEST_F(RecordingBinding, NoScaleAtOrBelowOneHundredFortyFourOrWithoutMetrics) {
  TDispMetrics metrics;
  metrics.SetPPI(144, 144);
  MainMetrics = &metrics;
  TDIB a(4, 4, 32, true);
  DIBRenderer(a);
  MainMetrics = nullptr;
  // A second bitmap is needed because the scale is settled when a renderer is first made, and the
  // first bitmap already has one.
  TDIB b(4, 4, 32, true);
  DIBRenderer(b);
  EXPECT_TRUE(Rec.Named("SetResolutionScale").empty());
  // Two, although the factory returned the same recorder both times: the count goes by bound
  // bitmaps, not by distinct renderer objects.
  EXPECT_EQ(DIBRendererCount(), 2);
}

TEST_F(RecordingBinding, ClipOriginAndImageChangesReachTheRenderer) {
  TDIB bmp(30, 20, 32, true);
  DIBRenderer(bmp);

  Rec.Clear();
  bmp.SetClipRect(TRect{2, 3, 12, 13});
  DIBRenderer(bmp);
  EXPECT_EQ(OpsSinceClear(), (std::vector<std::string>{"SetClipBox"}));
  EXPECT_EQ(Rec.Calls[0].Args, (std::vector<double>{2, 3, 12, 13}));

  // A moved origin: the same absolute clip, and a transform of the new origin.
  Rec.Clear();
  bmp.MoveOrigin(5, 7);
  DIBRenderer(bmp);
  EXPECT_EQ(OpsSinceClear(), (std::vector<std::string>{"SetClipBox", "ResetTransform", "Translate"}));
  EXPECT_EQ(Rec.Calls[0].Args, (std::vector<double>{2, 3, 12, 13}));
  EXPECT_EQ(Rec.Calls[2].Args, (std::vector<double>{5, 7}));

  // A new image: attached again, with the whole-bitmap clip it brings.
  Rec.Clear();
  bmp.SetSize(50, 10, 32);
  DIBRenderer(bmp);
  EXPECT_EQ(OpsSinceClear(), (std::vector<std::string>{"Attach", "SetClipBox", "ResetTransform", "Translate"}));
  // The stride follows the new width, 50 x 4 = 200, and the clip set earlier is gone.
  EXPECT_EQ(Rec.Calls[0].Args, (std::vector<double>{1, 50, 10, 200}));
  EXPECT_EQ(Rec.Calls[1].Args, (std::vector<double>{0, 0, 50, 10}));

  // Emptied or of another depth: detached.
  Rec.Clear();
  bmp.SetBitCount(24);
  DIBRenderer(bmp);
  EXPECT_EQ(Rec.Calls[0].Op, "Attach");
  // Detaching is an Attach with a null pointer and zero sizes, which leaves the renderer no memory
  // to write to.
  EXPECT_EQ(Rec.Calls[0].Args, (std::vector<double>{0, 0, 0, 0}));
  Rec.Clear();
  bmp.Clear();
  DIBRenderer(bmp);
  EXPECT_TRUE(Rec.Named("Attach").empty()) << "still detached: nothing to say";
}

TEST(RendererBinding, WithoutAFactoryNothingIsDrawnAndNothingFails) {
  // The inner block makes the bitmap go away while there is still no factory; the factory is
  // restored only after that, so that later tests can draw again.
  ReplaceRendererFactory(nullptr);
  {
    TTestBitmap bmp(20, 20, Black);
    EXPECT_FALSE(DIBRenderer(bmp.Dib));
    const TBtnFrame f = FrameOf(0, 0, 20, 20, BC_Rounded_Full);
    AddFramePath(f, bmp.Dib);
    EXPECT_FALSE(FrameHitTest(f, bmp.Dib, 10, 10));
    FillGradientTable(bmp.Dib, 0, White, 0, 0, 1);
    FillGradientTable3(bmp.Dib, 0, White, 0, 9, 0, 0, 0, 1);
    FillShadeTable(bmp.Dib, White, 0, 1, 2, 0, 1);
    FillShadeTableFrom(bmp.Dib, White, 9, 1, 2, 0, 1);
    DrawArrow(bmp.Dib, White, 0, 10, 10, 8, 1, 0.5, 0);
    DrawRing(bmp.Dib, 10, 10, 5, 2);
    EXPECT_EQ(bmp.At(10, 10), Black);
    EXPECT_FALSE(HasDIBRenderer(bmp.Dib));
  }
  RestoreRendererFactory();
}

TEST(RendererBinding, DrawingFollowsTheOriginAndTheClip) {
  TTestBitmap bmp(32, 32, Black);
  bmp.Dib.MoveOrigin(8, 4);
  bmp.Dib.SetClipRect(TRect{0, 0, 10, 10});  // absolute (8, 4)-(18, 14)
  TRenderer r = DIBRenderer(bmp.Dib);
  ASSERT_TRUE(r);
  r.SetFillColor(White);
  // With the origin at (8, 4) this covers (-92, -96)-(108, 104), far more than the bitmap, so the
  // clip alone decides which pixels turn white.
  r.Rectangle(-100, -100, 100, 100);
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) {
      const bool in = x >= 8 && x < 18 && y >= 4 && y < 14;
      ASSERT_EQ(bmp.At(x, y), in ? White : Black) << x << "," << y;
    }
}

TEST(RendererBinding, ATransformLastsUntilTheOriginChanges) {
  TTestBitmap bmp(32, 8, Black);
  TRenderer r = DIBRenderer(bmp.Dib);
  r.Translate(10, 0);
  r.SetFillColor(White);
  // Asking for the renderer again does not reset the transform, so the rectangle lands at x 10 to
  // 12.
  DIBRenderer(bmp.Dib).Rectangle(0, 0, 2, 8);
  EXPECT_EQ(bmp.At(0, 4), Black);
  EXPECT_EQ(bmp.At(10, 4), White);
  bmp.FillAll(Black);
  bmp.Dib.MoveOrigin(20, 0);  // the transform becomes the new origin's
  DIBRenderer(bmp.Dib).Rectangle(0, 0, 2, 8);
  EXPECT_EQ(bmp.At(10, 4), Black);
  // The new origin replaces the earlier shift instead of adding to it; a sum would have put the
  // rectangle at x 30.
  EXPECT_EQ(bmp.At(20, 4), White);
}

TEST(RendererBinding, AReplacedImageIsPaintedAndTheOldOneIsNot) {
  TTestBitmap bmp(16, 16, Black);
  TRenderer r = DIBRenderer(bmp.Dib);
  r.SetFillColor(White);
  TDIB keep;
  keep.AssignDIB(&bmp.Dib);  // holds the old image alive
  bmp.Dib.SetSize(24, 24, 32);
  bmp.FillAll(Black);
  // The fill colour was set before the resize and still holds after the new image is attached.
  DIBRenderer(bmp.Dib).Rectangle(0, 0, 24, 24);
  EXPECT_EQ(bmp.At(23, 23), White);
  EXPECT_EQ(*reinterpret_cast<uint32_t*>(keep.Bits()), Black);
}

TEST(RendererBinding, OtherDepthsAreNeverWrittenThrough) {
  TDIB bmp(16, 16, 24, true);
  std::memset(bmp.Bits(), 0x5A, size_t(bmp.WidthBytes()) * 16);
  TRenderer r = DIBRenderer(bmp);
  // A renderer is made for a 24-bit bitmap too, so calls on it are valid; it just stays detached
  // and the bytes keep their 0x5A.
  ASSERT_TRUE(r);
  r.SetFillColor(White);
  r.Rectangle(0, 0, 16, 16);
  DrawRing(bmp, 8, 8, 4, 2);
  const uint8_t* p = bmp.Bits();
  for (int i = 0; i < bmp.WidthBytes() * 16; ++i) ASSERT_EQ(p[i], 0x5A) << i;
  FreeDIBRenderer(bmp);
}

TEST(RendererBinding, ABitmapTakesItsRendererWithIt) {
  // Compared as a difference, so renderers that exist before this test do not matter.
  const int32_t before = DIBRendererCount();
  {
    TDIB dib(16, 16, 32, true);
    DrawRing(dib, 8, 8, 4, 2);
    EXPECT_TRUE(HasDIBRenderer(dib));
    EXPECT_EQ(DIBRendererCount(), before + 1);
  }
  EXPECT_EQ(DIBRendererCount(), before) << "freed with the bitmap";
}
