#pragma once
#include "FontTinyFont.h"
#include "platform/fontcache/CffOutlines.h"

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

// Builds small CFF tables for the reader's tests, and records what a
// charstring draws.

namespace cfftest {

using Bytes = std::vector<uint8_t>;

// A charstring operand in its shortest integer form.
inline void Num(Bytes& B, int V) {
  if (V >= -107 && V <= 107) {
    B.push_back(uint8_t(V + 139));
  } else if (V >= 108 && V <= 1131) {
    V -= 108;
    B.push_back(uint8_t(247 + V / 256));
    B.push_back(uint8_t(V % 256));
  } else if (V >= -1131 && V <= -108) {
    V = -V - 108;
    B.push_back(uint8_t(251 + V / 256));
    B.push_back(uint8_t(V % 256));
  } else {
    B.push_back(28);
    B.push_back(uint8_t(V >> 8));
    B.push_back(uint8_t(V));
  }
}

// Operands then an operator (Op >= 0x0C00 for the escaped ones).
inline Bytes Cs(std::initializer_list<int> Operands, int Op) {
  Bytes B;
  for (int V : Operands) Num(B, V);
  if (Op >= 0x0C00) {
    B.push_back(12);
    B.push_back(uint8_t(Op & 0xFF));
  } else {
    B.push_back(uint8_t(Op));
  }
  return B;
}
inline Bytes Cat(std::initializer_list<Bytes> Parts) {
  Bytes B;
  for (const Bytes& P : Parts) B.insert(B.end(), P.begin(), P.end());
  return B;
}

inline Bytes IndexOf(const std::vector<Bytes>& Entries) {
  Bytes B;
  B.push_back(uint8_t(Entries.size() >> 8));
  B.push_back(uint8_t(Entries.size()));
  if (Entries.empty()) return B;
  B.push_back(4);  // offsets of four bytes
  uint32_t Off = 1;
  auto put32 = [&](uint32_t V) {
    for (int S = 24; S >= 0; S -= 8) B.push_back(uint8_t(V >> S));
  };
  put32(Off);
  for (const Bytes& E : Entries) put32(Off += uint32_t(E.size()));
  for (const Bytes& E : Entries) B.insert(B.end(), E.begin(), E.end());
  return B;
}

// A DICT operand as a five-byte integer, so offsets can be fixed before layout.
inline void DictInt(Bytes& B, int32_t V) {
  B.push_back(29);
  for (int S = 24; S >= 0; S -= 8) B.push_back(uint8_t(uint32_t(V) >> S));
}

// A name-keyed CFF table: Glyphs' charstrings, local and global subroutines.
inline Bytes Table(const std::vector<Bytes>& Glyphs, const std::vector<Bytes>& Local = {},
                   const std::vector<Bytes>& Global = {}) {
  const Bytes Header = {1, 0, 4, 4};
  const Bytes Names = IndexOf({Bytes{'T'}});
  const Bytes Strings = IndexOf({});
  const Bytes GlobalIndex = IndexOf(Global);
  const Bytes CharStrings = IndexOf(Glyphs);
  Bytes Private;
  const Bytes LocalIndex = IndexOf(Local);
  if (!Local.empty()) {
    DictInt(Private, 6);  // Subrs follow the six-byte private DICT
    Private.push_back(19);
  }
  // Top DICT: CharStrings offset (17), Private size and offset (18), each
  // five-byte operand; its INDEX holds one entry of 6 + 11 bytes.
  const size_t TopIndexSize = 2 + 1 + 8 + 17;
  const size_t CharStringsAt = Header.size() + Names.size() + TopIndexSize + Strings.size() + GlobalIndex.size();
  const size_t PrivateAt = CharStringsAt + CharStrings.size();
  Bytes Top;
  DictInt(Top, int32_t(CharStringsAt));
  Top.push_back(17);
  DictInt(Top, int32_t(Private.size()));
  DictInt(Top, int32_t(PrivateAt));
  Top.push_back(18);
  const Bytes TopIndex = IndexOf({Top});
  Bytes T = Cat({Header, Names, TopIndex, Strings, GlobalIndex, CharStrings, Private});
  if (!Local.empty()) T.insert(T.end(), LocalIndex.begin(), LocalIndex.end());
  return T;
}

// The small TrueType font of FontTinyFont.h with PostScript outlines instead
// of glyf and loca: glyph 0 empty, 1 the square (0,0)-(500,700) with a curved
// corner, 2 the same through a local subroutine, 3 and 4 a ring of two
// contours through a global one.
inline Bytes TinyPostScriptFont() {
  tinyfont::TinyFont F;
  F.Tables.erase("glyf");
  F.Tables.erase("loca");
  const Bytes Square = Cat({Cs({0, 0}, 21), Cs({700, 500}, 7), Cs({0, -350, 0, -350, -250, 0}, 8), Cs({-250}, 6)});
  const Bytes Ring = Cat({Cs({100, 100}, 21), Cs({300, 0, 0, 300, -300, 0}, 5), Cs({50, -250}, 21),
                          Cs({0, 200, 200, 0, 0, -200}, 5)});
  F.Tables["CFF "] = Table({Cs({}, 14), Cat({Square, Cs({}, 14)}), Cat({Cs({-107}, 10), Cs({}, 14)}),
                            Cat({Cs({-107}, 29), Cs({}, 14)}), Cat({Cs({-107}, 29), Cs({}, 14)})},
                           {Cat({Square, Cs({}, 11)})}, {Cat({Ring, Cs({}, 11)})});
  return F.Build();
}

// What a charstring drew: M x y, L x y, C x1 y1 x2 y2 x y, Z.
struct Recorder final : CffOutlines::Sink {
  std::string Text;
  std::vector<float> Ends;  // x, y of every segment's end
  void Put(char C, std::initializer_list<float> V) {
    Text += C;
    for (float F : V) Text += " " + std::to_string(int(std::lround(F)));
    Text += ";";
  }
  void Move(float X, float Y) override { Put('M', {X, Y}); }
  void Line(float X, float Y) override { Put('L', {X, Y}); }
  void Cubic(float X1, float Y1, float X2, float Y2, float X, float Y) override { Put('C', {X1, Y1, X2, Y2, X, Y}); }
  void Close() override { Text += "Z;"; }
};

}  // namespace cfftest
