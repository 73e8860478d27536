/*
 * Implements the shared screen object, forms and data modules on top of Win32 windows. Forms and
 * data modules enter the screen's lists on construction and leave them on destruction, which lets
 * the screen map the active window back to a form. One helper turns border, icons and form style
 * into Win32 style bits, both for creating a window and for measuring its frame while there is
 * none. Event handlers may free the form, so Close, SetVisible and ShowModal hold an alive token
 * and test it before touching fields again. ShowModal runs its own message loop until a modal
 * result is accepted, the form dies or the application terminates.
 */
#include "platform/framework/Forms.h"

#include <algorithm>

#include "platform/framework/Application.h"
#include "platform/framework/Menus.h"

// --- TScreen ---

TScreen& Screen() {
  // Never freed: forms and cursors may outlive static destruction at exit.
  static TScreen* screen = new TScreen;
  return *screen;
}

TScreen::TScreen() {
  HDC dc = GetDC(nullptr);
  if (dc) {
    FPixelsPerInch = GetDeviceCaps(dc, LOGPIXELSY);
    ReleaseDC(nullptr, dc);
  }
  // Covers both a missing screen DC and an unusable answer, so the value is always positive;
  // CollectMonitor and Loaded rely on it.
  if (FPixelsPerInch <= 0) FPixelsPerInch = 96;
}

// Cursors registered through SetCursors belong to the screen. Those that Cursors loads on demand
// never enter the map.
TScreen::~TScreen() {
  for (auto& [index, cursor] : FCursors) DestroyCursor(cursor);
}

int32_t TScreen::Width() const { return GetSystemMetrics(SM_CXSCREEN); }
int32_t TScreen::Height() const { return GetSystemMetrics(SM_CYSCREEN); }

// The virtual screen spans all monitors, and its origin can be negative: with a 1920-pixel-wide
// monitor to the left of the primary, x is -1920.
TRect TScreen::DesktopRect() const {
  int32_t x = GetSystemMetrics(SM_XVIRTUALSCREEN), y = GetSystemMetrics(SM_YVIRTUALSCREEN);
  return Bounds(x, y, GetSystemMetrics(SM_CXVIRTUALSCREEN), GetSystemMetrics(SM_CYVIRTUALSCREEN));
}

TRect TScreen::WorkAreaRect() const {
  RECT r{};
  if (!SystemParametersInfoW(SPI_GETWORKAREA, 0, &r, 0)) return Bounds(0, 0, Width(), Height());
  return TRect{r.left, r.top, r.right, r.bottom};
}

namespace {
using GetDpiForMonitorProc = HRESULT(WINAPI*)(HMONITOR, int, UINT*, UINT*);

// The lookup runs once and a null result is kept too, so callers must test the pointer. The
// library stays loaded because the pointer remains in use.
GetDpiForMonitorProc DpiQuery() {
  // Optional (Windows 8.1 on): looked up by name.
  static GetDpiForMonitorProc proc = [] {
    HMODULE m = LoadLibraryW(L"shcore.dll");
    return m ? reinterpret_cast<GetDpiForMonitorProc>(reinterpret_cast<void*>(GetProcAddress(m, "GetDpiForMonitor")))
             : nullptr;
  }();
  return proc;
}

// EnumDisplayMonitors calls this once per monitor, with Data carrying the list to fill. MonitorNum
// is the list size before the push, so the first monitor gets 0, the same index that Monitors
// takes. Returning TRUE keeps the enumeration going.
BOOL CALLBACK CollectMonitor(HMONITOR Handle, HDC, LPRECT, LPARAM Data) {
  auto* list = reinterpret_cast<std::vector<TMonitor>*>(Data);
  MONITORINFO info{};
  info.cbSize = sizeof(info);
  TMonitor m;
  m.Handle = Handle;
  m.MonitorNum = static_cast<int32_t>(list->size());
  if (GetMonitorInfoW(Handle, &info)) {
    m.BoundsRect = TRect{info.rcMonitor.left, info.rcMonitor.top, info.rcMonitor.right, info.rcMonitor.bottom};
    m.WorkareaRect = TRect{info.rcWork.left, info.rcWork.top, info.rcWork.right, info.rcWork.bottom};
    m.Primary = (info.dwFlags & MONITORINFOF_PRIMARY) != 0;
  }
  // The screen-wide value is the fallback; the monitor's own replaces it only if the query exists,
  // succeeds and yields a positive number.
  m.PixelsPerInch = Screen().PixelsPerInch();
  UINT dx = 0, dy = 0;
  if (auto q = DpiQuery(); q && SUCCEEDED(q(Handle, 0, &dx, &dy)) && dy > 0) m.PixelsPerInch = static_cast<int32_t>(dy);
  list->push_back(m);
  return TRUE;
}
}  // namespace

// Rebuilds the list from nothing, so pointers obtained earlier from Monitors or FindMonitor must
// not be used afterwards.
void TScreen::RefreshMonitors() {
  FMonitors.clear();
  EnumDisplayMonitors(nullptr, nullptr, CollectMonitor, reinterpret_cast<LPARAM>(&FMonitors));
}

int32_t TScreen::MonitorCount() {
  if (FMonitors.empty()) RefreshMonitors();
  return static_cast<int32_t>(FMonitors.size());
}

TMonitor* TScreen::Monitors(int32_t Index) {
  if (FMonitors.empty()) RefreshMonitors();
  if (Index < 0 || Index >= static_cast<int32_t>(FMonitors.size())) return nullptr;
  return &FMonitors[Index];
}

// The first pass searches the kept list; a miss rebuilds it and the second pass searches again. A
// handle unknown even then gives nullptr, as does a null handle, which Win32 returns under mdNull
// when no monitor matches.
TMonitor* TScreen::FindMonitor(HMONITOR Handle) {
  if (!Handle) return nullptr;
  for (int pass = 0; pass < 2; ++pass) {
    for (TMonitor& m : FMonitors)
      if (m.Handle == Handle) return &m;
    RefreshMonitors();  // a monitor came since the list was made
  }
  return nullptr;
}

namespace {
DWORD MonitorFlags(TMonitorDefault Default) {
  switch (Default) {
    case mdNull: return MONITOR_DEFAULTTONULL;
    case mdPrimary: return MONITOR_DEFAULTTOPRIMARY;
    default: return MONITOR_DEFAULTTONEAREST;
  }
}
}  // namespace

TMonitor* TScreen::MonitorFromWindow(HWND Window, TMonitorDefault Default) {
  return FindMonitor(::MonitorFromWindow(Window, MonitorFlags(Default)));
}

TMonitor* TScreen::MonitorFromPoint(TPoint P, TMonitorDefault Default) {
  return FindMonitor(::MonitorFromPoint(POINT{P.X, P.Y}, MonitorFlags(Default)));
}

TMonitor* TScreen::MonitorFromRect(const TRect& R, TMonitorDefault Default) {
  RECT r{R.Left, R.Top, R.Right, R.Bottom};
  return FindMonitor(::MonitorFromRect(&r, MonitorFlags(Default)));
}

namespace {
// Several indexes share one system cursor. A null result tells Cursors that the index has no stock
// shape, and it then falls back to the arrow.
LPCWSTR SystemCursorName(TCursor Index) {
  switch (Index) {
    case crDefault:
    case crArrow:
    case crDrag:
    case crMultiDrag: return IDC_ARROW;
    case crCross: return IDC_CROSS;
    case crIBeam: return IDC_IBEAM;
    case crSizeNESW: return IDC_SIZENESW;
    case crSizeNS:
    case crVSplit: return IDC_SIZENS;
    case crSizeNWSE: return IDC_SIZENWSE;
    case crSizeWE:
    case crHSplit: return IDC_SIZEWE;
    case crUpArrow: return IDC_UPARROW;
    case crHourGlass:
    case crSQLWait: return IDC_WAIT;
    case crNoDrop:
    case crNo: return IDC_NO;
    case crAppStart: return IDC_APPSTARTING;
    case crHelp: return IDC_HELP;
    case crHandPoint: return IDC_HAND;
    case crSizeAll: return IDC_SIZEALL;
    default: return nullptr;
  }
}
}  // namespace

// A registered cursor wins, even over a stock index or crNone. Without one, crNone gives null,
// which Windows shows as no pointer at all.
HCURSOR TScreen::Cursors(TCursor Index) const {
  auto it = FCursors.find(Index);
  if (it != FCursors.end()) return it->second;
  if (Index == crNone) return nullptr;
  LPCWSTR name = SystemCursorName(Index);
  return LoadCursorW(nullptr, name ? name : IDC_ARROW);
}

// Takes ownership of Handle and destroys the one it replaces. The equality test must come first,
// or setting the same handle again would destroy it and then store it. A null Handle just removes
// the entry, so the index goes back to its stock cursor.
void TScreen::SetCursors(TCursor Index, HCURSOR Handle) {
  auto it = FCursors.find(Index);
  if (it != FCursors.end()) {
    if (it->second == Handle) return;
    DestroyCursor(it->second);
    FCursors.erase(it);
  }
  if (Handle) FCursors[Index] = Handle;
}

void TScreen::SetCursor(TCursor Value) {
  FCursor = Value;
  if (Value != crDefault) {
    ::SetCursor(Cursors(Value));
    return;
  }
  // Back to the controls' own cursors: let the window under the mouse choose.
  POINT p{};
  if (!GetCursorPos(&p)) return;
  HWND h = WindowFromPoint(p);
  // Only a window of this thread is asked, since sending to another thread's window would wait for
  // that thread. The message poses as a mouse move in the client area, so the window picks its
  // cursor without the mouse having to move.
  if (h && GetWindowThreadProcessId(h, nullptr) == GetCurrentThreadId())
    SendMessageW(h, WM_SETCURSOR, reinterpret_cast<WPARAM>(h), MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
}

// GetActiveWindow knows only the calling thread's windows, so the result is nullptr while another
// program, or a window that is not a listed form, is active.
TCustomForm* TScreen::ActiveForm() const {
  HWND active = GetActiveWindow();
  for (TCustomForm* f : FForms)
    if (f->HandleAllocated() && f->Handle() == active) return f;
  return nullptr;
}

// --- TCustomForm ---

TCustomForm::TCustomForm(TComponent* AOwner) : TWinControl(AOwner) {
  FFormState = fsCreating;
  StoreVisible(false);
  SetParentFont(false);
  SetParentColor(false);
  SetParentShowHint(false);
  SetColor(clBtnFace);
  SetControlStyle(csAcceptsControls | csCaptureMouse | csClickEvents | csSetCaption | csDoubleClicks);
  StoreBounds(0, 0, 320, 240);
  SetCanvas(new TControlCanvas);
  Screen().FForms.push_back(this);
}

// ModalFinished is called while the window handle is still known, so a form freed in the middle of
// ShowModal gets its modal entry ended here. ShowModal calls it again after its loop, so it can
// come twice for the same window.
TCustomForm::~TCustomForm() {
  Destroying();
  auto& forms = Screen().FForms;
  forms.erase(std::remove(forms.begin(), forms.end(), this), forms.end());
  if (HandleAllocated()) Application().ModalFinished(Handle());
}

void TCustomForm::AfterConstruction() {
  FFormState &= ~fsCreating;
  DoCreate();
}

void TCustomForm::BeforeDestruction() {
  if (!FDestroyEventDone) {
    // Set before DoDestroy runs, so a second or nested call does not raise the event again.
    FDestroyEventDone = true;
    DoDestroy();
  }
  TWinControl::BeforeDestruction();
}

namespace {
// CreateParams and ClientRect both use this, so the frame measured without a window matches the
// one the window will get. WS_VISIBLE is left out because showing is a separate, later step.
void FormWindowStyles(TFormBorderStyle Border, TBorderIcons Icons, TFormStyle Style, bool Child, DWORD& WinStyle,
                      DWORD& ExStyle) {
  WinStyle = WS_CLIPCHILDREN | WS_CLIPSIBLINGS | (Child ? WS_CHILD : 0);
  ExStyle = 0;
  switch (Border) {
    case bsNone:
      if (!Child) WinStyle |= WS_POPUP;
      break;
    case bsSingle: WinStyle |= WS_CAPTION | WS_BORDER; break;
    case bsSizeable: WinStyle |= WS_CAPTION | WS_THICKFRAME; break;
    case bsDialog:
      WinStyle |= WS_CAPTION | (Child ? 0 : WS_POPUP);
      ExStyle |= WS_EX_DLGMODALFRAME;
      break;
    case bsToolWindow:
      WinStyle |= WS_CAPTION;
      ExStyle |= WS_EX_TOOLWINDOW;
      break;
    case bsSizeToolWin:
      WinStyle |= WS_CAPTION | WS_THICKFRAME;
      ExStyle |= WS_EX_TOOLWINDOW;
      break;
  }
  // Without the system menu there are no minimize or maximize boxes either, and only bsSingle and
  // bsSizeable can have them. A bsSizeable form with biSystemMenu and biMinimize gets WS_SYSMENU
  // and WS_MINIMIZEBOX; a bsDialog form with the same icons gets WS_SYSMENU alone.
  if (Border != bsNone && (Icons & biSystemMenu)) {
    WinStyle |= WS_SYSMENU;
    bool boxes = Border == bsSingle || Border == bsSizeable;
    if (boxes && (Icons & biMinimize)) WinStyle |= WS_MINIMIZEBOX;
    if (boxes && (Icons & biMaximize)) WinStyle |= WS_MAXIMIZEBOX;
  }
  if (Style == fsStayOnTop && !Child) ExStyle |= WS_EX_TOPMOST;
}
}  // namespace

void TCustomForm::CreateParams(TCreateParams& Params) {
  TWinControl::CreateParams(Params);
  bool child = Parent() != nullptr || ParentWindow() != nullptr;
  DWORD style = 0, ex = 0;
  FormWindowStyles(FBorderStyle, FBorderIcons, FFormStyle, child, style, ex);
  // Replaces what the base class put in Style and ExStyle rather than adding to it, so a bit
  // wanted from there has to be set here as well.
  Params.Style = style | (Enabled() ? 0 : WS_DISABLED);
  Params.ExStyle = ex;
  if (!child) {
    // Top-level: owned by the modal form when popups follow it, else by the
    // application's main window (the host's, inside a plugin).
    HWND owner = Application().ModalPopupMode() != pmNone ? Application().ModalWindow() : nullptr;
    // PlaceOnShow reads this owner back through GW_OWNER when it centres a poOwnerFormCenter form.
    Params.WndParent = owner ? owner : Application().MainWindowHandle();
    if (FPosition == poDefault) Params.X = Params.Y = static_cast<int32_t>(CW_USEDEFAULT);
  }
  // Windows sends double-click messages only to windows whose class has this style.
  Params.WindowClass.style = CS_DBLCLKS;
  Params.WinClassName = u"QvForm";
}

void TCustomForm::CreateWnd() {
  TWinControl::CreateWnd();
  // The system may have chosen the position (default placement): take it.
  RECT r{};
  GetWindowRect(Handle(), &r);
  // GetWindowRect answers in screen coordinates, while a child's bounds are relative to its
  // parent, so only a top-level form may store them.
  if (!Parent() && !ParentWindow()) StoreBounds(r.left, r.top, r.right - r.left, r.bottom - r.top);
}

// Without a window, the frame is found by growing an empty rectangle. If it becomes -8, -31, 8, 8,
// the frame takes 16 by 39, and a 320 by 240 form has a client area of 304 by 201. A form smaller
// than its frame gets 0, not a negative size.
TRect TCustomForm::ClientRect() {
  if (HandleAllocated()) return TWinControl::ClientRect();
  DWORD style = 0, ex = 0;
  FormWindowStyles(FBorderStyle, FBorderIcons, FFormStyle, Parent() || ParentWindow(), style, ex);
  RECT frame{0, 0, 0, 0};
  AdjustWindowRectEx(&frame, style, FALSE, ex);
  int32_t fw = static_cast<int32_t>(frame.right - frame.left), fh = static_cast<int32_t>(frame.bottom - frame.top);
  return TRect{0, 0, std::max<int32_t>(0, Width() - fw), std::max<int32_t>(0, Height() - fh)};
}

// The frame is the difference between outer and client size: with a width of 320 and a client
// width of 304 it is 16, so asking for 400 sets a width of 416.
void TCustomForm::SetClientSize(int32_t AWidth, int32_t AHeight) {
  TRect c = ClientRect();
  int32_t fw = Width() - c.Width(), fh = Height() - c.Height();
  SetBounds(Left(), Top(), AWidth + fw, AHeight + fh);
}

void TCustomForm::ApplyWindowStyles() {
  if (!HandleAllocated()) return;
  // Styles of an existing window change by making it anew.
  bool visible = Visible();
  DestroyHandle();
  // A hidden form is left without a window until one is needed. SW_SHOWNA shows the new window
  // without activating it.
  if (visible) {
    HandleNeeded();
    ShowWindow(Handle(), SW_SHOWNA);
  }
}

void TCustomForm::SetBorderStyle(TFormBorderStyle Value) {
  if (Value == FBorderStyle) return;
  // The client area keeps its size; the window grows or shrinks by the frame.
  TRect c = ClientRect();
  // Must follow the ClientRect call, which derives the frame from this field when there is no
  // window.
  FBorderStyle = Value;
  ApplyWindowStyles();
  SetClientSize(c.Width(), c.Height());
}

void TCustomForm::SetBorderIcons(TBorderIcons Value) {
  if (Value == FBorderIcons) return;
  FBorderIcons = Value;
  ApplyWindowStyles();
}

void TCustomForm::SetFormStyle(TFormStyle Value) {
  if (Value == FFormStyle) return;
  // Topmost can be switched on a live window, so nothing is recreated. Without a window the field
  // is enough, because CreateParams reads it.
  FFormStyle = Value;
  if (HandleAllocated() && !Parent())
    SetWindowPos(Handle(), Value == fsStayOnTop ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

bool TCustomForm::Active() const {
  return HandleAllocated() && GetActiveWindow() == const_cast<TCustomForm*>(this)->Handle();
}

// When showing, DoShow runs while Visible is still false; then the window is made, placed and only
// then shown, so it does not jump on screen. When hiding, DoHide comes last, after the window is
// hidden and CM_VISIBLECHANGED has been performed.
void TCustomForm::SetVisible(bool Value) {
  if (Value == Visible()) return;
  auto alive = AliveToken();
  bool child = Parent() || ParentWindow();
  if (Value) {
    DoShow();
    if (!*alive) return;
    StoreVisible(true);
    HandleNeeded();
    if (!child) PlaceOnShow();
    // A stored maximized or minimized state goes before the child case. Minimized forms and
    // ordinary child forms are shown without being activated.
    int cmd = FWindowState == wsMaximized ? SW_SHOWMAXIMIZED
              : FWindowState == wsMinimized ? SW_SHOWMINNOACTIVE
              : child ? SW_SHOWNA : SW_SHOW;
    ShowWindow(Handle(), cmd);
    FFormState |= fsVisible;
  } else {
    StoreVisible(false);
    if (HandleAllocated()) ShowWindow(Handle(), SW_HIDE);
    FFormState &= ~fsVisible;
  }
  Perform(CM_VISIBLECHANGED, Value ? 1 : 0);
  if (!*alive) return;
  if (Align() != alNone) RequestAlign();
  if (!Value) DoHide();
}

void TCustomForm::Show() {
  SetVisible(true);
  // SetVisible returns at once for a form that is already visible, so raising it happens here to
  // cover that case too.
  if (HandleAllocated()) SetWindowPos(Handle(), HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

void TCustomForm::PlaceOnShow() {
  TRect area;
  if (FPosition == poScreenCenter) {
    // The window already exists at this point, so the form is centred on the monitor it lies on,
    // with the primary one used if it touches none.
    TMonitor* m = Screen().MonitorFromWindow(Handle(), mdPrimary);
    area = m ? m->WorkareaRect : Screen().WorkAreaRect();
  } else if (FPosition == poOwnerFormCenter) {
    HWND owner = GetWindow(Handle(), GW_OWNER);
    RECT r{};
    if (!owner || !GetWindowRect(owner, &r)) return;
    area = TRect{r.left, r.top, r.right, r.bottom};
  } else {
    return;
  }
  // In a work area of 1920 by 1040 at 0, 0, a 320 by 240 form lands at 800, 400. A form larger
  // than the area sticks out evenly on both sides.
  SetBounds(area.Left + (area.Width() - Width()) / 2, area.Top + (area.Height() - Height()) / 2, Width(), Height());
}

// Asks the live window, because the user can minimize or maximize it directly; the stored state
// serves only while there is no window.
TWindowState TCustomForm::WindowState() const {
  auto* self = const_cast<TCustomForm*>(this);
  if (!self->HandleAllocated()) return FWindowState;
  HWND h = self->Handle();
  return IsIconic(h) ? wsMinimized : IsZoomed(h) ? wsMaximized : wsNormal;
}

void TCustomForm::SetWindowState(TWindowState Value) {
  FWindowState = Value;
  // For a hidden form the state is only stored; SetVisible picks the show command from it later.
  if (!HandleAllocated() || !Visible()) return;
  ShowWindow(Handle(), Value == wsMaximized ? SW_MAXIMIZE : Value == wsMinimized ? SW_MINIMIZE : SW_RESTORE);
}

// The search starts at Control itself, so a form can be its own answer. With TopForm the walk goes
// on to the outermost form; otherwise it stops at the nearest.
TCustomForm* GetParentForm(TControl* Control, bool TopForm) {
  TCustomForm* found = nullptr;
  for (TControl* c = Control; c; c = c->Parent()) {
    if (auto* f = dynamic_cast<TCustomForm*>(c)) {
      found = f;
      if (!TopForm) break;
    }
  }
  return found;
}

bool TCustomForm::CloseQuery() {
  bool can = true;
  if (OnCloseQuery) OnCloseQuery(this, can);
  return can;
}

void TCustomForm::Close() {
  // Only the result is set here: the loop in ShowModal notices it and runs CloseQuery and DoClose
  // itself, so calling them here would ask twice.
  if (FFormState & fsModal) {
    FModalResult = mrCancel;
    return;
  }
  auto alive = AliveToken();
  if (!CloseQuery() || !*alive) return;
  TCloseAction action = caHide;
  // The handler may change the action. caNone reaches the default branch below and leaves the form
  // open.
  DoClose(action);
  if (!*alive) return;
  switch (action) {
    case caHide: Hide(); break;
    case caMinimize:
      if (HandleAllocated()) ShowWindow(Handle(), SW_MINIMIZE);
      break;
    case caFree: Release(); break;
    default: break;
  }
}

// Posting delays the freeing until handlers still on the stack have returned. Without a window
// there is nothing to post to, so the form is freed at once.
void TCustomForm::Release() {
  if (HandleAllocated()) PostMessageW(Handle(), CM_RELEASE, 0, 0);
  else Free();
}

namespace {
struct TDisabledWindows {
  HWND Keep = nullptr;
  std::vector<HWND> List;
};

// Records just the windows it disables itself. One that an outer modal form had already disabled
// is not listed, so a nested modal form does not enable it too early.
BOOL CALLBACK DisableWindow(HWND Window, LPARAM Data) {
  auto* d = reinterpret_cast<TDisabledWindows*>(Data);
  if (Window != d->Keep && IsWindowVisible(Window) && IsWindowEnabled(Window)) {
    d->List.push_back(Window);
    EnableWindow(Window, FALSE);
  }
  return TRUE;
}
}  // namespace

// The form must be hidden, enabled and not yet modal; otherwise this throws before any state has
// changed. Returns mrCancel if the form is freed while the loop runs.
TModalResult TCustomForm::ShowModal() {
  if (Visible() || !Enabled() || (FFormState & fsModal))
    throw EInvalidOperation(u"Cannot make a visible window modal");
  auto alive = AliveToken();
  // A drag of ours must not run on under the modal form; the host's capture is not ours to take.
  SetCaptureControl(nullptr);
  FFormState |= fsModal;
  FModalResult = mrNone;
  // Kept in a local because the cleanup after the loop needs the handle even when the form is
  // gone.
  HWND window = Handle();
  Application().ModalStarted(window);
  TDisabledWindows disabled;
  disabled.Keep = window;
  EnumThreadWindows(GetCurrentThreadId(), DisableWindow, reinterpret_cast<LPARAM>(&disabled));
  Show();
  TModalResult result = mrCancel;
  while (*alive) {
    // A quit already met: waiting for messages would never end.
    if (!Application().Terminated()) Application().HandleMessage();
    if (!*alive) break;
    if (Application().Terminated()) FModalResult = mrCancel;
    if (FModalResult == mrNone) continue;
    // Closing: OnCloseQuery and OnClose may keep the form open.
    TModalResult wanted = FModalResult;
    TCloseAction action = caHide;
    // On termination the handlers are not asked, so they cannot keep the loop alive. Otherwise
    // caNone, from a refused CloseQuery or from DoClose, resets the result and the loop goes on.
    if (!Application().Terminated()) {
      if (!CloseQuery()) action = caNone;
      if (*alive && action != caNone) DoClose(action);
      if (!*alive) break;
    }
    if (action == caNone) {
      FModalResult = mrNone;
      continue;
    }
    // The result that began the closing is the one returned, even if a handler has changed
    // FModalResult since.
    result = wanted;
    if (action == caFree) Release();
    break;
  }
  // The form may be gone (freed by a handler of the loop): only locals from here on, then its fields if alive.
  for (HWND w : disabled.List)
    if (IsWindow(w)) EnableWindow(w, TRUE);
  Application().ModalFinished(window);
  if (!*alive) return mrCancel;
  FFormState &= ~fsModal;
  // Comes after the other windows are enabled again: Windows passes activation to an enabled
  // window, and with none left in this thread another program could come to the front.
  Hide();
  FModalResult = result;
  return result;
}

void TCustomForm::ChangeScale(int32_t M, int32_t D) {
  int32_t l = Left(), t = Top();
  TWinControl::ChangeScale(M, D);
  // A top-level form keeps its place on the screen; only its size follows the scale.
  if (!Parent() && !ParentWindow()) SetBounds(l, t, Width(), Height());
}

void TCustomForm::ScaleForPPI(int32_t NewPPI) {
  if (NewPPI <= 0 || NewPPI == FPixelsPerInch) return;
  // Needs the old density as divisor, so the field is updated afterwards. Going from 96 to 144
  // calls ChangeScale(144, 96), a factor of 1.5; with FScaled off only the number changes.
  if (FScaled) ChangeScale(NewPPI, FPixelsPerInch);
  FPixelsPerInch = NewPPI;
}

// The control is remembered even while the form is inactive; WM_ACTIVATE then gives it the focus.
void TCustomForm::SetActiveControl(TWinControl* Value) {
  FActiveControl.Set(Value);
  if (Value && Active() && Value->CanFocus()) Value->SetFocus();
}

void TCustomForm::Loaded() {
  TWinControl::Loaded();
  if (FScaled && Screen().PixelsPerInch() != FPixelsPerInch) ScaleForPPI(Screen().PixelsPerInch());
}

void TCustomForm::PaintWindow(HDC DC) {
  if (!FCanvas) return;
  FCanvas->Lock();
  FCanvas->SetHandle(DC);
  auto alive = AliveToken();
  Paint();
  if (!*alive) return;
  // The DC is only lent for this paint, so the canvas must not keep it. If Paint freed the form,
  // FCanvas can no longer be reached, hence the test above.
  FCanvas->SetHandle(nullptr);
  FCanvas->Unlock();
}

void TCustomForm::WndProc(TMessage& Message) {
  switch (Message.Msg) {
    // Not passed on, because the default handling of WM_CLOSE destroys the window without asking
    // CloseQuery.
    case WM_CLOSE: Close(); return;
    case CM_RELEASE: Free(); return;
    case WM_ACTIVATE: {
      auto alive = AliveToken();
      // Runs first because Windows' default handling of WM_ACTIVATE gives the focus to the form
      // itself, which would undo the SetFocus below.
      DefaultHandler(Message);
      if (!*alive) return;
      if (LOWORD(Message.WParam) != WA_INACTIVE) {
        TWinControl* active = ActiveControl();
        // A nonzero high word means the window is minimized, so no control is given the focus.
        if (active && active != this && !HIWORD(Message.WParam) && active->CanFocus()) active->SetFocus();
        if (!*alive) return;
        if (OnActivate) OnActivate(this);
      } else if (OnDeactivate) {
        OnDeactivate(this);
      }
      return;
    }
    default: TWinControl::WndProc(Message); return;
  }
}

// --- TDataModule ---

TDataModule::TDataModule(TComponent* AOwner) : TComponent(AOwner) { Screen().FDataModules.push_back(this); }

TDataModule::~TDataModule() {
  auto& list = Screen().FDataModules;
  // The screen holds plain pointers and does not own the modules, so each one has to take itself
  // off the list.
  list.erase(std::remove(list.begin(), list.end(), this), list.end());
}

void TDataModule::AfterConstruction() {
  if (OnCreate) OnCreate(this);
}

void TDataModule::BeforeDestruction() {
  if (!FDestroyEventDone) {
    // Set before the handler runs, so OnDestroy fires once even if destruction is entered again
    // from inside it.
    FDestroyEventDone = true;
    if (OnDestroy) OnDestroy(this);
  }
  TComponent::BeforeDestruction();
}

// Windows refuses to unregister a class while a window of it exists, so the popup window goes
// before the classes.
void FinalizeFramework() {
  FreePopupListWindow();
  TWinControl::UnregisterClasses();
}
