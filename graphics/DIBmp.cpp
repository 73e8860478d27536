/*
 * Manages the storage behind a bitmap: a TDIB holds one reference to a counted image block, and
 * several bitmaps may point at the same block. Images are built in one place, Make, and installed
 * in one place, SetImage, which takes over a reference, drops the old image and refreshes the
 * cached size, stride, format and clip. Operations that change depth, memory kind or palette
 * therefore build or copy an image first and then swap it in, leaving other holders of the old one
 * untouched. A small pool lends 32-bit scratch bitmaps and marks the free ones through their clip
 * rectangle.
 */
#include "graphics/DIBmp.h"
#include "graphics/RendererBinding.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>

#include "graphics/DIBmp_Internal.h"
#include "util/QuickLists.h"

// --- Limits ---

bool DIBSizeAllowed(int64_t Width, int64_t Height) {
  // The sides are tested first, so the product is at most 2^30 and cannot overflow. 32768 x 2048
  // is exactly 2^26 pixels and passes; 32768 x 2049 is refused.
  return Width >= 1 && Height >= 1 && Width <= MaxDIBSide && Height <= MaxDIBSide && Width * Height <= MaxDIBPixels;
}

bool DIBBitCountValid(int32_t BitCount) {
  switch (BitCount) {
    case 1: case 4: case 8: case 15: case 16: case 24: case 32: return true;
    default: return false;
  }
}

// --- Pixel formats ---

bool TDIBPixelFormat::FromCounts(int32_t R, int32_t G, int32_t B, TDIBPixelFormat& F) {
  // The shifts below are only defined for fields of at most 8 bits that
  // together fill at least one byte.
  if (R < 0 || G < 0 || B < 0 || R > 8 || G > 8 || B > 8 || R + G + B < 8) return false;
  // The fields are packed without gaps, red highest and blue lowest. For 5-6-5 the masks come out
  // as 0xF800, 0x07E0 and 0x001F.
  F.RBitMask = int32_t(((1u << R) - 1) << (G + B));
  F.GBitMask = int32_t(((1u << G) - 1) << B);
  F.BBitMask = int32_t((1u << B) - 1);
  F.RBitCount = R;
  F.GBitCount = G;
  F.BBitCount = B;
  // The shifts line up the top bit of a colour byte with the top bit of its field. For 5-6-5: red
  // left by 8, green left by 3, blue right by 3. The 8 - n counts (3, 2, 3) are what Unpack uses
  // to refill the low bits.
  F.RShift = R + G + B - 8;
  F.GShift = G + B - 8;
  F.BShift = 8 - B;
  F.RBitCount2 = 8 - R;
  F.GBitCount2 = 8 - G;
  F.BBitCount2 = 8 - B;
  // With G + B below 8 the green field would need a shift the other way,
  // which the pack and unpack formulas do not have: such layouts are refused.
  return F.GShift >= 0;
}

// The assert vanishes in builds with NDEBUG, so the counts must be known to pass FromCounts; input
// read from a file belongs in FromCounts or FromMasks, whose result can be tested.
TDIBPixelFormat TDIBPixelFormat::Counts(int32_t R, int32_t G, int32_t B) {
  TDIBPixelFormat f;
  bool ok = FromCounts(R, G, B, f);
  assert(ok);
  (void)ok;
  return f;
}

// The run of set bits that starts at the mask's lowest set bit.
static int32_t MaskRun(uint32_t Mask) {
  // Without this test a zero mask would keep the next loop running forever.
  if (Mask == 0) return 0;
  while (!(Mask & 1)) Mask >>= 1;
  int32_t n = 0;
  while (Mask & 1) {
    ++n;
    Mask >>= 1;
  }
  return n;
}

// Just the widths of the masks are used; FromCounts places the fields itself. 0x7C00, 0x03E0 and
// 0x001F give 5, 5, 5.
bool TDIBPixelFormat::FromMasks(uint32_t RMask, uint32_t GMask, uint32_t BMask, TDIBPixelFormat& F) {
  return FromCounts(MaskRun(RMask), MaskRun(GMask), MaskRun(BMask), F);
}

// The format an image of this depth really uses: 16-bit images need fields
// that fit 16 bits (5-5-5 otherwise), the other depths are 8-8-8.
static TDIBPixelFormat FormatForDepth(const TDIBPixelFormat& F, int32_t BitCount) {
  if (BitCount != 16) return TDIBPixelFormat::Default();
  // The default 8-8-8 format adds up to 24 bits, so a 16-bit image gets 5-5-5 unless a narrower
  // layout was set beforehand.
  if (F.RBitCount + F.GBitCount + F.BBitCount > 16) return TDIBPixelFormat::RGB555();
  return F;
}

// --- Shared images ---

TDIBSharedImage* TDIBSharedImage::EmptyImage() {
  // Never freed: bitmaps may still point at it while the process ends.
  static TDIBSharedImage* empty = [] {
    auto* i = new TDIBSharedImage();
    // Reference and Release skip this image, so the count stays put; being far from 1, it also
    // cannot pass for an image with a single owner.
    i->FRefCount = INT32_MAX / 2;
    return i;
  }();
  return empty;
}

// FDC tells who owns the pixels: set, they belong to a DIB section; null, they are a heap block.
// Null pointers are fine for std::free, so an image that Make gave up halfway can be destroyed as
// well.
TDIBSharedImage::~TDIBSharedImage() {
  DIBReleasePaletteHandle(*this);
  if (FDC) {
    DIBFreeSection(*this);
  } else {
    std::free(FBits);
  }
  std::free(FBitmapInfo);
}

void TDIBSharedImage::Release() {
  if (IsEmptyImage()) return;
  // The object may be gone after this line, so a caller must not touch the image once it has given
  // its reference back.
  if (--FRefCount == 0) delete this;
}

void TDIBSharedImage::WriteHeader() {
  uint8_t* h = FBitmapInfo;
  PutLE32(h + 0, 40);
  PutLE32(h + 4, uint32_t(FWidth));
  // A negative height in a DIB header means that the rows run top-down, which is how the pixels
  // are stored here.
  PutLE32(h + 8, uint32_t(-FHeight));
  PutLE16(h + 12, 1);
  PutLE16(h + 14, uint32_t(FBitCount));
  // 16-bit images carry the value 3, which announces the three field masks written below at
  // offsets 40 to 51. That is why their palette offset is 52 instead of 40.
  uint32_t compression = FBitCount == 16 ? 3 : FCompressed ? uint32_t(FCompression) : 0;
  PutLE32(h + 16, compression);
  PutLE32(h + 20, uint32_t(FSizeImage));
  if (FBitCount == 16) {
    PutLE32(h + 40, uint32_t(FPixelFormat.RBitMask));
    PutLE32(h + 44, uint32_t(FPixelFormat.GBitMask));
    PutLE32(h + 48, uint32_t(FPixelFormat.BBitMask));
  }
}

// Up to 256 entries are kept in FPalette, but just FColorCount of them reach the header and the
// section: 256 entries given to a 4-bit image leave 16 in the header. With null Entries the
// present palette is written out again.
void TDIBSharedImage::StorePalette(const TRGBQuad* Entries, int32_t Count) {
  Count = std::clamp(Count, 0, 256);
  if (Entries && Count > 0) std::memcpy(FPalette, Entries, size_t(Count) * 4);
  if (FColorCount > 0) std::memcpy(FBitmapInfo + FPaletteOffset, FPalette, size_t(FColorCount) * 4);
  if (FDC) DIBSetSectionColorTable(*this, FPalette, FColorCount);
  FPaletteChanged = true;
}

TDIBSharedImage* TDIBSharedImage::Make(int32_t Width, int32_t Height, int32_t BitCount, const TDIBPixelFormat& Format,
                                       bool MemoryImage, const TRGBQuad* Palette, int32_t CompressedBytes,
                                       int32_t Compression) {
  // Done before the checks and the format choice, so that 15 is handled as 16 from here on and
  // FBitCount never holds 15.
  if (BitCount == 15) BitCount = 16;
  if (!DIBBitCountValid(BitCount)) throw EDIBInvalid(SInvalidDIB);
  if (!DIBSizeAllowed(Width, Height)) throw EDIBOutOfResources(SCannotBeMade(u"DIB"));
  // From here on the guard owns the image, so each throw below also disposes of what was allocated
  // so far.
  TImageGuard img(new TDIBSharedImage());
  img->FBitCount = BitCount;
  img->FWidth = Width;
  img->FHeight = Height;
  img->FPixelFormat = FormatForDepth(Format, BitCount);
  img->FColorCount = BitCount <= 8 ? 1 << BitCount : 0;
  img->FPaletteOffset = BitCount == 16 ? 52 : 40;
  img->FBitmapInfoSize = img->FPaletteOffset + 4 * img->FColorCount;
  // Rows are padded to whole 32-bit words: 5 pixels of 24 bits need 15 bytes and take 16.
  img->FWidthBytes = int32_t(DIBWidthBytes(Width, BitCount));
  img->FSizeImage = img->FWidthBytes * Height;  // bounded by DIBSizeAllowed: at most 2^28
  img->FMemoryImage = MemoryImage;
  // Values other than 1 and 2 make a plain image, and CompressedBytes is then ignored.
  img->FCompressed = Compression == 1 || Compression == 2;
  img->FCompression = img->FCompressed ? Compression : 0;
  img->FCompressedSize = img->FCompressed ? std::max(CompressedBytes, 0) : 0;
  img->FBitmapInfo = static_cast<uint8_t*>(std::calloc(size_t(img->FBitmapInfoSize), 1));
  if (!img->FBitmapInfo) throw EDIBOutOfResources(SCannotBeMade(u"DIB"));
  // Copies the full table whatever the depth, so Palette must point at 256 entries even for a
  // 1-bit image.
  if (Palette) std::memcpy(img->FPalette, Palette, sizeof img->FPalette);
  img->WriteHeader();
  if (img->FColorCount > 0) std::memcpy(img->FBitmapInfo + img->FPaletteOffset, img->FPalette, size_t(img->FColorCount) * 4);
  // RLE data goes to the heap even when a DIB section was asked for; FMemoryImage still records
  // the request.
  if (img->FCompressed || MemoryImage) {
    size_t bytes = img->FCompressed ? size_t(img->FCompressedSize) : size_t(img->FSizeImage);
    // malloc(0) may return null, which the next line would take for a failure; hence at least one
    // byte.
    img->FBits = static_cast<uint8_t*>(std::malloc(std::max<size_t>(bytes, 1)));
    if (!img->FBits) throw EDIBOutOfResources(SCannotBeMade(u"DIB"));
  } else if (!DIBCreateSection(*img.Get())) {
    throw EDIBOutOfResources(SCannotBeMade(u"DIB"));
  }
  img->FPaletteChanged = img->FColorCount > 0;
  return img.Take();
}

TDIBSharedImage* CopyDIBImage(TDIBSharedImage& Source, bool MemoryImage) {
  TImageGuard copy(TDIBSharedImage::Make(Source.FWidth, Source.FHeight, Source.FBitCount, Source.FPixelFormat,
                                         MemoryImage, Source.FPalette));
  if (Source.FCompressed) {
    // RLE data can skip pixels, and heap memory is not cleared; without this the skipped pixels
    // would show leftovers.
    std::memset(copy->FBits, 0, size_t(copy->FSizeImage));
    DIBDecodeRLE(Source.FBits, Source.FCompressedSize, Source.FCompression, false, *copy.Get());
  } else {
    // GDI may hold back drawing calls in a batch; they must reach the section before its pixels
    // are read directly.
    if (Source.FDC) DIBGdiFlush();
    // Both images have the same width, height and depth, hence the same stride, so one block copy
    // is enough.
    std::memcpy(copy->FBits, Source.FBits, size_t(Source.FSizeImage));
  }
  return copy.Take();
}

// --- TDIB: construction ---

TDIB::TDIB() { SetImage(TDIBSharedImage::EmptyImage()); }

TDIB::TDIB(int32_t Width, int32_t Height, int32_t BitCount, bool MemoryImage) {
  // The empty image comes first so that FImage is not null when later calls look at it. It is not
  // counted, so nothing leaks if Make throws.
  SetImage(TDIBSharedImage::EmptyImage());
  FMemoryFlag = MemoryImage;
  // Make reads 256 entries, so a full table is passed at each depth.
  TRGBQuad zero[256] = {};
  TDIBSharedImage* img = TDIBSharedImage::Make(std::max(Width, 1), std::max(Height, 1), BitCount, TDIBPixelFormat::Default(),
                                               MemoryImage, zero);
  // A DIB section starts zero-filled; the portable stand-in does the same.
  SetImage(img);
}

TDIB::TDIB(TDIB& Source, bool CopyPixels) {
  SetImage(TDIBSharedImage::EmptyImage());
  FMemoryFlag = Source.MemoryImage();
  if (Source.Empty()) return;
  TDIBSharedImage& s = *Source.FImage;
  if (CopyPixels) {
    SetImage(CopyDIBImage(s, s.FMemoryImage));
  } else {
    // Takes over the shape alone: a heap image made here has undefined pixels until they are
    // painted.
    SetImage(TDIBSharedImage::Make(s.FWidth, s.FHeight, s.FBitCount, s.FPixelFormat, s.FMemoryImage, s.FPalette));
  }
  FPixelsPerInch = Source.FPixelsPerInch;
}

TDIB::~TDIB() {
  // A bitmap that drew vectors owns a renderer; it must not outlive the
  // bitmap, nor pass its transform to the next bitmap at this address.
  FreeDIBRenderer(*this);
  // The canvas paints through the image's DC, so it has to go before the image is released.
  DIBFreeCanvas(FCanvas);
  FImage->Release();
}

// --- TDIB: the image ---

void TDIB::SetImage(TDIBSharedImage* Image) {
  // Consumes one reference held by the caller, who must not release Image afterwards. Image must
  // not be null; "no image" is expressed by EmptyImage().
  if (FImage == Image) {
    Image->Release();  // the caller's reference is one too many: we hold this image already
  } else if (FImage) {
    if (FCanvas) DIBUnbindCanvas(FCanvas);
    FImage->Release();
  }
  FImage = Image;
  // For the empty image the flag keeps its old value, so a bitmap that is emptied and sized again
  // gets the same kind of memory.
  if (!Image->IsEmptyImage()) FMemoryFlag = Image->FMemoryImage;
  FBitCount = Image->FBitCount;
  FBytesPerPixel = Image->FBitCount / 8;
  FWidthBytes = Image->FWidthBytes;
  FWidth = Image->FWidth;
  FHeight = Image->FHeight;
  // Points into the image itself, so it has to be renewed with each change of image.
  FPixelFormat = &Image->FPixelFormat;
  UpdateTopLeft();
  // The clip becomes the whole bitmap, expressed relative to the origin: width 100 with OriginX 10
  // gives -10 to 90. A clip set earlier is lost whenever the image is replaced.
  FClipRect = TRect{-FOriginX, -FOriginY, FWidth - FOriginX, FHeight - FOriginY};
  FClipParts.clear();
}

void TDIB::UpdateTopLeft() {
  // Points at the origin pixel, not at the start of the memory. At 1 and 4 bits FBytesPerPixel is
  // 0, so there the pointer moves by whole rows alone.
  FTopLeft = FImage->FBits ? FImage->FBits + intptr_t(FOriginY) * FWidthBytes + intptr_t(FOriginX) * FBytesPerPixel
                           : nullptr;
}

void TDIB::FlushIfSection() const {
  if (FImage->FDC) DIBGdiFlush();
}

uint8_t* TDIB::Bits() {
  // May replace the image when it holds RLE data, so FBits has to be read after this call. Unlike
  // TopLeft, the result ignores the origin.
  PrepareAccess();
  return FImage->FBits;
}

void TDIB::Decompress() {
  if (!FImage->FCompressed) return;
  // Other bitmaps sharing the RLE image keep it; this one moves to a decoded copy.
  SetImage(CopyDIBImage(*FImage, FMemoryFlag));
}

void TDIB::Unshare(bool MemoryImage) {
  TDIBSharedImage& img = *FImage;
  if (img.IsEmptyImage()) return;
  // Nothing to do when this bitmap is the sole holder of a plain image of the wanted kind.
  if (img.RefCount() == 1 && !img.FCompressed && img.FMemoryImage == MemoryImage) return;
  // The copy is a heap image just when that is both asked for and the present kind; a DIB section
  // is copied to a section. MakeMemoryImage is the call that turns a section into heap memory.
  SetImage(CopyDIBImage(img, MemoryImage && img.FMemoryImage));
}

void TDIB::MakeDIBSection() {
  if (FImage->IsEmptyImage()) {
    // With no pixels to convert, the wish is stored, and the next SetSize picks it up through
    // MemoryImage().
    FMemoryFlag = false;
    return;
  }
  // An RLE image is a heap block whatever its FMemoryImage says, so it has to be converted too.
  if (!FImage->FMemoryImage && !FImage->FCompressed) return;
  SetImage(CopyDIBImage(*FImage, false));
}

void TDIB::MakeMemoryImage() {
  if (FImage->IsEmptyImage()) {
    FMemoryFlag = true;
    return;
  }
  if (FImage->FMemoryImage && !FImage->FCompressed) return;
  SetImage(CopyDIBImage(*FImage, true));
}

void TDIB::SetColorTable(const TRGBQuad* Entries, int32_t Count) {
  if (Empty()) return;
  // Without a private copy the new colours would appear in each bitmap that shares the image.
  Unshare(FImage->FMemoryImage);
  FImage->StorePalette(Entries, Count);
}

// --- TDIB: size and format ---

void TDIB::SetSize(int32_t Width, int32_t Height, int32_t BitCount) {
  if (BitCount == 15) BitCount = 16;
  if (Width <= 0 || Height <= 0) {
    SetImage(TDIBSharedImage::EmptyImage());
    return;
  }
  TDIBPixelFormat format = FormatForDepth(FNewFormat, BitCount);
  // Same size, depth and field layout: the image and its pixels stay. In the other case a new
  // image is made and the old pixels are not carried over.
  if (Width == FWidth && Height == FHeight && BitCount == FBitCount && format.SameMasks(*FPixelFormat)) return;
  SetImage(TDIBSharedImage::Make(Width, Height, BitCount, format, MemoryImage(), FImage->FPalette));
}

void TDIB::SetWidth(int32_t Value) {
  if (Value <= 0) {
    SetImage(TDIBSharedImage::EmptyImage());
  } else if (Empty()) {
    // An empty bitmap starts at 8 bits with the other side at 1: SetWidth(50) gives 50 x 1, and
    // SetHeight(20) after it 50 x 20.
    SetSize(Value, std::max(FHeight, 1), 8);
  } else {
    SetSize(Value, FHeight, FBitCount);
  }
}

void TDIB::SetHeight(int32_t Value) {
  if (Value <= 0) {
    SetImage(TDIBSharedImage::EmptyImage());
  } else if (Empty()) {
    SetSize(std::max(FWidth, 1), Value, 8);
  } else {
    SetSize(FWidth, Value, FBitCount);
  }
}

void TDIB::SetBitCount(int32_t Value) {
  if (Value == 15) Value = 16;
  if (Value <= 0) {
    SetImage(TDIBSharedImage::EmptyImage());
  } else if (Empty()) {
    SetSize(std::max(FWidth, 1), std::max(FHeight, 1), Value);
  } else if (Value != FBitCount) {
    if (!DIBBitCountValid(Value)) throw EDIBInvalid(SInvalidDIB);
    // Unlike SetSize, this keeps the picture by converting the pixels.
    ConvertTo(Value);
  }
}

void TDIB::Clear() {
  SetImage(TDIBSharedImage::EmptyImage());
  Changed();
}

void TDIB::SetPixelsPerInch(int32_t Value, uint32_t Flags) {
  if (Value == FPixelsPerInch) return;
  // Keeps the divisor at 96 or more. Going from 96 to 144 scales both directions by 1.5.
  const int32_t old = std::max(FPixelsPerInch, 96);
  FPixelsPerInch = std::max(Value, 96);
  Rescale(Flags, double(FPixelsPerInch) / old, double(FPixelsPerInch) / old);
}

// --- Bit-depth conversion ---

namespace {

struct TRGB {
  uint8_t R, G, B;
};

// The leftmost pixel sits in the highest bits of a byte. At 4 bits, X = 3 is bit 12: byte 1, shift
// 0, the low half.
uint32_t ReadIndex(const uint8_t* Row, int32_t X, int32_t Bits) {
  if (Bits == 8) return Row[X];
  int32_t bit = X * Bits;
  int32_t shift = 8 - Bits - (bit & 7);
  return (Row[bit >> 3] >> shift) & ((1u << Bits) - 1);
}

void WriteIndex(uint8_t* Row, int32_t X, int32_t Bits, uint32_t Index) {
  if (Bits == 8) {
    Row[X] = uint8_t(Index);
    return;
  }
  int32_t bit = X * Bits;
  int32_t shift = 8 - Bits - (bit & 7);
  // The mask confines the write to one pixel: its neighbours in the byte survive, and excess high
  // bits of Index are dropped.
  uint8_t mask = uint8_t(((1u << Bits) - 1) << shift);
  Row[bit >> 3] = uint8_t((Row[bit >> 3] & ~mask) | ((Index << shift) & mask));
}

TRGB ReadTrueColor(const uint8_t* Row, int32_t X, int32_t Bits, const TDIBPixelFormat& F) {
  TRGB c{};
  switch (Bits) {
    case 16: F.Unpack(GetLE16(Row + 2 * X), c.R, c.G, c.B); break;
    case 24: c = TRGB{Row[3 * X + 2], Row[3 * X + 1], Row[3 * X]}; break;
    default: c = TRGB{Row[4 * X + 2], Row[4 * X + 1], Row[4 * X]}; break;
  }
  return c;
}

void WriteTrueColor(uint8_t* Row, int32_t X, int32_t Bits, const TDIBPixelFormat& F, TRGB C) {
  switch (Bits) {
    case 16: PutLE16(Row + 2 * X, F.Pack(C.R, C.G, C.B)); break;
    case 24:
      Row[3 * X] = C.B;
      Row[3 * X + 1] = C.G;
      Row[3 * X + 2] = C.R;
      break;
    default:
      Row[4 * X] = C.B;
      Row[4 * X + 1] = C.G;
      Row[4 * X + 2] = C.R;
      // TRGB carries no alpha, so a converted 32-bit pixel is made opaque; 0 would make it
      // transparent.
      Row[4 * X + 3] = 255;
      break;
  }
}

// Target palettes for reducing true colour: black and white, the 16 VGA
// colours, and a 3-3-2 cube whose index is computed directly.
void MakeReductionPalette(int32_t Bits, TRGBQuad* P) {
  static const uint8_t vga[16][3] = {{0, 0, 0},       {128, 0, 0},   {0, 128, 0},   {128, 128, 0},
                                     {0, 0, 128},     {128, 0, 128}, {0, 128, 128}, {192, 192, 192},
                                     {128, 128, 128}, {255, 0, 0},   {0, 255, 0},   {255, 255, 0},
                                     {0, 0, 255},     {255, 0, 255}, {0, 255, 255}, {255, 255, 255}};
  if (Bits == 1) {
    P[0] = TRGBQuad{0, 0, 0, 0};
    P[1] = TRGBQuad{255, 255, 255, 0};
  } else if (Bits == 4) {
    for (int i = 0; i < 16; ++i) P[i] = TRGBQuad{vga[i][2], vga[i][1], vga[i][0], 0};
  } else {
    for (int i = 0; i < 256; ++i) {
      // The index reads as RRRGGGBB. Index 227 (111 000 11) gives red 255, green 0, blue 255.
      P[i] = TRGBQuad{uint8_t((i & 3) * 255 / 3), uint8_t(((i >> 2) & 7) * 255 / 7), uint8_t(((i >> 5) & 7) * 255 / 7), 0};
    }
  }
}

uint32_t NearestIndex(const TRGBQuad* P, int32_t Count, TRGB C, int32_t Bits) {
  // Has to match the cube built by MakeReductionPalette, since P is not consulted here. Grey 128
  // rounds to 4, 4 and 2, which makes index 4 * 32 + 4 * 4 + 2 = 146, the entry (145, 145, 170).
  if (Bits == 8) return uint32_t(((C.R * 7 + 127) / 255) << 5 | ((C.G * 7 + 127) / 255) << 2 | ((C.B * 3 + 127) / 255));
  uint32_t best = 0;
  int32_t bestD = INT32_MAX;
  for (int32_t i = 0; i < Count; ++i) {
    int32_t dr = C.R - P[i].rgbRed, dg = C.G - P[i].rgbGreen, db = C.B - P[i].rgbBlue;
    // Squared distance weighted 3, 4, 2 for red, green and blue. On a tie the lower index stays,
    // because the test below is strict. In black and white, grey 127 goes to black and 128 to
    // white.
    int32_t d = dr * dr * 3 + dg * dg * 4 + db * db * 2;
    if (d < bestD) {
      bestD = d;
      best = uint32_t(i);
    }
  }
  return best;
}

}  // namespace

void TDIB::ConvertTo(int32_t NewBitCount) {
  // Must come before src is taken, because Decompress replaces FImage.
  if (FImage->FCompressed) Decompress();
  FlushIfSection();
  TDIBSharedImage* src = FImage;
  src->Reference();  // the source stays alive while the new image is filled
  TImageGuard hold(src);
  const int32_t sb = src->FBitCount, db = NewBitCount;
  TRGBQuad palette[256];
  std::memcpy(palette, src->FPalette, sizeof palette);
  // Indexed sources keep their own palette; true colour needs a fixed one to be matched against.
  if (db <= 8 && sb > 8) MakeReductionPalette(db, palette);
  TImageGuard dst(TDIBSharedImage::Make(src->FWidth, src->FHeight, db, FormatForDepth(FNewFormat, db),
                                        src->FMemoryImage, palette));
  const int32_t w = src->FWidth;
  for (int32_t y = 0; y < src->FHeight; ++y) {
    const uint8_t* s = src->FBits + intptr_t(y) * src->FWidthBytes;
    uint8_t* d = dst->FBits + intptr_t(y) * dst->FWidthBytes;
    // Clears the padding bytes, and gives WriteIndex defined bits to merge into, since a heap
    // image starts uninitialised.
    std::memset(d, 0, size_t(dst->FWidthBytes));
    for (int32_t x = 0; x < w; ++x) {
      if (sb <= 8 && db <= 8) {
        // Between indexed depths the index itself is copied, so a colour is kept as long as its
        // index fits the new depth.
        WriteIndex(d, x, db, ReadIndex(s, x, sb));
      } else if (sb <= 8) {
        const TRGBQuad& q = src->FPalette[ReadIndex(s, x, sb)];
        WriteTrueColor(d, x, db, dst->FPixelFormat, TRGB{q.rgbRed, q.rgbGreen, q.rgbBlue});
      } else if (db > 8) {
        WriteTrueColor(d, x, db, dst->FPixelFormat, ReadTrueColor(s, x, sb, src->FPixelFormat));
      } else {
        WriteIndex(d, x, db, NearestIndex(palette, 1 << db, ReadTrueColor(s, x, sb, src->FPixelFormat), db));
      }
    }
  }
  SetImage(dst.Take());
}

// --- Origin and clipping ---

void TDIB::SetClipRect(const TRect& R, bool Notify) { FClipRect = R; }

// Rectangles that do not meet come out inverted: 0 to 10 and 20 to 30 give Left 20, Right 10.
// Callers test the result with IsEmpty.
static TRect Intersect(const TRect& A, const TRect& B) {
  return TRect{std::max(A.Left, B.Left), std::max(A.Top, B.Top), std::min(A.Right, B.Right), std::min(A.Bottom, B.Bottom)};
}

bool TDIB::IntersectClipRect(const TRect& R, bool Notify) {
  SetClipRect(Intersect(R, FClipRect), Notify);
  return !FClipRect.IsEmpty();
}

bool TDIB::RectVisible(const TRect& R) const { return !Intersect(R, FClipRect).IsEmpty(); }

// Narrows R and leaves the clip alone; R is overwritten even when the result is false.
bool TDIB::ClipToRect(TRect& R) const {
  R = Intersect(R, FClipRect);
  return !R.IsEmpty();
}

// True when the whole clip lies inside R, that is, when painting R would cover everything the clip
// lets through.
bool TDIB::ClipCovers(const TRect& R) const {
  return FClipRect.Left >= R.Left && FClipRect.Top >= R.Top && FClipRect.Right <= R.Right && FClipRect.Bottom <= R.Bottom;
}

void TDIB::MoveOrigin(int32_t DX, int32_t DY, bool Notify) {
  FOriginX += DX;
  FOriginY += DY;
  UpdateTopLeft();
  // Saturating, so that a clip at the far ends of the range cannot wrap.
  auto shift = [](int32_t V, int32_t D) {
    return int32_t(std::clamp<int64_t>(int64_t(V) - D, INT32_MIN, INT32_MAX));
  };
  // The clip stays on the same pixels: moving the origin by 10 turns a left edge of 0 into -10.
  // Clip parts are stored in image pixels and need no change.
  FClipRect = TRect{shift(FClipRect.Left, DX), shift(FClipRect.Top, DY), shift(FClipRect.Right, DX),
                    shift(FClipRect.Bottom, DY)};
}

// --- Clip parts ---

void TDIB::SetClipParts(const TRect* Parts, int32_t Count) {
  // The origin is added on storing and taken off again in ClipPart, so the parts do not move with
  // it. Null Parts or a count of 0 just drops the old ones.
  FClipParts.clear();
  for (int32_t i = 0; Parts && i < Count; ++i)
    FClipParts.push_back(TRect{Parts[i].Left + FOriginX, Parts[i].Top + FOriginY, Parts[i].Right + FOriginX,
                               Parts[i].Bottom + FOriginY});
}

TRect TDIB::ClipPart(int32_t Index) const {
  // at() throws std::out_of_range for a bad index; a negative one turns into a huge size_t and is
  // caught as well.
  const TRect& a = FClipParts.at(size_t(Index));
  return TRect{a.Left - FOriginX, a.Top - FOriginY, a.Right - FOriginX, a.Bottom - FOriginY};
}

bool TDIB::ClipSourceRect(const TDIB& Dest, int32_t& X, int32_t& Y, TRect& SrcRect) const {
  // 64-bit so that far-off coordinates cannot wrap. The source rectangle is
  // also kept inside this bitmap, so that a copy never reads outside it.
  int64_t l = SrcRect.Left, t = SrcRect.Top, r = SrcRect.Right, b = SrcRect.Bottom, x = X, y = Y;
  // The bitmap's own bounds, relative to its origin like SrcRect. Cutting the left or top edge
  // also moves the target point, so that the remaining pixels land where they would have.
  const int64_t sl = -int64_t(FOriginX), st = -int64_t(FOriginY), sr = sl + FWidth, sbm = st + FHeight;
  if (l < sl) { x += sl - l; l = sl; }
  if (t < st) { y += st - t; t = st; }
  r = std::min(r, sr);
  b = std::min(b, sbm);
  const TRect& c = Dest.FClipRect;
  // Example: source 0 to 50 drawn at X = -20 into a clip from 0 to 25. The left edge becomes 20
  // and x becomes 0; then 0 + 30 exceeds 25, so the right edge becomes 45.
  if (x < c.Left) { l += c.Left - x; x = c.Left; }
  if (y < c.Top) { t += c.Top - y; y = c.Top; }
  if (x + (r - l) > c.Right) r = l + (c.Right - x);
  if (y + (b - t) > c.Bottom) b = t + (c.Bottom - y);
  // X, Y and SrcRect are written below this test, so they are unchanged when the result is false.
  if (r <= l || b <= t) return false;
  X = int32_t(x);
  Y = int32_t(y);
  SrcRect = TRect{int32_t(l), int32_t(t), int32_t(r), int32_t(b)};
  return true;
}

// --- Assignment ---

void TDIB::AssignDIB(const TDIB* Source) {
  if (!Source) {
    SetImage(TDIBSharedImage::EmptyImage());
  } else if (Source != this) {
    // The source's canvas is let go: its next use makes the source's image
    // unique again, so painting on it cannot show through this bitmap.
    if (Source->FCanvas) DIBUnbindCanvas(Source->FCanvas);
    // SetImage consumes a reference, so one is added first. If both bitmaps already share the
    // image, SetImage drops the extra one.
    Source->FImage->Reference();
    SetImage(Source->FImage);
    // Needed for an empty source, where SetImage leaves the flag alone.
    FMemoryFlag = Source->FMemoryFlag;
    FPixelsPerInch = Source->FPixelsPerInch;
  }
  Changed();
}

// --- Scratch pool ---

namespace {
// Marks a pooled bitmap as free when found in FClipRect.Left, so a borrower must not set that
// value itself.
constexpr int32_t PoolFree = INT32_MAX;

TQuickList& Pool() {
  static TQuickList* pool = new TQuickList(true);
  return *pool;
}
}  // namespace

TDIB* GetTempDIB(int32_t Width, int32_t Height, bool MemoryImage) {
  Width = std::max(Width, 1);
  Height = std::max(Height, 1);
  TQuickList& pool = Pool();
  for (int32_t i = 0; i < pool.Count(); ++i) {
    auto* b = static_cast<TDIB*>(pool[i]);
    if (b->FClipRect.Left != PoolFree) continue;
    // A heap bitmap cannot serve a caller who needs a DIB section; a section can serve either
    // request.
    if (b->MemoryImage() && !MemoryImage) continue;
    // A borrower may have moved the origin; each loan starts at (0, 0).
    b->FOriginX = b->FOriginY = 0;
    b->UpdateTopLeft();
    // A larger bitmap is reused as it is and just clipped: one of 300 x 200 lent for 100 x 50 gets
    // the clip (0, 0, 100, 50).
    if (b->Empty() || b->FWidth < Width || b->FHeight < Height || b->FBitCount != 32) {
      bool kind = b->MemoryImage();
      // Lets go of the old pixels before the new ones are made, so that the bitmap does not hold
      // both at once.
      b->SetImage(TDIBSharedImage::EmptyImage());
      b->FMemoryFlag = kind;
      b->SetImage(TDIBSharedImage::Make(Width, Height, 32, TDIBPixelFormat::Default(), kind, nullptr));
    }
    b->FClipRect = TRect{0, 0, Width, Height};
    b->FClipParts.clear();
    return b;
  }
  auto* b = new TDIB(Width, Height, 32, MemoryImage);
  pool.Add(b);
  b->FClipRect = TRect{0, 0, Width, Height};
  return b;
}

void ReleaseTempDIB(TDIB* Bitmap) {
  if (!Bitmap) return;
  // Heap pixels are given up at once, while a DIB section stays with the pooled bitmap for the
  // next loan.
  if (Bitmap->MemoryImage()) {
    Bitmap->SetImage(TDIBSharedImage::EmptyImage());
    Bitmap->FMemoryFlag = true;
  }
  Bitmap->FClipParts.clear();
  Bitmap->FResampleWork.reset();
  Bitmap->FResampleWorkBytes = 0;
  // Has to follow SetImage, which resets the clip and would wipe out the mark.
  Bitmap->FClipRect.Left = PoolFree;
}

void FreeTempDIBs() {
  TQuickList& pool = Pool();
  // Deletes bitmaps still on loan too, so no borrower may hold one at this point.
  for (int32_t i = 0; i < pool.Count(); ++i) delete static_cast<TDIB*>(pool[i]);
  pool.SetCount(0);
}

int32_t TempDIBCount() { return Pool().Count(); }

// --- Portable stand-ins for the Windows half ---

#if !defined(_WIN32)
bool DIBCreateSection(TDIBSharedImage& Image) {
  // No GDI here: a zero-filled heap block plays the DIB section.
  Image.FBits = static_cast<uint8_t*>(std::calloc(std::max<size_t>(size_t(Image.FSizeImage), 1), 1));
  // False makes Make throw. FDC is left null here, so the image's destructor hands the block to
  // std::free.
  return Image.FBits != nullptr;
}
void DIBFreeSection(TDIBSharedImage& Image) { std::free(Image.FBits); }
void DIBReleasePaletteHandle(TDIBSharedImage&) {}
void DIBSetSectionColorTable(TDIBSharedImage&, const TRGBQuad*, int32_t) {}
void DIBGdiFlush() {}
void DIBFreeCanvas(void*& Canvas) { Canvas = nullptr; }
void DIBUnbindCanvas(void*) {}
void DIBLoadOtherFile(TDIB&, const String&) { RaiseDIBInvalid(); }
#endif
