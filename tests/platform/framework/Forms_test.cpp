/*
 * Drives forms, modal loops, hints, focus and screen data against real Win32 windows, so the tests
 * need a desktop that can show them. A typical test builds a small control tree, changes it
 * through setters or window messages, and compares the framework's view with what Windows reports.
 * Screen() and Application() are shared between tests, which is why several tests end by putting
 * back a density, cursor, hint or handler. Modal tests queue their work before ShowModal, because
 * that call blocks until the loop ends. The last test shuts the framework down, so no form may be
 * alive at that point.
 */
#include <gtest/gtest.h>

#include "platform/framework/Menus.h"
#include "tests/platform/framework/TestSupport.h"

namespace {

// Logs its lifecycle events in order. The handlers are set in the constructor body, so "create"
// reaches the log only because OnCreate is raised after that body has run.
class TEventForm : public TForm {
public:
  explicit TEventForm(TComponent* AOwner = nullptr) : TForm(AOwner) {
    OnCreate = [this](TObject*) { Log.push_back("create"); };
    OnShow = [this](TObject*) { Log.push_back("show"); };
    OnHide = [this](TObject*) { Log.push_back("hide"); };
    OnDestroy = [this](TObject*) { Log.push_back("destroy"); };
  }
  std::vector<std::string> Log;
};

TEST(Forms, FormsAreCreatedHiddenAndShowWhenAsked) {
  auto* f = NewComponent<TEventForm>(nullptr);
  EXPECT_EQ(f->Log, std::vector<std::string>{"create"});
  EXPECT_FALSE(f->Visible());
  // The window is made on demand: creating the form leaves it without one, and Handle() below
  // makes it, still hidden.
  EXPECT_FALSE(f->HandleAllocated());
  HWND h = f->Handle();
  ASSERT_NE(h, nullptr);
  EXPECT_FALSE(IsWindowVisible(h));
  f->Show();
  EXPECT_TRUE(IsWindowVisible(h));
  f->Close();  // hides by default
  EXPECT_FALSE(IsWindowVisible(h));
  EXPECT_EQ(f->Log, (std::vector<std::string>{"create", "show", "hide"}));
  bool destroyed = false;
  // Log dies with the form, so the destroy event is recorded in a local that can still be read
  // after Free.
  f->OnDestroy = [&](TObject*) { destroyed = true; };
  f->Free();
  EXPECT_TRUE(destroyed);
  EXPECT_FALSE(IsWindow(h));
}

TEST(Forms, BorderStylesGiveTheirWindowStylesAndClientSizeExcludesTheFrame) {
  // Every bit in Has and ExHas must be set and every bit in HasNot clear. WS_CAPTION is two bits
  // (WS_BORDER and WS_DLGFRAME), so the checks compare the masked value with the whole mask
  // instead of testing for non-zero.
  struct Row {
    TFormBorderStyle Style;
    DWORD Has, HasNot, ExHas;
  } rows[] = {
      {bsNone, WS_POPUP, WS_CAPTION | WS_THICKFRAME, 0},
      {bsSingle, WS_CAPTION | WS_SYSMENU, WS_THICKFRAME, 0},
      {bsSizeable, WS_CAPTION | WS_THICKFRAME | WS_MAXIMIZEBOX, 0, 0},
      {bsDialog, WS_CAPTION, WS_THICKFRAME | WS_MAXIMIZEBOX, WS_EX_DLGMODALFRAME},
      {bsToolWindow, WS_CAPTION, WS_THICKFRAME, WS_EX_TOOLWINDOW},
      {bsSizeToolWin, WS_CAPTION | WS_THICKFRAME, 0, WS_EX_TOOLWINDOW},
  };
  for (const Row& r : rows) {
    TForm f;
    f.SetBorderStyle(r.Style);
    // With no window to ask, the form has to work out the frame from the border style, so that the
    // window made by Handle() ends up with a 300 by 200 client area.
    f.SetClientSize(300, 200);  // before the window exists
    HWND h = f.Handle();
    DWORD style = static_cast<DWORD>(GetWindowLongW(h, GWL_STYLE));
    DWORD ex = static_cast<DWORD>(GetWindowLongW(h, GWL_EXSTYLE));
    EXPECT_EQ(style & r.Has, r.Has) << int(r.Style);
    EXPECT_EQ(style & r.HasNot, 0u) << int(r.Style);
    EXPECT_EQ(ex & r.ExHas, r.ExHas) << int(r.Style);
    // A client rectangle starts at 0,0, so right and bottom are the width and height.
    RECT c{};
    GetClientRect(h, &c);
    EXPECT_EQ(c.right, 300) << int(r.Style);
    EXPECT_EQ(c.bottom, 200) << int(r.Style);
    f.SetClientSize(120, 80);  // and after
    GetClientRect(h, &c);
    EXPECT_EQ(c.right, 120);
    EXPECT_EQ(c.bottom, 80);
  }
}

TEST(Forms, CloseAsksAndOnCloseDecides) {
  auto* f = new TForm;
  f->Show();
  bool allow = false;
  // OnCloseQuery runs first and can stop the close: with Can false the form stays visible. Only
  // once it agrees does OnClose choose the action.
  f->OnCloseQuery = [&](TObject*, bool& Can) { Can = allow; };
  f->Close();
  EXPECT_TRUE(f->Visible());
  allow = true;
  f->OnClose = [](TObject*, TCloseAction& A) { A = caFree; };
  // The token can be read after the form is gone, which the form pointer can't.
  auto alive = f->AliveToken();
  f->Close();
  EXPECT_TRUE(*alive);  // freed once the queue is handled, not inside Close
  Pump();
  EXPECT_FALSE(*alive);
}

// Gives each test a visible owner window, which a modal form should disable, and a hidden helper
// whose messages carry work into the modal loop.
class ModalTest : public ::testing::Test {
protected:
  void SetUp() override {
    Owner = new TTestForm;
    Owner->Show();
    Helper = new TTestForm;  // hidden: a window to post work to
    // Forces the helper's window into being, so that there is a target for posted messages though
    // the form is never shown.
    Helper->Handle();
    Pump();
  }
  void TearDown() override {
    delete Owner;
    delete Helper;
    // Tests here may leave the application terminated and a quit in the queue. Both outlive the
    // fixture and would end the next test's loop early, so the flag is cleared and the queue
    // emptied, WM_QUIT included.
    Application().SetTerminated(false);
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
    }
  }
  // Runs Work inside the next modal loop.
  void Later(std::function<void()> Work) {
    // The message is posted, not sent: it waits in the queue until the loop in ShowModal
    // dispatches it, whereas sending would run Work at once. Call this before ShowModal, and keep
    // whatever Work captures by reference alive until the loop has run.
    Helper->OnMessage = [Work](TMessage&) { Work(); };
    PostMessageW(Helper->Handle(), WM_APP, 0, 0);
  }
  TTestForm* Owner = nullptr;
  TTestForm* Helper = nullptr;
};

TEST_F(ModalTest, ShowModalRunsUntilAResultDisablingTheOtherWindows) {
  TForm modal;
  bool ownerEnabledInside = true;
  Later([&] {
    // The state is sampled inside the loop, because the owner is enabled again by the time
    // ShowModal returns.
    ownerEnabledInside = IsWindowEnabled(Owner->Handle()) != FALSE;
    EXPECT_EQ(Application().ModalLevel(), 1);
    modal.SetModalResult(mrOk);
  });
  EXPECT_EQ(modal.ShowModal(), mrOk);
  EXPECT_FALSE(ownerEnabledInside);
  EXPECT_TRUE(IsWindowEnabled(Owner->Handle()));
  EXPECT_FALSE(modal.Visible());
  EXPECT_EQ(Application().ModalLevel(), 0);
  // A form that is already visible can't be shown modally. The lambda packs both calls into the
  // single statement that EXPECT_THROW takes.
  EXPECT_THROW(([&] { modal.Show(); modal.ShowModal(); }()), EInvalidOperation);
}

// A loop that meets WM_QUIT takes it off the queue, so it has to post it again with the same exit
// code or the outer loop would never end. The modal loop also returns mrCancel and marks the
// application as terminated.
TEST_F(ModalTest, NestedLoopsPostAQuitTheyMeetAgain) {
  TForm modal;
  Later([] { PostQuitMessage(7); });
  EXPECT_EQ(modal.ShowModal(), mrCancel);
  EXPECT_TRUE(Application().Terminated());
  MSG m{};
  ASSERT_TRUE(PeekMessageW(&m, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
  EXPECT_EQ(m.wParam, 7u);
  // Clears the flag so that the second half starts from a running application; ProcessMessages
  // must hand the quit on just as the modal loop does.
  Application().SetTerminated(false);

  PostQuitMessage(3);
  Application().ProcessMessages();
  ASSERT_TRUE(PeekMessageW(&m, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
  EXPECT_EQ(m.wParam, 3u);
}

// Makes one control the holder of the capture, the mouse, the hint and a menu's popup component,
// then deletes it while a modal loop runs. Each of those references must read null afterwards, or
// later input would go to a dead object.
TEST_F(ModalTest, AControlFreedInsideANestedLoopLeavesNoReference) {
  auto* c = new TSpy(Owner, "c");
  c->SetBounds(10, 10, 50, 50);
  c->SetParent(Owner);
  TPopupMenu menu;
  // The point 20,20 lies inside the control, which covers 10 to 60 on both axes. The move makes it
  // the mouse control and the button press gives it the capture.
  SendMessageW(Owner->Handle(), WM_MOUSEMOVE, 0, XY(20, 20));
  SendMessageW(Owner->Handle(), WM_LBUTTONDOWN, MK_LBUTTON, XY(20, 20));
  Application().SetHintControl(c);
  menu.SetPopupComponent(c);
  ASSERT_EQ(GetCaptureControl(), c);
  ASSERT_EQ(MouseControl(), c);
  TForm modal;
  Later([&] {
    delete c;
    modal.SetModalResult(mrOk);
  });
  EXPECT_EQ(modal.ShowModal(), mrOk);
  EXPECT_EQ(GetCaptureControl(), nullptr);
  EXPECT_EQ(GetCapture(), nullptr);
  EXPECT_EQ(MouseControl(), nullptr);
  EXPECT_EQ(Application().HintControl(), nullptr);
  EXPECT_EQ(menu.PopupComponent(), nullptr);
  EXPECT_EQ(Owner->ControlCount(), 0);
}

TEST_F(ModalTest, AModalFormFreedInsideItsOwnLoopEndsTheLoop) {
  // On the heap, because the form is deleted while its own ShowModal is still on the stack. The
  // call must still return mrCancel, enable the owner and bring the modal level back to 0 without
  // the form.
  auto* modal = new TForm;
  auto alive = modal->AliveToken();
  Later([&] { delete modal; });
  EXPECT_EQ(modal->ShowModal(), mrCancel);
  EXPECT_FALSE(*alive);
  EXPECT_TRUE(IsWindowEnabled(Owner->Handle()));
  EXPECT_EQ(Application().ModalLevel(), 0);
}

TEST(Forms, ScaledFormsScaleForANewDensityAndKeepTheirPlace) {
  TForm f;
  f.SetBorderStyle(bsNone);
  f.SetBounds(40, 30, 200, 100);
  auto* c = new TSpy(&f, "c");
  c->SetBounds(10, 10, 20, 20);
  c->SetParent(&f);
  // Going from 96 to 144 is a factor of 1.5: the form grows from 200x100 to 300x150 but stays at
  // 40,30. The child's position is scaled too, from 10,10 to 15,15, since it is relative to the
  // form.
  f.ScaleForPPI(144);
  EXPECT_EQ(f.PixelsPerInch(), 144);
  EXPECT_EQ(f.BoundsRect(), Bounds(40, 30, 300, 150));
  EXPECT_EQ(c->BoundsRect(), Bounds(15, 15, 30, 30));
  TForm fixed;
  // An unscaled form takes note of the new density but keeps its size.
  fixed.SetScaled(false);
  fixed.SetBounds(0, 0, 100, 100);
  fixed.ScaleForPPI(192);
  EXPECT_EQ(fixed.PixelsPerInch(), 192);
  EXPECT_EQ(fixed.Width(), 100);
}

TEST(Forms, AScaledFormBuiltAtAnotherDensityScalesWhenLoaded) {
  Screen().SetPixelsPerInch(144);
  TForm scaled, fixed;
  fixed.SetScaled(false);
  for (TForm* f : {&scaled, &fixed}) {
    // Between BeginLoad and EndLoad the bounds are taken as design values for 96. With the screen
    // at 144, the scaled form's child goes from 10,20,30,40 to 15,30,45,60, while the unscaled
    // form keeps its numbers.
    f->BeginLoad();
    f->SetBorderStyle(bsNone);
    f->SetBounds(0, 0, 200, 100);
    auto* c = new TSpy(f, "c");
    c->SetBounds(10, 20, 30, 40);
    c->SetParent(f);
    f->EndLoad();
  }
  // Put back before the checks, as the setting is shared with later tests. The forms keep the
  // density they were loaded at.
  Screen().SetPixelsPerInch(96);
  EXPECT_EQ(scaled.PixelsPerInch(), 144);
  EXPECT_EQ(scaled.BoundsRect(), Bounds(0, 0, 300, 150));
  EXPECT_EQ(scaled.Controls(0)->BoundsRect(), Bounds(15, 30, 45, 60));
  EXPECT_EQ(fixed.BoundsRect(), Bounds(0, 0, 200, 100));
  EXPECT_EQ(fixed.Controls(0)->BoundsRect(), Bounds(10, 20, 30, 40));
}

TEST(Forms, DataModulesAreListedAndFireTheirEvents) {
  class TModule : public TDataModule {
  public:
    explicit TModule(int* C) : TDataModule(nullptr), Count(C) {
      // Creation adds 1 and destruction adds 10, so a final 11 proves that each event fired
      // exactly once.
      OnCreate = [this](TObject*) { ++*Count; };
      OnDestroy = [this](TObject*) { *Count += 10; };
    }
    int* Count;
  };
  int count = 0;
  int before = Screen().DataModuleCount();
  auto* m = NewComponent<TModule>(&count);
  new TPopupMenu(m);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(Screen().DataModuleCount(), before + 1);
  m->Free();
  EXPECT_EQ(count, 11);
  EXPECT_EQ(Screen().DataModuleCount(), before);
}

// Assumes a screen at 96 dots per inch whose first monitor is the primary one and contains the
// point 10,10.
TEST(ScreenTest, DensityDesktopAndMonitors) {
  EXPECT_EQ(Screen().PixelsPerInch(), 96);
  EXPECT_GT(Screen().Width(), 0);
  TRect work = Screen().WorkAreaRect();
  EXPECT_FALSE(work.IsEmpty());
  // The desktop rectangle spans all monitors, so it equals the screen width with one monitor and
  // may exceed it with more.
  EXPECT_GE(Screen().DesktopRect().Width(), Screen().Width());
  ASSERT_GE(Screen().MonitorCount(), 1);
  TMonitor* first = Screen().Monitors(0);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->BoundsRect.Width(), Screen().Width());
  EXPECT_GE(first->PixelsPerInch, 96);
  EXPECT_EQ(Screen().Monitors(99), nullptr);
  TForm f;
  EXPECT_EQ(Screen().MonitorFromWindow(f.Handle()), first);
  EXPECT_EQ(Screen().MonitorFromPoint(TPoint{10, 10}), first);
  // With mdNull, a point outside every monitor gives null instead of a monitor near it.
  EXPECT_EQ(Screen().MonitorFromPoint(TPoint{-5000, -5000}, mdNull), nullptr);
}

TEST(ScreenTest, CursorTableTakesCustomCursorsAndGivesSystemOnesBack) {
  HCURSOR arrow = LoadCursorW(nullptr, IDC_ARROW);
  EXPECT_EQ(Screen().Cursors(crArrow), arrow);
  EXPECT_EQ(Screen().Cursors(crDefault), arrow);
  EXPECT_EQ(Screen().Cursors(crHandPoint), LoadCursorW(nullptr, IDC_HAND));
  EXPECT_EQ(Screen().Cursors(crNone), nullptr);
  EXPECT_EQ(Screen().Cursors(1234), arrow);  // unknown numbers fall back to the arrow
  // A 32 by 32 mask at one bit per pixel takes 32 * 32 / 8 = 128 bytes. AND bits of 1 with XOR
  // bits of 0 leave the screen as it is, so these cursors are invisible.
  BYTE andMask[128], xorMask[128];
  memset(andMask, 0xFF, sizeof(andMask));
  memset(xorMask, 0, sizeof(xorMask));
  HCURSOR custom = CreateCursor(nullptr, 0, 0, 32, 32, andMask, xorMask);
  HCURSOR replacement = CreateCursor(nullptr, 1, 1, 32, 32, andMask, xorMask);
  ASSERT_NE(custom, nullptr);
  Screen().SetCursors(200, custom);
  Screen().SetCursors(crArrow, replacement);
  EXPECT_EQ(Screen().Cursors(200), custom);
  EXPECT_EQ(Screen().Cursors(crArrow), replacement);
  // Null removes a custom entry: crArrow gets its system cursor back, and 200 becomes an unknown
  // number that falls back to the arrow.
  Screen().SetCursors(crArrow, nullptr);
  Screen().SetCursors(200, nullptr);
  EXPECT_EQ(Screen().Cursors(crArrow), arrow);
  EXPECT_EQ(Screen().Cursors(200), arrow);
}

TEST(ApplicationTest, HintTrackingTakesTheControlUnderTheMouseUnlessTheMouseIsCaptured) {
  TTestForm form;
  form.Show();
  auto* c = new TSpy(&form, "c");
  c->SetBounds(10, 10, 50, 50);
  // The text before the bar is the short hint and the text after it the long one, so this control
  // has only a long hint.
  c->SetHint(u"|Current key");
  c->SetEnabled(false);  // disabled controls have hints too
  c->SetParent(&form);
  form.SetHint(u"|Form");
  // Moves the real mouse pointer, since TrackHint looks for the control under it. The offset 20,20
  // is inside the control; 150,80 further down is over the bare form.
  ASSERT_TRUE(SetCursorPos(kFormX + 20, kFormY + 20));
  Application().TrackHint();
  EXPECT_EQ(Application().HintControl(), c);
  EXPECT_EQ(Application().Hint(), u"|Current key");
  SetCursorPos(kFormX + 150, kFormY + 80);
  SetCaptureControl(&form);
  Application().TrackHint();  // a drag runs: nothing changes
  EXPECT_EQ(Application().HintControl(), c);
  SetCaptureControl(nullptr);
  Application().TrackHint();
  EXPECT_EQ(Application().HintControl(), &form);
  EXPECT_EQ(Application().Hint(), u"|Form");
  // The form is a local, so the shared application must let go of it and of its text before the
  // test ends.
  Application().CancelHint();
  Application().SetHint(u"");
}

TEST(ApplicationTest, HintControlAndHintEvent) {
  int fired = 0;
  Application().OnHint = [&](TObject*) { ++fired; };
  auto* c = new TSpy(nullptr, "c");
  Application().SetHintControl(c);
  Application().SetHint(u"|Value for current key");
  // Same text, same control: the event must not fire a second time.
  Application().SetHint(u"|Value for current key");
  EXPECT_EQ(fired, 1);
  EXPECT_EQ(GetLongHint(Application().Hint()), u"Value for current key");
  // Hints are split at the first bar only, so "Short|Long|More" has the long part "Long|More".
  // Text without a bar serves as the whole hint.
  EXPECT_EQ(GetShortHint(u"Short|Long"), u"Short");
  EXPECT_EQ(GetLongHint(u"Short|Long|More"), u"Long|More");
  EXPECT_EQ(GetLongHint(u"Only"), u"Only");
  EXPECT_EQ(Application().HintControl(), c);
  // The same text on another control (a second editor) fires again: the event routes by control.
  auto* twin = new TSpy(nullptr, "twin");
  Application().SetHintControl(twin);
  Application().SetHint(u"|Value for current key");
  EXPECT_EQ(fired, 2);
  Application().SetHintControl(twin);
  Application().SetHint(u"|Value for current key");
  EXPECT_EQ(fired, 2);
  delete twin;
  Application().SetHintControl(c);
  delete c;
  EXPECT_EQ(Application().HintControl(), nullptr);
  auto* d = new TSpy(nullptr, "d");
  Application().SetHintControl(d);
  Application().CancelHint();
  EXPECT_EQ(Application().HintControl(), nullptr);
  delete d;
  // The handler writes to a local counter, so it is removed before the function returns, and
  // before the reset below could fire it.
  Application().OnHint = nullptr;
  Application().SetHint(u"");
}

}  // namespace

namespace {

// Takes one accelerator character.
class TAccelSpy : public TSpy {
public:
  TAccelSpy(TComponent* AOwner, char16_t Accel) : TSpy(AOwner), FAccel(Accel) {}
  int32_t Taken = 0;

protected:
  // Result 1 reports the character as taken; for other characters Result stays as it came.
  void CMDialogChar(TMessage& M) override {
    if (M.WParam == FAccel) {
      ++Taken;
      M.Result = 1;
    }
  }

private:
  char16_t FAccel;
};

class TEditSpy : public TCustomControl {
public:
  using TCustomControl::TCustomControl;
  std::string Typed;

protected:
  // Narrows each character to a char, so Typed is only meaningful for ASCII input.
  void KeyPress(char16_t& Key) override { Typed += static_cast<char>(Key); }
};

TEST(Forms, KeyPreviewLetsTheFormTakeKeysFirstAndUntakenCharactersAreAccelerators) {
  TForm form;
  form.SetBorderStyle(bsNone);
  form.SetBounds(0, 0, 200, 100);
  auto* panel = new TCustomControl(&form);
  panel->SetParent(&form);
  auto* edit = new TEditSpy(&form);
  edit->SetParent(panel);
  auto* accel = new TAccelSpy(&form, u'\x1b');
  accel->SetParent(panel);
  form.Show();
  EXPECT_EQ(GetParentForm(accel), &form);
  EXPECT_EQ(GetParentForm(nullptr), nullptr);

  // Escape is nobody's typing: it reaches the control whose accelerator it is.
  SendMessageW(edit->Handle(), WM_CHAR, 27, 0);
  EXPECT_EQ(accel->Taken, 1);
  SendMessageW(edit->Handle(), WM_CHAR, 'a', 0);
  // The literal is split because "\x1ba" would be read as one hexadecimal escape that swallows the
  // a.
  EXPECT_EQ(edit->Typed, "\x1b" "a");

  // With key preview the form sees the key first and may take it.
  form.SetKeyPreview(true);
  uint16_t seen = 0;
  form.OnKeyDown = [&](TObject*, uint16_t& Key, TShiftState) {
    seen = Key;
    // A key set to 0 counts as taken: the edit's own OnKeyDown isn't called for Return and editGot
    // stays 0. The B sent later passes through unchanged.
    if (Key == VK_RETURN) Key = 0;
  };
  form.OnKeyPress = [&](TObject*, char16_t& Key) {
    if (Key == u'\r') Key = 0;
  };
  uint16_t editGot = 0;
  edit->OnKeyDown = [&](TObject*, uint16_t& Key, TShiftState) { editGot = Key; };
  SendMessageW(edit->Handle(), WM_KEYDOWN, VK_RETURN, 0);
  EXPECT_EQ(seen, VK_RETURN);
  EXPECT_EQ(editGot, 0);
  SendMessageW(edit->Handle(), WM_CHAR, '\r', 0);
  EXPECT_EQ(edit->Typed, "\x1b" "a");
  SendMessageW(edit->Handle(), WM_KEYDOWN, 'B', 0);
  EXPECT_EQ(editGot, 'B');
}

TEST(Forms, ACentredFormShowsInTheMiddleOfTheWorkArea) {
  TForm f;
  f.SetBorderStyle(bsNone);
  f.SetBounds(0, 0, 200, 100);
  // The centre is worked out when the form is shown, as half of the space left over. In a work
  // area of 1920 by 1040 at 0,0, a 200 by 100 form lands at 860,470.
  f.SetPosition(poScreenCenter);
  f.Show();
  TRect work = Screen().WorkAreaRect();
  EXPECT_EQ(f.BoundsRect(),
            Bounds(work.Left + (work.Width() - 200) / 2, work.Top + (work.Height() - 100) / 2, 200, 100));
  RECT r{};
  GetWindowRect(f.Handle(), &r);
  EXPECT_EQ(r.left, f.Left());
}

TEST(Forms, ChangingTheBorderKeepsTheClientSize) {
  TForm f;
  f.SetClientSize(300, 200);
  for (TFormBorderStyle b : {bsNone, bsDialog, bsSizeable}) {
    f.SetBorderStyle(b);
    EXPECT_EQ(f.ClientWidth(), 300);
    EXPECT_EQ(f.ClientHeight(), 200);
  }
  // Forces the window into being, so that the next style change has to carry the client size over
  // to a new window. Handle() is asked again afterwards because the old handle may be dead.
  f.Handle();
  f.SetBorderStyle(bsToolWindow);  // the window is made anew
  RECT c{};
  GetClientRect(f.Handle(), &c);
  EXPECT_EQ(c.right, 300);
  EXPECT_EQ(c.bottom, 200);
}

TEST(Forms, TheFocusedControlBecomesActiveAndGetsTheFocusBackOnActivation) {
  TTestForm form;
  auto* first = new TCustomControl(&form);
  first->SetParent(&form);
  auto* second = new TCustomControl(&form);
  second->SetParent(&form);
  int32_t enters = 0;
  second->OnEnter = [&](TObject*) { ++enters; };
  form.Show();
  second->SetFocus();
  EXPECT_TRUE(second->Focused());
  EXPECT_EQ(form.ActiveControl(), second);
  EXPECT_EQ(enters, 1);
  // Takes the keyboard focus away from all windows of the thread, as leaving the form would.
  // Activation must then return it to the remembered active control.
  SetFocus(nullptr);
  SendMessageW(form.Handle(), WM_ACTIVATE, WA_ACTIVE, 0);
  EXPECT_TRUE(second->Focused());
  form.SetActiveControl(first);
  EXPECT_TRUE(first->Focused());
  delete first;
  EXPECT_EQ(form.ActiveControl(), nullptr);
}

TEST(Forms, TabMovesTheFocusAlongTheTabOrder) {
  TTestForm form;
  auto make = [&](bool TabStop, TWinControl* Parent) {
    auto* c = new TCustomControl(&form);
    c->SetTabStop(TabStop);
    c->SetParent(Parent);
    return c;
  };
  TCustomControl* a = make(true, &form);
  TCustomControl* skipped = make(false, &form);
  TCustomControl* panel = make(false, &form);
  TCustomControl* inner = make(true, panel);
  form.Show();
  a->SetFocus();
  SendMessageW(a->Handle(), WM_KEYDOWN, VK_TAB, 0);
  // The search from a passes over skipped, which isn't a tab stop, and goes into panel, which
  // isn't one either but holds inner.
  EXPECT_TRUE(inner->Focused());
  SendMessageW(inner->Handle(), WM_KEYDOWN, VK_TAB, 0);
  EXPECT_TRUE(a->Focused());  // wraps around
  panel->SetTabOrder(0);       // the panel and what it holds come first now
  SendMessageW(a->Handle(), WM_KEYDOWN, VK_TAB, 0);
  EXPECT_TRUE(inner->Focused());
  EXPECT_FALSE(skipped->Focused());
  std::vector<TWinControl*> order;
  // The list is depth first, each parent before its children, and includes controls that aren't
  // tab stops.
  form.GetTabOrderList(order);
  EXPECT_EQ(order, (std::vector<TWinControl*>{panel, inner, a, skipped}));
}

TEST(Forms, WindowStateIsAppliedWhenShownAndReadFromTheWindow) {
  TForm f;
  f.SetWindowState(wsMaximized);
  // Before a window exists the getter returns the stored value; after Show it has to agree with
  // the real window.
  EXPECT_EQ(f.WindowState(), wsMaximized);  // stored until there is a window
  f.Show();
  EXPECT_EQ(f.WindowState(), wsMaximized);
  f.SetWindowState(wsNormal);
  EXPECT_EQ(f.WindowState(), wsNormal);
}

}  // namespace

namespace {

// The inner block destroys the first form before the shutdown. Afterwards the window class must be
// unregistered, and asking for a handle must register it again.
TEST(Forms, TheFrameworkShutsDownAndStartsAgain) {
  {
    TForm f;
    f.Handle();
    PopupListWindow();
  }
  FinalizeFramework();
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof(wc);
  EXPECT_FALSE(GetClassInfoExW(GetModuleHandleW(nullptr), L"QvForm", &wc));
  TForm again;
  EXPECT_NE(again.Handle(), nullptr);
  EXPECT_NE(PopupListWindow(), nullptr);
}

}  // namespace
