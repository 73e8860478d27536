/*
 * Drives the controls with window messages and checks who receives clicks, context menus, captured
 * mouse input, dropped files and focus. Each test builds its own TRootForm, adds children before
 * showing it, then sends messages to a real window handle. Boxes without a window get their mouse
 * input through the root's handle, and their Log or handlers record what arrived. Capture and
 * focus belong to the thread, so the tests that take the capture also release it.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <shellapi.h>
#include <shlobj.h>

#include "ControlsSupport.h"

namespace {

// Parent is both owner and visual parent. A box added later lies above earlier ones, which the hit
// tests rely on.
TBox* AddBox(TWinControl* Parent, TRect R, const char* Id) {
  auto* b = new TBox(Parent, 0xFF000000u, Id);
  b->SetBounds(R.Left, R.Top, R.Width(), R.Height());
  b->SetParent(Parent);
  return b;
}

TEST(HitTest, ControlWithoutSolidLetsClicksThrough) {
  TRootForm f;
  TBox* under = AddBox(f.Root, {10, 10, 50, 50}, "under");
  TBox* over = AddBox(f.Root, {0, 0, 60, 60}, "over");
  f.ShowAndPaint();
  EXPECT_EQ(f.Root->ControlAtPos(TPoint{20, 20}, false), over);
  over->SetSolid(false);
  EXPECT_TRUE(over->ControlStyle() & csNoStdEvents);
  EXPECT_EQ(f.Root->ControlAtPos(TPoint{20, 20}, false), under);
  // Button messages carry client coordinates of the root; the box logs its own, so 20,20 less its
  // corner at 10,10 gives 10,10.
  SendMessageW(f.Root->Handle(), WM_LBUTTONDOWN, MK_LBUTTON, XY(20, 20));
  SendMessageW(f.Root->Handle(), WM_LBUTTONUP, 0, XY(20, 20));
  ASSERT_EQ(under->Log.size(), 2u);
  EXPECT_EQ(under->Log[0], "down 0 10,10");
  EXPECT_TRUE(over->Log.empty());
  over->SetSolid(true);
  EXPECT_FALSE(over->ControlStyle() & csNoStdEvents);
  EXPECT_EQ(f.Root->ControlAtPos(TPoint{20, 20}, false), over);
}

// HTTRANSPARENT makes the system offer the point to the window beneath. WM_NCHITTEST takes screen
// coordinates, hence the form's position is added.
TEST(HitTest, WindowedControlWithoutSolidIsTransparentToTheSystem) {
  TRootForm f;
  auto* w = new TWinBox(f.Root, 0xFF000000u);
  w->SetBounds(10, 10, 30, 30);
  w->SetParent(f.Root);
  f.ShowAndPaint();
  EXPECT_EQ(SendMessageW(w->Handle(), WM_NCHITTEST, 0, XY(kFormX + 15, kFormY + 15)), HTCLIENT);
  SetPaintFlags(w, GetPaintFlags(w) & ~pfSolid);
  EXPECT_EQ(SendMessageW(w->Handle(), WM_NCHITTEST, 0, XY(kFormX + 15, kFormY + 15)), HTTRANSPARENT);
}

// A right press arms the control under it, and a menu request opens a menu only over that control.
// Setting Handled ends the request in the handler, so no real menu blocks the test.
TEST(ContextMenu, OnlyTheControlThatTookThePressOpensOne) {
  TRootForm f;
  TBox* a = AddBox(f.Root, {0, 0, 40, 40}, "a");
  TBox* b = AddBox(f.Root, {50, 0, 90, 40}, "b");
  int32_t aMenus = 0, bMenus = 0;
  a->OnContextPopup = [&](TObject*, TPoint, bool& Handled) {
    ++aMenus;
    Handled = true;
  };
  b->OnContextPopup = [&](TObject*, TPoint, bool& Handled) {
    ++bMenus;
    Handled = true;
  };
  f.ShowAndPaint();
  HWND h = f.Root->Handle();
  auto menuAt = [&](int32_t X, int32_t Y) {
    return SendMessageW(h, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(h), XY(kFormX + X, kFormY + Y));
  };
  // Down on a, up (and the menu request) on b: nothing opens.
  SendMessageW(h, WM_RBUTTONDOWN, MK_RBUTTON, XY(10, 10));
  // The message still returns 1 although neither handler ran.
  EXPECT_EQ(menuAt(60, 10), 1);
  EXPECT_EQ(aMenus + bMenus, 0);
  // Down and up on b: b's menu.
  SendMessageW(h, WM_RBUTTONDOWN, MK_RBUTTON, XY(60, 10));
  menuAt(60, 10);
  EXPECT_EQ(bMenus, 1);
  EXPECT_EQ(aMenus, 0);
  // The arming is used up by one menu.
  menuAt(60, 10);
  EXPECT_EQ(bMenus, 1);
}

TEST(Capture, WindowedControlLosingTheCaptureGetsAMouseUp) {
  TRootForm f;
  auto* w = new TWinBox(f.Root, 0xFF000000u);
  w->SetBounds(10, 10, 30, 30);
  w->SetParent(f.Root);
  f.ShowAndPaint();
  HWND other = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(other, nullptr);
  SetCaptureControl(w);
  ASSERT_EQ(GetCapture(), w->Handle());
  // Moving the capture to another window makes the system tell the old one. The control then gets
  // a left button up at -1,-1, outside its area, so a press does not stay open.
  SetCapture(other);
  ASSERT_EQ(w->Log.size(), 1u);
  EXPECT_EQ(w->Log[0], "up 0 -1,-1");
  ReleaseCapture();
  // The capture target keeps its drag through a loss.
  w->Log.clear();
  SetCaptureTarget(w);
  EXPECT_EQ(CaptureTarget(), w);
  EXPECT_EQ(GetCapture(), w->Handle());
  SetCapture(other);
  EXPECT_TRUE(w->Log.empty());
  ReleaseCapture();
  ReleaseCaptureTarget(w);
  EXPECT_EQ(CaptureTarget(), nullptr);
  DestroyWindow(other);
}

TEST(Capture, TargetIsClearedWhenItsControlIsFreed) {
  TRootForm f;
  TBox* b = AddBox(f.Root, {0, 0, 10, 10}, "b");
  f.ShowAndPaint();
  SetCaptureTarget(b);
  EXPECT_EQ(CaptureTarget(), b);
  b->Free();
  // Left in place, the target would point to a freed control.
  EXPECT_EQ(CaptureTarget(), nullptr);
  ReleaseCapture();
}

}  // namespace

namespace {

// Builds the block a WM_DROPFILES message carries: a DROPFILES header, then the names. Each name
// in Files must end with its own null; the extra one copied from c_str ends the list. The test
// does not free the block, as the receiver of a drop does that with DragFinish.
HDROP MakeDrop(const std::wstring& Files, POINT At) {
  size_t bytes = sizeof(DROPFILES) + (Files.size() + 1) * sizeof(wchar_t);
  HGLOBAL g = GlobalAlloc(GHND, bytes);
  auto* d = static_cast<DROPFILES*>(GlobalLock(g));
  d->pFiles = sizeof(DROPFILES);
  d->pt = At;
  d->fNC = FALSE;
  d->fWide = TRUE;
  std::memcpy(reinterpret_cast<uint8_t*>(d) + sizeof(DROPFILES), Files.c_str(), (Files.size() + 1) * sizeof(wchar_t));
  GlobalUnlock(g);
  return static_cast<HDROP>(g);
}

TEST(DropFiles, HandlerGetsTheNamesAndThePoint) {
  TRootForm f;
  auto* target = new TExtraQuickCustomControl(f.Root);
  target->SetBounds(0, 0, 50, 50);
  target->SetParent(f.Root);
  f.ShowAndPaint();
  EXPECT_FALSE(GetWindowLongW(target->Handle(), GWL_EXSTYLE) & WS_EX_ACCEPTFILES);
  std::vector<String> got;
  TPoint at{};
  target->SetOnDropFiles([&](TObject*, const std::vector<String>& Files, TPoint P) {
    got = Files;
    at = P;
  });
  EXPECT_TRUE(GetWindowLongW(target->Handle(), GWL_EXSTYLE) & WS_EX_ACCEPTFILES);
  // The nulls are added by hand because building a string from a literal stops at its terminator.
  std::wstring names = std::wstring(L"C:\\a.txt") + L'\0' + L"C:\\music\\b.wav" + L'\0';
  SendMessageW(target->Handle(), WM_DROPFILES, reinterpret_cast<WPARAM>(MakeDrop(names, POINT{5, 6})), 0);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0], u"C:\\a.txt");
  EXPECT_EQ(got[1], u"C:\\music\\b.wav");
  EXPECT_EQ(at.X, 5);
  EXPECT_EQ(at.Y, 6);
  // Accepting files follows the handler on a window that already exists: setting one turns the
  // style on, removing it turns it off.
  target->SetOnDropFiles(nullptr);
  EXPECT_FALSE(GetWindowLongW(target->Handle(), GWL_EXSTYLE) & WS_EX_ACCEPTFILES);
}

TEST(Focus, KillFocusGivesItBackToTheForm) {
  TRootForm f;
  auto* w = new TWinBox(f.Root, 0xFF000000u);
  w->SetBounds(0, 0, 20, 20);
  w->SetParent(f.Root);
  f.ShowAndPaint();
  SetForegroundWindow(f.Handle());
  ::SetFocus(w->Handle());
  ASSERT_EQ(GetFocus(), w->Handle());
  w->KillFocus();
  EXPECT_EQ(GetFocus(), f.Handle());
  // Without the focus nothing moves.
  ::SetFocus(f.Root->Handle());
  // The root has the focus now, so a call on w must not take it away.
  w->KillFocus();
  EXPECT_EQ(GetFocus(), f.Root->Handle());
}

}  // namespace
