/*
 * Turns the bytes of a Standard MIDI File into one list of events in time order, and writes such a
 * list back out. ReadMidiFile checks the header, then gives each track chunk its own bounded
 * cursor and lets ReadTrack append notes and tempos to the shared song; a stable sort merges the
 * tracks at the end. The first error stops the reading: Fail fills in the message and offset, and
 * the caller gets no song. WriteMidiFile goes the other way and relies on the events already being
 * in tick order.
 */
#include "platform/host/MidiFile.h"

#include <algorithm>

namespace {

// Longest chain of ticks accepted: far beyond any song, and well inside 64 bits.
constexpr uint64_t MaxTick = uint64_t(1) << 40;

// Reads big-endian values between FPos and FEnd. FPos never passes FEnd, so Left cannot wrap below
// zero; this needs Begin <= End <= Data.size() from the caller. Positions count from the start of
// Data, which makes them usable as error offsets.
class TCursor {
public:
  TCursor(std::span<const uint8_t> Data, size_t Begin, size_t End) : FData(Data), FPos(Begin), FEnd(End) {}
  size_t Pos() const { return FPos; }
  bool AtEnd() const { return FPos >= FEnd; }
  size_t Left() const { return FEnd - FPos; }

  bool U8(uint8_t& V) {
    if (FPos >= FEnd) return false;
    V = FData[FPos++];
    return true;
  }
  bool Peek(uint8_t& V) const {
    if (FPos >= FEnd) return false;
    V = FData[FPos];
    return true;
  }
  bool U16(uint16_t& V) {
    if (Left() < 2) return false;
    V = uint16_t(FData[FPos] << 8 | FData[FPos + 1]);
    FPos += 2;
    return true;
  }
  bool U32(uint32_t& V) {
    if (Left() < 4) return false;
    V = uint32_t(FData[FPos]) << 24 | uint32_t(FData[FPos + 1]) << 16 | uint32_t(FData[FPos + 2]) << 8 |
        FData[FPos + 3];
    FPos += 4;
    return true;
  }
  // A variable-length quantity: at most four bytes, seven bits each.
  bool Vlq(uint32_t& V, bool& TooLong) {
    // Bytes 81 48 give 1, then 1 * 128 + 72 = 200. Both failures return false and TooLong tells
    // them apart: it is true after four bytes that all have the top bit set, false when the data
    // ran out.
    V = 0;
    TooLong = false;
    for (int i = 0; i < 4; ++i) {
      uint8_t b;
      if (!U8(b)) return false;
      V = (V << 7) | (b & 0x7F);
      if (!(b & 0x80)) return true;
    }
    TooLong = true;
    return false;
  }
  bool Skip(size_t N) {
    if (Left() < N) return false;
    FPos += N;
    return true;
  }
  const uint8_t* Here() const { return FData.data() + FPos; }

private:
  std::span<const uint8_t> FData;
  size_t FPos, FEnd;
};

// The result is always false, so a reader can fill in the error and leave in one return statement.
bool Fail(TMidiError& E, std::string What, size_t Offset) {
  E.What = std::move(What);
  E.Offset = Offset;
  return false;
}

// Ticks are absolute, summed from the deltas. On failure the events already appended stay in Song,
// so the caller must drop it.
bool ReadTrack(TCursor& C, uint16_t Track, TMidiSong& Song, TMidiError& E) {
  uint64_t tick = 0;
  uint8_t running = 0;
  while (!C.AtEnd()) {
    const size_t eventStart = C.Pos();
    uint32_t delta;
    bool tooLong;
    if (!C.Vlq(delta, tooLong))
      return Fail(E, tooLong ? "delta time longer than four bytes" : "track ends inside a delta time", eventStart);
    // A delta has at most 28 bits, so the sum cannot wrap before it is checked against MaxTick.
    tick += delta;
    if (tick > MaxTick) return Fail(E, "track runs past the longest supported time", eventStart);

    uint8_t status;
    const size_t statusPos = C.Pos();
    if (!C.Peek(status)) return Fail(E, "track ends before an event", statusPos);
    // A byte without the top bit stays unread, because it is the first data byte of a message that
    // reuses the last status. After 90 3C 64, the bytes 00 3E 64 are a delta of 0 and a note-on
    // for key 62.
    if (status & 0x80) {
      C.U8(status);
    } else {
      if (!running) return Fail(E, "running status without a previous status byte", statusPos);
      status = running;
    }

    if (status == 0xFF) {  // meta event
      // Meta and system exclusive events cancel running status, so the next channel message must
      // bring its own status byte.
      running = 0;
      uint8_t type;
      uint32_t len;
      if (!C.U8(type)) return Fail(E, "track ends inside a meta event", C.Pos());
      const size_t lenPos = C.Pos();
      if (!C.Vlq(len, tooLong)) return Fail(E, "bad meta event length", lenPos);
      // With this check done, the tempo branch can take its bytes straight from Here, and the Skip
      // below cannot fail.
      if (len > C.Left()) return Fail(E, "meta event runs past the end of its track", lenPos);
      if (type == 0x51) {
        if (len != 3) return Fail(E, "tempo event is not three bytes long", lenPos);
        const uint8_t* d = C.Here();
        // Bytes 07 A1 20 give 500000 microseconds, which is 120 beats per minute.
        uint32_t us = uint32_t(d[0]) << 16 | uint32_t(d[1]) << 8 | d[2];
        if (us == 0) return Fail(E, "tempo of zero microseconds per beat", lenPos);
        TMidiEvent ev;
        ev.Tick = tick;
        ev.Kind = TMidiEvent::Tempo;
        ev.MicrosPerBeat = us;
        ev.Track = Track;
        Song.Events.push_back(ev);
      }
      C.Skip(len);
      // The end mark counts towards LastTick, so silence after the last note is kept. Bytes behind
      // the mark are ignored.
      if (type == 0x2F) {
        Song.LastTick = std::max(Song.LastTick, tick);
        return true;
      }
      continue;
    }
    if (status == 0xF0 || status == 0xF7) {  // system exclusive
      running = 0;
      uint32_t len;
      const size_t lenPos = C.Pos();
      if (!C.Vlq(len, tooLong)) return Fail(E, "bad system exclusive length", lenPos);
      if (!C.Skip(len)) return Fail(E, "system exclusive runs past the end of its track", lenPos);
      continue;
    }
    // F0, F7 and FF were handled above, so this rejects the rest of F1 to FE.
    if (status >= 0xF1) return Fail(E, "system message not allowed in a file", statusPos);

    running = status;
    const uint8_t kind = status & 0xF0;
    // Program change and channel pressure carry one data byte, the other channel messages two.
    const int dataBytes = (kind == 0xC0 || kind == 0xD0) ? 1 : 2;
    uint8_t d[2] = {0, 0};
    for (int i = 0; i < dataBytes; ++i) {
      const size_t at = C.Pos();
      if (!C.U8(d[i])) return Fail(E, "track ends inside a channel message", at);
      if (d[i] & 0x80) return Fail(E, "data byte with its top bit set", at);
    }
    // Other channel messages are checked and consumed but not stored; they still move LastTick.
    if (kind == 0x90 || kind == 0x80) {
      TMidiEvent ev;
      ev.Tick = tick;
      // A note-on with velocity 0 is MIDI's other way to write a note-off.
      ev.Kind = (kind == 0x90 && d[1] > 0) ? TMidiEvent::NoteOn : TMidiEvent::NoteOff;
      ev.Channel = status & 0x0F;
      ev.Note = d[0];
      ev.Velocity = d[1];
      ev.Track = Track;
      Song.Events.push_back(ev);
    }
    Song.LastTick = std::max(Song.LastTick, tick);
  }
  // No end-of-track event: accepted, as most players do.
  return true;
}

}  // namespace

std::string TMidiError::Describe() const { return What + " at byte " + std::to_string(Offset); }

std::optional<TMidiSong> ReadMidiFile(std::span<const uint8_t> Data, TMidiError& E) {
  TMidiSong song;
  TCursor c(Data, 0, Data.size());
  uint32_t magic = 0, headerLen = 0;
  if (!c.U32(magic) || magic != 0x4D546864) {  // "MThd"
    Fail(E, "not a MIDI file (no MThd header)", 0);
    return std::nullopt;
  }
  if (!c.U32(headerLen) || headerLen < 6) {
    Fail(E, "header chunk shorter than six bytes", 4);
    return std::nullopt;
  }
  if (headerLen > c.Left()) {
    Fail(E, "header chunk runs past the end of the file", 4);
    return std::nullopt;
  }
  // The header may be longer than the six bytes read here; the Skip below steps over the rest.
  const size_t headerEnd = c.Pos() + headerLen;
  uint16_t division = 0;
  // These three reads cannot fail: the header has at least six bytes and lies within the file.
  c.U16(song.Format);
  c.U16(song.TrackCount);
  c.U16(division);
  if (song.Format > 1) {
    Fail(E, "format " + std::to_string(song.Format) + " is not supported (only 0 and 1)", 8);
    return std::nullopt;
  }
  if (song.Format == 0 && song.TrackCount != 1) {
    Fail(E, "format 0 with " + std::to_string(song.TrackCount) + " tracks", 10);
    return std::nullopt;
  }
  if (division & 0x8000) {
    Fail(E, "SMPTE time division is not supported", 12);
    return std::nullopt;
  }
  if (division == 0) {
    Fail(E, "time division of zero ticks per beat", 12);
    return std::nullopt;
  }
  song.TicksPerBeat = division;
  c.Skip(headerEnd - c.Pos());

  uint16_t tracks = 0;
  // Only MTrk chunks count towards TrackCount, so unknown chunks between tracks do not use up a
  // track number.
  while (tracks < song.TrackCount) {
    const size_t chunkStart = c.Pos();
    uint32_t type = 0, len = 0;
    if (!c.U32(type) || !c.U32(len)) {
      Fail(E, "file ends after " + std::to_string(tracks) + " of " + std::to_string(song.TrackCount) + " tracks",
           chunkStart);
      return std::nullopt;
    }
    if (len > c.Left()) {
      Fail(E, "chunk runs past the end of the file", chunkStart + 4);
      return std::nullopt;
    }
    if (type != 0x4D54726B) {  // not "MTrk": skip unknown chunks
      c.Skip(len);
      continue;
    }
    // The track cursor shares Data, so its error offsets are still positions in the whole file.
    TCursor track(Data, c.Pos(), c.Pos() + len);
    if (!ReadTrack(track, tracks, song, E)) return std::nullopt;
    c.Skip(len);
    ++tracks;
  }
  // Stability keeps the order within one track, so a note-off written before a note-on at the same
  // tick stays before it.
  std::stable_sort(song.Events.begin(), song.Events.end(), [](const TMidiEvent& a, const TMidiEvent& b) {
    return a.Tick != b.Tick ? a.Tick < b.Tick : a.Track < b.Track;
  });
  return song;
}

namespace {

void PutVlq(std::vector<uint8_t>& Out, uint32_t V) {
  // Five groups of seven bits hold any 32-bit value. They are collected lowest first and sent in
  // reverse: 200 is stored as 48, 81 and goes out as 81 48.
  uint8_t buf[5];
  int n = 0;
  buf[n++] = V & 0x7F;
  while (V >>= 7) buf[n++] = 0x80 | (V & 0x7F);
  while (n) Out.push_back(buf[--n]);
}

void Put32(std::vector<uint8_t>& Out, uint32_t V) {
  for (int s = 24; s >= 0; s -= 8) Out.push_back(uint8_t(V >> s));
}

}  // namespace

std::vector<uint8_t> WriteMidiFile(const TMidiSong& Song) {
  const uint16_t tracks = Song.Format == 0 ? 1 : std::max<uint16_t>(Song.TrackCount, 1);
  std::vector<uint8_t> out = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, uint8_t(Song.Format), uint8_t(tracks >> 8),
                              uint8_t(tracks), uint8_t(Song.TicksPerBeat >> 8), uint8_t(Song.TicksPerBeat)};
  for (uint16_t t = 0; t < tracks; ++t) {
    std::vector<uint8_t> body;
    uint64_t last = 0;
    for (const TMidiEvent& ev : Song.Events) {
      // Format 0 puts every event into its single track, whatever its Track says.
      if (Song.Format == 1 && ev.Track != t) continue;
      // The delta counts from the last event written to this same track. An event with an earlier
      // tick than that would wrap.
      PutVlq(body, uint32_t(ev.Tick - last));
      last = ev.Tick;
      if (ev.Kind == TMidiEvent::Tempo) {
        body.insert(body.end(), {0xFF, 0x51, 0x03, uint8_t(ev.MicrosPerBeat >> 16), uint8_t(ev.MicrosPerBeat >> 8),
                                 uint8_t(ev.MicrosPerBeat)});
      } else {
        body.push_back(uint8_t((ev.Kind == TMidiEvent::NoteOn ? 0x90 : 0x80) | ev.Channel));
        body.push_back(ev.Note);
        body.push_back(ev.Velocity);
      }
    }
    // The end mark has a delta of 0, so it sits at the tick of the track's last event.
    body.insert(body.end(), {0x00, 0xFF, 0x2F, 0x00});
    out.insert(out.end(), {'M', 'T', 'r', 'k'});
    Put32(out, uint32_t(body.size()));
    out.insert(out.end(), body.begin(), body.end());
  }
  return out;
}
