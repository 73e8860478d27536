#pragma once
#include "FontCache.h"
#include "FontOutline.h"
#include "FontRaster.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// The engine behind the exports: faces (a file image read once), strikes (a
// face at one parameter set, with its glyph cache) and the layout and drawing
// of a text job. Strikes are shared by every handle with the same file and
// parameters; the registry keeps them until FontCache_CleanUp.

// A rendered glyph. The bitmap's top-left pixel lies at (pen x + Left,
// baseline + Top) for the whole pixel pen x the glyph was rendered for.
struct FontGlyphBitmap {
  int32_t Left = 0, Top = 0;
  int32_t Width = 0, Height = 0;
  const uint8_t* Text = nullptr;  // coverage 0..255, Width x Height
  int32_t Stride = 0;             // bytes from one coverage row to the next (Text and Halo)
  const uint8_t* Halo = nullptr;  // shadow or glow coverage, or null
  // Cached glyphs without a halo: the four-pixel groups that hold the ink, as FontGlyphGroups
  // (FontBlend.h) lists them (null when the glyph has none), with Stride = Width + 3 and the padding
  // zero.
  const uint32_t* Spots = nullptr;
  const uint16_t* Wide = nullptr;  // with Spots: each group's clearness (255 - coverage), four lanes a pixel
  int32_t Groups = 0;
  // With Spots: the groups' places for the destination stride OffsetStride (FontGroupOffsets), set
  // by the drawing that last used them (0: none yet).
  intptr_t* Offsets = nullptr;
  intptr_t OffsetStride = 0;
  // The ink: bounds of the non-zero text coverage, relative like Left/Top (empty: InkRight <= InkLeft).
  int32_t InkLeft = 0, InkTop = 0, InkRight = 0, InkBottom = 0;
};

struct FontPixelMetrics {
  float Ascender = 0, Descender = 0, LineGap = 0, XHeight = 0, CapHeight = 0, EmSize = 0, MaxAdvance = 0;
};

struct FontLayoutScratch;
struct FontLayoutItem;

class FontStrike {
public:
  FontStrike(std::shared_ptr<const FontFace> Face, const TQFParams& Params);
  ~FontStrike();
  FontStrike(const FontStrike&) = delete;
  FontStrike& operator=(const FontStrike&) = delete;

  // --- Glyphs ---
  uint32_t GlyphFor(uint32_t Code) const;
  // GlyphFor and AdvancePx through the strike's character cache. The caller holds Lock().
  uint32_t CharGlyph(uint32_t Code, float& Advance) {
    const size_t Page = Code >> 8;
    if (Page < FCharPages.size() && FCharPages[Page]) {
      const CharEntry& E = FCharPages[Page][Code & 255];
      if (E.Glyph != UINT32_MAX) return Advance = E.Advance, E.Glyph;
    }
    return CharGlyphSlow(Code, Advance);
  }
  float AdvancePx(uint32_t Glyph) const;
  float KerningPx(uint32_t Left, uint32_t Right) const;
  // KerningPx through the strike's pair cache. The caller holds Lock().
  float KerningCached(uint32_t Left, uint32_t Right) {
    const uint32_t Pair = Left << 16 | Right;
    if (FKern && (Left | Right) <= 0xFFFE) {
      const KernEntry& E = FKern[KernSlot(Pair)];
      if (E.Pair == Pair) return E.Px;
    }
    return KerningSlow(Left, Right);
  }
  // The cached bitmap of Glyph at the sub-pixel phase (0..3 quarters); renders it on a miss.
  // The caller holds Lock().
  FontGlyphBitmap Glyph(uint32_t Glyph, int32_t Phase);
  // The same as an entry number (1 and up) valid until the cache is purged (Generation changes).
  int32_t GlyphEntry(uint32_t Glyph, int32_t Phase);
  const FontGlyphBitmap& Entry(int32_t Index) const { return FEntries[size_t(Index) - 1]; }
  uint32_t Generation() const { return FGeneration; }
  // Renders without the cache (benchmarks and tests): Text is the bitmap's Width x Height bytes. With
  // Room, the cache's own use, Text may keep up to 16 bytes more past them (of no meaning).
  void Render(uint32_t Glyph, int32_t Phase, std::vector<uint8_t>& Text, std::vector<uint8_t>& Halo,
              FontGlyphBitmap& Out, bool Room = false);

  // --- Layout and drawing ---
  bool Run(TQFTextJob& Job);
  void Metrics(float* Out) const;
  const FontPixelMetrics& PixelMetrics() const { return FPx; }
  const TQFParams& Params() const { return FParams; }
  const FontFace& Face() const { return *FFace; }
  std::mutex& Lock() { return FLock; }

  // --- Cache ---
  size_t GlyphCount() const { return FEntries.size(); }
  size_t GlyphBytes() const { return FBytes; }
  size_t Purge();  // empties the glyph cache; returns the bytes freed
  static std::atomic<uint32_t> Hits, Misses;

private:
  uint32_t CharGlyphSlow(uint32_t Code, float& Advance);
  float KerningSlow(uint32_t Left, uint32_t Right);
  static size_t KernSlot(uint32_t Pair) { return ((Pair * 2654435761u) >> 22) & 1023; }
  // Run's halves: the layout of a job into the scratch's placed glyphs (covered box filled in),
  // and the drawing of placed glyphs (with the ink box when asked for).
  void LayOut(TQFTextJob& Job);
  bool DrawItems(TQFTextJob& Job, std::vector<FontLayoutItem>& Items, uint32_t& Generation, bool Draw, bool Ink);
  // The outline in pixels, y down, and its box (left, top, right, bottom); false when it is empty
  // or not finite. The view points into the strike's scratch (valid until the next glyph).
  struct OutlineView {
    const FontPoint* Points = nullptr;
    const uint8_t* On = nullptr;
    const uint16_t* Ends = nullptr;
    size_t Count = 0, EndCount = 0;
  };
  bool BuildOutline(uint32_t Glyph, int32_t Phase, OutlineView& View, float* Box);
  int32_t& Slot(size_t Key);  // the cache index of (glyph, phase), 0 when not rendered
  void Filter(std::vector<float>& Cov, int32_t W, int32_t H, std::vector<float>& Halo, bool& HasHalo) const;

  std::shared_ptr<const FontFace> FFace;
  TQFParams FParams;
  FontPixelMetrics FPx;
  float FScaleX = 1, FScaleY = 1, FSlant = 0, FBoldX = 0, FBoldY = 0;
  int32_t FPad = 1;
  bool FInternal = false, FGreyscale = false, FPointwise = true;
  bool FReaderPlaces = true;  // no emboldening nor grid fit: the reader places the points itself
  uint8_t FTone[256] = {};
  bool FToneIdentity = true;

  std::mutex FLock;
  struct CharEntry {
    uint32_t Glyph = UINT32_MAX;  // UINT32_MAX: not looked up yet
    float Advance = 0;
  };
  std::vector<std::unique_ptr<CharEntry[]>> FCharPages;  // code / 256
  struct KernEntry {
    uint32_t Pair = UINT32_MAX;  // left << 16 | right; UINT32_MAX: empty
    float Px = 0;
  };
  std::unique_ptr<KernEntry[]> FKern;  // direct-mapped by the pair; null until the first pair
  bool FHasKerning = true;
  std::vector<std::unique_ptr<int32_t[]>> FPages;  // (glyph * 4 + phase) / 1024 -> entry index + 1
  std::vector<FontGlyphBitmap> FEntries;
  std::vector<std::unique_ptr<uint8_t[]>> FBlocks;
  size_t FBlockUsed = 0, FBlockSize = 0, FBytes = 0;
  uint32_t FGeneration = 1;  // counts purges
  FontRaster FRaster;
  // Scratch kept between calls (the strike's lock covers it): no allocation once warm.
  std::shared_ptr<FontLayoutScratch> FScratch;
  std::vector<FontPoint> FPoints;  // the general path's placed points
  std::vector<uint8_t> FText, FHalo;
  std::vector<uint16_t> FRuns;  // a cached glyph's runs on their way to its groups
  std::vector<float> FCov, FHaloCov;
  FontOutline FOutline;
};

// --- Faces and the registry ---
// Reads a font file image (at most 64 MiB); false when it cannot be read.
[[nodiscard]] bool FontReadFile(const std::string& Path, std::vector<uint8_t>& Image);
// The folder of this library (with a trailing separator), where Artwork/Fonts is looked for.
std::string FontModuleFolder();
// Parses an image as a .cvfont or a TrueType face; null when neither reads it.
std::shared_ptr<const FontFace> FontParseFace(std::vector<uint8_t> Image);
// A face that always works: hollow boxes for every character.
std::shared_ptr<const FontFace> FontBuiltinFace();
// Sets the folder searched for fallback faces (tests; the DLL uses its own folder).
void FontSetFallbackFolder(const std::string& Folder);

std::shared_ptr<FontStrike> FontAcquireStrike(const char* FileName, const TQFParams& Params);
size_t FontCleanUp(int32_t Mode);
void FontStats(TQFStats& Stats);
