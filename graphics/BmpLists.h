#pragma once
#include <cstdint>

#include "graphics/DIBmp.h"

#if defined(_WIN32)
#include "platform/framework/Classes.h"
#endif

// TDIBmp: a TDIB holding a horizontal strip of equally wide images (the states
// of a button glyph, the frames of an animation) that draws itself with alpha.
// CVCount > 0 is the number of images; CVCount <= 0 the width of each image in
// pixels. TDIBmpList (Windows) is the component that owns one strip so that
// several controls share it through a form description.

enum TDIBmpDrawMode : uint8_t { dmNormal, dmTransparent, dmBlend, dmAlphaBlend };

// The size a strip takes when resampled by (ScaleX, ScaleY): the image width
// scales, the image count stays, and the fixed-width form keeps its form.
struct TStripScaledSize {
  int32_t ImageWidth = 0, Width = 0, Height = 0, CVCount = 1;
};

class TDIBmp : public TDIB {
public:
  TDIBmp() = default;
  TDIBmp(int32_t Width, int32_t Height, int32_t BitCount, bool MemoryImage)
      : TDIB(Width, Height, BitCount, MemoryImage) {}

  // --- Strip geometry ---
  int32_t CVCount() const { return FCVCount; }
  // Stores the value and signals a change; the bitmap's size stays.
  void SetCVCount(int32_t Value);
  TDIBmpDrawMode DrawMode() const { return FDrawMode; }
  void SetDrawMode(TDIBmpDrawMode Value) { FDrawMode = Value; }

  int32_t ImageCount() const;
  int32_t ImageWidth() const;
  // (Left, 0, Left + ImageWidth, Height); a negative Index is a pixel offset.
  TRect ImageRect(int32_t Index) const;
  TStripScaledSize ScaledSize(double ScaleX, double ScaleY) const;
  // Resamples each image into its own rectangle of the new strip, so that
  // neighbours never bleed into each other; the count stays, and the
  // fixed-width form keeps its form with the new image width.
  void Rescale(uint32_t Flags, double ScaleX, double ScaleY) override;

  // --- Assignment ---
  // CVCount and DrawMode, then the image as a TDIB.
  void AssignStrip(const TDIBmp& Source);
#if defined(_WIN32)
  void Assign(TPersistent* Source) override;
#endif

  // --- Drawing ---
  // dmAlphaBlend with a 32-bit strip: BlendTo(..., 256) into a 32-bit Dest
  // (premultiplied "over"); a 24-bit Dest gets the same arithmetic on its
  // three bytes, and the other depths AlphaBlendToDC(..., 255) through Dest's
  // canvas (Windows). Otherwise a plain DrawTo. SrcRect and (X, Y) are clipped
  // against Dest's clip rectangle.
  void DrawTo(TDIB& Dest, int32_t X, int32_t Y, TRect SrcRect);
#if defined(_WIN32)
  // Rect as left, top, width, height. dmAlphaBlend with a 32-bit strip:
  // per-pixel AlphaBlend with constant alpha 255; otherwise a copy.
  void DrawToDC(HDC DC, int32_t X, int32_t Y, const TRect& Rect);
#endif

private:
  // SrcRect of this strip onto Dest at (X, Y), both already clipped, by AlphaBlendToDC with
  // constant alpha 255 into Dest's own device context.
  void AlphaBlendThroughCanvas(TDIB& Dest, int32_t X, int32_t Y, const TRect& SrcRect);

  int32_t FCVCount = 1;
  TDIBmpDrawMode FDrawMode = dmNormal;
};

#if defined(_WIN32)
class TDIBmpList : public TComponent {
public:
  explicit TDIBmpList(TComponent* AOwner = nullptr);
  ~TDIBmpList() override;

  TDIBmp* Glyph() const { return FGlyph; }
  // Assigns Value into the owned strip.
  void SetGlyph(TDIBmp* Value);
  int32_t DefaultWidth() const { return FDefaultWidth; }
  int32_t DefaultHeight() const { return FDefaultHeight; }
  void SetPixelsPerInch(int32_t Value, uint32_t Flags = 0);
  TNotifyEvent OnChange;

private:
  void GlyphChanged();

  TDIBmp* FGlyph = nullptr;
  int32_t FDefaultWidth = 0, FDefaultHeight = 0;
};
#endif
