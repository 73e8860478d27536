/*
 * Holds images and loads, saves, copies and draws them. TPicture owns one TGraphic and picks its
 * class from a registry keyed by file extension; a new graphic is filled completely before it
 * replaces the old one. TBitmap keeps its pixels in a DIB section, and MakeSection is the one
 * place that creates it, after releasing the previous one. The memory DC and the canvas are made
 * on demand and bound to that section, so FreeSection has to unbind them before the bitmap goes.
 * Code that touches the pixels directly calls GdiFlush first, because GDI may still have drawing
 * queued.
 */
#include "platform/framework/Pictures.h"

#include <algorithm>
#include <cstring>

// --- TGraphic ---

void TGraphic::Changed() {
  // Set before the event, so a handler already sees the graphic as modified.
  Modified = true;
  if (OnChange) OnChange(this);
}

void TGraphic::LoadFromFile(const String& FileName) {
  TFileStream file(FileName, fmOpenRead);
  if (!file.IsOpen()) throw EStreamError(u"Cannot open file \"" + FileName + u"\"");
  LoadFromStream(file);
}

void TGraphic::SaveToFile(const String& FileName) {
  TFileStream file(FileName, fmCreate);
  if (!file.IsOpen()) throw EStreamError(u"Cannot create file \"" + FileName + u"\"");
  SaveToStream(file);
}

// --- Registry ---

namespace {

struct TFileFormat {
  String Extension;  // upper case, no dot
  String Description;
  TGraphicClass Class;
};
struct TClipFormat {
  uint16_t Format;
  TGraphicClass Class;
};

std::vector<TFileFormat>& FileFormats() {
  static std::vector<TFileFormat> formats;
  return formats;
}
std::vector<TClipFormat>& ClipFormats() {
  static std::vector<TClipFormat> formats;
  return formats;
}

// Gives registration and lookup the same spelling: ".jpg" and "JPG" both become "JPG". Only one
// leading dot is removed, and only a to z change case.
String UpperNoDot(String Ext) {
  if (!Ext.empty() && Ext[0] == u'.') Ext.erase(0, 1);
  for (char16_t& c : Ext) {
    if (c >= u'a' && c <= u'z') c = char16_t(c - u'a' + u'A');
  }
  return Ext;
}

}  // namespace

void RegisterFileFormat(const String& Extension, const String& Description, TGraphicClass Class) {
  // The latest registration of an extension wins.
  FileFormats().insert(FileFormats().begin(), TFileFormat{UpperNoDot(Extension), Description, Class});
}

void RegisterClipboardFormat(uint16_t Format, TGraphicClass Class) {
  ClipFormats().insert(ClipFormats().begin(), TClipFormat{Format, Class});
}

// Drops every entry of the class from both lists. An older registration of the same extension by
// another class then takes effect again.
void UnregisterGraphicClass(TGraphicClass Class) {
  auto& f = FileFormats();
  f.erase(std::remove_if(f.begin(), f.end(), [&](const TFileFormat& x) { return x.Class == Class; }), f.end());
  auto& c = ClipFormats();
  c.erase(std::remove_if(c.begin(), c.end(), [&](const TClipFormat& x) { return x.Class == Class; }), c.end());
}

// The newest entry comes first, so the first match is the latest registration; nullptr when there
// is none.
TGraphicClass GraphicClassForExtension(const String& Extension) {
  String ext = UpperNoDot(Extension);
  for (const TFileFormat& f : FileFormats())
    if (f.Extension == ext) return f.Class;
  return nullptr;
}

TGraphicClass GraphicClassForClipboardFormat(uint16_t Format) {
  for (const TClipFormat& c : ClipFormats())
    if (c.Format == Format) return c.Class;
  return nullptr;
}

String GraphicFileDescription(const String& Extension) {
  String ext = UpperNoDot(Extension);
  for (const TFileFormat& f : FileFormats())
    if (f.Extension == ext) return f.Description;
  return String();
}

// --- TBitmap ---

class TBitmapCanvas : public TCanvas {
public:
  // The canvas does not own the bitmap; the bitmap deletes the canvas.
  explicit TBitmapCanvas(TBitmap* Owner) : FOwner(Owner) {}

protected:
  // Binds to the bitmap's current DC. FreeSection clears the handle, so it has to be fetched again
  // after the section is replaced.
  void CreateHandle() override { SetHandle(FOwner->DC()); }

private:
  TBitmap* FOwner;
};

namespace {

constexpr int32_t MaxBitmapSide = 32768;
// 67,108,864 pixels, which is 256 MB at 32 bits. Both limits apply: an image 32768 wide can be at
// most 2048 high.
constexpr int64_t MaxBitmapPixels = int64_t(1) << 26;

bool ValidBitCount(int32_t Bits) {
  return Bits == 1 || Bits == 4 || Bits == 8 || Bits == 16 || Bits == 24 || Bits == 32;
}

// Bytes per row, rounded up to a multiple of four as DIB rows require. A width of 5 at 24 bits is
// 120 bits: (120 + 31) / 32 = 4 double words, so 16 bytes. The 64-bit arithmetic keeps large
// widths from overflowing.
int64_t Stride(int64_t Width, int32_t Bits) { return ((Width * Bits + 31) / 32) * 4; }

// A BITMAPINFO block for a bottom-up section: header, then the palette.
std::vector<uint8_t> PlainInfo(int32_t Width, int32_t Height, int32_t Bits) {
  int32_t colors = Bits <= 8 ? 1 << Bits : 0;
  std::vector<uint8_t> info(sizeof(BITMAPINFOHEADER) + 4 * size_t(colors), 0);
  auto* h = reinterpret_cast<BITMAPINFOHEADER*>(info.data());
  h->biSize = sizeof(BITMAPINFOHEADER);
  h->biWidth = Width;
  h->biHeight = Height;
  h->biPlanes = 1;
  h->biBitCount = WORD(Bits);
  h->biCompression = BI_RGB;
  // Fills the blue, green and red bytes of the second palette entry. Entry 0 stays black, and at 4
  // and 8 bits all entries start out black.
  if (Bits == 1) std::memset(info.data() + sizeof(BITMAPINFOHEADER) + 4, 0xFF, 3);  // black and white
  return info;
}

}  // namespace

TBitmap::~TBitmap() {
  delete FCanvas;  // unbinds from the DC first
  FCanvas = nullptr;
  FreeSection();
  // FreeSection leaves the palette alone, so it is released here.
  if (FPalette) DeleteObject(FPalette);
}

// Empties the bitmap but keeps FInfo, FBitCount and FPalette, so a later SetSize can make a
// section of the same format.
void TBitmap::FreeSection() {
  if (FCanvas) FCanvas->SetHandle(nullptr);
  if (FDC) {
    // A bitmap cannot be deleted while it is selected into a DC, so the old one goes back in
    // first.
    SelectObject(FDC, FOldBitmap);
    DeleteDC(FDC);
    FDC = nullptr;
  }
  if (FHandle) DeleteObject(FHandle);
  FHandle = nullptr;
  FBits = nullptr;
  FWidth = FHeight = 0;
}

// Replaces the section with an uncleared one laid out as Info says. Height is the positive row
// count even when the header's is negative for top-down rows. The old image is gone before the
// size check, so an exception leaves the bitmap empty. A width or height of zero or less also
// leaves it empty, with the format remembered.
void TBitmap::MakeSection(const std::vector<uint8_t>& Info, int32_t Width, int32_t Height, int32_t BitCount) {
  FreeSection();
  FBitCount = BitCount;
  FInfo = Info;
  if (Width <= 0 || Height <= 0) return;
  if (Width > MaxBitmapSide || Height > MaxBitmapSide || int64_t(Width) * Height > MaxBitmapPixels) {
    throw EOutOfResources(u"Bitmap cannot be made");
  }
  HDC screen = GetDC(nullptr);
  FHandle = CreateDIBSection(screen, reinterpret_cast<const BITMAPINFO*>(FInfo.data()), DIB_RGB_COLORS, &FBits,
                             nullptr, 0);
  ReleaseDC(nullptr, screen);
  if (!FHandle) throw EOutOfResources(u"Bitmap cannot be made");
  // Set only once the section exists, so a non-zero size always means there is a handle.
  FWidth = Width;
  FHeight = Height;
  // The cached palette described the old colour table; GetPalette builds a new one when asked.
  if (FPalette) {
    DeleteObject(FPalette);
    FPalette = nullptr;
  }
}

// Made on first use and kept until FreeSection. GDI allows a bitmap in only one DC at a time, so
// other methods go through this one.
HDC TBitmap::DC() {
  if (!FDC) {
    FDC = CreateCompatibleDC(nullptr);
    if (FHandle) FOldBitmap = SelectObject(FDC, FHandle);
  }
  return FDC;
}

TCanvas* TBitmap::Canvas() {
  if (!FCanvas) FCanvas = new TBitmapCanvas(this);
  return FCanvas;
}

void TBitmap::SetSize(int32_t Width, int32_t Height) {
  if (Width == FWidth && Height == FHeight) return;
  // Reuses the present header with its bit masks and colours; a plain one is made only if there
  // was none.
  std::vector<uint8_t> info = FInfo.empty() ? PlainInfo(Width, Height, FBitCount) : FInfo;
  auto* h = reinterpret_cast<BITMAPINFOHEADER*>(info.data());
  h->biWidth = Width;
  // A positive height makes the rows bottom-up, even if a loaded file had them top-down.
  h->biHeight = Height;
  h->biSizeImage = 0;
  MakeSection(info, Width, Height, FBitCount);
  if (FHandle) {
    GdiFlush();
    // The old pixels are not carried over; the resized bitmap starts out zeroed.
    std::memset(FBits, 0, size_t(Stride(Width, FBitCount) * Height));
  }
  Changed();
}

void TBitmap::SetPixelFormat(int32_t BitCount) {
  if (!ValidBitCount(BitCount) || BitCount == FBitCount) return;
  // The pixels are discarded, not converted. The size is passed by value, which matters because
  // MakeSection zeroes FWidth and FHeight before it uses its arguments.
  MakeSection(PlainInfo(FWidth, FHeight, BitCount), FWidth, FHeight, BitCount);
  Changed();
}

bool TBitmap::BitFields(uint32_t& R, uint32_t& G, uint32_t& B) const {
  if (!FHandle) return false;
  DIBSECTION ds{};
  // GetObjectW fills a whole DIBSECTION only for a DIB section, so the returned size is checked.
  // On false the three masks are left untouched.
  if (GetObjectW(FHandle, sizeof ds, &ds) != sizeof ds || ds.dsBmih.biCompression != BI_BITFIELDS) return false;
  R = ds.dsBitfields[0];
  G = ds.dsBitfields[1];
  B = ds.dsBitfields[2];
  return true;
}

// Built from the colour table on first request and cached. The bitmap keeps ownership, so the
// caller must not delete the handle.
HPALETTE TBitmap::GetPalette() {
  if (FPalette || !FHandle || FBitCount > 8) return FPalette;
  RGBQUAD table[256];
  UINT n = GetDIBColorTable(DC(), 0, 256, table);
  if (n == 0) return nullptr;
  alignas(LOGPALETTE) uint8_t buf[sizeof(LOGPALETTE) + 256 * sizeof(PALETTEENTRY)];
  auto* lp = reinterpret_cast<LOGPALETTE*>(buf);
  lp->palVersion = 0x300;
  lp->palNumEntries = WORD(n);
  for (UINT i = 0; i < n; ++i) {
    lp->palPalEntry[i] = PALETTEENTRY{table[i].rgbRed, table[i].rgbGreen, table[i].rgbBlue, 0};
  }
  FPalette = CreatePalette(lp);
  return FPalette;
}

// Takes ownership of Value, which the bitmap deletes later. With 8 bits or fewer its colours also
// go into the section's table, so the displayed image changes; null is ignored.
void TBitmap::SetPalette(HPALETTE Value) {
  if (!Value) return;
  PALETTEENTRY pe[256] = {};
  UINT n = GetPaletteEntries(Value, 0, 256, pe);
  if (FHandle && FBitCount <= 8 && n > 0) {
    RGBQUAD table[256];
    // RGBQUAD stores blue first and PALETTEENTRY red first, so the bytes are swapped over.
    for (UINT i = 0; i < n; ++i) table[i] = RGBQUAD{pe[i].peBlue, pe[i].peGreen, pe[i].peRed, 0};
    SetDIBColorTable(DC(), 0, n, table);
  }
  if (FPalette) DeleteObject(FPalette);
  FPalette = Value;
  Changed();
}

void TBitmap::Draw(TCanvas* Canvas, const TRect& R) {
  if (!FHandle || !Canvas) return;
  GdiFlush();
  HDC dc = Canvas->Handle();
  // Shrinking drops rows and columns instead of combining their colours. The canvas gets its own
  // mode back afterwards.
  int old = SetStretchBltMode(dc, COLORONCOLOR);
  StretchBlt(dc, R.Left, R.Top, R.Width(), R.Height(), DC(), 0, 0, FWidth, FHeight, SRCCOPY);
  SetStretchBltMode(dc, old);
}

void TBitmap::Assign(TPersistent* Source) {
  if (!Source) {
    FreeSection();
    Changed();
    return;
  }
  if (auto* b = dynamic_cast<TBitmap*>(Source)) {
    // MakeSection would free the very pixels that are to be copied.
    if (b == this) return;
    MakeSection(b->FInfo, b->FWidth, b->FHeight, b->FBitCount);
    if (FHandle) {
      GdiFlush();
      // Both sections were made from the same header, so row order and padding match and one block
      // copy is enough.
      std::memcpy(FBits, b->FBits, size_t(Stride(FWidth, FBitCount) * FHeight));
      if (FBitCount <= 8) {
        RGBQUAD table[256];
        // The source's live table is read because SetPalette may have changed it since FInfo was
        // stored.
        UINT n = GetDIBColorTable(b->DC(), 0, 256, table);
        if (n) SetDIBColorTable(DC(), 0, n, table);
      }
    }
    Changed();
    return;
  }
  if (auto* g = dynamic_cast<TGraphic*>(Source)) {
    // Any other graphic is drawn onto a cleared bitmap of its size.
    if (FBitCount < 24) FBitCount = 24;
    MakeSection(PlainInfo(g->Width(), g->Height(), FBitCount), g->Width(), g->Height(), FBitCount);
    if (FHandle) {
      GdiFlush();
      std::memset(FBits, 0, size_t(Stride(FWidth, FBitCount) * FHeight));
      g->Draw(Canvas(), TRect{0, 0, FWidth, FHeight});
    }
    Changed();
    return;
  }
  TGraphic::Assign(Source);
}

// Everything up to the size check works on local data, so a bad header or a short file leaves the
// current image in place. Only a failure while reading the pixels empties the bitmap.
void TBitmap::LoadFromStream(TStream& Stream) {
  // A BMP file with a Windows info header, uncompressed or with bit fields.
  uint8_t f[14];
  if (!Stream.ReadExact(f, 14) || f[0] != 'B' || f[1] != 'M') throw EInvalidGraphic(u"Bitmap image is not valid");
  BITMAPINFOHEADER h{};
  if (!Stream.ReadExact(&h, sizeof h) || h.biSize != sizeof h) throw EInvalidGraphic(u"Bitmap image is not valid");
  // Widened before the sign change, since the lowest 32-bit value has no positive counterpart.
  const int64_t w = h.biWidth, absH = h.biHeight < 0 ? -int64_t(h.biHeight) : h.biHeight;
  if (!ValidBitCount(h.biBitCount) || (h.biCompression != BI_RGB && h.biCompression != BI_BITFIELDS) || w <= 0 ||
      absH <= 0 || w > MaxBitmapSide || absH > MaxBitmapSide || w * absH > MaxBitmapPixels ||
      (h.biCompression == BI_BITFIELDS && h.biBitCount != 16 && h.biBitCount != 32)) {
    throw EInvalidGraphic(u"Bitmap image is not valid");
  }
  uint32_t colors = h.biClrUsed ? h.biClrUsed : h.biBitCount <= 8 ? 1u << h.biBitCount : 0;
  if (colors > 256) throw EInvalidGraphic(u"Bitmap image is not valid");
  const size_t extra = (h.biCompression == BI_BITFIELDS ? 12 : 0) + 4 * size_t(colors);
  // Indexed images get room for 256 entries even if the file brings fewer; the rest stay black. A
  // 4-bit file with 16 colours reads 64 bytes into a 1024-byte area.
  std::vector<uint8_t> info(sizeof h + std::max<size_t>(extra, h.biBitCount <= 8 ? 1024 : 0), 0);
  std::memcpy(info.data(), &h, sizeof h);
  if (!Stream.ReadExact(info.data() + sizeof h, int64_t(extra))) throw EInvalidGraphic(u"Bitmap image is not valid");
  const int64_t bytes = Stride(w, h.biBitCount) * absH;
  // Tested before the section is made, so a short file claiming a huge size allocates no pixel
  // memory.
  if (bytes > Stream.Remaining()) throw EInvalidGraphic(u"Bitmap image is not valid");
  auto* ih = reinterpret_cast<BITMAPINFOHEADER*>(info.data());
  ih->biSizeImage = 0;
  ih->biClrUsed = colors;
  MakeSection(info, int32_t(w), int32_t(absH), h.biBitCount);  // the header keeps the file's row order
  GdiFlush();
  if (!Stream.ReadExact(FBits, bytes)) {
    FreeSection();
    throw EInvalidGraphic(u"Bitmap image is not valid");
  }
  Changed();
}

void TBitmap::SaveToStream(TStream& Stream) {
  if (!FHandle) return;
  GdiFlush();
  // A copy, so that refreshing the colours for the file does not alter FInfo. An empty bitmap
  // writes nothing at all.
  std::vector<uint8_t> info = FInfo;
  if (FBitCount <= 8) {
    RGBQUAD table[256] = {};
    UINT n = GetDIBColorTable(DC(), 0, 256, table);
    auto* ih = reinterpret_cast<BITMAPINFOHEADER*>(info.data());
    // Written before the resize, which may move the block and leave ih dangling.
    ih->biClrUsed = n;
    info.resize(sizeof(BITMAPINFOHEADER) + 4 * size_t(n));
    std::memcpy(info.data() + sizeof(BITMAPINFOHEADER), table, 4 * size_t(n));
  }
  const int64_t bytes = Stride(FWidth, FBitCount) * FHeight;
  uint8_t f[14] = {'B', 'M'};
  // An 8-bit image with 256 colours has its pixels at 14 + 40 + 1024 = 1078.
  const uint32_t off = uint32_t(14 + info.size()), size = uint32_t(off + bytes);
  std::memcpy(f + 2, &size, 4);
  std::memcpy(f + 10, &off, 4);
  if (!Stream.WriteExact(f, 14) || !Stream.WriteExact(info.data(), int64_t(info.size())) ||
      !Stream.WriteExact(FBits, bytes)) {
    throw EStreamError(u"Stream write error");
  }
}

// Copies the pixels into a section of its own, so Data still belongs to the caller. Palette is not
// used.
void TBitmap::LoadFromClipboardFormat(uint16_t Format, HANDLE Data, HPALETTE Palette) {
  if (Format != CF_BITMAP || !Data) throw EInvalidGraphic(u"Unsupported clipboard format");
  BITMAP bm{};
  if (!GetObjectW(Data, sizeof bm, &bm)) throw EInvalidGraphic(u"Unsupported clipboard format");
  // Shallower bitmaps are raised to 24 bits, so no colour table is needed.
  const int32_t bits = bm.bmBitsPixel >= 24 ? bm.bmBitsPixel : 24;
  MakeSection(PlainInfo(bm.bmWidth, bm.bmHeight, bits), bm.bmWidth, bm.bmHeight, bits);
  if (FHandle) {
    HDC src = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(src, Data);
    BitBlt(DC(), 0, 0, FWidth, FHeight, src, 0, 0, SRCCOPY);
    SelectObject(src, old);
    DeleteDC(src);
  }
  Changed();
}

void TBitmap::SaveToClipboardFormat(uint16_t& Format, HANDLE& Data, HPALETTE& Palette) {
  Format = CF_BITMAP;
  Palette = nullptr;
  // Hands out a duplicate, because whoever receives it owns it while this bitmap keeps its
  // section. An empty bitmap gives null.
  Data = FHandle ? CopyImage(FHandle, IMAGE_BITMAP, 0, 0, 0) : nullptr;
}

// --- TPicture ---

TPicture::~TPicture() { delete FGraphic; }

// Takes ownership of Graphic and deletes the old one, so it must not be passed the graphic already
// held.
void TPicture::Take(TGraphic* Graphic) {
  delete FGraphic;
  FGraphic = Graphic;
  if (OnChange) OnChange(this);
}

// Stores a copy, so the caller keeps Value. If its class offers no new instance, the copy is a
// TBitmap, whose Assign draws Value onto itself.
void TPicture::SetGraphic(TGraphic* Value) {
  if (!Value) {
    Take(nullptr);
    return;
  }
  if (Value == FGraphic) return;
  TGraphic* copy = Value->NewInstance();
  if (!copy) copy = new TBitmap();
  try {
    // Assign may throw; the copy is deleted then and the picture keeps its present graphic.
    copy->Assign(Value);
  } catch (...) {
    delete copy;
    throw;
  }
  Take(copy);
}

// A graphic of another kind is thrown away, not converted: the result is then a new empty bitmap,
// and OnChange fires. The picture owns what it returns.
TBitmap* TPicture::Bitmap() {
  if (auto* b = dynamic_cast<TBitmap*>(FGraphic)) return b;
  auto* b = new TBitmap();
  Take(b);
  return b;
}

void TPicture::LoadFromFile(const String& FileName) {
  size_t dot = FileName.find_last_of(u'.');
  // Only the part after the last dot counts: "a.b.bmp" gives "bmp", and a name without a dot gives
  // an empty extension.
  String ext = dot == String::npos ? String() : FileName.substr(dot + 1);
  TGraphicClass cls = GraphicClassForExtension(ext);
  if (!cls) throw EInvalidGraphic(u"Unknown picture file extension (." + ext + u")");
  TGraphic* g = cls();
  try {
    g->LoadFromFile(FileName);
  } catch (...) {
    delete g;
    throw;
  }
  Take(g);
}

void TPicture::SaveToFile(const String& FileName) {
  // The graphic writes its own format whatever the extension says; without a graphic no file is
  // created.
  if (FGraphic) FGraphic->SaveToFile(FileName);
}

// Copies from another picture or straight from a graphic; null, or a picture holding none, empties
// this one. Other sources are left to the base class.
void TPicture::Assign(TPersistent* Source) {
  if (!Source) {
    Take(nullptr);
  } else if (auto* p = dynamic_cast<TPicture*>(Source)) {
    SetGraphic(p->Graphic());
  } else if (auto* g = dynamic_cast<TGraphic*>(Source)) {
    SetGraphic(g);
  } else {
    TPersistent::Assign(Source);
  }
}
