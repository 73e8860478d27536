#pragma once
#include <windows.h>

#include <cstdint>
#include <vector>

#include "platform/framework/Classes.h"
#include "platform/framework/Graphics.h"
#include "util/Streams.h"
#include "util/Types.h"

// Graphic classes of the framework: the abstract graphic (something that can
// be drawn, streamed, filed and put on the clipboard), the GDI bitmap, the
// picture that holds any graphic, and the registry that maps file extensions
// and clipboard formats to graphic classes.

class TGraphic : public TPersistent {
public:
  TNotifyEvent OnChange;
  bool Modified = false;

  // --- Size and palette ---
  bool Empty() { return GetEmpty(); }
  int32_t Width() { return GetWidth(); }
  int32_t Height() { return GetHeight(); }
  virtual void SetWidth(int32_t Value) = 0;
  virtual void SetHeight(int32_t Value) = 0;
  // The graphic's palette handle, owned by the graphic; nullptr when it has none.
  HPALETTE Palette() { return GetPalette(); }
  // Takes over Value (the graphic deletes it).
  virtual void SetPalette(HPALETTE Value) {
    if (Value) DeleteObject(Value);
  }

  // --- Drawing ---
  virtual void Draw(TCanvas* Canvas, const TRect& R) = 0;

  // A new, empty graphic of this object's own class (what a class reference
  // gives in the framework); nullptr when a class does not offer one.
  virtual TGraphic* NewInstance() { return nullptr; }

  // --- Streams, files, clipboard ---
  virtual void LoadFromStream(TStream& Stream) = 0;
  virtual void SaveToStream(TStream& Stream) = 0;
  // Open the file and use the stream methods; a file that cannot be opened raises EStreamError.
  virtual void LoadFromFile(const String& FileName);
  virtual void SaveToFile(const String& FileName);
  virtual void LoadFromClipboardFormat(uint16_t Format, HANDLE Data, HPALETTE Palette) = 0;
  // Data is a global memory block or GDI handle the clipboard takes over.
  virtual void SaveToClipboardFormat(uint16_t& Format, HANDLE& Data, HPALETTE& Palette) = 0;
  // The binary property of form descriptions; by default the stream format.
  virtual void ReadData(TStream& Stream) { LoadFromStream(Stream); }
  virtual void WriteData(TStream& Stream) { SaveToStream(Stream); }

protected:
  virtual bool GetEmpty() = 0;
  virtual int32_t GetWidth() = 0;
  virtual int32_t GetHeight() = 0;
  virtual HPALETTE GetPalette() { return nullptr; }
  virtual void Changed();
};

// A class reference: makes a new, empty instance of a graphic class.
using TGraphicClass = TGraphic* (*)();

// --- Registry ---
// Extensions are given without the dot and compared case-insensitively.
void RegisterFileFormat(const String& Extension, const String& Description, TGraphicClass Class);
void RegisterClipboardFormat(uint16_t Format, TGraphicClass Class);
// Removes every extension and clipboard format of Class.
void UnregisterGraphicClass(TGraphicClass Class);
TGraphicClass GraphicClassForExtension(const String& Extension);
TGraphicClass GraphicClassForClipboardFormat(uint16_t Format);
String GraphicFileDescription(const String& Extension);

// --- GDI bitmap ---
class TBitmapCanvas;

// A bitmap held as a GDI DIB section, bottom-up as GDI makes it, of 1, 4, 8,
// 16, 24 or 32 bits per pixel. Streams are BMP files; the clipboard format is CF_BITMAP.
class TBitmap : public TGraphic {
public:
  TBitmap() = default;
  ~TBitmap() override;

  void Assign(TPersistent* Source) override;
  void Draw(TCanvas* Canvas, const TRect& R) override;
  TGraphic* NewInstance() override { return new TBitmap(); }
  TCanvas* Canvas();

  // --- Size and format ---
  void SetSize(int32_t Width, int32_t Height);
  void SetWidth(int32_t Value) override { SetSize(Value, FHeight); }
  void SetHeight(int32_t Value) override { SetSize(FWidth, Value); }
  int32_t PixelFormat() const { return FBitCount; }
  // 1, 4, 8, 16 (5-5-5), 24 or 32; the pixels are dropped.
  void SetPixelFormat(int32_t BitCount);
  // The three colour masks of a bit-field section; false for other sections.
  bool BitFields(uint32_t& R, uint32_t& G, uint32_t& B) const;
  HBITMAP Handle() const { return FHandle; }
  void SetPalette(HPALETTE Value) override;

  // --- Streams and clipboard ---
  void LoadFromStream(TStream& Stream) override;
  void SaveToStream(TStream& Stream) override;
  void LoadFromClipboardFormat(uint16_t Format, HANDLE Data, HPALETTE Palette) override;
  void SaveToClipboardFormat(uint16_t& Format, HANDLE& Data, HPALETTE& Palette) override;

protected:
  bool GetEmpty() override { return FHandle == nullptr; }
  int32_t GetWidth() override { return FWidth; }
  int32_t GetHeight() override { return FHeight; }
  HPALETTE GetPalette() override;

private:
  friend class TBitmapCanvas;
  // Makes the section from a BITMAPINFO block (header, masks, colour table).
  void MakeSection(const std::vector<uint8_t>& Info, int32_t Width, int32_t Height, int32_t BitCount);
  void FreeSection();
  HDC DC();

  HBITMAP FHandle = nullptr;
  HDC FDC = nullptr;
  HGDIOBJ FOldBitmap = nullptr;
  void* FBits = nullptr;
  std::vector<uint8_t> FInfo;
  int32_t FWidth = 0, FHeight = 0, FBitCount = 24;
  HPALETTE FPalette = nullptr;
  TBitmapCanvas* FCanvas = nullptr;
};

// --- Picture ---

// Holds one graphic of any registered class and loads files by extension.
class TPicture : public TPersistent {
public:
  TPicture() = default;
  ~TPicture() override;

  TGraphic* Graphic() const { return FGraphic; }
  // Copies Value into a new graphic of the same kind (nullptr clears).
  void SetGraphic(TGraphic* Value);
  // The held graphic when it is a bitmap; otherwise it is replaced by an empty bitmap.
  TBitmap* Bitmap();
  int32_t Width() const { return FGraphic ? FGraphic->Width() : 0; }
  int32_t Height() const { return FGraphic ? FGraphic->Height() : 0; }

  // An unknown extension raises EInvalidGraphic; the picture then keeps its graphic.
  void LoadFromFile(const String& FileName);
  void SaveToFile(const String& FileName);
  void Assign(TPersistent* Source) override;

  TNotifyEvent OnChange;

private:
  void Take(TGraphic* Graphic);
  TGraphic* FGraphic = nullptr;
};
