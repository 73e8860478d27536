/*
 * Reads the whole source into memory, compiles it and writes the image, returning 2 for wrong
 * usage and 1 for a read or compile error.
 */
#include "platform/fontcache/GlyphFont.h"

#include <cstdio>
#include <fstream>
#include <iterator>

// qv_cvfontc SOURCE.cvglyphs OUT.cvfont: compiles a glyph font's source.
int main(int Argc, char** Argv) {
  if (Argc != 3) {
    std::fprintf(stderr, "usage: qv_cvfontc SOURCE.cvglyphs OUT.cvfont\n");
    return 2;
  }
  std::ifstream In(Argv[1], std::ios::binary);
  std::string Source((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>());
  std::vector<uint8_t> Image;
  std::string Error;
  if (!In.good() && !In.eof()) return std::fprintf(stderr, "%s: cannot read\n", Argv[1]), 1;
  if (!CompileGlyphFont(Source, Image, Error)) return std::fprintf(stderr, "%s: %s\n", Argv[1], Error.c_str()), 1;
  // Opened only after a successful compilation, so a faulty source leaves an existing output file
  // as it was.
  std::ofstream Out(Argv[2], std::ios::binary);
  Out.write(reinterpret_cast<const char*>(Image.data()), std::streamsize(Image.size()));
  return Out.good() ? 0 : 1;
}
