/*
 * Plays a parsed song into one plugin instance in simulated time and records what comes back.
 * ApplyPlayOptions runs first: it patches a saved state and loads it back, then sets the
 * parameters. PlaySong then sends the events due, ticks the plugin and advances the clock, while
 * the OnControllerOut callback stores each report at the current time. DemoSong builds a song for
 * use without a file.
 */
#include "platform/host/Player.h"

#include <algorithm>
#include <cstring>

namespace {

// Copies V in the machine's own byte order, and writes nothing if the four bytes would not fit.
void Put32(std::vector<uint8_t>& S, size_t Offset, int32_t V) {
  if (Offset + 4 <= S.size()) std::memcpy(&S[Offset], &V, 4);
}

}  // namespace

bool ApplyPlayOptions(TVelmoraHost& Host, TPlugObject* Plug, const TPlayOptions& O, std::string& Error) {
  if (O.RangeLow >= 0 || O.RangeHigh >= 0 || O.AutoRelease >= 0 || O.NoteOffValue >= 0) {
    std::vector<uint8_t> state = Host.SaveState(Plug);
    // The fixed offsets below hold only for this size: three four-byte fields at 540, 544 and 548
    // and one byte at 552 end exactly at 553.
    if (state.size() != 553) {
      Error = "the plugin saved a state of " + std::to_string(state.size()) + " bytes, not 553";
      return false;
    }
    if (O.RangeLow >= 0 || O.RangeHigh >= 0) {
      // Both ends must be given. With only one set, the other is still -1 and the test fails.
      if (O.RangeLow < 0 || O.RangeHigh < O.RangeLow || O.RangeHigh > 131) {
        Error = "the key range must be LOW-HIGH within 0..131";
        return false;
      }
      Put32(state, 540, O.RangeLow);
      Put32(state, 544, O.RangeHigh);
    }
    if (O.NoteOffValue >= 0) std::memcpy(&state[548], &O.NoteOffValue, 4);
    if (O.AutoRelease >= 0) state[552] = O.AutoRelease ? 1 : 0;
    Host.LoadState(Plug, state);
  }
  // The parameters come after LoadState, so the options win over whatever the loaded state brings.
  if (O.Attack >= 0) TVelmoraHost::ParamOp(Plug, 0, O.Attack, ParamSet);
  if (O.Release >= 0) TVelmoraHost::ParamOp(Plug, 1, O.Release, ParamSet);
  return true;
}

TPlaySummary PlaySong(TVelmoraHost& Host, TPlugObject* Plug, const TMidiSong& Song, const TPlayOptions& O,
                      TPlayRecord& Record) {
  TPlaySummary sum;
  const int32_t tpb = O.TicksPerBeat > 0 ? O.TicksPerBeat : Song.TicksPerBeat;
  uint32_t usPerBeat = DefaultMicrosPerBeat;
  double now = 0;
  bool reported = false;

  // The callback captures locals of this function by reference, so it has to be removed before the
  // return.
  Host.OnControllerOut = [&](QPInt Tag, QPInt Index, QPInt Value) {
    if (Tag != Plug->HostTag || Index < 0 || Index > 1) return;
    Record.Points.push_back({now, Index, Value});
    sum.Reports[Index]++;
    sum.Final[Index] = Value;
    reported = true;
  };
  TVelmoraHost::SetTickResolution(Plug, tpb);
  // 60e6 / 500000 is 120 beats per minute, in force until the song's first tempo event.
  TVelmoraHost::SetTempo(Plug, 60e6f / usPerBeat);

  // The song's ticks are rescaled when the host ticks at another resolution.
  auto hostTick = [&](uint64_t SongTick) { return SongTick * uint64_t(tpb) / Song.TicksPerBeat; };
  size_t next = 0;
  // The rescaling rounds down: at 24 host ticks per beat, song tick 50 of 96 per beat becomes 50 *
  // 24 / 96 = 12. The song's division must not be zero.
  const uint64_t lastTick = hostTick(Song.LastTick);
  uint64_t tailTicks = 0;
  for (uint64_t tick = 0;; ++tick) {
    // Events due are sent before the Tick they belong to, and several song ticks may fall on one
    // host tick.
    while (next < Song.Events.size() && hostTick(Song.Events[next].Tick) <= tick) {
      const TMidiEvent& ev = Song.Events[next++];
      if (ev.Kind == TMidiEvent::Tempo) {
        usPerBeat = ev.MicrosPerBeat;
        TVelmoraHost::SetTempo(Plug, 60e6f / usPerBeat);
        sum.TempoChanges++;
      } else if (ev.Kind == TMidiEvent::NoteOn) {
        const bool ok = Host.NoteOn(Plug, ev.Note, TVelmoraHost::LevelOfVelocity(ev.Velocity)) != NoVoice;
        // Refused notes are recorded too, with the last field set.
        Record.Notes.push_back({now, ev.Note, true, !ok});
        (ok ? sum.NotesPlayed : sum.NotesRefused)++;
      } else {
        if (Host.NoteOff(Plug, ev.Note)) Record.Notes.push_back({now, ev.Note, false, false});
      }
    }
    Host.Pump();
    // Cleared after the events and Pump, so only a report from Tick itself counts as a glide still
    // moving.
    reported = false;
    TVelmoraHost::Tick(Plug);
    sum.Ticks++;
    // At 500000 microseconds and 96 ticks per beat this adds about 5.2 ms. A tempo event already
    // counts for the tick it falls on.
    now += usPerBeat / 1e6 / tpb;
    // LastTick alone is not enough: ReadTrack does not raise it for a tempo event, so one may lie
    // beyond it.
    if (tick >= lastTick && next >= Song.Events.size()) {
      if (!reported && Host.SoundingVoices() == 0) {
        sum.GlidesEnded = true;
        break;
      }
      // The tail is measured at the current tempo; 30 s at 96 ticks and 500000 microseconds is
      // about 5760 ticks. GlidesEnded then stays false.
      if (++tailTicks * (usPerBeat / 1e6 / tpb) > O.MaxTailSeconds) break;
    }
  }
  Host.OnControllerOut = nullptr;
  Record.Duration = now;
  return sum;
}

TMidiSong DemoSong() {
  TMidiSong s;
  s.Format = 0;
  s.TrackCount = 1;
  s.TicksPerBeat = 96;
  auto note = [&](uint64_t At, uint64_t Length, uint8_t Key, uint8_t Velocity) {
    s.Events.push_back({At, TMidiEvent::NoteOn, 0, Key, Velocity, 0, 0});
    s.Events.push_back({At + Length, TMidiEvent::NoteOff, 0, Key, 0, 0, 0});
  };
  s.Events.push_back({0, TMidiEvent::Tempo, 0, 0, 0, DefaultMicrosPerBeat, 0});
  // A legato line: each note starts before the last one ends, so "Note" glides.
  const uint8_t line[] = {60, 62, 64, 67, 65, 64, 62, 60};
  // Notes start every 48 ticks and last 56, so neighbours overlap by 8. Velocities rise from 70 to
  // 119.
  for (int i = 0; i < 8; ++i) note(i * 48, 56, line[i], uint8_t(70 + i * 7));
  // A chord: the newest voice decides; releasing it falls back to the others.
  note(480, 192, 60, 90);
  // The keys are released newest first: 67 at tick 584, 64 at 628 and 60 at 672.
  note(484, 144, 64, 100);
  note(488, 96, 67, 120);
  // Outside the default key range 48..71: refused.
  note(720, 48, 36, 100);
  note(780, 48, 84, 100);
  // Slower now, and staccato: the release time shows between the notes.
  s.Events.push_back({864, TMidiEvent::Tempo, 0, 0, 0, 750000, 0});
  const uint8_t tail[] = {71, 48, 69, 50};
  for (int i = 0; i < 4; ++i) note(864 + i * 96, 24, tail[i], 127);
  // The notes were added as on/off pairs, so overlapping ones are out of order until sorted. Only
  // then is the last element the latest event, at tick 1176.
  std::stable_sort(s.Events.begin(), s.Events.end(),
                   [](const TMidiEvent& a, const TMidiEvent& b) { return a.Tick < b.Tick; });
  s.LastTick = s.Events.back().Tick;
  return s;
}
