/*
 * Connects control objects to Win32 windows and carries messages between them. FrameworkWindowProc
 * finds the control stored as a window property and calls its WndProc; a windowed control passes
 * mouse messages on to the child under the mouse or holding the capture, and what nobody takes
 * ends in DefaultHandler. The capture holder and the control under the mouse are references shared
 * by the whole process. A change of bounds leads to anchoring, aligning and Resize, through window
 * messages or directly when there is no window. Handlers may free the control that called them,
 * hence the alive tokens.
 */
#include "platform/framework/Controls.h"

#include <algorithm>

#include <tpcshrd.h>

#include "platform/framework/Forms.h"
#include "platform/framework/Menus.h"

// --- Process-wide references (cleared by free notification) ---

namespace {
// Never freed: controls freed during static destruction at exit still reach them.
TComponentRef<TControl>& CaptureRef() {
  static auto* ref = new TComponentRef<TControl>;
  return *ref;
}
TComponentRef<TControl>& MouseRef() {
  static auto* ref = new TComponentRef<TControl>;
  return *ref;
}

bool IsWindowed(const TControl* C) { return dynamic_cast<const TWinControl*>(C) != nullptr; }

// The window that holds the system capture on behalf of a control.
HWND CaptureWindowOf(TControl* C) {
  if (!C) return nullptr;
  // HandleAllocated is asked first because Handle() would create the window, and a question about
  // the capture must not do that.
  if (auto* w = dynamic_cast<TWinControl*>(C)) return w->HandleAllocated() ? w->Handle() : nullptr;
  TWinControl* p = C->Parent();
  return p && p->HandleAllocated() ? p->Handle() : nullptr;
}

HINSTANCE FrameworkInstance() {
  static HINSTANCE instance = [] {
    HMODULE m = nullptr;
    // The address of a function in this module names the module, so window classes belong to it
    // even when it is a DLL inside another program. The reference count is left alone, so no
    // FreeLibrary is owed.
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&FrameworkInstance), &m);
    return m;
  }();
  return instance;
}

const wchar_t* const kControlProp = L"QvFrameworkControl";
// Set just around CreateWindowExW and taken by the first message that arrives for an unbound
// window. It is one plain global, so windows have to be created by one thread at a time.
TWinControl* gCreatingControl = nullptr;

// Both character types are 16 bits wide on Windows. The pointer belongs to S and holds only while
// S lives unchanged.
const wchar_t* W(const String& S) { return reinterpret_cast<const wchar_t*>(S.c_str()); }

// Edges that merely touch do not count: spans 0 to 10 and 10 to 20 do not intersect.
bool IntersectRects(const TRect& A, const TRect& B) {
  return A.Left < B.Right && B.Left < A.Right && A.Top < B.Bottom && B.Top < A.Bottom;
}

// The wheel messages lie inside the system's mouse range but carry screen coordinates, so they
// must not go through the routing that treats LParam as a client position.
bool IsMouseMessage(UINT Msg) {
  return (Msg >= WM_MOUSEFIRST && Msg <= WM_MOUSELAST && Msg != WM_MOUSEWHEEL && Msg != WM_MOUSEHWHEEL);
}
}  // namespace

LRESULT CALLBACK FrameworkWindowProc(HWND Window, UINT Msg, WPARAM WParam, LPARAM LParam) {
  auto* control = static_cast<TWinControl*>(GetPropW(Window, kControlProp));
  if (!control && gCreatingControl) {
    // The first messages (WM_GETMINMAXINFO, WM_NCCREATE) come before CreateWindowEx returns.
    control = gCreatingControl;
    // Cleared at once, so that a window created while this one handles its first messages is not
    // bound to the same control.
    gCreatingControl = nullptr;
    control->FHandle = Window;
    SetPropW(Window, kControlProp, control);
  }
  if (!control) return DefWindowProcW(Window, Msg, WParam, LParam);
  TMessage message{Msg, WParam, LParam, 0};
  // The control may be freed by what it dispatches (a host closing the editor).
  auto alive = control->AliveToken();
  control->WndProc(message);
  // This is the last message a window receives, so the property has to go now. It is removed even
  // when the control has been freed meanwhile.
  if (Msg == WM_NCDESTROY) {
    RemovePropW(Window, kControlProp);
    // The handle is compared because the control may already have a new window, whose handle must
    // stay.
    if (*alive && control->FHandle == Window) {
      control->FHandle = nullptr;
      control->FTrackingLeave = false;
    }
  }
  // The message is a local copy, so its result can be read even if the control is gone.
  return message.Result;
}

// --- Helpers ---

TShiftState KeysToShiftState(WPARAM Keys) {
  TShiftState s = 0;
  if (Keys & MK_SHIFT) s |= ssShift;
  if (Keys & MK_CONTROL) s |= ssCtrl;
  if (Keys & MK_LBUTTON) s |= ssLeft;
  if (Keys & MK_RBUTTON) s |= ssRight;
  if (Keys & MK_MBUTTON) s |= ssMiddle;
  // The message's key flags do not include Alt, so it is read from the keyboard state; a negative
  // value means the key is down.
  if (GetKeyState(VK_MENU) < 0) s |= ssAlt;
  return s;
}

TShiftState KeyboardStateToShiftState() {
  TShiftState s = 0;
  if (GetKeyState(VK_SHIFT) < 0) s |= ssShift;
  if (GetKeyState(VK_CONTROL) < 0) s |= ssCtrl;
  if (GetKeyState(VK_MENU) < 0) s |= ssAlt;
  if (GetKeyState(VK_LBUTTON) < 0) s |= ssLeft;
  if (GetKeyState(VK_RBUTTON) < 0) s |= ssRight;
  if (GetKeyState(VK_MBUTTON) < 0) s |= ssMiddle;
  return s;
}

// A hint holds two texts around a bar: "Open|Opens a file" gives "Open" here and "Opens a file"
// from GetLongHint. Without a bar both answer the whole text.
String GetShortHint(const String& Hint) {
  size_t bar = Hint.find(u'|');
  return bar == String::npos ? Hint : Hint.substr(0, bar);
}

String GetLongHint(const String& Hint) {
  size_t bar = Hint.find(u'|');
  return bar == String::npos ? Hint : Hint.substr(bar + 1);
}

// Computes Value * M / D, rounding halves away from zero: 5 * 3 / 2 becomes (15 + 1) / 2 = 8, and
// -5 gives -8. The product is 64 bits wide so that it cannot overflow before the division. A zero
// divisor returns Value unchanged.
int32_t MulDivRound(int32_t Value, int32_t M, int32_t D) {
  if (D == 0) return Value;
  int64_t n = static_cast<int64_t>(Value) * M;
  int64_t d = D;
  // The sign moves to the numerator, since the rounding below adds half of a positive divisor.
  if (d < 0) {
    n = -n;
    d = -d;
  }
  int64_t q = n >= 0 ? (n + d / 2) / d : -((-n + d / 2) / d);
  return static_cast<int32_t>(q);
}

// --- Gestures ---

TGestureFunctions& GestureFunctions() {
  static TGestureFunctions f = [] {
    TGestureFunctions g;
    // Looked up at run time, so that the module still loads where the functions are not exported.
    // A missing function leaves a null pointer, and the gesture handlers test for it before
    // calling.
    if (HMODULE user = GetModuleHandleW(L"user32.dll")) {
      g.GetGestureInfo = reinterpret_cast<decltype(g.GetGestureInfo)>(
          reinterpret_cast<void*>(GetProcAddress(user, "GetGestureInfo")));
      g.CloseGestureInfoHandle = reinterpret_cast<decltype(g.CloseGestureInfoHandle)>(
          reinterpret_cast<void*>(GetProcAddress(user, "CloseGestureInfoHandle")));
      g.SetGestureConfig = reinterpret_cast<decltype(g.SetGestureConfig)>(
          reinterpret_cast<void*>(GetProcAddress(user, "SetGestureConfig")));
    }
    return g;
  }();
  return f;
}

namespace {
TInteractiveGestures GestureBit(int32_t Id) {
  switch (Id) {
    case igiZoom: return igZoom;
    case igiPan: return igPan;
    case igiRotate: return igRotate;
    case igiTwoFingerTap: return igTwoFingerTap;
    case igiPressAndTap: return igPressAndTap;
    // An unknown gesture has no bit, so GestureTarget cannot find a control that asks for it and
    // decides by the passthrough option alone.
    default: return 0;
  }
}
}  // namespace

TTabletOptions TControl::EffectiveTabletOptions() const {
  // Climbs while a control defers to its parent. The topmost control's own options apply even if
  // it defers as well.
  const TControl* c = this;
  while (c->FTouch.ParentTabletOptions && c->FParent) c = c->FParent;
  return c->FTouch.TabletOptions;
}

// --- Capture ---

TControl* GetCaptureControl() {
  // The system is asked first, because the reference counts only while the window behind it really
  // holds the capture. Otherwise the answer is the control of the holding window, or nullptr for a
  // window that is not ours.
  HWND held = GetCapture();
  if (!held) return nullptr;
  TControl* c = CaptureRef().Get();
  if (c && CaptureWindowOf(c) == held) return c;
  return TWinControl::FindControl(held);
}

void SetCaptureControl(TControl* Control) {
  if (!Control) {
    // A null Control means release. With no recorded holder, the capture is let go only when a
    // framework window has it, so another window's capture is left alone.
    if (TControl* held = CaptureRef().Get()) {
      ReleaseCaptureControl(held);
    } else if (TWinControl::FindControl(GetCapture())) {
      ReleaseCapture();
    }
    return;
  }
  HWND window = CaptureWindowOf(Control);
  if (!window) return;
  TControl* old = CaptureRef().Get();
  if (old == Control && GetCapture() == window) return;
  if (old && old != Control && CaptureWindowOf(old) == window && GetCapture() == window) {
    // Same window: the system sends nothing, so the old holder hears it here.
    CaptureRef().Set(Control);
    // The reference already names the new holder. A windowless old holder answers with a mouse-up
    // that calls ReleaseCaptureControl, which finds it no longer holding and leaves the new
    // capture in place.
    old->Perform(WM_CAPTURECHANGED, 0, reinterpret_cast<LPARAM>(window));
    return;
  }
  // The window that loses the capture gets WM_CAPTURECHANGED inside SetCapture,
  // while the reference still names its holder.
  SetCapture(window);
  CaptureRef().Set(Control);
}

void ReleaseCaptureControl(TControl* Control) {
  if (!Control) return;
  HWND window = CaptureWindowOf(Control);
  TControl* held = CaptureRef().Get();
  // A windowed control also holds the capture when its window has it without a recorded holder.
  // For a windowless control that would be its parent's capture, so it needs the reference.
  bool holds = held == Control || (!held && window && GetCapture() == window && IsWindowed(Control));
  if (!holds) return;
  // Cleared before ReleaseCapture, which sends WM_CAPTURECHANGED at once: with the reference still
  // set, WMCaptureChanged would tell the control of a loss it asked for itself.
  CaptureRef().Set(nullptr);
  if (window && GetCapture() == window) ReleaseCapture();
}

TControl* MouseControl() { return MouseRef().Get(); }

TControl* FindControlAtPos(TPoint ScreenPos, bool AllowDisabled) {
  POINT p{ScreenPos.X, ScreenPos.Y};
  // The window found may be a foreign one inside a control's window, so the search climbs until a
  // window with a control appears.
  HWND h = WindowFromPoint(p);
  TWinControl* w = nullptr;
  while (h && !(w = TWinControl::FindControl(h))) h = GetParent(h);
  if (!w) return nullptr;
  TControl* c = w->ControlAtPos(w->ScreenToClient(ScreenPos), AllowDisabled);
  return c ? c : w;
}

// --- TControlCanvas ---

TControlCanvas::~TControlCanvas() { FreeHandle(); }

void TControlCanvas::SetControl(TControl* Value) {
  if (Value == FControl) return;
  // The device context belongs to the old control's window and must go back before the control
  // changes.
  FreeHandle();
  FControl = Value;
}

void TControlCanvas::FreeHandle() {
  if (!FDeviceContext) return;
  HDC dc = FDeviceContext;
  // Forgotten before it is released, so a nested call finds nothing left to free. FWindow is kept
  // until ReleaseDC, which needs the window the context came from.
  FDeviceContext = nullptr;
  SetHandle(nullptr);
  ReleaseDC(FWindow, dc);
  FWindow = nullptr;
}

// Gets a device context for drawing outside a paint message. Without a control, a parent for a
// windowless one, or a window, the canvas stays without a handle.
void TControlCanvas::CreateHandle() {
  if (!FControl) return;
  TWinControl* w = dynamic_cast<TWinControl*>(FControl);
  bool windowless = !w;
  if (windowless) w = FControl->Parent();
  if (!w) return;
  HWND window = w->Handle();
  if (!window) return;
  HDC dc = GetDCEx(window, nullptr, DCX_CACHE | DCX_CLIPSIBLINGS);
  if (!dc) return;
  if (windowless) {
    // Moves the origin so that the control draws from (0, 0): with Left 30 the window origin
    // becomes -30, and x = 0 lands on pixel 30 of the parent. The clip follows afterwards because
    // it is given in the shifted coordinates.
    SetWindowOrgEx(dc, -FControl->Left(), -FControl->Top(), nullptr);
    IntersectClipRect(dc, 0, 0, FControl->Width(), FControl->Height());
  }
  FWindow = window;
  FDeviceContext = dc;
  SetHandle(dc);
}

// --- TControl ---

TControl::TControl(TComponent* AOwner) : TComponent(AOwner) {
  // SetParentFontValue raises FFontFromParent while it copies. A change that comes without that
  // flag was made to this control's own font and stops it following the parent.
  FFont.OnChange = [this](TObject*) {
    if (!FFontFromParent) FParentFont = false;
    Perform(CM_FONTCHANGED);
  };
}

TControl::~TControl() {
  Destroying();
  if (CaptureRef().Get() == this) ReleaseCaptureControl(this);
  if (MouseRef().Get() == this) MouseRef().Set(nullptr);
  // Sent before leaving the parent and dropping the canvas, so listeners still find both.
  SendFreeNotifications();
  if (FParent) FParent->RemoveControl(this);
  // The handler captures this object, so it must not run while the members below it are torn down.
  FFont.OnChange = nullptr;
  FCanvas = nullptr;
  FOwnedCanvas.reset();
}

// Calls WndProc directly, without the queue or a window, so it works for windowless controls and
// before a handle exists. The result is 0 unless a handler sets it.
LRESULT TControl::Perform(UINT Msg, WPARAM WParam, LPARAM LParam) {
  TMessage m{Msg, WParam, LParam, 0};
  WndProc(m);
  return m.Result;
}

// A windowless control has no system procedure to fall back on. TWinControl overrides this to call
// the window's default procedure.
void TControl::DefaultHandler(TMessage& Message) {}

void TControl::WndProc(TMessage& Message) {
  if (IsMouseMessage(Message.Msg)) {
    DispatchMouse(Message);
    return;
  }
  switch (Message.Msg) {
    case WM_PAINT: WMPaint(Message); return;
    case WM_ERASEBKGND: WMEraseBkgnd(Message); return;
    case WM_NCHITTEST: WMNCHitTest(Message); return;
    case WM_CONTEXTMENU: WMContextMenu(Message); return;
    case WM_CAPTURECHANGED: WMCaptureChanged(Message); return;
    case WM_DROPFILES: WMDropFiles(Message); return;
    case CM_HITTEST: CMHitTest(Message); return;
    case CM_CURSORCHANGED: CMCursorChanged(Message); return;
    case CM_CONTROLCHANGE: CMControlChange(Message); return;
    case CM_VISIBLECHANGED: CMVisibleChanged(Message); return;
    case CM_ENABLEDCHANGED: CMEnabledChanged(Message); return;
    case CM_FONTCHANGED: CMFontChanged(Message); return;
    case CM_PARENTFONTCHANGED: CMParentFontChanged(Message); return;
    case CM_COLORCHANGED: CMColorChanged(Message); return;
    case CM_PARENTCOLORCHANGED: CMParentColorChanged(Message); return;
    case CM_PARENTSHOWHINTCHANGED: CMParentShowHintChanged(Message); return;
    case CM_TEXTCHANGED: CMTextChanged(Message); return;
    case CM_MOUSEENTER: CMMouseEnter(Message); return;
    case CM_MOUSELEAVE: CMMouseLeave(Message); return;
    case CM_MOUSEWHEEL: CMMouseWheel(Message); return;
    case CM_DIALOGCHAR: CMDialogChar(Message); return;
    default: DefaultHandler(Message); return;
  }
}

void TControl::DispatchMouse(TMessage& Message) {
  // The position is relative to this control: RouteMouseToChild has already shifted it for a
  // windowless child.
  TPoint p = LParamToPoint(Message.LParam);
  TShiftState shift = KeysToShiftState(Message.WParam);
  auto alive = AliveToken();
  auto buttonDown = [&](TMouseButton Button, bool Double) {
    if (Double) shift |= ssDouble;
    MouseDown(Button, shift, p.X, p.Y);
  };
  switch (Message.Msg) {
    case WM_MOUSEMOVE:
      MouseMove(shift, p.X, p.Y);
      return;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
      // Without csDoubleClicks the second press of a double click counts as one more plain press.
      bool dbl = Message.Msg == WM_LBUTTONDBLCLK && (FControlStyle & csDoubleClicks);
      // With the capture held, the release arrives here even if the mouse has left the control,
      // and the state bits set below get cleared.
      if (FControlStyle & csCaptureMouse) SetMouseCapture(true);
      if (FControlStyle & csClickEvents) FControlState |= csClicked;
      FControlState |= csLButtonDown;
      if (dbl) {
        // The order for a double click is DblClick, then MouseDown with ssDouble in its shift
        // state.
        DblClick();
        if (!*alive) return;
      }
      buttonDown(mbLeft, dbl);
      return;
    }
    case WM_LBUTTONUP: {
      bool clicked = (FControlState & csClicked) != 0;
      // The press is ended and the capture released before Click runs, because a click handler may
      // open a nested loop or free the control.
      FControlState &= ~(csClicked | csLButtonDown);
      if (FControlStyle & csCaptureMouse) ReleaseCaptureControl(this);
      // Click needs both a press that began here and a release inside the control. The release at
      // (-1, -1) sent on a lost capture fails this test, so it ends the press without a click.
      if (clicked && TRect{0, 0, FWidth, FHeight}.Contains(p)) {
        Click();
        if (!*alive) return;
      }
      MouseUp(mbLeft, shift, p.X, p.Y);
      return;
    }
    case WM_RBUTTONDOWN:
      WMRButtonDown(Message);
      return;
    case WM_RBUTTONDBLCLK: buttonDown(mbRight, true); return;
    case WM_RBUTTONUP:
      MouseUp(mbRight, shift, p.X, p.Y);
      if (*alive) DefaultHandler(Message);  // the system's context-menu message follows
      return;
    case WM_MBUTTONDOWN: buttonDown(mbMiddle, false); return;
    case WM_MBUTTONDBLCLK: buttonDown(mbMiddle, true); return;
    case WM_MBUTTONUP: MouseUp(mbMiddle, shift, p.X, p.Y); return;
    case WM_XBUTTONDOWN:
    case WM_XBUTTONDBLCLK:
      // All extra buttons share one message, and the high word of WParam tells which of them it
      // was.
      buttonDown(HIWORD(Message.WParam) == XBUTTON2 ? mbExtra2 : mbExtra1, Message.Msg == WM_XBUTTONDBLCLK);
      return;
    case WM_XBUTTONUP:
      MouseUp(HIWORD(Message.WParam) == XBUTTON2 ? mbExtra2 : mbExtra1, shift, p.X, p.Y);
      return;
    default: DefaultHandler(Message); return;
  }
}

void TControl::WMRButtonDown(TMessage& Message) {
  TPoint p = LParamToPoint(Message.LParam);
  MouseDown(mbRight, KeysToShiftState(Message.WParam), p.X, p.Y);
}

void TControl::WMCaptureChanged(TMessage& Message) {
  // A windowless control hears the loss from its parent: a left mouse-up at
  // (-1, -1) ends whatever its press started.
  if (!IsWindowed(this)) Perform(WM_LBUTTONUP, 0, PointToLParam(TPoint{-1, -1}));
  else DefaultHandler(Message);
}

void TControl::WMContextMenu(TMessage& Message) {
  TPoint screen = LParamToPoint(Message.LParam);
  // A menu asked for by keyboard comes with the position (-1, -1). The handler gets the same pair,
  // so it can tell the two cases apart.
  bool keyboard = screen.X == -1 && screen.Y == -1;
  TPoint local = keyboard ? TPoint{-1, -1} : ScreenToClient(screen);
  bool handled = false;
  auto alive = AliveToken();
  DoContextPopup(local, handled);
  if (!*alive) return;
  if (handled) {
    // A nonzero result tells a parent's WMContextMenu that the request was taken; with zero the
    // parent goes on to its own handler and menu.
    Message.Result = 1;
    return;
  }
  if (FPopupMenu && FPopupMenu->AutoPopup()) {
    // With no mouse position the menu opens at the control's top left corner.
    if (keyboard) screen = ClientToScreen(TPoint{0, 0});
    FPopupMenu->SetPopupComponent(this);
    FPopupMenu->Popup(screen.X, screen.Y);
    Message.Result = 1;
    return;
  }
  DefaultHandler(Message);
}

void TControl::DoContextPopup(TPoint MousePos, bool& Handled) {
  if (OnContextPopup) OnContextPopup(this, MousePos, Handled);
}

void TControl::CMCursorChanged(TMessage& Message) {
  TControl* capture = GetCaptureControl();
  // The new cursor is applied now only if this control decides it, as capture holder or as the
  // control under the mouse. In other cases the next WM_SETCURSOR picks it up.
  if (capture == this || (!capture && MouseRef().Get() == this)) {
    TCursor c = Screen().Cursor() != crDefault ? Screen().Cursor() : FCursor;
    ::SetCursor(Screen().Cursors(c));
  }
}

void TControl::CMVisibleChanged(TMessage& Message) {
  // A windowless control repaints its area in the parent, while a window is shown or hidden by
  // TWinControl::SetVisible.
  if (!IsWindowed(this)) Invalidate();
}

void TControl::CMParentFontChanged(TMessage& Message) {
  if (!FParentFont) return;
  // A nonzero WParam means that LParam carries the font. The broadcasts in CMFontChanged send
  // zero, and the font is then read from the parent.
  const TFont* src = Message.WParam ? reinterpret_cast<const TFont*>(Message.LParam) : nullptr;
  if (!src && FParent) src = FParent->Font();
  if (src) SetParentFontValue(src);
}

void TControl::CMParentColorChanged(TMessage& Message) {
  if (!FParentColor) return;
  if (Message.WParam) SetParentColorValue(static_cast<TColor>(Message.LParam));
  else if (FParent) SetParentColorValue(FParent->Color());
}

void TControl::CMParentShowHintChanged(TMessage& Message) {
  if (!FParentShowHint || !FParent) return;
  // The message goes on only if the value really changed, so the cascade through the children ends
  // where nothing differs.
  if (FShowHint != FParent->ShowHint()) {
    FShowHint = FParent->ShowHint();
    Perform(CM_SHOWHINTCHANGED);
  }
}

void TControl::CMMouseEnter(TMessage& Message) { MouseEnter(); }
void TControl::CMMouseLeave(TMessage& Message) { MouseLeave(); }

void TControl::CMMouseWheel(TMessage& Message) {
  TShiftState shift = static_cast<TShiftState>(Message.WParam & 0xFFFF);
  // The high word is signed: 0xFF88 becomes -120, a turn in the other direction. The low word
  // already holds framework shift bits, not the system's key flags.
  int32_t delta = static_cast<int16_t>((Message.WParam >> 16) & 0xFFFF);
  Message.Result = DoMouseWheel(shift, delta, LParamToPoint(Message.LParam)) ? 1 : 0;
}

void TControl::MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  // The csNoStdEvents style silences the event alone; descendants that override these methods
  // still get the call.
  if (OnMouseDown && !(FControlStyle & csNoStdEvents)) OnMouseDown(this, Button, Shift, X, Y);
}

void TControl::MouseMove(TShiftState Shift, int32_t X, int32_t Y) {
  if (OnMouseMove && !(FControlStyle & csNoStdEvents)) OnMouseMove(this, Shift, X, Y);
}

void TControl::MouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  if (OnMouseUp && !(FControlStyle & csNoStdEvents)) OnMouseUp(this, Button, Shift, X, Y);
}

bool TControl::DoMouseWheel(TShiftState Shift, int32_t WheelDelta, TPoint MousePos) {
  bool handled = false;
  if (OnMouseWheel) OnMouseWheel(this, Shift, WheelDelta, MousePos, handled);
  return handled;
}

void TControl::Click() {
  if (OnClick && !(FControlStyle & csNoStdEvents)) OnClick(this);
}

void TControl::DblClick() {
  if (OnDblClick && !(FControlStyle & csNoStdEvents)) OnDblClick(this);
}

bool TControl::MouseCapture() const { return GetCaptureControl() == this; }

void TControl::SetMouseCapture(bool Value) {
  if (Value) SetCaptureControl(this);
  else ReleaseCaptureControl(this);
}

// --- Bounds ---

void TControl::SetParent(TWinControl* AParent) {
  if (AParent == FParent) return;
  if (AParent == this) throw EInvalidOperation(u"A control cannot be its own parent");
  if (FParent) FParent->RemoveControl(this);
  if (AParent) AParent->InsertControl(this);
}

// The minimum is applied after the maximum and so wins a conflict: width 100 with maximum 50 and
// minimum 80 ends as 80. A maximum of 0 means no limit, and a negative size becomes 0.
void TControl::ConstrainSize(int32_t& AWidth, int32_t& AHeight) const {
  if (FConstraints.MaxWidth > 0 && AWidth > FConstraints.MaxWidth) AWidth = FConstraints.MaxWidth;
  if (FConstraints.MaxHeight > 0 && AHeight > FConstraints.MaxHeight) AHeight = FConstraints.MaxHeight;
  if (AWidth < FConstraints.MinWidth) AWidth = FConstraints.MinWidth;
  if (AHeight < FConstraints.MinHeight) AHeight = FConstraints.MinHeight;
  if (AWidth < 0) AWidth = 0;
  if (AHeight < 0) AHeight = 0;
}

// Only records the numbers, with no message, repaint or aligning. It also serves to follow a
// window that has already moved.
void TControl::StoreBounds(int32_t ALeft, int32_t ATop, int32_t AWidth, int32_t AHeight) {
  FLeft = ALeft;
  FTop = ATop;
  FWidth = AWidth;
  FHeight = AHeight;
}

void TControl::SetBounds(int32_t ALeft, int32_t ATop, int32_t AWidth, int32_t AHeight) {
  ConstrainSize(AWidth, AHeight);
  if (ALeft == FLeft && ATop == FTop && AWidth == FWidth && AHeight == FHeight) return;
  bool sized = AWidth != FWidth || AHeight != FHeight;
  auto alive = AliveToken();
  // Called before and after the change, because both the area left behind and the new one have to
  // be repainted in the parent.
  Invalidate();
  StoreBounds(ALeft, ATop, AWidth, AHeight);
  Perform(CM_POSITIONCHANGED);
  if (!*alive) return;
  Invalidate();
  // When the parent is placing this control, the anchor base must stay as it was, and asking the
  // parent to align again would go round in circles.
  if (!FBoundsByParent) {
    UpdateAnchorRules();
    RequestAlign();
  }
  if (sized && !Loading()) Resize();
}

TRect TControl::ClientRect() { return TRect{0, 0, FWidth, FHeight}; }

TPoint TControl::ClientOrigin() { return TPoint{0, 0}; }

TPoint TControl::ClientToScreen(TPoint P) {
  // With a window the system converts. Without one the position is added up step by step: (1, 2)
  // in a control at (10, 20) becomes (11, 22) in its parent, which then converts further.
  if (auto* w = dynamic_cast<TWinControl*>(this); w && w->HandleAllocated()) {
    POINT p{P.X, P.Y};
    ::ClientToScreen(w->Handle(), &p);
    return TPoint{p.x, p.y};
  }
  TPoint o = ClientOrigin();
  TPoint q{P.X + FLeft + o.X, P.Y + FTop + o.Y};
  if (FParent) return FParent->ClientToScreen(q);
  // A control with a host window but no window of its own yet measures its position from the
  // host's client area.
  if (auto* w = dynamic_cast<TWinControl*>(this); w && w->ParentWindow()) {
    POINT p{q.X, q.Y};
    ::ClientToScreen(w->ParentWindow(), &p);
    return TPoint{p.x, p.y};
  }
  return q;
}

TPoint TControl::ScreenToClient(TPoint P) {
  // Subtracting the origin is enough because ClientToScreen only shifts points.
  TPoint origin = ClientToScreen(TPoint{0, 0});
  return TPoint{P.X - origin.X, P.Y - origin.Y};
}

TPoint TControl::ClientToParent(TPoint P, TWinControl* AParent) {
  // A null AParent means the direct parent. Each step adds the control's position and its client
  // offset, so borders on the way are counted.
  if (!AParent) AParent = FParent;
  TControl* c = this;
  while (c && c != AParent) {
    TPoint o = c->ClientOrigin();
    P.X += c->FLeft + o.X;
    P.Y += c->FTop + o.Y;
    c = c->FParent;
  }
  // The walk reached the top without meeting AParent, so P has no meaning in its coordinates.
  if (c != AParent) throw EInvalidOperation(u"The control is not inside that parent");
  return P;
}

void TControl::SetVisible(bool Value) {
  if (Value == FVisible) return;
  FVisible = Value;
  auto alive = AliveToken();
  Perform(CM_VISIBLECHANGED, Value ? 1 : 0);
  // Hidden controls take no part in aligning, so showing or hiding an aligned one changes the room
  // for its siblings.
  if (*alive && FAlign != alNone) RequestAlign();
}

bool TControl::Showing() const { return FVisible && FParent && FParent->Showing(); }

void TControl::SetEnabled(bool Value) {
  if (Value == FEnabled) return;
  FEnabled = Value;
  Perform(CM_ENABLEDCHANGED);
}

void TControl::BringToFront() {
  // The end of the list is the top of the z-order. SetChildOrder removes the child first, so with
  // 4 children index 3 is the end of the remaining 3.
  if (FParent) FParent->SetChildOrder(this, FParent->ControlCount() - 1);
}

void TControl::SendToBack() {
  if (FParent) FParent->SetChildOrder(this, 0);
}

void TControl::SetAlign(TAlign Value) {
  if (Value == FAlign) return;
  TAlign old = FAlign;
  FAlign = Value;
  // RequestAlign does nothing for alNone, so a control that gives up its alignment has the parent
  // realign directly and hand the freed space to the others.
  if (old == alNone || Value != alNone) RequestAlign();
  else if (FParent) FParent->Realign();
  UpdateAnchorRules();
}

void TControl::SetAnchors(TAnchors Value) {
  FAnchors = Value;
  UpdateAnchorRules();
}

void TControl::SetAlignWithMargins(bool Value) {
  if (Value == FAlignWithMargins) return;
  FAlignWithMargins = Value;
  RequestAlign();
}

void TControl::SetMargins(const TMargins& Value) {
  if (Value == FMargins) return;
  FMargins = Value;
  if (FAlignWithMargins) RequestAlign();
}

void TControl::SetAutoSize(bool Value) {
  if (Value == FAutoSize) return;
  FAutoSize = Value;
  if (Value) AdjustSize();
}

void TControl::AdjustSize() {
  // Nothing is sized during loading, when the properties are still incomplete; Loaded calls this
  // again at the end.
  if (!FAutoSize || Loading()) return;
  int32_t w = FWidth, h = FHeight;
  if (CanAutoSize(w, h)) SetBounds(FLeft, FTop, w, h);
}

void TControl::RequestAlign() {
  if (FParent && FAlign != alNone && !FBoundsByParent) FParent->Realign();
}

// Records the control's bounds together with the parent's client size. ResizeAnchoredChildren
// computes each new position from this pair and not from the last result, so rounding does not
// pile up over many resizes. Bounds given by the parent must not become the new base.
void TControl::UpdateAnchorRules() {
  if (FBoundsByParent) return;
  FAnchorBounds = BoundsRect();
  if (FParent) {
    TRect r = FParent->ClientRect();
    FAnchorParentSize = TSize{r.Width(), r.Height()};
  }
}

// --- Text, hints, cursor, menu ---

void TControl::SetCaption(const String& Value) {
  if (Value == FText) return;
  FText = Value;
  Perform(CM_TEXTCHANGED);
}

void TControl::SetShowHint(bool Value) {
  // Setting the value explicitly stops following the parent, even when the value itself does not
  // change.
  FParentShowHint = false;
  if (Value == FShowHint) return;
  FShowHint = Value;
  Perform(CM_SHOWHINTCHANGED);
}

void TControl::SetParentShowHint(bool Value) {
  if (Value == FParentShowHint) return;
  FParentShowHint = Value;
  if (Value) Perform(CM_PARENTSHOWHINTCHANGED);
}

void TControl::SetCursor(TCursor Value) {
  if (Value == FCursor) return;
  FCursor = Value;
  Perform(CM_CURSORCHANGED);
}

void TControl::SetPopupMenu(TPopupMenu* Value) {
  if (Value == FPopupMenu) return;
  // The menu may be freed before this control. The link follows the pointer, so Notification can
  // clear it and an old menu no longer reports here.
  if (FPopupMenu) FPopupMenu->RemoveFreeNotification(this);
  FPopupMenu = Value;
  if (FPopupMenu) FPopupMenu->FreeNotification(this);
}

void TControl::Notification(TComponent* AComponent, TOperation Operation) {
  TComponent::Notification(AComponent, Operation);
  if (Operation == opRemove && AComponent && AComponent == FPopupMenu) FPopupMenu = nullptr;
}

// --- Font and colour ---

void TControl::SetParentFont(bool Value) {
  if (Value == FParentFont) return;
  FParentFont = Value;
  if (Value && FParent) SetParentFontValue(FParent->Font());
}

void TControl::SetParentFontValue(const TFont* Source) {
  // Tells the font's OnChange that the change comes from the parent, so FParentFont survives the
  // copy. The change still sends CM_FONTCHANGED, which takes it on to children.
  FFontFromParent = true;
  FFont.Assign(const_cast<TFont*>(Source));
  FFontFromParent = false;
  FParentFont = true;
}

void TControl::SetColor(TColor Value) {
  FParentColor = false;
  if (Value == FColor) return;
  FColor = Value;
  Perform(CM_COLORCHANGED);
}

void TControl::SetParentColor(bool Value) {
  if (Value == FParentColor) return;
  FParentColor = Value;
  if (Value && FParent) SetParentColorValue(FParent->Color());
}

void TControl::SetParentColorValue(TColor Value) {
  // An equal colour ends here, which also stops the cascade down the tree.
  if (Value == FColor) return;
  FColor = Value;
  Perform(CM_COLORCHANGED);
}

void TControl::Loaded() {
  // Clears csLoading first; AdjustSize at the end returns early while it is set.
  TComponent::Loaded();
  if (FParent) {
    // Taken again here, because the parent's values may have been set after this control joined
    // it.
    if (FParentFont) SetParentFontValue(FParent->Font());
    if (FParentColor) SetParentColorValue(FParent->Color());
    if (FParentShowHint) FShowHint = FParent->ShowHint();
  }
  UpdateAnchorRules();
  AdjustSize();
}

// --- Scaling ---

void TControl::ChangeScale(int32_t M, int32_t D) {
  if (M == D || D == 0) return;
  int32_t l = MulDivRound(FLeft, M, D);
  int32_t t = MulDivRound(FTop, M, D);
  // The far edge is scaled and the size taken as the difference, so neighbours still touch: Left 3
  // and Width 3 at 3/2 give 5 and 9 - 5 = 4, and a neighbour at 6 moves to 9. Scaling the width
  // alone would give 5 and overlap it by one pixel.
  int32_t w = MulDivRound(FLeft + FWidth, M, D) - l;
  int32_t h = MulDivRound(FTop + FHeight, M, D) - t;
  FMargins = TMargins{MulDivRound(FMargins.Left, M, D), MulDivRound(FMargins.Top, M, D),
                      MulDivRound(FMargins.Right, M, D), MulDivRound(FMargins.Bottom, M, D)};
  FConstraints = TSizeConstraints{MulDivRound(FConstraints.MinWidth, M, D), MulDivRound(FConstraints.MinHeight, M, D),
                                  MulDivRound(FConstraints.MaxWidth, M, D), MulDivRound(FConstraints.MaxHeight, M, D)};
  // An inherited font is left out, since it is copied from the parent and would otherwise be
  // scaled twice.
  if (!FParentFont) FFont.SetHeight(MulDivRound(FFont.Height(), M, D));
  // Comes after the constraints are scaled, because SetBounds limits the size by them.
  SetBounds(l, t, w, h);
}

// --- Painting ---

void TControl::SetCanvas(TControlCanvas* ACanvas) {
  FOwnedCanvas.reset(ACanvas);
  if (ACanvas) ACanvas->SetControl(this);
  FCanvas = ACanvas;
}

TRect TControl::GetRect_Opacity() {
  // PaintHandler cuts this area out of the window's own painting, so a control may claim it only
  // if it covers every pixel: it needs the csOpaque style and a paint alpha of at least 256.
  if ((FControlStyle & csOpaque) && FPaintAlpha >= 256) return ClientRect();
  return TRect{};
}

TRect TControl::GetRect_Outside() { return TRect{0, 0, FWidth, FHeight}; }

HRGN TControl::GetRgn_BaseClip() {
  TRect r = GetRect_Outside();
  // A new region, which belongs to the caller and has to be deleted there.
  return CreateRectRgn(r.Left, r.Top, r.Right, r.Bottom);
}

void TControl::Invalidate() { InvalidateControlRect(TRect{0, 0, FWidth, FHeight}); }

void TControl::InvalidateControlRect(const TRect& R) {
  if (!FParent || !FParent->HandleAllocated()) return;
  // Shifts the area into the parent's coordinates, since the parent's window is what gets
  // invalidated. An opaque control asks for no background erase, which avoids flicker.
  RECT r{R.Left + FLeft, R.Top + FTop, R.Right + FLeft, R.Bottom + FTop};
  ::InvalidateRect(FParent->Handle(), &r, (FControlStyle & csOpaque) ? FALSE : TRUE);
}

void TControl::Update() {
  if (FParent) FParent->Update();
}

// --- TGraphicControl ---

TGraphicControl::TGraphicControl(TComponent* AOwner) : TControl(AOwner) { SetCanvas(new TControlCanvas); }

void TGraphicControl::WMPaint(TMessage& Message) {
  HDC dc = reinterpret_cast<HDC>(Message.WParam);
  // The context comes from the parent's PaintControls, already shifted and clipped to this
  // control. A paint message without one is ignored.
  if (!dc || IsDestroying() || !FCanvas) return;
  // A context the canvas fetched for itself is given back first; otherwise the one set below would
  // replace it without a release.
  if (auto* cc = dynamic_cast<TControlCanvas*>(FCanvas)) cc->FreeHandle();
  FCanvas->Lock();
  FCanvas->SetHandle(dc);
  auto alive = AliveToken();
  Paint();
  // A control freed in Paint took its canvas along, so there is nothing left to detach or unlock.
  if (!*alive) return;
  FCanvas->SetHandle(nullptr);
  FCanvas->Unlock();
}

// --- TWinControl ---

TWinControl::TWinControl(TComponent* AOwner) : TControl(AOwner) {}

TWinControl::~TWinControl() {
  Destroying();
  // Done here as well as in TControl's destructor, because by then the object no longer counts as
  // a TWinControl and CaptureWindowOf could not find its window.
  if (CaptureRef().Get() == this) ReleaseCaptureControl(this);
  if (MouseRef().Get() == this) MouseRef().Set(nullptr);
  SendFreeNotifications();
  if (Parent()) Parent()->RemoveControl(this);
  // Children go with their parent, whoever owns them.
  while (!FControls.empty()) {
    TControl* c = FControls.back();
    FControls.pop_back();
    // Detached before Free, so that the child's destructor does not call RemoveControl on a parent
    // that is half gone.
    c->FParent = nullptr;
    c->Free();
  }
  DestroyHandle();
}

TWinControl* TWinControl::FindControl(HWND Window) {
  if (!Window) return nullptr;
  return static_cast<TWinControl*>(GetPropW(Window, kControlProp));
}

// Creates the window if needed, with those of its parents. Use HandleAllocated to ask without
// creating anything.
HWND TWinControl::Handle() {
  HandleNeeded();
  return FHandle;
}

void TWinControl::HandleNeeded() {
  if (FHandle || IsDestroying()) return;
  if (Parent()) Parent()->HandleNeeded();
  // Tested again because creating the parent's window also creates the windows of its visible
  // children, this one among them.
  if (!FHandle) CreateHandle();
}

void TWinControl::CreateParams(TCreateParams& Params) {
  Params.Caption = Caption();
  Params.Style = WS_CHILD | WS_CLIPSIBLINGS;
  if (ControlStyle() & csAcceptsControls) Params.Style |= WS_CLIPCHILDREN;
  if (Visible()) Params.Style |= WS_VISIBLE;
  if (!Enabled()) Params.Style |= WS_DISABLED;
  if (FTabStop) Params.Style |= WS_TABSTOP;
  Params.X = Left();
  Params.Y = Top();
  Params.Width = Width();
  Params.Height = Height();
  // Without a parent control the window goes into the host's window given by SetParentWindow.
  Params.WndParent = Parent() ? Parent()->Handle() : FParentWindow;
  WNDCLASSEXW& wc = Params.WindowClass;
  wc.cbSize = sizeof(wc);
  wc.style = CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS;
  wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
  // No class brush: WMEraseBkgnd fills the background in the control's own colour.
  wc.hbrBackground = nullptr;
  Params.WinClassName = u"QvWinControl";
}

void TWinControl::CreateWindowHandle(const TCreateParams& Params) {
  gCreatingControl = this;
  HWND h = CreateWindowExW(Params.ExStyle, W(Params.WinClassName), W(Params.Caption), Params.Style, Params.X,
                           Params.Y, Params.Width, Params.Height, Params.WndParent, nullptr, FrameworkInstance(),
                           nullptr);
  // Cleared again in case creation failed before a message came, or the next unbound window would
  // take this control.
  gCreatingControl = nullptr;
  // Usually the window procedure has bound the handle by now. If no creation message went through
  // FrameworkWindowProc, the binding is made here.
  if (h && !FHandle) {
    FHandle = h;
    SetPropW(h, kControlProp, this);
  }
}

void TWinControl::CreateWnd() {
  TCreateParams params;
  CreateParams(params);
  // Windows would refuse a child window without a parent, so the error is raised here with the
  // control's name.
  if ((params.Style & WS_CHILD) && !params.WndParent)
    throw EInvalidOperation(u"Control \"" + Name() + u"\" has no parent window");
  WNDCLASSEXW existing{};
  existing.cbSize = sizeof(existing);
  // A class is registered once per name. The first control to use the name therefore fixes its
  // style and cursor, and a descendant that wants others needs a class name of its own.
  if (!GetClassInfoExW(FrameworkInstance(), W(params.WinClassName), &existing)) {
    WNDCLASSEXW wc = params.WindowClass;
    wc.cbSize = sizeof(wc);
    // The procedure and the instance are set here and override whatever CreateParams put into the
    // class.
    wc.lpfnWndProc = FrameworkWindowProc;
    wc.hInstance = FrameworkInstance();
    wc.lpszClassName = W(params.WinClassName);
    RegisterClassExW(&wc);
    RegisteredClasses().push_back(params.WinClassName);
  }
  FDefWndProc = DefWindowProcW;
  CreateWindowHandle(params);
  if (!FHandle) throw EOutOfResources(u"Error creating window");
}

std::vector<String>& TWinControl::RegisteredClasses() {
  static std::vector<String> classes;
  return classes;
}

void TWinControl::UnregisterClasses() {
  // Windows does not remove a DLL's classes when it unloads, and a class with a window still open
  // cannot be unregistered. Call this after the last window is gone.
  for (const String& name : RegisteredClasses()) UnregisterClassW(W(name), FrameworkInstance());
  RegisteredClasses().clear();
}

void TWinControl::CreateHandle() {
  FControlState |= csCreating;
  CreateWnd();
  FControlState &= ~csCreating;
  RECT r{};
  ::GetClientRect(FHandle, &r);
  // WMSize and SetBounds compare against this size, so a later message with the same size does not
  // align the children again.
  FLastClientSize = TSize{r.right, r.bottom};
  // A window made after its siblings lands on top: put it where the list says.
  if (TWinControl* p = Parent()) {
    auto it = std::find(p->FControls.begin(), p->FControls.end(), this);
    if (it != p->FControls.end()) ++it;
    // Looks upward for the nearest sibling that has a window. In a list A, B, C where A and C have
    // windows, B's new window goes directly behind C.
    for (; it < p->FControls.end(); ++it) {
      if (auto* above = dynamic_cast<TWinControl*>(*it); above && above->FHandle) {
        SetWindowPos(FHandle, above->FHandle, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        break;
      }
    }
  }
  // Children's windows in list order, so that the window z-order follows the list.
  for (size_t i = 0; i < FControls.size(); ++i) {
    auto* w = dynamic_cast<TWinControl*>(FControls[i]);
    // A hidden child gets its window later, when SetVisible shows it.
    if (w && w->Visible()) w->HandleNeeded();
  }
}

void TWinControl::DestroyHandle() {
  if (!FHandle) return;
  FControlState |= csDestroyingHandle;
  // Children go first, so that each can return its device contexts and clear its handle before the
  // system destroys its window along with this one.
  for (TControl* c : FControls)
    if (auto* w = dynamic_cast<TWinControl*>(c)) w->DestroyHandle();
  DestroyWnd();
  FControlState &= ~csDestroyingHandle;
}

void TWinControl::DestroyWnd() {
  if (auto* cc = dynamic_cast<TControlCanvas*>(FCanvas)) cc->FreeHandle();
  // Windowless children draw through contexts of this window, so those have to be released before
  // it is destroyed as well.
  for (TControl* c : FControls)
    if (auto* cc = dynamic_cast<TControlCanvas*>(c->FCanvas); cc && !IsWindowed(c)) cc->FreeHandle();
  if (FHandle) {
    HWND h = FHandle;
    DestroyWindow(h);
    // WM_NCDESTROY normally clears the handle during DestroyWindow. This covers the case where it
    // did not pass through FrameworkWindowProc.
    if (FHandle == h) {
      RemovePropW(h, kControlProp);
      FHandle = nullptr;
    }
  }
}

void TWinControl::SetParentWindow(HWND Value) {
  if (Value == FParentWindow) return;
  FParentWindow = Value;
  // A control with a parent lives in the parent's window and not in this one. With neither, the
  // window has no place to go and is destroyed.
  if (!FHandle || Parent()) return;
  if (Value) ::SetParent(FHandle, Value);
  else DestroyHandle();
}

void TWinControl::DefaultHandler(TMessage& Message) {
  if (!FHandle) return;
  Message.Result = CallWindowProcW(FDefWndProc ? FDefWndProc : DefWindowProcW, FHandle, Message.Msg,
                                   Message.WParam, Message.LParam);
}

// --- Children ---

void TWinControl::InsertControl(TControl* AControl) {
  if (!AControl || AControl->FParent == this) return;
  // CM_CONTROLLISTCHANGE comes before the child joins and CM_CONTROLCHANGE once it is fully in
  // place. RemoveControl sends the two in the opposite order.
  Perform(CM_CONTROLLISTCHANGE, reinterpret_cast<WPARAM>(AControl), 1);
  FControls.push_back(AControl);
  AControl->FParent = this;
  if (AControl->FParentFont) AControl->SetParentFontValue(Font());
  if (AControl->FParentColor) AControl->SetParentColorValue(Color());
  if (AControl->FParentShowHint) AControl->FShowHint = ShowHint();
  if (auto* w = dynamic_cast<TWinControl*>(AControl)) {
    if (w->FHandle) {
      if (FHandle) {
        ::SetParent(w->FHandle, FHandle);
        // The child was added at the end of the list, and the end is the top.
        SetWindowPos(w->FHandle, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
      } else {
        // Without a window of our own there is nothing to move the child's window into; it is
        // created anew when next needed.
        w->DestroyHandle();
      }
    } else if (FHandle && w->Visible()) {
      w->HandleNeeded();
    }
  }
  AControl->UpdateAnchorRules();
  if (AControl->Align() != alNone) Realign();
  AControl->Invalidate();
  Perform(CM_CONTROLCHANGE, reinterpret_cast<WPARAM>(AControl), 1);
}

void TWinControl::RemoveControl(TControl* AControl) {
  if (!AControl || AControl->FParent != this) return;
  // A parent being destroyed sends no messages and does no aligning or repainting for the child
  // that leaves.
  bool quiet = IsDestroying();
  if (!quiet) Perform(CM_CONTROLCHANGE, reinterpret_cast<WPARAM>(AControl), 0);
  // Released while the child still has its parent, because the capture window of a windowless
  // control is found through it.
  if (CaptureRef().Get() == AControl) ReleaseCaptureControl(AControl);
  if (MouseRef().Get() == AControl) MouseRef().Set(nullptr);
  // Also before the parent is cleared: a windowless child repaints the area it leaves through the
  // parent's window.
  if (!quiet) AControl->Invalidate();
  auto it = std::find(FControls.begin(), FControls.end(), AControl);
  if (it != FControls.end()) FControls.erase(it);
  AControl->FParent = nullptr;
  if (auto* w = dynamic_cast<TWinControl*>(AControl); w && w->FHandle) {
    // A child with a host window of its own keeps its window and moves there.
    if (w->FParentWindow) ::SetParent(w->FHandle, w->FParentWindow);
    else w->DestroyHandle();
  }
  if (!quiet) {
    if (AControl->Align() != alNone) Realign();
    Perform(CM_CONTROLLISTCHANGE, reinterpret_cast<WPARAM>(AControl), 0);
  }
}

bool TWinControl::ContainsControl(const TControl* AControl) const {
  for (const TControl* c = AControl; c; c = c->Parent())
    if (c == this) return true;
  return false;
}

void TWinControl::SetChildOrder(TControl* Child, int32_t Order) {
  auto it = std::find(FControls.begin(), FControls.end(), Child);
  if (it == FControls.end()) return;
  FControls.erase(it);
  // Clamped after the removal, so the largest index is the end of the shortened list.
  Order = std::clamp<int32_t>(Order, 0, static_cast<int32_t>(FControls.size()));
  FControls.insert(FControls.begin() + Order, Child);
  if (auto* w = dynamic_cast<TWinControl*>(Child); w && w->FHandle) {
    // The window goes just below the nearest windowed sibling above it in the
    // list (SetWindowPos puts a window behind the one it is given), or on top.
    HWND after = HWND_TOP;
    for (size_t i = static_cast<size_t>(Order) + 1; i < FControls.size(); ++i) {
      if (auto* above = dynamic_cast<TWinControl*>(FControls[i]); above && above->FHandle) {
        after = above->FHandle;
        break;
      }
    }
    SetWindowPos(w->FHandle, after, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  } else {
    Child->Invalidate();
  }
}

TControl* TWinControl::ControlAtPos(TPoint P, bool AllowDisabled, bool AllowWinControls) {
  // From the end of the list, so the topmost control at the point wins.
  for (size_t i = FControls.size(); i-- > 0;) {
    TControl* c = FControls[i];
    bool windowed = IsWindowed(c);
    if (windowed && !AllowWinControls) continue;
    if (!c->Visible() || (!AllowDisabled && !c->Enabled())) continue;
    TPoint local{P.X - c->Left(), P.Y - c->Top()};
    if (windowed) {
      // A windowed child is matched by its bounds alone and returned itself, without looking at
      // its own children.
      if (c->BoundsRect().Contains(P)) return c;
      continue;
    }
    // Two steps for windowless children: the quick bounds test, then CM_HITTEST, with which a
    // control can refuse points outside its real shape.
    if (!c->HitTestBounds().Contains(local)) continue;
    if (c->Perform(CM_HITTEST, 0, PointToLParam(local)) != 0) return c;
  }
  return nullptr;
}

void TWinControl::Broadcast(TMessage& Message) {
  // By index from a copy: a handler may add or remove children.
  std::vector<TControl*> children = FControls;
  for (TControl* c : children) {
    // Only pointers are compared, so a child freed by an earlier handler is skipped without being
    // touched.
    if (std::find(FControls.begin(), FControls.end(), c) == FControls.end()) continue;
    c->WndProc(Message);
  }
}

// --- Alignment ---

void TWinControl::SetPadding(const TPadding& Value) {
  if (Value == FPadding) return;
  FPadding = Value;
  Realign();
}

void TWinControl::EnableAlign() {
  // Pairs with DisableAlign and may be nested. Requests made meanwhile are merged into a single
  // Realign when the last level ends.
  if (FAlignLevel > 0) --FAlignLevel;
  if (FAlignLevel == 0 && FAlignPending) Realign();
}

void TWinControl::Realign() {
  if (FAlignLevel > 0 || Loading()) {
    FAlignPending = true;
    return;
  }
  // Placing the children can ask for aligning again; the pass already running answers for those
  // requests.
  if (ControlState() & csAligning) return;
  FAlignPending = false;
  SetControlState(ControlState() | csAligning);
  auto alive = AliveToken();
  AlignChildren();
  if (*alive) SetControlState(ControlState() & ~csAligning);
}

TRect TWinControl::AlignArea() {
  TRect r = ClientRect();
  r.Left += FPadding.Left;
  r.Top += FPadding.Top;
  r.Right -= FPadding.Right;
  r.Bottom -= FPadding.Bottom;
  return r;
}

void TWinControl::AlignChildren() {
  TRect r = AlignArea();
  AlignControls(nullptr, r);
}

void TWinControl::CustomAlignPosition(TControl* Control, int32_t& NewLeft, int32_t& NewTop, int32_t& NewWidth,
                                      int32_t& NewHeight, TRect& AlignRect) {
  if (OnAlignPosition) OnAlignPosition(this, Control, NewLeft, NewTop, NewWidth, NewHeight, AlignRect);
}

void TWinControl::AlignControls(TControl* AControl, TRect& Rect) {
  // The order decides who gets the corners. In a 100 by 100 area a top control 20 high takes the
  // full width, a left one 30 wide then gets height 80, and the client control is left with 70 by
  // 80 at (30, 20).
  static const TAlign kOrder[] = {alTop, alBottom, alLeft, alRight, alClient, alCustom};
  for (TAlign align : kOrder) {
    std::vector<TControl*> list;
    for (TControl* c : FControls)
      if (c->Align() == align && c->Visible()) list.push_back(c);
    // Controls of one side stack in the order of their positions, nearest the edge first.
    auto key = [align](TControl* c) {
      switch (align) {
        case alTop: return c->Top();
        case alBottom: return -(c->Top() + c->Height());
        case alLeft: return c->Left();
        case alRight: return -(c->Left() + c->Width());
        default: return 0;
      }
    };
    // Bottom and right use the negated far edge, so of two bottom controls ending at 100 and 80
    // the first sorts ahead and lies nearest the edge. Equal keys keep the order of the child
    // list.
    std::stable_sort(list.begin(), list.end(), [&](TControl* a, TControl* b) { return key(a) < key(b); });
    for (TControl* c : list) {
      TMargins m = c->AlignWithMargins() ? c->Margins() : TMargins{0, 0, 0, 0};
      int32_t l = c->Left(), t = c->Top(), w = c->Width(), h = c->Height();
      int32_t areaW = Rect.Width() - m.Left - m.Right;
      int32_t areaH = Rect.Height() - m.Top - m.Bottom;
      switch (align) {
        case alTop:
          l = Rect.Left + m.Left, t = Rect.Top + m.Top, w = areaW;
          // The remaining area shrinks by the control and both margins: height 20 with margins of
          // 4 moves the top edge down by 28.
          Rect.Top += h + m.Top + m.Bottom;
          break;
        case alBottom:
          l = Rect.Left + m.Left, t = Rect.Bottom - m.Bottom - h, w = areaW;
          Rect.Bottom -= h + m.Top + m.Bottom;
          break;
        case alLeft:
          l = Rect.Left + m.Left, t = Rect.Top + m.Top, h = areaH;
          Rect.Left += w + m.Left + m.Right;
          break;
        case alRight:
          l = Rect.Right - m.Right - w, t = Rect.Top + m.Top, h = areaH;
          Rect.Right -= w + m.Left + m.Right;
          break;
        case alClient:
          l = Rect.Left + m.Left, t = Rect.Top + m.Top, w = areaW, h = areaH;
          break;
        case alCustom: CustomAlignPosition(c, l, t, w, h, Rect); break;
        default: break;
      }
      // Once earlier controls have used up the area, its size can be negative.
      if (w < 0) w = 0;
      if (h < 0) h = 0;
      // Tells SetBounds that the parent decides, so the child neither resets its anchor base nor
      // asks for another alignment.
      c->FBoundsByParent = true;
      c->SetBounds(l, t, w, h);
      c->FBoundsByParent = false;
    }
  }
}

void TWinControl::ResizeAnchoredChildren() {
  // ChangeScale places the children itself, and moving them by their anchors too would count the
  // change twice.
  if (FScaling) return;
  TRect client = ClientRect();
  for (TControl* c : std::vector<TControl*>(FControls)) {
    TAnchors a = c->Anchors();
    if (c->Align() != alNone || a == (akLeft | akTop)) continue;
    const TRect& b = c->FAnchorBounds;
    // The growth since the anchor base was recorded. From 200 to 260 wide it is 60: a control
    // anchored left and right widens by 60, one anchored right moves by 60, and one with neither
    // moves by 30.
    int32_t dw = client.Width() - c->FAnchorParentSize.cx;
    int32_t dh = client.Height() - c->FAnchorParentSize.cy;
    int32_t l = b.Left, t = b.Top, w = b.Width(), h = b.Height();
    if ((a & akLeft) && (a & akRight)) w += dw;
    else if (a & akRight) l += dw;
    else if (!(a & akLeft)) l += dw / 2;
    if ((a & akTop) && (a & akBottom)) h += dh;
    else if (a & akBottom) t += dh;
    else if (!(a & akTop)) t += dh / 2;
    c->FBoundsByParent = true;
    c->SetBounds(l, t, w, h);
    c->FBoundsByParent = false;
  }
}

// --- Bounds, visibility ---

void TWinControl::SetBounds(int32_t ALeft, int32_t ATop, int32_t AWidth, int32_t AHeight) {
  ConstrainSize(AWidth, AHeight);
  if (ALeft == Left() && ATop == Top() && AWidth == Width() && AHeight == Height()) return;
  bool sized = AWidth != Width() || AHeight != Height();
  auto alive = AliveToken();
  StoreBounds(ALeft, ATop, AWidth, AHeight);
  if (FHandle && !IsIconic(FHandle)) {
    // WM_WINDOWPOSCHANGED and WM_SIZE follow inside: aligning, anchors and Resize run there.
    SetWindowPos(FHandle, nullptr, ALeft, ATop, AWidth, AHeight, SWP_NOZORDER | SWP_NOACTIVATE);
    if (!*alive) return;
  } else if (sized) {
    // Without a window no WM_SIZE will come, so the same steps are done here by hand.
    TRect client = ClientRect();
    TSize cs{client.Width(), client.Height()};
    if (!(cs == FLastClientSize)) {
      FLastClientSize = cs;
      ResizeAnchoredChildren();
      Realign();
    }
    if (!Loading()) Resize();
    if (!*alive) return;
  }
  if (!FBoundsByParent) {
    UpdateAnchorRules();
    RequestAlign();
  }
}

void TWinControl::WMSize(TMessage& Message) {
  // The default procedure runs first, and the client size is measured after it.
  DefaultHandler(Message);
  TRect client = ClientRect();
  TSize cs{client.Width(), client.Height()};
  auto alive = AliveToken();
  if (!(cs == FLastClientSize)) {
    // Stored before the children move, so a nested WM_SIZE of the same size does no aligning of
    // its own.
    FLastClientSize = cs;
    ResizeAnchoredChildren();
    Realign();
    if (!*alive) return;
  }
  if (!Loading()) Resize();
}

void TWinControl::SetParent(TWinControl* AParent) { TControl::SetParent(AParent); }

void TWinControl::SetVisible(bool Value) {
  if (Value == Visible()) return;
  auto alive = AliveToken();
  TControl::SetVisible(Value);
  if (!*alive) return;
  // A hidden control may never have had a window. It is created now if the parent has one or a
  // host window is known; otherwise creation waits.
  if (Value && !FHandle && (Parent() ? Parent()->HandleAllocated() : FParentWindow != nullptr)) HandleNeeded();
  // SW_SHOWNA shows the window without activating it.
  if (FHandle) ShowWindow(FHandle, Value ? SW_SHOWNA : SW_HIDE);
}

void TWinControl::SetEnabled(bool Value) {
  if (Value == Enabled()) return;
  if (FHandle) EnableWindow(FHandle, Value);
  TControl::SetEnabled(Value);
}

// The system also looks at the windows above, so a hidden host window makes this false.
bool TWinControl::Showing() const { return FHandle && IsWindowVisible(FHandle); }

TRect TWinControl::ClientRect() {
  if (FHandle) {
    RECT r{};
    ::GetClientRect(FHandle, &r);
    return TRect{r.left, r.top, r.right, r.bottom};
  }
  return TRect{0, 0, Width(), Height()};
}

// The offset from the window's corner to its client area: a border one pixel wide gives (1, 1).
// ClientToParent adds it at each level.
TPoint TWinControl::ClientOrigin() {
  if (!FHandle) return TPoint{0, 0};
  RECT w{};
  GetWindowRect(FHandle, &w);
  POINT p{0, 0};
  ::ClientToScreen(FHandle, &p);
  return TPoint{p.x - w.left, p.y - w.top};
}

void TWinControl::SetCaption(const String& Value) {
  if (Value == Caption()) return;
  if (FHandle) SetWindowTextW(FHandle, W(Value));
  TControl::SetCaption(Value);
}

void TWinControl::ChangeScale(int32_t M, int32_t D) {
  if (M == D || D == 0) return;
  // Aligning waits until the children and this control are all scaled, and EnableAlign then does
  // it once.
  DisableAlign();
  FScaling = true;
  FPadding = TPadding{MulDivRound(FPadding.Left, M, D), MulDivRound(FPadding.Top, M, D),
                      MulDivRound(FPadding.Right, M, D), MulDivRound(FPadding.Bottom, M, D)};
  for (TControl* c : std::vector<TControl*>(FControls)) c->ChangeScale(M, D);
  TControl::ChangeScale(M, D);
  FScaling = false;
  // The anchor base of each child was taken at the old scale and is recorded afresh from the
  // scaled bounds.
  for (TControl* c : FControls) c->UpdateAnchorRules();
  EnableAlign();
}

// --- Focus ---

bool TWinControl::CanFocus() const {
  // One hidden or disabled control anywhere above is enough to refuse the focus.
  for (const TControl* c = this; c; c = c->Parent())
    if (!c->Visible() || !c->Enabled()) return false;
  return true;
}

bool TWinControl::Focused() const { return FHandle && GetFocus() == FHandle; }

void TWinControl::SetFocus() {
  HWND h = Handle();
  if (h) ::SetFocus(h);
}

void TWinControl::GetTabOrderList(std::vector<TWinControl*>& List) {
  std::vector<TWinControl*> mine;
  for (TControl* c : FControls)
    if (auto* w = dynamic_cast<TWinControl*>(c)) mine.push_back(w);
  auto key = [&](TWinControl* w) {
    size_t index = static_cast<size_t>(std::find(mine.begin(), mine.end(), w) - mine.begin());
    return std::pair<int64_t, size_t>(w->FTabOrder < 0 ? INT32_MAX : w->FTabOrder, index);
  };
  std::stable_sort(mine.begin(), mine.end(), [&](TWinControl* a, TWinControl* b) { return key(a) < key(b); });
  // The list is built depth first: each control is followed directly by the controls inside it.
  for (TWinControl* w : mine) {
    List.push_back(w);
    w->GetTabOrderList(List);
  }
}

bool TWinControl::SelectNext(TWinControl* Current, bool GoForward, bool CheckTabStop) {
  std::vector<TWinControl*> list;
  GetTabOrderList(list);
  if (list.empty()) return false;
  auto candidate = [&](TWinControl* w) { return w != Current && w->CanFocus() && (!CheckTabStop || w->TabStop()); };
  int32_t n = static_cast<int32_t>(list.size());
  int32_t at = static_cast<int32_t>(std::find(list.begin(), list.end(), Current) - list.begin());
  // If Current is not in the list, the search starts just outside it, so the first step lands on
  // the first or the last entry.
  if (at >= n) at = GoForward ? -1 : n;
  for (int32_t step = 1; step <= n; ++step) {
    // The remainder can be negative, so n is added and taken out again: from index 0 of 3, one
    // step back gives -1 and then 2. At most n steps are made, one for each entry.
    int32_t i = ((at + (GoForward ? step : -step)) % n + n) % n;
    if (candidate(list[i])) {
      list[i]->SetFocus();
      return true;
    }
  }
  return false;
}

void TWinControl::WMSetFocus(TMessage& Message) {
  DefaultHandler(Message);
  // The form learns of the new focus before DoEnter runs, so code run from there finds the form up
  // to date.
  if (TCustomForm* form = GetParentForm(this, false); form && form != this) form->FocusTaken(this);
  DoEnter();
}

void TWinControl::WMKillFocus(TMessage& Message) {
  DefaultHandler(Message);
  DoExit();
}

void TWinControl::KeyDown(uint16_t& Key, TShiftState Shift) {
  if (OnKeyDown && !(ControlStyle() & csNoStdEvents)) OnKeyDown(this, Key, Shift);
}

void TWinControl::KeyUp(uint16_t& Key, TShiftState Shift) {
  if (OnKeyUp && !(ControlStyle() & csNoStdEvents)) OnKeyUp(this, Key, Shift);
}

void TWinControl::KeyPress(char16_t& Key) {
  if (OnKeyPress && !(ControlStyle() & csNoStdEvents)) OnKeyPress(this, Key);
}

// --- Painting ---

void TWinControl::Invalidate() {
  if (FHandle) ::InvalidateRect(FHandle, nullptr, (ControlStyle() & csOpaque) ? FALSE : TRUE);
}

void TWinControl::InvalidateControlRect(const TRect& R) {
  if (!FHandle) return;
  RECT r{R.Left, R.Top, R.Right, R.Bottom};
  ::InvalidateRect(FHandle, &r, (ControlStyle() & csOpaque) ? FALSE : TRUE);
}

void TWinControl::Update() {
  if (FHandle) UpdateWindow(FHandle);
}

void TWinControl::PaintControls(HDC DC, TControl* First) {
  RECT clip{};
  // An empty clip means nothing can be seen, so no child is asked to paint.
  if (GetClipBox(DC, &clip) == NULLREGION) return;
  TRect clipRect{clip.left, clip.top, clip.right, clip.bottom};
  size_t start = 0;
  // Painting starts at First and goes up the list, so what lies beneath it is left out. A control
  // that is not a child starts from the bottom.
  if (First) {
    auto it = std::find(FControls.begin(), FControls.end(), First);
    if (it != FControls.end()) start = static_cast<size_t>(it - FControls.begin());
  }
  auto alive = AliveToken();
  for (size_t i = start; i < FControls.size(); ++i) {
    TControl* c = FControls[i];
    if (IsWindowed(c) || !c->Visible()) continue;
    TRect b = c->BoundsRect();
    if (b.IsEmpty() || !IntersectRects(b, clipRect)) continue;
    int saved = SaveDC(DC);
    POINT org{};
    GetWindowOrgEx(DC, &org);
    // The shift is relative to the origin already set, so it also works when the context was
    // handed in with an offset.
    SetWindowOrgEx(DC, org.x - b.Left, org.y - b.Top, nullptr);
    IntersectClipRect(DC, 0, 0, b.Width(), b.Height());
    c->Perform(WM_PAINT, reinterpret_cast<WPARAM>(DC), 0);
    if (!*alive) return;
    // Undoes the origin and the clip, and whatever the child left selected in the context.
    RestoreDC(DC, saved);
  }
}

void TWinControl::PaintHandler(TMessage& Message) {
  HDC dc = reinterpret_cast<HDC>(Message.WParam);
  PAINTSTRUCT ps{};
  // A context passed in WParam is drawn into as it is. BeginPaint and EndPaint belong to a real
  // paint message only.
  bool own = dc == nullptr;
  if (own) {
    if (!FHandle) return;
    dc = BeginPaint(FHandle, &ps);
    if (!dc) return;
  }
  auto alive = AliveToken();
  int saved = SaveDC(dc);
  // Opaque windowless children cover their part: the window does not paint under them.
  for (TControl* c : FControls) {
    if (IsWindowed(c) || !c->Visible()) continue;
    TRect o = c->GetRect_Opacity();
    if (o.IsEmpty()) continue;
    // Cut to the bounds: outside them the child is not painted here.
    int32_t l = std::max(o.Left, 0) + c->Left(), t = std::max(o.Top, 0) + c->Top();
    int32_t r = std::min(o.Right, c->Width()) + c->Left(), b = std::min(o.Bottom, c->Height()) + c->Top();
    if (l < r && t < b) ExcludeClipRect(dc, l, t, r, b);
  }
  PaintWindow(dc);
  if (!*alive) return;
  // The cut-outs have to end before the children are painted, or the opaque ones would be clipped
  // away.
  RestoreDC(dc, saved);
  PaintControls(dc, nullptr);
  if (!*alive) return;
  if (own) EndPaint(FHandle, &ps);
}

void TWinControl::WMEraseBkgnd(TMessage& Message) {
  HDC dc = reinterpret_cast<HDC>(Message.WParam);
  if (!dc || !FHandle) return;
  // With clNone nothing is filled, but the result is still 1, so the system leaves the background
  // alone too.
  if (Color() != clNone) {
    RECT r{};
    ::GetClientRect(FHandle, &r);
    HBRUSH b = CreateSolidBrush(ColorToRGB(Color()));
    FillRect(dc, &r, b);
    DeleteObject(b);
  }
  Message.Result = 1;
}

void TWinControl::ScrollBy(int32_t DX, int32_t DY) {
  if (!DX && !DY) return;
  for (TControl* c : FControls) {
    bool windowedWithHandle = IsWindowed(c) && static_cast<TWinControl*>(c)->FHandle;
    // Windows move with the scrolled pixels (and report it through WM_WINDOWPOSCHANGED).
    if (!(FHandle && windowedWithHandle)) c->StoreBounds(c->Left() + DX, c->Top() + DY, c->Width(), c->Height());
  }
  if (FHandle)
    ScrollWindowEx(FHandle, DX, DY, nullptr, nullptr, nullptr, nullptr, SW_INVALIDATE | SW_ERASE | SW_SCROLLCHILDREN);
  // The scrolled positions become the new anchor base; otherwise the next resize would put the
  // children back where they were.
  for (TControl* c : FControls) c->UpdateAnchorRules();
}

// --- Message procedure ---

bool TWinControl::RouteMouseToChild(TMessage& Message) {
  TPoint p = LParamToPoint(Message.LParam);
  TControl* hit = ControlAtPos(p, false);
  auto alive = AliveToken();
  if (Message.Msg == WM_MOUSEMOVE) {
    // During a capture the mouse can be outside the window, and then no control counts as being
    // under it.
    TControl* under = hit ? hit : (ClientRect().Contains(p) ? this : nullptr);
    UpdateMouseControl(under);
    if (!*alive) return true;
  }
  // A windowless child that holds the capture gets the message wherever the mouse is. When this
  // window itself holds it, the children are passed over.
  TControl* capture = CaptureRef().Get();
  TControl* target = nullptr;
  if (capture && capture != this && capture->Parent() == this && !IsWindowed(capture) && GetCapture() == FHandle)
    target = capture;
  else if (!(capture == this && GetCapture() == FHandle))
    target = hit;
  if (!target) return false;
  // A copy, because the original position is still needed for the window's own procedure below.
  TMessage m = Message;
  // The position becomes relative to the child: (50, 40) over a child at (30, 10) arrives as (20,
  // 30).
  m.LParam = PointToLParam(TPoint{p.X - target->Left(), p.Y - target->Top()});
  target->WndProc(m);
  Message.Result = m.Result;
  // The system makes its context-menu message from the window's right-button release.
  if (*alive && Message.Msg == WM_RBUTTONUP && FHandle)
    CallWindowProcW(FDefWndProc ? FDefWndProc : DefWindowProcW, FHandle, Message.Msg, Message.WParam, Message.LParam);
  return true;
}

void TWinControl::UpdateMouseControl(TControl* Target) {
  TControl* old = MouseRef().Get();
  if (old == Target) return;
  // Set before the messages, so that a handler asking MouseControl gets the new answer.
  MouseRef().Set(Target);
  if (old) {
    auto oldAlive = old->AliveToken();
    old->Perform(CM_MOUSELEAVE);
    if (!*oldAlive) old = nullptr;
  }
  // The leave handler may have freed Target or moved the mouse control on; either shows in the
  // reference, so it is compared again.
  if (Target && MouseRef().Get() == Target) Target->Perform(CM_MOUSEENTER);
  if (Target && FHandle && !FTrackingLeave) {
    // The request is good for one WM_MOUSELEAVE. The flag avoids asking at each move and is
    // cleared when that message arrives.
    TRACKMOUSEEVENT t{sizeof(t), TME_LEAVE, FHandle, 0};
    if (TrackMouseEvent(&t)) FTrackingLeave = true;
  }
}

void TWinControl::WMContextMenu(TMessage& Message) {
  TPoint screen = LParamToPoint(Message.LParam);
  // A request with a mouse position goes to the child there first. One from the keyboard belongs
  // to this control.
  if (!(screen.X == -1 && screen.Y == -1)) {
    TControl* c = ControlAtPos(ScreenToClient(screen), false);
    if (c) {
      auto alive = AliveToken();
      // The position stays in screen coordinates, as the child converts it for itself.
      LRESULT r = c->Perform(WM_CONTEXTMENU, Message.WParam, Message.LParam);
      if (!*alive) return;
      if (r) {
        Message.Result = r;
        return;
      }
    }
  }
  TControl::WMContextMenu(Message);
}

void TWinControl::WMCaptureChanged(TMessage& Message) {
  TControl* held = CaptureRef().Get();
  HWND gaining = reinterpret_cast<HWND>(Message.LParam);
  // When the gaining window is this same window, the capture only moved between its controls and
  // SetCaptureControl has told the old holder already.
  if (held && CaptureWindowOf(held) == FHandle && gaining != FHandle) {
    // Cleared before the holder hears of it, so the mouse-up it sends itself finds no capture left
    // to release.
    CaptureRef().Set(nullptr);
    if (held != this) {
      auto alive = AliveToken();
      held->Perform(WM_CAPTURECHANGED, Message.WParam, Message.LParam);
      if (!*alive) return;
    }
  }
  SetControlState(ControlState() & ~csLButtonDown);
  DefaultHandler(Message);
}

void TWinControl::WMSetCursor(TMessage& Message) {
  // Borders and captions, and windows inside this one, keep the system's handling.
  if (reinterpret_cast<HWND>(Message.WParam) == FHandle && LOWORD(Message.LParam) == HTCLIENT) {
    TControl* target = nullptr;
    TControl* capture = GetCaptureControl();
    // While a control holds the capture its cursor stays, even with the mouse over a sibling.
    if (capture && (capture == this || capture->Parent() == this)) {
      target = capture;
    } else {
      POINT p{};
      GetCursorPos(&p);
      target = ControlAtPos(ScreenToClient(TPoint{p.x, p.y}), false);
      if (!target) target = this;
    }
    TCursor c = Screen().Cursor() != crDefault ? Screen().Cursor() : target->Cursor();
    ::SetCursor(Screen().Cursors(c));
    // Tells the system that the cursor is set, or it would go on to choose one itself.
    Message.Result = 1;
    return;
  }
  DefaultHandler(Message);
}

void TWinControl::WMMouseWheel(TMessage& Message) {
  TShiftState shift = KeysToShiftState(LOWORD(Message.WParam));
  // The high word is the signed rotation, so it must pass through a 16-bit type to keep its sign.
  int32_t delta = static_cast<int16_t>(HIWORD(Message.WParam));
  if (DoMouseWheel(shift, delta, LParamToPoint(Message.LParam))) {
    Message.Result = 1;
    return;
  }
  // Unhandled: the system hands it on to the parent window.
  DefaultHandler(Message);
}

void TWinControl::CMFontChanged(TMessage& Message) {
  Invalidate();
  // Sent with WParam 0, so each child that follows the parent reads the font from it. The copy
  // then raises CM_FONTCHANGED in the child, and so the change moves down the tree.
  TMessage m{CM_PARENTFONTCHANGED, 0, 0, 0};
  Broadcast(m);
}

void TWinControl::CMColorChanged(TMessage& Message) {
  Invalidate();
  TMessage m{CM_PARENTCOLORCHANGED, 0, 0, 0};
  Broadcast(m);
}

void TWinControl::HandleKey(TMessage& Message) {
  auto alive = AliveToken();
  TCustomForm* form = GetParentForm(this, false);
  // A form with KeyPreview sees the key before the control does, unless the form is the control
  // itself.
  TWinControl* preview = form && form != this && form->KeyPreview() ? form : nullptr;
  auto previewAlive = preview ? preview->AliveToken() : nullptr;
  TShiftState shift = KeyboardStateToShiftState();
  bool isChar = Message.Msg == WM_CHAR || Message.Msg == WM_SYSCHAR;
  if (isChar) {
    char16_t ch = static_cast<char16_t>(Message.WParam);
    if (Message.Msg == WM_CHAR) {
      // The character is passed by reference: the form can change it for the control, or set it to
      // zero to stop it.
      if (preview) preview->KeyPress(ch);
      if (!*alive) return;
      if (ch) KeyPress(ch);
      if (!*alive) return;
    }
    Message.WParam = ch;
    if (!ch) return;
    // Not taken: an accelerator of some control of the same form (or window tree)?
    TWinControl* root = form ? static_cast<TWinControl*>(GetParentForm(this, true)) : this;
    // Outside a form the accelerator search starts at the topmost control.
    if (!form)
      while (root->Parent()) root = root->Parent();
    // A nonzero answer means that some control took the character as its accelerator, so it goes
    // no further.
    if (root->Perform(CM_DIALOGCHAR, ch, Message.LParam) != 0) return;
    if (*alive) DefaultHandler(Message);
    return;
  }
  uint16_t key = static_cast<uint16_t>(Message.WParam);
  bool down = Message.Msg == WM_KEYDOWN || Message.Msg == WM_SYSKEYDOWN;
  if (preview) {
    if (down) preview->KeyDown(key, shift);
    else preview->KeyUp(key, shift);
    if (!*alive) return;
  }
  if (key) {
    if (down) KeyDown(key, shift);
    else KeyUp(key, shift);
    if (!*alive) return;
  }
  // Tab moves the focus along the form's tab order, unless the control wants the key.
  if (key == VK_TAB && Message.Msg == WM_KEYDOWN && !(shift & (ssCtrl | ssAlt)) && form) {
    LRESULT wants = 0;
    // The window is asked with the same message dialogs use, so an editor that inserts tabs can
    // keep the key.
    if (FHandle) wants = SendMessageW(FHandle, WM_GETDLGCODE, VK_TAB, 0);
    if (!*alive) return;
    // Shift reverses the direction. If no other control can take the focus, the key is kept and
    // goes to the default procedure.
    if (!(wants & (DLGC_WANTTAB | DLGC_WANTALLKEYS)) &&
        GetParentForm(this, true)->SelectNext(this, !(shift & ssShift), true))
      key = 0;
  }
  // A handler clears the key to say it took it; what is left goes on.
  Message.WParam = key;
  if (key) DefaultHandler(Message);
}

void TWinControl::CMDialogChar(TMessage& Message) {
  std::vector<TControl*> children = FControls;
  auto alive = AliveToken();
  for (TControl* c : children) {
    if (std::find(FControls.begin(), FControls.end(), c) == FControls.end()) continue;
    // A hidden or disabled control also shuts off everything inside it, since the search goes down
    // through the same message.
    if (!c->Visible() || !c->Enabled()) continue;
    // The first child to answer ends the search, so of two equal accelerators the one lower in the
    // list wins.
    LRESULT r = c->Perform(CM_DIALOGCHAR, Message.WParam, Message.LParam);
    if (!*alive) return;
    if (r) {
      Message.Result = r;
      return;
    }
  }
}

TControl* TWinControl::GestureTarget(TPoint P, TInteractiveGestures Gesture) {
  TControl* c = ControlAtPos(P, false);
  // A child that does not want the gesture still receives it, unless its options let it pass
  // through to this window.
  if (c && (c->Touch().InteractiveGestures & Gesture)) return c;
  if (c && !(c->Touch().InteractiveGestureOptions & igoParentPassthrough)) return c;
  return this;
}

void TWinControl::WMGesture(TMessage& Message) {
  auto& f = GestureFunctions();
  auto handle = reinterpret_cast<HGESTUREINFO>(Message.LParam);
  GESTUREINFO gi{};
  gi.cbSize = sizeof(gi);
  if (!f.GetGestureInfo || !f.GetGestureInfo(handle, &gi)) {
    DefaultHandler(Message);
    return;
  }
  TGestureEventInfo e;
  e.GestureID = static_cast<int32_t>(gi.dwID);
  // Begin and end belong to the system.
  if (e.GestureID == igiBegin || e.GestureID == igiEnd) {
    DefaultHandler(Message);
    return;
  }
  if (gi.dwFlags & GF_BEGIN) e.Flags |= gfBegin;
  if (gi.dwFlags & GF_INERTIA) e.Flags |= gfInertia;
  if (gi.dwFlags & GF_END) e.Flags |= gfEnd;
  TPoint at = ScreenToClient(TPoint{gi.ptsLocation.x, gi.ptsLocation.y});
  // The low 32 bits hold the distance, the angle or the second tap, and the high 32 bits the
  // inertia vector of a pan.
  uint32_t low = static_cast<uint32_t>(gi.ullArguments & 0xFFFFFFFFu);
  uint32_t high = static_cast<uint32_t>(gi.ullArguments >> 32);
  switch (e.GestureID) {
    case igiRotate: e.Angle = GID_ROTATE_ANGLE_FROM_ARGUMENT(low); break;
    case igiPressAndTap:
      // Two signed 16-bit offsets from the gesture's position: 0x0005FFF6 means 10 to the left and
      // 5 down.
      e.TapLocation = TPoint{at.X + static_cast<int16_t>(low & 0xFFFF), at.Y + static_cast<int16_t>(low >> 16)};
      break;
    default: e.Distance = static_cast<int32_t>(low); break;
  }
  if (e.GestureID == igiPan && (e.Flags & gfInertia))
    e.InertiaVector = TPoint{static_cast<int16_t>(high & 0xFFFF), static_cast<int16_t>(high >> 16)};
  TControl* target = GestureTarget(at, GestureBit(e.GestureID));
  // Positions were computed for this window; a child gets them relative to its own corner.
  TPoint offset = target == this ? TPoint{} : TPoint{target->Left(), target->Top()};
  e.Location = TPoint{at.X - offset.X, at.Y - offset.Y};
  if (e.GestureID == igiPressAndTap) e.TapLocation = TPoint{e.TapLocation.X - offset.X, e.TapLocation.Y - offset.Y};
  bool handled = false;
  auto alive = AliveToken();
  target->DoGesture(e, handled);
  if (handled) {
    // A handled gesture does not reach the default procedure, which would close the handle, so it
    // is closed here. This is done even if the control is gone.
    if (f.CloseGestureInfoHandle) f.CloseGestureInfoHandle(handle);
    if (*alive) Message.Result = 0;
    return;
  }
  if (*alive) DefaultHandler(Message);
}

void TWinControl::WMGestureNotify(TMessage& Message) {
  auto* notify = reinterpret_cast<const GESTURENOTIFYSTRUCT*>(Message.LParam);
  auto& f = GestureFunctions();
  if (notify && f.SetGestureConfig) {
    TControl* c = ControlAtPos(ScreenToClient(TPoint{notify->ptsLocation.x, notify->ptsLocation.y}), false);
    // A child without gestures of its own leaves the choice to this window. The system asks again
    // for each new touch, so the setting can differ from place to place.
    if (!c || !c->Touch().InteractiveGestures) c = this;
    const TTouchManager& t = c->Touch();
    if (t.InteractiveGestures) {
      // A gesture is either wanted with all its variants or blocked with all of them, so nothing
      // is left at a default.
      auto config = [&](DWORD Id, TInteractiveGestures Bit) {
        bool on = (t.InteractiveGestures & Bit) != 0;
        return GESTURECONFIG{Id, on ? GC_ALLGESTURES : 0u, on ? 0u : GC_ALLGESTURES};
      };
      GESTURECONFIG configs[5] = {config(GID_ZOOM, igZoom), config(GID_ROTATE, igRotate),
                                  config(GID_TWOFINGERTAP, igTwoFingerTap), config(GID_PRESSANDTAP, igPressAndTap),
                                  config(GID_PAN, igPan)};
      if (t.InteractiveGestures & igPan) {
        DWORD want = GC_PAN, block = 0;
        // Each pan option goes to one side: without igoPanGutter its flag lands in the blocked
        // set.
        auto option = [&](TInteractiveGestureOptions O, DWORD Flag) {
          (t.InteractiveGestureOptions & O ? want : block) |= Flag;
        };
        option(igoPanSingleFingerVertical, GC_PAN_WITH_SINGLE_FINGER_VERTICALLY);
        option(igoPanSingleFingerHorizontal, GC_PAN_WITH_SINGLE_FINGER_HORIZONTALLY);
        option(igoPanGutter, GC_PAN_WITH_GUTTER);
        option(igoPanInertia, GC_PAN_WITH_INERTIA);
        // Replaces the plain pan entry, which therefore has to stay last in the array.
        configs[4] = GESTURECONFIG{GID_PAN, want, block};
      }
      f.SetGestureConfig(FHandle, 0, 5, configs, sizeof(GESTURECONFIG));
    }
  }
  // The default procedure has to see this message in each case, whether or not a configuration was
  // set.
  DefaultHandler(Message);
}

void TWinControl::WMTabletQuerySystemGestureStatus(TMessage& Message) {
  TPoint at = ScreenToClient(LParamToPoint(Message.LParam));
  // Disabled controls count here, so their tablet options apply as well.
  TControl* c = ControlAtPos(at, true);
  TTabletOptions o = (c ? c : this)->EffectiveTabletOptions();
  LRESULT r = 0;
  // The options name what is on and the system's flags what is off, so a missing option sets a
  // flag: without toFlicks the answer contains TABLET_DISABLE_FLICKS.
  if (!(o & toPressAndHold)) r |= TABLET_DISABLE_PRESSANDHOLD;
  if (!(o & toPenTapFeedback)) r |= TABLET_DISABLE_PENTAPFEEDBACK;
  if (!(o & toPenBarrelFeedback)) r |= TABLET_DISABLE_PENBARRELFEEDBACK;
  if (!(o & toFlicks)) r |= TABLET_DISABLE_FLICKS;
  if (!(o & toFlickFallbackKeys)) r |= TABLET_DISABLE_FLICKFALLBACKKEYS;
  if (o & toTouchUIForceOn) r |= TABLET_DISABLE_TOUCHUIFORCEON;
  if (o & toTouchUIForceOff) r |= TABLET_DISABLE_TOUCHUIFORCEOFF;
  Message.Result = r;
}

void TWinControl::CMShowHintChanged(TMessage& Message) {
  // Carries no value: each child that follows its parent's ShowHint reads it, and windowed
  // children pass the change on.
  TMessage m{CM_PARENTSHOWHINTCHANGED, 0, 0, 0};
  Broadcast(m);
}

void TWinControl::WndProc(TMessage& Message) {
  if (IsMouseMessage(Message.Msg)) {
    // True means that a child has dealt with the message; otherwise this control handles it as its
    // own mouse input.
    if (RouteMouseToChild(Message)) return;
    TControl::WndProc(Message);
    return;
  }
  switch (Message.Msg) {
    case WM_SETCURSOR: WMSetCursor(Message); return;
    case WM_SIZE: WMSize(Message); return;
    case WM_MOUSEWHEEL: WMMouseWheel(Message); return;
    case WM_SETFOCUS: WMSetFocus(Message); return;
    case WM_GESTURE: WMGesture(Message); return;
    case WM_GESTURENOTIFY: WMGestureNotify(Message); return;
    case WM_TABLET_QUERYSYSTEMGESTURESTATUS: WMTabletQuerySystemGestureStatus(Message); return;
    case WM_KILLFOCUS: WMKillFocus(Message); return;
    case WM_WINDOWPOSCHANGED: {
      // The window may be moved by others (a host sizing its editor area): follow it.
      auto* wp = reinterpret_cast<const WINDOWPOS*>(Message.LParam);
      // Position and size are taken separately, because the fields named by SWP_NOMOVE or
      // SWP_NOSIZE hold nothing usable.
      if (wp && !(wp->flags & SWP_NOMOVE)) StoreBounds(wp->x, wp->y, Width(), Height());
      if (wp && !(wp->flags & SWP_NOSIZE)) StoreBounds(Left(), Top(), wp->cx, wp->cy);
      // The default procedure makes WM_SIZE from this message, so aligning and Resize depend on
      // the call, and they find the new bounds already stored.
      DefaultHandler(Message);
      return;
    }
    case WM_MOUSELEAVE: {
      FTrackingLeave = false;
      TControl* m = MouseRef().Get();
      // The mouse may already be over a control of another window, whose entry must not be cleared
      // by this late message.
      if (m && (m == this || (m->Parent() == this && !IsWindowed(m)))) {
        MouseRef().Set(nullptr);
        m->Perform(CM_MOUSELEAVE);
      }
      return;
    }
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
    case WM_KEYUP:
    case WM_SYSKEYUP:
    case WM_CHAR:
    case WM_SYSCHAR: HandleKey(Message); return;
    case CM_SHOWHINTCHANGED: CMShowHintChanged(Message); return;
    default: TControl::WndProc(Message); return;
  }
}

// --- TCustomControl ---

TCustomControl::TCustomControl(TComponent* AOwner) : TWinControl(AOwner) { SetCanvas(new TControlCanvas); }

void TCustomControl::PaintWindow(HDC DC) {
  if (!FCanvas) return;
  // A context the canvas got for itself between paints is released before the paint context takes
  // its place.
  if (auto* cc = dynamic_cast<TControlCanvas*>(FCanvas)) cc->FreeHandle();
  FCanvas->Lock();
  FCanvas->SetHandle(DC);
  auto alive = AliveToken();
  Paint();
  if (!*alive) return;
  // The context belongs to the caller and is only detached from the canvas here, not released.
  FCanvas->SetHandle(nullptr);
  FCanvas->Unlock();
}
