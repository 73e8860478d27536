/*
 * Exercises windowless and windowed controls through a real form: painting, invalidation, moving,
 * scaling, fonts, dimming, hints, cursors, metrics and scrolling. A typical test builds a
 * TRootForm, stacks boxes on it, shows and paints it, then checks pixels, paint counters, the
 * root's paint list or the window's update region. Later children lie in front of earlier ones, so
 * creation order decides what hides what. Tests that measure an invalidation call ValidateRect
 * first, because the update region accumulates and leftovers from showing the form would be
 * counted too. Two global environments prepare the desktop and the fonts before the first test
 * runs.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include <memory>

#include "ControlsSupport.h"
#include "tests/support/MessageLoopSupport.h"
#include "toolkit/QuickDispMetrics.h"
#include "toolkit/QuickTimers.h"
#include "graphics/SharedLibrary.h"

namespace {

const auto* const gDesktopReady = ::testing::AddGlobalTestEnvironment(new TDesktopReady);

// Fonts from the build's Artwork/Fonts beside the test, the font cache from
// the library beside it, and no message boxes.
class TFontsReady : public ::testing::Environment {
public:
  // Replaces the font system's sources and library loader before a test can ask for a font, so
  // results don't depend on the fonts registered on the machine.
  void SetUp() override {
    wchar_t buf[MAX_PATH];
    // buf is passed as a pointer and read only once the constructor runs, after GetModuleFileNameW
    // has filled it, so the evaluation order of the arguments doesn't matter.
    std::wstring exe(buf, GetModuleFileNameW(nullptr, buf, MAX_PATH));
    // The +1 keeps the trailing backslash: C:\out\t.exe gives C:\out\Artwork\Fonts\.
    std::wstring dir = exe.substr(0, exe.find_last_of(L'\\') + 1) + L"Artwork\\Fonts\\";
    // The cast relies on wchar_t being 16 bits wide, as it is on Windows.
    String folder(reinterpret_cast<const char16_t*>(dir.c_str()), dir.size());
    // folder is captured by copy because the lambda is called after SetUp has returned.
    FontSystemSources().Folders = [folder] { return std::vector<String>{folder}; };
    FontSystemSources().RegistryFonts = [] { return std::vector<TFontRegistryValue>{}; };
    FontSystemSources().ShowMessage = [](const String&, const String&) {};
    FontLibraryLoader = [](const char16_t* Name) -> void* {
      return LoadSharedLibrary(reinterpret_cast<const wchar_t*>(Name));
    };
  }
};
// Registered after gDesktopReady, and googletest sets environments up in registration order, so
// the desktop comes first. The framework takes ownership of the object.
const auto* const gFontsReady = ::testing::AddGlobalTestEnvironment(new TFontsReady);

// The top byte is alpha, followed by red, green and blue. Screen pixels carry no alpha, so
// expectations go through Rgb().
constexpr uint32_t kRed = 0xFFC80000u, kBlue = 0xFF0000C8u, kGreen = 0xFF00C800u, kYellow = 0xFFC8C800u,
                   kGrey = 0xFF808080u, kCyan = 0xFF00C8C8u;

// R holds edges in the parent's coordinates, while SetBounds wants a width and a height. The
// bounds are set before the parent, so the box joins the tree with its final rectangle.
TBox* AddBox(TWinControl* Parent, uint32_t Color, TRect R, const char* Id = "") {
  auto* b = new TBox(Parent, Color, Id);
  b->SetBounds(R.Left, R.Top, R.Width(), R.Height());
  b->SetParent(Parent);
  return b;
}

// GetUpdateRgn fills an existing region, hence the empty one made first. Comparing regions rather
// than bounding rectangles lets a test notice a missing corner. Expected stays the caller's to
// delete.
bool UpdateRegionIs(HWND Window, HRGN Expected) {
  HRGN u = CreateRectRgn(0, 0, 0, 0);
  GetUpdateRgn(Window, u, FALSE);
  bool same = EqualRgn(u, Expected) != 0;
  DeleteObject(u);
  return same;
}

// The style bits and the canvas's copy of the flags must follow SetPaintFlags.
TEST(PaintFlags, StyleFollowsTransparencyAndRootSetsBuffered) {
  TBox b(nullptr, kRed);
  EXPECT_EQ(GetPaintFlags(&b), pfSolid | pfTouchTarget);
  EXPECT_TRUE(b.ControlStyle() & csOpaque);
  SetPaintFlags(&b, pfTransparent);
  EXPECT_FALSE(b.ControlStyle() & csOpaque);
  EXPECT_TRUE(b.ControlStyle() & csQuickTransparent);
  EXPECT_EQ(b.QuickCanvas()->PaintFlags, uint32_t(pfTransparent));
  TWinBox w(nullptr, kRed);
  EXPECT_EQ(GetPaintFlags(&w), uint32_t(pfSolid));
  SetPaintRoot(&w, true);
  EXPECT_EQ(GetPaintFlags(&w), pfSolid | pfPaintRoot | pfBuffered);
  // Giving up the root role clears only pfPaintRoot; pfBuffered, which came with it, stays set.
  SetPaintRoot(&w, false);
  EXPECT_EQ(GetPaintFlags(&w), pfSolid | pfBuffered);
}

// Entry 0 is the frontmost control and the root comes last, the reverse of creation order.
TEST(PaintList, EntriesFrontToBackWithKindsAndRoot) {
  TRootForm f;
  TBox* back = AddBox(f.Root, kRed, {10, 10, 50, 40});
  TBox* front = AddBox(f.Root, kBlue, {30, 20, 70, 50});
  TPoint off{};
  // off receives the control's position within the root, here the box's own left and top because
  // it is a direct child.
  EXPECT_EQ(FindPaintRoot(front, off), f.Root);
  EXPECT_EQ(off.X, 30);
  EXPECT_EQ(off.Y, 20);
  BuildPaintList(f.Root);
  TQuickPaintList* l = f.Root->List();
  ASSERT_EQ(l->Count(), 3);
  EXPECT_EQ(l->Entry(0).Control, front);
  EXPECT_EQ(l->Entry(1).Control, back);
  EXPECT_EQ(l->Entry(2).Control, f.Root);
  EXPECT_EQ(l->Entry(2).Kind, pkSelf);
  EXPECT_EQ(l->Entry(0).Region, nullptr);  // a plain rectangle keeps only its box
  EXPECT_NE(l->Entry(1).Region, nullptr);  // the back box loses the front's corner
  // The front box takes away {30,20,50,40}, which leaves an L shape whose bounding box is still
  // the full rectangle.
  EXPECT_EQ(l->Entry(1).Box, (TRect{10, 10, 50, 40}));
  EXPECT_EQ(l->Entry(1).OffsetX, 10);
  EXPECT_TRUE(l->Valid);
  // Any later use of the entries needs a rebuild, since moving a control changes what is visible.
  back->SetLeft(11);
  EXPECT_FALSE(l->Valid);
}

// A control with no visible part has no entry in the list, so it is neither painted nor able to
// invalidate any of the window.
TEST(PaintList, OpaqueControlHidesTheOneBehind) {
  TRootForm f;
  TBox* hidden = AddBox(f.Root, kRed, {10, 10, 40, 40});
  AddBox(f.Root, kBlue, {5, 5, 45, 45});
  f.ShowAndPaint();
  EXPECT_EQ(hidden->Paints, 0);
  ValidateRect(f.Root->Handle(), nullptr);
  EXPECT_EQ(f.Root->List()->Find(hidden), nullptr);
  hidden->Invalidate();
  RECT u{};
  EXPECT_FALSE(GetUpdateRect(f.Root->Handle(), &u, FALSE));
  UpdateWindow(f.Root->Handle());
  EXPECT_EQ(hidden->Paints, 0);
}

// The same layout as the test before, but with the list locked the hidden box can't be clipped to
// its visible part, so its rectangle is invalidated after all. The lock is taken through a child
// yet counted on the root's list.
TEST(PaintList, LockedListInvalidatesTheWholeRectangle) {
  TRootForm f;
  TBox* hidden = AddBox(f.Root, kRed, {10, 10, 40, 40});
  AddBox(f.Root, kBlue, {5, 5, 45, 45});
  f.ShowAndPaint();
  ValidateRect(f.Root->Handle(), nullptr);
  LockPaintList(hidden);
  hidden->Invalidate();
  RECT u{};
  EXPECT_TRUE(GetUpdateRect(f.Root->Handle(), &u, FALSE));
  UnlockPaintList(hidden);
  EXPECT_EQ(f.Root->List()->LockCount, 0);
}

// A translucent window must leave what is behind it in the list, because those pixels are needed
// for the blend.
TEST(PaintList, TranslucentWindowedChildHidesNothing) {
  TRootForm f;
  TBox* behind = AddBox(f.Root, kRed, {10, 10, 50, 50});
  auto* glass = new TWinBox(f.Root, kBlue);
  glass->SetBounds(0, 0, 60, 60);
  glass->SetPaintAlpha(128);
  glass->SetParent(f.Root);
  f.ShowAndPaint();
  ASSERT_NE(f.Root->List()->Find(behind), nullptr);
  // Nothing is cut from the red box although the glass covers it completely.
  EXPECT_EQ(f.Root->List()->Find(behind)->Box, (TRect{10, 10, 50, 50}));
  EXPECT_EQ(behind->Paints, 1);
  EXPECT_EQ(PixelAt(f.Root->Handle(), 20, 20), Half(Rgb(kRed), Rgb(kBlue)));
  EXPECT_EQ(PixelAt(f.Root->Handle(), 5, 5), Half(Rgb(kGrey), Rgb(kBlue)));
  // 256 means fully opaque. The window now hides the red box, whose entry disappears at the next
  // paint.
  glass->SetPaintAlpha(256);
  f.Repaint();
  EXPECT_EQ(f.Root->List()->Find(behind), nullptr);
  EXPECT_EQ(PixelAt(f.Root->Handle(), 20, 20), Rgb(kBlue));
}

// Alpha 0 skips the Paint call altogether, whereas 128 calls it once and mixes the result evenly
// with the background.
TEST(Painting, AlphaZeroPaintsNothingAndHalfShowsHalfOfWhatIsBehind) {
  TRootForm f;
  TBox* ghost = AddBox(f.Root, kBlue, {10, 10, 30, 30});
  TBox* half = AddBox(f.Root, kRed, {50, 10, 70, 30});
  ghost->SetPaintAlpha(0);
  half->SetPaintAlpha(128);
  f.ShowAndPaint();
  EXPECT_EQ(ghost->Paints, 0);
  EXPECT_EQ(PixelAt(f.Root->Handle(), 15, 15), Rgb(kGrey));
  EXPECT_EQ(half->Paints, 1);
  EXPECT_EQ(PixelAt(f.Root->Handle(), 55, 15), Half(Rgb(kGrey), Rgb(kRed)));
  // Neither hides the root behind it.
  ASSERT_NE(f.Root->List()->Find(f.Root), nullptr);
  // No region means that nothing was subtracted from the root's rectangle.
  EXPECT_EQ(f.Root->List()->Find(f.Root)->Region, nullptr);
}

// The small form: an opaque and a translucent windowless control overlapping,
// a windowed child with a windowless child, and a control hidden behind it.
struct TScene {
  // Declared first, so the form exists before the constructor body parents the boxes to it.
  TRootForm Form{120, 80};
  TBox* Red;
  TBox* Green;
  TBox* Hidden;
  TWinBox* Blue;
  TBox* Yellow;
  TBox* Cover;
  // With FillRect every control fills through the bitmap, keeping to the clip
  // parts of its entry; otherwise each writes its whole clip rectangle.
  explicit TScene(bool FillRect = false) {
    // The order of these calls is the stacking order: green over red, blue over hidden, cover over
    // red. Changing it changes the expected pixels.
    Red = AddBox(Form.Root, kRed, {10, 10, 40, 40}, "red");
    Green = AddBox(Form.Root, kGreen, {30, 30, 50, 60}, "green");
    Green->SetPaintAlpha(128);
    Hidden = AddBox(Form.Root, kCyan, {70, 20, 90, 40}, "hidden");
    Blue = new TWinBox(Form.Root, kBlue);
    // Takes left, top, width and height, so the window spans {60,10,110,60} and encloses the
    // hidden box at {70,20,90,40}.
    Blue->SetBounds(60, 10, 50, 50);
    Blue->SetParent(Form.Root);
    // Relative to the blue window; in root coordinates it is {65,15,75,25}.
    Yellow = AddBox(Blue, kYellow, {5, 5, 15, 15}, "yellow");
    // Opaque, over the lower-left corner of the red box.
    Cover = AddBox(Form.Root, kCyan, {0, 30, 20, 50}, "cover");
    Form.Root->ThroughFillRect = Blue->ThroughFillRect = FillRect;
    for (TBox* b : {Red, Green, Hidden, Yellow, Cover}) b->ThroughFillRect = FillRect;
  }
  // At maps root coordinates to a colour without alpha, so the same points serve both the screen
  // and a bitmap. For example (35,35) lies in both red {10,10,40,40} and green {30,30,50,60} and
  // must be their half mix, while (45,55) is green over the grey root.
  void CheckPixels(const std::function<uint32_t(int32_t, int32_t)>& At) {
    EXPECT_EQ(At(2, 2), Rgb(kGrey));
    EXPECT_EQ(At(15, 15), Rgb(kRed));
    EXPECT_EQ(At(35, 35), Half(Rgb(kRed), Rgb(kGreen)));
    EXPECT_EQ(At(45, 55), Half(Rgb(kGrey), Rgb(kGreen)));
    EXPECT_EQ(At(12, 35), Rgb(kCyan));
    EXPECT_EQ(At(80, 30), Rgb(kBlue));
    EXPECT_EQ(At(67, 17), Rgb(kYellow));
    EXPECT_EQ(At(115, 75), Rgb(kGrey));
  }
};

// Runs both ways of filling, since each has to respect the clipping in its own way. The counters
// show that one WM_PAINT reaches each visible control checked here once.
TEST(Painting, SceneThroughWMPaint) {
  for (bool fillRect : {false, true}) {
    SCOPED_TRACE(fillRect ? "FillRect" : "by hand");
    TScene s(fillRect);
    s.Form.ShowAndPaint();
    s.CheckPixels([&](int32_t X, int32_t Y) { return PixelAt(s.Form.Root->Handle(), X, Y); });
    EXPECT_EQ(s.Hidden->Paints, 0);
    EXPECT_EQ(s.Red->Paints, 1);
    EXPECT_EQ(s.Blue->Paints, 1);
    EXPECT_EQ(s.Yellow->Paints, 1);
  }
}

// The scene is shifted by 10 in both directions, so root pixel (2,2) is read at (12,12) of the
// bitmap.
TEST(Painting, SceneThroughPaintControlToBitmap) {
  for (bool fillRect : {false, true}) {
    SCOPED_TRACE(fillRect ? "FillRect" : "by hand");
    TScene s(fillRect);
    s.Form.ShowAndPaint();
    TDIB bmp(140, 100, 32, false);
    PaintControlToBitmap(s.Form.Root, bmp, 10, 10);
    // GDI batches its drawing calls, so they must be flushed before the bitmap's memory is read
    // directly.
    GdiFlush();
    s.CheckPixels(
        [&](int32_t X, int32_t Y) { return *reinterpret_cast<uint32_t*>(bmp.PixelPtr(X + 10, Y + 10)) & 0xFFFFFF; });
    EXPECT_EQ(s.Hidden->Paints, 0);
    EXPECT_FALSE(s.Form.Root->ControlState() & csPaintCopy);
    // A windowless control alone, at an offset.
    TDIB one(40, 40, 32, false);
    // The offset places the control's own corner: red sits at (10,10) in its parent but starts at
    // (5,5) here. The bitmap's origin must be back at 0 afterwards.
    PaintControlToBitmap(s.Red, one, 5, 5);
    EXPECT_EQ(*reinterpret_cast<uint32_t*>(one.PixelPtr(5, 5)) & 0xFFFFFF, Rgb(kRed));
    EXPECT_EQ(one.OriginX(), 0);
  }
}

// Checks the exact update region, then that painting it reaches the red box but not its opaque
// neighbours.
TEST(Invalidation, OnlyTheVisiblePartIsRepainted) {
  TScene s;
  s.Form.ShowAndPaint();
  HWND h = s.Form.Root->Handle();
  ValidateRect(h, nullptr);
  // The counters still hold the first paint and must be cleared, or the expected single repaint
  // would read as two.
  for (TBox* b : {s.Red, s.Green, s.Hidden, s.Yellow, s.Cover}) {
    b->Paints = 0;
    b->Painted.clear();
  }
  s.Blue->Paints = 0;
  s.Form.Root->Paints = 0;
  s.Red->Invalidate();
  // The red box less the opaque cover over its corner.
  HRGN expected = CreateRectRgn(10, 10, 40, 40);
  // The overlap of cover {0,30,20,50} with red {10,10,40,40}. The green box is translucent and so
  // takes nothing away.
  HRGN cover = CreateRectRgn(10, 30, 20, 40);
  CombineRgn(expected, expected, cover, RGN_DIFF);
  EXPECT_TRUE(UpdateRegionIs(h, expected));
  DeleteObject(expected);
  DeleteObject(cover);
  UpdateWindow(h);
  EXPECT_EQ(s.Red->Paints, 1);
  EXPECT_EQ(s.Cover->Paints, 0);
  EXPECT_EQ(s.Hidden->Paints, 0);
  EXPECT_EQ(s.Blue->Paints, 0);
  EXPECT_EQ(s.Yellow->Paints, 0);
  // Painting stays within the part that was invalidated.
  for (const TRect& r : s.Red->Painted) {
    EXPECT_GE(r.Left, 0);
    EXPECT_LE(r.Right, 30);
  }
  // A rectangle of the hidden control invalidates nothing.
  s.Hidden->InvalidateControlRect(TRect{0, 0, 5, 5});
  RECT u{};
  EXPECT_FALSE(GetUpdateRect(h, &u, FALSE));
}

// Red moves from 10..40 to 12..42, so the update rectangle must span 10..42: column 11 returns to
// grey and column 41 turns red.
TEST(Bounds, MovingAWindowlessControlRepaintsOldAndNewAreas) {
  TScene s;
  s.Form.ShowAndPaint();
  s.Red->SetBounds(12, 10, 30, 30);
  EXPECT_FALSE(s.Form.Root->List()->Valid);
  RECT u{};
  ASSERT_TRUE(GetUpdateRect(s.Form.Root->Handle(), &u, FALSE));
  EXPECT_EQ(u.left, 10);
  EXPECT_EQ(u.right, 42);
  UpdateWindow(s.Form.Root->Handle());
  EXPECT_EQ(PixelAt(s.Form.Root->Handle(), 11, 15), Rgb(kGrey));
  EXPECT_EQ(PixelAt(s.Form.Root->Handle(), 41, 15), Rgb(kRed));
}

TEST(Bounds, WindowedMoveKeepsOrderAndRepaints) {
  TScene s;
  s.Form.ShowAndPaint();
  s.Blue->SetBounds(62, 10, 50, 50);
  EXPECT_EQ(s.Blue->Left(), 62);
  RECT wr{};
  GetWindowRect(s.Blue->Handle(), &wr);
  // GetWindowRect reports screen coordinates, so the form's position is subtracted.
  EXPECT_EQ(wr.left - kFormX, 62);
  s.Form.Repaint();
  EXPECT_EQ(PixelAt(s.Form.Root->Handle(), 61, 30), Rgb(kGrey));
  // The yellow child moved with its window and now starts at 62 + 5 = 67.
  EXPECT_EQ(PixelAt(s.Form.Root->Handle(), 69, 17), Rgb(kYellow));
}

// Margins extend the rectangle outwards: left -2, top -3, right 20 + 4 = 24, bottom 10 + 5 = 15.
// It has to be recomputed on a resize and when the option is switched off.
TEST(ClientRect, HotMarginsGrowIt) {
  TBox b(nullptr, kRed);
  b.SetBounds(0, 0, 20, 10);
  b.SetMargins(TMargins{2, 3, 4, 5});
  b.SetHotMargins(true);
  EXPECT_EQ(b.ClientRect(), (TRect{-2, -3, 24, 15}));
  b.SetBounds(0, 0, 30, 10);
  EXPECT_EQ(b.ClientRect(), (TRect{-2, -3, 34, 15}));
  b.SetHotMargins(false);
  EXPECT_EQ(b.ClientRect(), (TRect{0, 0, 30, 10}));
}

TEST(Scaling, QuickFontHeightIsScaledAndCapped) {
  struct TCase {
    float Height;
    int32_t M, D;
    float Expected;
  };
  // 700 * 3/2 is 1050 and is capped at 1000; 13 * 1/2 keeps its fraction as 6.5; 1 * 1/4 is raised
  // to the minimum of 1.
  for (TCase c : {TCase{700, 3, 2, 1000}, TCase{12, 3, 2, 18}, TCase{13, 1, 2, 6.5f}, TCase{1, 1, 4, 1}}) {
    TBox b(nullptr, kRed);
    // Needed because ChangeScale leaves a font alone while ParentFont is set.
    b.SetParentFont(false);
    b.QuickFont()->SetHeight(c.Height);
    b.ChangeScale(c.M, c.D);
    EXPECT_FLOAT_EQ(b.QuickFont()->Height(), c.Expected) << c.Height;
    TWinBox w(nullptr, kRed);
    w.SetParentFont(false);
    w.QuickFont()->SetHeight(c.Height);
    w.ChangeScale(c.M, c.D);
    EXPECT_FLOAT_EQ(w.QuickFont()->Height(), c.Expected) << c.Height;
  }
  // An inherited font is not scaled.
  TBox b(nullptr, kRed);
  b.QuickFont()->SetHeight(700);
  EXPECT_TRUE(b.ParentFont());
  b.ChangeScale(3, 2);
  EXPECT_FLOAT_EQ(b.QuickFont()->Height(), 700);
}

// The margins scale along with the size: the client rectangle goes from {-2,-2,24,14} to
// {-3,-3,36,21}.
TEST(Scaling, ClientRectangleExtentsScale) {
  TBox b(nullptr, kRed);
  b.SetBounds(0, 0, 20, 10);
  b.SetMargins(TMargins{2, 2, 4, 4});
  b.SetHotMargins(true);
  b.ChangeScale(3, 2);
  EXPECT_EQ(b.Width(), 30);
  EXPECT_EQ(b.ClientRect(), (TRect{-3, -3, 36, 21}));
}

// A child follows its parent's font until it is given one of its own. From then on ParentFont is
// false and the parent's change to 50 no longer reaches it.
TEST(Fonts, ParentQuickFontIsInherited) {
  TRootForm f;
  TBox* child = AddBox(f.Root, kRed, {0, 0, 10, 10});
  TQuickFont big;
  big.SetHeight(40);
  f.Root->SetQuickFont(big);
  EXPECT_FALSE(f.Root->ParentFont());
  EXPECT_FLOAT_EQ(child->QuickFont()->Height(), 40);
  EXPECT_TRUE(child->ParentFont());
  TQuickFont small;
  small.SetHeight(9);
  child->SetQuickFont(small);
  EXPECT_FALSE(child->ParentFont());
  big.SetHeight(50);
  f.Root->SetQuickFont(big);
  EXPECT_FLOAT_EQ(child->QuickFont()->Height(), 9);
}

// Font objects are created on demand; neither parenting a tree nor painting controls that draw no
// text may create one.
TEST(Fonts, ParentingATreeCreatesNoFont) {
  TRootForm f;
  auto* panel = new TWinBox(nullptr, kBlue);
  panel->SetBounds(0, 0, 50, 50);
  AddBox(panel, kRed, {0, 0, 10, 10});
  auto* inner = new TWinBox(panel, kRed);
  inner->SetParent(panel);
  panel->SetParent(f.Root);
  f.ShowAndPaint();
  EXPECT_FALSE(panel->HasQuickFont());
  EXPECT_FALSE(inner->HasQuickFont());
  EXPECT_FALSE(f.Root->HasQuickFont());
}

// With no visible window there is nothing to animate, so the end values apply immediately: alpha
// 100 when dimmed, 256 when not.
TEST(Dimming, AtOnceWhenNotShown) {
  TBox b(nullptr, kRed);
  b.SetShowDisabled(true);
  EXPECT_FALSE(b.Animating());
  EXPECT_EQ(b.FDimAmount, 1.0f);
  EXPECT_EQ(b.PaintAlpha(), 100);
  b.SetShowDisabled(false);
  EXPECT_EQ(b.PaintAlpha(), 256);
}

TEST(Dimming, FadesInAbout600MsWhenShown) {
  SetAnimationInterval(10);
  TRootForm f;
  TBox* b = AddBox(f.Root, kRed, {0, 0, 10, 10});
  f.ShowAndPaint();
  b->SetShowDisabled(true);
  ASSERT_TRUE(b->Animating());
  EXPECT_EQ(b->PaintAlpha(), 256);
  const int32_t interval = AnimClockInterval();
  ASSERT_GT(interval, 0);
  int32_t elapsed = 0;
  // Ticks are driven by hand and each counts as one clock interval, so the result doesn't depend
  // on real time. The 2000 limit ends the loop if the fade never finishes.
  while (b->FDimAmount < 0.99f && elapsed < 2000) {
    b->DimTick();
    elapsed += interval;
  }
  EXPECT_NEAR(elapsed, 600, interval);
  // The first loop stops at 0.99; these ticks carry the amount to exactly 1.
  while (b->Animating() && elapsed < 2000) {
    b->DimTick();
    elapsed += interval;
  }
  EXPECT_EQ(b->FDimAmount, 1.0f);
  EXPECT_EQ(b->PaintAlpha(), 100);
  // Brightening runs on 300 ms.
  b->SetShowDisabled(false);
  // Brightening uses negative amounts that rise towards 0, so the sign tells the direction.
  EXPECT_LT(b->FDimAmount, 0);
  elapsed = 0;
  while (b->Animating() && elapsed < 2000) {
    b->DimTick();
    elapsed += interval;
  }
  EXPECT_EQ(b->PaintAlpha(), 256);
  EXPECT_NEAR(elapsed, 330, 2 * interval);
}

// Alpha falls by 156 over the full range and ignores the sign: at -0.5 it is 256 - 78 = 178. A
// step snaps to 1 or 0 once it is close enough, which is what ends the animation.
TEST(Dimming, StepAndAlpha) {
  EXPECT_EQ(DimAlpha(0), 256);
  EXPECT_EQ(DimAlpha(1), 100);
  EXPECT_EQ(DimAlpha(-0.5f), 178);
  EXPECT_EQ(DimStep(0.995f, 10), 1.0f);
  EXPECT_EQ(DimStep(-0.006f, 10), 0.0f);
  EXPECT_LT(DimStep(-0.5f, 10), 0.0f);
}

// The text splits at the first bar only. A leading bar gives an empty short hint, and further bars
// stay in the long one.
TEST(Hints, ShortAndLongParts) {
  EXPECT_EQ(QuickLongHint(u"|^^Escape^Close"), u"^^Escape^Close");
  EXPECT_EQ(QuickShortHint(u"|^^Escape^Close"), u"");
  EXPECT_EQ(QuickShortHint(u"Short|Long|more"), u"Short");
  EXPECT_EQ(QuickLongHint(u"Short|Long|more"), u"Long|more");
}

// Sizes scale from 96 PPI, so 32 at 144 gives 48, and a PPI of 0 leaves the size as it is. The
// glyph is half the cursor's height, up to 64: 400 gives 64, not 200.
TEST(Cursors, SizesFollowCursorsPPI) {
  EXPECT_EQ(CursorSizeFor(144, 32), 48);
  EXPECT_EQ(CursorGlyphHeight(48), 24);
  EXPECT_EQ(CursorSizeFor(96, 32), 32);
  EXPECT_EQ(CursorGlyphHeight(32), 16);
  EXPECT_EQ(CursorSizeFor(0, 40), 40);
  EXPECT_EQ(CursorGlyphHeight(400), 64);
  for (int32_t ppi : {144, 96}) {
    ResetToolkitCursors();
    int32_t saved = CursorsPPI;
    CursorsPPI = ppi;
    // A base size of 32 scaled by ppi / 96 is ppi / 3: 48 and 32.
    EXPECT_EQ(ToolkitCursorSize(), ppi / 3);
    HCURSOR c = MakeFontCursor(u'Z', kNoCursorInstall, -1, nullptr);
    ASSERT_NE(c, nullptr);
    ICONINFO ii{};
    // GetIconInfo hands out copies of both bitmaps, which the caller must delete separately from
    // the cursor.
    ASSERT_TRUE(GetIconInfo(c, &ii));
    BITMAP bm{};
    GetObjectW(ii.hbmMask, sizeof(bm), &bm);
    EXPECT_EQ(bm.bmWidth % 16, 0);
    EXPECT_GT(bm.bmWidth, 0);
    EXPECT_LT(int32_t(ii.xHotspot), bm.bmWidth);
    EXPECT_LT(int32_t(ii.yHotspot), bm.bmWidth);
    // The glyph is drawn: white inside a black outline.
    ASSERT_NE(ii.hbmColor, nullptr);
    std::vector<uint32_t> px(size_t(bm.bmWidth) * bm.bmWidth);
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof(bi.bmiHeader);
    bi.bmiHeader.biWidth = bm.bmWidth;
    // A negative height asks for rows from top to bottom. The width is used for both directions
    // because the cursor is square.
    bi.bmiHeader.biHeight = -bm.bmWidth;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    HDC screen = GetDC(nullptr);
    GetDIBits(screen, ii.hbmColor, 0, bm.bmWidth, px.data(), &bi, DIB_RGB_COLORS);
    ReleaseDC(nullptr, screen);
    int32_t white = 0, black = 0;
    for (uint32_t p : px) {
      // Only fully opaque pixels are counted; antialiased edges have other values.
      if (p == 0xFFFFFFFFu) ++white;
      if (p == 0xFF000000u) ++black;
    }
    EXPECT_GT(white, 0) << ppi;
    EXPECT_GT(black, 0) << ppi;
    DeleteObject(ii.hbmMask);
    if (ii.hbmColor) DeleteObject(ii.hbmColor);
    DestroyCursor(c);
    CursorsPPI = saved;
  }
  ResetToolkitCursors();
}

TEST(Cursors, BuildInstallsAndResetRestores) {
  HCURSOR sysArrow = Screen().Cursors(crArrow);
  BuildToolkitCursors();
  EXPECT_NE(Screen().Cursors(200), nullptr);
  EXPECT_NE(Screen().Cursors(crArrow), sysArrow);
  // The text cursor is not replaced by the build, so it is still the system's.
  EXPECT_EQ(Screen().Cursors(crIBeam), LoadCursorW(nullptr, IDC_IBEAM));
  ResetToolkitCursors();
  // LoadCursorW returns a shared handle for system cursors, so comparing handles is valid.
  EXPECT_EQ(Screen().Cursors(crArrow), LoadCursorW(nullptr, IDC_ARROW));
}

TEST(Metrics, TreeGetsTheSetAndMainMetricsScales) {
  InitDispMetrics();
  TRootForm f;
  TBox* b = AddBox(f.Root, kRed, {0, 0, 10, 10});
  TDispMetrics custom;
  // Canvases hold the address of the set, not a copy, so custom has to outlive its use.
  SetDispMetricsTree(f.Root, &custom);
  EXPECT_EQ(b->QuickCanvas()->DispMetrics, &custom);
  // A child inserted later gets its parent's set.
  TBox* late = AddBox(f.Root, kRed, {0, 0, 10, 10});
  EXPECT_EQ(late->QuickCanvas()->DispMetrics, &custom);
  ASSERT_NE(MainMetrics, nullptr);
  UseMainMetrics(f.Root);
  EXPECT_EQ(b->QuickCanvas()->DispMetrics, MainMetrics);
  // For example, at 144 PPI the width of 120 becomes 180.
  EXPECT_EQ(f.Root->Width(), MulDivRound(120, MainMetrics->PPI, 96));
}

TEST(Content, BoundsSkipNoScrollAndScrollMovesTheRest) {
  TRootForm f;
  TBox* a = AddBox(f.Root, kRed, {10, 10, 20, 20});
  TBox* fixed = AddBox(f.Root, kRed, {100, 60, 110, 70});
  fixed->SetNoScroll(true);
  TBox* c = AddBox(f.Root, kRed, {30, 5, 40, 50});
  // The union of {10,10,20,20} and {30,5,40,50}; the NoScroll box is left out. Passing true
  // extends it to the origin.
  EXPECT_EQ(f.Root->ContentBounds(), (TRect{10, 5, 40, 50}));
  EXPECT_EQ(f.Root->ContentBounds(true), (TRect{0, 0, 40, 50}));
  f.ShowAndPaint();
  // Moves the children by -5 across and 3 down, so a goes from 10 to 5 and c from 5 to 8, while
  // the fixed box stays.
  f.Root->ScrollChildren(-5, 3, 0);
  EXPECT_EQ(a->Left(), 5);
  EXPECT_EQ(c->Top(), 8);
  EXPECT_EQ(fixed->Left(), 100);
  EXPECT_FALSE(f.Root->List()->Valid);
}

}  // namespace

namespace {

// A windowed control reaches the same end alpha of 100, and also jumps there at once when it has
// no parent to be shown in.
TEST(Dimming, WindowedControlDimsOnTheSameCurve) {
  SetAnimationInterval(10);
  TRootForm f;
  auto* w = new TWinBox(f.Root, kBlue);
  w->SetBounds(0, 0, 20, 20);
  w->SetParent(f.Root);
  f.ShowAndPaint();
  w->StartDimming(true);
  ASSERT_TRUE(w->Animating());
  int32_t ticks = 0;
  // The tick limit keeps a fade that never ends from hanging the test.
  while (w->Animating() && ticks < 500) {
    w->DimTick();
    ++ticks;
  }
  EXPECT_EQ(w->PaintAlpha(), 100);
  EXPECT_FALSE(f.Root->List()->Valid);  // crossing 256 on an opaque control changes the tree
  TWinBox alone(nullptr, kBlue);
  alone.StartDimming(true);
  EXPECT_FALSE(alone.Animating());
  EXPECT_EQ(alone.PaintAlpha(), 100);
}

TEST(Scrolling, WindowAreaInvalidatesOrScrolls) {
  TScene s;
  s.Form.ShowAndPaint();
  HWND h = s.Form.Root->Handle();
  ValidateRect(h, nullptr);
  // Bit 1 alone: the rectangle is invalidated, nothing moves.
  s.Form.Root->ScrollWindowArea(TRect{0, 0, 30, 20}, 5, 0, 2);
  RECT u{};
  ASSERT_TRUE(GetUpdateRect(h, &u, FALSE));
  EXPECT_EQ(u.right, 30);
  EXPECT_EQ(u.bottom, 20);
  ValidateRect(h, nullptr);
  // A real scroll leaves the uncovered strip to repaint.
  s.Form.Root->ScrollWindowArea(TRect{0, 0, 50, 50}, 4, 0, 0);
  ASSERT_TRUE(GetUpdateRect(h, &u, FALSE));
  EXPECT_EQ(u.left, 0);
  EXPECT_EQ(u.right, 4);
  ValidateRect(h, nullptr);
  // Children without NoScroll move, windows included.
  s.Cover->SetNoScroll(true);
  s.Form.Root->ScrollChildren(0, 2, 0);
  EXPECT_EQ(s.Red->Top(), 12);
  EXPECT_EQ(s.Cover->Top(), 30);
  EXPECT_EQ(s.Blue->Top(), 12);
  RECT wr{};
  GetWindowRect(s.Blue->Handle(), &wr);
  // Compares the actual window position, since updating Top alone would leave the window behind.
  EXPECT_EQ(wr.top - kFormY, 12);
}

}  // namespace

namespace {

TEST(Painting, TransparentBufferedControlOutsideAListGetsItsParentsBackground) {
  TRootForm f;
  // A windowed parent that is neither a root nor buffered: its windowless
  // children paint themselves through their own scratch bitmaps.
  auto* plain = new TWinBox(&f, kGreen);
  plain->SetBounds(10, 10, 60, 40);
  plain->SetParent(&f);
  // The root would otherwise lie on the same form as the parent under test.
  f.Root->Hide();
  TBox* glass = AddBox(plain, kRed, {10, 10, 30, 30});
  // Leaves the right half unpainted. The box spans 10..30 in its parent, so column 12 must be red
  // and column 25 must show the parent's green.
  glass->LeftHalfOnly = true;
  // Adds to the flags already set. Buffering gives the control a scratch bitmap, which has to be
  // filled with the parent's background before a transparent control paints on it.
  SetPaintFlags(glass, GetPaintFlags(glass) | pfBuffered | pfTransparent);
  f.ShowAndPaint();
  UpdateWindow(plain->Handle());
  EXPECT_GE(glass->Paints, 1);
  EXPECT_EQ(PixelAt(plain->Handle(), 12, 20), Rgb(kRed));
  EXPECT_EQ(PixelAt(plain->Handle(), 25, 20), Rgb(kGreen));
}

}  // namespace
