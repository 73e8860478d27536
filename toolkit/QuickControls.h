#pragma once
#include <windows.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "graphics/DIBmp.h"
#include "graphics/QuickFont.h"
#include "platform/framework/Controls.h"
#include "util/QuickLists.h"
#include "util/ScaleMath.h"

// The toolkit's control bases. Every toolkit control paints into a 32-bit
// premultiplied bitmap through its TQuickControlCanvasEx. A windowed control
// with pfPaintRoot paints its whole tree of toolkit controls into one scratch
// bitmap per paint, walking a paint list that records, front to back, the
// visible part of each control; painting walks it back to front, so pixels
// behind opaque controls are never painted and invalidation is cut to what
// can be seen. An entry whose visible part is not one rectangle hands its
// rectangles to the bitmap as clip parts, so that fills and copies stay
// inside them although the clip rectangle is their bounding box; the device
// context is clipped and bound to the canvas only when a control asks for it.
//
// Message conventions of this unit: WM_PAINT carries the device context in
// WParam and, when a parent paints the control into its own bitmap, that
// bitmap (TDIB*) in LParam.

// --- Paint flags ---
enum : uint32_t {
  pfBuffered = 0x0001,
  pfPerClipRect = 0x0002,
  pfNoCanvasHandle = 0x0004,
  pfTransparent = 0x0008,
  pfPaintRoot = 0x0010,
  pfNoPaint = 0x0020,
  pfOverlay = 0x0040,
  pfEraseBackground = 0x0080,
  pfSolid = 0x0200,
  pfTouchTarget = 0x0400,
  pfPreciseHitTest = 0x0800,
  pfNoScroll = 0x1000,
  pfHotMargins = 0x2000,
};

// Entry kinds: bit 0 paint as a window, bit 1 never blend, bit 2 overlay
// pass, bit 3 does not hide what lies behind.
enum : int32_t {
  pkWindowless = 0,
  pkWindow = 1,
  pkSelf = 2,
  pkOverlay = 14,
};

struct TQuickPaintEntry {
  TControl* Control;
  int32_t OffsetX, OffsetY;
  TRect Box;  // root coordinates
  HRGN Region;  // nullptr: the box alone
  int32_t Kind;
};
static_assert(sizeof(void*) != 4 || sizeof(TQuickPaintEntry) == 36, "paint entries are 36 bytes");

class TQuickPaintList : public TBufList {
public:
  TQuickPaintList() : TBufList(sizeof(TQuickPaintEntry), true) {}
  ~TQuickPaintList() override;
  TQuickPaintEntry& Entry(int32_t Index) const { return *static_cast<TQuickPaintEntry*>(FItems[Index]); }
  // Drops the entries (and their regions) and the base clip.
  void Clear();
  // The first entry of Control whose kind is not the overlay pass; nullptr when none.
  TQuickPaintEntry* Find(const TControl* Control) const;
  void SetBaseClip(HRGN Region);
  HRGN BaseClip() const { return FBaseClip; }
  // The rectangles of entry Index's region (root coordinates), read from the
  // region once per build; empty for an entry that is its box alone.
  const std::vector<TRect>& RegionRects(int32_t Index);

  bool Valid = false;
  int32_t LockCount = 0;

private:
  HRGN FBaseClip = nullptr;
  std::vector<std::vector<TRect>> FRegionRects;  // by entry, filled on first use
};

// The device context a paint offers a control's canvas: prepared (clipped
// to the control's visible part, origin at the control) only when asked for.
class TQuickPaintDC {
public:
  virtual HDC Acquire() = 0;

protected:
  ~TQuickPaintDC() = default;
};

// The canvas of every toolkit control.
class TQuickControlCanvasEx : public TControlCanvas {
public:
  TQuickControlCanvasEx();
  TDIB* DIB = nullptr;
  // Created on first use.
  TQuickPaintList* PaintList();
  TQuickPaintList* PaintListOrNull() const { return FPaintList.get(); }
  uint32_t PaintFlags = 0;
  TDispMetrics* DispMetrics = nullptr;
  bool OverlayPass = false;
  // While Paint runs with the canvas bound to the paint's device context:
  // the context, bound on the first use of Handle(). Most controls draw
  // through DIB alone and so never pay for preparing and binding it.
  TQuickPaintDC* PaintDC = nullptr;

protected:
  void CreateHandle() override;

private:
  std::unique_ptr<TQuickPaintList> FPaintList;
};

// The toolkit canvas of a control; nullptr for other controls.
TQuickControlCanvasEx* QuickCanvas(const TControl* Control);

// --- Routines ---
uint32_t GetPaintFlags(const TControl* Control);
void SetPaintFlags(TControl* Control, uint32_t Flags);
void SetPaintRoot(TControl* Control, bool On);
// The first control from Control up whose flags have pfPaintRoot, adding
// each step's left and top to Offset; Control itself when none.
TControl* FindPaintRoot(TControl* Control, TPoint& Offset);
void InvalidatePaintList(TControl* Control);
void LockPaintList(TControl* Control);
void UnlockPaintList(TControl* Control);
// Rebuilds the root's paint list when it is invalid and not locked.
void ValidatePaintList(TControl* Root);
void SetCaptureTarget(TControl* Control);
void ReleaseCaptureTarget(TControl* Control);
TControl* CaptureTarget();
void SetDispMetricsTree(TControl* Control, TDispMetrics* Metrics);
void UseMainMetrics(TControl* Control);
void UsePopupMetrics(TControl* Control);
// Paints one toolkit control into Bitmap at (X, Y) with csPaintCopy set.
void PaintControlToBitmap(TControl* Control, TDIB& Bitmap, int32_t X, int32_t Y);
// Invalidates the control's whole GetRect_Outside in its root.
void InvalidateControlArea(TControl* Control);
// The control's dim amount and its step on the shared clock (see the bases).
float DimStep(float D, int32_t IntervalMs);
int32_t DimAlpha(float D);

// --- Hint text ---
// The short hint is before the first "|", the long hint after it; "^" markers
// belong to the host's hint bar and are left alone.
String QuickShortHint(const String& Hint);
String QuickLongHint(const String& Hint);

// --- Cursors ---
constexpr int32_t kNoCursorInstall = 0x7FFFFFFF;
void BuildToolkitCursors();
void ResetToolkitCursors();
// Makes a cursor from a glyph of Font (the cursor font when nullptr) in Color
// (-1: white) and installs it as cursor Number unless Number is kNoCursorInstall.
HCURSOR MakeFontCursor(char16_t Glyph, int32_t Number, int32_t Color, TQuickFont* Font);
// The cursor size measured at the first MakeFontCursor.
int32_t ToolkitCursorSize();
// Glyph height for a cursor size: half the smaller side, within 16..64.
int32_t CursorGlyphHeight(int32_t CursorSize);
// The cursor size for a CursorsPPI and the system cursor size.
int32_t CursorSizeFor(int32_t CursorsPPIValue, int32_t SystemSize);

// The part shared by the toolkit's windowless and windowed bases: the
// QuickFont and its inheritance.
class TQuickFontHolder {
public:
  TQuickFont* QuickFont(TControl* Self);
  bool HasQuickFont() const { return FQuickFont != nullptr; }
  std::unique_ptr<TQuickFont> FQuickFont;
};

class TQuickGraphicControl : public TGraphicControl {
public:
  explicit TQuickGraphicControl(TComponent* AOwner = nullptr);
  ~TQuickGraphicControl() override;

  uint32_t FPaintFlags = pfSolid | pfTouchTarget;
  float FDimAmount = 0;
  TRect FClientRect;

  TQuickControlCanvasEx* QuickCanvas() const { return static_cast<TQuickControlCanvasEx*>(FCanvas); }
  TQuickFont* QuickFont() { return FFont.QuickFont(this); }
  void SetQuickFont(const TQuickFont& Value);
  bool Solid() const { return (FPaintFlags & pfSolid) != 0; }
  void SetSolid(bool Value);
  bool NoScroll() const { return (FPaintFlags & pfNoScroll) != 0; }
  void SetNoScroll(bool Value);
  bool PreciseHitTest() const { return (FPaintFlags & pfPreciseHitTest) != 0; }
  void SetPreciseHitTest(bool Value);
  bool HotMargins() const { return (FPaintFlags & pfHotMargins) != 0; }
  void SetHotMargins(bool Value);
  bool ShowDisabled() const { return FShowDisabled; }
  void SetShowDisabled(bool Value);
  bool Animating() const { return FAnimating; }
  // One step of the dimming animation (the clock calls it).
  void DimTick();

  void SetPaintAlpha(int32_t Value) override;
  TRect ClientRect() override { return FClientRect; }
  TRect HitTestBounds() override { return FClientRect; }
  void Invalidate() override;
  void InvalidateControlRect(const TRect& R) override;
  void SetBounds(int32_t ALeft, int32_t ATop, int32_t AWidth, int32_t AHeight) override;
  void ChangeScale(int32_t M, int32_t D) override;

protected:
  void Loaded() override;
  void WMPaint(TMessage& Message) override;
  void CMHitTest(TMessage& Message) override;
  void WMRButtonDown(TMessage& Message) override;
  void WMContextMenu(TMessage& Message) override;
  void CMParentFontChanged(TMessage& Message) override;
  void UpdateClientRect();

private:
  friend class TQuickFontHolder;
  TQuickFontHolder FFont;
  bool FShowDisabled = false;
  bool FAnimating = false;
};

class TQuickWinControl : public TWinControl {
public:
  explicit TQuickWinControl(TComponent* AOwner = nullptr);
  ~TQuickWinControl() override;

  uint32_t FPaintFlags = pfSolid;

  TQuickControlCanvasEx* QuickCanvas() const { return dynamic_cast<TQuickControlCanvasEx*>(FCanvas); }
  TQuickFont* QuickFont() { return FFont.QuickFont(this); }
  bool HasQuickFont() const { return FFont.HasQuickFont(); }
  void SetQuickFont(const TQuickFont& Value);
  bool NoScroll() const { return (FPaintFlags & pfNoScroll) != 0; }
  void SetNoScroll(bool Value);

  // Union of the bounds of the visible children without pfNoScroll; with
  // FromOrigin the union starts at (0, 0).
  TRect ContentBounds(bool FromOrigin = false);
  void ScrollChildren(int32_t DX, int32_t DY, UINT Flags);
  void ScrollWindowArea(const TRect& Rect, int32_t DX, int32_t DY, uint32_t Flags);
  // Gives the focus back to the parent form (or to no window) when this control has it.
  void KillFocus();

  void SetPaintAlpha(int32_t Value) override;
  void Invalidate() override;
  void InvalidateControlRect(const TRect& R) override;
  void Update() override;
  void SetBounds(int32_t ALeft, int32_t ATop, int32_t AWidth, int32_t AHeight) override;
  void ChangeScale(int32_t M, int32_t D) override;

protected:
  void CreateParams(TCreateParams& Params) override;
  void Loaded() override;
  void WMEraseBkgnd(TMessage& Message) override;
  void WMCaptureChanged(TMessage& Message) override;
  void CMControlChange(TMessage& Message) override;
  void CMVisibleChanged(TMessage& Message) override;
  void CMParentFontChanged(TMessage& Message) override;
  void UpdateWindowStyle();

private:
  friend void SetPaintFlags(TControl*, uint32_t);
  TQuickFontHolder FFont;
};

class TQuickCustomControl : public TQuickWinControl {
public:
  explicit TQuickCustomControl(TComponent* AOwner = nullptr);
  ~TQuickCustomControl() override;
  float FDimAmount = 0;
  bool Animating() const { return FAnimating; }
  // Starts dimming (true) or brightening (false), as ShowDisabled does on buttons.
  void StartDimming(bool Dim);
  void DimTick();

protected:
  void WMPaint(TMessage& Message) override;
  void WMNCHitTest(TMessage& Message) override;
  // Paints the root (or a window painted by its root into Target).
  void RootPaint(HDC DC, TDIB* Target);

private:
  bool FAnimating = false;
};

using TDropFilesEvent = std::function<void(TObject* Sender, const std::vector<String>& Files, TPoint DropPoint)>;

class TExtraQuickCustomControl : public TQuickCustomControl {
public:
  explicit TExtraQuickCustomControl(TComponent* AOwner = nullptr);
  int32_t FFillAlpha = 256;
  const TDropFilesEvent& OnDropFiles() const { return FOnDropFiles; }
  void SetOnDropFiles(TDropFilesEvent Value);
  bool Transparent() const { return (FPaintFlags & pfTransparent) != 0; }
  void SetTransparent(bool Value);
  bool NoFlicker() const { return (FPaintFlags & pfBuffered) != 0; }
  void SetNoFlicker(bool Value);

protected:
  void CreateHandle() override;
  void WMDropFiles(TMessage& Message) override;

private:
  TDropFilesEvent FOnDropFiles;
};

// Builds the paint list of Root over its whole area (exposed for tests and
// for forms that rebuild ahead of a paint).
void BuildPaintList(TControl* Root);

// Start-up of this unit: the display metrics rebuild the cursors through
// their hook (call before InitDispMetrics). Shut-down resets the cursors.
void InitQuickControls();
void FinalizeQuickControls();
