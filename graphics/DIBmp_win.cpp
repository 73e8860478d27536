// The Windows half of TDIB: DIB sections and their DCs, the palette cache,
// the canvas, drawing to a device context, the framework graphic's Assign and
// AssignTo, and the clipboard's CF_DIB.

#include <windows.h>

#include <cstring>
#include <new>

#include "graphics/DIBmp.h"
#include "graphics/DIBmp_Internal.h"
#include "platform/framework/Clipbrd.h"
#include "platform/framework/Pictures.h"

// --- DIB sections ---

bool DIBCreateSection(TDIBSharedImage& Image) {
  // The screen DC only serves as the model for the memory DC, so it is released at once, whether
  // or not the creation worked.
  HDC screen = GetDC(nullptr);
  HDC dc = CreateCompatibleDC(screen);
  ReleaseDC(nullptr, screen);
  if (!dc) return false;
  void* bits = nullptr;
  HBITMAP bmp = CreateDIBSection(dc, reinterpret_cast<const BITMAPINFO*>(Image.FBitmapInfo), DIB_RGB_COLORS, &bits,
                                 nullptr, 0);
  // Image is written only once both the bitmap and its bits exist, so a false return leaves its
  // fields as they were and leaks no handle.
  if (!bmp || !bits) {
    if (bmp) DeleteObject(bmp);
    DeleteDC(dc);
    return false;
  }
  Image.FDC = dc;
  Image.FBitmap = bmp;
  // The DC's original bitmap is kept because DIBFreeSection must select it back before it can
  // delete ours.
  Image.FOldBitmap = SelectObject(dc, bmp);
  Image.FBits = static_cast<uint8_t*>(bits);
  return true;
}

// Needs an image that has a section. The order matters: GDI does not delete a bitmap that is still
// selected into a DC. The pixel memory belongs to the section and goes with it, hence the cleared
// FBits.
void DIBFreeSection(TDIBSharedImage& Image) {
  HDC dc = static_cast<HDC>(Image.FDC);
  SelectObject(dc, static_cast<HGDIOBJ>(Image.FOldBitmap));
  DeleteObject(static_cast<HGDIOBJ>(Image.FBitmap));
  DeleteDC(dc);
  Image.FDC = Image.FBitmap = Image.FOldBitmap = nullptr;
  Image.FBits = nullptr;
}

// Changes the colour table of the bitmap selected into FDC, which is why DIBCreateSection leaves
// it selected. The cast relies on TRGBQuad having the layout of RGBQUAD.
void DIBSetSectionColorTable(TDIBSharedImage& Image, const TRGBQuad* Entries, int32_t Count) {
  if (Count > 0) SetDIBColorTable(static_cast<HDC>(Image.FDC), 0, UINT(Count), reinterpret_cast<const RGBQUAD*>(Entries));
}

// GDI batches drawing calls, so this must run before code touches a section's bits directly.
void DIBGdiFlush() { GdiFlush(); }

void DIBReleasePaletteHandle(TDIBSharedImage& Image) {
  if (!Image.FPaletteHandle) return;
  HPALETTE h = static_cast<HPALETTE>(Image.FPaletteHandle);
  // Release clears only the local copy, so the field is reset separately.
  TPaletteManager::Instance().Release(h);
  Image.FPaletteHandle = nullptr;
}

// --- Palette cache ---

TPaletteManager& TPaletteManager::Instance() {
  // The static is a plain pointer, so no destructor runs at program exit and images freed that
  // late can still call Release.
  static TPaletteManager* manager = new TPaletteManager();
  return *manager;
}

TPaletteManager::~TPaletteManager() { Clear(); }

void TPaletteManager::Clear() {
  // Handles are deleted whatever their RefCount, so no image may still be using one.
  for (TPaletteItem* item : FItems) {
    DeleteObject(item->Handle);
    delete item;
  }
  FItems.clear();
}

// Returns a shared handle for equal colour tables. Each successful call adds one reference and
// must be matched by one Release; the caller must not delete the handle itself.
HPALETTE TPaletteManager::Acquire(const TRGBQuad* Entries, int32_t Count) {
  if (Count <= 0 || Count > 256) return nullptr;
  // The checksum is a cheap first test and memcmp decides. Two entries, pure red 255 and blue 10,
  // give 2 + 255 + 10 = 267. The largest sum, 256 + 256 * 765 = 196096, fits easily.
  int32_t sum = Count;
  for (int32_t i = 0; i < Count; ++i) sum += Entries[i].rgbRed + Entries[i].rgbGreen + Entries[i].rgbBlue;
  for (TPaletteItem* item : FItems) {
    if (item->Checksum == sum && item->Count == Count && std::memcmp(item->Entries, Entries, size_t(Count) * 4) == 0) {
      ++item->RefCount;
      return item->Handle;
    }
  }
  alignas(LOGPALETTE) uint8_t buf[sizeof(LOGPALETTE) + 256 * sizeof(PALETTEENTRY)];
  auto* lp = reinterpret_cast<LOGPALETTE*>(buf);
  lp->palVersion = 0x300;
  lp->palNumEntries = WORD(Count);
  for (int32_t i = 0; i < Count; ++i) {
    lp->palPalEntry[i] = PALETTEENTRY{Entries[i].rgbRed, Entries[i].rgbGreen, Entries[i].rgbBlue, 0};
  }
  HPALETTE h = CreatePalette(lp);
  if (!h) return nullptr;
  auto* item = new TPaletteItem();
  item->Checksum = sum;
  item->Handle = h;
  std::memcpy(item->Entries, Entries, size_t(Count) * 4);
  item->Count = Count;
  item->RefCount = 1;
  FItems.push_back(item);
  return h;
}

// Drops one reference and clears the caller's handle; the GDI palette goes with the last
// reference. A handle that is not in the cache is cleared but not deleted.
void TPaletteManager::Release(HPALETTE& Handle) {
  if (!Handle) return;
  for (size_t i = 0; i < FItems.size(); ++i) {
    TPaletteItem* item = FItems[i];
    if (item->Handle != Handle) continue;
    Handle = nullptr;
    if (--item->RefCount == 0) {
      DeleteObject(item->Handle);
      delete item;
      FItems.erase(FItems.begin() + ptrdiff_t(i));
    }
    return;
  }
  Handle = nullptr;
}

HPALETTE TDIB::Palette() {
  TDIBSharedImage& img = *FImage;
  if (img.FColorCount == 0) return nullptr;
  // The palette is rebuilt only on demand, after a colour change or when no handle exists. If
  // Acquire fails the handle stays null, so the next call tries again. The image keeps the
  // reference.
  if (img.FPaletteChanged || !img.FPaletteHandle) {
    DIBReleasePaletteHandle(img);
    img.FPaletteHandle = TPaletteManager::Instance().Acquire(img.FPalette, img.FColorCount);
    img.FPaletteChanged = false;
  }
  return static_cast<HPALETTE>(img.FPaletteHandle);
}

// Takes ownership of Value and deletes it, so a handle from the palette cache must not be passed
// in. Entries that the palette does not fill stay black, and 256 are always set.
void TDIB::SetPalette(HPALETTE Value) {
  if (!Value) return;
  PALETTEENTRY pe[256] = {};
  GetPaletteEntries(Value, 0, 256, pe);
  DeleteObject(Value);
  TRGBQuad q[256];
  for (int i = 0; i < 256; ++i) q[i] = TRGBQuad{pe[i].peBlue, pe[i].peGreen, pe[i].peRed, 0};
  SetColorTable(q, 256);
}

// --- Canvas ---

// A canvas on the image's DC. Binding it makes the image a DIB section of
// its own, since a canvas is only asked for to paint; a new image unbinds it.
class TDIBCanvas : public TCanvas {
public:
  explicit TDIBCanvas(TDIB* Owner) : FOwner(Owner) {}

protected:
  void CreateHandle() override {
    // The DC is fetched last because the two calls before it can change which image, and so which
    // DC, the owner has.
    FOwner->MakeDIBSection();
    FOwner->Unshare(false);
    SetHandle(FOwner->DC());
  }

private:
  TDIB* FOwner;
};

void DIBFreeCanvas(void*& Canvas) {
  delete static_cast<TDIBCanvas*>(Canvas);
  Canvas = nullptr;
}

void DIBUnbindCanvas(void* Canvas) { static_cast<TDIBCanvas*>(Canvas)->SetHandle(nullptr); }

// The canvas is created once and kept. Unsharing waits for CreateHandle, so code that writes the
// bits directly must call Handle() first, as Assign does.
TCanvas* TDIB::Canvas() {
  MakeDIBSection();
  if (!FCanvas) FCanvas = new TDIBCanvas(this);
  return static_cast<TDIBCanvas*>(FCanvas);
}

// --- Drawing ---

void TDIB::Draw(TCanvas* ACanvas, const TRect& R) {
  if (Empty() || !ACanvas) return;
  uint8_t* bits = Bits();  // decodes RLE data
  HDC dc = ACanvas->Handle();
  HPALETTE pal = Palette(), oldPal = nullptr;
  if (pal) {
    oldPal = SelectPalette(dc, pal, TRUE);
    RealizePalette(dc);
  }
  int oldMode = SetStretchBltMode(dc, COLORONCOLOR);
  GdiFlush();
  // Source and destination share w and h, so R places the image and does not scale it: (10, 20,
  // 110, 70) copies the 100 x 50 pixels at the bitmap's top left.
  const int w = R.Right - R.Left, h = R.Bottom - R.Top;
  if (FImage->FDC) {
    StretchBlt(dc, R.Left, R.Top, w, h, DC(), 0, 0, w, h, SRCCOPY);
  } else {
    // A top-down DIB counts source rows from its top.
    StretchDIBits(dc, R.Left, R.Top, w, h, 0, 0, w, h, bits, reinterpret_cast<const BITMAPINFO*>(FImage->FBitmapInfo),
                  DIB_RGB_COLORS, SRCCOPY);
  }
  SetStretchBltMode(dc, oldMode);
  if (pal) SelectPalette(dc, oldPal, TRUE);
}

// --- Framework graphic ---

void TDIB::Assign(TPersistent* Source) {
  if (!Source) {
    AssignDIB(nullptr);
    return;
  }
  // TDIB is itself a TGraphic, so this test has to come before the general one further down, which
  // would repaint at 24 bits.
  if (auto* d = dynamic_cast<TDIB*>(Source)) {
    AssignDIB(d);
    return;
  }
  if (auto* bmp = dynamic_cast<TBitmap*>(Source)) {
    TDIBPixelFormat format = TDIBPixelFormat::Default();
    uint32_t r, g, b;
    // 16-bit sources start as RGB555 and change only if their masks can be read and are
    // recognised.
    if (bmp->PixelFormat() == 16) {
      format = TDIBPixelFormat::RGB555();
      TDIBPixelFormat masks;
      if (bmp->BitFields(r, g, b) && TDIBPixelFormat::FromMasks(r, g, b, masks)) format = masks;
    }
    SetPixelFormat(format);
    SetSize(bmp->Width(), bmp->Height(), DIBBitCountValid(bmp->PixelFormat()) ? bmp->PixelFormat() : 24);
    if (!Empty()) {
      if (HPALETTE p = bmp->Palette()) {
        PALETTEENTRY pe[256] = {};
        UINT n = GetPaletteEntries(p, 0, 256, pe);
        TRGBQuad q[256];
        for (UINT i = 0; i < 256; ++i) q[i] = TRGBQuad{pe[i].peBlue, pe[i].peGreen, pe[i].peRed, 0};
        if (n) SetColorTable(q, 256);
      }
      TCanvas* c = Canvas();
      c->Handle();  // binds, making the image unique
      GdiFlush();
      // FBits is read only after Handle(), which may have replaced the image. Clearing first
      // leaves zeros wherever Draw paints nothing.
      std::memset(FImage->FBits, 0, size_t(FImage->FSizeImage));
      bmp->Draw(c, BoundsRect());
    }
    Changed();
    return;
  }
  if (auto* clip = dynamic_cast<TClipboard*>(Source)) {
    clip->Open();
    // The clipboard must be closed on every path, so an exception closes it and is then passed on.
    try {
      if (clip->HasFormat(CF_DIB)) {
        LoadFromClipboardFormat(CF_DIB, clip->GetAsHandle(CF_DIB), nullptr);
      } else {
        TBitmap b;
        // Without CF_DIB the bitmap format is loaded into a TBitmap and goes through the TBitmap
        // branch above.
        b.LoadFromClipboardFormat(CF_BITMAP, clip->GetAsHandle(CF_BITMAP), nullptr);
        Assign(&b);
      }
    } catch (...) {
      clip->Close();
      throw;
    }
    clip->Close();
    Changed();
    return;
  }
  if (auto* pic = dynamic_cast<TPicture*>(Source)) {
    if (pic->Graphic()) {
      // The contained graphic is dispatched again by its own type; an empty picture counts as a
      // null source.
      Assign(pic->Graphic());
    } else {
      AssignDIB(nullptr);
    }
    return;
  }
  if (auto* g = dynamic_cast<TGraphic*>(Source)) {
    SetSize(g->Width(), g->Height(), 24);
    if (!Empty()) {
      TCanvas* c = Canvas();
      c->Handle();
      GdiFlush();
      std::memset(FImage->FBits, 0, size_t(FImage->FSizeImage));
      g->Draw(c, BoundsRect());
    }
    Changed();
    return;
  }
  TGraphic::Assign(Source);
}

void TDIB::AssignTo(TPersistent* Dest) {
  if (auto* clip = dynamic_cast<TClipboard*>(Dest)) {
    TBitmap b;
    b.Assign(this);
    clip->Assign(&b);
    return;
  }
  TGraphic::AssignTo(Dest);
}

// --- Clipboard ---

namespace {

// A read-only stream over a locked global memory block; unlocked when freed.
class TGlobalMemoryStream : public TCustomMemoryStream {
public:
  explicit TGlobalMemoryStream(HGLOBAL Block) : FBlock(Block) {
    // A failed lock gives an empty stream, and the destructor unlocks only if Memory() is set. The
    // block itself is not freed here. GlobalSize may exceed the size first requested, so spare
    // bytes can follow the data.
    void* p = Block ? GlobalLock(Block) : nullptr;
    SetPointer(p, p ? int64_t(GlobalSize(Block)) : 0);
  }
  ~TGlobalMemoryStream() override {
    if (Memory()) GlobalUnlock(FBlock);
  }

private:
  HGLOBAL FBlock;
};

}  // namespace

void TDIB::SaveToClipboardFormat(uint16_t& Format, HANDLE& Data, HPALETTE& Palette) {
  Format = CF_DIB;
  Palette = nullptr;
  TMemoryStream s;
  WriteData(s);
  // The clipboard requires a moveable block. Until Data is set the block is still ours, so a
  // failed lock frees it; afterwards it belongs to the caller.
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, size_t(s.Size()));
  if (!h) throw std::bad_alloc();
  if (s.Size() > 0) {
    void* p = GlobalLock(h);
    if (!p) {
      GlobalFree(h);
      throw std::bad_alloc();
    }
    std::memcpy(p, s.Memory(), size_t(s.Size()));
    GlobalUnlock(h);
  }
  Data = h;
}

void TDIB::LoadFromClipboardFormat(uint16_t Format, HANDLE Data, HPALETTE Palette) {
  // The Palette argument is not used, and Data remains the caller's to free.
  if (Format != CF_DIB || !Data) RaiseDIBInvalid();
  TGlobalMemoryStream s(static_cast<HGLOBAL>(Data));
  ReadData(s);
}

// --- Other files ---

void DIBLoadOtherFile(TDIB& Bitmap, const String& FileName) {
  TPicture picture;
  picture.LoadFromFile(FileName);
  Bitmap.Assign(&picture);
}
