#pragma once
#include <cstdint>
#include <string>

#include "platform/host/CurvePlot.h"
#include "platform/host/HostCore.h"
#include "platform/host/MidiFile.h"

// Plays a song into one instance as a host would: tick resolution and tempo
// first, then one Tick per tick of the song's resolution, notes as voices,
// every ControllerOut recorded with its time.

struct TPlayOptions {
  int32_t Attack = -1;   // parameter values 0..256; -1 keeps the plugin's
  int32_t Release = -1;
  int32_t RangeLow = -1;  // key range through the saved state; -1 keeps the plugin's
  int32_t RangeHigh = -1;
  int32_t AutoRelease = -1;  // 0 or 1; -1 keeps
  float NoteOffValue = -1;   // 0..1; -1 keeps
  int32_t TicksPerBeat = 0;  // 0: the song's division
  double MaxTailSeconds = 30;
};

struct TPlaySummary {
  uint64_t Ticks = 0;
  int32_t NotesPlayed = 0;
  int32_t NotesRefused = 0;
  int32_t TempoChanges = 0;
  int32_t Reports[2] = {0, 0};
  int32_t Final[2] = {-1, -1};
  bool GlidesEnded = false;
};

// Applies the options that go through the saved state and parameters.
bool ApplyPlayOptions(TVelmoraHost& Host, TPlugObject* Plug, const TPlayOptions& Options, std::string& Error);
TPlaySummary PlaySong(TVelmoraHost& Host, TPlugObject* Plug, const TMidiSong& Song, const TPlayOptions& Options,
                      TPlayRecord& Record);
// The built-in demo: a gliding line, a chord, notes outside the default range.
TMidiSong DemoSong();
