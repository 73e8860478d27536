#include "platform/fontcache/FontBlend.h"
#include "platform/fontcache/FontEngine.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

// A plain timer of the font engine for builds without Google Benchmark (the
// i686 build under wine): the best of five rounds of about 0.2 s each, per
// glyph or per job. Usage: bench_font_timer [face.ttf]; the default is
// DejaVuSans.ttf in Artwork/Fonts beside the executable's working folder.

namespace {

using Clock = std::chrono::steady_clock;

template <typename F>
double BestNs(F&& Body, int64_t Items) {
  double Best = 1e300;
  for (int Round = 0; Round < 5; ++Round) {
    int64_t N = 0;
    const auto Start = Clock::now();
    double Elapsed = 0;
    do {  // sixteen bodies per clock reading: under wine the clock itself costs about 100 ns
      for (int K = 0; K < 16; ++K) Body();
      N += 16;
      Elapsed = std::chrono::duration<double, std::nano>(Clock::now() - Start).count();
    } while (Elapsed < 2e8);
    Best = std::min(Best, Elapsed / double(N * Items));
  }
  return Best;
}

const char16_t* kPangram = u"Sphinx of black quartz, judge my vow";
const char16_t* kLabel43 = u"The quick brown fox jumps over the lazy dog";

}  // namespace

int main(int Argc, char** Argv) {
  const std::string Face = Argc > 1 ? Argv[1] : "Artwork/Fonts/DejaVuSans.ttf";
  std::ifstream In(Face, std::ios::binary);
  auto F = FontParseFace(std::vector<uint8_t>((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>()));
  if (!F) {
    std::fprintf(stderr, "cannot read %s\n", Face.c_str());
    return 1;
  }
  for (int Px : {11, 18, 22, 36}) {
    TQFParams P;
    P.Height = float(Px);
    P.Filter = QFF_None;
    P.Hinting = QFH_None;
    FontStrike S(F, P);
    std::vector<uint32_t> Glyphs;
    for (uint32_t C = 32; C < 127; ++C) Glyphs.push_back(S.GlyphFor(C));
    std::vector<uint8_t> Text, Halo;
    FontGlyphBitmap B;
    const double Ns = BestNs([&] {
      for (uint32_t G : Glyphs) S.Render(G, 0, Text, Halo, B);
    }, int64_t(Glyphs.size()));
    std::printf("rasterise %2d px   %8.1f ns/glyph\n", Px, Ns);
    // The whole uncached path of drawing: rendered and stored in the glyph cache, four phases.
    const double Stored = BestNs([&] {
      std::lock_guard<std::mutex> L(S.Lock());
      for (int32_t Phase = 0; Phase < 4; ++Phase)
        for (uint32_t G : Glyphs) (void)S.GlyphEntry(G, Phase);
      S.Purge();
    }, int64_t(Glyphs.size()) * 4);
    std::printf("  and stored       %8.1f ns/glyph\n", Stored);
  }
  for (int Px : {11, 18}) {
    TQFParams P;
    P.Height = float(Px);
    auto S = FontAcquireStrike(Face.c_str(), P);
    std::vector<uint32_t> Pixels(400 * 80, 0);
    TQFTextJob J;
    J.Text = kPangram;
    J.Pixels = Pixels.data();
    J.ClipWidth = 400, J.ClipHeight = 80, J.Stride = 400;
    J.Right = 400, J.Bottom = 80;
    J.Color = 0xFF203040;
    S->Run(J);
    const int64_t Chars = int64_t(std::char_traits<char16_t>::length(kPangram));
    const double Ns = BestNs([&] { S->Run(J); }, Chars);
    std::printf("cached draw %2d px %8.1f ns/char\n", Px, Ns);
    // The same glyphs' blend alone with each kernel (the i686 product may run the SSE2 one): the
    // pangram's cached glyphs side by side on the canvas, through FontPickGlyphKernel.
    std::vector<FontGlyphBitmap> Glyphs;
    {
      std::lock_guard<std::mutex> L(S->Lock());
      for (const char16_t* C = kPangram; *C; ++C) {
        float Advance = 0;
        const FontGlyphBitmap G = S->Glyph(S->CharGlyph(*C, Advance), 0);
        if (G.Spots) Glyphs.push_back(G);
      }
    }
    for (FontSimd Simd : {FontSimd::Sse2, FontSimd::Avx2}) {
      if (Simd == FontSimd::Avx2 && !FontHasAvx2()) continue;
      const FontGlyphKernel K = FontPickGlyphKernel(J.Color, 256, Simd);
      for (FontGlyphBitmap& G : Glyphs) FontGroupOffsets(G.Spots, G.Groups, 400, G.Offsets);
      const double Blend = BestNs([&] {
        int32_t X = 2;
        for (const FontGlyphBitmap& G : Glyphs) {
          K(Pixels.data() + 400 * 4 + X, G.Offsets, G.Wide, G.Groups, J.Color, 256);
          X += G.Width;
        }
      }, Chars);
      std::printf("  its blend, %s  %8.1f ns/char\n", Simd == FontSimd::Sse2 ? "sse2" : "avx2", Blend);
    }
  }
  {
    TQFParams P;
    P.Height = 11;
    auto S = FontAcquireStrike(Face.c_str(), P);
    TQFTextJob J;
    J.Text = kLabel43;
    J.Right = 300, J.Bottom = 20;
    J.Flags = 0x8018 | QTF_NoDraw | QTF_Measure1;
    int32_t I = 0;
    const double Fresh = BestNs([&] {
      J.Right = 300 + double(++I & 0xFFFF) / 65536;  // a new rectangle: laid out afresh
      S->Run(J);
    }, 1);
    J.Right = 300;
    const double Reused = BestNs([&] { S->Run(J); }, 1);
    std::printf("layout 43 chars   %8.1f ns (fresh), %.1f ns (reused)\n", Fresh, Reused);
  }
  return 0;
}
