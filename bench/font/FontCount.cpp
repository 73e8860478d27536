#include "platform/fontcache/FontEngine.h"
#include "platform/fontcache/FontRaster.h"

#include <cmath>
#include <cstring>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// A fixed amount of uncached rasterising, for instruction counts under callgrind: the 95
// printable ASCII glyphs of a face, Rounds times at one size.
// Usage: bench_font_count face.ttf px rounds [sum | sse2 [sum] | avx2 [sum] | store]; with sum, a checksum of
// every bitmap's bytes is printed (to see that a change keeps the output), outside the counts that matter.
// With sse2 or avx2 only the raster's line walk and resolve run, the latter with the vectors named,
// over outlines placed once beforehand (without sum the checksum is of the ink boxes alone). With store,
// the glyphs are rendered and stored in the glyph cache (four phases each, the cache emptied after
// every round), the whole uncached path of drawing.

int main(int Argc, char** Argv) {
  if (Argc < 4) {
    std::fprintf(stderr, "usage: bench_font_count face.ttf px rounds\n");
    return 2;
  }
  std::ifstream In(Argv[1], std::ios::binary);
  auto F = FontParseFace(std::vector<uint8_t>((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>()));
  if (!F) {
    std::fprintf(stderr, "cannot read %s\n", Argv[1]);
    return 1;
  }
  TQFParams P;
  P.Height = float(std::atof(Argv[2]));
  P.Filter = QFF_None;
  P.Hinting = QFH_None;
  FontStrike S(F, P);
  std::vector<uint32_t> Glyphs;
  for (uint32_t C = 32; C < 127; ++C) Glyphs.push_back(S.GlyphFor(C));
  std::vector<uint8_t> Text, Halo;
  FontGlyphBitmap B;
  const int Rounds = std::atoi(Argv[3]);
  const bool Sum = Argc > 4 && !std::strcmp(Argv[4], "sum");
  if (Argc > 4 && !std::strcmp(Argv[4], "store")) {
    uint32_t Check = 0;
    for (int R = 0; R < Rounds; ++R) {
      for (int32_t Phase = 0; Phase < 4; ++Phase)
        for (uint32_t G : Glyphs) Check += uint32_t(S.GlyphEntry(G, Phase));
      S.Purge();
    }
    std::printf("%u\n", Check);
    return 0;
  }
  if (Argc > 4 && !Sum) {
    const FontSimd Simd = !std::strcmp(Argv[4], "avx2") ? FontSimd::Avx2 : FontSimd::Sse2;
    const bool Bytes = Argc > 5 && !std::strcmp(Argv[5], "sum");
    const float Scale = P.Height / float(F->Metrics().UnitsPerEm);
    struct Placed {
      FontOutline O;
      int32_t L, T, W, H;
    };
    std::vector<Placed> All;
    for (uint32_t G : Glyphs) {
      Placed Q;
      float Box[4];
      if (!F->OutlinePlaced(G, FontPlacement{Scale, Scale, 0, 0}, Q.O, Box) || Q.O.Points.empty()) continue;
      Q.L = int32_t(std::floor(Box[0])), Q.T = int32_t(std::floor(Box[1]));
      Q.W = int32_t(std::ceil(Box[2])) - Q.L + 1, Q.H = int32_t(std::ceil(Box[3])) - Q.T + 1;
      All.push_back(std::move(Q));
    }
    FontRaster R;
    std::vector<uint8_t> Out(4096 * 4 + 16);
    int32_t Ink[4];
    uint32_t Check = 0;
    for (int K = 0; K < Rounds; ++K)
      for (const Placed& Q : All) {
        R.Reset(Q.W, Q.H);
        R.Contours(Q.O.Points.data(), Q.O.OnCurve.data(), Q.O.Count(), Q.O.ContourEnds.data(),
                   Q.O.ContourEnds.size(), -float(Q.L), -float(Q.T));
        R.ResolveBytes(Out.data(), nullptr, Ink, true, Simd);
        Check += uint32_t(Ink[0] + Ink[1] * 3 + Ink[2] * 5 + Ink[3] * 7);
        if (Bytes)
          for (int32_t I = 0; I < Q.W * Q.H; ++I) Check = Check * 31 + Out[size_t(I)];
      }
    std::printf("%u (%zu glyphs)\n", Check, All.size());
    return 0;
  }
  uint32_t Check = 0;
  for (int R = 0; R < Rounds; ++R)
    for (uint32_t G : Glyphs) {
      S.Render(G, 0, Text, Halo, B);
      if (Sum)
        for (uint8_t V : Text) Check = Check * 31 + V;
    }
  std::printf("%u\n", Check);
  return 0;
}
