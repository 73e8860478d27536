#include "FontCffTestUtil.h"
#include "FontTinyFont.h"
#include "platform/fontcache/FontEngine.h"
#include "platform/fontcache/GlyphFont.h"
#include "platform/fontcache/TrueType.h"

#include <cstddef>
#include <cstdint>

// The first byte picks the mode: 0 the input is a TrueType image, 1 the input
// is a list of (offset, byte) patches onto a small valid TrueType font, 2 a
// .cvfont image, 3 patches onto a small .cvfont, 4 patches onto the small
// font with PostScript outlines. Patching reaches the deep
// paths (glyph decoding, composites, cmap look-ups) in a short smoke run.

namespace {

const std::vector<uint8_t>& TinyTrueType() {
  static const std::vector<uint8_t> B = tinyfont::TinyFont().Build();
  return B;
}

const std::vector<uint8_t>& TinyPostScript() {
  static const std::vector<uint8_t> B = cfftest::TinyPostScriptFont();
  return B;
}

const std::vector<uint8_t>& TinyGlyphFont() {
  static const std::vector<uint8_t> B = [] {
    std::vector<uint8_t> Image;
    std::string Error;
    (void)CompileGlyphFont("glyph 'a' advance 1000\n ring 500 500 400 100\nend\n"
                           "glyph 'b' advance 900\n move 0 0\n quad 400 800 800 0\n close\nend\n",
                           Image, Error);
    return Image;
  }();
  return B;
}

std::vector<uint8_t> Patched(const std::vector<uint8_t>& Base, const uint8_t* Data, size_t Size) {
  std::vector<uint8_t> B = Base;
  for (size_t I = 0; I + 2 < Size; I += 3) {
    size_t At = (size_t(Data[I]) << 8 | Data[I + 1]) % B.size();
    B[At] = Data[I + 2];
  }
  return B;
}

void Exercise(std::shared_ptr<const FontFace> Face) {
  if (!Face) return;
  FontOutline O;
  uint32_t Count = std::min<uint32_t>(Face->GlyphCount(), 64);
  for (uint32_t G = 0; G < Count; ++G) {
    (void)Face->Outline(G, O);
    (void)Face->Advance(G);
    (void)Face->Kerning(G, G + 1);
  }
  for (uint32_t C : {0u, 32u, 65u, 97u, 68u, 0xFFFFu, 0x10000u, 0x10FFFFu}) (void)Face->GlyphIndex(C);
  TQFParams P;
  P.Height = 12;
  P.Weight = 0.4f;
  P.Italic = 0.2f;
  FontStrike S(Face, P);
  std::vector<uint8_t> Text, Halo;
  FontGlyphBitmap B;
  for (uint32_t G = 0; G < std::min<uint32_t>(Count, 8); ++G) S.Render(G, int32_t(G & 3), Text, Halo, B);
  uint32_t Pixels[32 * 16] = {};
  TQFTextJob J;
  J.Text = u"Aab\nD";
  J.Pixels = Pixels;
  J.ClipWidth = 32, J.ClipHeight = 16, J.Stride = 32;
  J.Right = 32, J.Bottom = 16;
  J.Flags = QTF_WordBreak | QTF_EndEllipsis;
  (void)S.Run(J);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size == 0) return 0;
  const uint8_t Mode = Data[0] % 5;
  ++Data, --Size;
  std::vector<uint8_t> Image;
  if (Mode == 0 || Mode == 2) Image.assign(Data, Data + Size);
  else Image = Patched(Mode == 1 ? TinyTrueType() : Mode == 3 ? TinyGlyphFont() : TinyPostScript(), Data, Size);
  std::shared_ptr<const FontFace> F;
  if (Mode < 2 || Mode == 4) F = TrueTypeFace::Load(std::move(Image));
  else F = GlyphFontFace::Load(std::move(Image));
  Exercise(F);
  return 0;
}
