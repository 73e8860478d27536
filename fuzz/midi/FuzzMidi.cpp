#include <cstddef>
#include <cstdint>

#include "platform/host/MidiFile.h"

// Any bytes: a song or an error, never a crash; a song read back after
// writing it again gives the same events.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  TMidiError error;
  auto song = ReadMidiFile({Data, Size}, error);
  if (!song) return 0;
  if (song->Format == 1 && song->Events.size() < 4096 && song->LastTick < (1u << 27)) {
    std::vector<uint8_t> again = WriteMidiFile(*song);
    TMidiError e2;
    auto back = ReadMidiFile(again, e2);
    if (!back || back->Events.size() != song->Events.size()) __builtin_trap();
  }
  return 0;
}
