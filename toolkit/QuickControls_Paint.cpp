#include <algorithm>
#include <vector>

#include "toolkit/QuickControls.h"

// The paint pipeline: building a root's paint list front to back, painting it
// back to front through scratch bitmaps, translucent entries, and the
// buffered paint of windowless controls outside a paint list.

namespace {

bool IsWin(const TControl* C) { return dynamic_cast<const TWinControl*>(C) != nullptr; }

TRect Offset(const TRect& R, int32_t DX, int32_t DY) {
  return TRect{R.Left + DX, R.Top + DY, R.Right + DX, R.Bottom + DY};
}

TRect Intersect(const TRect& A, const TRect& B) {
  TRect r{std::max(A.Left, B.Left), std::max(A.Top, B.Top), std::min(A.Right, B.Right), std::min(A.Bottom, B.Bottom)};
  if (r.Left >= r.Right || r.Top >= r.Bottom) return TRect{};
  return r;
}

HRGN RectRgn(const TRect& R) { return CreateRectRgn(R.Left, R.Top, R.Right, R.Bottom); }

// A windowed toolkit control that its root paints (it is not a root itself).
bool PaintedByRoot(TControl* C) { return QuickCanvas(C) && !(GetPaintFlags(C) & pfPaintRoot); }

// --- Building ---

struct TBuild {
  TQuickPaintList* List;
  HRGN BaseClip;  // may be nullptr
};

void AddEntry(TBuild& B, TControl* C, TPoint Off, const TRect& Q, int32_t Kind, HRGN Remaining) {
  if (Q.IsEmpty()) return;
  RECT q{Q.Left, Q.Top, Q.Right, Q.Bottom};
  if (!RectInRegion(Remaining, &q)) return;
  HRGN v = RectRgn(Q);
  int kind = CombineRgn(v, v, Remaining, RGN_AND);
  if (kind == NULLREGION || kind == ERROR) {
    DeleteObject(v);
    return;
  }
  RECT box{};
  GetRgnBox(v, &box);
  auto* e = static_cast<TQuickPaintEntry*>(B.List->Append());
  e->Control = C;
  e->OffsetX = Off.X;
  e->OffsetY = Off.Y;
  e->Box = TRect{box.left, box.top, box.right, box.bottom};
  e->Kind = Kind;
  if (kind == SIMPLEREGION) {
    DeleteObject(v);
    v = nullptr;
  }
  e->Region = v;
  if (Kind & (1 | 8)) return;
  // What the control covers hides everything added later (behind it).
  TRect o = Intersect(Offset(C->GetRect_Opacity(), Off.X, Off.Y), Q);
  if (o.IsEmpty()) return;
  HRGN t = RectRgn(o);
  CombineRgn(Remaining, Remaining, t, RGN_DIFF);
  DeleteObject(t);
}

void EmptyChildLists(TWinControl* R) {
  for (int32_t i = 0; i < R->ControlCount(); ++i) {
    TControl* c = R->Controls(i);
    if (!IsWin(c) || !PaintedByRoot(c)) continue;
    TQuickPaintList* l = QuickCanvas(c)->PaintList();
    l->Clear();
    l->Valid = true;
  }
}

// R's part of the list; Off is R's origin in root coordinates, Requested in R's coordinates.
void BuildPart(TBuild& B, TWinControl* R, TPoint Off, const TRect& Requested, HRGN Remaining, bool Top) {
  if (R->IsDestroying()) return;
  TRect work = Intersect(TRect{0, 0, R->Width(), R->Height()}, Requested);
  uint32_t flags = GetPaintFlags(R);
  if (flags & pfOverlay) AddEntry(B, R, Off, Offset(R->GetRect_Outside(), Off.X, Off.Y), pkOverlay, Remaining);
  // Windowed children, topmost first.
  for (int32_t i = R->ControlCount(); i-- > 0;) {
    TControl* c = R->Controls(i);
    auto* w = dynamic_cast<TWinControl*>(c);
    if (!w) continue;
    TRect q = Intersect(Offset(c->GetRect_Outside(), c->Left(), c->Top()), work);
    TPoint co{Off.X + c->Left(), Off.Y + c->Top()};
    if (PaintedByRoot(c)) {
      TQuickPaintList* own = QuickCanvas(c)->PaintList();
      own->Clear();
      own->Valid = true;
      if (!c->Visible()) continue;
      if (w->HandleAllocated() && IsWindowVisible(w->Handle()))
        AddEntry(B, c, co, Offset(q, Off.X, Off.Y), pkWindow, Remaining);
      TRect sub = Offset(Requested, -c->Left(), -c->Top());
      if (c->FPaintAlpha >= 256) {
        BuildPart(B, w, co, sub, Remaining, false);
      } else {
        // A translucent child hides nothing: it works on a copy.
        HRGN copy = CreateRectRgn(0, 0, 0, 0);
        CombineRgn(copy, Remaining, nullptr, RGN_COPY);
        BuildPart(B, w, co, sub, copy, false);
        DeleteObject(copy);
      }
    } else if (c->Visible()) {
      TRect b = Offset(Intersect(c->BoundsRect(), work), Off.X, Off.Y);
      if (b.IsEmpty()) continue;
      HRGN t = RectRgn(b);
      CombineRgn(Remaining, Remaining, t, RGN_DIFF);
      if (B.BaseClip) CombineRgn(B.BaseClip, B.BaseClip, t, RGN_DIFF);
      DeleteObject(t);
    }
  }
  // Windowless children, topmost first.
  for (int32_t i = R->ControlCount(); i-- > 0;) {
    TControl* c = R->Controls(i);
    if (IsWin(c) || !c->Visible() || (GetPaintFlags(c) & pfNoPaint)) continue;
    TRect q = Intersect(Offset(c->GetRect_Outside(), c->Left(), c->Top()), work);
    AddEntry(B, c, TPoint{Off.X + c->Left(), Off.Y + c->Top()}, Offset(q, Off.X, Off.Y), pkWindowless, Remaining);
  }
  // The root itself never blends (nothing lies behind it in its own list); a
  // windowed child painted by the root blends by its own alpha like any
  // windowless control, or its translucency would never show.
  if (!(flags & pfNoPaint))
    AddEntry(B, R, Off, Offset(Intersect(R->GetRect_Outside(), work), Off.X, Off.Y), Top ? pkSelf : pkWindowless,
             Remaining);
}

// --- Painting ---

// The bitmap's clip cut to the bitmap itself.
TRect BitmapClip(TDIB& B) {
  return Intersect(B.ClipRect(), TRect{-B.OriginX(), -B.OriginY(), B.Width() - B.OriginX(), B.Height() - B.OriginY()});
}

// The device context of one paint: Prepare (save, clip to the rectangles of
// Clip, move the window origin by Offset) runs on the first Acquire only, so
// that a control that draws through its bitmap alone costs no GDI work; Done
// undoes it. Clip is in the context's logical coordinates before the move
// and must outlive the paint (a list rebuilt from inside Paint cannot take
// it away); none leaves the clip alone.
class TEntryDC final : public TQuickPaintDC {
public:
  TEntryDC(HDC DC, TPoint Offset, const std::vector<TRect>* Clip) : FDC(DC), FOffset(Offset), FClip(Clip) {}
  // A context the caller has prepared already.
  explicit TEntryDC(HDC DC) : FDC(DC), FReady(true) {}
  TEntryDC(const TEntryDC&) = delete;
  TEntryDC& operator=(const TEntryDC&) = delete;
  ~TEntryDC() { Done(); }

  bool Exists() const { return FDC != nullptr; }
  HDC Acquire() override {
    if (!FDC || FReady || FSaved) return FDC;
    FSaved = SaveDC(FDC);
    POINT org{};
    GetWindowOrgEx(FDC, &org);
    if (FClip && FClip->size() == 1) {
      const TRect& r = FClip->front();
      IntersectClipRect(FDC, r.Left, r.Top, r.Right, r.Bottom);
    } else if (FClip) {
      // Regions select in device coordinates.
      HRGN all = CreateRectRgn(0, 0, 0, 0), one = CreateRectRgn(0, 0, 0, 0);
      for (const TRect& r : *FClip) {
        SetRectRgn(one, r.Left - org.x, r.Top - org.y, r.Right - org.x, r.Bottom - org.y);
        CombineRgn(all, all, one, RGN_OR);
      }
      ExtSelectClipRgn(FDC, all, RGN_AND);
      DeleteObject(one);
      DeleteObject(all);
    }
    SetWindowOrgEx(FDC, org.x - FOffset.X, org.y - FOffset.Y, nullptr);
    return FDC;
  }
  void Done() {
    if (FSaved) RestoreDC(FDC, FSaved);
    FSaved = 0;
  }

private:
  HDC FDC;
  TPoint FOffset{};
  const std::vector<TRect>* FClip = nullptr;
  bool FReady = false;
  int FSaved = 0;
};

// A window entry whose whole tree the root paints through its own entries
// has nothing left to paint as a window.
bool NothingLeftAsWindow(TControl* C) {
  auto* cv = QuickCanvas(C);
  TQuickPaintList* own = cv ? cv->PaintListOrNull() : nullptr;
  return own && own->Valid && own->Count() == 0 && !(GetPaintFlags(C) & pfPaintRoot);
}

// Paint of C at full strength: as a window, as the overlay pass, or Paint
// (once per clip rectangle with pfPerClipRect). The context is in C's
// coordinates once acquired.
void PaintDirect(TControl* C, int32_t Kind, TEntryDC& DC, TDIB* Bmp, const std::vector<TRect>* ClipRects) {
  TQuickControlCanvasEx* cv = QuickCanvas(C);
  if ((Kind & 1) || !cv) {
    C->Perform(WM_PAINT, reinterpret_cast<WPARAM>(DC.Acquire()), reinterpret_cast<LPARAM>(Bmp));
    return;
  }
  uint32_t flags = GetPaintFlags(C);
  TDIB* oldDIB = cv->DIB;
  cv->DIB = Bmp;
  bool bind = DC.Exists() && !(flags & pfNoCanvasHandle);
  // A control painting itself again from its own Paint gets its outer context back after.
  TQuickPaintDC* outerDC = cv->PaintDC;
  if (bind) {
    cv->FreeHandle();
    if (cv->HandleAllocated()) cv->SetHandle(nullptr);
    cv->Lock();
    cv->PaintDC = &DC;
  }
  cv->OverlayPass = (Kind & 4) != 0;
  auto alive = C->AliveToken();
  if ((flags & pfPerClipRect) && Bmp && ClipRects) {
    // Each rectangle is the whole clip of its call: parts are not needed.
    TRect saved = Bmp->ClipRect();
    std::vector<TRect> parts;
    Bmp->SwapClipParts(parts);
    for (const TRect& r : *ClipRects) {
      TRect c = Intersect(r, saved);
      if (c.IsEmpty()) continue;
      Bmp->SetClipRect(c, false);
      C->Paint();
      if (!*alive) break;
    }
    Bmp->SetClipRect(saved, false);
    Bmp->SwapClipParts(parts);
  } else {
    C->Paint();
  }
  if (!*alive) return;
  cv->OverlayPass = false;
  if (bind) {
    cv->PaintDC = outerDC;
    if (cv->HandleAllocated()) cv->SetHandle(nullptr);
    cv->Unlock();
  }
  cv->DIB = oldDIB;
}

// One entry: opaque, translucent through a scratch bitmap, or nothing.
// Parts (C's coordinates), when given, are the visible rectangles of an
// entry that is not one rectangle: only they are copied and blended.
void PaintEntry(TControl* C, int32_t Kind, TEntryDC& DC, TDIB* Bmp, const std::vector<TRect>* ClipRects,
                const std::vector<TRect>* Parts = nullptr) {
  if ((Kind & 1) && NothingLeftAsWindow(C)) return;
  int32_t a = C->FPaintAlpha;
  if (a >= 256 || (Kind & 2) || !Bmp) {
    if (a > 0 || (Kind & 2)) PaintDirect(C, Kind, DC, Bmp, ClipRects);
    return;
  }
  if (a <= 0) return;
  TRect clip = BitmapClip(*Bmp);
  if (clip.IsEmpty()) return;
  TDIB* t = GetTempDIB(clip.Width(), clip.Height(), false);
  t->MoveOrigin(-clip.Left, -clip.Top, false);
  t->SetClipRect(clip, false);
  GdiFlush();
  // What lies behind, copied in (t's coordinates are Bmp's); the parts of a
  // split entry keep both copies to what is visible.
  if (Parts) t->SetClipParts(Parts->data(), int32_t(Parts->size()));
  Bmp->DrawTo(*t, clip.Left, clip.Top, clip);
  {
    TEntryDC tdc(t->DC(), TPoint{-clip.Left, -clip.Top}, nullptr);
    PaintDirect(C, Kind, tdc, t, ClipRects);
  }
  GdiFlush();
  // A negative alpha mixes by a / 256, ignoring the source's own alpha; the
  // destination's parts keep the blend to what is visible.
  t->BlendTo(*Bmp, clip.Left, clip.Top, clip, -a);
  ReleaseTempDIB(t);
}

// Appends the rectangles of Region to Out; Buffer is reused between calls.
void AppendRegionRects(HRGN Region, std::vector<uint8_t>& Buffer, std::vector<TRect>& Out) {
  DWORD size = GetRegionData(Region, 0, nullptr);
  if (!size) return;
  if (Buffer.size() < size) Buffer.resize(size);
  auto* data = reinterpret_cast<RGNDATA*>(Buffer.data());
  if (!GetRegionData(Region, size, data)) return;
  auto* rects = reinterpret_cast<RECT*>(data->Buffer);
  for (DWORD i = 0; i < data->rdh.nCount; ++i)
    Out.push_back(TRect{rects[i].left, rects[i].top, rects[i].right, rects[i].bottom});
}

}  // namespace

const std::vector<TRect>& TQuickPaintList::RegionRects(int32_t Index) {
  if (FRegionRects.size() != size_t(Count())) FRegionRects.resize(size_t(Count()));
  std::vector<TRect>& out = FRegionRects[size_t(Index)];
  if (out.empty() && Entry(Index).Region) {
    std::vector<uint8_t> buffer;
    AppendRegionRects(Entry(Index).Region, buffer, out);
  }
  return out;
}

void BuildPaintList(TControl* Root) {
  auto* cv = QuickCanvas(Root);
  auto* r = dynamic_cast<TWinControl*>(Root);
  if (!cv || !r || r->IsDestroying()) return;
  TQuickPaintList* list = cv->PaintList();
  list->Clear();
  list->Valid = true;
  if (!r->Visible()) {
    EmptyChildLists(r);
    return;
  }
  TRect all{0, 0, r->Width(), r->Height()};
  TBuild b{list, r->GetRgn_BaseClip()};
  HRGN remaining = RectRgn(all);
  BuildPart(b, r, TPoint{0, 0}, all, remaining, true);
  DeleteObject(remaining);
  HRGN whole = RectRgn(all);
  if (b.BaseClip && EqualRgn(b.BaseClip, whole)) {
    DeleteObject(b.BaseClip);
    b.BaseClip = nullptr;
  }
  DeleteObject(whole);
  list->SetBaseClip(b.BaseClip);
}

void TQuickCustomControl::WMPaint(TMessage& Message) {
  RootPaint(reinterpret_cast<HDC>(Message.WParam), reinterpret_cast<TDIB*>(Message.LParam));
}

void TQuickCustomControl::RootPaint(HDC DC, TDIB* Target) {
  TQuickControlCanvasEx* cv = QuickCanvas();
  bool isRoot = (FPaintFlags & pfPaintRoot) != 0;
  TQuickPaintList* list = isRoot ? cv->PaintList() : cv->PaintListOrNull();
  bool buffered = (FPaintFlags & pfBuffered) || list;
  PAINTSTRUCT ps{};
  HWND began = nullptr;  // the window whose paint began here
  TRect area;
  HRGN update = nullptr;  // the update region when it is not the area itself, this control's coordinates
  if (DC && Target) {
    area = BitmapClip(*Target);
  } else if (DC) {
    RECT c{};
    if (GetClipBox(DC, &c) == NULLREGION) return;
    area = TRect{c.left, c.top, c.right, c.bottom};
  } else {
    if (!HandleAllocated()) return;
    TPoint o{};
    if (FindPaintRoot(this, o) != this) {
      // The root paints this window's pixels.
      ValidateRect(Handle(), nullptr);
      return;
    }
    DC = BeginPaint(Handle(), &ps);
    if (!DC) return;
    began = Handle();
    area = TRect{ps.rcPaint.left, ps.rcPaint.top, ps.rcPaint.right, ps.rcPaint.bottom};
    // The update region as the paint's context holds it (screen coordinates):
    // no round trip to the window manager, unlike asking for it beforehand.
    update = CreateRectRgn(0, 0, 0, 0);
    POINT o0{0, 0};
    RECT b{};
    if (GetRandomRgn(DC, update, SYSRGN) != 1 || !::ClientToScreen(began, &o0) ||
        OffsetRgn(update, -o0.x, -o0.y) != COMPLEXREGION || GetRgnBox(update, &b) == NULLREGION) {
      // One rectangle (or no answer): the paint rectangle says it all.
      DeleteObject(update);
      update = nullptr;
    }
  }
  // A target's own clip parts are set aside while the entries set theirs.
  std::vector<TRect> outerParts;
  if (Target) Target->SwapClipParts(outerParts);
  TDIB* scratch = nullptr;
  auto finish = [&] {
    if (Target) Target->SwapClipParts(outerParts);
    if (scratch) ReleaseTempDIB(scratch);
    if (update) DeleteObject(update);
    if (began) EndPaint(began, &ps);
  };
  if (area.IsEmpty() || IsDestroying()) {
    finish();
    return;
  }
  auto alive = AliveToken();
  TDIB* bmp = Target;
  HDC pdc = DC;
  int savedDC = 0;
  POINT scratchOrg{};
  if (list && isRoot && !list->Valid && list->LockCount == 0) BuildPaintList(this);
  if (buffered && !Target) {
    if (list && list->BaseClip()) {
      savedDC = SaveDC(DC);
      ExtSelectClipRgn(DC, list->BaseClip(), RGN_AND);
    }
    scratch = GetTempDIB(area.Width(), area.Height(), false);
    scratch->MoveOrigin(-area.Left, -area.Top, false);
    scratch->SetClipRect(area, false);
    bmp = scratch;
    pdc = scratch->DC();
    if (pdc) {
      GetWindowOrgEx(pdc, &scratchOrg);
      SetWindowOrgEx(pdc, area.Left, area.Top, nullptr);
    }
  }
  if (list) {
    std::vector<TRect> visible, parts, perRect;
    std::vector<uint8_t> regionData;
    for (int32_t i = list->Count(); i-- > 0;) {
      // A copy: a Paint that rebuilds the list must not change it under us.
      const TQuickPaintEntry e = list->Entry(i);
      TRect box = Intersect(e.Box, area);
      if (box.IsEmpty()) continue;
      if (update) {
        RECT b{box.Left, box.Top, box.Right, box.Bottom};
        if (!RectInRegion(update, &b)) continue;
      }
      TRect c = bmp ? Intersect(box, BitmapClip(*bmp)) : box;
      if (c.IsEmpty() || ((e.Kind & 1) && NothingLeftAsWindow(e.Control))) continue;
      // What remains of the entry's region within the clip box: the bitmap
      // gets it as parts when it is not one rectangle, so that what the
      // control fills stays where it can be seen.
      visible.clear();
      if (!e.Region && !update) {
        visible.push_back(c);
      } else if (!update && c == e.Box) {
        // The whole entry: its region's rectangles as the list keeps them.
        visible = list->RegionRects(i);
        if (visible.empty()) continue;
      } else {
        HRGN v = RectRgn(c);
        if (e.Region) CombineRgn(v, v, e.Region, RGN_AND);
        if (update) CombineRgn(v, v, update, RGN_AND);
        AppendRegionRects(v, regionData, visible);
        DeleteObject(v);
        if (visible.empty()) continue;
      }
      const bool split = visible.size() > 1 || visible[0] != c;
      const int32_t ox = e.OffsetX, oy = e.OffsetY;
      parts.clear();
      if (split)
        for (const TRect& r : visible) parts.push_back(Offset(r, -ox, -oy));
      perRect.clear();
      if (GetPaintFlags(e.Control) & pfPerClipRect)
        for (const TRect& r : visible) perRect.push_back(Offset(r, -ox, -oy));
      TRect saveClip;
      if (bmp) {
        saveClip = bmp->ClipRect();
        bmp->MoveOrigin(ox, oy, false);
        bmp->SetClipRect(Offset(c, -ox, -oy), false);
        if (split) bmp->SetClipParts(parts.data(), int32_t(parts.size()));
      }
      {
        TEntryDC edc(pdc, TPoint{ox, oy}, &visible);
        PaintEntry(e.Control, e.Kind, edc, bmp, &perRect, split ? &parts : nullptr);
      }
      if (!*alive) {
        // The root went with it: give back what this paint holds.
        if (pdc && scratch) SetWindowOrgEx(pdc, scratchOrg.x, scratchOrg.y, nullptr);
        finish();
        return;
      }
      if (bmp) {
        bmp->SetClipParts(nullptr, 0);
        bmp->MoveOrigin(-ox, -oy, false);
        bmp->SetClipRect(saveClip, false);
      }
    }
  } else {
    // Without a list: opaque windowless children are cut from the clip, the
    // control paints its background, then each child paints itself.
    std::vector<TControl*> kids;
    for (int32_t i = 0; i < ControlCount(); ++i) {
      TControl* c = Controls(i);
      if (IsWin(c) || !c->Visible()) continue;
      if (Intersect(c->BoundsRect(), area).IsEmpty()) continue;
      kids.push_back(c);
    }
    POINT org0{};
    if (pdc) GetWindowOrgEx(pdc, &org0);
    if (!(FPaintFlags & pfNoPaint)) {
      int s = pdc ? SaveDC(pdc) : 0;
      if (pdc)
        for (TControl* c : kids) {
          TRect o = Intersect(Offset(c->GetRect_Opacity(), c->Left(), c->Top()), c->BoundsRect());
          if (!o.IsEmpty()) ExcludeClipRect(pdc, o.Left, o.Top, o.Right, o.Bottom);
        }
      TEntryDC self(pdc);
      if (bmp) {
        TRect saveClip = bmp->ClipRect();
        bmp->SetClipRect(Intersect(saveClip, area), false);
        PaintEntry(this, 2, self, bmp, nullptr);
        if (!*alive) {
          finish();
          return;
        }
        bmp->SetClipRect(saveClip, false);
      } else {
        PaintEntry(this, 2, self, nullptr, nullptr);
        if (!*alive) {
          finish();
          return;
        }
      }
      if (pdc) RestoreDC(pdc, s);
    }
    for (TControl* c : kids) {
      int s = pdc ? SaveDC(pdc) : 0;
      if (pdc) {
        IntersectClipRect(pdc, c->Left(), c->Top(), c->Left() + c->Width(), c->Top() + c->Height());
        SetWindowOrgEx(pdc, org0.x - c->Left(), org0.y - c->Top(), nullptr);
      }
      TRect saveClip;
      if (bmp) {
        saveClip = bmp->ClipRect();
        bmp->MoveOrigin(c->Left(), c->Top(), false);
        bmp->SetClipRect(Intersect(Offset(saveClip, -c->Left(), -c->Top()), TRect{0, 0, c->Width(), c->Height()}),
                         false);
      }
      if (!bmp || !bmp->ClipIsEmpty())
        c->Perform(WM_PAINT, reinterpret_cast<WPARAM>(pdc), reinterpret_cast<LPARAM>(bmp));
      if (!*alive) {
        finish();
        return;
      }
      if (bmp) {
        bmp->MoveOrigin(-c->Left(), -c->Top(), false);
        bmp->SetClipRect(saveClip, false);
      }
      if (pdc) RestoreDC(pdc, s);
    }
  }
  if (scratch) {
    if (pdc) SetWindowOrgEx(pdc, scratchOrg.x, scratchOrg.y, nullptr);
    GdiFlush();
    BitBlt(DC, area.Left, area.Top, area.Width(), area.Height(), scratch->DC(), 0, 0, SRCCOPY);
    scratch->MoveOrigin(area.Left, area.Top, false);
  }
  if (savedDC) RestoreDC(DC, savedDC);
  finish();
}

void TQuickGraphicControl::WMPaint(TMessage& Message) {
  HDC dc = reinterpret_cast<HDC>(Message.WParam);
  auto* target = reinterpret_cast<TDIB*>(Message.LParam);
  if ((!dc && !target) || IsDestroying()) return;
  TRect own{0, 0, Width(), Height()};
  if (target) {
    // A parent painting into its bitmap: paint into it over the whole size.
    TRect saved = target->ClipRect();
    target->SetClipRect(Intersect(BitmapClip(*target), own), false);
    if (!target->ClipIsEmpty()) {
      std::vector<TRect> rects{target->ClipRect()};
      TEntryDC edc(dc);
      PaintEntry(this, 2, edc, target, &rects);
    }
    target->SetClipRect(saved, false);
    return;
  }
  if (!(FPaintFlags & pfBuffered)) {
    TEntryDC edc(dc);
    PaintEntry(this, 2, edc, nullptr, nullptr);
    return;
  }
  RECT cb{};
  if (GetClipBox(dc, &cb) == NULLREGION) return;
  TRect area = Intersect(TRect{cb.left, cb.top, cb.right, cb.bottom}, own);
  if (area.IsEmpty()) return;
  TDIB* s = GetTempDIB(area.Width(), area.Height(), false);
  s->MoveOrigin(-area.Left, -area.Top, false);
  s->SetClipRect(area, false);
  HDC sdc = s->DC();
  int saved = SaveDC(sdc);
  SetWindowOrgEx(sdc, area.Left, area.Top, nullptr);
  if (FPaintFlags & pfTransparent) {
    TControl* parent = Parent();
    if (parent && ::QuickCanvas(parent)) {
      // The parent paints its background into the bitmap, in its own coordinates.
      int32_t ps = SaveDC(sdc);
      SetWindowOrgEx(sdc, area.Left + Left(), area.Top + Top(), nullptr);
      s->MoveOrigin(-Left(), -Top(), false);
      s->SetClipRect(Offset(area, Left(), Top()), false);
      auto palive = AliveToken();
      {
        TEntryDC pdc(sdc);
        PaintDirect(parent, 2, pdc, s, nullptr);
      }
      if (!*palive) return;
      s->MoveOrigin(Left(), Top(), false);
      s->SetClipRect(area, false);
      RestoreDC(sdc, ps);
      GdiFlush();
    } else {
      // A parent of the framework: what it painted so far is the background.
      BitBlt(sdc, area.Left, area.Top, area.Width(), area.Height(), dc, area.Left, area.Top, SRCCOPY);
    }
  }
  std::vector<TRect> rects{area};
  auto alive = AliveToken();
  {
    TEntryDC edc(sdc);
    PaintEntry(this, 2, edc, s, &rects);
  }
  if (!*alive) return;
  RestoreDC(sdc, saved);
  GdiFlush();
  BitBlt(dc, area.Left, area.Top, area.Width(), area.Height(), sdc, 0, 0, SRCCOPY);
  ReleaseTempDIB(s);
}

void PaintControlToBitmap(TControl* Control, TDIB& Bitmap, int32_t X, int32_t Y) {
  if (!Control) return;
  Control->SetControlState(Control->ControlState() | csPaintCopy);
  auto alive = Control->AliveToken();
  TRect saved = Bitmap.ClipRect();
  Bitmap.MoveOrigin(X, Y, false);
  Bitmap.SetClipRect(Intersect(Offset(saved, -X, -Y), TRect{0, 0, Control->Width(), Control->Height()}), false);
  if (!Bitmap.ClipIsEmpty()) {
    HDC dc = Bitmap.DC();
    POINT org{};
    if (dc) {
      GetWindowOrgEx(dc, &org);
      SetWindowOrgEx(dc, -Bitmap.OriginX(), -Bitmap.OriginY(), nullptr);
    }
    if (IsWin(Control)) {
      Control->Perform(WM_PAINT, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(&Bitmap));
    } else {
      std::vector<TRect> rects{Bitmap.ClipRect()};
      TEntryDC edc(dc);
      PaintEntry(Control, 2, edc, &Bitmap, &rects);
    }
    if (dc) SetWindowOrgEx(dc, org.x, org.y, nullptr);
    GdiFlush();
  }
  if (!*alive) return;
  Bitmap.MoveOrigin(-X, -Y, false);
  Bitmap.SetClipRect(saved, false);
  Control->SetControlState(Control->ControlState() & ~csPaintCopy);
}
