/*
 * Plays notes into one instance of the loaded plugin and checks the two controller outputs it
 * reports. A test starts voices, then calls TickOnce or Settle, which clear the host's call
 * record, tick the instance and read back its ControllerOut calls. Output 0 follows the key map
 * and output 1 the velocity, both scaled so that 65536 stands for 1. Since the record is shared
 * and cleared at each tick, a test must read other calls, such as VoiceEnded, before it ticks
 * again.
 */
#include <cmath>
#include <limits>

#include "HostFixture.h"

namespace {

// An instance with timing known: 96 ticks per beat at 120 BPM.
class Engine : public HostFixture {
protected:
  void SetUp() override {
    HostFixture::SetUp();
    Plug = Create(3);
    TVelmoraHost::SetTickResolution(Plug, 96);
    TVelmoraHost::SetTempo(Plug, 120.0f);
    // Creation itself calls back into the host; dropping those entries lets a test count only its
    // own.
    Host.ClearCalls();
  }
  void TearDown() override {
    // TearDown also runs after a fatal failure in SetUp, when Plug may still be null.
    if (Plug) Host.DestroyInstance(Plug);
  }
  // The answer holds the reports of this one tick. It is empty when both outputs rest on their
  // targets or are unset. The 3 must match the tag given in SetUp.
  std::vector<std::pair<QPInt, QPInt>> TickOnce() {
    Host.ClearCalls();
    TVelmoraHost::Tick(Plug);
    return Outputs(3);
  }
  // Ticks until neither output reports. Answers the number of reporting ticks
  // (-1 when the glide never ends) and leaves the last values in Last.
  int Settle(int Limit = 100000) {
    for (int i = 0; i < Limit; ++i) {
      auto out = TickOnce();
      // The silent tick is not counted: a jump reports on one tick and is silent on the next, so
      // it answers 1.
      if (out.empty()) return i;
      // An output that is silent on this tick keeps its earlier entry, so the two may settle on
      // different ticks.
      for (auto [index, value] : out) Last[index] = value;
    }
    return -1;
  }
  TPlugObject* Plug = nullptr;
  QPInt Last[2] = {-1, -1};
};

constexpr QPInt Value713 = 35289;  // Round(single(7/13) x 65536): C5 of the default map

TEST_F(Engine, FirstNoteJumpsToDefaultMapValue) {
  EXPECT_TRUE(TickOnce().empty()) << "nothing reports while targets are unset";
  ASSERT_NE(Host.NoteOn(Plug, 60, 1.0f), NoVoice);
  auto out = TickOnce();
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0], std::make_pair(0, Value713));
  EXPECT_EQ(out[1].first, 1);
  EXPECT_NEAR(out[1].second / 65536.0, 0.781, 0.001) << "a level of 1";
  EXPECT_TRUE(TickOnce().empty()) << "a jump lands on the target";
}

TEST_F(Engine, DefaultMapOverTheRange) {
  // White-key ramp 48..71: C4 0, D4 1/13, ... B5 1; black keys share the white key below.
  struct Case { int note; double value; };
  const Case cases[] = {{48, 0.0}, {49, 0.0}, {50, 1 / 13.0}, {60, 7 / 13.0}, {61, 7 / 13.0}, {71, 1.0}};
  for (const Case& c : cases) {
    // Without the reset each note would glide from the value before it, and its first report would
    // not be the target. A repeated value, as for 48 and then 49, would not be reported at all.
    TVelmoraHost::Dispatch(Plug, poResetOutputs);
    uintptr_t v = Host.NoteOn(Plug, c.note, 1.0f);
    ASSERT_NE(v, NoVoice) << c.note;
    auto out = TickOnce();
    ASSERT_FALSE(out.empty());
    EXPECT_NEAR(out[0].second, c.value * 65536, 0.6) << "note " << c.note;
    Plug->Ops->FreeVoice(Plug, v);
  }
}

TEST_F(Engine, NotesOutsideTheRangeAreRefused) {
  // 47 and 72 lie just outside the range 48..71 that a new instance plays.
  for (int note : {47, 72, 0, 131, 200}) {
    Host.ClearCalls();
    // The last argument is the host's own handle for the voice. The refusal has to carry it back,
    // so each note gets a different one.
    EXPECT_EQ(Host.NoteOn(Plug, note, 1.0f, 1000 + note), NoVoice) << note;
    auto ended = CallsOf(THostCall::VoiceEnded);
    ASSERT_EQ(ended.size(), 1u);
    EXPECT_EQ(ended[0].A, 1000 + note);
    EXPECT_EQ(ended[0].B, veRefused);
  }
  EXPECT_TRUE(TickOnce().empty()) << "a refused note moves nothing";
}

TEST_F(Engine, TwoHeldNotesAimAtTheNewestLiving) {
  uintptr_t a = Host.NoteOn(Plug, 48, 0.0f);  // key value 0, velocity 0
  Settle();
  // The velocity curve reaches 1 near a level of 2.055, so 2.1 is at its top.
  uintptr_t b = Host.NoteOn(Plug, 71, 2.1f);  // key value 1, velocity 1
  EXPECT_GT(Settle(), 1) << "glides, does not jump";
  EXPECT_EQ(Last[0], 65536);
  EXPECT_EQ(Last[1], 65536);
  Plug->Ops->FreeVoice(Plug, b);
  EXPECT_GT(Settle(), 1);
  EXPECT_EQ(Last[0], 0) << "back to the first voice";
  EXPECT_EQ(Last[1], 0);
  Plug->Ops->FreeVoice(Plug, a);
  EXPECT_EQ(Settle(), 0) << "without Auto release both stay";
}

TEST_F(Engine, ReleaseAnswersVoiceEndedAndChangesNothingUntilFree) {
  Host.NoteOn(Plug, 48, 0.0f);
  Settle();
  Host.NoteOn(Plug, 60, 1.0f, 555);
  Settle();
  Host.ClearCalls();
  ASSERT_TRUE(Host.NoteOff(Plug, 60));
  // This must be read before the next Settle, whose first tick clears the record.
  auto ended = CallsOf(THostCall::VoiceEnded);
  ASSERT_EQ(ended.size(), 1u);
  EXPECT_EQ(ended[0].A, 555);
  EXPECT_EQ(ended[0].B, veReleased);
  EXPECT_EQ(Settle(), 0) << "release alone moves nothing";
  Host.Pump();  // the host frees the released voice
  // Note 48 is still held, so the outputs fall back to its key value of 0 once note 60 is freed.
  EXPECT_GT(Settle(), 0);
  EXPECT_EQ(Last[0], 0);
}

TEST_F(Engine, ResetMakesTheNextNoteJump) {
  Host.NoteOn(Plug, 48, 0.0f);
  Settle();
  TVelmoraHost::Dispatch(Plug, poResetOutputs);
  EXPECT_TRUE(TickOnce().empty()) << "targets unset until a voice aims them";
  Host.NoteOn(Plug, 71, 2.1f);
  auto out = TickOnce();
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].second, 65536);
  EXPECT_EQ(out[1].second, 65536);
}

TEST_F(Engine, ZeroReleaseFallsInOneTickAndAttackGlides) {
  // Parameter 1 is the release time, used on the way down; parameter 0, the attack time, is still
  // 32 and serves the way up.
  TVelmoraHost::ParamOp(Plug, 1, 0, ParamSet);
  Host.NoteOn(Plug, 71, 2.1f);
  Settle();
  Host.NoteOn(Plug, 48, 0.0f);
  EXPECT_EQ(Settle(), 1) << "coefficient 0: one step to the target";
  EXPECT_EQ(Last[0], 0);
  Host.NoteOn(Plug, 71, 2.1f);
  EXPECT_GT(Settle(), 5) << "attack 32 still glides";
}

TEST_F(Engine, EveryGlideEndsExactlyOnItsTarget) {
  // The longest times give factors near 1, where steps round back onto themselves.
  for (QPInt v : {256, 255, 200, 128, 32, 1}) {
    TVelmoraHost::ParamOp(Plug, 0, v, ParamSet);
    TVelmoraHost::ParamOp(Plug, 1, v, ParamSet);
    // The pairs cover rising and falling glides. Keys 60 and 61 share one map value, so there only
    // the velocity output has a way to go.
    for (auto [from, to] : {std::pair{48, 71}, std::pair{71, 50}, std::pair{60, 61}, std::pair{71, 69}}) {
      Host.NoteOn(Plug, from, 0.3f);
      Settle();
      Host.NoteOn(Plug, to, 1.7f);
      ASSERT_GE(Settle(), 0) << "value " << v << " from " << from << " to " << to;
    }
  }
}

TEST_F(Engine, UnknownTimingMakesOutputsJump) {
  // This instance gets neither tick resolution nor tempo. Its own tag, 4, keeps its reports apart
  // from those of Plug in the shared record.
  TPlugObject* fresh = Create(4);
  Host.NoteOn(fresh, 48, 0.0f);
  TVelmoraHost::Tick(fresh);
  Host.NoteOn(fresh, 71, 2.1f);
  Host.ClearCalls();
  TVelmoraHost::Tick(fresh);
  auto out = Outputs(4);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].second, 65536) << "coefficient 0 until resolution and tempo are known";
  Host.ClearCalls();
  TVelmoraHost::Tick(fresh);
  EXPECT_TRUE(Outputs(4).empty());
  Host.DestroyInstance(fresh);
}

TEST_F(Engine, HostileLevelsAndPitchesGiveSaneOutputs) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case { float level, pitch; bool playable; };
  // Pitch is in hundredths of a key and rounds to the nearest: 7150 is 71.5, which becomes 72 and
  // is refused. A strange level still plays, but a pitch that is not finite names no key.
  const Case cases[] = {
      {-1.0f, 6000, true}, {nan, 6000, true}, {inf, 6000, true}, {-inf, 6000, true}, {1e30f, 6000, true},
      {1.0f, nan, false},  {1.0f, inf, false}, {1.0f, -inf, false}, {1.0f, 1e30f, false}, {1.0f, -5000, false},
      {1.0f, 6049, true},  {1.0f, 7150, false},
  };
  for (const Case& c : cases) {
    Host.ClearCalls();
    TVoiceParams params{0, c.level, c.pitch};
    uintptr_t v = Plug->Ops->StartVoice(Plug, &params, 42);
    EXPECT_EQ(v != NoVoice, c.playable) << "level " << c.level << " pitch " << c.pitch;
    // Ticking many times checks the values along the glide too, not just where it ends.
    for (int i = 0; i < 50; ++i) TVelmoraHost::Tick(Plug);
    for (const THostCall& call : CallsOf(THostCall::ControllerOut)) {
      EXPECT_GE(call.B, 0);
      EXPECT_LE(call.B, 65536);
    }
    if (v != NoVoice) Plug->Ops->FreeVoice(Plug, v);
  }
}

TEST_F(Engine, StrangeHandlesAreIgnored) {
  Host.ClearCalls();
  for (uintptr_t h : {uintptr_t(0), NoVoice, uintptr_t(12345)}) {
    Plug->Ops->ReleaseVoice(Plug, h);
    Plug->Ops->FreeVoice(Plug, h);
  }
  uintptr_t v = Host.NoteOn(Plug, 60, 1.0f);
  Plug->Ops->FreeVoice(Plug, v);
  Plug->Ops->FreeVoice(Plug, v);  // twice: the second is not ours any more
  // The strange handles passed to ReleaseVoice must not be answered either.
  EXPECT_TRUE(CallsOf(THostCall::VoiceEnded).empty());
}

TEST_F(Engine, HintsAndNormalizedValues) {
  struct Case { QPInt index, value, flags, answer; const char* hint; QPInt stored; };
  // The rows build on each other: the second shows the 256 stored by the first, and the last reads
  // the 32 stored by the fourth. Bit 0x20 marks a normalized value, where 65536 is the full 256,
  // so 32768 is stored as 128.
  const Case cases[] = {
      {0, 256, 0x05, 256, "1000ms", 256},
      {0, 0, 0x04, 0, "1000ms", 256},  // hint only: shows the stored value
      {1, 32768, 0x21, 128, nullptr, 128},
      {1, 32, 0x05, 32, "35ms", 32},
      {0, 0, 0x05, 0, "0ms", 0},
      {0, 65536, 0x23, 256, nullptr, 256},
      {1, 0, 0x22, 32, nullptr, 32},  // a normalized get still answers the stored value
  };
  for (const Case& c : cases) {
    Host.ClearCalls();
    EXPECT_EQ(TVelmoraHost::ParamOp(Plug, c.index, c.value, c.flags), c.answer);
    auto hints = CallsOf(THostCall::ShowHintText);
    if (c.hint) {
      ASSERT_EQ(hints.size(), 1u);
      EXPECT_EQ(hints[0].Text, c.hint);
    } else {
      EXPECT_TRUE(hints.empty());
    }
    EXPECT_EQ(TVelmoraHost::ParamOp(Plug, c.index, 0, ParamGet), c.stored);
  }
}

}  // namespace
