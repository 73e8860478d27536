#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

// Standard MIDI File reader (formats 0 and 1, metrical time division).
// Every read goes through a bounded cursor: a truncated or malformed file
// gives an error that names what was wrong and its byte offset.

struct TMidiEvent {
  enum TKind : uint8_t { NoteOn, NoteOff, Tempo };
  uint64_t Tick = 0;
  TKind Kind = NoteOn;
  uint8_t Channel = 0;
  uint8_t Note = 0;
  uint8_t Velocity = 0;
  uint32_t MicrosPerBeat = 0;  // Tempo only
  uint16_t Track = 0;
};

struct TMidiSong {
  uint16_t Format = 0;
  uint16_t TrackCount = 0;
  uint16_t TicksPerBeat = 96;
  // All tracks merged, ordered by tick; same-tick events keep file order by track.
  std::vector<TMidiEvent> Events;
  uint64_t LastTick = 0;
};

struct TMidiError {
  std::string What;
  size_t Offset = 0;
  std::string Describe() const;
};

[[nodiscard]] std::optional<TMidiSong> ReadMidiFile(std::span<const uint8_t> Data, TMidiError& Error);

// A minimal writer used by tests and the demo: format 0 or 1, given events.
std::vector<uint8_t> WriteMidiFile(const TMidiSong& Song);

// Microseconds per beat of 120 BPM, the default until a tempo event.
constexpr uint32_t DefaultMicrosPerBeat = 500000;
