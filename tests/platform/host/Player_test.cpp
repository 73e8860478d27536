/*
 * Plays the demo song through the loaded plugin and checks what the player reports about it.
 * PlaySong fills a record of curve points and answers a summary; the CSV and SVG texts are then
 * made from that record. Options other than the defaults need ApplyPlayOptions before PlaySong to
 * reach the plugin's range and parameters.
 */
#include "platform/host/Player.h"

#include "HostFixture.h"

namespace {

using Player = HostFixture;

TEST_F(Player, DemoPlaysRefusesOutsideTheRangeAndEndsItsGlides) {
  TPlugObject* p = Create();
  TPlayRecord rec;
  TPlaySummary sum = PlaySong(Host, p, DemoSong(), TPlayOptions{}, rec);
  EXPECT_EQ(sum.NotesRefused, 2);
  EXPECT_EQ(sum.NotesPlayed, 15);
  EXPECT_EQ(sum.TempoChanges, 2);
  EXPECT_TRUE(sum.GlidesEnded);
  ASSERT_FALSE(rec.Points.empty());
  EXPECT_EQ(rec.Points[0].Time, 0.0) << "the first note jumps on the first tick";
  EXPECT_EQ(rec.Points[0].Value, 35289);
  for (const TCurvePoint& pt : rec.Points) {
    EXPECT_GE(pt.Value, 0);
    EXPECT_LE(pt.Value, 65536);
  }
  // No voice may be left sounding when the song is over.
  EXPECT_EQ(Host.SoundingVoices(), 0u);
  const std::string csv = CurvesToCsv(rec);
  EXPECT_EQ(csv.rfind("time_s,output,value\n0.000000,Note,35289\n", 0), 0u);
  const std::string svg = CurvesToSvg(rec);
  EXPECT_EQ(svg.rfind("<svg", 0), 0u);
  EXPECT_NE(svg.find("polyline"), std::string::npos);
  Host.DestroyInstance(p);
}

TEST_F(Player, OptionsGoThroughStateAndParameters) {
  TPlugObject* p = Create();
  TPlayOptions o;
  o.RangeLow = 30;
  o.RangeHigh = 90;
  o.AutoRelease = 1;
  o.NoteOffValue = 0.5f;
  o.Attack = 0;
  o.Release = 0;
  std::string error;
  ASSERT_TRUE(ApplyPlayOptions(Host, p, o, error)) << error;
  TPlayRecord rec;
  TPlaySummary sum = PlaySong(Host, p, DemoSong(), o, rec);
  EXPECT_EQ(sum.NotesRefused, 0) << "36 and 84 now lie in the range";
  // 0.5 x 65536 is 32768.
  EXPECT_EQ(sum.Final[0], 32768) << "Auto release returns Note to the note-off value";
  EXPECT_EQ(TVelmoraHost::ParamOp(p, 0, 0, ParamGet), 0);

  // A low end above the high end is refused as a whole.
  o.RangeLow = 90;
  o.RangeHigh = 80;
  EXPECT_FALSE(ApplyPlayOptions(Host, p, o, error));
  Host.DestroyInstance(p);
}

TEST_F(Player, HostTickRateRescalesTheSong) {
  TPlugObject* p = Create();
  TPlayOptions o;
  o.TicksPerBeat = 960;
  TPlayRecord fine, coarse;
  TPlaySummary a = PlaySong(Host, p, DemoSong(), o, fine);
  TPlaySummary b = PlaySong(Host, p, DemoSong(), TPlayOptions{}, coarse);
  // Finer ticks must multiply the number of ticks but leave the length in seconds nearly the same.
  EXPECT_GT(a.Ticks, b.Ticks * 9);
  EXPECT_NEAR(fine.Duration, coarse.Duration, 0.5);
  Host.DestroyInstance(p);
}

}  // namespace
