#pragma once
#include "platform/fontcache/FontCache.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// Shared by the font engine's tests: where the build put Artwork/Fonts, and a
// small premultiplied canvas.

#ifndef QV_TEST_FONTS_DIR
#error "QV_TEST_FONTS_DIR must name the build's Artwork/Fonts folder"
#endif

inline std::string TestFont(const char* Name) { return std::string(QV_TEST_FONTS_DIR) + "/" + Name; }

struct TestCanvas {
  int32_t W, H;
  std::vector<uint32_t> Px;
  TestCanvas(int32_t Width, int32_t Height, uint32_t Fill = 0) : W(Width), H(Height), Px(size_t(W) * H, Fill) {}
  uint32_t At(int32_t X, int32_t Y) const { return Px[size_t(Y) * W + X]; }
  // The job drawing into the whole canvas.
  TQFTextJob Job(const char16_t* Text, double L, double T, double R, double B, uint32_t Flags = 0,
                 uint32_t Color = 0xFF000000) {
    TQFTextJob J;
    J.Text = Text;
    J.Pixels = Px.data();
    J.ClipWidth = W;
    J.ClipHeight = H;
    J.Stride = W;
    J.Color = Color;
    J.Left = L, J.Top = T, J.Right = R, J.Bottom = B;
    J.Flags = Flags;
    return J;
  }
  // Bounds of the pixels that differ from Fill; empty when none do.
  void Ink(int32_t& L, int32_t& T, int32_t& R, int32_t& B, uint32_t Fill = 0) const {
    L = W, T = H, R = 0, B = 0;
    for (int32_t Y = 0; Y < H; ++Y)
      for (int32_t X = 0; X < W; ++X)
        if (At(X, Y) != Fill) L = std::min(L, X), T = std::min(T, Y), R = std::max(R, X + 1), B = std::max(B, Y + 1);
  }
  // The alpha channel as a greyscale picture, for looking at a failure.
  void SavePgm(const std::string& Path) const {
    if (FILE* F = std::fopen(Path.c_str(), "wb")) {
      std::fprintf(F, "P5 %d %d 255\n", W, H);
      for (uint32_t P : Px) std::fputc(255 - int(P >> 24), F);
      std::fclose(F);
    }
  }
};

inline TQFParams Params(float Height, uint16_t Filter = QFF_None, uint16_t Hinting = QFH_None) {
  TQFParams P;
  P.Height = Height;
  P.Filter = Filter;
  P.Hinting = Hinting;
  return P;
}
