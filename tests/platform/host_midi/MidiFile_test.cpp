/*
 * Builds MIDI files in memory and checks the events ReadMidiFile finds in them, or the message and
 * byte offset it gives for malformed ones. Header, Track and File assemble the chunks from raw
 * event bytes and fill in matching lengths, so a file with a wrong length or a foreign chunk is
 * put together by hand. The last test sends a song through WriteMidiFile and back through the
 * reader.
 */
#include "platform/host/MidiFile.h"

#include <gtest/gtest.h>

namespace {

using Bytes = std::vector<uint8_t>;

// The header takes 14 bytes with its numbers in big-endian order. Only the low byte of Format is
// written, so it must stay below 256.
Bytes Header(uint16_t Format, uint16_t Tracks, uint16_t Division) {
  return {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, uint8_t(Format), uint8_t(Tracks >> 8), uint8_t(Tracks),
          uint8_t(Division >> 8), uint8_t(Division)};
}

// The length is written in 16 bits, so a body may have at most 65535 bytes. No end-of-track event
// is added.
Bytes Track(const Bytes& Body) {
  Bytes t = {'M', 'T', 'r', 'k', 0, 0, uint8_t(Body.size() >> 8), uint8_t(Body.size())};
  t.insert(t.end(), Body.begin(), Body.end());
  return t;
}

Bytes File(uint16_t Format, uint16_t Division, std::initializer_list<Bytes> Tracks) {
  Bytes f = Header(Format, uint16_t(Tracks.size()), Division);
  for (const Bytes& t : Tracks) {
    Bytes tr = Track(t);
    f.insert(f.end(), tr.begin(), tr.end());
  }
  return f;
}

TEST(MidiFile, Format0WithRunningStatusTempoAndZeroVelocityNoteOff) {
  // Times are variable-length numbers with seven bits to a byte: 0x83 0x60 is 3 x 128 + 96 = 480,
  // and 0x81 0x70 is 128 + 112 = 240. The last note off therefore falls on tick 480 + 240 = 720.
  Bytes f = File(0, 480, {{
      0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20,  // 500000 us per beat
      0x00, 0x90, 60, 100,                        // note on
      0x83, 0x60, 62, 90,                         // 480 ticks later, running status
      0x00, 60, 0,                                // running status, velocity 0: note off
      0x81, 0x70, 0x80, 62, 64,                   // 240 ticks later, note off
      0x00, 0xFF, 0x2F, 0x00,
  }});
  TMidiError e;
  auto song = ReadMidiFile(f, e);
  ASSERT_TRUE(song) << e.Describe();
  EXPECT_EQ(song->TicksPerBeat, 480);
  // One tempo, two note ons and two note offs; the end-of-track mark does not become an event.
  ASSERT_EQ(song->Events.size(), 5u);
  EXPECT_EQ(song->Events[0].Kind, TMidiEvent::Tempo);
  EXPECT_EQ(song->Events[0].MicrosPerBeat, 500000u);
  EXPECT_EQ(song->Events[1].Kind, TMidiEvent::NoteOn);
  EXPECT_EQ(song->Events[2].Tick, 480u);
  EXPECT_EQ(song->Events[2].Note, 62);
  EXPECT_EQ(song->Events[3].Kind, TMidiEvent::NoteOff);
  EXPECT_EQ(song->Events[3].Note, 60);
  EXPECT_EQ(song->Events[4].Tick, 720u);
  EXPECT_EQ(song->LastTick, 720u);
}

TEST(MidiFile, Format1MergesTracksInTimeOrderAndSkipsUnknownChunks) {
  Bytes f = Header(1, 2, 96);
  Bytes alien = {'X', 'Y', 'Z', 'W', 0, 0, 0, 2, 1, 2};
  f.insert(f.end(), alien.begin(), alien.end());
  // 0x0F4240 is 1000000 microseconds. The first track changes tempo again after 0x60 = 96 ticks,
  // and the second ends its note at 0x30 + 0x30 = 96, so both tracks have an event on the same
  // tick.
  for (const Bytes& body : {Bytes{0x00, 0xFF, 0x51, 0x03, 0x0F, 0x42, 0x40, 0x60, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20},
                            Bytes{0x30, 0x91, 50, 80, 0x30, 0x81, 50, 0, 0xC1, 5, 0xB1, 7, 100}}) {
    Bytes tr = Track(body);
    f.insert(f.end(), tr.begin(), tr.end());
  }
  TMidiError e;
  auto song = ReadMidiFile(f, e);
  ASSERT_TRUE(song) << e.Describe();
  ASSERT_EQ(song->Events.size(), 4u) << "program and controller changes are read past";
  EXPECT_EQ(song->Events[0].MicrosPerBeat, 1000000u);
  EXPECT_EQ(song->Events[1].Tick, 48u);
  EXPECT_EQ(song->Events[1].Channel, 1);
  EXPECT_EQ(song->Events[2].Tick, 96u);
  EXPECT_EQ(song->Events[2].Kind, TMidiEvent::Tempo) << "track order breaks ties";
  EXPECT_EQ(song->Events[3].Kind, TMidiEvent::NoteOff);
}

TEST(MidiFile, MalformedFilesSayWhatAndWhere) {
  struct Case { const char* name; Bytes file; std::string what; size_t offset; };
  Bytes truncatedTrack = File(0, 96, {{0x00, 0x90, 60}});
  Bytes noHeader = {'R', 'I', 'F', 'F', 0, 0, 0, 0};
  // The track claims 256 bytes but has one, a length that Track would never write for this body.
  Bytes longTrack = Header(0, 1, 96);
  longTrack.insert(longTrack.end(), {'M', 'T', 'r', 'k', 0, 0, 1, 0, 0x00});
  // With the header's 14 bytes and the track's 8, the first event byte stands at 22. In the
  // truncated message the delta is at 22, the status at 23 and the note at 24, so the missing
  // velocity is reported at 25. A bad chunk length is reported where the length field starts: 14 +
  // 4 = 18.
  const std::vector<Case> cases = {
      {"empty", {}, "not a MIDI file", 0},
      {"no header", noHeader, "not a MIDI file", 0},
      {"short header", {'M', 'T', 'h', 'd', 0, 0, 0, 2, 0, 0}, "shorter than six", 4},
      {"header past end", {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0}, "past the end", 4},
      {"format 2", File(2, 96, {{}}), "format 2", 8},
      {"smpte", File(0, 0xE728, {{}}), "SMPTE", 12},
      {"zero division", File(0, 0, {{}}), "zero ticks", 12},
      {"missing track", Header(1, 2, 96), "after 0 of 2 tracks", 14},
      {"chunk past end", longTrack, "past the end of the file", 18},
      {"truncated message", truncatedTrack, "inside a channel message", 25},
      {"running status first", File(0, 96, {{0x00, 60, 100}}), "running status", 23},
      {"data byte high", File(0, 96, {{0x00, 0x90, 0xC0, 100}}), "top bit", 24},
      {"delta too long", File(0, 96, {{0x81, 0x81, 0x81, 0x81, 0x01}}), "longer than four", 22},
      {"meta past end", File(0, 96, {{0x00, 0xFF, 0x01, 0x10, 'a'}}), "past the end of its track", 25},
      {"bad tempo", File(0, 96, {{0x00, 0xFF, 0x51, 0x02, 1, 2}}), "three bytes", 25},
      {"zero tempo", File(0, 96, {{0x00, 0xFF, 0x51, 0x03, 0, 0, 0}}), "zero microseconds", 25},
      {"sysex past end", File(0, 96, {{0x00, 0xF0, 0x05, 1}}), "system exclusive", 24},
      {"realtime", File(0, 96, {{0x00, 0xF8}}), "system message", 23},
  };
  for (const Case& c : cases) {
    TMidiError e;
    EXPECT_FALSE(ReadMidiFile(c.file, e)) << c.name;
    // Only a part of the message is compared, so the wording around it may change; the offset must
    // match exactly.
    EXPECT_NE(e.What.find(c.what), std::string::npos) << c.name << ": " << e.What;
    EXPECT_EQ(e.Offset, c.offset) << c.name << ": " << e.Describe();
  }
}

TEST(MidiFile, WriterAndReaderAgree) {
  TMidiSong s;
  s.Format = 1;
  s.TrackCount = 2;
  s.TicksPerBeat = 192;
  TMidiEvent tempo{0, TMidiEvent::Tempo, 0, 0, 0, 400000, 0};
  TMidiEvent on{10, TMidiEvent::NoteOn, 2, 64, 99, 0, 1};
  // The step from tick 10 to 200000 is 199990, which needs three variable-length bytes, since two
  // reach only 16383.
  TMidiEvent off{200000, TMidiEvent::NoteOff, 2, 64, 0, 0, 1};
  s.Events = {tempo, on, off};
  TMidiError e;
  auto back = ReadMidiFile(WriteMidiFile(s), e);
  ASSERT_TRUE(back) << e.Describe();
  ASSERT_EQ(back->Events.size(), 3u);
  EXPECT_EQ(back->Events[1].Tick, 10u);
  EXPECT_EQ(back->Events[2].Tick, 200000u);
  EXPECT_EQ(back->Events[2].Channel, 2);
  EXPECT_EQ(back->TicksPerBeat, 192);
}

}  // namespace
