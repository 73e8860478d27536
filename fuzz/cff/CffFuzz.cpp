/*
 * Feeds CFF data, either raw or made by damaging a valid table, to the outline loader and then
 * asks for the glyphs of whatever loads. Results are ignored, since a rejected table is as good an
 * outcome as a decoded one.
 */
#include "FontCffTestUtil.h"

#include <cstddef>
#include <cstdint>

// The first byte picks the mode: 0 the input is a CFF table, 1 the input is a
// list of (offset, byte) patches onto a small valid table.

namespace {

using namespace cfftest;

const Bytes& SmallTable() {
  static const Bytes T = [] {
    // Operators 10 and 29 call subroutines. Their operand -107 plus the Type 2 bias of 107 for
    // short lists gives index 0.
    const std::vector<Bytes> Glyphs = {
        Cat({Cs({500, 0, 10, 100, 10}, 1), Cs({}, 19), Bytes{0xC0}, Cs({10, 20}, 21), Cs({100, 0, 0, 50}, 5),
             Cs({-100}, 6), Cs({5, 10, 20, 30, 40}, 27), Cs({-107}, 10), Cs({}, 14)}),
        Cat({Cs({5}, 22), Cs({10, 20, 30, 40, 50, 60, 70, 80, 9}, 31), Cs({10, 20, 30, 40}, 30),
             Cs({1, 0, 1, 1, 0, 1, 5, 5}, 24), Cs({-107}, 29), Cs({}, 14)}),
        Cat({Cs({0, 0}, 21), Cs({10, 5, 10, 5, 10, 0, 10, 0, 10, -5, 10, -5, 50}, 0x0C00 | 35),
             Cs({10, 10, 5, 10, 10, 10, 10}, 0x0C00 | 34), Cs({10, 2, 10, 3, 10, 10, 10, -1, 10}, 0x0C00 | 36),
             Cs({10, 1, 10, 1, 10, 0, 10, -1, 10, -1, 10}, 0x0C00 | 37), Cs({3, 4}, 0x0C00 | 10), Cs({}, 0x0C00 | 27),
             Cs({}, 5), Cs({}, 14)}),
    };
    return Table(Glyphs, {Cat({Cs({0, 1, 2, 3, 4, 5}, 8), Cs({}, 11)})}, {Cat({Cs({-107}, 10), Cs({}, 11)})});
  }();
  return T;
}

void Exercise(const uint8_t* Data, size_t Size) {
  auto C = CffOutlines::Load(FontSpan(Data, Size), 1000);
  if (!C) return;
  FontOutline O;
  // Goes one past the last glyph to try an index out of range, and stops at 64 to bound the run.
  const uint32_t Count = std::min<uint32_t>(C->GlyphCount() + 1, 64);
  for (uint32_t G = 0; G < Count; ++G) {
    Recorder R;
    (void)C->Path(G, R);
    (void)C->Outline(G, O);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size < 1) return 0;
  if (Data[0] % 2 == 0) {
    Exercise(Data + 1, Size - 1);
  } else {
    Bytes T = SmallTable();
    // Each patch is offset high byte, offset low byte, value; the offset wraps at the table size
    // and an incomplete last patch is dropped.
    for (size_t I = 1; I + 2 < Size; I += 3) T[(size_t(Data[I]) << 8 | Data[I + 1]) % T.size()] = Data[I + 2];
    Exercise(T.data(), T.size());
  }
  return 0;
}
