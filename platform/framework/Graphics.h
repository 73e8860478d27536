#pragma once
#include <windows.h>

#include "platform/framework/Classes.h"
#include "util/Types.h"

// GDI drawing objects of the framework: font, pen, brush and the canvas over a
// device context. Each object creates its GDI handle on first use and drops it
// when a property changes; OnChange tells the owner (a canvas, a control).

// System colours: 0xFF000000 plus the system colour index.
constexpr TColor clBlack = 0x000000, clWhite = 0xFFFFFF, clRed = 0x0000FF, clLime = 0x00FF00, clBlue = 0xFF0000;
constexpr TColor clScrollBar = 0xFF000000, clMenu = 0xFF000004, clWindow = 0xFF000005, clWindowText = 0xFF000008,
                 clMenuText = 0xFF000007, clBtnFace = 0xFF00000F, clBtnText = 0xFF000012,
                 clHighlight = 0xFF00000D, clHighlightText = 0xFF00000E;
// A plain 0x00BBGGRR colour: system colours resolved, clNone black.
TColor ColorToRGB(TColor Color);

enum TFontStyle : uint8_t { fsBold = 1, fsItalic = 2, fsUnderline = 4, fsStrikeOut = 8 };
using TFontStyles = uint8_t;

class TGraphicsObject : public TPersistent {
public:
  TNotifyEvent OnChange;

protected:
  void Changed();
};

class TFont : public TGraphicsObject {
public:
  ~TFont() override;
  void Assign(TPersistent* Source) override;

  const String& Name() const { return FName; }
  void SetName(const String& Value);
  // Height in pixels (negative: character height, as LOGFONT).
  int32_t Height() const { return FHeight; }
  void SetHeight(int32_t Value);
  // Size in points at PixelsPerInch.
  int32_t Size() const;
  void SetSize(int32_t Value);
  int32_t PixelsPerInch() const { return FPixelsPerInch; }
  void SetPixelsPerInch(int32_t Value) { FPixelsPerInch = Value > 0 ? Value : 96; }
  TFontStyles Style() const { return FStyle; }
  void SetStyle(TFontStyles Value);
  TColor Color() const { return FColor; }
  void SetColor(TColor Value);
  HFONT Handle();

private:
  void DropHandle();
  String FName = u"Tahoma";
  int32_t FHeight = -11;
  int32_t FPixelsPerInch = 96;
  TFontStyles FStyle = 0;
  TColor FColor = 0;
  HFONT FHandle = nullptr;
};

class TPen : public TGraphicsObject {
public:
  ~TPen() override;
  void Assign(TPersistent* Source) override;
  TColor Color() const { return FColor; }
  void SetColor(TColor Value);
  int32_t Width() const { return FWidth; }
  void SetWidth(int32_t Value);
  HPEN Handle();

private:
  void DropHandle();
  TColor FColor = 0;
  int32_t FWidth = 1;
  HPEN FHandle = nullptr;
};

class TBrush : public TGraphicsObject {
public:
  ~TBrush() override;
  void Assign(TPersistent* Source) override;
  TColor Color() const { return FColor; }
  void SetColor(TColor Value);
  // A clear brush paints nothing.
  bool Clear() const { return FClear; }
  void SetClear(bool Value);
  HBRUSH Handle();

private:
  void DropHandle();
  TColor FColor = 0xFFFFFF;
  bool FClear = false;
  HBRUSH FHandle = nullptr;
};

// A canvas draws on a device context it may or may not own. Descendants that
// make their context on demand (a control's canvas, a bitmap's) override
// CreateHandle; Handle() calls it when no context is bound.
class TCanvas : public TPersistent {
public:
  TCanvas();
  ~TCanvas() override;

  // --- Device context ---
  HDC Handle();
  // Binds a context the canvas does not own (nullptr unbinds); selects the
  // canvas's objects into it and restores the context's own on unbinding.
  void SetHandle(HDC Value);
  bool HandleAllocated() const { return FHandle != nullptr; }

  // --- Objects ---
  TFont* Font() { return &FFont; }
  TPen* Pen() { return &FPen; }
  TBrush* Brush() { return &FBrush; }

  // --- Drawing ---
  void FillRect(const TRect& R);
  void FrameRect(const TRect& R);
  void TextOut(int32_t X, int32_t Y, const String& Text);
  TSize TextExtent(const String& Text);
  void CopyRect(const TRect& Dest, TCanvas* Source, const TRect& SourceRect);
  TRect ClipRect();

  // --- Locking (a canvas used from one thread at a time) ---
  void Lock() { ++FLockCount; }
  void Unlock() { if (FLockCount > 0) --FLockCount; }
  int32_t LockCount() const { return FLockCount; }

protected:
  virtual void CreateHandle() {}
  void SelectObjects();
  void DeselectObjects();

private:
  HDC FHandle = nullptr;
  HGDIOBJ FOldFont = nullptr, FOldPen = nullptr, FOldBrush = nullptr;
  TFont FFont;
  TPen FPen;
  TBrush FBrush;
  int32_t FLockCount = 0;
};
