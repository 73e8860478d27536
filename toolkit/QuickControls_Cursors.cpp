/*
 * Renders glyphs of a cursor font into 32-bit bitmaps, turns them into Windows cursors and
 * installs them in the framework's screen object. InitQuickControls only hooks the builder into
 * DispMetricsHooks; when the hook runs, each table entry goes through MakeFontCursor, which
 * measures, draws, converts and installs it. The cursor size and the font are created on first use
 * and shared by later calls until ResetToolkitCursors drops both.
 */
#include <algorithm>
#include <cmath>
#include <memory>

#include "platform/fontcache/FontCache.h"
#include "platform/framework/Forms.h"
#include "toolkit/QuickControls.h"
#include "toolkit/QuickDispMetrics.h"

// The toolkit's cursors: glyphs of the cursor font drawn white over a black
// outline (and a soft shadow when the system shows cursor shadows).

namespace {

struct TCursorGlyph {
  int32_t Number;
  char16_t Glyph;
};

// The toolkit's own cursors (204 has no glyph).
constexpr TCursorGlyph kOwnCursors[] = {{200, u'C'}, {201, u'D'}, {202, u'E'}, {203, u'F'}, {205, u'V'},
                                        {206, u'm'}, {207, u'W'}, {208, u'Q'}, {209, u'R'}, {210, u'P'},
                                        {211, u't'}, {212, u'u'}, {213, u'v'}};
// The framework's cursors that the toolkit replaces; the default one depends on the input device.
constexpr TCursorGlyph kReplaced[] = {
    {crSizeAll, u'M'},  {crHandPoint, u'U'}, {crHelp, u'R'},   {crNo, u'l'},     {crMultiDrag, u's'},
    {crVSplit, u'J'},   {crHSplit, u'I'},    {crNoDrop, u'q'}, {crDrag, u'n'},   {crUpArrow, u'P'},
    {crSizeWE, u'G'},   {crSizeNWSE, u'O'},  {crSizeNS, u'H'}, {crSizeNESW, u'N'}, {crCross, u'A'},
    {crArrow, u'Z'}};

int32_t gCursorSize = 0;  // 0: not measured yet
// Owned here and created by CursorFont on demand. A pointer obtained from CursorFont dangles once
// ResetToolkitCursors has run.
std::unique_ptr<TQuickFont> gCursorFont;

TQuickFont* CursorFont() {
  if (!gCursorFont) {
    gCursorFont = std::make_unique<TQuickFont>();
    gCursorFont->SetName(u"CVCursors.cvfont");
    gCursorFont->SetParamFlags(gCursorFont->ParamFlags() | 0x20);
    gCursorFont->SetWeightAspect(1);
    gCursorFont->SetHeight(16);
    gCursorFont->SetHinting(QFH_Internal);
  }
  return gCursorFont.get();
}

// A failed system query counts as no shadow.
bool CursorShadowOn() {
  BOOL on = FALSE;
  return SystemParametersInfoW(SPI_GETCURSORSHADOW, 0, &on, 0) && on;
}

// A 3 x 3 box blur of R's pixels (premultiplied, all four bytes).
void BoxBlur3(TDIB& B, int32_t W, int32_t H) {
  // The blur reads from a copy, because writing in place would feed already blurred pixels into
  // their neighbours' sums.
  std::vector<uint32_t> src(size_t(W) * H);
  for (int32_t y = 0; y < H; ++y) std::copy_n(reinterpret_cast<uint32_t*>(B.PixelPtr(0, y)), W, &src[size_t(y) * W]);
  for (int32_t y = 0; y < H; ++y) {
    auto* d = reinterpret_cast<uint32_t*>(B.PixelPtr(0, y));
    for (int32_t x = 0; x < W; ++x) {
      uint32_t sum[4] = {0, 0, 0, 0};
      for (int32_t dy = -1; dy <= 1; ++dy)
        for (int32_t dx = -1; dx <= 1; ++dx) {
          // Clamping repeats the border pixels, so each sum has nine samples even at the edges.
          int32_t xx = std::clamp(x + dx, 0, W - 1), yy = std::clamp(y + dy, 0, H - 1);
          uint32_t p = src[size_t(yy) * W + xx];
          for (int k = 0; k < 4; ++k) sum[k] += (p >> (8 * k)) & 0xFF;
        }
      uint32_t out = 0;
      // Adding 4 rounds to nearest: a sum of 5 gives 1, a sum of 4 gives 0.
      for (int k = 0; k < 4; ++k) out |= ((sum[k] + 4) / 9) << (8 * k);
      d[x] = out;
    }
  }
}

void Unpremultiply(TDIB& B, int32_t W, int32_t H) {
  for (int32_t y = 0; y < H; ++y) {
    auto* p = reinterpret_cast<uint32_t*>(B.PixelPtr(0, y));
    for (int32_t x = 0; x < W; ++x) {
      uint32_t c = p[x], a = c >> 24;
      // Alpha 0 would divide by zero, and at 255 the colour is already right.
      if (a == 0 || a == 255) continue;
      uint32_t out = a << 24;
      // Example: channel 64 at alpha 128 becomes 64 * 255 / 128 = 127. The cap keeps a channel
      // larger than its alpha from spilling into the next byte.
      for (int k = 0; k < 3; ++k) out |= std::min<uint32_t>(255, ((c >> (8 * k)) & 0xFF) * 255 / a) << (8 * k);
      p[x] = out;
    }
  }
}

HCURSOR CursorFromBitmap(TDIB& B, int32_t Side, int32_t HotX, int32_t HotY) {
  BITMAPV5HEADER h{};
  h.bV5Size = sizeof(h);
  h.bV5Width = Side;
  // A negative height makes the rows run top-down, matching the row order of the copy below.
  h.bV5Height = -Side;
  h.bV5Planes = 1;
  h.bV5BitCount = 32;
  h.bV5Compression = BI_BITFIELDS;
  h.bV5RedMask = 0x00FF0000;
  h.bV5GreenMask = 0x0000FF00;
  h.bV5BlueMask = 0x000000FF;
  h.bV5AlphaMask = 0xFF000000;
  void* bits = nullptr;
  HDC screen = GetDC(nullptr);
  HBITMAP color = CreateDIBSection(screen, reinterpret_cast<BITMAPINFO*>(&h), DIB_RGB_COLORS, &bits, nullptr, 0);
  ReleaseDC(nullptr, screen);
  if (!color) return nullptr;
  for (int32_t y = 0; y < Side; ++y)
    std::copy_n(reinterpret_cast<uint32_t*>(B.PixelPtr(0, y)), Side, static_cast<uint32_t*>(bits) + size_t(y) * Side);
  HBITMAP mask = CreateBitmap(Side, Side, 1, 1, nullptr);
  ICONINFO ii{FALSE, DWORD(HotX), DWORD(HotY), mask, color};
  HCURSOR c = reinterpret_cast<HCURSOR>(CreateIconIndirect(&ii));
  // CreateIconIndirect makes its own copies of both bitmaps, so they are deleted here whether or
  // not it succeeded.
  DeleteObject(mask);
  DeleteObject(color);
  return c;
}

}  // namespace

int32_t CursorSizeFor(int32_t CursorsPPIValue, int32_t SystemSize) {
  // At 144 PPI this gives 144 * 32 / 96 = 48; a value below 96 falls back to the system's size.
  return CursorsPPIValue >= 96 ? CursorsPPIValue * 32 / 96 : SystemSize;
}

// Half the cursor size within 16 to 64: 32 gives 16, 96 gives 48, 160 gives 64.
int32_t CursorGlyphHeight(int32_t CursorSize) { return std::clamp(CursorSize / 2, 16, 64); }

int32_t ToolkitCursorSize() {
  if (gCursorSize == 0) {
    int32_t sys = std::min(GetSystemMetrics(SM_CXCURSOR), GetSystemMetrics(SM_CYCURSOR));
    // At least 1, since a stored 0 would mean not measured and repeat the query on each call.
    gCursorSize = std::max(1, CursorSizeFor(CursorsPPI, sys));
  }
  return gCursorSize;
}

// A null Font selects the shared cursor font. Height, weight and filter are changed while drawing
// and put back before returning, so a caller's font keeps its settings. The result is null when
// the cursor could not be made.
HCURSOR MakeFontCursor(char16_t Glyph, int32_t Number, int32_t Color, TQuickFont* Font) {
  int32_t size = ToolkitCursorSize();
  TQuickFont* f = Font ? Font : CursorFont();
  float oldHeight = f->Height(), oldWeight = f->Weight();
  TQFFilter oldFilter = f->Filter();
  f->SetHeight(float(CursorGlyphHeight(size)));
  String text(1, Glyph);
  // The ink box relative to the glyph's origin.
  TRectF ink{0, 0, 4096, 4096};
  f->Layout(text, 0, QTF_InkBox | QTF_SingleLine, ink);
  int32_t margin = CursorShadowOn() ? 1 : 0;
  // Ink left of the origin pushes the origin right: ink.Left of -1.5 floors to -2, so ox is 2, or
  // 4 with a shadow. Ink that starts right of the origin adds nothing.
  int32_t ox = std::max(0, -int32_t(std::floor(ink.Left))) + 2 * margin;
  int32_t oy = std::max(0, -int32_t(std::floor(ink.Top))) + 2 * margin;
  int32_t w = int32_t(std::ceil(ink.Right)) + ox + 2 * margin;
  int32_t h = int32_t(std::ceil(ink.Bottom)) + oy + 2 * margin;
  int32_t side = std::max({w, h, 1});
  // Rounds up to a multiple of 16, so 33 becomes 48.
  side = (side + 15) / 16 * 16;
  TDIB* b = GetTempDIB(side, side, true);
  b->SetClipRect(TRect{0, 0, side, side}, false);
  // Whatever the glyph does not touch must stay fully transparent, so all pixels start at zero.
  for (int32_t y = 0; y < side; ++y) std::fill_n(reinterpret_cast<uint32_t*>(b->PixelPtr(0, y)), side, 0u);
  auto draw = [&](int32_t X, int32_t Y, TDIBColor C, int32_t Opacity) {
    TRect r{X, Y, side, side};
    TextOut(*b, *f, text, r, QTF_SingleLine, C, Opacity);
  };
  // The shadow comes first, as two faint copies, the second shifted by (2, 1). The blur works on
  // the whole bitmap, so it has to finish before the sharp outline and glyph are drawn.
  if (margin) {
    f->SetFilter(QFF_Default);
    draw(ox, oy, 0xFF000000u, 64);
    draw(ox + 2, oy + 1, 0xFF000000u, 64);
    BoxBlur3(*b, side, side);
    BoxBlur3(*b, side, side);
  }
  // The heavier weight makes the black copy wider than the glyph drawn over it at the same
  // position; the rim left showing is the outline.
  f->SetWeight(1.25f);
  f->SetFilter(QFF_None);
  draw(ox, oy, 0xFF000000u, 256);
  f->SetWeight(0);
  f->SetFilter(QFF_Sharper);
  // A Color of -1 stands for white.
  TColor c = Color == -1 ? TColor(0xFFFFFF) : TColor(Color);
  draw(ox, oy, ColorToDIBOpaque(c), 256);
  // Drawing and blurring work on premultiplied pixels, so this conversion comes after the last
  // draw and before the copy into the cursor.
  Unpremultiply(*b, side, side);
  // The hot spot is the glyph's origin moved one pixel down, not the corner of the bitmap.
  HCURSOR cursor = CursorFromBitmap(*b, side, ox, oy + 1);
  ReleaseTempDIB(b);
  f->SetHeight(oldHeight);
  f->SetWeight(oldWeight);
  f->SetFilter(oldFilter);
  // A failed cursor is not installed, and kNoCursorInstall only hands the handle back to the
  // caller.
  if (cursor && Number != kNoCursorInstall) Screen().SetCursors(TCursor(Number), cursor);
  return cursor;
}

void BuildToolkitCursors() {
  for (const TCursorGlyph& g : kOwnCursors) MakeFontCursor(g.Glyph, g.Number, -1, nullptr);
  for (const TCursorGlyph& g : kReplaced) MakeFontCursor(g.Glyph, g.Number, -1, nullptr);
  MakeFontCursor(InputDeviceType == 0 ? u'Z' : u'u', crDefault, -1, nullptr);
}

void ResetToolkitCursors() {
  for (const TCursorGlyph& g : kReplaced) Screen().SetCursors(g.Number, nullptr);
  Screen().SetCursors(crDefault, nullptr);
  gCursorFont.reset();
  // Zero makes the next ToolkitCursorSize measure again, so a changed CursorsPPI takes effect.
  gCursorSize = 0;
}

void InitQuickControls() { DispMetricsHooks.RebuildCursors = BuildToolkitCursors; }

void FinalizeQuickControls() {
  // The hook is cleared only while it still points to this builder, so one installed by other code
  // survives.
  if (DispMetricsHooks.RebuildCursors == BuildToolkitCursors) DispMetricsHooks.RebuildCursors = nullptr;
  ResetToolkitCursors();
}
