#pragma once
#include <cstddef>
#include <cstdint>

// The contract of ZavezOvovUdeva.dll's font engine: the records that cross the
// DLL boundary (fixed 32-bit layouts, asserted below for i686), the layout
// flag bits, the exported entry points and the .cvfont glyph-font format.
// Everything here is plain C layout; no exception ever leaves the library.

#if defined(_WIN32) && !defined(_WIN64)
#define QF_CALL __stdcall
#else
#define QF_CALL
#endif

#if defined(_WIN32)
#define QF_EXPORT extern "C" __declspec(dllexport)
#else
#define QF_EXPORT extern "C" __attribute__((visibility("default")))
#endif

// --- Parameters of a font handle -------------------------------------------

enum TQFFilter : uint16_t {
  QFF_None = 0,         // exact area coverage, untouched
  QFF_Default = 1,      // coverage through a mild gamma (1/1.15) that keeps small stems from fading
  QFF_Sharper = 2,      // Default, then contrast 1.4 around half coverage: crisper edges
  QFF_Smoother = 3,     // Default, then mixed half and half with a 3x3 tent blur of itself
  QFF_Greyscale = 4,    // Default coverage; the job's colour is drawn as its own grey (luma)
  QFF_Blur = 5,         // the glyphs blurred (two box passes, radius max(1, Height/12))
  QFF_LightShadow = 6,  // the text over a soft black shadow, 1/16 em down-right, blur Height/14, 35 %
  QFF_StrongShadow = 7, // the same with blur Height/10 and 70 %
  QFF_Glow = 8,         // the text over a halo of its own colour: the glyphs blurred (radius Height/8)
  QFF_OutGlow = 9,      // the halo alone, knocked out where the glyphs are (for a second text pass)
};
constexpr uint16_t QFF_Count = 10;

// Hinting modes. No byte code is run: the fitting is the engine's own.
enum TQFHinting : uint16_t {
  QFH_None = 0,     // outlines scaled as they are; pen positions kept to 1/4 pixel
  QFH_Default = 1,  // as QFH_Light
  QFH_Light = 2,    // light vertical grid fit: the vertical scale is nudged (at most 1/6) so that the
                    // x-height lands on a whole pixel; baselines always sit on whole pixels
  QFH_Internal = 3, // the font's own grid: for a .cvfont every design coordinate on the font's grid
                    // is rounded to a whole pixel and pens start on whole pixels (crisp icons);
                    // for TrueType faces the same as QFH_Light
  QFH_LCD = 4,      // as QFH_Light: the premultiplied target carries no sub-pixel channels
};
constexpr uint16_t QFH_Count = 5;

// TQFParams.Flags
constexpr uint32_t QFP_GlyphFont = 0x20;   // a glyph font: characters index glyphs directly, no kerning,
                                           // no fallback to a text face
constexpr uint32_t QFP_SymbolMap = 0x100;  // also try U+F000 + code for a symbol-encoded cmap

// 36 bytes, handed by address to FontCache_AcquireFont.
struct TQFParams {
  int32_t Reserved = 0;
  float Height = 16;       // em size in pixels, 1..1000 (clamped)
  float Aspect = 1;        // horizontal stretch
  float Weight = 0;        // emboldening: each side moves by Weight x 0.075 em; negative thins, by at most
                           // a third of the face's strokes (the stem of "|", the bar of "-")
  float WeightAspect = 0;  // vertical emboldening as a share of the horizontal (0: stems only)
  float Italic = 0;        // slant angle in radians (positive leans right)
  float Sharpness = 1;     // coverage contrast around 1/2 (1 unchanged, >1 crisper, <1 softer)
  uint16_t Filter = QFF_Default;
  uint16_t Hinting = QFH_Default;
  uint32_t Flags = 0;
};

// --- The text job ------------------------------------------------------------

// Layout flags (TQFTextJob.Flags). The cache owns these meanings; the program
// passes the values its controls compute. Bits under QTF_AlignMask place and
// break the text and are cleared by the toolkit for measuring; the others
// change what is measured and stay.
constexpr uint32_t QTF_Right = 0x0001;         // lines flush right
constexpr uint32_t QTF_Bottom = 0x0002;        // block at the bottom of the rectangle
constexpr uint32_t QTF_KeepInside = 0x0004;    // a line wider than the rectangle starts at its left edge
constexpr uint32_t QTF_SingleLine = 0x0008;    // line breaks are drawn as spaces; no wrapping
constexpr uint32_t QTF_VCenter = 0x0010;       // block centred vertically
constexpr uint32_t QTF_CapBox = 0x0020;        // vertical placement by the capital box (cap top to
                                               // baseline) instead of the line box (ascent to descent)
constexpr uint32_t QTF_EndEllipsis = 0x0040;   // a line too wide ends in "…"
constexpr uint32_t QTF_PathEllipsis = 0x0080;  // "…" replaces the middle of the text before the last \ or /
constexpr uint32_t QTF_HCenter = 0x0100;       // lines centred horizontally
constexpr uint32_t QTF_NoKerning = 0x0200;     // kerning pairs ignored
constexpr uint32_t QTF_WordBreak = 0x0400;     // wrap at spaces (and inside a word too long for a line)
constexpr uint32_t QTF_CharBreak = 0x0800;     // wrap at any character
constexpr uint32_t QTF_InkBox = 0x1000;        // the covered rectangle is the ink's (whole pixels)
constexpr uint32_t QTF_MidEllipsis = 0x2000;   // "…" replaces the middle of a line too wide
constexpr uint32_t QTF_Tabs = 0x4000;          // a tab advances to the next multiple of 8 spaces
constexpr uint32_t QTF_Snap = 0x8000;          // the rectangle's origin is rounded to whole pixels
                                               // (every UI caption sets it)
constexpr uint32_t QTF_AlignMask = 0x2DFB;
// Combinations with a meaning of their own:
constexpr uint32_t QTF_Justify = QTF_Right | QTF_HCenter;      // spacing grows (to MaxXSpacing) to fill
constexpr uint32_t QTF_VCenterUpper = QTF_Bottom | QTF_VCenter; // the x-height box centred, not the line box
// Bits the program fixes:
constexpr uint32_t QTF_Clip = 0x40000;         // pixels limited to the text rectangle
constexpr uint32_t QTF_NoDraw = 0x80000;       // layout only: nothing is drawn
constexpr uint32_t QTF_Measure1 = 0x100000;    // measuring mode 1 (rectangle reported)
constexpr uint32_t QTF_Measure2 = 0x200000;    // measuring mode 2 (the same rectangle; the toolkit
                                               // changes the origin of its vertical values)
constexpr uint32_t QTF_MeasureMask = 0x300000;
constexpr uint32_t QTF_CaretQuery = 0x8000000; // Value is a UTF-16 index: Covered becomes the box of
                                               // that character (pen before and after it, its line box)
// Values the system passes, for reference: 0x8020 and 0x8021 (keyboard labels, left and right, capital
// box at the top), 0x800A (single line at the bottom), 0x8018 (single line centred), 0x8058 (and end
// ellipsis), 0x180000 added for measuring, 0x8080000 for Layout's caret query.

// Filled by the program; Covered is written back by the cache on every call
// (also when drawing): the box of the laid-out text, relative to the clip's
// top-left like Rect. Opacity is 0..256; values above 256 strengthen partial
// coverage (coverage x Opacity/256, capped at full).
struct TQFTextJob {
  const char16_t* Text = nullptr;  // NUL-terminated UTF-16
  uint32_t* Pixels = nullptr;      // the clip rectangle's top-left pixel, 0xAARRGGBB premultiplied
  int32_t ClipWidth = 0, ClipHeight = 0;
  int32_t Stride = 0;              // row stride in pixels (may be negative for bottom-up bitmaps)
  uint32_t Color = 0xFF000000;     // premultiplied 0xAARRGGBB
  double Left = 0, Top = 0, Right = 0, Bottom = 0;  // the text rectangle
  int32_t Opacity = 256;
  uint32_t Flags = 0;
  double XSpacing = 0;             // extra pixels after every character, at most MaxXSpacing
  double YSpacing = 1;             // line advance factor
  double MaxXSpacing = 8;
  int32_t Value = 0;               // QTF_CaretQuery's character index
  int32_t Reserved = 0;
  double CoveredLeft = 0, CoveredTop = 0, CoveredRight = 0, CoveredBottom = 0;
};

// --- The handle ----------------------------------------------------------------

// Metrics (seven singles, pixels at the handle's parameters):
//   [0] baseline: line top to baseline (ascender)  [1] line height (ascender + descender + gap)
//   [2] x-height  [3] cap height  [4] descender (positive)  [5] em size  [6] widest advance
// The toolkit's "metric 1" to "metric 4" are [0] to [3]: its line height is [1] x YSpacing, its
// odd-sized glyph boxes grow from the x-height [2], its italic shift from the cap height [3].
enum : int32_t { QFM_Baseline, QFM_LineHeight, QFM_XHeight, QFM_CapHeight, QFM_Descender, QFM_EmSize,
                 QFM_MaxAdvance, QFM_Count };

struct TQFFont;
struct TQFFontOps {
  int32_t(QF_CALL* Release)(TQFFont* Self);   // returns the remaining references
  int32_t(QF_CALL* AddRef)(TQFFont* Self);
  // The face's family name, NUL-terminated, at most Capacity units; returns its length.
  int32_t(QF_CALL* GetFaceName)(TQFFont* Self, char16_t* Buffer, int32_t Capacity);
  int32_t(QF_CALL* TextJob)(TQFFont* Self, TQFTextJob* Job);  // 1 done, 0 refused (bad job)
  int32_t(QF_CALL* GetMetrics)(TQFFont* Self, float* Metrics); // QFM_Count singles; returns 1
};
struct TQFFont {
  const TQFFontOps* Ops;
};

struct TQFStats {
  uint32_t Size = sizeof(TQFStats);  // set by the caller
  uint32_t Faces = 0;         // font files held
  uint32_t Strikes = 0;       // face + parameter sets held (each with a glyph cache)
  uint32_t Handles = 0;       // live handles
  uint32_t Glyphs = 0;        // rendered glyphs in all caches
  uint32_t GlyphBytes = 0;    // bytes of their bitmaps
  uint32_t Hits = 0, Misses = 0;  // glyph cache look-ups since load
};

// A process-wide bank of worker threads; Run calls Proc(Context, i) for i in
// 0..Count-1 on the workers and the calling thread, and returns when all are done.
struct TQFThreadBank;
using TQFThreadProc = void(QF_CALL*)(void* Context, int32_t Index);
struct TQFThreadBankOps {
  int32_t(QF_CALL* Release)(TQFThreadBank* Self);
  int32_t(QF_CALL* AddRef)(TQFThreadBank* Self);
  int32_t(QF_CALL* ThreadCount)(TQFThreadBank* Self);
  int32_t(QF_CALL* Run)(TQFThreadBank* Self, TQFThreadProc Proc, void* Context, int32_t Count);
};
struct TQFThreadBank {
  const TQFThreadBankOps* Ops;
};

// --- Exports (stdcall on i686, plain names) ---------------------------------
// FontCache_AcquireFont: FileName is UTF-8 (or, on Windows, the ANSI code page when not valid UTF-8).
// Returns null only when memory runs out: an unreadable file falls back to a text face that is readable (OpenSans-Regular,
// DejaVuSans, tahoma, arial in the requested file's folder, then in Artwork\Fonts beside the DLL), and
// at last to a built-in face of hollow boxes.
// FontCache_CleanUp(Mode): Mode 0 frees faces and strikes no handle uses; Mode 1 also empties the glyph
// caches of the live strikes. Returns the number of bytes of glyph bitmaps freed.
// FontCache_GetStats: fills Stats (Stats->Size must be sizeof(TQFStats)); returns 1, or 0 when refused.
QF_EXPORT TQFFont* QF_CALL FontCache_AcquireFont(const char* FileName, const TQFParams* Params);
QF_EXPORT int32_t QF_CALL FontCache_CleanUp(int32_t Mode);
QF_EXPORT int32_t QF_CALL FontCache_GetStats(TQFStats* Stats);
QF_EXPORT TQFThreadBank* QF_CALL AcquireSharedThreadBank();

#if defined(_WIN32) && !defined(_WIN64)
static_assert(sizeof(TQFParams) == 36 && offsetof(TQFParams, Filter) == 28 && offsetof(TQFParams, Flags) == 32);
static_assert(offsetof(TQFTextJob, Color) == 20 && offsetof(TQFTextJob, Left) == 24 &&
              offsetof(TQFTextJob, Opacity) == 56 && offsetof(TQFTextJob, Flags) == 60 &&
              offsetof(TQFTextJob, XSpacing) == 64 && offsetof(TQFTextJob, Value) == 88 &&
              offsetof(TQFTextJob, CoveredLeft) == 96 && sizeof(TQFTextJob) == 128);
static_assert(sizeof(TQFFontOps) == 20 && sizeof(TQFStats) == 32);
#endif
static_assert(sizeof(TQFParams) == 36);

// --- The .cvfont glyph-font format -------------------------------------------
// Little-endian. Outlines are TrueType-like quadratic contours in font units, y up.
//   header, 24 bytes:
//     0 "CVF1"  4 u16 version (1)  6 u16 unitsPerEm  8 i16 ascender  10 i16 descender (negative)
//     12 i16 xHeight  14 i16 capHeight  16 u16 grid (design grid step in units; 0 none)
//     18 u16 glyphCount  20 u32 reserved (0)
//   directory, glyphCount x 12 bytes, codes strictly increasing:
//     0 u32 code (the character)  4 u16 advance  6 u16 contourCount  8 u32 offset of the glyph data
//   glyph data: contourCount x u16 last point index of each contour (increasing), then per point
//     i16 x, i16 y, then one flag byte per point (bit 0: on the curve). The point count is the last
//     contour's last index + 1; every byte of it must lie inside the file.
// Sources are kept readable in assets/fonts/*.cvglyphs (a line-based outline language, see
// GlyphFontCompiler.h); the binaries beside them are compiled from them and a test keeps both equal
// (qv_cvfontc rebuilds them). The build copies assets/fonts/*.cvfont and the stand-in text faces into
// ${CMAKE_BINARY_DIR}/bin/Artwork/Fonts: bin is the shared folder that holds the DLLs, so the
// installed layout is <shared>\ZavezOvovUdeva.dll beside <shared>\Artwork\Fonts\*.cvfont.
