#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

// A small TrueType font assembled table by table, for the reader's tests and
// as the seed the fuzz target mutates.

namespace tinyfont {

using Bytes = std::vector<uint8_t>;

inline void Be16(Bytes& B, uint32_t V) {
  B.push_back(uint8_t(V >> 8));
  B.push_back(uint8_t(V));
}
inline void Be32(Bytes& B, uint32_t V) {
  Be16(B, V >> 16);
  Be16(B, V & 0xFFFF);
}
inline void Put16(Bytes& B, size_t At, uint32_t V) {
  B.at(At) = uint8_t(V >> 8);
  B.at(At + 1) = uint8_t(V);
}

// Glyphs: 0 empty, 1 a square (0,0)-(500,700) with a quadratic corner, 2 glyph 1 moved by (100, -50),
// 3 a composite of itself, 4 glyph 1 placed by point matching (its point 0 onto glyph 1's point 2).
struct TinyFont {
  std::map<std::string, Bytes> Tables;

  TinyFont() {
    Bytes Head(54, 0);
    Put16(Head, 18, 1000);  // unitsPerEm
    Put16(Head, 50, 0);     // short loca
    Tables["head"] = Head;
    Bytes Maxp(6, 0);
    Put16(Maxp, 0, 0);
    Put16(Maxp, 4, 5);
    Tables["maxp"] = Maxp;
    Bytes Hhea(36, 0);
    Put16(Hhea, 4, 800);
    Put16(Hhea, 6, uint16_t(-200));
    Put16(Hhea, 10, 600);
    Put16(Hhea, 34, 2);  // two long metrics, the rest share the last advance
    Tables["hhea"] = Hhea;
    Bytes Hmtx;
    Be16(Hmtx, 500), Be16(Hmtx, 0), Be16(Hmtx, 600), Be16(Hmtx, 0), Be16(Hmtx, 0), Be16(Hmtx, 0), Be16(Hmtx, 0);
    Tables["hmtx"] = Hmtx;

    Bytes Square;  // one contour of 5 points, the fourth off-curve
    Be16(Square, 1), Be16(Square, 0), Be16(Square, 0), Be16(Square, 500), Be16(Square, 700);
    Be16(Square, 4);  // end point
    Be16(Square, 0);  // no instructions
    for (uint8_t F : {1, 1, 1, 0, 1}) Square.push_back(F);
    for (int16_t X : {0, 0, 500, 0, -500}) Be16(Square, uint16_t(X));  // x deltas: 0,0,500,500,0
    for (int16_t Y : {0, 700, 0, -700, 0}) Be16(Square, uint16_t(Y));  // y: 0,700,700,0,0
    Bytes Moved;
    Be16(Moved, uint16_t(-1)), Be16(Moved, 0), Be16(Moved, 0), Be16(Moved, 0), Be16(Moved, 0);
    Be16(Moved, 0x0003), Be16(Moved, 1), Be16(Moved, 100), Be16(Moved, uint16_t(-50));  // words, xy
    Bytes Loop;
    Be16(Loop, uint16_t(-1)), Be16(Loop, 0), Be16(Loop, 0), Be16(Loop, 0), Be16(Loop, 0);
    Be16(Loop, 0x0003), Be16(Loop, 3), Be16(Loop, 0), Be16(Loop, 0);
    Bytes Match;  // glyph 1, then glyph 1 again with its point 0 on the first copy's point 2
    Be16(Match, uint16_t(-1)), Be16(Match, 0), Be16(Match, 0), Be16(Match, 0), Be16(Match, 0);
    Be16(Match, 0x0023), Be16(Match, 1), Be16(Match, 0), Be16(Match, 0);
    Be16(Match, 0x0001), Be16(Match, 1), Be16(Match, 2), Be16(Match, 0);
    Bytes Glyf, Loca;
    for (const Bytes* G : {&Square, &Square, &Moved, &Loop, &Match}) {
      Be16(Loca, uint32_t(Glyf.size() / 2));
      if (G != &Square || Loca.size() > 2) Glyf.insert(Glyf.end(), G->begin(), G->end());
      while (Glyf.size() % 2) Glyf.push_back(0);
    }
    Be16(Loca, uint32_t(Glyf.size() / 2));
    // Glyph 0 is empty: loca[0] == loca[1] is kept by not writing it above.
    Tables["glyf"] = Glyf;
    Tables["loca"] = Loca;

    Bytes Cmap;  // (3,1) format 4: 'A'..'D' -> 1..4, then the end segment
    Be16(Cmap, 0), Be16(Cmap, 1), Be16(Cmap, 3), Be16(Cmap, 1), Be32(Cmap, 12);
    Be16(Cmap, 4), Be16(Cmap, 32), Be16(Cmap, 0), Be16(Cmap, 4), Be16(Cmap, 4), Be16(Cmap, 1), Be16(Cmap, 0);
    Be16(Cmap, 'D'), Be16(Cmap, 0xFFFF), Be16(Cmap, 0), Be16(Cmap, 'A'), Be16(Cmap, 0xFFFF);
    Be16(Cmap, uint16_t(1 - 'A')), Be16(Cmap, 1), Be16(Cmap, 0), Be16(Cmap, 0);
    Tables["cmap"] = Cmap;

    Bytes Kern;  // version 0, one horizontal format 0 subtable: (1, 2) -> -40
    Be16(Kern, 0), Be16(Kern, 1), Be16(Kern, 0), Be16(Kern, 20), Be16(Kern, 0x0001);
    Be16(Kern, 1), Be16(Kern, 6), Be16(Kern, 0), Be16(Kern, 0);
    Be16(Kern, 1), Be16(Kern, 2), Be16(Kern, uint16_t(-40));
    Tables["kern"] = Kern;
  }

  Bytes Build() const {
    Bytes F;
    Be32(F, 0x00010000);
    Be16(F, uint32_t(Tables.size())), Be16(F, 0), Be16(F, 0), Be16(F, 0);
    size_t Offset = 12 + Tables.size() * 16;
    Bytes Data;
    for (auto& [Tag, T] : Tables) {
      for (char C : Tag + std::string(4 - Tag.size(), ' ')) F.push_back(uint8_t(C));
      Be32(F, 0), Be32(F, uint32_t(Offset + Data.size())), Be32(F, uint32_t(T.size()));
      Data.insert(Data.end(), T.begin(), T.end());
      while (Data.size() % 4) Data.push_back(0);
    }
    F.insert(F.end(), Data.begin(), Data.end());
    return F;
  }
};


}  // namespace tinyfont
