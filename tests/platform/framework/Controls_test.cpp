/*
 * Drives controls with real window messages and checks the result in their logs, bounds, colours
 * and pixels. A test sends a message to the form's window in client coordinates; the form finds
 * the windowless child concerned and hands it the message in the child's own coordinates, while a
 * windowed child receives messages through its own window. Capture, the control under the mouse
 * and the table of gesture functions are state outside the form, so a test that changes them must
 * put them back or, for the capture, rely on TearDown.
 */
#include <gtest/gtest.h>

#include <tpcshrd.h>

#include "platform/framework/Menus.h"
#include "tests/platform/framework/TestSupport.h"

namespace {

class ControlsTest : public ::testing::Test {
protected:
  void SetUp() override {
    Form = new TTestForm;
    Form->Show();
    Pump();
  }
  // Deleting the form frees the spies it owns. Host may stay set only while its window exists; a
  // test that destroys that window itself must clear it. The final release keeps a capture left by
  // one test out of the next.
  void TearDown() override {
    delete Form;
    if (Host) DestroyWindow(Host);
    ReleaseCapture();
    Pump();
  }
  // The form owns the spy even when Parent is another control, so tests need not delete it. Bounds
  // are set before the parent, which therefore meets the child at its final place.
  TSpy* Spy(const char* Id, TRect B, TWinControl* Parent = nullptr) {
    auto* s = new TSpy(Form, Id);
    s->SetBoundsRect(B);
    s->SetParent(Parent ? Parent : Form);
    return s;
  }
  LRESULT Send(UINT Msg, WPARAM WParam, int32_t X, int32_t Y) {
    return SendMessageW(Form->Handle(), Msg, WParam, XY(X, Y));
  }
  void Click(int32_t X, int32_t Y) {
    Send(WM_LBUTTONDOWN, MK_LBUTTON, X, Y);
    Send(WM_LBUTTONUP, 0, X, Y);
  }
  // A window that is not ours, as a host's would be.
  HWND MakeHost() {
    Host = CreateWindowExW(0, L"STATIC", L"host", WS_POPUP | WS_VISIBLE, 300, 300, 100, 100, nullptr, nullptr,
                           nullptr, nullptr);
    return Host;
  }
  TTestForm* Form = nullptr;
  HWND Host = nullptr;
};

// A windowed control that records the loss of capture and its keys.
class TWinSpy : public TCustomControl {
public:
  using TCustomControl::TCustomControl;
  std::vector<std::string> Log;
  TColor Fill = clNone;
  bool HandleWheel = false;

protected:
  void WMCaptureChanged(TMessage& M) override {
    Log.push_back("capture changed");
    TCustomControl::WMCaptureChanged(M);
  }
  void Paint() override {
    if (Fill == clNone) return;
    Canvas()->Brush()->SetColor(Fill);
    Canvas()->FillRect(ClientRect());
  }
  bool DoMouseWheel(TShiftState S, int32_t Delta, TPoint P) override {
    Log.push_back("wheel " + std::to_string(Delta));
    // False lets the wheel go on to the parent; true stops it here.
    return HandleWheel;
  }
};

TEST_F(ControlsTest, MouseGoesToTheFrontmostSolidEnabledVisibleChild) {
  TSpy* a = Spy("a", Bounds(10, 10, 100, 50));
  TSpy* b = Spy("b", Bounds(60, 30, 100, 50));
  TSpy* c = Spy("c", Bounds(0, 0, 40, 40));
  c->Solid = false;  // lets clicks through
  // Rows build on one another, since a Setup changes the state left by the rows before. The order
  // of creation puts b in front of a, and c covers (0,0) to (40,40) in front of both. Point
  // (70,40) is (10,10) inside b and (60,30) inside a, so the expected text shows which control
  // received it.
  struct Row {
    std::function<void()> Setup;
    TPoint At;
    std::string Who, Expected;
  } rows[] = {
      {nullptr, {70, 40}, "b", "down 0 10,10"},
      {nullptr, {20, 20}, "a", "down 0 10,10"},
      {nullptr, {5, 5}, "form", "form down 5,5"},
      {nullptr, {150, 70}, "b", "down 0 90,40"},
      {[&] { b->SetEnabled(false); }, {70, 40}, "a", "down 0 60,30"},
      {[&] { b->SetEnabled(true), b->Hide(); }, {70, 40}, "a", "down 0 60,30"},
      {[&] { b->Show(), a->BringToFront(); }, {70, 40}, "a", "down 0 60,30"},
      {[&] { a->SendToBack(); }, {70, 40}, "b", "down 0 10,10"},
  };
  for (const Row& r : rows) {
    if (r.Setup) r.Setup();
    a->Log.clear(), b->Log.clear(), c->Log.clear(), Form->Log.clear();
    Send(WM_LBUTTONDOWN, MK_LBUTTON, r.At.X, r.At.Y);
    // Ends the capture taken by the press; otherwise the next row's press would still belong to
    // the holder.
    Send(WM_LBUTTONUP, 0, r.At.X, r.At.Y);
    std::string got = r.Who == "a" ? a->Log.front() : r.Who == "b" ? b->Log.front() : Form->Log.front();
    EXPECT_EQ(got, r.Expected) << r.At.X << "," << r.At.Y;
    EXPECT_TRUE(c->Log.empty());
  }
}

TEST_F(ControlsTest, PressCapturesMovesAndReleaseForTheHolder) {
  TSpy* a = Spy("a", Bounds(10, 10, 50, 50));
  TSpy* b = Spy("b", Bounds(100, 10, 50, 50));
  Send(WM_LBUTTONDOWN, MK_LBUTTON, 20, 20);
  EXPECT_EQ(GetCaptureControl(), a);
  EXPECT_EQ(GetCapture(), Form->Handle());
  // The point lies over b, yet a holds the capture: (120,30) less a's corner (10,10) gives
  // (110,20).
  Send(WM_MOUSEMOVE, MK_LBUTTON, 120, 30);
  EXPECT_EQ(a->Last(), "move 110,20");
  for (const std::string& e : b->Log) EXPECT_NE(e.substr(0, 4), "move");
  Send(WM_LBUTTONUP, 0, 120, 30);
  EXPECT_EQ(a->Last(), "up 0 110,20");  // released outside: no click
  EXPECT_EQ(std::count(a->Log.begin(), a->Log.end(), "click"), 0);
  EXPECT_EQ(GetCapture(), nullptr);
  EXPECT_EQ(GetCaptureControl(), nullptr);
  a->Log.clear();
  Click(30, 30);
  EXPECT_EQ(a->Log, (std::vector<std::string>{"down 0 20,20", "click", "up 0 20,20"}));
}

TEST_F(ControlsTest, CaptureIsReleasedOnlyByTheControlThatHoldsIt) {
  TSpy* a = Spy("a", Bounds(10, 10, 50, 50));
  TSpy* b = Spy("b", Bounds(100, 10, 50, 50));
  // The host holds the capture: none of our releases touches it.
  HWND host = MakeHost();
  SetCapture(host);
  // Three ways to release, tried while no control of ours holds the capture. If one of them called
  // the system's ReleaseCapture without checking the holder, the host would lose its capture.
  a->SetMouseCapture(false);
  ReleaseCaptureControl(a);
  SetCaptureControl(nullptr);
  EXPECT_EQ(GetCapture(), host);
  ReleaseCapture();
  // a holds it: b cannot give it back.
  Send(WM_LBUTTONDOWN, MK_LBUTTON, 20, 20);
  ASSERT_EQ(GetCaptureControl(), a);
  b->SetMouseCapture(false);
  ReleaseCaptureControl(b);
  EXPECT_EQ(GetCaptureControl(), a);
  EXPECT_EQ(GetCapture(), Form->Handle());
  a->SetMouseCapture(false);
  EXPECT_EQ(GetCapture(), nullptr);
}

TEST_F(ControlsTest, LossOfCaptureReachesWindowlessAndWindowedHolders) {
  TSpy* a = Spy("a", Bounds(10, 10, 50, 50));
  TSpy* b = Spy("b", Bounds(100, 10, 50, 50));
  HWND host = MakeHost();

  // The host takes the capture from a windowless holder: it gets a mouse-up at (-1, -1).
  Send(WM_LBUTTONDOWN, MK_LBUTTON, 20, 20);
  ASSERT_EQ(GetCaptureControl(), a);
  SetCapture(host);
  // A mouse-up at a point outside lets the control drop its pressed state without firing a click.
  EXPECT_EQ(a->Last(), "up 0 -1,-1");
  EXPECT_EQ(std::count(a->Log.begin(), a->Log.end(), "click"), 0);
  EXPECT_EQ(GetCaptureControl(), nullptr);
  EXPECT_EQ(GetCapture(), host);
  ReleaseCapture();

  // Another windowless control of the same window takes it: the system sends nothing, we do.
  Send(WM_LBUTTONDOWN, MK_LBUTTON, 20, 20);
  a->Log.clear();
  SetCaptureControl(b);
  EXPECT_EQ(a->Last(), "up 0 -1,-1");
  EXPECT_EQ(GetCaptureControl(), b);
  b->SetMouseCapture(false);

  // A windowed holder hears WM_CAPTURECHANGED.
  auto* w = new TWinSpy(Form);
  w->SetBounds(10, 70, 50, 20);
  w->SetParent(Form);
  SendMessageW(w->Handle(), WM_LBUTTONDOWN, MK_LBUTTON, XY(5, 5));
  ASSERT_EQ(GetCaptureControl(), w);
  SetCapture(host);
  ASSERT_FALSE(w->Log.empty());
  EXPECT_EQ(w->Log.back(), "capture changed");
  EXPECT_EQ(GetCaptureControl(), nullptr);
}

TEST_F(ControlsTest, MouseEnterAndLeaveFollowTheControlUnderTheMouse) {
  TSpy* a = Spy("a", Bounds(10, 10, 50, 50));
  TSpy* b = Spy("b", Bounds(100, 10, 50, 50));
  Send(WM_MOUSEMOVE, 0, 20, 20);
  EXPECT_EQ(a->Log, (std::vector<std::string>{"enter", "move 10,10"}));
  EXPECT_EQ(MouseControl(), a);
  Send(WM_MOUSEMOVE, 0, 120, 20);
  EXPECT_EQ(a->Last(), "leave");
  EXPECT_EQ(b->Log.front(), "enter");
  // (180,90) is outside both spies, so b is left and the form itself is entered.
  Send(WM_MOUSEMOVE, 0, 180, 90);
  EXPECT_EQ(b->Last(), "leave");
  EXPECT_EQ(Form->Log.back(), "form enter");
  EXPECT_EQ(MouseControl(), Form);
  SendMessageW(Form->Handle(), WM_MOUSELEAVE, 0, 0);
  EXPECT_EQ(Form->Log.back(), "form leave");
  EXPECT_EQ(MouseControl(), nullptr);
  // A control freed under the mouse leaves no reference behind.
  Send(WM_MOUSEMOVE, 0, 20, 20);
  delete a;
  EXPECT_EQ(MouseControl(), nullptr);
}

class TRecordingMenu : public TPopupMenu {
public:
  using TPopupMenu::TPopupMenu;
  int32_t Opened = 0;
  // Replaces the base call and shows no menu, so the test does not wait for a user to close one.
  void Popup(int32_t X, int32_t Y) override {
    ++Opened;
    SetPopupPoint(TPoint{X, Y});
  }
};

TEST_F(ControlsTest, ContextMenuOpensTheMenuOfTheControlUnderThePoint) {
  TSpy* a = Spy("a", Bounds(10, 10, 50, 50));
  TSpy* b = Spy("b", Bounds(100, 10, 50, 50));
  auto* own = new TRecordingMenu(Form);
  auto* formMenu = new TRecordingMenu(Form);
  a->SetPopupMenu(own);
  b->SetPopupMenu(own);
  // Handled stops the search at b: neither b's own menu nor the form's opens.
  b->OnContextPopup = [](TObject*, TPoint, bool& Handled) { Handled = true; };
  Form->SetPopupMenu(formMenu);
  HWND h = Form->Handle();
  SendMessageW(h, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(h), ScreenXY(20, 25));
  EXPECT_EQ(own->Opened, 1);
  EXPECT_EQ(own->PopupComponent(), a);
  EXPECT_EQ(own->PopupPoint(), (TPoint{kFormX + 20, kFormY + 25}));
  SendMessageW(h, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(h), ScreenXY(120, 25));  // handled by b's event
  EXPECT_EQ(own->Opened, 1);
  EXPECT_EQ(formMenu->Opened, 0);
  SendMessageW(h, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(h), ScreenXY(180, 90));
  EXPECT_EQ(formMenu->Opened, 1);
  EXPECT_EQ(formMenu->PopupComponent(), Form);
  // a and b share this menu; freeing it must clear both references.
  delete own;
  EXPECT_EQ(a->PopupMenu(), nullptr);
  EXPECT_EQ(b->PopupMenu(), nullptr);
}

TEST_F(ControlsTest, ParentPaintsWindowlessChildrenBackToFrontInItsPaint) {
  Form->SetColor(clRed);  // the erased background
  // Fills the whole client area yellow, so red that remains shows a place the form was kept from
  // painting.
  Form->OnPaint = [this](TObject*) {
    Form->Canvas()->Brush()->SetColor(RGBColor(255, 255, 0));
    Form->Canvas()->FillRect(Form->ClientRect());
  };
  TSpy* opaque = Spy("opaque", Bounds(10, 10, 40, 40));
  opaque->Opaque(true);  // covers its area: the form does not paint under it (and it paints nothing)
  TSpy* blue = Spy("blue", Bounds(60, 10, 40, 40));
  blue->Fill = RGBColor(0, 0, 255);
  TSpy* lime = Spy("lime", Bounds(80, 20, 40, 40));
  lime->Fill = RGBColor(0, 255, 0);
  TSpy* hidden = Spy("hidden", Bounds(150, 10, 20, 20));
  hidden->Fill = RGBColor(255, 255, 255);
  hidden->Hide();
  auto* windowed = new TWinSpy(Form);
  windowed->SetBounds(120, 60, 40, 30);
  windowed->Fill = RGBColor(255, 255, 255);
  windowed->SetParent(Form);
  Form->Repaint();
  windowed->Repaint();
  HWND h = Form->Handle();
  // PixelAt gives red in the high byte, so yellow reads as 0xFFFF00.
  EXPECT_EQ(PixelAt(h, 5, 5), 0xFFFF00u);
  EXPECT_EQ(PixelAt(h, 20, 20), 0xFF0000u);
  EXPECT_EQ(PixelAt(h, 65, 15), 0x0000FFu);
  EXPECT_EQ(PixelAt(h, 90, 30), 0x00FF00u);  // the front one where they overlap
  EXPECT_EQ(PixelAt(h, 155, 15), 0xFFFF00u);
  EXPECT_EQ(hidden->Paints, 0);
  EXPECT_EQ(PixelAt(h, 130, 70), 0xFFFFFFu);
  lime->Hide();
  // Hiding lime only marks its area for painting; Update paints it now, and blue, at (60,10) to
  // (100,50), appears where lime covered it.
  Form->Update();
  EXPECT_EQ(PixelAt(h, 90, 30), 0x0000FFu);
}

TEST_F(ControlsTest, FontColourAndShowHintComeFromTheParentUntilSetOwn) {
  Form->Font()->SetName(u"Arial");
  Form->Font()->SetHeight(-13);
  auto* panel = new TWinSpy(Form);
  panel->SetParent(Form);
  TSpy* inner = Spy("inner", Bounds(0, 0, 10, 10), panel);
  TSpy* own = Spy("own", Bounds(10, 0, 10, 10), panel);
  // Changing the font directly makes the control stop following its parent; SetParentFont(true)
  // below drops the own height and takes -20 again.
  own->Font()->SetHeight(-30);
  EXPECT_FALSE(own->ParentFont());
  EXPECT_EQ(inner->Font()->Name(), u"Arial");
  Form->Font()->SetHeight(-20);
  EXPECT_EQ(panel->Font()->Height(), -20);
  EXPECT_EQ(inner->Font()->Height(), -20);
  EXPECT_TRUE(inner->ParentFont());
  EXPECT_EQ(own->Font()->Height(), -30);
  own->SetParentFont(true);
  EXPECT_EQ(own->Font()->Height(), -20);

  Form->SetColor(0x123456);
  EXPECT_EQ(inner->Color(), 0x123456u);
  panel->SetColor(0x654321);
  EXPECT_FALSE(panel->ParentColor());
  EXPECT_EQ(inner->Color(), 0x654321u);
  Form->SetColor(0x111111);
  EXPECT_EQ(inner->Color(), 0x654321u);
  // A parent may hand down a colour other than its own (a shaded background).
  panel->Perform(CM_PARENTCOLORCHANGED, 1, 0x777777);
  EXPECT_EQ(panel->Color(), 0x654321u);
  inner->Perform(CM_PARENTCOLORCHANGED, 1, 0x777777);
  EXPECT_EQ(inner->Color(), 0x777777u);

  Form->SetShowHint(true);
  EXPECT_TRUE(panel->ShowHint());
  EXPECT_TRUE(inner->ShowHint());
  inner->SetShowHint(false);
  EXPECT_FALSE(inner->ParentShowHint());
}

TEST(Scaling, MulDivRoundRoundsHalvesAwayFromZero) {
  // 5*3/2 is 7.5 and gives 8, -11*3/2 is -16.5 and gives -17, so both signs round alike. With a
  // zero divisor the value comes back unchanged: (9, 4, 0) gives 9.
  struct Row {
    int32_t V, M, D, Expected;
  } rows[] = {{5, 3, 2, 8}, {-5, 3, 2, -8}, {7, 1, 2, 4}, {-7, 1, 2, -4}, {1, 1, 3, 0}, {2, 1, 3, 1},
              {700, 3, 2, 1050}, {-11, 3, 2, -17}, {9, 0, 5, 0}, {9, 4, 0, 9}, {10, -3, 2, -15}};
  for (const Row& r : rows) EXPECT_EQ(MulDivRound(r.V, r.M, r.D), r.Expected) << r.V << "*" << r.M << "/" << r.D;
}

TEST_F(ControlsTest, ChangeScaleScalesBoundsMarginsPaddingAndOwnFontsOnce) {
  auto* panel = new TWinSpy(Form);
  panel->SetBounds(10, 11, 21, 33);
  panel->SetPadding(TPadding{2, 2, 2, 2});
  panel->SetParent(Form);
  panel->Font()->SetHeight(-12);  // its own
  TSpy* child = Spy("child", Bounds(3, 5, 10, 10), panel);
  child->Font()->SetHeight(700);
  TSpy* inherits = Spy("inherits", Bounds(0, 0, 4, 4), panel);
  panel->ChangeScale(3, 2);
  // Top 11 becomes 16.5, so 17; bottom 44 becomes 66; the height is 66-17 = 49. Scaling the height
  // 33 directly would give 50 and could make neighbours overlap.
  EXPECT_EQ(panel->BoundsRect(), Bounds(15, 17, 32, 49));  // edges scale, the size follows them
  EXPECT_EQ(panel->Padding(), (TPadding{3, 3, 3, 3}));
  EXPECT_EQ(child->BoundsRect(), Bounds(5, 8, 15, 15));
  EXPECT_EQ(child->Margins(), (TMargins{5, 5, 5, 5}));
  // The framework font scales with rounding and no limit.
  EXPECT_EQ(child->Font()->Height(), 1050);
  EXPECT_EQ(panel->Font()->Height(), -18);
  EXPECT_EQ(inherits->Font()->Height(), -18);  // taken from the parent, not scaled twice
  EXPECT_TRUE(inherits->ParentFont());
}

TEST_F(ControlsTest, AlignmentStacksChildrenInsidePaddingAndMargins) {
  Form->SetPadding(TPadding{5, 5, 5, 5});
  TSpy* top = Spy("top", Bounds(0, 0, 10, 20));
  top->SetAlignWithMargins(true);
  TSpy* hiddenTop = Spy("hidden", Bounds(0, 0, 10, 15));
  hiddenTop->Hide();
  hiddenTop->SetAlign(alTop);
  top->SetAlign(alTop);
  TSpy* bottom = Spy("bottom", Bounds(0, 0, 10, 10));
  bottom->SetAlign(alBottom);
  TSpy* left = Spy("left", Bounds(0, 0, 30, 10));
  left->SetAlignWithMargins(true);
  left->SetAlign(alLeft);
  TSpy* client = Spy("client", Bounds(0, 0, 1, 1));
  client->SetAlign(alClient);
  // On a 200 by 100 form with padding 5 and margin 3, top starts at 5+3 = 8 and is 200-2*8 = 184
  // wide. It uses the height up to 8+20+3 = 31, where the rest begins; the hidden control takes no
  // space.
  EXPECT_EQ(top->BoundsRect(), Bounds(8, 8, 184, 20));
  EXPECT_EQ(bottom->BoundsRect(), Bounds(5, 85, 190, 10));
  // Bottom starts at 100-5-10 = 85, so left runs from 31+3 = 34 to 85-3 = 82, a height of 48.
  EXPECT_EQ(left->BoundsRect(), Bounds(8, 34, 30, 48));
  // Client has no margins and takes what remains: from 8+30+3 = 41 to 195 across and from 31 to 85
  // down.
  EXPECT_EQ(client->BoundsRect(), Bounds(41, 31, 154, 54));
  Form->SetBounds(kFormX, kFormY, 300, 150);
  EXPECT_EQ(top->BoundsRect(), Bounds(8, 8, 284, 20));
  EXPECT_EQ(bottom->BoundsRect(), Bounds(5, 135, 290, 10));
  EXPECT_EQ(left->BoundsRect(), Bounds(8, 34, 30, 98));
  EXPECT_EQ(client->BoundsRect(), Bounds(41, 31, 254, 104));
  // Aligning waits while disabled.
  Form->DisableAlign();
  Form->SetBounds(kFormX, kFormY, 200, 100);
  EXPECT_EQ(client->Width(), 254);
  // The resize above was remembered: enabling aligns at once, with no further change of size.
  Form->EnableAlign();
  EXPECT_EQ(client->BoundsRect(), Bounds(41, 31, 154, 54));
}

TEST_F(ControlsTest, AnchorsKeepDistancesToTheAnchoredEdges) {
  TSpy* right = Spy("right", Bounds(150, 10, 40, 20));
  right->SetAnchors(akRight | akTop);
  TSpy* stretch = Spy("stretch", Bounds(10, 40, 180, 10));
  stretch->SetAnchors(akLeft | akRight | akTop);
  TSpy* bottom = Spy("bottom", Bounds(10, 80, 20, 10));
  bottom->SetAnchors(akLeft | akBottom);
  TSpy* floating = Spy("floating", Bounds(90, 40, 20, 20));
  // With no anchors it moves by half the growth: 100 wider gives 90+50 = 140, 50 higher gives
  // 40+25 = 65.
  floating->SetAnchors(0);
  TSpy* fixed = Spy("fixed", Bounds(5, 5, 5, 5));
  Form->SetBounds(kFormX, kFormY, 300, 150);
  // right keeps 10 to the right edge: 300-10-40 = 250. stretch is held on both sides and grows by
  // 100.
  EXPECT_EQ(right->BoundsRect(), Bounds(250, 10, 40, 20));
  EXPECT_EQ(stretch->BoundsRect(), Bounds(10, 40, 280, 10));
  EXPECT_EQ(bottom->BoundsRect(), Bounds(10, 130, 20, 10));
  EXPECT_EQ(floating->BoundsRect(), Bounds(140, 65, 20, 20));
  EXPECT_EQ(fixed->BoundsRect(), Bounds(5, 5, 5, 5));
  // Going back to the first size must give the first bounds again, with no drift.
  Form->SetBounds(kFormX, kFormY, 200, 100);
  EXPECT_EQ(right->BoundsRect(), Bounds(150, 10, 40, 20));
  EXPECT_EQ(stretch->BoundsRect(), Bounds(10, 40, 180, 10));
}

TEST_F(ControlsTest, KeysArriveAsUtf16AndAnUnhandledWheelGoesToTheParent) {
  auto* panel = new TWinSpy(Form);
  panel->SetBounds(10, 10, 50, 50);
  panel->SetParent(Form);
  uint16_t key = 0;
  char16_t ch = 0;
  panel->OnKeyDown = [&](TObject*, uint16_t& K, TShiftState) { key = K; };
  panel->OnKeyPress = [&](TObject*, char16_t& C) { ch = C; };
  SendMessageW(panel->Handle(), WM_KEYDOWN, 'A', 0);
  // 0x20AC is one UTF-16 unit above the 8-bit range; a path through an ANSI code page would change
  // it.
  SendMessageW(panel->Handle(), WM_CHAR, 0x20AC, 0);
  EXPECT_EQ(key, 'A');
  EXPECT_EQ(ch, u'\u20AC');

  int32_t formDelta = 0;
  Form->OnMouseWheel = [&](TObject*, TShiftState, int32_t D, TPoint, bool& Handled) {
    formDelta = D;
    Handled = true;
  };
  SendMessageW(panel->Handle(), WM_MOUSEWHEEL, MAKEWPARAM(0, 120), XY(20, 20));
  EXPECT_EQ(panel->Log.back(), "wheel 120");
  EXPECT_EQ(formDelta, 120);
  formDelta = 0;
  panel->HandleWheel = true;
  // The delta is a signed value in the high word; the cast keeps its 16 bits, which must be read
  // back with the sign.
  SendMessageW(panel->Handle(), WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(-120)), XY(20, 20));
  EXPECT_EQ(panel->Log.back(), "wheel -120");
  EXPECT_EQ(formDelta, 0);
}

TEST_F(ControlsTest, ControlFreedByItsOwnMouseHandlerLeavesNothingBehind) {
  TSpy* a = Spy("a", Bounds(10, 10, 50, 50));
  // The handler deletes the control in the middle of its own press, so the dispatch code must not
  // touch the control after the call returns.
  a->OnDown = [&] { delete a; };
  Send(WM_LBUTTONDOWN, MK_LBUTTON, 20, 20);  // a took the capture, then went
  EXPECT_EQ(Form->ControlCount(), 0);
  EXPECT_EQ(GetCaptureControl(), nullptr);
  EXPECT_EQ(GetCapture(), nullptr);
  Send(WM_LBUTTONUP, 0, 20, 20);
  Send(WM_LBUTTONDOWN, MK_LBUTTON, 20, 20);
  EXPECT_EQ(Form->Log.back(), "form down 20,20");
}

TEST_F(ControlsTest, WindowedControlFreedByItsOwnMouseHandlerTakesItsWindowAlong) {
  auto* w = new TWinSpy(Form);
  w->SetBounds(10, 10, 50, 50);
  w->SetParent(Form);
  HWND h = w->Handle();
  // The window is destroyed while it is still handling this message; h was saved to check that
  // afterwards.
  w->OnMouseDown = [&](TObject*, TMouseButton, TShiftState, int32_t, int32_t) { delete w; };
  SendMessageW(h, WM_LBUTTONDOWN, MK_LBUTTON, XY(5, 5));
  EXPECT_FALSE(IsWindow(h));
  EXPECT_EQ(Form->ControlCount(), 0);
  EXPECT_EQ(GetCaptureControl(), nullptr);
  EXPECT_EQ(GetCapture(), nullptr);
}

TEST_F(ControlsTest, ParentWindowPlacesAControlIntoAForeignWindow) {
  HWND host = MakeHost();
  // Created without an owner, so the test deletes it at the end; it outlives its window.
  auto* c = new TWinSpy(nullptr);
  c->SetBounds(5, 5, 50, 50);
  c->SetParentWindow(host);
  HWND h = c->Handle();
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(GetParent(h), host);
  EXPECT_TRUE(IsWindowVisible(h));
  EXPECT_EQ(c->ClientToScreen(TPoint{0, 0}), (TPoint{305, 305}));
  // The host destroys its window, and ours with it.
  DestroyWindow(host);
  // TearDown must not destroy the same window twice.
  Host = nullptr;
  EXPECT_FALSE(c->HandleAllocated());
  // The system may give the same handle value to another window later, so the lookup must forget
  // it.
  EXPECT_EQ(TWinControl::FindControl(h), nullptr);
  delete c;
}

TEST_F(ControlsTest, ScrollByMovesTheChildren) {
  TSpy* a = Spy("a", Bounds(10, 10, 20, 20));
  auto* w = new TWinSpy(Form);
  w->SetBounds(50, 50, 20, 20);
  w->SetParent(Form);
  Form->ScrollBy(10, -5);
  EXPECT_EQ(a->BoundsRect(), Bounds(20, 5, 20, 20));
  EXPECT_EQ(w->BoundsRect(), Bounds(60, 45, 20, 20));
  RECT r{};
  // Asks the system, since the bounds kept by the control could be right while its window had not
  // moved.
  GetWindowRect(w->Handle(), &r);
  EXPECT_EQ(r.left - kFormX, 60);
  EXPECT_EQ(r.top - kFormY, 45);
}

TEST_F(ControlsTest, DoubleClicksAreDoubleOnlyForControlsThatWantThem) {
  TSpy* a = Spy("a", Bounds(10, 10, 50, 50));
  TSpy* b = Spy("b", Bounds(100, 10, 50, 50));
  // Without this style the system's double-click message counts as an ordinary press, so b clicks
  // twice and the shared counter stays at 1.
  b->SetControlStyle(b->ControlStyle() & ~csDoubleClicks);
  int32_t doubles = 0;
  a->OnDblClick = [&](TObject*) { ++doubles; };
  b->OnDblClick = [&](TObject*) { ++doubles; };
  for (TSpy* s : {a, b}) {
    int32_t x = s->Left() + 5;
    Send(WM_LBUTTONDOWN, MK_LBUTTON, x, 20);
    Send(WM_LBUTTONUP, 0, x, 20);
    Send(WM_LBUTTONDBLCLK, MK_LBUTTON, x, 20);
    Send(WM_LBUTTONUP, 0, x, 20);
  }
  EXPECT_EQ(doubles, 1);
  EXPECT_EQ(a->Log,
            (std::vector<std::string>{"down 0 5,10", "click", "up 0 5,10", "down 0 5,10", "click", "up 0 5,10"}));
  EXPECT_EQ(std::count(b->Log.begin(), b->Log.end(), "click"), 2);  // a second single click
}

// Records the notifications a parent gets about its children and a child about itself.
class TNotified : public TCustomControl {
public:
  using TCustomControl::TCustomControl;
  std::vector<std::string> Log;

protected:
  void WndProc(TMessage& M) override {
    // Logged before the base handles the message, so the order in Log is the order of arrival.
    // LParam is 1 when a child comes and 0 when it goes.
    if (M.Msg == CM_CONTROLLISTCHANGE) Log.push_back("list " + std::to_string(M.LParam));
    if (M.Msg == CM_CONTROLCHANGE) Log.push_back("change " + std::to_string(M.LParam));
    if (M.Msg == CM_VISIBLECHANGED) Log.push_back("visible " + std::to_string(M.WParam));
    TCustomControl::WndProc(M);
  }
};

TEST_F(ControlsTest, ParentsHearOfChildrenComingAndGoing) {
  auto* parent = new TNotified(Form);
  parent->SetParent(Form);
  auto* child = new TNotified(Form);
  child->SetParent(parent);
  EXPECT_EQ(parent->Log, (std::vector<std::string>{"list 1", "change 1"}));
  child->Hide();
  child->Show();
  EXPECT_EQ(child->Log, (std::vector<std::string>{"visible 0", "visible 1"}));
  parent->Log.clear();
  child->SetParent(nullptr);
  // Leaving mirrors joining: the change is told first, the list last.
  EXPECT_EQ(parent->Log, (std::vector<std::string>{"change 0", "list 0"}));
  EXPECT_FALSE(child->HandleAllocated());  // detached with no window to live in
  delete child;
}

GESTUREINFO gFakeGesture{};
int32_t gClosedGestures = 0;
BOOL WINAPI FakeGetGestureInfo(HGESTUREINFO, PGESTUREINFO Info) {
  *Info = gFakeGesture;
  return TRUE;
}
BOOL WINAPI FakeCloseGestureInfoHandle(HGESTUREINFO) {
  ++gClosedGestures;
  return TRUE;
}

TEST_F(ControlsTest, GesturesGoToTheControlThatTakesThemAndTabletOptionsAnswerTheSystem) {
  // The table is shared, so it is saved and put back after use. The checks in between are EXPECTs,
  // which do not leave the test, so the line that restores it is reached.
  TGestureFunctions saved = GestureFunctions();
  GestureFunctions().GetGestureInfo = FakeGetGestureInfo;
  GestureFunctions().CloseGestureInfoHandle = FakeCloseGestureInfoHandle;
  TSpy* zoomer = Spy("zoomer", Bounds(10, 10, 50, 50));
  zoomer->Touch().InteractiveGestures = igZoom;
  std::vector<std::string> got;
  auto record = [&](const char* Who) {
    return [&got, Who](TObject*, const TGestureEventInfo& E, bool& Handled) {
      got.push_back(std::string(Who) + " " + std::to_string(E.GestureID) + " " + std::to_string(E.Location.X) + "," +
                    std::to_string(E.Location.Y) + " d" + std::to_string(E.Distance) + " f" + std::to_string(E.Flags));
      Handled = true;
    };
  };
  zoomer->OnGesture = record("zoomer");
  Form->OnGesture = record("form");
  auto gesture = [&](DWORD Id, int16_t X, int16_t Y, ULONGLONG Args, DWORD Flags) {
    gFakeGesture = GESTUREINFO{};
    gFakeGesture.cbSize = sizeof(GESTUREINFO);
    gFakeGesture.dwID = Id;
    gFakeGesture.dwFlags = Flags;
    // Gesture messages carry screen coordinates, so the form's position is added to the client
    // point.
    gFakeGesture.ptsLocation = POINTS{static_cast<SHORT>(kFormX + X), static_cast<SHORT>(kFormY + Y)};
    gFakeGesture.ullArguments = Args;
    SendMessageW(Form->Handle(), WM_GESTURE, Id, 0x1234);
  };
  gesture(GID_ZOOM, 30, 40, 77, GF_BEGIN);
  gesture(GID_ROTATE, 30, 40, 0, 0);  // not the zoomer's: passes through to the form
  gesture(GID_ZOOM, 150, 80, 90, GF_END);
  EXPECT_EQ(got, (std::vector<std::string>{"zoomer 3 20,30 d77 f1", "form 5 30,40 d0 f0", "form 3 150,80 d90 f4"}));
  // One close for each gesture, whichever control took it; a handle left open would leak.
  EXPECT_EQ(gClosedGestures, 3);
  GestureFunctions() = saved;

  zoomer->Touch().ParentTabletOptions = false;
  zoomer->Touch().TabletOptions = toPenTapFeedback | toPenBarrelFeedback | toFlicks | toTouchUIForceOff;
  LRESULT over = SendMessageW(Form->Handle(), WM_TABLET_QUERYSYSTEMGESTURESTATUS, 0, ScreenXY(20, 20));
  // Options that are set leave their disable bit clear: flicks and the pen feedbacks give none.
  // Press-and-hold and the flick fallback keys are absent from the set and give theirs. The
  // force-off option works the other way and sets its own bit.
  EXPECT_EQ(over, static_cast<LRESULT>(TABLET_DISABLE_PRESSANDHOLD | TABLET_DISABLE_FLICKFALLBACKKEYS |
                                       TABLET_DISABLE_TOUCHUIFORCEOFF));
  EXPECT_EQ(SendMessageW(Form->Handle(), WM_TABLET_QUERYSYSTEMGESTURESTATUS, 0, ScreenXY(150, 80)), 0);
}

TEST_F(ControlsTest, WindowsMadeLateTakeTheirPlaceInTheZOrder) {
  auto* below = new TWinSpy(Form);
  below->SetBounds(0, 0, 50, 50);
  // Hidden when it gets its parent, so it gets no window yet and above's window is created first.
  below->Hide();
  below->SetParent(Form);
  auto* above = new TWinSpy(Form);
  above->SetBounds(10, 10, 50, 50);
  above->SetParent(Form);
  ASSERT_TRUE(above->HandleAllocated());
  EXPECT_FALSE(below->HandleAllocated());
  below->Show();
  ASSERT_TRUE(below->HandleAllocated());
  // The order of creation must not decide the stacking: above comes later in the child list and so
  // has to lie over below, though its window is older.
  EXPECT_EQ(GetWindow(below->Handle(), GW_HWNDPREV), above->Handle());
  below->BringToFront();
  EXPECT_EQ(GetWindow(above->Handle(), GW_HWNDPREV), below->Handle());
  // The last control in the list is the front one, so the list and the window order agree.
  EXPECT_EQ(Form->Controls(Form->ControlCount() - 1), below);
}

}  // namespace
