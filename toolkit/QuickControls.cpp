/*
 * Implements how the windowless and windowed control bases change state and get repainted, apart
 * from the painting itself. A change walks up the parents to the paint root, marks that root's
 * paint list invalid when the visible parts may differ, and invalidates a rectangle in the root's
 * window. The list is rebuilt lazily, by the next precise invalidation or by ValidatePaintList,
 * and not while it is locked. The capture target and the control armed for a context menu are
 * shared by all controls, so the destructors clear them. Dimming runs on a shared clock whose
 * ticks end in SetPaintAlpha.
 */
#include "toolkit/QuickControls.h"

#include <shellapi.h>

#include <algorithm>
#include <cmath>

#include "platform/framework/Forms.h"
#include "toolkit/QuickTimers.h"

// Flags, routines, fonts, bounds, invalidation and messages of the bases.
// Painting is in QuickControls_Paint.cpp, the cursors in QuickControls_Cursors.cpp.

namespace {

// The control meant to keep the mouse capture. WMCaptureChanged reads it to decide whether a lost
// capture ends a drag, so the order in which it is set and cleared around a capture change
// matters.
TComponentRef<TControl> gCaptureTarget;
// The control that took the last right-button press: only it may open a context menu.
TComponentRef<TControl> gContextControl;

TRect Offset(const TRect& R, int32_t DX, int32_t DY) {
  return TRect{R.Left + DX, R.Top + DY, R.Right + DX, R.Bottom + DY};
}

// Rectangles that are apart or only touch give an empty rectangle, not an inverted one, so callers
// can rely on IsEmpty. {0,0,10,10} and {10,0,20,10} meet at Left 10 and Right 10, which counts as
// empty.
TRect Intersect(const TRect& A, const TRect& B) {
  TRect r{std::max(A.Left, B.Left), std::max(A.Top, B.Top), std::min(A.Right, B.Right), std::min(A.Bottom, B.Bottom)};
  if (r.Left >= r.Right || r.Top >= r.Bottom) return TRect{};
  return r;
}

// Whether a root's window can show anything: it exists and is visible.
bool WindowShown(TControl* C) {
  auto* w = dynamic_cast<TWinControl*>(C);
  // IsWindowVisible also looks at the ancestors, so a visible child on a hidden form counts as not
  // shown.
  return w && w->HandleAllocated() && IsWindowVisible(w->Handle());
}

// The cast is unchecked: callers must first have established that Root is a windowed control with
// a handle. R is in Root's client coordinates.
void InvalidateRootRect(TControl* Root, const TRect& R) {
  if (R.IsEmpty()) return;
  RECT r{R.Left, R.Top, R.Right, R.Bottom};
  RedrawWindow(static_cast<TWinControl*>(Root)->Handle(), &r, nullptr, RDW_INVALIDATE | RDW_NOCHILDREN);
}

// The windowed control whose window shows C, and C's origin in it.
TWinControl* HostWindow(TControl* C, TPoint& Offset) {
  // Offset is overwritten here, whereas FindPaintRoot adds to it, so callers run this first and
  // pass the same offset on. A windowless control at (5, 7) in a panel at (10, 20) on the root
  // gets (5, 7) here and (15, 27) after FindPaintRoot.
  Offset = TPoint{0, 0};
  if (auto* w = dynamic_cast<TWinControl*>(C)) {
    // A windowed toolkit control painted by a root shows in its parent's root.
    if (w->Parent() && !(GetPaintFlags(w) & pfPaintRoot) && QuickCanvas(w)) {
      TPoint o{};
      if (FindPaintRoot(w, o) != w) {
        Offset = TPoint{w->Left(), w->Top()};
        return w->Parent();
      }
    }
    return w;
  }
  if (!C->Parent()) return nullptr;
  Offset = TPoint{C->Left(), C->Top()};
  return C->Parent();
}

// Keeps the two style bits exclusive: after this call a control has either csOpaque or
// csQuickTransparent, not both.
void SetStyleFromFlags(TControl* C, uint32_t Flags) {
  TControlStyle s = C->ControlStyle();
  if (Flags & pfTransparent) s = (s & ~csOpaque) | csQuickTransparent;
  else s = (s & ~csQuickTransparent) | csOpaque;
  C->SetControlStyle(s);
}

}  // namespace

// --- Paint list ---

TQuickPaintList::~TQuickPaintList() { Clear(); }

// The list owns the regions of its entries, and an entry holds only the handle, so they are
// deleted before the count drops. FRegionRects is indexed by entry and has to go at the same time.
// Valid and LockCount are left as they are.
void TQuickPaintList::Clear() {
  for (int32_t i = 0; i < Count(); ++i) {
    TQuickPaintEntry& e = Entry(i);
    if (e.Region) DeleteObject(e.Region);
    e.Region = nullptr;
  }
  SetCount(0);
  SetBaseClip(nullptr);
  FRegionRects.clear();
}

// Entries of kind pkWindow are passed over like overlay ones, so a control listed only in those
// ways gives nullptr. The result points at a list entry and must not be kept across Clear.
TQuickPaintEntry* TQuickPaintList::Find(const TControl* Control) const {
  for (int32_t i = 0; i < Count(); ++i) {
    TQuickPaintEntry& e = Entry(i);
    if (e.Control == Control && e.Kind != pkOverlay && e.Kind != pkWindow) return &e;
  }
  return nullptr;
}

// Takes ownership of Region. The previous clip is deleted first, so the caller must neither delete
// Region later nor pass in the one already held.
void TQuickPaintList::SetBaseClip(HRGN Region) {
  if (FBaseClip) DeleteObject(FBaseClip);
  FBaseClip = Region;
}

// Starting on the unscaled metrics lets the first UseMetrics call see a different pointer and do
// its scaling.
TQuickControlCanvasEx::TQuickControlCanvasEx() : DispMetrics(UnscaledMetrics) {}

// During a paint that offers a PaintDC, the context is acquired at this point and not before. If
// Acquire gives null, no handle is set.
void TQuickControlCanvasEx::CreateHandle() {
  if (!PaintDC) {
    TControlCanvas::CreateHandle();
    return;
  }
  if (HDC dc = PaintDC->Acquire()) SetHandle(dc);
}

TQuickPaintList* TQuickControlCanvasEx::PaintList() {
  if (!FPaintList) FPaintList = std::make_unique<TQuickPaintList>();
  return FPaintList.get();
}

TQuickControlCanvasEx* QuickCanvas(const TControl* Control) {
  return Control ? dynamic_cast<TQuickControlCanvasEx*>(Control->FCanvas) : nullptr;
}

// --- Routines ---

uint32_t GetPaintFlags(const TControl* Control) {
  if (auto* g = dynamic_cast<const TQuickGraphicControl*>(Control)) return g->FPaintFlags;
  if (auto* w = dynamic_cast<const TQuickWinControl*>(Control)) return w->FPaintFlags;
  return 0;
}

// The flags live in several places: the control's field, the canvas's copy, the control style bits
// and, for windowed controls, the window style. Writing FPaintFlags directly would leave the
// others stale. Nothing is repainted and no paint list is marked here; that is left to the
// callers. Controls outside the two toolkit bases are ignored.
void SetPaintFlags(TControl* Control, uint32_t Flags) {
  if (auto* g = dynamic_cast<TQuickGraphicControl*>(Control)) g->FPaintFlags = Flags;
  else if (auto* w = dynamic_cast<TQuickWinControl*>(Control)) w->FPaintFlags = Flags;
  else return;
  if (auto* cv = QuickCanvas(Control)) cv->PaintFlags = Flags;
  SetStyleFromFlags(Control, Flags);
  if (auto* w = dynamic_cast<TQuickWinControl*>(Control)) w->UpdateWindowStyle();
}

// The list is marked on both sides of the change because the root found may differ: the first call
// reaches the list the control belonged to, the second the one it belongs to now. Turning the root
// on also sets pfBuffered, and turning it off leaves that flag set.
void SetPaintRoot(TControl* Control, bool On) {
  InvalidatePaintList(Control);
  uint32_t f = GetPaintFlags(Control);
  SetPaintFlags(Control, On ? (f | pfPaintRoot | pfBuffered) : (f & ~pfPaintRoot));
  InvalidatePaintList(Control);
}

// Offset is written only when a root is found. A control that is itself a root adds nothing, since
// the flag is tested before its Left and Top are added.
TControl* FindPaintRoot(TControl* Control, TPoint& Offset) {
  TControl* c = Control;
  TPoint o = Offset;
  while (c) {
    if (GetPaintFlags(c) & pfPaintRoot) {
      Offset = o;
      return c;
    }
    o.X += c->Left();
    o.Y += c->Top();
    c = c->Parent();
  }
  return Control;
}

namespace {
// FindPaintRoot hands back Control itself when there is no root, so the flag is tested again
// before a list is given out or created.
TQuickPaintList* RootList(TControl* Control, TControl** Root = nullptr) {
  if (!Control) return nullptr;
  TPoint o{};
  TControl* r = FindPaintRoot(Control, o);
  if (Root) *Root = r;
  auto* cv = QuickCanvas(r);
  return cv && (GetPaintFlags(r) & pfPaintRoot) ? cv->PaintList() : nullptr;
}
}  // namespace

void InvalidatePaintList(TControl* Control) {
  if (TQuickPaintList* l = RootList(Control)) l->Valid = false;
}

void LockPaintList(TControl* Control) {
  if (TQuickPaintList* l = RootList(Control)) ++l->LockCount;
}

// Locks nest by count, and an unlock without a lock is ignored. The root is looked up anew on each
// call, so a control must not change roots between its lock and unlock.
void UnlockPaintList(TControl* Control) {
  if (TQuickPaintList* l = RootList(Control); l && l->LockCount > 0) --l->LockCount;
}

void ValidatePaintList(TControl* Root) {
  auto* cv = QuickCanvas(Root);
  if (!cv || !(GetPaintFlags(Root) & pfPaintRoot)) return;
  TQuickPaintList* l = cv->PaintList();
  if (!l->Valid && l->LockCount == 0) BuildPaintList(Root);
}

// The target is recorded before the capture moves, so a capture-change message sent during the
// move already finds it. A null Control only clears the target and leaves the capture where it is.
void SetCaptureTarget(TControl* Control) {
  gCaptureTarget.Set(Control);
  if (Control && GetCaptureControl() != Control) SetCaptureControl(Control);
}

void ReleaseCaptureTarget(TControl* Control) {
  if (!Control || gCaptureTarget.Get() != Control) return;
  // Cleared before the release: a capture-change message arriving during it must no longer see
  // this control as the target, or WMCaptureChanged would skip ending the drag.
  gCaptureTarget.Set(nullptr);
  ReleaseCaptureControl(Control);
}

TControl* CaptureTarget() { return gCaptureTarget.Get(); }

// Descends through windowed controls even when they have no toolkit canvas, so toolkit controls
// inside plain containers are reached too.
void SetDispMetricsTree(TControl* Control, TDispMetrics* Metrics) {
  if (!Control) return;
  if (auto* cv = QuickCanvas(Control)) cv->DispMetrics = Metrics;
  if (auto* w = dynamic_cast<TWinControl*>(Control))
    for (int32_t i = 0; i < w->ControlCount(); ++i) SetDispMetricsTree(w->Controls(i), Metrics);
}

namespace {
void UseMetrics(TControl* Control, TDispMetrics* Metrics) {
  auto* cv = QuickCanvas(Control);
  // The pointer comparison makes a repeated call with the same metrics harmless; without it the
  // tree would be scaled a second time.
  if (!cv || !Metrics || cv->DispMetrics == Metrics) return;
  SetDispMetricsTree(Control, Metrics);
  if (Metrics->PPI == 96) return;
  auto* w = dynamic_cast<TWinControl*>(Control);
  // An Invalidate during the rescale would otherwise rebuild the list from half-scaled bounds.
  // Locked, it falls back to plain rectangles, and the list is marked invalid once the scaling is
  // finished.
  LockPaintList(Control);
  if (w) w->DisableAlign();
  Control->ChangeScale(Metrics->PPI, 96);
  if (w) w->EnableAlign();
  UnlockPaintList(Control);
  InvalidatePaintList(Control);
}
}  // namespace

void UseMainMetrics(TControl* Control) { UseMetrics(Control, MainMetrics); }
void UsePopupMetrics(TControl* Control) { UseMetrics(Control, PopupMetrics); }

// Does not consult the paint list, so it also serves for an area a control is about to leave and
// while the list is stale. The price is that parts hidden behind other controls are invalidated as
// well.
void InvalidateControlArea(TControl* Control) {
  TPoint off{};
  TWinControl* w = HostWindow(Control, off);
  if (!w) return;
  TControl* root = FindPaintRoot(w, off);
  if (!WindowShown(root)) return;
  InvalidateRootRect(root, Offset(Control->GetRect_Outside(), off.X, off.Y));
}

namespace {
// Invalidates R (Control's coordinates) through the paint list when it can.
void PreciseInvalidate(TControl* Control, const TRect& R) {
  TRect r = Intersect(R, Control->GetRect_Outside());
  if (r.IsEmpty()) return;
  TPoint off{};
  TWinControl* w = HostWindow(Control, off);
  if (!w) return;
  TControl* root = FindPaintRoot(w, off);
  if (!WindowShown(root)) return;
  r = Offset(r, off.X, off.Y);
  auto* cv = QuickCanvas(root);
  TQuickPaintList* l = cv && (GetPaintFlags(root) & pfPaintRoot) ? cv->PaintList() : nullptr;
  // A locked list may describe an old layout and must not be rebuilt yet, so the uncut rectangle
  // is used.
  if (!l || l->LockCount > 0) {
    InvalidateRootRect(root, r);
    return;
  }
  if (!l->Valid) BuildPaintList(root);
  TQuickPaintEntry* e = l->Find(Control);
  if (!e) return;  // hidden: nothing of it can be seen
  if (e->Region) {
    HRGN t = CreateRectRgn(r.Left, r.Top, r.Right, r.Bottom);
    // CombineRgn returns 0 on failure and NULLREGION for an empty result, so the comparison passes
    // only when some visible part of r remains.
    if (CombineRgn(t, t, e->Region, RGN_AND) > NULLREGION)
      RedrawWindow(static_cast<TWinControl*>(root)->Handle(), nullptr, t, RDW_INVALIDATE | RDW_NOCHILDREN);
    DeleteObject(t);
    return;
  }
  InvalidateRootRect(root, Intersect(r, e->Box));
}

void SetAlphaValue(TControl* C, int32_t& Field, int32_t Value) {
  if (Field == Value) return;
  int32_t old = Field;
  // Only two borders affect the list: fully opaque at 256 and up, and invisible at 0 and below.
  // 256 to 255 crosses the first and 1 to 0 the second, while 200 to 100 crosses neither and just
  // repaints the area.
  bool crossed = (old >= 256) != (Value >= 256) || (old <= 0) != (Value <= 0);
  Field = Value;
  if (crossed && (C->ControlStyle() & (csOpaque | csAcceptsControls))) InvalidatePaintList(C);
  InvalidateControlArea(C);
}
}  // namespace

// --- Dimming ---

float DimStep(float D, int32_t IntervalMs) {
  // Negative amounts brighten toward 0, the others dim toward 1. Each step multiplies the
  // remaining distance by 0.01^(t/300) or 0.01^(t/600), so splitting the time into different
  // intervals gives about the same curve. From -1, 300 ms leaves -0.01; from 0, 600 ms gives 0.99.
  if (D < 0) {
    D = float(D * std::exp(std::log(0.01) * IntervalMs / 300.0));
    // The decay alone approaches its end without landing on it, and DimDone tests for exact
    // values. Once less than one alpha step of 1/156 is left, the amount snaps: -0.01 stays,
    // -0.006 becomes 0.
    if (!(D < -1.0f / 156.0f)) D = 0;
    return D;
  }
  D = float((D - 1) * std::exp(std::log(0.01) * IntervalMs / 600.0) + 1);
  if (D >= 1.0f - 1.0f / 156.0f) D = 1;
  return D;
}

int32_t DimAlpha(float D) { return 256 - int32_t(std::lround(std::fabs(D) * 156.0f)); }

namespace {
// Whether a dimming change could be seen now.
bool CanBeSeen(TControl* C) {
  if (C->Loading() || !C->Parent() || !C->Visible()) return false;
  return WindowShown(C->Parent());
}
// The animation ends when the amount has reached 0 or 1.
bool DimDone(float D) { return D == 0 || D == 1; }
}  // namespace

// --- Hint text ---

String QuickShortHint(const String& Hint) { return GetShortHint(Hint); }
String QuickLongHint(const String& Hint) { return GetLongHint(Hint); }

// --- QuickFont ---

TQuickFont* TQuickFontHolder::QuickFont(TControl* Self) {
  if (!FQuickFont) {
    FQuickFont = std::make_unique<TQuickFont>();
    // The callback keeps a bare Self, which works because the holder is a member of that same
    // control. Passing another control here would tie the font to the wrong lifetime.
    FQuickFont->OnChange = [Self](TQuickFont*) { Self->Invalidate(); };
  }
  return FQuickFont.get();
}

namespace {
// A program change of the QuickFont: copy, invalidate, stop inheriting, tell the children.
void AssignQuickFont(TControl* Self, TQuickFont* Font, const TQuickFont& Value) {
  Font->AssignAll(Value);
  Self->Invalidate();
  // While loading, ParentFont keeps its value, because LoadQuickFont still reads it to decide
  // whether to inherit.
  if (!Self->Loading()) Self->SetParentFont(false);
  Self->Perform(CM_FONTCHANGED);
  if (auto* w = dynamic_cast<TWinControl*>(Self))
    for (int32_t i = 0; i < w->ControlCount(); ++i) w->Controls(i)->Perform(CM_PARENTFONTCHANGED);
}

// Loaded: the parent's QuickFont, or the framework font filling the gaps of
// an existing one. Nothing creates a font that nobody asked for.
void LoadQuickFont(TControl* Self, TQuickFontHolder& Holder) {
  auto* parent = dynamic_cast<TQuickWinControl*>(Self->Parent());
  if (Self->ParentFont() && parent && parent->HasQuickFont()) {
    Holder.QuickFont(Self)->AssignAll(*parent->QuickFont());
    return;
  }
  if (!Holder.HasQuickFont()) return;
  TQuickFont* f = Holder.QuickFont(Self);
  // A font without a name takes everything from the framework font; a named one whose colour is -1
  // takes only the colour.
  if (f->Name().empty()) f->AssignFromFramework(FrameworkFontInfo(*Self->Font()));
  else if (f->Color() == -1) f->SetColor(int32_t(Self->Font()->Color()));
}

void ParentQuickFontChanged(TControl* Self, TQuickFontHolder& Holder) {
  // A change during loading can be skipped because Loaded copies the parent's font afterwards.
  if (!Self->ParentFont() || Self->Loading()) return;
  auto* parent = dynamic_cast<TQuickWinControl*>(Self->Parent());
  if (!parent || !parent->HasQuickFont()) return;
  Holder.QuickFont(Self)->AssignAll(*parent->QuickFont());
  Self->Invalidate();
}
}  // namespace

// --- TQuickGraphicControl ---

TQuickGraphicControl::TQuickGraphicControl(TComponent* AOwner) : TGraphicControl(AOwner) {
  auto* cv = new TQuickControlCanvasEx;
  SetCanvas(cv);
  // The constructor does not go through SetPaintFlags, so the canvas's copy of the flags is filled
  // by hand.
  cv->PaintFlags = FPaintFlags;
  SetControlStyle((ControlStyle() | csOpaque) & ~csQuickTransparent);
  FClientRect = TRect{0, 0, Width(), Height()};
}

TQuickGraphicControl::~TQuickGraphicControl() {
  // The clock holds a bare pointer to this control, and a tick after destruction would call into
  // freed memory.
  if (FAnimating) AnimClockRemoveAll(this);
  if (gCaptureTarget.Get() == this) gCaptureTarget.Set(nullptr);
  if (gContextControl.Get() == this) gContextControl.Set(nullptr);
}

void TQuickGraphicControl::SetQuickFont(const TQuickFont& Value) { AssignQuickFont(this, QuickFont(), Value); }

void TQuickGraphicControl::SetSolid(bool Value) {
  SetPaintFlags(this, Value ? (FPaintFlags | pfSolid) : (FPaintFlags & ~pfSolid));
  SetControlStyle(Value ? (ControlStyle() & ~csNoStdEvents) : (ControlStyle() | csNoStdEvents));
}

void TQuickGraphicControl::SetNoScroll(bool Value) {
  SetPaintFlags(this, Value ? (FPaintFlags | pfNoScroll) : (FPaintFlags & ~pfNoScroll));
}

void TQuickGraphicControl::SetPreciseHitTest(bool Value) {
  SetPaintFlags(this, Value ? (FPaintFlags | pfPreciseHitTest) : (FPaintFlags & ~pfPreciseHitTest));
}

void TQuickGraphicControl::SetHotMargins(bool Value) {
  SetPaintFlags(this, Value ? (FPaintFlags | pfHotMargins) : (FPaintFlags & ~pfHotMargins));
  UpdateClientRect();
}

namespace {
void QV_ANIMCALL GraphicDimProc(void* Obj) { static_cast<TQuickGraphicControl*>(Obj)->DimTick(); }
void QV_ANIMCALL CustomDimProc(void* Obj) { static_cast<TQuickCustomControl*>(Obj)->DimTick(); }
}  // namespace

void TQuickGraphicControl::SetShowDisabled(bool Value) {
  if (FShowDisabled == Value) return;
  FShowDisabled = Value;
  // With nothing on screen to animate, the amount jumps to its end value: alpha 100 when disabled,
  // 256 when enabled.
  if (!CanBeSeen(this)) {
    FDimAmount = Value ? 1.0f : 0.0f;
    if (FAnimating) AnimClockRemove(GraphicDimProc, this);
    FAnimating = false;
    SetPaintAlpha(DimAlpha(FDimAmount));
    return;
  }
  float m = std::fabs(FDimAmount);
  // Only the sign changes, so a reversal halfway continues from the current strength: 0.4 becomes
  // -0.4 and fades from there.
  FDimAmount = Value ? m : -m;
  // Keeps a change of direction in mid-run from registering the control with the clock twice.
  if (!FAnimating) {
    FAnimating = true;
    AnimClockAdd(GraphicDimProc, this);
  }
}

void TQuickGraphicControl::DimTick() {
  FDimAmount = DimStep(FDimAmount, AnimClockInterval());
  if (DimDone(FDimAmount)) {
    AnimClockRemove(GraphicDimProc, this);
    FAnimating = false;
  }
  SetPaintAlpha(DimAlpha(FDimAmount));
}

void TQuickGraphicControl::SetPaintAlpha(int32_t Value) { SetAlphaValue(this, FPaintAlpha, Value); }

void TQuickGraphicControl::Invalidate() { InvalidateControlRect(GetRect_Outside()); }

void TQuickGraphicControl::InvalidateControlRect(const TRect& R) { PreciseInvalidate(this, R); }

void TQuickGraphicControl::UpdateClientRect() {
  // With hot margins the client rectangle, which is also the hit-test area, reaches beyond the
  // bounds: 100 by 20 with margins of 3 gives {-3, -3, 103, 23}.
  if (FPaintFlags & pfHotMargins)
    FClientRect = TRect{-Margins().Left, -Margins().Top, Width() + Margins().Right, Height() + Margins().Bottom};
  else
    FClientRect = TRect{0, 0, Width(), Height()};
}

void TQuickGraphicControl::SetBounds(int32_t ALeft, int32_t ATop, int32_t AWidth, int32_t AHeight) {
  // The size is constrained before the comparison, so a request that the limits turn back into the
  // current bounds does nothing.
  ConstrainSize(AWidth, AHeight);
  if (ALeft == Left() && ATop == Top() && AWidth == Width() && AHeight == Height()) return;
  bool sized = AWidth != Width() || AHeight != Height();
  auto alive = AliveToken();
  // Invalidates the old place while the old bounds still hold; the second call below covers the
  // new place. The message in between may run code that deletes the control, hence the alive check
  // before members are used again.
  if (Visible()) InvalidateControlArea(this);
  StoreBounds(ALeft, ATop, AWidth, AHeight);
  Perform(CM_POSITIONCHANGED);
  if (!*alive) return;
  UpdateClientRect();
  InvalidatePaintList(this);
  if (Visible()) InvalidateControlArea(this);
  if (!BoundsByParent()) {
    UpdateAnchorRules();
    RequestAlign();
  }
  if (sized && !Loading()) Resize();
}

void TQuickGraphicControl::ChangeScale(int32_t M, int32_t D) {
  if (D == 0) return;
  // The extents of the client rectangle beyond the bounds scale with the control.
  int32_t l = FClientRect.Left, t = FClientRect.Top;
  // Taken before the base call, which changes the size and may reset FClientRect through
  // SetBounds. For a width of 100 and client edges -3 and 103, l is -3 and r is 3; scaled by
  // 144/96 the width is 150, and integer division gives edges -4 and 154.
  int32_t r = FClientRect.Right - Width(), b = FClientRect.Bottom - Height();
  TGraphicControl::ChangeScale(M, D);
  if (FFont.FQuickFont && !ParentFont()) FFont.FQuickFont->ScaleHeight(M, D);
  FClientRect = TRect{M * l / D, M * t / D, Width() + M * r / D, Height() + M * b / D};
}

void TQuickGraphicControl::Loaded() {
  TGraphicControl::Loaded();
  LoadQuickFont(this, FFont);
  UpdateClientRect();
}

void TQuickGraphicControl::CMHitTest(TMessage& Message) { Message.Result = (FPaintFlags & pfSolid) ? 1 : 0; }

void TQuickGraphicControl::WMRButtonDown(TMessage& Message) {
  // Windows puts a signature in the upper bits of the extra info of mouse messages it makes from
  // pen or touch input; the low byte varies and is masked off. Such a press does not arm the
  // context menu of a csTouch control.
  bool fromTouch = (GetMessageExtraInfo() & 0xFFFFFF00) == 0xFF515700;
  if (!((ControlStyle() & csTouch) && fromTouch)) gContextControl.Set(this);
  TGraphicControl::WMRButtonDown(Message);
}

void TQuickGraphicControl::WMContextMenu(TMessage& Message) {
  if (gContextControl.Get() != this) {
    Message.Result = 1;  // armed by another control's press: show nothing
    return;
  }
  // Disarmed before the base handler runs, so one press leads to at most one menu even if messages
  // arrive while it is open.
  gContextControl.Set(nullptr);
  TGraphicControl::WMContextMenu(Message);
}

void TQuickGraphicControl::CMParentFontChanged(TMessage& Message) {
  TGraphicControl::CMParentFontChanged(Message);
  ParentQuickFontChanged(this, FFont);
}

// --- TQuickWinControl ---

TQuickWinControl::TQuickWinControl(TComponent* AOwner) : TWinControl(AOwner) {
  SetControlStyle((ControlStyle() | csOpaque) & ~csQuickTransparent);
}

TQuickWinControl::~TQuickWinControl() {
  if (gCaptureTarget.Get() == this) gCaptureTarget.Set(nullptr);
  if (gContextControl.Get() == this) gContextControl.Set(nullptr);
}

void TQuickWinControl::SetQuickFont(const TQuickFont& Value) { AssignQuickFont(this, QuickFont(), Value); }

void TQuickWinControl::SetNoScroll(bool Value) {
  SetPaintFlags(this, Value ? (FPaintFlags | pfNoScroll) : (FPaintFlags & ~pfNoScroll));
}

void TQuickWinControl::CreateParams(TCreateParams& Params) {
  TWinControl::CreateParams(Params);
  // No class cursor: the control always sets the cursor itself.
  Params.WindowClass.hCursor = nullptr;
  Params.WinClassName = u"QvQuickWinControl";
  // A paint root draws its child controls into its own window, so clipping the children out would
  // leave holes in its painting.
  if (FPaintFlags & pfPaintRoot) Params.Style &= ~WS_CLIPCHILDREN;
  else Params.Style |= WS_CLIPCHILDREN;
}

// Applies the rule from CreateParams to an existing window. Without a handle there is nothing to
// do, since CreateParams reads the flags when the window is made.
void TQuickWinControl::UpdateWindowStyle() {
  if (!HandleAllocated()) return;
  HWND h = Handle();
  LONG s = GetWindowLongW(h, GWL_STYLE);
  LONG n = (FPaintFlags & pfPaintRoot) ? (s & ~WS_CLIPCHILDREN) : (s | WS_CLIPCHILDREN);
  if (n != s) SetWindowLongW(h, GWL_STYLE, n);
}

void TQuickWinControl::Loaded() {
  TWinControl::Loaded();
  LoadQuickFont(this, FFont);
}

void TQuickWinControl::SetPaintAlpha(int32_t Value) { SetAlphaValue(this, FPaintAlpha, Value); }

void TQuickWinControl::Invalidate() { InvalidateControlRect(GetRect_Outside()); }

void TQuickWinControl::InvalidateControlRect(const TRect& R) {
  TPoint off{};
  if (HostWindow(this, off) == this && !(FPaintFlags & pfPaintRoot)) {
    // Not a toolkit root and not painted by one: its own window.
    TRect r = Intersect(R, GetRect_Outside());
    if (HandleAllocated() && !r.IsEmpty()) InvalidateRootRect(this, r);
    return;
  }
  PreciseInvalidate(this, R);
}

void TQuickWinControl::Update() {
  TPoint off{};
  // A control painted by another root has its pending painting in that root's window, so the
  // update has to be forced there.
  TControl* root = FindPaintRoot(this, off);
  if (root != this) root->Update();
  else TWinControl::Update();
}

void TQuickWinControl::SetBounds(int32_t ALeft, int32_t ATop, int32_t AWidth, int32_t AHeight) {
  if (!HandleAllocated() || IsIconic(Handle())) {
    TWinControl::SetBounds(ALeft, ATop, AWidth, AHeight);
    InvalidatePaintList(this);
    return;
  }
  ConstrainSize(AWidth, AHeight);
  if (ALeft == Left() && ATop == Top() && AWidth == Width() && AHeight == Height()) return;
  auto alive = AliveToken();
  bool visible = IsWindowVisible(Handle()) != 0;
  if (visible) InvalidateControlArea(this);
  UINT flags = SWP_NOZORDER | SWP_NOACTIVATE;  // 0x14
  // Without this flag Windows would move the old pixels along, including the background that
  // showed through at the old place.
  if (FPaintFlags & pfTransparent) flags |= SWP_NOCOPYBITS;  // 0x100
  if (AWidth == Width() && AHeight == Height()) flags |= SWP_NOSIZE;  // 1
  // Stored before SetWindowPos, which sends messages synchronously: their handlers must already
  // see the new bounds. They may also delete the control, so the alive token is checked straight
  // afterwards.
  StoreBounds(ALeft, ATop, AWidth, AHeight);
  // WM_SIZE realigns the client area when the size changed.
  SetWindowPos(Handle(), nullptr, ALeft, ATop, AWidth, AHeight, flags);
  if (!*alive) return;
  InvalidatePaintList(this);
  // For an opaque control within its client rectangle the window move is enough. A transparent one
  // needs its new background, and one reaching outside its client rectangle needs those margins
  // repainted.
  if (visible && ((FPaintFlags & pfTransparent) || GetRect_Outside() != ClientRect())) InvalidateControlArea(this);
  if (!BoundsByParent()) {
    UpdateAnchorRules();
    RequestAlign();
  }
}

void TQuickWinControl::ChangeScale(int32_t M, int32_t D) {
  TWinControl::ChangeScale(M, D);
  if (FFont.FQuickFont && !ParentFont()) FFont.FQuickFont->ScaleHeight(M, D);
}

void TQuickWinControl::WMEraseBkgnd(TMessage& Message) {
  if (FPaintFlags & pfEraseBackground) TWinControl::WMEraseBkgnd(Message);
  else Message.Result = 1;
}

void TQuickWinControl::WMCaptureChanged(TMessage& Message) {
  auto alive = AliveToken();
  TWinControl::WMCaptureChanged(Message);
  if (!*alive) return;
  // Losing the capture ends any drag, unless this control is the process's capture target.
  if (gCaptureTarget.Get() != this && reinterpret_cast<HWND>(Message.LParam) != (HandleAllocated() ? Handle() : nullptr))
    Perform(WM_LBUTTONUP, 0, PointToLParam(TPoint{-1, -1}));
}

void TQuickWinControl::CMControlChange(TMessage& Message) {
  auto* child = reinterpret_cast<TControl*>(Message.WParam);
  if (child && Message.LParam && !dynamic_cast<TCustomForm*>(child)) {
    // Only the metrics pointers are handed down; no bounds are scaled. A later UseMetrics on the
    // child with the same metrics therefore returns early.
    if (auto* cv = ::QuickCanvas(this); cv && cv->DispMetrics) SetDispMetricsTree(child, cv->DispMetrics);
    InvalidateControlArea(child);
  }
  InvalidatePaintList(this);
  TWinControl::CMControlChange(Message);
}

void TQuickWinControl::CMVisibleChanged(TMessage& Message) {
  InvalidatePaintList(this);
  InvalidateControlArea(this);
  TWinControl::CMVisibleChanged(Message);
}

void TQuickWinControl::CMParentFontChanged(TMessage& Message) {
  TWinControl::CMParentFontChanged(Message);
  ParentQuickFontChanged(this, FFont);
}

TRect TQuickWinControl::ContentBounds(bool FromOrigin) {
  TRect u{};
  // Without FromOrigin the first counted child seeds the union, so the empty start does not drag
  // in (0, 0). A single child {50,40,80,60} gives itself, or {0,0,80,60} with FromOrigin. With no
  // counted child the result is empty.
  bool any = FromOrigin;
  for (int32_t i = 0; i < ControlCount(); ++i) {
    TControl* c = Controls(i);
    if (!c->Visible() || (GetPaintFlags(c) & pfNoScroll)) continue;
    TRect b = c->BoundsRect();
    if (!any) {
      u = b;
      any = true;
      continue;
    }
    u = TRect{std::min(u.Left, b.Left), std::min(u.Top, b.Top), std::max(u.Right, b.Right), std::max(u.Bottom, b.Bottom)};
  }
  return u;
}

void TQuickWinControl::ScrollChildren(int32_t DX, int32_t DY, UINT Flags) {
  if (!DX && !DY) return;
  bool moved = false;
  std::vector<TWinControl*> windows;
  for (int32_t i = 0; i < ControlCount(); ++i) {
    TControl* c = Controls(i);
    // Aligned children are not shifted, because the Realign at the end positions them.
    if ((GetPaintFlags(c) & pfNoScroll) || c->Align() != alNone) continue;
    moved = true;
    auto* w = dynamic_cast<TWinControl*>(c);
    if (w && w->HandleAllocated()) windows.push_back(w);
    else c->StoreBounds(c->Left() + DX, c->Top() + DY, c->Width(), c->Height());
  }
  if (!windows.empty()) {
    HDWP dwp = BeginDeferWindowPos(int(windows.size()));
    for (TWinControl* w : windows) {
      UINT f = Flags | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE;
      TPoint o{};
      // A window painted by a root above it gets no redraw of its own; its pixels come from that
      // root.
      if (::QuickCanvas(w) && !(GetPaintFlags(w) & pfPaintRoot) && FindPaintRoot(w, o) != w) f |= SWP_NOREDRAW;
      // The new bounds are stored first, and the deferred move then reads its target back from
      // Left() and Top(). DeferWindowPos may return a different handle, so each result replaces
      // dwp.
      w->StoreBounds(w->Left() + DX, w->Top() + DY, w->Width(), w->Height());
      if (dwp) dwp = DeferWindowPos(dwp, w->Handle(), nullptr, w->Left(), w->Top(), 0, 0, f);
    }
    if (dwp) EndDeferWindowPos(dwp);
  }
  if (moved) {
    Realign();
    InvalidatePaintList(this);
  }
}

void TQuickWinControl::ScrollWindowArea(const TRect& Rect, int32_t DX, int32_t DY, uint32_t Flags) {
  if (!HandleAllocated() || !IsWindowVisible(Handle())) return;
  HWND h = Handle();
  TRect r = Rect;
  // Bit 2 of Flags skips the clipping to the client area. The low two bits choose the mode: 2 only
  // invalidates the rectangle, 1 scrolls and carries pending updates along, and the other values
  // just scroll.
  if (!(Flags & 4)) {
    RECT c{};
    GetClientRect(h, &c);
    r = Intersect(r, TRect{c.left, c.top, c.right, c.bottom});
  }
  if (r.IsEmpty()) return;
  RECT rr{r.Left, r.Top, r.Right, r.Bottom};
  uint32_t mode = Flags & 3;
  if (mode == 2) {
    RedrawWindow(h, &rr, nullptr, RDW_INVALIDATE | RDW_NOCHILDREN);
    return;
  }
  HRGN pending = nullptr;
  if (mode == 1) {
    // The pending update region inside Rect follows the pixels.
    pending = CreateRectRgn(0, 0, 0, 0);
    // Stale pixels get moved as well, so their update region must move with them: with DY -20, a
    // pending strip at y 50 to 60 is invalidated again at 30 to 40.
    if (GetUpdateRgn(h, pending, FALSE) > NULLREGION) {
      HRGN inRect = CreateRectRgnIndirect(&rr);
      CombineRgn(pending, pending, inRect, RGN_AND);
      DeleteObject(inRect);
      OffsetRgn(pending, DX, DY);
    } else {
      DeleteObject(pending);
      pending = nullptr;
    }
  }
  // ScrollWindowEx writes into an existing region, so an empty one is made first. Its flags are 0,
  // so it invalidates nothing itself; the uncovered strip and the moved updates go out together in
  // one RedrawWindow.
  HRGN uncovered = CreateRectRgn(0, 0, 0, 0);
  ScrollWindowEx(h, DX, DY, &rr, &rr, uncovered, nullptr, 0);
  if (pending) CombineRgn(uncovered, uncovered, pending, RGN_OR);
  RedrawWindow(h, nullptr, uncovered, RDW_INVALIDATE | RDW_NOCHILDREN);
  DeleteObject(uncovered);
  if (pending) DeleteObject(pending);
}

void TQuickWinControl::KillFocus() {
  if (!Focused()) return;
  if (TCustomForm* f = GetParentForm(this)) {
    if (f->HandleAllocated()) ::SetFocus(f->Handle());
    f->FocusTaken(nullptr);
  } else {
    ::SetFocus(nullptr);
  }
}

// --- TQuickCustomControl ---

TQuickCustomControl::TQuickCustomControl(TComponent* AOwner) : TQuickWinControl(AOwner) {
  auto* cv = new TQuickControlCanvasEx;
  SetCanvas(cv);
  cv->PaintFlags = FPaintFlags;
}

TQuickCustomControl::~TQuickCustomControl() {
  // As in the windowless base, the clock must drop its bare pointer before the object goes away.
  if (FAnimating) AnimClockRemoveAll(this);
}

// There is no stored state to compare with, so repeated calls are normal. StartDimming(true) on a
// fully dimmed control joins the clock for one tick, where DimStep keeps 1 and the animation ends.
void TQuickCustomControl::StartDimming(bool Dim) {
  if (!CanBeSeen(this)) {
    FDimAmount = Dim ? 1.0f : 0.0f;
    if (FAnimating) AnimClockRemove(CustomDimProc, this);
    FAnimating = false;
    SetPaintAlpha(DimAlpha(FDimAmount));
    return;
  }
  float m = std::fabs(FDimAmount);
  FDimAmount = Dim ? m : -m;
  if (!FAnimating) {
    FAnimating = true;
    AnimClockAdd(CustomDimProc, this);
  }
}

void TQuickCustomControl::DimTick() {
  FDimAmount = DimStep(FDimAmount, AnimClockInterval());
  if (DimDone(FDimAmount)) {
    AnimClockRemove(CustomDimProc, this);
    FAnimating = false;
  }
  SetPaintAlpha(DimAlpha(FDimAmount));
}

void TQuickCustomControl::WMNCHitTest(TMessage& Message) {
  // HTTRANSPARENT makes Windows offer the mouse message to the windows of the same thread that lie
  // beneath.
  Message.Result = (FPaintFlags & pfSolid) ? HTCLIENT : HTTRANSPARENT;
}

// --- TExtraQuickCustomControl ---

TExtraQuickCustomControl::TExtraQuickCustomControl(TComponent* AOwner) : TQuickCustomControl(AOwner) {}

// Whether the window accepts drops follows from whether a handler is set. Before the window exists
// the handler is only stored, and CreateHandle applies it.
void TExtraQuickCustomControl::SetOnDropFiles(TDropFilesEvent Value) {
  FOnDropFiles = std::move(Value);
  if (HandleAllocated()) DragAcceptFiles(Handle(), FOnDropFiles ? TRUE : FALSE);
}

void TExtraQuickCustomControl::CreateHandle() {
  TQuickCustomControl::CreateHandle();
  // Acceptance belongs to the window and not to the control, so each newly created handle has to
  // be registered again.
  if (FOnDropFiles) DragAcceptFiles(Handle(), TRUE);
}

void TExtraQuickCustomControl::SetTransparent(bool Value) {
  SetPaintFlags(this, Value ? (FPaintFlags | pfTransparent) : (FPaintFlags & ~pfTransparent));
  Invalidate();
}

void TExtraQuickCustomControl::SetNoFlicker(bool Value) {
  SetPaintFlags(this, Value ? (FPaintFlags | pfBuffered) : (FPaintFlags & ~pfBuffered));
}

void TExtraQuickCustomControl::WMDropFiles(TMessage& Message) {
  auto drop = reinterpret_cast<HDROP>(Message.WParam);
  if (FOnDropFiles) {
    std::vector<String> files;
    // The index 0xFFFFFFFF asks for the number of dropped files instead of a name.
    UINT n = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
    for (UINT i = 0; i < n; ++i) {
      wchar_t name[261] = {};
      UINT len = DragQueryFileW(drop, i, name, 261);
      files.emplace_back(reinterpret_cast<const char16_t*>(name), std::min<UINT>(len, 260));
    }
    POINT p{};
    DragQueryPoint(drop, &p);
    auto alive = AliveToken();
    FOnDropFiles(this, files, TPoint{p.x, p.y});
    (void)alive;
  }
  // The drop handle has to be released even when no handler is set. From here on only the local
  // handle and Message are used, so no member is read after the handler has run.
  DragFinish(drop);
  Message.Result = 0;
}
