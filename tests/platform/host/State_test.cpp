/*
 * Feeds hand-made byte records to LoadState and checks what SaveState then writes and which notes
 * play. Record builds a state field by field, At reads one field of a saved state, and Plays
 * probes the key range. A version 2 state holds the version at 0, attack at 4, release at 8, 132
 * key values from 12, the key limits at 540 and 544, a float at 548 and a byte at 552. Older
 * versions are shorter, so their later fields stand at other offsets.
 */
#include <cmath>
#include <cstring>

#include "HostFixture.h"

namespace {

// Little-endian record writer for hand-made states.
struct Record {
  std::vector<uint8_t> Bytes;
  // T decides how many bytes are added, so callers name it: Put<int32_t> adds four and
  // Put<uint8_t> one. The reference returned allows chaining.
  template <typename T>
  Record& Put(T V) {
    uint8_t b[sizeof(T)];
    std::memcpy(b, &V, sizeof(T));
    Bytes.insert(Bytes.end(), b, b + sizeof(T));
    return *this;
  }
  Record& Keys(int Count, float V) {
    for (int i = 0; i < Count; ++i) Put(V);
    return *this;
  }
};

// Copies the bytes out, so Offset need not be aligned for T. Nothing checks the bounds: the caller
// must make sure that the field lies inside Bytes.
template <typename T>
T At(const std::vector<uint8_t>& Bytes, size_t Offset) {
  T v{};
  std::memcpy(&v, Bytes.data() + Offset, sizeof(T));
  return v;
}

class State : public HostFixture {
protected:
  void SetUp() override {
    HostFixture::SetUp();
    Plug = Create(8);
  }
  void TearDown() override { Host.DestroyInstance(Plug); }
  // A started voice is freed at once, so one probe does not leave a held note for the next.
  bool Plays(int Note) {
    uintptr_t v = Host.NoteOn(Plug, Note, 1.0f);
    if (v == NoVoice) return false;
    Plug->Ops->FreeVoice(Plug, v);
    return true;
  }
  TPlugObject* Plug = nullptr;
};

TEST_F(State, SavedRightAfterCreation) {
  std::vector<uint8_t> s = Host.SaveState(Plug);
  // 3 x 4 bytes, 132 x 4 for the keys, 3 x 4 more and one last byte make 12 + 528 + 12 + 1 = 553.
  ASSERT_EQ(s.size(), 553u);
  EXPECT_EQ(At<int32_t>(s, 0), 2);
  EXPECT_EQ(At<int32_t>(s, 4), 32);
  EXPECT_EQ(At<int32_t>(s, 8), 32);
  EXPECT_EQ(At<float>(s, 12 + 47 * 4), 0.0f);
  EXPECT_EQ(At<float>(s, 12 + 60 * 4), static_cast<float>(7.0 / 13.0));
  EXPECT_EQ(At<float>(s, 12 + 131 * 4), 1.0f);
  // 0 and 256 are the pair that means no layer. A new instance saves them although it plays just
  // 48..71, so loading such a state opens the whole keyboard.
  EXPECT_EQ(At<int32_t>(s, 540), 0);
  EXPECT_EQ(At<int32_t>(s, 544), 256);
  EXPECT_EQ(At<float>(s, 548), 0.0f);
  EXPECT_EQ(s[552], 0);
}

TEST_F(State, Version2RoundTripWithLayer) {
  Record r;
  r.Put<int32_t>(2).Put<int32_t>(100).Put<int32_t>(200).Keys(132, 0.5f).Put<int32_t>(40).Put<int32_t>(52)
      .Put<float>(0.25f).Put<uint8_t>(1);
  Host.LoadState(Plug, r.Bytes);
  EXPECT_EQ(Host.SaveState(Plug), r.Bytes);
  EXPECT_EQ(TVelmoraHost::ParamOp(Plug, 1, 0, ParamGet), 200);
  EXPECT_FALSE(Plays(39));
  EXPECT_TRUE(Plays(40));
  EXPECT_TRUE(Plays(52));
  EXPECT_FALSE(Plays(53));
}

TEST_F(State, OlderVersions) {
  Record v0;
  // Version 0 has one time, used for attack and release, and 120 keys: here 119 of 0.1 and a last
  // one of 0.75. Loading repeats that last value up to key 131.
  v0.Put<int32_t>(0).Put<int32_t>(64).Keys(119, 0.1f).Put<float>(0.75f).Put<int32_t>(0).Put<int32_t>(256)
      .Put<float>(0.5f).Put<uint8_t>(0);
  ASSERT_EQ(v0.Bytes.size(), 501u);
  Host.LoadState(Plug, v0.Bytes);
  std::vector<uint8_t> s = Host.SaveState(Plug);
  for (int k = 119; k < 132; ++k) EXPECT_EQ(At<float>(s, 12 + k * 4), 0.75f) << k;
  EXPECT_EQ(At<int32_t>(s, 8), 64) << "release follows attack";
  EXPECT_EQ(At<float>(s, 548), 0.5f);

  Record v1;
  // Version 1 has all 132 keys but still a single time, hence four bytes fewer than version 2.
  v1.Put<int32_t>(1).Put<int32_t>(100).Keys(132, 0.2f).Put<int32_t>(0).Put<int32_t>(256).Put<float>(0.0f)
      .Put<uint8_t>(1);
  ASSERT_EQ(v1.Bytes.size(), 549u);
  Host.LoadState(Plug, v1.Bytes);
  s = Host.SaveState(Plug);
  EXPECT_EQ(At<int32_t>(s, 4), 100);
  EXPECT_EQ(At<int32_t>(s, 8), 100);
  EXPECT_EQ(s[552], 1);

  // A newer version reads as version 2.
  Record v9;
  v9.Put<int32_t>(9).Put<int32_t>(1).Put<int32_t>(2).Keys(132, 0.3f).Put<int32_t>(0).Put<int32_t>(256)
      .Put<float>(0.0f).Put<uint8_t>(0);
  Host.LoadState(Plug, v9.Bytes);
  s = Host.SaveState(Plug);
  EXPECT_EQ(At<int32_t>(s, 0), 2);
  EXPECT_EQ(At<int32_t>(s, 8), 2);
}

TEST_F(State, NoLayerGivesTheWholeKeyboard) {
  Record r;
  r.Put<int32_t>(2).Put<int32_t>(32).Put<int32_t>(32).Keys(132, 0.5f).Put<int32_t>(0).Put<int32_t>(256)
      .Put<float>(0.0f).Put<uint8_t>(0);
  EXPECT_FALSE(Plays(10)) << "48..71 after creation";
  Host.LoadState(Plug, r.Bytes);
  EXPECT_TRUE(Plays(0));
  EXPECT_TRUE(Plays(131));
  // A layer beyond the keys is clamped to them, and the whole keyboard is no layer.
  Record wide = r;
  std::memcpy(&wide.Bytes[540], "\xF6\xFF\xFF\xFF", 4);  // -10
  Host.LoadState(Plug, wide.Bytes);
  std::vector<uint8_t> s = Host.SaveState(Plug);
  EXPECT_EQ(At<int32_t>(s, 540), 0);
  EXPECT_EQ(At<int32_t>(s, 544), 256);
}

TEST_F(State, ShortAndHostileStreamsLoseNothingAlreadyThere) {
  const std::vector<uint8_t> original = Host.SaveState(Plug);
  Record full;
  full.Put<int32_t>(2).Put<int32_t>(7).Put<int32_t>(9).Keys(132, 0.9f).Put<int32_t>(60).Put<int32_t>(64)
      .Put<float>(0.4f).Put<uint8_t>(1);
  // Each prefix goes to a new instance, so nothing loaded from an earlier one can hide a change.
  for (size_t n = 0; n < full.Bytes.size(); ++n) {
    TPlugObject* p = Create();
    std::vector<uint8_t> prefix(full.Bytes.begin(), full.Bytes.begin() + n);
    Host.LoadState(p, prefix);
    std::vector<uint8_t> s = Host.SaveState(p);
    ASSERT_EQ(s.size(), 553u);
    if (n < 8) {
      EXPECT_EQ(At<int32_t>(s, 4), 32) << n;
    }
    // The map ends at byte 540. With 539 bytes key 60 is already complete in the stream, yet it
    // must keep its default, because key 131 still lacks a byte.
    if (n < 12 + 528) {
      EXPECT_EQ(At<float>(s, 12 + 60 * 4), static_cast<float>(7.0 / 13.0)) << "map whole or not at all, n=" << n;
    }
    if (n < 552) {
      EXPECT_EQ(s[552], 0) << n;
    }
    Host.DestroyInstance(p);
  }
  // Negative versions are not ours: nothing changes.
  Record neg = full;
  // Four bytes of FF are -1 as a signed version number.
  std::memcpy(&neg.Bytes[0], "\xFF\xFF\xFF\xFF", 4);
  Host.LoadState(Plug, neg.Bytes);
  EXPECT_EQ(Host.SaveState(Plug), original);
  // Values that are not numbers become 0.
  Record nan = full;
  const float qnan = NAN, inf = INFINITY;
  // Offsets 12 and 16 are keys 0 and 1 of the map.
  std::memcpy(&nan.Bytes[12], &qnan, 4);
  std::memcpy(&nan.Bytes[16], &inf, 4);
  std::memcpy(&nan.Bytes[548], &qnan, 4);
  Host.LoadState(Plug, nan.Bytes);
  std::vector<uint8_t> s = Host.SaveState(Plug);
  EXPECT_EQ(At<float>(s, 12), 0.0f);
  EXPECT_EQ(At<float>(s, 16), 0.0f);
  EXPECT_EQ(At<float>(s, 548), 0.0f);
}

}  // namespace
