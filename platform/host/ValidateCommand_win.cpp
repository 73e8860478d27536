/*
 * Tests a plugin by making random calls on many instances and comparing its answers with a small
 * model of what should happen. Interleavings mixes creating, driving, settling and destroying
 * instances; MemoryFlat then repeats short lives and compares memory use. The host callbacks write
 * into Ended and BadOutputs, which the steps read after each call, so Bind must run before the
 * first step. Failures and Ran gather the results, and CommandValidate turns them into a report
 * and an exit code.
 */
#include <cmath>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <map>
#include <random>
#include <set>
#include <vector>

#include "platform/host/Commands.h"
#include "platform/host/HostCore.h"

// The validator drives a plugin only through its binary interface, with random
// but legal sequences, and checks the contract after every step.
namespace {

// All random choices come from Rng, so a failing run can be repeated with the same seed and
// strictness as long as the plugin gives the same answers.
struct TValidator {
  explicit TValidator(uint32_t Seed, int Strictness) : Rng(Seed), Strictness(Strictness) {}

  std::mt19937 Rng;
  int Strictness;
  TVelmoraHost Host;
  std::map<std::string, uint64_t> Ran;
  std::vector<std::string> Failures;

  // Per step expectations.
  std::vector<std::pair<QPInt, QPInt>> Ended;  // (voice tag, flag) seen in the current step
  // Counts values outside the range apart from Failures, because Settle adds to this count without
  // a message.
  uint64_t BadOutputs = 0;

  // A voice as the validator expects it to be. It stays listed after its release, until FreeVoice
  // gives its handle back.
  struct TVoice {
    uintptr_t Handle;
    QPInt Tag;
    bool Released;
  };
  struct TLive {
    TPlugObject* Plug;
    std::vector<TVoice> Voices;
  };
  std::vector<TLive> Live;
  QPInt NextVoiceTag = 1;
  // Element 2 is the tick resolution. The plugin gets the array's address as an integer, so it is
  // a member and not a local of the calling method.
  int32_t Record[4] = {0, 0, 96, 0};

  int Int(int Lo, int Hi) { return std::uniform_int_distribution<int>(Lo, Hi)(Rng); }
  float Real(float Lo, float Hi) { return std::uniform_real_distribution<float>(Lo, Hi)(Rng); }
  bool Chance(int Percent) { return Int(0, 99) < Percent; }

  void Fail(const std::string& What) {
    // Keeps 20 messages and one closing line. Since any entry fails the run, dropping the rest
    // does not change the verdict.
    if (Failures.size() < 20) Failures.push_back(What);
    else if (Failures.size() == 20) Failures.push_back("(more failures not shown)");
  }

  void Bind() {
    Host.SetRecording(false);
    Host.OnControllerOut = [this](QPInt, QPInt Index, QPInt Value) {
      if (Index < 0 || Index > 1 || Value < 0 || Value > 65536) {
        // Only the first bad value becomes a message, so a flood of them cannot push other
        // failures out of the list.
        if (BadOutputs++ == 0)
          Fail("ControllerOut(" + std::to_string(Index) + ", " + std::to_string(Value) + ") outside 0..65536");
      }
    };
    Host.OnVoiceEnded = [this](QPInt Tag, QPInt Flag) { Ended.emplace_back(Tag, Flag); };
  }

  float Pitch() {
    // Five of the twenty draws are extreme or odd values. The other fifteen give keys 40 to 75
    // times 100 with an offset of up to 60, so 3940 to 7560.
    switch (Int(0, 19)) {
      case 0: return std::numeric_limits<float>::quiet_NaN();
      case 1: return std::numeric_limits<float>::infinity();
      case 2: return -std::numeric_limits<float>::infinity();
      case 3: return Real(-1e9f, 1e9f);
      case 4: return float(Int(-2000, 20000));
      default: return float(Int(40, 75) * 100 + Int(-60, 60));
    }
  }
  float Level() {
    // Four of the fifteen draws are NaN, infinite, zero or negative, or far too loud.
    switch (Int(0, 14)) {
      case 0: return std::numeric_limits<float>::quiet_NaN();
      case 1: return std::numeric_limits<float>::infinity();
      case 2: return -Real(0, 5);
      case 3: return Real(2, 1e6f);
      default: return Real(0, 2.5f);
    }
  }

  void StartVoice(TLive& L) {
    Ran["StartVoice"]++;
    TVoiceParams p{0, Level(), Pitch()};
    // Tags are never reused, so an answer with the tag of another voice is noticed.
    const QPInt tag = NextVoiceTag++;
    // Cleared right before the call, so that what Ended holds afterwards came from this call
    // alone.
    Ended.clear();
    uintptr_t h = L.Plug->Ops->StartVoice(L.Plug, &p, tag);
    if (h == NoVoice) {
      Ran["refused"]++;
      // A refusal must bring exactly one VoiceEnded, with the tag just passed in and veRefused,
      // before StartVoice returns.
      if (Ended.size() != 1 || Ended[0] != std::make_pair(tag, veRefused))
        Fail("a refused note (pitch " + std::to_string(p.Pitch) + ") was not answered with VoiceEnded(tag, 0)");
    } else {
      if (!Ended.empty()) Fail("an accepted note was answered with VoiceEnded");
      L.Voices.push_back({h, tag, false});
    }
  }

  void ReleaseVoice(TLive& L) {
    std::vector<size_t> held;
    for (size_t i = 0; i < L.Voices.size(); ++i)
      if (!L.Voices[i].Released) held.push_back(i);
    // The early return also protects the draw below, which would otherwise get the empty range 0
    // to -1.
    if (held.empty()) return;
    Ran["ReleaseVoice"]++;
    TVoice& v = L.Voices[held[Int(0, int(held.size()) - 1)]];
    Ended.clear();
    L.Plug->Ops->ReleaseVoice(L.Plug, v.Handle);
    // The voice is only marked here. Its handle stays in use until FreeVoice, and the mark keeps
    // it from being released twice.
    v.Released = true;
    if (Ended.size() != 1 || Ended[0] != std::make_pair(v.Tag, veReleased))
      Fail("a release was not answered with VoiceEnded(tag, -1)");
  }

  // Any also allows voices that were never released. Drive passes false to keep the normal order;
  // Destroy passes true to clear everything.
  void FreeVoice(TLive& L, bool Any) {
    std::vector<size_t> released;
    for (size_t i = 0; i < L.Voices.size(); ++i)
      if (L.Voices[i].Released || Any) released.push_back(i);
    if (released.empty()) return;
    Ran["FreeVoice"]++;
    size_t i = released[Int(0, int(released.size()) - 1)];
    L.Plug->Ops->FreeVoice(L.Plug, L.Voices[i].Handle);
    L.Voices.erase(L.Voices.begin() + i);
  }

  void Params(TLive& L) {
    Ran["ParamOp"]++;
    const QPInt index = Int(-2, 4);
    const QPInt flags = Int(0, 0x3F);
    // 70 % of the values lie in 0..256, 15 % in -100000..200000 and 15 % in 0..65536.
    const QPInt value = Chance(70) ? Int(0, 256) : (Chance(50) ? Int(-100000, 200000) : Int(0, 65536));
    QPInt r = L.Plug->Ops->ParamOp(L.Plug, index, value, flags);
    // Only parameters 0 and 1 exist. For the other indices drawn, the call must hand back the
    // value it was given.
    if ((index < 0 || index > 1) && r != value) Fail("ParamOp on a parameter that does not exist changed its value");
  }

  void Timing(TLive& L) {
    Ran["timing"]++;
    if (Chance(50)) {
      // One draw in five picks -10..10, which includes zero and negative resolutions. Settle later
      // puts a legal one back.
      Record[2] = Chance(80) ? Int(24, 960) : Int(-10, 10);
      L.Plug->Ops->PlugDispatch(L.Plug, poTickResolution, 0, QPInt(reinterpret_cast<uintptr_t>(Record)));
    } else {
      // Out of 100 draws, about 80 are ordinary tempos, 10 are zero and 10 are NaN.
      float bpm = Chance(80) ? Real(20, 300) : (Chance(50) ? 0.0f : std::numeric_limits<float>::quiet_NaN());
      TVelmoraHost::SetTempo(L.Plug, bpm);
    }
  }

  void Oddities(TLive& L) {
    Ran["odd calls"]++;
    // Case 0 draws an index from 0 to 18, so that bound has to change together with this list of
    // 19 numbers.
    static const QPInt Safe[] = {1, 3, 5, 7, 9, 11, 13, 16, 21, 24, 33, 34, 40, 59, 71, 100, 1000, -1, 0x7FFFFFFF};
    switch (Int(0, 4)) {
      case 0: L.Plug->Ops->PlugDispatch(L.Plug, Safe[Int(0, 18)], Int(-5, 5), Int(-5, 5)); break;
      case 1: L.Plug->Ops->PlugDispatch(L.Plug, poResetOutputs, 0, 0); break;
      case 2: L.Plug->Ops->HostEvent(L.Plug, Int(1, 10), Int(-5, 5), Int(0, 3)); break;
      case 3: {
        char buffer[64];
        // The filler shows whether the call wrote as far as index 40. The bytes behind it give a
        // small overrun room inside the buffer.
        std::memset(buffer, 0x55, sizeof buffer);
        L.Plug->Ops->QueryName(L.Plug, Int(-1, 9), Int(-1, 3), 0, buffer);
        if (buffer[40] != 0x55) Fail("QueryName wrote 40 bytes or more");
        break;
      }
      case 4: L.Plug->Ops->VoiceEvent(L.Plug, 0, Int(0, 5), 0, 0); break;
    }
  }

  // Saved states from anywhere: random lengths and bytes, often behind a real
  // version number; every save afterwards is a whole version 2 record.
  void States(TLive& L) {
    Ran["StreamState"]++;
    // Lengths up to 600 fall on both sides of the 553 bytes of a full state, so states cut short
    // and states with extra bytes both occur.
    std::vector<uint8_t> bytes(size_t(Int(0, 600)));
    for (uint8_t& b : bytes) b = uint8_t(Int(0, 255));
    // A version number needs four bytes. Behind a known version, the random bytes get further into
    // the loading code than pure noise would.
    if (bytes.size() >= 4 && Chance(70)) {
      const int32_t version = Int(-2, 4);
      std::memcpy(bytes.data(), &version, 4);
    }
    Host.LoadState(L.Plug, bytes);
    const std::vector<uint8_t> saved = Host.SaveState(L.Plug);
    if (saved.size() != 553) Fail("a saved state of " + std::to_string(saved.size()) + " bytes, not 553");
  }

  void Drive(TLive& L, int Steps) {
    for (int s = 0; s < Steps; ++s) {
      // Out of 100 draws, 25 start a voice, 13 release one, 12 free one, 8 set parameters, 4
      // change the timing, 4 are odd calls, 2 load states and 32 tick.
      const int r = Int(0, 99);
      if (r < 25) StartVoice(L);
      else if (r < 38) ReleaseVoice(L);
      else if (r < 50) FreeVoice(L, false);
      else if (r < 58) Params(L);
      else if (r < 62) Timing(L);
      else if (r < 66) Oddities(L);
      else if (r < 68) States(L);
      else {
        Ran["Tick"]++;
        L.Plug->Ops->Tick(L.Plug);
      }
    }
  }

  // With legal settings, every glide comes to rest.
  void Settle(TLive& L) {
    Ran["settle"]++;
    // Earlier steps may have left a zero resolution, a NaN tempo or wild parameters, so all of
    // them are replaced before rest can be expected.
    Record[2] = Int(24, 960);
    L.Plug->Ops->PlugDispatch(L.Plug, poTickResolution, 0, QPInt(reinterpret_cast<uintptr_t>(Record)));
    TVelmoraHost::SetTempo(L.Plug, Real(40, 240));
    for (int i = 0; i < 2; ++i) L.Plug->Ops->ParamOp(L.Plug, i, Int(0, 256), ParamSet);
    int quiet = 0;
    bool moved = true;
    // This callback refers to locals of Settle. Bind puts the normal one back at the end; without
    // that, a later report would write to dead variables.
    Host.OnControllerOut = [&](QPInt, QPInt Index, QPInt Value) {
      moved = true;
      if (Index < 0 || Index > 1 || Value < 0 || Value > 65536) BadOutputs++;
    };
    int ticks = 0;
    // Rest means three ticks in a row without a report, since a slow glide may skip one. The upper
    // limit turns an endless glide into a failure instead of a hang.
    for (; ticks < 400000 && quiet < 3; ++ticks) {
      moved = false;
      L.Plug->Ops->Tick(L.Plug);
      quiet = moved ? 0 : quiet + 1;
    }
    if (quiet < 3) Fail("a glide did not end within 400000 ticks");
    Bind();
  }

  void Destroy(size_t I) {
    TLive& L = Live[I];
    // The host frees what is left first, released or not.
    while (!L.Voices.empty()) FreeVoice(L, true);
    L.Plug->Ops->DestroyPlug(L.Plug);
    Ran["destroyed"]++;
    // Ends the life of L and moves later instances down by one, so neither references nor indices
    // into Live may be kept across this call.
    Live.erase(Live.begin() + I);
  }

  bool Create() {
    TPlugObject* p = Host.Library().Entry()(Host.Object(), Int(1, 1 << 30));
    if (!p) {
      Fail("CreatePlugInstance answered nothing");
      return false;
    }
    Ran["created"]++;
    // May move the whole of Live, so references to its elements do not outlast a Create.
    Live.push_back({p, {}});
    return true;
  }

  void Interleavings() {
    // Strictness 2 gives 800 rounds and at most 16 instances at once.
    const int rounds = 400 * Strictness;
    const size_t maxLive = size_t(8 * Strictness);
    for (int r = 0; r < rounds; ++r) {
      const int a = Int(0, 99);
      // The first round must create, as there is nothing to draw from. Once Live is full, draws
      // below 15 fall through to Destroy, which makes room again.
      if (Live.empty() || (a < 15 && Live.size() < maxLive)) {
        if (!Create()) return;
      } else if (a < 25) {
        Destroy(size_t(Int(0, int(Live.size()) - 1)));
      } else if (a < 30) {
        Settle(Live[size_t(Int(0, int(Live.size()) - 1))]);
      } else {
        Drive(Live[size_t(Int(0, int(Live.size()) - 1))], Int(1, 40));
      }
    }
    // The survivors go from the back, so the erase moves nothing.
    while (!Live.empty()) {
      Settle(Live.back());
      Destroy(Live.size() - 1);
    }
  }

  void MemoryFlat(int Instances) {
    auto cycle = [&] {
      if (!Create()) return;
      Drive(Live.back(), 20);
      Destroy(Live.size() - 1);
    };
    // The warm-up lets memory that is allocated once and then kept settle before the first
    // measurement.
    for (int i = 0; i < 300; ++i) cycle();
    const uint64_t before = ProcessPrivateBytes();
    for (int i = 0; i < Instances; ++i) cycle();
    const uint64_t after = ProcessPrivateBytes();
    Ran["memory instances"] += uint64_t(Instances);
    std::printf("  memory: %llu KiB before, %llu KiB after %d instances\n",
                static_cast<unsigned long long>(before / 1024), static_cast<unsigned long long>(after / 1024),
                Instances);
    // Zero stands for a failed measurement. Otherwise 512 KiB of growth is tolerated, about 52
    // bytes for each of 10000 instances, so a steady leak of 64 bytes per instance would fail.
    if (before == 0) Fail("the process's memory could not be measured");
    else if (after > before + 512 * 1024)
      Fail("memory grew by " + std::to_string((after - before) / 1024) + " KiB over " + std::to_string(Instances) +
           " instances");
  }
};

}  // namespace

int CommandValidate(const std::vector<std::string>& Args) {
  int strictness = 2;
  uint32_t seed = 1;
  for (size_t i = 0; i < Args.size(); ++i) {
    if (Args[i] == "--help") {
      std::printf(
          "usage: velmora validate [--strictness 1..10] [--seed S] [--plugin PATH]\n"
          "Drives many instances at random through the plugin interface and checks every answer.\n");
      return 0;
    }
    // An option at the very end, without its value, does not match here and is reported as
    // unknown.
    if (Args[i] == "--strictness" && i + 1 < Args.size()) {
      strictness = std::atoi(Args[++i].c_str());
      if (strictness < 1 || strictness > 10) {
        std::fprintf(stderr, "velmora validate: --strictness wants 1..10\n");
        return 2;
      }
    } else if (Args[i] == "--seed" && i + 1 < Args.size()) {
      seed = uint32_t(std::strtoul(Args[++i].c_str(), nullptr, 10));
    } else if (Args[i] == "--plugin" && i + 1 < Args.size()) {
      // Only steps over the path; PluginPathFromArgs looks it up in Args below.
      ++i;
    } else {
      std::fprintf(stderr, "velmora validate: unknown option '%s'\n", Args[i].c_str());
      return 2;
    }
  }
  TValidator v(seed, strictness);
  if (!v.Host.LoadPlugin(PluginPathFromArgs(Args))) {
    std::fprintf(stderr, "velmora validate: %s\n", v.Host.Library().Error().c_str());
    return 1;
  }
  v.Bind();
  std::printf("Validating with strictness %d, seed %u\n", strictness, seed);
  v.Interleavings();
  v.MemoryFlat(strictness >= 2 ? 10000 : 2000);
  std::printf("Ran:\n");
  for (const auto& [what, count] : v.Ran) std::printf("  %-18s %llu\n", what.c_str(), static_cast<unsigned long long>(count));
  if (v.BadOutputs) std::printf("  %llu controller values outside 0..65536\n", static_cast<unsigned long long>(v.BadOutputs));
  for (const std::string& f : v.Failures) std::printf("FAIL: %s\n", f.c_str());
  // Both are needed, because bad values seen during Settle raise the count but leave Failures
  // empty.
  const bool pass = v.Failures.empty() && v.BadOutputs == 0;
  std::printf("validate: %s\n", pass ? "PASS" : "FAIL");
  return pass ? 0 : 1;
}
