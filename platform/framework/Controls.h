#pragma once
#include <windows.h>

#include <functional>
#include <memory>
#include <vector>

#include "platform/framework/Classes.h"
#include "platform/framework/Graphics.h"
#include "util/Types.h"

// Controls of the framework. TControl is the base of every control: bounds in
// its parent's client coordinates, visibility, fonts and colours inherited
// from the parent, hints, cursor, popup menu and a message procedure
// (WndProc, Perform). TGraphicControl has no window: its parent paints it in
// its own WM_PAINT and hands it the mouse messages that fall on it.
// TWinControl owns a real window (Unicode window class, one window procedure
// per control) and keeps its children in z-order, back to front.
// TCustomControl is a windowed control with a canvas bound during painting.
// All of it lives on the user-interface thread.

class TWinControl;
class TPopupMenu;

// --- Framework messages (numbers of the framework's own range) ---
constexpr UINT CM_BASE = 0xB000;
constexpr UINT CM_ACTIVATE = CM_BASE + 0;
constexpr UINT CM_DEACTIVATE = CM_BASE + 1;
constexpr UINT CM_GOTFOCUS = CM_BASE + 2;
constexpr UINT CM_LOSTFOCUS = CM_BASE + 3;
constexpr UINT CM_CANCELMODE = CM_BASE + 4;
constexpr UINT CM_DIALOGKEY = CM_BASE + 5;
constexpr UINT CM_DIALOGCHAR = CM_BASE + 6;
constexpr UINT CM_PARENTFONTCHANGED = CM_BASE + 8;
constexpr UINT CM_PARENTCOLORCHANGED = CM_BASE + 9;  // WParam 1: LParam carries the colour
constexpr UINT CM_HITTEST = CM_BASE + 10;            // LParam: point in the control; answer non-zero when hit
constexpr UINT CM_VISIBLECHANGED = CM_BASE + 11;     // WParam: the new visibility
constexpr UINT CM_ENABLEDCHANGED = CM_BASE + 12;
constexpr UINT CM_COLORCHANGED = CM_BASE + 13;
constexpr UINT CM_FONTCHANGED = CM_BASE + 14;
constexpr UINT CM_CURSORCHANGED = CM_BASE + 15;
constexpr UINT CM_TEXTCHANGED = CM_BASE + 18;
constexpr UINT CM_MOUSEENTER = CM_BASE + 19;
constexpr UINT CM_MOUSELEAVE = CM_BASE + 20;
constexpr UINT CM_SHOWINGCHANGED = CM_BASE + 25;
constexpr UINT CM_ENTER = CM_BASE + 26;
constexpr UINT CM_EXIT = CM_BASE + 27;
constexpr UINT CM_RELEASE = CM_BASE + 33;  // posted to a form: free it
constexpr UINT CM_SHOWHINTCHANGED = CM_BASE + 34;
constexpr UINT CM_PARENTSHOWHINTCHANGED = CM_BASE + 35;
// WParam control, LParam 1 before insertion / 0 after removal.
constexpr UINT CM_CONTROLLISTCHANGE = CM_BASE + 44;
// WParam control, LParam 1 after insertion / 0 before removal ("control inserted").
constexpr UINT CM_CONTROLCHANGE = CM_BASE + 54;
constexpr UINT CM_MOUSEWHEEL = CM_BASE + 67;         // to a windowless control: WParam delta<<16 | shift, LParam point
constexpr UINT CM_POSITIONCHANGED = CM_BASE + 70;    // a windowless control's bounds changed
// Notifications that the framework reflects to a control (keys first of all):
// CN_BASE + the system message number.
constexpr UINT CN_BASE = 0xBC00;
constexpr UINT CN_KEYDOWN = CN_BASE + WM_KEYDOWN;
constexpr UINT CN_KEYUP = CN_BASE + WM_KEYUP;
constexpr UINT CN_CHAR = CN_BASE + WM_CHAR;
constexpr UINT CN_SYSKEYDOWN = CN_BASE + WM_SYSKEYDOWN;
constexpr UINT CN_SYSKEYUP = CN_BASE + WM_SYSKEYUP;
constexpr UINT CN_SYSCHAR = CN_BASE + WM_SYSCHAR;

struct TMessage {
  UINT Msg = 0;
  WPARAM WParam = 0;
  LPARAM LParam = 0;
  LRESULT Result = 0;
};

// Points packed as in mouse messages (signed 16-bit halves).
inline LPARAM PointToLParam(TPoint P) {
  return static_cast<LPARAM>(static_cast<uint32_t>(static_cast<uint16_t>(P.X)) |
                             (static_cast<uint32_t>(static_cast<uint16_t>(P.Y)) << 16));
}
inline TPoint LParamToPoint(LPARAM L) {
  return TPoint{static_cast<int16_t>(L & 0xFFFF), static_cast<int16_t>((L >> 16) & 0xFFFF)};
}

// --- Sets and enumerations ---

enum : uint16_t {
  ssShift = 1u << 0,
  ssAlt = 1u << 1,
  ssCtrl = 1u << 2,
  ssLeft = 1u << 3,
  ssRight = 1u << 4,
  ssMiddle = 1u << 5,
  ssDouble = 1u << 6,
  ssTouch = 1u << 7,
  ssPen = 1u << 8,
};
using TShiftState = uint16_t;
// The shift state of a mouse message's key flags plus Alt from the keyboard.
TShiftState KeysToShiftState(WPARAM Keys);
TShiftState KeyboardStateToShiftState();

enum TMouseButton : uint8_t { mbLeft, mbRight, mbMiddle, mbExtra1, mbExtra2 };

enum TAlign : uint8_t { alNone, alTop, alBottom, alLeft, alRight, alClient, alCustom };
enum : uint8_t { akLeft = 1, akTop = 2, akRight = 4, akBottom = 8 };
using TAnchors = uint8_t;

// Control style, a 32-bit set.
enum : uint32_t {
  csAcceptsControls = 1u << 0,
  csCaptureMouse = 1u << 1,
  csDesignInteractive = 1u << 2,
  csClickEvents = 1u << 3,
  csFramed = 1u << 4,
  csSetCaption = 1u << 5,
  csOpaque = 1u << 6,
  csDoubleClicks = 1u << 7,
  csFixedWidth = 1u << 8,
  csFixedHeight = 1u << 9,
  csNoDesignVisible = 1u << 10,
  csReplicatable = 1u << 11,
  csNoStdEvents = 1u << 12,  // no OnMouse…/OnKey…/OnClick events fire
  csDisplayDragImage = 1u << 13,
  csReflector = 1u << 14,
  csActionClient = 1u << 15,
  csMenuEvents = 1u << 16,
  csNeedsBorderPaint = 1u << 17,
  csParentBackground = 1u << 18,
  csPannable = 1u << 19,
  csAlignWithMargins = 1u << 20,
  csGestures = 1u << 21,
  csTouch = 1u << 22,             // the control handles touch input itself
  csQuickTransparent = 1u << 23,  // the control is transparent (instead of csOpaque)
};
using TControlStyle = uint32_t;

// Control state, a 32-bit set.
enum : uint32_t {
  csLButtonDown = 1u << 0,
  csClicked = 1u << 1,
  csPalette = 1u << 2,
  csReadingState = 1u << 3,
  csAlignmentNeeded = 1u << 4,
  csFocusing = 1u << 5,
  csCreating = 1u << 6,
  csPaintCopy = 1u << 7,  // being painted into a bitmap that is not the screen
  csCustomPaint = 1u << 8,
  csDestroyingHandle = 1u << 9,
  csDocking = 1u << 10,
  csPanning = 1u << 11,
  csRecreating = 1u << 12,
  csAligning = 1u << 13,
};
using TControlState = uint32_t;

// Cursor numbers; negative ones are the framework's standard cursors.
using TCursor = int16_t;
constexpr TCursor crDefault = 0, crNone = -1, crArrow = -2, crCross = -3, crIBeam = -4, crSizeNESW = -6,
                  crSizeNS = -7, crSizeNWSE = -8, crSizeWE = -9, crUpArrow = -10, crHourGlass = -11,
                  crDrag = -12, crNoDrop = -13, crHSplit = -14, crVSplit = -15, crMultiDrag = -16,
                  crSQLWait = -17, crNo = -18, crAppStart = -19, crHelp = -20, crHandPoint = -21,
                  crSizeAll = -22;

// Margins around a control when its parent aligns it with AlignWithMargins,
// and the padding inside a windowed control.
struct TMargins {
  int32_t Left = 3, Top = 3, Right = 3, Bottom = 3;
  bool operator==(const TMargins&) const = default;
};
struct TPadding {
  int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;
  bool operator==(const TPadding&) const = default;
};
struct TSizeConstraints {
  int32_t MinWidth = 0, MinHeight = 0, MaxWidth = 0, MaxHeight = 0;  // 0: no limit
};

// Events in method-pointer form, sender first.
using TMouseEvent = std::function<void(TObject* Sender, TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y)>;
using TMouseMoveEvent = std::function<void(TObject* Sender, TShiftState Shift, int32_t X, int32_t Y)>;
using TMouseWheelEvent =
    std::function<void(TObject* Sender, TShiftState Shift, int32_t WheelDelta, TPoint MousePos, bool& Handled)>;
using TKeyEvent = std::function<void(TObject* Sender, uint16_t& Key, TShiftState Shift)>;
using TKeyPressEvent = std::function<void(TObject* Sender, char16_t& Key)>;
using TContextPopupEvent = std::function<void(TObject* Sender, TPoint MousePos, bool& Handled)>;

// --- Touch and gestures ---
enum : uint16_t { igZoom = 1, igPan = 2, igRotate = 4, igTwoFingerTap = 8, igPressAndTap = 16 };
using TInteractiveGestures = uint16_t;
enum : uint16_t {
  igoPanSingleFingerHorizontal = 1,
  igoPanSingleFingerVertical = 2,
  igoPanInertia = 4,
  igoPanGutter = 8,
  igoParentPassthrough = 16,  // a control without the gesture lets its parent have it
};
using TInteractiveGestureOptions = uint16_t;
enum : uint16_t {
  toPressAndHold = 1,
  toPenTapFeedback = 2,
  toPenBarrelFeedback = 4,
  toFlicks = 8,
  toFlickFallbackKeys = 16,
  toTouchUIForceOn = 32,   // answered as the system's "touch UI force on" flag
  toTouchUIForceOff = 64,  // answered as the system's "touch UI force off" flag
};
using TTabletOptions = uint16_t;
// Gesture identifiers as the system numbers them.
enum : int32_t {
  igiBegin = 1,
  igiEnd = 2,
  igiZoom = 3,
  igiPan = 4,
  igiRotate = 5,
  igiTwoFingerTap = 6,
  igiPressAndTap = 7,
};
enum : uint8_t { gfBegin = 1, gfInertia = 2, gfEnd = 4 };
using TInteractiveGestureFlags = uint8_t;

struct TGestureEventInfo {
  int32_t GestureID = 0;
  TPoint Location;  // in the receiving control's coordinates
  TInteractiveGestureFlags Flags = 0;
  double Angle = 0;      // rotate: radians
  int32_t Distance = 0;  // zoom, pan, two-finger tap: between the fingers
  TPoint InertiaVector;  // pan with gfInertia
  TPoint TapLocation;    // press and tap: the second finger
};
using TGestureEvent = std::function<void(TObject* Sender, const TGestureEventInfo& EventInfo, bool& Handled)>;

// What a control wants of touch: the system gestures it handles and the
// pen and touch feedback the system may give over it.
struct TTouchManager {
  TInteractiveGestures InteractiveGestures = 0;
  TInteractiveGestureOptions InteractiveGestureOptions =
      igoPanSingleFingerHorizontal | igoPanSingleFingerVertical | igoPanInertia | igoPanGutter | igoParentPassthrough;
  TTabletOptions TabletOptions =
      toPressAndHold | toPenTapFeedback | toPenBarrelFeedback | toFlicks | toFlickFallbackKeys;
  bool ParentTabletOptions = true;
};

// The system's gesture functions (Windows 7 on), looked up by name; tests put fakes here.
struct TGestureFunctions {
  BOOL(WINAPI* GetGestureInfo)(HGESTUREINFO, PGESTUREINFO) = nullptr;
  BOOL(WINAPI* CloseGestureInfoHandle)(HGESTUREINFO) = nullptr;
  BOOL(WINAPI* SetGestureConfig)(HWND, DWORD, UINT, PGESTURECONFIG, UINT) = nullptr;
};
TGestureFunctions& GestureFunctions();

// The short hint is the text before the first "|", the long hint the text after it.
String GetShortHint(const String& Hint);
String GetLongHint(const String& Hint);

// Value × M / D rounded to the nearest integer, halves away from zero (the
// framework's scaling rule for positions, sizes and font heights).
int32_t MulDivRound(int32_t Value, int32_t M, int32_t D);

// A canvas bound to a control: during painting the paint code binds the
// device context it paints on; outside painting Handle() fetches one of the
// control's window (of its parent's window for a windowless control, with the
// origin moved to the control and the clip cut to it).
class TControlCanvas : public TCanvas {
public:
  ~TControlCanvas() override;
  class TControl* Control() const { return FControl; }
  void SetControl(class TControl* Value);
  // Gives back a context fetched by CreateHandle.
  void FreeHandle();

protected:
  void CreateHandle() override;

private:
  class TControl* FControl = nullptr;
  HDC FDeviceContext = nullptr;
  HWND FWindow = nullptr;
};

class TControl : public TComponent {
public:
  explicit TControl(TComponent* AOwner = nullptr);
  ~TControl() override;

  // --- Messages ---
  // Sends a message straight to the control's message procedure.
  LRESULT Perform(UINT Msg, WPARAM WParam = 0, LPARAM LParam = 0);
  virtual void WndProc(TMessage& Message);

  // --- Parent and bounds ---
  TWinControl* Parent() const { return FParent; }
  virtual void SetParent(TWinControl* AParent);
  int32_t Left() const { return FLeft; }
  int32_t Top() const { return FTop; }
  int32_t Width() const { return FWidth; }
  int32_t Height() const { return FHeight; }
  void SetLeft(int32_t Value) { SetBounds(Value, FTop, FWidth, FHeight); }
  void SetTop(int32_t Value) { SetBounds(FLeft, Value, FWidth, FHeight); }
  void SetWidth(int32_t Value) { SetBounds(FLeft, FTop, Value, FHeight); }
  void SetHeight(int32_t Value) { SetBounds(FLeft, FTop, FWidth, Value); }
  TRect BoundsRect() const { return Bounds(FLeft, FTop, FWidth, FHeight); }
  // Stores bounds with no side effect at all (no painting, aligning or window
  // move): for code that moves the pixels itself, as scrolling does.
  void StoreBounds(int32_t ALeft, int32_t ATop, int32_t AWidth, int32_t AHeight);
  void SetBoundsRect(const TRect& R) { SetBounds(R.Left, R.Top, R.Width(), R.Height()); }
  virtual void SetBounds(int32_t ALeft, int32_t ATop, int32_t AWidth, int32_t AHeight);
  // The client area in the control's own coordinates.
  virtual TRect ClientRect();
  int32_t ClientWidth() { return ClientRect().Width(); }
  int32_t ClientHeight() { return ClientRect().Height(); }
  // Offset of the client area's origin inside the bounds (non-zero for windows with frames).
  virtual TPoint ClientOrigin();
  TPoint ClientToScreen(TPoint P);
  TPoint ScreenToClient(TPoint P);
  // P in this control's client coordinates, moved into AParent's (an ancestor; nullptr: the parent).
  TPoint ClientToParent(TPoint P, TWinControl* AParent = nullptr);

  // --- Visibility and state ---
  bool Visible() const { return FVisible; }
  virtual void SetVisible(bool Value);
  void Show() { SetVisible(true); }
  void Hide() { SetVisible(false); }
  // Visible, and so is every parent up to a window that is shown.
  virtual bool Showing() const;
  bool Enabled() const { return FEnabled; }
  virtual void SetEnabled(bool Value);
  TControlStyle ControlStyle() const { return FControlStyle; }
  void SetControlStyle(TControlStyle Value) { FControlStyle = Value; }
  TControlState ControlState() const { return FControlState; }
  void SetControlState(TControlState Value) { FControlState = Value; }
  void BringToFront();
  void SendToBack();

  // --- Alignment ---
  TAlign Align() const { return FAlign; }
  void SetAlign(TAlign Value);
  TAnchors Anchors() const { return FAnchors; }
  void SetAnchors(TAnchors Value);
  bool AlignWithMargins() const { return FAlignWithMargins; }
  void SetAlignWithMargins(bool Value);
  const TMargins& Margins() const { return FMargins; }
  void SetMargins(const TMargins& Value);
  TSizeConstraints& Constraints() { return FConstraints; }
  bool AutoSize() const { return FAutoSize; }
  void SetAutoSize(bool Value);
  // Applies AutoSize through CanAutoSize.
  virtual void AdjustSize();

  // --- Text, hint, cursor, menu ---
  const String& Caption() const { return FText; }
  virtual void SetCaption(const String& Value);
  const String& Hint() const { return FHint; }
  void SetHint(const String& Value) { FHint = Value; }
  bool ShowHint() const { return FShowHint; }
  void SetShowHint(bool Value);
  bool ParentShowHint() const { return FParentShowHint; }
  void SetParentShowHint(bool Value);
  TCursor Cursor() const { return FCursor; }
  void SetCursor(TCursor Value);
  TPopupMenu* PopupMenu() const { return FPopupMenu; }
  void SetPopupMenu(TPopupMenu* Value);

  // --- Font and colour ---
  TFont* Font() { return &FFont; }
  void SetFont(TFont* Value) { FFont.Assign(Value); }
  bool ParentFont() const { return FParentFont; }
  void SetParentFont(bool Value);
  TColor Color() const { return FColor; }
  void SetColor(TColor Value);
  bool ParentColor() const { return FParentColor; }
  void SetParentColor(bool Value);

  // --- Scaling ---
  // Scales position, size, margins and (unless inherited) the font height by M/D.
  virtual void ChangeScale(int32_t M, int32_t D);

  // --- Painting ---
  TCanvas* Canvas() const { return FCanvas; }
  int32_t PaintAlpha() const { return FPaintAlpha; }
  virtual void SetPaintAlpha(int32_t Value) { FPaintAlpha = Value; }
  // Paints the control onto its canvas; empty here.
  virtual void Paint() {}
  // The part the control covers completely: the client area when it is
  // opaque and fully visible (FPaintAlpha 256 or more), else empty.
  virtual TRect GetRect_Opacity();
  // The area the control may paint, in its own coordinates; may reach outside the bounds.
  virtual TRect GetRect_Outside();
  // A new region (the caller deletes it) outside which a paint root never paints.
  virtual HRGN GetRgn_BaseClip();
  // The area, in the control's coordinates, in which its parent asks it for a
  // hit test (CM_HITTEST); the bounds by default, wider for hot margins.
  virtual TRect HitTestBounds() { return TRect{0, 0, FWidth, FHeight}; }
  virtual void Invalidate();
  // Invalidates R (control coordinates) of the control.
  virtual void InvalidateControlRect(const TRect& R);
  virtual void Update();
  void Repaint() {
    Invalidate();
    Update();
  }

  // --- Input ---
  bool MouseCapture() const;
  // true takes the mouse capture; false gives it back only when this control holds it.
  void SetMouseCapture(bool Value);
  virtual void Click();
  virtual void DblClick();
  // The touch handler: the touch engine calls it with the points of the control grouped.
  virtual void DoTouch() {}
  TTouchManager& Touch() { return FTouch; }
  // The tablet options in force: the control's own, or its parent's while ParentTabletOptions.
  TTabletOptions EffectiveTabletOptions() const;
  // A system gesture on the control; the default fires OnGesture.
  virtual void DoGesture(const TGestureEventInfo& EventInfo, bool& Handled) {
    if (OnGesture) OnGesture(this, EventInfo, Handled);
  }
  TGestureEvent OnGesture;

  // --- Events ---
  TNotifyEvent OnClick, OnDblClick, OnResize, OnMouseEnter, OnMouseLeave;
  TMouseEvent OnMouseDown, OnMouseUp;
  TMouseMoveEvent OnMouseMove;
  TMouseWheelEvent OnMouseWheel;
  TContextPopupEvent OnContextPopup;

protected:
  friend class TWinControl;

  // --- Message handlers: the default of each one is DefaultHandler ---
  virtual void DefaultHandler(TMessage& Message);
  virtual void WMPaint(TMessage& Message) { DefaultHandler(Message); }
  virtual void WMEraseBkgnd(TMessage& Message) { DefaultHandler(Message); }
  virtual void WMNCHitTest(TMessage& Message) { DefaultHandler(Message); }
  virtual void WMContextMenu(TMessage& Message);
  virtual void WMRButtonDown(TMessage& Message);
  virtual void WMCaptureChanged(TMessage& Message);
  virtual void WMDropFiles(TMessage& Message) { DefaultHandler(Message); }
  virtual void CMHitTest(TMessage& Message) { Message.Result = HTCLIENT; }
  virtual void CMCursorChanged(TMessage& Message);
  virtual void CMControlChange(TMessage& Message) { DefaultHandler(Message); }
  virtual void CMVisibleChanged(TMessage& Message);
  virtual void CMEnabledChanged(TMessage& Message) { Invalidate(); }
  virtual void CMFontChanged(TMessage& Message) { Invalidate(); }
  virtual void CMParentFontChanged(TMessage& Message);
  virtual void CMColorChanged(TMessage& Message) { Invalidate(); }
  virtual void CMParentColorChanged(TMessage& Message);
  virtual void CMParentShowHintChanged(TMessage& Message);
  virtual void CMTextChanged(TMessage& Message) { Invalidate(); }
  virtual void CMMouseEnter(TMessage& Message);
  virtual void CMMouseLeave(TMessage& Message);
  virtual void CMMouseWheel(TMessage& Message);
  // An accelerator character (WParam; LParam as the key message's): answer non-zero to take it.
  virtual void CMDialogChar(TMessage& Message) { DefaultHandler(Message); }

  // --- Input hooks ---
  virtual void MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y);
  virtual void MouseMove(TShiftState Shift, int32_t X, int32_t Y);
  virtual void MouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y);
  virtual bool DoMouseWheel(TShiftState Shift, int32_t WheelDelta, TPoint MousePos);
  virtual void DoContextPopup(TPoint MousePos, bool& Handled);
  virtual void MouseEnter() {
    if (OnMouseEnter) OnMouseEnter(this);
  }
  virtual void MouseLeave() {
    if (OnMouseLeave) OnMouseLeave(this);
  }

  // --- Other hooks ---
  virtual void Resize() {
    if (OnResize) OnResize(this);
  }
  virtual bool CanAutoSize(int32_t& NewWidth, int32_t& NewHeight) { return false; }
  void Loaded() override;
  void Notification(TComponent* AComponent, TOperation Operation) override;
  // Makes the control's canvas; the control owns it from now on (nullptr drops it).
  void SetCanvas(TControlCanvas* ACanvas);
  // Asks the parent to realign its children.
  void RequestAlign();
  // Takes the current bounds as the ones the anchors keep relative to the
  // parent; does nothing while the parent itself is placing the control.
  void UpdateAnchorRules();
  // Whether the parent's aligning or anchoring is setting the bounds now.
  bool BoundsByParent() const { return FBoundsByParent; }
  void ConstrainSize(int32_t& AWidth, int32_t& AHeight) const;
  // The visibility flag alone (forms start hidden and show their windows themselves).
  void StoreVisible(bool Value) { FVisible = Value; }
  TCursor FCursor = crDefault;

public:
  // Extensions every control carries (the toolkit's paint pipeline reads them).
  TCanvas* FCanvas = nullptr;
  int32_t FPaintAlpha = 256;

private:
  void DispatchMouse(TMessage& Message);
  void SetParentFontValue(const TFont* Source);
  void SetParentColorValue(TColor Value);

  TWinControl* FParent = nullptr;
  int32_t FLeft = 0, FTop = 0, FWidth = 0, FHeight = 0;
  // The bounds and the parent's client size that the anchors keep.
  TRect FAnchorBounds;
  TSize FAnchorParentSize;
  bool FVisible = true;
  bool FEnabled = true;
  TAlign FAlign = alNone;
  TAnchors FAnchors = akLeft | akTop;
  bool FAlignWithMargins = false;
  TMargins FMargins;
  TSizeConstraints FConstraints;
  bool FAutoSize = false;
  // Bounds set by the parent's aligning or anchoring: they neither request
  // aligning nor move the anchor rules.
  bool FBoundsByParent = false;
  TControlStyle FControlStyle = csCaptureMouse | csClickEvents | csSetCaption | csDoubleClicks;
  TControlState FControlState = 0;
  String FText;
  String FHint;
  bool FShowHint = false;
  bool FParentShowHint = true;
  TPopupMenu* FPopupMenu = nullptr;
  TFont FFont;
  bool FParentFont = true;
  bool FFontFromParent = false;
  TColor FColor = 0xFFFFFF;
  bool FParentColor = true;
  TTouchManager FTouch;
  std::unique_ptr<TControlCanvas> FOwnedCanvas;
};

// Windowless: painted by its parent onto the parent's window.
class TGraphicControl : public TControl {
public:
  explicit TGraphicControl(TComponent* AOwner = nullptr);

protected:
  void WMPaint(TMessage& Message) override;
};

struct TCreateParams {
  String Caption;
  DWORD Style = 0;
  DWORD ExStyle = 0;
  int32_t X = 0, Y = 0, Width = 0, Height = 0;
  HWND WndParent = nullptr;
  WNDCLASSEXW WindowClass{};
  String WinClassName;
};

using TAlignPositionEvent = std::function<void(TWinControl* Sender, TControl* Control, int32_t& NewLeft,
                                               int32_t& NewTop, int32_t& NewWidth, int32_t& NewHeight,
                                               TRect& AlignRect)>;

class TWinControl : public TControl {
public:
  explicit TWinControl(TComponent* AOwner = nullptr);
  ~TWinControl() override;

  // --- Window ---
  // The window, created (with the parents' windows) on first use.
  HWND Handle();
  bool HandleAllocated() const { return FHandle != nullptr; }
  void HandleNeeded();
  void DestroyHandle();
  // A foreign window to live in when the control has no parent of ours.
  HWND ParentWindow() const { return FParentWindow; }
  void SetParentWindow(HWND Value);
  // The control whose window this is; nullptr for windows that are not ours.
  static TWinControl* FindControl(HWND Window);
  // Unregisters the window classes this module registered (at unload).
  static void UnregisterClasses();

  // --- Children (back to front) ---
  int32_t ControlCount() const { return static_cast<int32_t>(FControls.size()); }
  TControl* Controls(int32_t Index) const { return FControls[Index]; }
  void InsertControl(TControl* AControl);
  void RemoveControl(TControl* AControl);
  // The frontmost child at P (client coordinates) that the hit test accepts,
  // skipping invisible ones and, unless allowed, disabled and windowed ones.
  TControl* ControlAtPos(TPoint P, bool AllowDisabled, bool AllowWinControls = false);
  bool ContainsControl(const TControl* AControl) const;
  void SetChildOrder(TControl* Child, int32_t Order);

  // --- Alignment ---
  const TPadding& Padding() const { return FPadding; }
  void SetPadding(const TPadding& Value);
  void DisableAlign() { ++FAlignLevel; }
  void EnableAlign();
  bool AlignDisabled() const { return FAlignLevel > 0; }
  void Realign();
  TAlignPositionEvent OnAlignPosition;

  // --- Focus ---
  bool CanFocus() const;
  bool Focused() const;
  virtual void SetFocus();
  bool TabStop() const { return FTabStop; }
  void SetTabStop(bool Value) { FTabStop = Value; }
  // Place in the parent's tab order; -1 (the default) keeps the order of the children list.
  int32_t TabOrder() const { return FTabOrder; }
  void SetTabOrder(int32_t Value) { FTabOrder = Value; }
  // The windowed descendants in tab order, depth first.
  void GetTabOrderList(std::vector<TWinControl*>& List);
  // Moves the focus to the next (or previous) focusable descendant after
  // Current, wrapping; with CheckTabStop only to those with TabStop.
  bool SelectNext(TWinControl* Current, bool GoForward, bool CheckTabStop);

  // --- Painting ---
  void Invalidate() override;
  void InvalidateControlRect(const TRect& R) override;
  void Update() override;
  // Paints the windowless children that meet the clip of DC (window coordinates), back to front.
  void PaintControls(HDC DC, TControl* First);
  // Moves the content by (DX, DY): windowless children, windowed children and the pixels.
  void ScrollBy(int32_t DX, int32_t DY);

  // --- Overrides ---
  void SetBounds(int32_t ALeft, int32_t ATop, int32_t AWidth, int32_t AHeight) override;
  void SetParent(TWinControl* AParent) override;
  void SetVisible(bool Value) override;
  void SetEnabled(bool Value) override;
  bool Showing() const override;
  TRect ClientRect() override;
  TPoint ClientOrigin() override;
  void ChangeScale(int32_t M, int32_t D) override;
  void SetCaption(const String& Value) override;
  void WndProc(TMessage& Message) override;

  // --- Events ---
  TKeyEvent OnKeyDown, OnKeyUp;
  TKeyPressEvent OnKeyPress;
  TNotifyEvent OnEnter, OnExit;

protected:
  virtual void CreateParams(TCreateParams& Params);
  virtual void CreateWnd();
  virtual void CreateWindowHandle(const TCreateParams& Params);
  virtual void DestroyWnd();
  // After the window exists: children's windows, text, z-order.
  virtual void CreateHandle();
  virtual void AlignControls(TControl* AControl, TRect& Rect);
  // The area the children are aligned in: the client area less the padding.
  virtual TRect AlignArea();
  virtual void CustomAlignPosition(TControl* Control, int32_t& NewLeft, int32_t& NewTop, int32_t& NewWidth,
                                   int32_t& NewHeight, TRect& AlignRect);
  // Paints the window itself (the children follow); the device context is in window coordinates.
  virtual void PaintWindow(HDC DC) {}
  void PaintHandler(TMessage& Message);
  void DefaultHandler(TMessage& Message) override;
  void WMPaint(TMessage& Message) override { PaintHandler(Message); }
  void WMEraseBkgnd(TMessage& Message) override;
  void WMContextMenu(TMessage& Message) override;
  void WMCaptureChanged(TMessage& Message) override;
  void CMFontChanged(TMessage& Message) override;
  void CMColorChanged(TMessage& Message) override;
  void CMShowHintChanged(TMessage& Message);
  // Offers the character to the children until one takes it.
  void CMDialogChar(TMessage& Message) override;
  virtual void WMSetCursor(TMessage& Message);
  virtual void WMSize(TMessage& Message);
  virtual void WMMouseWheel(TMessage& Message);
  virtual void WMSetFocus(TMessage& Message);
  virtual void WMKillFocus(TMessage& Message);
  virtual void WMGesture(TMessage& Message);
  virtual void WMGestureNotify(TMessage& Message);
  virtual void WMTabletQuerySystemGestureStatus(TMessage& Message);
  virtual void KeyDown(uint16_t& Key, TShiftState Shift);
  virtual void KeyUp(uint16_t& Key, TShiftState Shift);
  virtual void KeyPress(char16_t& Key);
  virtual void DoEnter() {
    if (OnEnter) OnEnter(this);
  }
  virtual void DoExit() {
    if (OnExit) OnExit(this);
  }
  // Sends a message to every child.
  void Broadcast(TMessage& Message);
  // The window's procedure before ours (the default window procedure for our classes).
  WNDPROC FDefWndProc = nullptr;

private:
  friend class TControl;
  friend LRESULT CALLBACK FrameworkWindowProc(HWND, UINT, WPARAM, LPARAM);
  bool RouteMouseToChild(TMessage& Message);
  // The control at a client point that takes a gesture (a windowless child with it, else this).
  TControl* GestureTarget(TPoint P, TInteractiveGestures Gesture);
  void HandleKey(TMessage& Message);
  void UpdateMouseControl(TControl* Target);
  void AlignChildren();
  void ResizeAnchoredChildren();
  static std::vector<String>& RegisteredClasses();

  HWND FHandle = nullptr;
  HWND FParentWindow = nullptr;
  std::vector<TControl*> FControls;
  TPadding FPadding;
  int32_t FAlignLevel = 0;
  bool FAlignPending = false;
  bool FTabStop = false;
  int32_t FTabOrder = -1;
  bool FTrackingLeave = false;
  bool FScaling = false;
  TSize FLastClientSize;
};

// Windowed, with a canvas bound to the window's device context while painting.
class TCustomControl : public TWinControl {
public:
  explicit TCustomControl(TComponent* AOwner = nullptr);

protected:
  void PaintWindow(HDC DC) override;
};

// --- Mouse capture ---
// The control that holds the mouse capture, windowless ones included;
// nullptr when the system capture is not ours.
TControl* GetCaptureControl();
// Takes the capture for Control; nullptr gives it back when one of our
// controls holds it. A control that loses the capture hears of it (windowed:
// WM_CAPTURECHANGED; windowless: WM_CAPTURECHANGED, whose default sends the
// control a left mouse-up at (-1, -1) so that no drag outlives the capture).
void SetCaptureControl(TControl* Control);
// Gives the capture back only when Control holds it.
void ReleaseCaptureControl(TControl* Control);
// The control that last received a mouse move (the one under the mouse).
TControl* MouseControl();
// The deepest control at a screen point: a window of ours, then its windowless child there.
TControl* FindControlAtPos(TPoint ScreenPos, bool AllowDisabled);
