/*
 * Drives the plugin's class directly in the test process and reads fields that the host never
 * sees. The fixture runs the unit's start-up and creates a TTestPlug on its own TVelmoraHost; a
 * test then sets fields, calls a method and looks at the keys, coefficients and outputs, or at the
 * calls that reached a spy view or the host. The lists of live instances and open editors are
 * shared by the instances in the process, so a test must destroy what it creates. The last tests
 * also cover the application's hooks and the host's own menu and note requests.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <vector>

#include "platform/host/HostCore.h"
#include "plugin/TestPlug.h"
#include "util/X87Precision.h"

// The engine in-process, where the host's interface does not reach: the key
// map, the coefficients, the editor's view.
namespace {

// Keeps each call in order, so a test can count the refreshes as well as read their values.
// ParamControlValue answers false and leaves its output argument alone.
struct SpyView : TSynthEditorView {
  std::vector<std::pair<int32_t, int32_t>> Keys, Params;
  void ShowCurrentKey(int32_t Key, int32_t Value) override { Keys.emplace_back(Key, Value); }
  void ShowParam(int32_t Index, int32_t Value) override { Params.emplace_back(Index, Value); }
  bool ParamControlValue(int32_t, int32_t&) override { return false; }
  void ParamRange(int32_t, int32_t& Min, int32_t& Max) override { Min = 0; Max = 256; }
};

class EngineInProcess : public ::testing::Test {
protected:
  void SetUp() override {
    PlugUnitStartup();
    Plug = new TTestPlug(Host.Object(), 1);
  }
  // An instance ends through DestroyPlug, not delete. Host is a member of the fixture and is
  // destroyed after TearDown, so it outlives the instance that points to it.
  void TearDown() override { Plug->DestroyPlug(); }
  // Writes straight into the map, without the range change or editor refresh that the plugin's
  // methods may bring.
  void Fill(float V) {
    for (float& k : Plug->KeyValues) k = V;
  }
  TVelmoraHost Host;
  TTestPlug* Plug = nullptr;
};

TEST(WhiteKeys, IndexTable) {
  struct Case { int key, index; };
  // Seven white keys to an octave: key 60 starts the sixth octave, so its index is 5 x 7 = 35, and
  // key 61, a black one, shares it. Key 131 is the last of the eleventh octave, 10 x 7 + 6 = 76.
  for (Case c : {Case{60, 35}, Case{61, 35}, Case{62, 36}, Case{64, 37}, Case{65, 38}, Case{71, 41}, Case{0, 0},
                 Case{131, 76}, Case{-1, -1}})
    EXPECT_EQ(TTestPlug::WhiteKeyIndex(c.key), c.index) << c.key;
}

TEST_F(EngineInProcess, DefaultMapAfterCreation) {
  for (int k = 0; k < 48; ++k) EXPECT_EQ(Plug->KeyValues[k], 0.0f) << k;
  EXPECT_EQ(Plug->KeyValues[60], static_cast<float>(7.0 / 13.0));
  EXPECT_EQ(Plug->KeyValues[71], 1.0f);
  for (int k = 72; k < 132; ++k) EXPECT_EQ(Plug->KeyValues[k], 1.0f) << k;
  EXPECT_EQ(Plug->CurrentKey, 60);
  EXPECT_EQ(Plug->RangeLow, 48);
  EXPECT_EQ(Plug->RangeHigh, 71);
  EXPECT_EQ(&Plug->NoteOffValue, &Plug->KeyValues[0] + 132) << "note-off value follows the map";
}

TEST_F(EngineInProcess, AutoMapModes) {
  struct Expect { int key; float value; };
  struct Case { int lo, hi, mode; float fill; std::vector<Expect> expect; };
  // Modes 0 and 1 ramp from 0 to 1 over the range and set the keys outside it: key 66 in 60..72
  // gets 6 / 12 = 0.5. Modes 2 and 3 interpolate between the values at the two ends and leave the
  // outside alone: key 49 in 48..52 gets 0.2 + 0.4 / 4 = 0.3. Modes 1 and 3 count white keys only,
  // and a black key takes the value of the white key below it.
  const std::vector<Case> cases = {
      {60, 72, 0, 0.3f, {{66, 0.5f}, {59, 0.0f}, {100, 1.0f}, {60, 0.0f}, {72, 1.0f}}},
      {60, 64, 1, 0.3f, {{60, 0.0f}, {61, 0.0f}, {62, 0.5f}, {63, 0.5f}, {64, 1.0f}, {65, 1.0f}, {10, 0.0f}}},
      {48, 52, 2, 0.9f, {{49, 0.3f}, {50, 0.4f}, {51, 0.5f}, {47, 0.9f}, {53, 0.9f}}},
      {60, 64, 3, 0.9f, {{61, 0.2f}, {62, 0.4f}, {63, 0.4f}, {65, 0.9f}}},
  };
  for (const Case& c : cases) {
    Fill(c.fill);
    // These are the end values that modes 2 and 3 read, so they must be written after Fill and
    // before AutoMap.
    Plug->KeyValues[48] = 0.2f;
    Plug->KeyValues[52] = 0.6f;
    Plug->KeyValues[60] = 0.2f;
    Plug->KeyValues[64] = 0.6f;
    Plug->SetKeyRange(c.lo, c.hi);
    Plug->AutoMap(c.mode);
    for (const Expect& e : c.expect)
      EXPECT_NEAR(Plug->KeyValues[e.key], e.value, 1e-6) << "mode " << c.mode << " key " << e.key;
  }
}

TEST_F(EngineInProcess, RangeWithoutExtentStaysFlatAndFinite) {
  struct Case { int lo, hi, mode; };
  // Keys 60 and 61 have the same white-key index, so 60..61 has no extent in modes 1 and 3. A
  // division by that zero would put infinities or NaN into the map.
  for (Case c : {Case{60, 60, 0}, Case{60, 61, 1}, Case{60, 60, 2}, Case{60, 61, 3}, Case{64, 64, 1}}) {
    Fill(0.25f);
    Plug->KeyValues[60] = 0.7f;
    Plug->SetKeyRange(c.lo, c.hi);
    Plug->AutoMap(c.mode);
    for (float v : Plug->KeyValues) ASSERT_TRUE(std::isfinite(v)) << "mode " << c.mode;
    if (c.mode >= 2) {
      EXPECT_EQ(Plug->KeyValues[c.lo], 0.7f) << "interpolation keeps the start value";
      EXPECT_EQ(Plug->KeyValues[c.hi], 0.7f);
      EXPECT_EQ(Plug->KeyValues[59], 0.25f);
    } else {
      // Here the keys above the range are 0 as well, although a ramp with an extent sets them to
      // 1.
      for (float v : Plug->KeyValues) EXPECT_EQ(v, 0.0f) << "a ramp without extent is flat at 0";
    }
  }
}

TEST_F(EngineInProcess, CurrentKeyTouchesTheEditorOnlyWhenItChanges) {
  SpyView view;
  Plug->SetEditorView(&view);
  // 60 is already the current key after creation, so this must not reach the view.
  Plug->SetCurrentKey(60);
  EXPECT_TRUE(view.Keys.empty());
  Plug->SetCurrentKey(71);
  ASSERT_EQ(view.Keys.size(), 1u);
  EXPECT_EQ(view.Keys[0], std::make_pair(71, 65536));
  Plug->AutoMap(0);  // refreshes the current key although it did not change
  ASSERT_EQ(view.Keys.size(), 2u);
  EXPECT_EQ(view.Keys[1].first, 71);
  // The view lives in this function while Plug lives on until TearDown, so it is detached before
  // it goes out of scope.
  Plug->SetEditorView(nullptr);
}

TEST_F(EngineInProcess, ParamShowMovesTheControlWithoutHint) {
  SpyView view;
  Plug->SetEditorView(&view);
  Plug->ParamOp(1, 100, ParamSet | ParamShow);
  // A plain get must not add a second entry; the count of 1 below proves it.
  Plug->ParamOp(0, 0, ParamGet);
  ASSERT_EQ(view.Params.size(), 1u);
  EXPECT_EQ(view.Params[0], std::make_pair(1, 100));
  Plug->SetEditorView(nullptr);
}

TEST(Smoothing, TimesOfParameterValues) {
  EXPECT_EQ(TTestPlug::SmoothingTime(0), 0.0);
  EXPECT_NEAR(TTestPlug::SmoothingTime(32), 0.03495, 5e-6);
  // The curve favours short times: half the parameter's range gives less than a quarter of a
  // second, while the full 256 gives one second.
  EXPECT_NEAR(TTestPlug::SmoothingTime(128), 0.2317, 5e-5);
  EXPECT_EQ(TTestPlug::SmoothingTime(256), 1.0);
  EXPECT_LT(TTestPlug::SmoothingTime(-10), 0.0);
}

TEST_F(EngineInProcess, GlideStepIsExtendedWhateverTheHostsControlWord) {
  // Steps where 53-bit intermediates or another rounding give another single:
  // whatever x87 control word the host's thread has, the step is extended and
  // rounds to nearest, and a host that unmasks exceptions gets none from it.
  struct Case { uint32_t current, target, k, extended; };
  // The values are written as bit patterns of singles, because a difference in the last bit is
  // just what this test is about.
  const Case cases[] = {
      {0x39c21916u, 0x3f483f38u, 0x3f79db23u, 0x3c9cbfe5u},
      {0x38bba6adu, 0x3f30c82du, 0x3f7f62b7u, 0x3ae4ed8fu},
      {0x38582fb1u, 0x3e12fe35u, 0x3f79db23u, 0x3b6513f7u},
  };
  // The test's own control word, kept so that it can be put back after each step.
  const uint16_t hosts = TExtendedPrecision::ControlWord();
  using X = TExtendedPrecision;
  const uint16_t standard = uint16_t((hosts & ~X::Decided) | X::Standard);
  const uint16_t words[] = {
      uint16_t((standard & ~X::PrecisionMask) | X::Precision53),  // a Windows thread
      standard,                                                    // a mingw program
      uint16_t(standard | X::RoundTowardZero),
      uint16_t(standard & ~0x000D),  // invalid, zero-divide and overflow unmasked
  };
  // The host is called back under its own word.
  static uint16_t seenByHost;
  // A copy of the host's table with one entry replaced. The host points to it during the loop and
  // gets its own table back at the end.
  static THostOps ops = *Host.Object()->Ops;
  // A lambda with captures cannot become a plain function pointer, so seenByHost has to be static
  // to be reached from here.
  ops.ControllerOut = [](THostObject*, QPInt, QPInt, QPInt) QP_STDCALL { seenByHost = X::ControlWord(); };
  const THostOps* hostOps = Host.Object()->Ops;
  Host.Object()->Ops = &ops;
  for (uint16_t cw : words) {
    for (const Case& c : cases) {
      // Cleared first, so that a tick which never calls the host fails the last check instead of
      // passing on an older value.
      seenByHost = 0;
      Plug->Outputs[0] = {std::bit_cast<float>(c.current), std::bit_cast<float>(c.target)};
      // In each case the target lies above the current value, so the step uses the attack
      // coefficient.
      Plug->AttackCoef = std::bit_cast<float>(c.k);
      // Clears exception flags left by earlier arithmetic. With an exception unmasked by the next
      // word, a flag still pending would raise it at a following x87 instruction.
      __asm__ volatile("fnclex");
      TExtendedPrecision::SetControlWord(cw);
      Plug->Tick();
      const uint16_t after = TExtendedPrecision::ControlWord();
      // Put back before the checks, so that the test framework's own code does not run under the
      // word being tried.
      TExtendedPrecision::SetControlWord(hosts);
      EXPECT_EQ(std::bit_cast<uint32_t>(Plug->Outputs[0].Current), c.extended) << std::hex << cw << " " << c.current;
      EXPECT_EQ(after, cw) << "the host's control word is given back";
      EXPECT_EQ(seenByHost, cw) << "and is the host's while it is called";
    }
  }
  Host.Object()->Ops = hostOps;
}

TEST_F(EngineInProcess, CoefficientsAt96TicksAnd120Bpm) {
  Plug->TickResolution = 96;
  Plug->Tempo = 120.0f;
  struct Case { int32_t attack, release; double a, r; };
  // 96 ticks per beat at 120 BPM are 192 ticks a second. The coefficient is the part of the
  // distance left after one tick, and about a hundredth is left after the set time: value 256
  // means one second, and 0.97630 to the power of 192 is about 0.01.
  for (Case c : {Case{32, 256, 0.50345, 0.97630}, Case{0, 32, 0.0, 0.50345}, Case{256, 0, 0.97630, 0.0}}) {
    Plug->ParamValue[0] = c.attack;
    Plug->ParamValue[1] = c.release;
    Plug->UpdateCoefficients();
    EXPECT_NEAR(Plug->AttackCoef, c.a, 5e-6);
    EXPECT_NEAR(Plug->ReleaseCoef, c.r, 5e-6);
  }
  // Without a positive, finite resolution and tempo there is no tick length to divide by, so both
  // coefficients become 0 and the outputs jump.
  for (auto [res, tempo] : {std::pair{0, 120.0f}, std::pair{96, 0.0f}, std::pair{-96, 120.0f},
                            std::pair{96, NAN}, std::pair{96, INFINITY}}) {
    Plug->TickResolution = res;
    Plug->Tempo = tempo;
    Plug->UpdateCoefficients();
    EXPECT_EQ(Plug->AttackCoef, 0.0f) << res << " " << tempo;
    EXPECT_EQ(Plug->ReleaseCoef, 0.0f);
  }
}

TEST_F(EngineInProcess, AutoReleaseSendsNoteBackToNoteOffValue) {
  Plug->AutoRelease = true;
  Plug->NoteOffValue = 0.25f;
  // Pitches of 4800 and 7100 are keys 48 and 71, whose default map values are 0 and 1.
  TVoiceParams a{0, 1.0f, 4800}, b{0, 2.1f, 7100};
  uintptr_t va = Plug->StartVoice(&a, 1);
  uintptr_t vb = Plug->StartVoice(&b, 2);
  Plug->FreeVoice(vb);
  EXPECT_EQ(Plug->Outputs[0].Target, 0.0f) << "aims at the first voice again";
  float velocity = Plug->Outputs[1].Target;
  // This was the last living voice. With AutoRelease on, Note now aims at the note-off value
  // instead of staying where it was.
  Plug->FreeVoice(va);
  EXPECT_EQ(Plug->Outputs[0].Target, 0.25f);
  EXPECT_EQ(Plug->Outputs[1].Target, velocity) << "velocity stays where it aimed";
  Plug->ResetOutputs();
  EXPECT_EQ(Plug->Outputs[0].Target, 0.25f);
  EXPECT_TRUE(IsUnset(Plug->Outputs[1].Target));
  // With no current value to glide from, the next tick jumps to the target.
  EXPECT_TRUE(IsUnset(Plug->Outputs[0].Current));
}

TEST(Velocity, CurveOfLevels) {
  EXPECT_EQ(TTestPlug::VelocityCurve(0.0f), 0.0f);
  EXPECT_NEAR(TTestPlug::VelocityCurve(1.0f), 0.781, 0.001);
  EXPECT_EQ(TTestPlug::VelocityCurve(2.0551182f), 1.0f);
  EXPECT_EQ(TTestPlug::VelocityCurve(50.0f), 1.0f);
  // NaN fails every comparison, so a plain clamp could let it through. It answers 0 like a
  // negative level, while positive infinity ends at 1.
  for (float bad : {-1.0f, NAN, -INFINITY}) EXPECT_EQ(TTestPlug::VelocityCurve(bad), 0.0f);
  EXPECT_EQ(TTestPlug::VelocityCurve(INFINITY), 1.0f);
}

TEST(Controller, ValuesAreRoundedHalfEvenAndKeptInRange) {
  struct Case { float v; int32_t out; };
  // The last two cases are 1.5 and 2.5 in output units. Both round to the even 2, where rounding
  // halves up would give 3 for the second.
  for (Case c : {Case{0.5f, 32768}, Case{1.0f, 65536}, Case{-0.1f, 0}, Case{2.0f, 65536}, Case{NAN, 0},
                 Case{0.5f / 65536 * 3, 2}, Case{0.5f / 65536 * 5, 2}})
    EXPECT_EQ(ControllerValue(c.v), c.out) << c.v;
}

}  // namespace

#include "toolkit/QuickTimers.h"

namespace {

TEST_F(EngineInProcess, AnimationIntervalFromTheHost) {
  EXPECT_EQ(Plug->PlugDispatch(poAnimationInterval, 0, 25), 0);
  // AnimationInterval takes no instance: what one plugin sets holds for the whole process.
  EXPECT_EQ(AnimationInterval(), 25);
  Plug->PlugDispatch(poAnimationInterval, 0, -3);
  EXPECT_GE(AnimationInterval(), 1) << "never a frozen or growing decay";
}

TEST_F(EngineInProcess, EditorBookkeepingFollowsOpcodeZero) {
  TPlugHelper* helper = PlugHelper();
  ASSERT_NE(helper, nullptr);
  auto* other = new TTestPlug(Host.Object(), 2);
  Plug->PlugDispatch(poEditor, 0, 1);
  other->PlugDispatch(poEditor, 0, 1);
  Plug->PlugDispatch(poEditor, 0, 1);  // no duplicates
  ASSERT_EQ(helper->OpenEditors().Count(), 2);
  // The list is compared with the address of the base class, the type under which instances are
  // listed; with several base classes the address of the derived object could differ.
  EXPECT_EQ(helper->OpenEditors()[0], static_cast<TQuorviPlugBase*>(Plug));
  EXPECT_TRUE(helper->HintTracking());
  Plug->PlugDispatch(poEditor, 0, 0);
  EXPECT_TRUE(helper->HintTracking()) << "one editor is still open";
  // other is destroyed with its editor still open, so destruction itself must take it off the list
  // and stop the tracking.
  other->DestroyPlug();  // destruction ends its editor duties
  EXPECT_EQ(helper->OpenEditors().Count(), 0);
  EXPECT_FALSE(helper->HintTracking());
  Plug->PlugDispatch(poEditor, 0, 1);
  EXPECT_TRUE(helper->HintTracking()) << "opening again restarts it";
  Plug->PlugDispatch(poEditor, 0, 0);
}

TEST_F(EngineInProcess, LiveInstancesInCreationOrder) {
  TQuickList& live = PlugHelper()->LivePlugins();
  // The fixture's instance is already listed, so positions are counted from here and not from 0.
  const int32_t before = live.Count();
  auto* a = new TTestPlug(Host.Object(), 3);
  auto* b = new TTestPlug(Host.Object(), 4);
  EXPECT_EQ(live[before], static_cast<TQuorviPlugBase*>(a));
  EXPECT_EQ(live[before + 1], static_cast<TQuorviPlugBase*>(b));
  a->DestroyPlug();
  // Removing a moves b into its place, so the order of creation is kept without gaps.
  EXPECT_EQ(live[before], static_cast<TQuorviPlugBase*>(b));
  b->DestroyPlug();
  EXPECT_EQ(live.Count(), before);
}

}  // namespace

#include "platform/framework/Application.h"

namespace {

TEST_F(EngineInProcess, FrameworkHooksAnswerForTheHost) {
  TVelmoraHost host;
  // Set before the instance exists, so that the answer is in place whenever it is asked for.
  host.SetAnswer(hoMainWindow, 0x4242);
  auto* p = new TTestPlug(host.Object(), 11);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(Application().MainWindowHandle()), 0x4242u)
      << "the main-window query answers the host's window";
  EXPECT_EQ(p->HostText(), u"Velmora");
  EXPECT_EQ(p->PathManager()->Handle(), 0x7100);
  EXPECT_EQ(p->SideInputs()->Code(), 72);
  EXPECT_EQ(p->SideOutputs()->Code(), 73);
  EXPECT_EQ(p->SideOutputs()->Kind(), TRegisteredSideIOList::Outputs);
  EXPECT_FALSE(Application().IdleHintTracking());

  // An idle moment of our own message loop goes to the host through the first live instance.
  host.ClearCalls();
  PostThreadMessageW(GetCurrentThreadId(), WM_NULL, 0, 0);  // so the idle wait returns
  Application().Idle();
  MSG msg;
  // Empties the queue, so that the posted message does not remain for a later test on this thread.
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
  }
  // Plug was created in SetUp, before p, so the idle call goes to the fixture's Host and not to
  // the local host.
  const TQuorviPlugBase* first = static_cast<TQuorviPlugBase*>(PlugHelper()->LivePlugins()[0]);
  ASSERT_EQ(first, static_cast<TQuorviPlugBase*>(Plug));
  ASSERT_EQ(Host.Calls().empty(), false);
  EXPECT_EQ(Host.Calls().back().A, hoIdle) << "sent through the first live instance's host";
  p->DestroyPlug();
}

TEST(HostItself, MenuEntriesAndNoteRequests) {
  TVelmoraHost host;
  host.SetMenuEntries(1, {{"Link", pmeChecked}, {"Learn", pmeDisabled}});
  THostObject* h = host.Object();
  // The answer is an address carried in an integer, so it goes through uintptr_t before it becomes
  // a pointer again.
  auto* e0 = reinterpret_cast<TParamMenuEntry*>(static_cast<uintptr_t>(h->Ops->HostDispatch(h, 1, 18, 1, 0)));
  auto* e1 = reinterpret_cast<TParamMenuEntry*>(static_cast<uintptr_t>(h->Ops->HostDispatch(h, 1, 18, 1, 1)));
  ASSERT_NE(e0, nullptr);
  ASSERT_NE(e1, nullptr);
  EXPECT_STREQ(e0->Text, "Link");
  EXPECT_EQ(e0->Flags, pmeChecked);
  EXPECT_STREQ(e1->Text, "Learn");
  EXPECT_EQ(h->Ops->HostDispatch(h, 1, 18, 1, 2), 0) << "0 after the last entry";
  EXPECT_EQ(h->Ops->HostDispatch(h, 1, 18, 0, 0), 0) << "no entries for parameter 0";
  // Queries answered with 0 are recorded too: two entries found and two not.
  EXPECT_EQ(host.Calls().size(), 4u);

  PlugUnitStartup();
  auto* p = new TTestPlug(h, 7);
  // The instance was made with new and not by the host, so the host has to be told of it before
  // requests with tag 7 can find it.
  host.AdoptInstance(p->AsObject());
  h->Ops->HostDispatch(h, 7, hoNoteOn, 60, 127);  // the editor's keyboard plays a key
  EXPECT_EQ(host.SoundingVoices(), 0u) << "played on the host's next cycle";
  host.Pump();
  EXPECT_EQ(host.SoundingVoices(), 1u);
  EXPECT_EQ(p->Voices.Count(), 1);
  h->Ops->HostDispatch(h, 7, hoNoteOff, 60, 0);
  host.Pump();  // releases: the plugin answers VoiceEnded(-1)
  host.Pump();  // and the host frees the voice
  EXPECT_EQ(host.SoundingVoices(), 0u);
  EXPECT_EQ(p->Voices.Count(), 0);
  // The host drops its pointer first, so that it never holds one to a destroyed instance.
  host.ForgetInstance(p->AsObject());
  p->DestroyPlug();
}

}  // namespace
