#pragma once
#include <algorithm>
#include <cassert>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "graphics/DIBErrors.h"
#include "util/Streams.h"
#include "util/Types.h"
#include "graphics/PixelModes.h"

// TDIB: the bitmap every control paints into. Its pixels live in a reference-
// counted TDIBSharedImage, either plain heap memory or (Windows) a GDI DIB
// section; rows are top-down, the stride is WidthBytes, and 32-bit pixels are
// 0xAARRGGBB with premultiplied colour. Coordinates of the drawing operations
// are relative to the origin (OriginX, OriginY) and clipped to ClipRect.
//
// In the Windows build TDIB is a framework graphic (TGraphic); the portable
// build keeps the same class on a small base that only signals changes. In the
// portable build a "DIB section" is heap memory flagged as such, so that the
// image kinds behave alike in both builds.

#if defined(_WIN32)
#include "platform/framework/Pictures.h"
using TDIBGraphicBase = TGraphic;
#define QV_GRAPHIC_OVERRIDE override
#else
#define QV_GRAPHIC_OVERRIDE
class TDIBGraphicBase {
public:
  TDIBGraphicBase() = default;
  virtual ~TDIBGraphicBase() = default;
  TDIBGraphicBase(const TDIBGraphicBase&) = delete;
  TDIBGraphicBase& operator=(const TDIBGraphicBase&) = delete;
  std::function<void(TDIBGraphicBase* Sender)> OnChange;

protected:
  virtual void Changed() {
    if (OnChange) OnChange(this);
  }
};
#endif

// --- Colours ---

// TColor 0x00BBGGRR <-> TDIBColor 0xAARRGGBB: red and blue swap, the top byte stays.
constexpr TDIBColor ColorToDIB(TColor C) {
  return (C & 0xFF00FF00u) | ((C & 0xFFu) << 16) | ((C >> 16) & 0xFFu);
}
constexpr TDIBColor ColorToDIBOpaque(TColor C) { return ColorToDIB(C) | 0xFF000000u; }

struct TRGBQuad {
  uint8_t rgbBlue = 0, rgbGreen = 0, rgbRed = 0, rgbReserved = 0;
  constexpr bool operator==(const TRGBQuad&) const = default;
};
static_assert(sizeof(TRGBQuad) == 4);

// --- Pixel formats ---

// Bit fields of 16-bit (and, trivially, 24/32-bit) pixels. Unpacking
// replicates the top bits of a field into its low bits.
struct TDIBPixelFormat {
  int32_t RBitMask = 0, GBitMask = 0, BBitMask = 0;
  int32_t RBitCount = 0, GBitCount = 0, BBitCount = 0;
  int32_t RShift = 0, GShift = 0, BShift = 0;
  int32_t RBitCount2 = 0, GBitCount2 = 0, BBitCount2 = 0;

  // Field widths of 0..8 bits with G + B >= 8 (so that every shift is a left
  // or right shift as the formulas have it); others are refused (false).
  [[nodiscard]] static bool FromCounts(int32_t R, int32_t G, int32_t B, TDIBPixelFormat& Format);
  [[nodiscard]] static bool FromMasks(uint32_t RMask, uint32_t GMask, uint32_t BMask, TDIBPixelFormat& Format);
  static TDIBPixelFormat Counts(int32_t R, int32_t G, int32_t B);  // for known-good constants
  static TDIBPixelFormat Default() { return Counts(8, 8, 8); }
  static TDIBPixelFormat RGB555() { return Counts(5, 5, 5); }

  uint32_t Pack(uint8_t R, uint8_t G, uint8_t B) const {
    return ((uint32_t(R) << RShift) & uint32_t(RBitMask)) | ((uint32_t(G) << GShift) & uint32_t(GBitMask)) |
           ((uint32_t(B) >> BShift) & uint32_t(BBitMask));
  }
  void Unpack(uint32_t V, uint8_t& R, uint8_t& G, uint8_t& B) const {
    uint32_t r = (V & uint32_t(RBitMask)) >> RShift;
    r |= r >> RBitCount2;
    uint32_t g = (V & uint32_t(GBitMask)) >> GShift;
    g |= g >> GBitCount2;
    uint32_t b = (V & uint32_t(BBitMask)) << BShift;
    b |= b >> BBitCount2;
    R = uint8_t(r);
    G = uint8_t(g);
    B = uint8_t(b);
  }
  bool SameMasks(const TDIBPixelFormat& O) const {
    return RBitMask == O.RBitMask && GBitMask == O.GBitMask && BBitMask == O.BBitMask;
  }
};
static_assert(sizeof(TDIBPixelFormat) == 48);

// Stride of a row: whole 32-bit words.
constexpr int64_t DIBWidthBytes(int64_t Width, int32_t BitCount) { return ((Width * BitCount + 31) / 32) * 4; }

// Upper bounds for any image: 32768 pixels per side and 2^26 pixels in all
// (256 MiB at 32 bits). Files that claim more are refused before anything is allocated.
constexpr int32_t MaxDIBSide = 32768;
constexpr int64_t MaxDIBPixels = int64_t(1) << 26;
bool DIBSizeAllowed(int64_t Width, int64_t Height);
// 1, 4, 8, 16, 24 or 32 (15 counts as 16 with 5-5-5 fields).
bool DIBBitCountValid(int32_t BitCount);

// --- Shared images ---

// The pixel memory and header of one or more bitmaps. The global empty image
// (0 x 0) lives as long as the process and is never freed.
class TDIBSharedImage {
public:
  ~TDIBSharedImage();
  TDIBSharedImage(const TDIBSharedImage&) = delete;
  TDIBSharedImage& operator=(const TDIBSharedImage&) = delete;

  static TDIBSharedImage* EmptyImage();
  // A new image (one reference). Raises EDIBOutOfResources when the pixel
  // memory or the DIB section cannot be made; nothing is left behind.
  static TDIBSharedImage* Make(int32_t Width, int32_t Height, int32_t BitCount, const TDIBPixelFormat& Format,
                               bool MemoryImage, const TRGBQuad* Palette, int32_t CompressedBytes = 0,
                               int32_t Compression = 0);

  void Reference() {
    if (!IsEmptyImage()) ++FRefCount;
  }
  void Release();
  int32_t RefCount() const { return FRefCount; }
  bool IsEmptyImage() const { return this == EmptyImage(); }

  int32_t FBitCount = 0;
  uint8_t* FBitmapInfo = nullptr;
  int32_t FBitmapInfoSize = 0;
  TRGBQuad FPalette[256] = {};
  int32_t FPaletteOffset = 40;
  void* FDC = nullptr;  // HDC, HBITMAP, HBITMAP, HPALETTE in the Windows build
  void* FBitmap = nullptr;
  void* FOldBitmap = nullptr;
  void* FPaletteHandle = nullptr;
  int32_t FColorCount = 0;
  uint8_t* FBits = nullptr;
  TDIBPixelFormat FPixelFormat = TDIBPixelFormat::Default();
  int32_t FSizeImage = 0;
  int32_t FWidthBytes = 0, FWidth = 0, FHeight = 0;
  bool FPaletteChanged = false;
  bool FCompressed = false;  // FBits holds FCompressedSize bytes of RLE data
  bool FMemoryImage = true;
  int32_t FCompressedSize = 0;
  int32_t FCompression = 0;  // 1 RLE8, 2 RLE4 while compressed

  // Writes the palette entries into BitmapInfo (and the DIB section's table).
  void StorePalette(const TRGBQuad* Entries, int32_t Count);

private:
  TDIBSharedImage() = default;
  void WriteHeader();
  int32_t FRefCount = 1;
};

// --- The bitmap ---

class TDIB;
TDIB* GetTempDIB(int32_t Width, int32_t Height, bool MemoryImage = true);
void ReleaseTempDIB(TDIB* Bitmap);
// A new image with Source's pixels (RLE data decoded), of the given memory kind.
TDIBSharedImage* CopyDIBImage(TDIBSharedImage& Source, bool MemoryImage);

enum TDIBPixelMode : uint8_t { pxNormal, pxAdd, pxSubtract, pxChannel };

class TDIB : public TDIBGraphicBase {
public:
  TDIB();
  // CreateSize: sides below 1 become 1; format 8-8-8, zero palette. A DIB
  // section starts zero-filled, heap memory is not cleared.
  TDIB(int32_t Width, int32_t Height, int32_t BitCount, bool MemoryImage);
  // CreateCopy: same size, depth, kind, palette and format; with CopyPixels the pixels too.
  TDIB(TDIB& Source, bool CopyPixels);
  ~TDIB() override;

  // --- Size and format ---
  void SetSize(int32_t Width, int32_t Height, int32_t BitCount);
  void SetWidth(int32_t Value) QV_GRAPHIC_OVERRIDE;
  void SetHeight(int32_t Value) QV_GRAPHIC_OVERRIDE;
  void SetBitCount(int32_t Value);
  // Replaces the 16-bit field layout used when the image is next made.
  void SetPixelFormat(const TDIBPixelFormat& Format) { FNewFormat = Format; }
  void Clear();
  int32_t PixelsPerInch() const { return FPixelsPerInch; }
  // Values below 96 count as 96; the bitmap is resampled by new / old (Rescale with Flags).
  void SetPixelsPerInch(int32_t Value, uint32_t Flags = 0);

  bool Empty() const { return FImage->FSizeImage == 0; }
  int32_t Width() const { return FWidth; }
  int32_t Height() const { return FHeight; }
  int32_t BitCount() const { return FBitCount; }
  int32_t BytesPerPixel() const { return FBytesPerPixel; }
  int32_t WidthBytes() const { return FWidthBytes; }
  TDIBSharedImage* Image() const { return FImage; }
  const TDIBPixelFormat& PixelFormat() const { return *FPixelFormat; }
  const uint8_t* BitmapInfo() const { return FImage->FBitmapInfo; }
  const TRGBQuad* ColorTable() const { return FImage->FPalette; }
  // Installs palette entries (the image is made unique first).
  void SetColorTable(const TRGBQuad* Entries, int32_t Count);

  // --- Pixel access (GdiFlush first for DIB sections; RLE data is decoded first) ---
  uint8_t* Bits();
  uint8_t* TopLeft();
  uint8_t* ScanLine(int32_t Y);
  uint8_t* PixelPtr(int32_t X, int32_t Y);

  // --- Memory kind and sharing ---
  bool MemoryImage() const { return FImage->IsEmptyImage() ? FMemoryFlag : FImage->FMemoryImage; }
  bool Compressed() const { return FImage->FCompressed; }
  void MakeDIBSection();
  void MakeMemoryImage();
  void Unshare(bool MemoryImage);

  // --- Origin and clipping (rectangles relative to the origin) ---
  int32_t OriginX() const { return FOriginX; }
  int32_t OriginY() const { return FOriginY; }
  TRect BoundsRect() const { return TRect{0, 0, FWidth, FHeight}; }
  const TRect& ClipRect() const { return FClipRect; }
  void SetClipRect(const TRect& R, bool Notify = true);
  bool IntersectClipRect(const TRect& R, bool Notify = true);
  bool ClipIsEmpty() const { return FClipRect.IsEmpty(); }
  bool RectVisible(const TRect& R) const;
  bool ClipToRect(TRect& R) const;
  bool ClipCovers(const TRect& R) const;
  void MoveOrigin(int32_t DX, int32_t DY, bool Notify = true);
  bool ClipSourceRect(const TDIB& Dest, int32_t& X, int32_t& Y, TRect& SrcRect) const;

  // --- Clip parts: a clip made of several rectangles ---
  // For painting into a region that is not one rectangle. While parts are
  // set, the operations that cover large areas (FillRect, GradientFill, and
  // DrawTo, DrawAlpha and BlendTo into this bitmap) write only pixels that
  // lie in one of the parts as well as in ClipRect; every other operation
  // keeps to ClipRect alone, which stays what painting code reads. Parts are
  // given relative to the origin and kept on the pixels (MoveOrigin leaves
  // them on the same pixels); replacing the image, lending the bitmap from
  // the pool and giving it back drop them. A count of 0 drops them.
  void SetClipParts(const TRect* Parts, int32_t Count);
  int32_t ClipPartCount() const { return int32_t(FClipParts.size()); }
  TRect ClipPart(int32_t Index) const;  // relative to the origin
  // Exchanges the parts with Other, as kept (for a painter that sets its own
  // parts and gives the caller's back afterwards).
  void SwapClipParts(std::vector<TRect>& Other) { FClipParts.swap(Other); }

  // --- Pixel procedures' state (the operations themselves live with the pixel operations) ---
  TDIBPixelMode PixelMode() const { return FPixelMode; }
  int32_t ChannelIndex() const { return FChannelIndex; }
  bool PremultiplyOnLoad = true;
  uint8_t PatternOriginX = 0, PatternOriginY = 0;
  int32_t TrimLeft = 0, TrimTop = 0;

  // --- Assignment ---
  // Shares Source's image (no pixels are copied); nullptr makes this empty.
  void AssignDIB(const TDIB* Source);

  // --- Streams and files ---
  // The "DIB" stream format: BitmapInfo then the pixels, top-down; nothing for an empty bitmap.
  void ReadData(TStream& Stream) QV_GRAPHIC_OVERRIDE;
  void WriteData(TStream& Stream) QV_GRAPHIC_OVERRIDE;
  void LoadFromStream(TStream& Stream) QV_GRAPHIC_OVERRIDE;
  void SaveToStream(TStream& Stream) QV_GRAPHIC_OVERRIDE;
  // By extension: .BMP, .PNG, .TGA here; other extensions through the picture registry (Windows).
  void LoadFromFile(const String& FileName) QV_GRAPHIC_OVERRIDE;
  void SaveToFile(const String& FileName) QV_GRAPHIC_OVERRIDE;
  void LoadFromPNG(TStream& Stream);
  void SaveToPNG(TStream& Stream, bool Fastest = false);
  void LoadFromTGA(TStream& Stream);

  // --- Text through a TQuickFont (bodies with the font, graphics/QuickFont.cpp) ---
  void TextOutF(class TQuickFont& Font, const String& Text, struct TRectF& R, uint32_t Flags, TDIBColor Color,
                int32_t Opacity);
  void TextOut(class TQuickFont& Font, const String& Text, TRect& R, uint32_t Flags, TDIBColor Color, int32_t Opacity);
  // --- Pixel operations ---
  // Coordinates relative to the origin; every operation but Premultiply and
  // Unpremultiply first intersects its rectangle with the clip rectangle (and
  // the bitmap) and does nothing when that is empty. Alphas run 0..256.
  using TGetPixelProc = TDIBColor (TDIB::*)(int32_t X, int32_t Y);
  using TSetPixelProc = void (TDIB::*)(int32_t X, int32_t Y, TDIBColor Color);
  using TBlendPixelProc = void (TDIB::*)(int32_t X, int32_t Y, TDIBColor Color, int32_t Alpha);
  // The three procedures of one PixelMode, per kind of pixel (other, 24-bit, 32-bit).
  struct TPixelProcs {
    TGetPixelProc Get[3];
    TSetPixelProc Set[3];
    TBlendPixelProc Blend[3];
  };
  // Stores the mode (unknown values act as pxNormal) and re-binds the procedures.
  void SetPixelMode(TDIBPixelMode Mode);
  // The byte pxChannel touches: 0 blue .. 3 alpha.
  void SetChannelIndex(int32_t Index) { FChannelIndex = Index & 3; }
  // Bound per PixelMode and bit count; points outside the bitmap read 0 and write nothing.
  TDIBColor GetPixel(int32_t X, int32_t Y) { return (this->*FPixelProcs->Get[PixelKind()])(X, Y); }
  void SetPixel(int32_t X, int32_t Y, TDIBColor Color) { (this->*FPixelProcs->Set[PixelKind()])(X, Y, Color); }
  void BlendPixel(int32_t X, int32_t Y, TDIBColor Color, int32_t Alpha) {
    (this->*FPixelProcs->Blend[PixelKind()])(X, Y, Color, Alpha);
  }
  void SetPixelClipped(int32_t X, int32_t Y, TDIBColor Color);

  void FillRect(const TRect& R, TDIBColor Color, int32_t Alpha = 256);
  void FrameRect(const TRect& R, TDIBColor Color, int32_t Alpha, int32_t Width);
  void BevelFrame(const TRect& R, TDIBColor TopLeftColor, TDIBColor BottomRightColor, int32_t Alpha);
  void FrameAndFill(const TRect& R, TDIBColor FrameColor, TDIBColor FillColor, int32_t Alpha, int32_t Width);
  void FillRectF(const TFloatRect& RF, TDIBColor Color, int32_t Alpha, int32_t Curve);
  void GradientFill(const TRect& R, TDIBColor Color1, TDIBColor Color2, int32_t Alpha, uint32_t Flags = 0);
  void PatternFill(const TRect& R, TDIBColor Color1, TDIBColor Color2, TDIBColor Color3, int32_t Kind);
  void FillRoundRect(const TRect& R, int32_t Radius, TDIBColor Color, int32_t Alpha, bool TopLeft = true,
                     bool TopRight = true, bool BottomLeft = true, bool BottomRight = true);
  void GradientRoundRect(const TRect& R, int32_t Radius, TDIBColor Color1, TDIBColor Color2, int32_t Alpha,
                         bool TopLeft = true, bool TopRight = true, bool BottomLeft = true, bool BottomRight = true);
  void FrameRoundRect(const TRect& R, int32_t Radius, int32_t Width, TDIBColor Color, int32_t Alpha,
                      bool TopLeft = true, bool TopRight = true, bool BottomLeft = true, bool BottomRight = true);
  // Float alphas 0..1.
  void FillDisk(TDIBColor Color, float CX, float CY, float InnerRadius, float Radius, float Alpha);
  void FillDiskSubpixel(TDIBColor Color, float CX, float CY, float InnerRadius, float Radius, float Alpha);
  void FillConicDisk(TDIBColor Color, float Cycles, float CX, float CY, float InnerRadius, float Radius, float Alpha,
                     uint32_t Flags, float AngleOffset, float RippleFrequency, float RippleDepth, float Bias);
  void FillGlow(TDIBColor Color, float CX, float CY, float Radius, float Aspect, float Alpha, int32_t Shape);

  void SetAlphaOpaque(const TRect& R);
  void Premultiply(const TRect& R);
  void Unpremultiply(const TRect& R);
  void Multiply(const TRect& R, float Factor);
  void AddValue(const TRect& R, int32_t Amount);
  void BoxBlur(const TRect& R, TPoint MaskSize, TPoint Anchor);

  void DrawTo(TDIB& Dest, int32_t X, int32_t Y, const TRect& SrcRect);
  void DrawAlpha(TDIB& Dest, int32_t X, int32_t Y, const TRect& SrcRect, int32_t Alpha);
  void BlendTo(TDIB& Dest, int32_t X, int32_t Y, const TRect& SrcRect, int32_t Alpha = 256);
  void CompositeTo(TDIB& Src2, int32_t Src2X, int32_t Src2Y, TDIB& Dest, int32_t DestX, int32_t DestY,
                   const TRect& SrcRect, int32_t AlphaType, int32_t Alpha1, int32_t Alpha2);
  // (X, Y) is the top-left of the bordered block in Dest.
  void CopyWithBorder(TDIB& Dest, int32_t X, int32_t Y, const TRect& SrcRect, const TEdges& Borders, bool Replicate);
  void Resample(TDIB& Src, const TRect& SrcRect, int32_t Interpolation, double ScaleX, double ScaleY, double ShiftX,
                double ShiftY, const TRect& DstRect);
  // Virtual: an image strip resamples each of its images on its own.
  virtual void Rescale(uint32_t Flags, double ScaleX, double ScaleY);
  // Mode 0: new margins filled with Color; mode 1: edge pixels repeated.
  void ResizeCanvas(const TEdges& Margins, int32_t Mode, TDIBColor Color);
  void TrimEmptyBorders();
#if defined(_WIN32)
  void DrawToDC(HDC DC, int32_t X, int32_t Y, const TRect& SrcRect);
  void AlphaBlendToDC(HDC DC, int32_t X, int32_t Y, const TRect& SrcRect, int32_t Alpha);
#endif

protected:
  // Rescale's work: the bitmap becomes NewWidth x NewHeight and each source
  // part (absolute pixels) is resampled into its destination part alone.
  void RescaleParts(uint32_t Flags, double ScaleX, double ScaleY, int32_t NewWidth, int32_t NewHeight,
                    const TRect* SrcParts, const TRect* DstParts, int32_t Count);

private:
  int PixelModeOrNormal() const { return FPixelMode <= pxChannel ? FPixelMode : pxNormal; }
  // Gradient rows of Part (clipped here), t and colours taken over Full.
  void GradientPart(const TRect& Full, const TRect& Part, TDIBColor Color1, TDIBColor Color2, int32_t Alpha,
                    uint32_t Flags);
  void ResampleAbs(TDIB& Src, const TRect& SrcAbs, int32_t Interpolation, double ScaleX, double ScaleY,
                   double ShiftX, double ShiftY, const TRect& DstAbs);
  int PixelKind() const { return FBytesPerPixel == 4 ? 2 : FBytesPerPixel == 3 ? 1 : 0; }
  // R relative to the origin, cut to the clip rectangle and the bitmap.
  bool ClipToPaint(TRect& R) const;
  // R relative to the origin, cut to the bitmap only.
  bool ClipToBitmap(TRect& R) const;
  bool InBitmap(int32_t X, int32_t Y) const {
    return uint32_t(X + FOriginX) < uint32_t(FWidth) && uint32_t(Y + FOriginY) < uint32_t(FHeight);
  }
  template <int Mode> TDIBColor GetPixel32(int32_t X, int32_t Y);
  template <int Mode> void SetPixel32(int32_t X, int32_t Y, TDIBColor Color);
  template <int Mode> void BlendPixel32(int32_t X, int32_t Y, TDIBColor Color, int32_t Alpha);
  template <int Mode> TDIBColor GetPixel24(int32_t X, int32_t Y);
  template <int Mode> void SetPixel24(int32_t X, int32_t Y, TDIBColor Color);
  template <int Mode> void BlendPixel24(int32_t X, int32_t Y, TDIBColor Color, int32_t Alpha);
  TDIBColor GetPixelOther(int32_t X, int32_t Y);
  void SetPixelOther(int32_t X, int32_t Y, TDIBColor Color);
  void BlendPixelOther(int32_t X, int32_t Y, TDIBColor Color, int32_t Alpha);
  friend struct TDIBPixelOps;
  const TPixelProcs* FPixelProcs = &PixelProcTable[0];
  static const TPixelProcs PixelProcTable[4];

public:

#if defined(_WIN32)
  // --- Framework graphic (Windows) ---
  void Assign(TPersistent* Source) override;
  void Draw(TCanvas* ACanvas, const TRect& R) override;
  // A canvas on the image's DC; a heap image becomes a DIB section first and
  // the image is made unique, as the canvas is there to paint with.
  TCanvas* Canvas();
  // The cached palette handle; nullptr for images without a palette.
  HPALETTE Palette();
  // Takes the palette's 256 entries and deletes the handle.
  void SetPalette(HPALETTE Value) override;
  void LoadFromClipboardFormat(uint16_t Format, HANDLE Data, HPALETTE Palette) override;
  void SaveToClipboardFormat(uint16_t& Format, HANDLE& Data, HPALETTE& Palette) override;
  HDC DC() const { return static_cast<HDC>(FImage->FDC); }
  TGraphic* NewInstance() override { return new TDIB(); }

protected:
  void AssignTo(TPersistent* Dest) override;
  bool GetEmpty() override { return Empty(); }
  int32_t GetWidth() override { return FWidth; }
  int32_t GetHeight() override { return FHeight; }
  HPALETTE GetPalette() override { return Palette(); }
#endif

private:
  friend TDIB* GetTempDIB(int32_t Width, int32_t Height, bool MemoryImage);
  friend void ReleaseTempDIB(TDIB* Bitmap);
  friend TDIBSharedImage* CopyDIBImage(TDIBSharedImage& Source, bool MemoryImage);
  friend class TDIBCanvas;

  // Makes Image the bitmap's image (taking over the caller's reference).
  void SetImage(TDIBSharedImage* Image);
  void UpdateTopLeft();
  uint8_t* PrepareAccess();
  void Decompress();
  void ConvertTo(int32_t NewBitCount);
  void LoadDIB(TStream& Stream, int64_t PixelOffset);
  void DetachCanvas();
  void FlushIfSection() const;

  TDIBSharedImage* FImage = nullptr;
  uint8_t* FTopLeft = nullptr;
  void* FCanvas = nullptr;  // TDIBCanvas in the Windows build
  int32_t FOriginX = 0, FOriginY = 0;
  int32_t FBitCount = 0, FBytesPerPixel = 0, FWidthBytes = 0, FWidth = 0, FHeight = 0;
  const TDIBPixelFormat* FPixelFormat = nullptr;
  TDIBPixelFormat FNewFormat = TDIBPixelFormat::Default();
  int32_t FPixelsPerInch = 96;
  TDIBPixelMode FPixelMode = pxNormal;
  int32_t FChannelIndex = 0;
  TRect FClipRect;
  // Clip parts in pixels of the image (not relative to the origin).
  std::vector<TRect> FClipParts;
  // Runs Op once per clip part, with ClipRect narrowed to it and the parts
  // set aside meanwhile; false (and Op not run) when there are none.
  template <class TOp> bool EachClipPart(TOp&& Op);
  // The kind of memory the next image gets while the bitmap is empty.
  bool FMemoryFlag = true;
  // The resize's work buffer, kept from call to call so that the resize
  // finds its tables there while the geometry repeats and the memory is not
  // touched afresh each time. Never shared or copied; freed with the bitmap,
  // when the pool takes it back, and after a call that needed more than
  // ResampleAbs keeps.
  std::unique_ptr<uint8_t[]> FResampleWork;
  size_t FResampleWorkBytes = 0;
};

#if defined(_WIN32)
// --- Palette cache (process-wide) ---

// Logical palettes shared by every image with the same entries, counted.
class TPaletteManager {
public:
  static TPaletteManager& Instance();
  ~TPaletteManager();
  // A palette for Count RGBQUAD entries: an existing one gains a reference.
  HPALETTE Acquire(const TRGBQuad* Entries, int32_t Count);
  // Drops one reference of Handle (clearing it); the last one frees the palette.
  void Release(HPALETTE& Handle);
  int32_t ItemCount() const { return int32_t(FItems.size()); }
  void Clear();

private:
  struct TPaletteItem {
    int32_t Checksum = 0;
    HPALETTE Handle = nullptr;
    TRGBQuad Entries[256] = {};
    int32_t Count = 0;
    int32_t RefCount = 0;
  };
  std::vector<TPaletteItem*> FItems;
};
#endif

// --- Scratch pool (process-wide, user-interface thread) ---

// GetTempDIB (declared above): a 32-bit bitmap at least Width x Height with
// clip (0, 0, Width, Height) and origin (0, 0); its pixels are whatever was
// left in it. ReleaseTempDIB gives it back (nullptr is ignored).
// Frees every pooled bitmap (unit shutdown).
void FreeTempDIBs();
int32_t TempDIBCount();

// --- Hot accessors ---

inline uint8_t* TDIB::PrepareAccess() {
  if (FImage->FCompressed) Decompress();
  FlushIfSection();
  return FTopLeft;
}

inline uint8_t* TDIB::TopLeft() { return PrepareAccess(); }

inline uint8_t* TDIB::ScanLine(int32_t Y) {
  assert(Y + FOriginY >= 0 && Y + FOriginY < FHeight);
  return PrepareAccess() + intptr_t(Y) * FWidthBytes;
}

inline uint8_t* TDIB::PixelPtr(int32_t X, int32_t Y) {
  assert(X + FOriginX >= 0 && X + FOriginX < FWidth && Y + FOriginY >= 0 && Y + FOriginY < FHeight);
  return PrepareAccess() + intptr_t(Y) * FWidthBytes + intptr_t(X) * FBytesPerPixel;
}

template <class TOp> bool TDIB::EachClipPart(TOp&& Op) {
  if (FClipParts.empty()) return false;
  struct TRestore {
    TDIB& B;
    TRect Clip;
    std::vector<TRect> Parts;
    ~TRestore() {
      B.FClipRect = Clip;
      B.FClipParts.swap(Parts);
    }
  } keep{*this, FClipRect, {}};
  keep.Parts.swap(FClipParts);
  for (const TRect& a : keep.Parts) {
    const TRect p{std::max(a.Left - FOriginX, keep.Clip.Left), std::max(a.Top - FOriginY, keep.Clip.Top),
                  std::min(a.Right - FOriginX, keep.Clip.Right), std::min(a.Bottom - FOriginY, keep.Clip.Bottom)};
    if (p.Left >= p.Right || p.Top >= p.Bottom) continue;
    FClipRect = p;
    Op();
  }
  return true;
}
