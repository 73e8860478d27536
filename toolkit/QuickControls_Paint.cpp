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

// Copies SrcRect of Src (its coordinates) to (X, Y) of Dest (its coordinates), cut to both bitmaps.
void CopyPixels(TDIB& Src, const TRect& SrcRect, TDIB& Dest, int32_t X, int32_t Y) {
  for (int32_t y = SrcRect.Top; y < SrcRect.Bottom; ++y) {
    int32_t dy = Y + (y - SrcRect.Top);
    if (y + Src.OriginY() < 0 || y + Src.OriginY() >= Src.Height()) continue;
    if (dy + Dest.OriginY() < 0 || dy + Dest.OriginY() >= Dest.Height()) continue;
    int32_t x0 = std::max({SrcRect.Left, -Src.OriginX(), SrcRect.Left + (-Dest.OriginX() - X)});
    int32_t x1 = std::min({SrcRect.Right, Src.Width() - Src.OriginX(), SrcRect.Left + (Dest.Width() - Dest.OriginX() - X)});
    if (x0 >= x1) continue;
    std::copy_n(reinterpret_cast<uint32_t*>(Src.PixelPtr(x0, y)), x1 - x0,
                reinterpret_cast<uint32_t*>(Dest.PixelPtr(X + (x0 - SrcRect.Left), dy)));
  }
}

// The bitmap's clip cut to the bitmap itself.
TRect BitmapClip(TDIB& B) {
  return Intersect(B.ClipRect(), TRect{-B.OriginX(), -B.OriginY(), B.Width() - B.OriginX(), B.Height() - B.OriginY()});
}

// Paint of C at full strength: as a window, as the overlay pass, or Paint
// (once per clip rectangle with pfPerClipRect). DC is in C's coordinates.
void PaintDirect(TControl* C, int32_t Kind, HDC DC, TDIB* Bmp, const std::vector<TRect>* ClipRects) {
  if (Kind & 1) {
    C->Perform(WM_PAINT, reinterpret_cast<WPARAM>(DC), reinterpret_cast<LPARAM>(Bmp));
    return;
  }
  TQuickControlCanvasEx* cv = QuickCanvas(C);
  if (!cv) {
    C->Perform(WM_PAINT, reinterpret_cast<WPARAM>(DC), reinterpret_cast<LPARAM>(Bmp));
    return;
  }
  uint32_t flags = GetPaintFlags(C);
  TDIB* oldDIB = cv->DIB;
  cv->DIB = Bmp;
  bool bind = DC && !(flags & pfNoCanvasHandle);
  if (bind) {
    cv->FreeHandle();
    cv->Lock();
    cv->SetHandle(DC);
  }
  cv->OverlayPass = (Kind & 4) != 0;
  auto alive = C->AliveToken();
  if ((flags & pfPerClipRect) && Bmp && ClipRects) {
    TRect saved = Bmp->ClipRect();
    for (const TRect& r : *ClipRects) {
      TRect c = Intersect(r, saved);
      if (c.IsEmpty()) continue;
      Bmp->SetClipRect(c, false);
      C->Paint();
      if (!*alive) return;
    }
    Bmp->SetClipRect(saved, false);
  } else {
    C->Paint();
    if (!*alive) return;
  }
  cv->OverlayPass = false;
  if (bind) {
    cv->SetHandle(nullptr);
    cv->Unlock();
  }
  cv->DIB = oldDIB;
}

// One entry: opaque, translucent through a scratch bitmap, or nothing.
void PaintEntry(TControl* C, int32_t Kind, HDC DC, TDIB* Bmp, const std::vector<TRect>* ClipRects) {
  // A window whose tree the root paints through its own entries has nothing
  // left to paint as a window.
  if (Kind & 1) {
    auto* cv = QuickCanvas(C);
    TQuickPaintList* own = cv ? cv->PaintListOrNull() : nullptr;
    if (own && own->Valid && own->Count() == 0 && !(GetPaintFlags(C) & pfPaintRoot)) return;
  }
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
  CopyPixels(*Bmp, clip, *t, clip.Left, clip.Top);
  HDC tdc = t->DC();
  int saved = tdc ? SaveDC(tdc) : 0;
  if (tdc) SetWindowOrgEx(tdc, clip.Left, clip.Top, nullptr);
  PaintDirect(C, Kind, tdc, t, ClipRects);
  if (tdc) RestoreDC(tdc, saved);
  GdiFlush();
  // A negative alpha mixes by a / 256, ignoring the source's own alpha.
  t->BlendTo(*Bmp, clip.Left, clip.Top, clip, -a);
  ReleaseTempDIB(t);
}

// The rectangles of a region, moved by (DX, DY).
std::vector<TRect> RegionRects(HRGN Region, const TRect& Box, int32_t DX, int32_t DY) {
  std::vector<TRect> out;
  if (!Region) {
    out.push_back(Offset(Box, DX, DY));
    return out;
  }
  DWORD size = GetRegionData(Region, 0, nullptr);
  std::vector<uint8_t> buf(size);
  auto* data = reinterpret_cast<RGNDATA*>(buf.data());
  if (!size || !GetRegionData(Region, size, data)) return out;
  auto* rects = reinterpret_cast<RECT*>(data->Buffer);
  for (DWORD i = 0; i < data->rdh.nCount; ++i)
    out.push_back(TRect{rects[i].left + DX, rects[i].top + DY, rects[i].right + DX, rects[i].bottom + DY});
  return out;
}

}  // namespace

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
  bool began = false;
  TRect area;
  HRGN update = nullptr;  // the area as a region, this control's coordinates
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
    update = CreateRectRgn(0, 0, 0, 0);
    if (GetUpdateRgn(Handle(), update, FALSE) <= NULLREGION) {
      DeleteObject(update);
      update = nullptr;
    }
    DC = BeginPaint(Handle(), &ps);
    if (!DC) {
      if (update) DeleteObject(update);
      return;
    }
    began = true;
    area = TRect{ps.rcPaint.left, ps.rcPaint.top, ps.rcPaint.right, ps.rcPaint.bottom};
  }
  auto finish = [&] {
    if (update) DeleteObject(update);
    if (began) EndPaint(Handle(), &ps);
  };
  if (area.IsEmpty() || IsDestroying()) {
    finish();
    return;
  }
  auto alive = AliveToken();
  int savedDC = SaveDC(DC);
  TDIB* bmp = Target;
  TDIB* scratch = nullptr;
  HDC pdc = DC;
  int savedScratch = 0;
  if (list && isRoot && !list->Valid && list->LockCount == 0) BuildPaintList(this);
  if (buffered && !Target) {
    if (list && list->BaseClip()) ExtSelectClipRgn(DC, list->BaseClip(), RGN_AND);
    scratch = GetTempDIB(area.Width(), area.Height(), false);
    scratch->MoveOrigin(-area.Left, -area.Top, false);
    scratch->SetClipRect(area, false);
    bmp = scratch;
    pdc = scratch->DC();
    if (pdc) {
      savedScratch = SaveDC(pdc);
      SetWindowOrgEx(pdc, area.Left, area.Top, nullptr);
    }
  }
  POINT org0{};
  if (pdc) GetWindowOrgEx(pdc, &org0);
  if (list) {
    for (int32_t i = list->Count(); i-- > 0;) {
      TQuickPaintEntry e = list->Entry(i);
      TRect box = Intersect(e.Box, area);
      if (box.IsEmpty()) continue;
      if (update) {
        RECT b{box.Left, box.Top, box.Right, box.Bottom};
        if (!RectInRegion(update, &b)) continue;
      }
      TRect saveClip = bmp ? bmp->ClipRect() : TRect{};
      TRect c = bmp ? Intersect(box, BitmapClip(*bmp)) : box;
      if (c.IsEmpty()) continue;
      int s = pdc ? SaveDC(pdc) : 0;
      if (pdc) {
        if (e.Region) {
          // Regions select in device coordinates.
          HRGN t = CreateRectRgn(0, 0, 0, 0);
          CombineRgn(t, e.Region, nullptr, RGN_COPY);
          OffsetRgn(t, -org0.x, -org0.y);
          ExtSelectClipRgn(pdc, t, RGN_AND);
          DeleteObject(t);
        }
        IntersectClipRect(pdc, c.Left, c.Top, c.Right, c.Bottom);
        SetWindowOrgEx(pdc, org0.x - e.OffsetX, org0.y - e.OffsetY, nullptr);
      }
      if (bmp) {
        bmp->MoveOrigin(e.OffsetX, e.OffsetY, false);
        bmp->SetClipRect(Offset(c, -e.OffsetX, -e.OffsetY), false);
      }
      std::vector<TRect> rects;
      if (GetPaintFlags(e.Control) & pfPerClipRect) {
        for (const TRect& r : RegionRects(e.Region, e.Box, -e.OffsetX, -e.OffsetY))
          if (TRect x = Intersect(r, Offset(c, -e.OffsetX, -e.OffsetY)); !x.IsEmpty()) rects.push_back(x);
      }
      PaintEntry(e.Control, e.Kind, pdc, bmp, &rects);
      if (!*alive) return;
      if (bmp) {
        bmp->MoveOrigin(-e.OffsetX, -e.OffsetY, false);
        bmp->SetClipRect(saveClip, false);
      }
      if (pdc) RestoreDC(pdc, s);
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
    if (!(FPaintFlags & pfNoPaint)) {
      int s = pdc ? SaveDC(pdc) : 0;
      if (pdc)
        for (TControl* c : kids) {
          TRect o = Intersect(Offset(c->GetRect_Opacity(), c->Left(), c->Top()), c->BoundsRect());
          if (!o.IsEmpty()) ExcludeClipRect(pdc, o.Left, o.Top, o.Right, o.Bottom);
        }
      if (bmp) {
        TRect saveClip = bmp->ClipRect();
        bmp->SetClipRect(Intersect(saveClip, area), false);
        PaintEntry(this, 2, pdc, bmp, nullptr);
        if (!*alive) return;
        bmp->SetClipRect(saveClip, false);
      } else {
        PaintEntry(this, 2, pdc, nullptr, nullptr);
        if (!*alive) return;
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
      if (!*alive) return;
      if (bmp) {
        bmp->MoveOrigin(-c->Left(), -c->Top(), false);
        bmp->SetClipRect(saveClip, false);
      }
      if (pdc) RestoreDC(pdc, s);
    }
  }
  if (scratch) {
    if (pdc) RestoreDC(pdc, savedScratch);
    GdiFlush();
    BitBlt(DC, area.Left, area.Top, area.Width(), area.Height(), scratch->DC(), 0, 0, SRCCOPY);
    scratch->MoveOrigin(area.Left, area.Top, false);
    ReleaseTempDIB(scratch);
  }
  RestoreDC(DC, savedDC);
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
      PaintEntry(this, 2, dc, target, &rects);
    }
    target->SetClipRect(saved, false);
    return;
  }
  if (!(FPaintFlags & pfBuffered)) {
    PaintEntry(this, 2, dc, nullptr, nullptr);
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
      PaintDirect(parent, 2, sdc, s, nullptr);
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
  PaintEntry(this, 2, sdc, s, &rects);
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
    int s = dc ? SaveDC(dc) : 0;
    if (dc) SetWindowOrgEx(dc, -Bitmap.OriginX(), -Bitmap.OriginY(), nullptr);
    if (IsWin(Control)) {
      Control->Perform(WM_PAINT, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(&Bitmap));
    } else {
      std::vector<TRect> rects{Bitmap.ClipRect()};
      PaintEntry(Control, 2, dc, &Bitmap, &rects);
    }
    if (dc) RestoreDC(dc, s);
    GdiFlush();
  }
  if (!*alive) return;
  Bitmap.MoveOrigin(-X, -Y, false);
  Bitmap.SetClipRect(saved, false);
  Control->SetControlState(Control->ControlState() & ~csPaintCopy);
}
