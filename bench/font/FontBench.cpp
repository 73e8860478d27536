/*
 * Times glyph rasterising, drawing from a filled cache and text layout, with one font file
 * throughout, and sets the engine beside FreeType and cairo. The benchmarks prepare their faces,
 * glyph indexes and jobs before the timed loop, and those that work on glyphs or characters report
 * an item count. RatioReporter turns the resulting rate into nanoseconds per item, keeps the best
 * for each run name, and prints the comparison once everything has run. Peers are matched by
 * function name and size argument, so renaming a benchmark or changing its sizes also changes
 * which rows appear in that table.
 */
#include "platform/fontcache/FontEngine.h"

#include <benchmark/benchmark.h>
#include <cairo-ft.h>
#include <cairo.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

// Per-glyph figures (items are glyphs): uncached rasterising against
// FreeType, drawing cached glyphs against cairo, and layout alone.

namespace {

const std::string kFace = std::string(QV_BENCH_FONTS_DIR) + "/DejaVuSans.ttf";
const char16_t* kPangram = u"Sphinx of black quartz, judge my vow";  // 30+ characters
const char16_t* kLabel43 = u"The quick brown fox jumps over the lazy dog";

// The file is read and parsed on the first call only; later strikes share the same parsed face.
std::shared_ptr<const FontFace> Face() {
  static auto F = [] {
    std::ifstream In(kFace, std::ios::binary);
    return FontParseFace(std::vector<uint8_t>((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>()));
  }();
  return F;
}

// Maps the 95 characters 32 to 126 to glyph indexes ahead of the loop, so the lookup is not timed.
std::vector<uint32_t> Ascii(const FontStrike& S) {
  std::vector<uint32_t> G;
  for (uint32_t C = 32; C < 127; ++C) G.push_back(S.GlyphFor(C));
  return G;
}

void Ours_Rasterise(benchmark::State& St) {
  TQFParams P;
  P.Height = float(St.range(0));
  // Filter and hinting are off to match the FT_LOAD_NO_HINTING run, the closest peer.
  P.Filter = QFF_None;
  P.Hinting = QFH_None;
  FontStrike S(Face(), P);
  auto Glyphs = Ascii(S);
  // Declared outside the loop so that the vectors can keep their capacity from glyph to glyph.
  std::vector<uint8_t> Text, Halo;
  FontGlyphBitmap B;
  for (auto _ : St)
    for (uint32_t G : Glyphs) {
      S.Render(G, 0, Text, Halo, B);
      benchmark::DoNotOptimize(Text.data());
    }
  St.SetItemsProcessed(int64_t(St.iterations()) * int64_t(Glyphs.size()));
}

// Loads and renders the same 95 characters under the given load flags. Both steps belong in the
// loop: loading replaces the outline in the face's single glyph slot, and rendering turns that
// outline into a grey bitmap.
void FreeType_Rasterise(benchmark::State& St, FT_Int32 Load) {
  FT_Library Lib;
  FT_Face F;
  FT_Init_FreeType(&Lib);
  FT_New_Face(Lib, kFace.c_str(), 0, &F);
  // A width of 0 tells FreeType to use the height for both directions.
  FT_Set_Pixel_Sizes(F, 0, FT_UInt(St.range(0)));
  std::vector<FT_UInt> Glyphs;
  for (FT_ULong C = 32; C < 127; ++C) Glyphs.push_back(FT_Get_Char_Index(F, C));
  for (auto _ : St)
    for (FT_UInt G : Glyphs) {
      FT_Load_Glyph(F, G, Load);
      FT_Render_Glyph(F->glyph, FT_RENDER_MODE_NORMAL);
      benchmark::DoNotOptimize(F->glyph->bitmap.buffer);
    }
  St.SetItemsProcessed(int64_t(St.iterations()) * int64_t(Glyphs.size()));
  FT_Done_Face(F);
  FT_Done_FreeType(Lib);
}
void FreeType_Unhinted(benchmark::State& St) { FreeType_Rasterise(St, FT_LOAD_NO_HINTING); }
void FreeType_Hinted(benchmark::State& St) { FreeType_Rasterise(St, FT_LOAD_DEFAULT); }

void Ours_CachedDraw(benchmark::State& St) {
  TQFParams P;
  P.Height = float(St.range(0));
  auto S = FontAcquireStrike(kFace.c_str(), P);
  std::vector<uint32_t> Px(400 * 80, 0);
  TQFTextJob J;
  J.Text = kPangram;
  J.Pixels = Px.data();
  // The stride counts pixels, not bytes: Px holds 400 * 80 32-bit values.
  J.ClipWidth = 400, J.ClipHeight = 80, J.Stride = 400;
  J.Right = 400, J.Bottom = 80;
  J.Color = 0xFF203040;
  (void)S->Run(J);  // fills the cache
  for (auto _ : St) {
    J.Flags = 0;
    S->Run(J);
    benchmark::DoNotOptimize(Px.data());
  }
  // Items are characters, spaces included: 36 for each pass over the pangram.
  St.SetItemsProcessed(int64_t(St.iterations()) * int64_t(std::char_traits<char16_t>::length(kPangram)));
}

void Cairo_CachedDraw(benchmark::State& St) {
  FT_Library Lib;
  FT_Face F;
  FT_Init_FreeType(&Lib);
  FT_New_Face(Lib, kFace.c_str(), 0, &F);
  cairo_surface_t* Surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 400, 80);
  cairo_t* Cr = cairo_create(Surface);
  cairo_font_face_t* Font = cairo_ft_font_face_create_for_ft_face(F, 0);
  cairo_set_font_face(Cr, Font);
  cairo_set_font_size(Cr, double(St.range(0)));
  cairo_set_source_rgb(Cr, 0.25, 0.19, 0.13);
  std::string Utf8;
  // The pangram is plain ASCII, so each UTF-16 unit narrows to one valid UTF-8 byte.
  for (const char16_t* C = kPangram; *C; ++C) Utf8.push_back(char(*C));
  cairo_glyph_t* Glyphs = nullptr;
  int Count = 0;
  // Text is turned into positioned glyphs once, outside the timing. The baseline lies one font
  // size below the top edge, since at 0 most of the text would fall above the surface. Glyphs
  // starts as null, so cairo allocates the array and cairo_glyph_free must release it.
  cairo_scaled_font_text_to_glyphs(cairo_get_scaled_font(Cr), 0, St.range(0), Utf8.c_str(), int(Utf8.size()),
                                   &Glyphs, &Count, nullptr, nullptr, nullptr);
  cairo_show_glyphs(Cr, Glyphs, Count);  // fills cairo's glyph cache
  for (auto _ : St) {
    cairo_show_glyphs(Cr, Glyphs, Count);
    // Flushing inside the loop makes any pending drawing count towards the pass.
    cairo_surface_flush(Surface);
  }
  St.SetItemsProcessed(int64_t(St.iterations()) * Count);
  cairo_glyph_free(Glyphs);
  cairo_destroy(Cr);
  cairo_font_face_destroy(Font);
  cairo_surface_destroy(Surface);
  FT_Done_Face(F);
  FT_Done_FreeType(Lib);
}

void Ours_Layout43(benchmark::State& St) {
  TQFParams P;
  P.Height = 11;
  auto S = FontAcquireStrike(kFace.c_str(), P);
  TQFTextJob J;
  J.Text = kLabel43;
  J.Right = 300, J.Bottom = 20;
  J.Flags = 0x8018 | QTF_NoDraw | QTF_Measure1;
  // A rectangle that changes with every job: the layout is done afresh each time (the strike
  // keeps recent layouts, which Ours_Layout43Reused measures).
  int32_t I = 0;
  for (auto _ : St) {
    // Adds a fraction below one: 1/65536 on the first pass, 2/65536 on the second, and back to
    // exactly 300 after 65536 passes. Consecutive jobs therefore always differ while the width
    // hardly changes.
    J.Right = 300 + double(++I & 0xFFFF) / 65536;
    S->Run(J);
    benchmark::DoNotOptimize(J.CoveredRight);
  }
}

// The same job as Ours_Layout43 but with a fixed rectangle, so the gap between the two is what
// reuse saves. Neither sets an item count; their times are per job of 43 characters.
void Ours_Layout43Reused(benchmark::State& St) {
  TQFParams P;
  P.Height = 11;
  auto S = FontAcquireStrike(kFace.c_str(), P);
  TQFTextJob J;
  J.Text = kLabel43;
  J.Right = 300, J.Bottom = 20;
  J.Flags = 0x8018 | QTF_NoDraw | QTF_Measure1;
  for (auto _ : St) {
    S->Run(J);
    benchmark::DoNotOptimize(J.CoveredRight);
  }
}

void Ours_Labels(benchmark::State& St) {
  // 30 labels of 3 to 12 characters, drawn from the cache.
  static const char16_t* Labels[30] = {u"Att", u"Release", u"Note", u"Velocity", u"C#5", u"Auto map", u"White keys",
                                       u"Ramp", u"Interpolate", u"Key range", u"Note off", u"Link", u"Value", u"OK",
                                       u"Cancel", u"Options", u"Minimize", u"Maximize", u"Close", u"Captionize",
                                       u"Type in", u"Reset", u"Copy value", u"Paste", u"Smooth", u"Glide", u"Tick",
                                       u"Tempo", u"Range 48", u"All keys"};
  TQFParams P;
  P.Height = 11;
  auto S = FontAcquireStrike(kFace.c_str(), P);
  std::vector<uint32_t> Px(200 * 20, 0);
  TQFTextJob J;
  J.Pixels = Px.data();
  J.ClipWidth = 200, J.ClipHeight = 20, J.Stride = 200;
  J.Right = 200, J.Bottom = 20;
  J.Flags = 0x8018;
  int64_t Chars = 0;
  // One untimed round draws every label to fill the cache and adds up the characters of the whole
  // set, which is the item count of one pass.
  for (const char16_t* L : Labels) J.Text = L, S->Run(J), Chars += int64_t(std::char_traits<char16_t>::length(L));
  for (auto _ : St)
    for (const char16_t* L : Labels) {
      J.Text = L;
      S->Run(J);
    }
  St.SetItemsProcessed(int64_t(St.iterations()) * Chars);
}

}  // namespace

BENCHMARK(Ours_Rasterise)->Arg(11)->Arg(18)->Arg(22)->Arg(36)->Arg(44);
BENCHMARK(FreeType_Unhinted)->Arg(11)->Arg(18)->Arg(22)->Arg(36)->Arg(44);
// Sizes 22 and 36 are not run hinted, so the hinted comparison has rows for 11, 18 and 44 only.
BENCHMARK(FreeType_Hinted)->Arg(11)->Arg(18)->Arg(44);
BENCHMARK(Ours_CachedDraw)->Arg(11)->Arg(18);
BENCHMARK(Cairo_CachedDraw)->Arg(11)->Arg(18);
BENCHMARK(Ours_Layout43);
BENCHMARK(Ours_Layout43Reused);
BENCHMARK(Ours_Labels);
namespace {

// The usual table, then each of ours against its peer at the same size (the peer's time per item
// over ours: above 1 is faster than the peer). With repetitions, the best run of each counts.
class RatioReporter : public benchmark::ConsoleReporter {
public:
  // Called repeatedly as results come in, so the best times gather in FBest until Finalize.
  void ReportRuns(const std::vector<Run>& Runs) override {
    ConsoleReporter::ReportRuns(Runs);
    for (const Run& R : Runs) {
      // Aggregates such as mean and median are passed over; only measured runs may set a best
      // time.
      if (R.run_type != Run::RT_Iteration || R.error_occurred) continue;
      const auto It = R.counters.find("items_per_second");
      // Drops runs without an item count, such as the two layout benchmarks, and guards the
      // division below.
      if (It == R.counters.end() || It->second.value <= 0) continue;
      const double Ns = 1e9 / It->second.value;
      // emplace leaves an existing entry alone, so a repeated run falls through to the minimum: 52
      // ns and then 50 ns leaves 50.
      auto [At, New] = FBest.emplace(R.benchmark_name(), Ns);
      if (!New) At->second = std::min(At->second, Ns);
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    const std::pair<const char*, const char*> Pairs[] = {{"Ours_Rasterise", "FreeType_Unhinted"},
                                                         {"Ours_Rasterise", "FreeType_Hinted"},
                                                         {"Ours_CachedDraw", "Cairo_CachedDraw"}};
    std::printf("\nper item, best run      ours ns    peer ns   peer/ours\n");
    for (const auto& [Ours, Peer] : Pairs)
      for (const auto& [Name, Ns] : FBest) {
        // A prefix test; the slash stops a name that merely begins with the same letters from
        // matching.
        if (Name.rfind(std::string(Ours) + "/", 0) != 0) continue;
        // Keeps the slash, so "/11" appended to the peer's name gives its full key, as in
        // "FreeType_Unhinted/11". The printed size skips that slash.
        const std::string Size = Name.substr(std::string(Ours).size());
        const auto P = FBest.find(Peer + Size);
        if (P == FBest.end()) continue;
        // The ratio is peer over ours: 80 ns against 40 ns prints 2.00x.
        std::printf("%-18s %4s %10.1f %10.1f %8.2fx  (%s)\n", Ours, Size.c_str() + 1, Ns, P->second, P->second / Ns, Peer);
      }
  }

private:
  // Lowest nanoseconds per item, keyed by full run name including the size.
  std::map<std::string, double> FBest;
};

}  // namespace

int main(int Argc, char** Argv) {
  benchmark::Initialize(&Argc, Argv);
  // Initialize has already taken out the flags it knows, so anything left is an error and ends the
  // program before a benchmark runs.
  if (benchmark::ReportUnrecognizedArguments(Argc, Argv)) return 1;
  RatioReporter Reporter;
  benchmark::RunSpecifiedBenchmarks(&Reporter);
  benchmark::Shutdown();
  return 0;
}
