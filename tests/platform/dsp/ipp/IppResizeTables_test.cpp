#include "platform/dsp/IppPrimitives.h"
#include "platform/dsp/IppInternal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

// The resize keeps its tables in the caller's work buffer: a kept buffer
// skips building them on the next call with the same geometry, and any
// other buffer (fresh, garbage, written over, moved, laid out for another
// call) only costs a rebuild. Every output here is compared byte for byte
// with the same call into a fresh buffer.

namespace {

struct TCall {
  int Ch = 4;
  int W = 23, H = 17;  // the source image
  IppiRect Src{0, 0, 23, 17};
  IppiRect Dst{0, 0, 46, 34};
  double Fx = 2, Fy = 2, Sx = 0, Sy = 0;
  int Interp = IPPI_INTER_LANCZOS;
};

struct TImages {
  std::vector<uint8_t> Src;
  int Step = 0;
};

constexpr int DstW = 80, DstH = 60;  // every destination ROI below fits

TImages MakeSource(const TCall& c, uint32_t seed) {
  TImages m;
  m.Step = c.W * c.Ch + 3;
  m.Src.resize(size_t(m.Step) * c.H);
  std::mt19937 rng(seed);
  for (auto& b : m.Src) b = uint8_t(rng());
  return m;
}

int BufferSize(const TCall& c) {
  int size = 0;
  EXPECT_EQ(ippiResizeGetBufSize(c.Src, c.Dst, c.Ch, c.Interp, &size), ippStsNoErr);
  return size;
}

// The destination image of one call into buffer (which holds at least the
// size query's bytes).
std::vector<uint8_t> Resize(const TCall& c, const TImages& m, uint8_t* buffer) {
  const int dstep = DstW * c.Ch;
  std::vector<uint8_t> out(size_t(dstep) * DstH, 0xA5);
  auto fn = c.Ch == 4 ? ippiResizeSqrPixel_8u_C4R : c.Ch == 3 ? ippiResizeSqrPixel_8u_C3R : ippiResizeSqrPixel_8u_C1R;
  EXPECT_EQ(fn(m.Src.data(), {c.W, c.H}, m.Step, c.Src, out.data(), dstep, c.Dst, c.Fx, c.Fy, c.Sx, c.Sy, c.Interp,
               buffer),
            ippStsNoErr);
  return out;
}

std::vector<uint8_t> Fresh(const TCall& c, const TImages& m) {
  std::vector<uint8_t> buf(size_t(BufferSize(c)));
  return Resize(c, m, buf.data());
}

uint32_t Builds() { return qv_ipp::ResizeTableBuilds().load(); }

const int Methods[] = {IPPI_INTER_NN,    IPPI_INTER_LINEAR, IPPI_INTER_CUBIC, IPPI_INTER_CUBIC2P_B05C03,
                       IPPI_INTER_SUPER, IPPI_INTER_LANCZOS};

// The same call twice into one buffer: the second finds its tables, and
// both equal a fresh buffer's output, also with other pixels in the source
// (the tables do not depend on them). Scaling by two (the two-phase paths),
// by a half off the pixel grid (a quarter-pixel shift), by odd factors, and
// every channel count.
TEST(IppResizeTables, KeptBufferSkipsTheBuildAndGivesTheSameBytes) {
  std::vector<TCall> calls;
  for (int ch : {1, 3, 4})
    for (int m : Methods) {
      TCall c;
      c.Ch = ch, c.Interp = m;
      calls.push_back(c);
      c.Fx = 0.5, c.Fy = 0.5, c.Sx = 0.25, c.Sy = 0.25;
      c.Dst = {0, 0, 12, 9};
      calls.push_back(c);
      c.Fx = 1.37, c.Fy = 0.71, c.Sx = -0.5, c.Sy = 1.25;
      c.Dst = {2, 1, 31, 12};
      calls.push_back(c);
    }
  for (const TCall& c : calls) {
    const TImages a = MakeSource(c, 1), b = MakeSource(c, 2);
    std::vector<uint8_t> buf(size_t(BufferSize(c)));
    const uint32_t before = Builds();
    const auto first = Resize(c, a, buf.data());
    ASSERT_EQ(Builds(), before + 1);
    const auto second = Resize(c, a, buf.data());
    const auto other = Resize(c, b, buf.data());
    ASSERT_EQ(Builds(), before + 1) << "ch " << c.Ch << " method " << c.Interp << " factor " << c.Fx;
    const auto fresh = Fresh(c, a);
    ASSERT_EQ(first, fresh) << "ch " << c.Ch << " method " << c.Interp << " factor " << c.Fx;
    ASSERT_EQ(second, fresh) << "ch " << c.Ch << " method " << c.Interp << " factor " << c.Fx;
    ASSERT_EQ(other, Fresh(c, b)) << "ch " << c.Ch << " method " << c.Interp << " factor " << c.Fx;
  }
}

// Each field that shapes the tables, changed alone after a call into the
// same buffer: the next call builds again and gives a fresh buffer's bytes;
// changing it back builds again too (one set of tables is kept).
TEST(IppResizeTables, AChangedKeyRebuilds) {
  struct TChange {
    const char* Name;
    void (*Apply)(TCall&);
  };
  const TChange changes[] = {
      {"source width", [](TCall& c) { c.W = 20; }},  // clips the ROI
      {"source height", [](TCall& c) { c.H = 15; }},
      {"source roi x", [](TCall& c) { c.Src.x = 1; }},
      {"source roi y", [](TCall& c) { c.Src.y = 2; }},
      {"source roi width", [](TCall& c) { c.Src.width = 19; }},
      {"source roi height", [](TCall& c) { c.Src.height = 13; }},
      {"destination roi x", [](TCall& c) { c.Dst.x = 3; }},
      {"destination roi y", [](TCall& c) { c.Dst.y = 1; }},
      {"destination roi width", [](TCall& c) { c.Dst.width = 41; }},
      {"destination roi height", [](TCall& c) { c.Dst.height = 30; }},
      {"x factor", [](TCall& c) { c.Fx = 2.5; }},
      {"y factor", [](TCall& c) { c.Fy = 1.5; }},
      {"x shift", [](TCall& c) { c.Sx = 0.5; }},
      {"y shift", [](TCall& c) { c.Sy = -1; }},
      {"method", [](TCall& c) { c.Interp = IPPI_INTER_CUBIC; }},
      {"edge flags", [](TCall& c) { c.Interp |= IPPI_SUBPIXEL_EDGE; }},
      {"channels", [](TCall& c) { c.Ch = 3; }},
  };
  for (const TChange& k : changes) {
    TCall base, changed;
    k.Apply(changed);
    const TImages a = MakeSource(base, 7), b = MakeSource(changed, 7);
    std::vector<uint8_t> buf(size_t(std::max(BufferSize(base), BufferSize(changed))));
    Resize(base, a, buf.data());
    const uint32_t before = Builds();
    ASSERT_EQ(Resize(changed, b, buf.data()), Fresh(changed, b)) << k.Name;
    ASSERT_EQ(Resize(base, a, buf.data()), Fresh(base, a)) << k.Name;
    ASSERT_EQ(Builds(), before + 4) << k.Name;  // the two fresh buffers and the two changes
  }
  // The switches the tests turn the fast paths off with shape the tables too.
  TCall c;
  const TImages a = MakeSource(c, 9);
  std::vector<uint8_t> buf(size_t(BufferSize(c)));
  const auto fast = Resize(c, a, buf.data());
  for (int run = 0; run < 2; ++run) {
    const uint32_t before = Builds();
    qv_ipp::ResizeFastPaths() = run != 0;
    qv_ipp::ResizePhaseEdges() = run != 1;
    const auto got = Resize(c, a, buf.data());
    const auto fresh = Fresh(c, a);
    qv_ipp::ResizeFastPaths() = true;
    qv_ipp::ResizePhaseEdges() = true;
    EXPECT_EQ(Builds(), before + 2) << run;
    EXPECT_EQ(got, fresh) << run;
    EXPECT_EQ(got, fast) << run;  // the paths agree
  }
}

// Buffers that must not be trusted: filled with garbage (also after a
// valid call: a zero, 0xFF or random fill of the whole buffer), a valid
// buffer with one byte changed anywhere, and a valid buffer moved to
// another alignment (its tables then sit elsewhere from the aligned start).
// The output is always a fresh buffer's; a change in the header's key
// always rebuilds.
TEST(IppResizeTables, UntrustedBuffersAreRebuilt) {
  std::mt19937 rng(11);
  for (int m : {IPPI_INTER_LANCZOS, IPPI_INTER_LINEAR, IPPI_INTER_SUPER}) {
    TCall c;
    c.Interp = m;
    if (m == IPPI_INTER_SUPER) c.Fx = 0.6, c.Fy = 0.45, c.Dst = {0, 0, 14, 8};
    const TImages a = MakeSource(c, 3);
    const auto fresh = Fresh(c, a);
    const size_t size = size_t(BufferSize(c));
    std::vector<uint8_t> store(size + 32);
    // A 16-byte aligned start: the layout begins there whatever the allocator gives.
    uint8_t* buf = store.data() + ((16 - (reinterpret_cast<uintptr_t>(store.data()) & 15)) & 15);
    for (int fill = 0; fill < 3; ++fill) {
      Resize(c, a, buf);
      for (size_t i = 0; i < size; ++i) buf[i] = fill == 0 ? 0 : fill == 1 ? 0xFF : uint8_t(rng());
      const uint32_t before = Builds();
      ASSERT_EQ(Resize(c, a, buf), fresh) << m << " fill " << fill;
      ASSERT_EQ(Builds(), before + 1) << m << " fill " << fill;
    }
    Resize(c, a, buf);
    const std::vector<uint8_t> valid(buf, buf + size);
    for (size_t at = 0; at < size; at += at < 256 ? 1 : 61) {
      std::copy(valid.begin(), valid.end(), buf);
      buf[at] ^= uint8_t(1 + rng() % 255);
      const uint32_t before = Builds();
      ASSERT_EQ(Resize(c, a, buf), fresh) << m << " byte " << at;
      if (at < 64) {
        ASSERT_EQ(Builds(), before + 1) << m << " key byte " << at;
      }
    }
    for (int shift = 1; shift < 16; ++shift) {
      std::copy(valid.begin(), valid.end(), buf + shift);
      const uint32_t before = Builds();
      ASSERT_EQ(Resize(c, a, buf + shift), fresh) << m << " moved by " << shift;
      ASSERT_EQ(Builds(), before + 1) << m << " moved by " << shift;
    }
  }
}

// One buffer, sized for the largest, kept across calls of other sizes (a
// smaller layout, then the larger one again): the size the layout had is
// part of the key, so neither is taken for the other.
TEST(IppResizeTables, ABufferLaidOutForAnotherSizeIsRebuilt) {
  TCall big, small;
  small.Src = {0, 0, 11, 9};
  small.Dst = {0, 0, 22, 18};
  const TImages a = MakeSource(big, 5);
  std::vector<uint8_t> buf(size_t(std::max(BufferSize(big), BufferSize(small))));
  for (int round = 0; round < 2; ++round)
    for (const TCall* c : {&big, &small}) {
      const uint32_t before = Builds();
      ASSERT_EQ(Resize(*c, a, buf.data()), Fresh(*c, a)) << round;
      ASSERT_EQ(Builds(), before + 2) << round;
    }
}

}  // namespace

namespace {

// Random geometry into one kept buffer (grown when a call needs more): a
// call repeats the one before it, changes one of its fields, or is new, so
// both found and rebuilt tables occur, and every output equals a fresh
// buffer's.
TEST(IppResizeTables, RandomCallsIntoOneBufferEqualFreshBuffers) {
  std::mt19937 rng(77);
  auto uni = [&](int lo, int hi) { return lo + int(rng() % uint32_t(hi - lo + 1)); };
  const double factors[] = {0.37, 0.5, 1.0, 1.5, 2.0, 3.3};
  std::vector<uint8_t> kept;
  TCall c;
  const uint32_t before = Builds();
  int calls = 0;
  for (int round = 0; round < 400; ++round) {
    const uint32_t pick = rng() % 3;
    if (round > 0 && pick == 1) {  // one field of the last call changed
      switch (rng() % 8) {
        case 0: c.Src.x += 1; break;
        case 1: c.Src.y -= 1; break;
        case 2: c.Src.width += 1; break;
        case 3: c.Dst.x = (c.Dst.x + 1) % 6; break;
        case 4: c.Dst.height = std::max(1, c.Dst.height - 1); break;
        case 5: c.Fx *= 1.25; break;
        case 6: c.Sy += 0.25; break;
        case 7: c.W += 1; break;
      }
    } else if (round == 0 || pick == 2) {  // a new geometry, else the last one again
      static const int Channels[] = {1, 3, 4};
      c.Ch = Channels[rng() % 3];
      c.Interp = Methods[rng() % 6];
      c.W = uni(1, 30), c.H = uni(1, 24);
      c.Src = {uni(-3, c.W - 1), uni(-3, c.H - 1), uni(1, c.W + 3), uni(1, c.H + 3)};
      c.Fx = factors[rng() % 6], c.Fy = factors[rng() % 6];
      c.Sx = uni(-8, 8) / 4.0, c.Sy = uni(-8, 8) / 4.0;
      c.Dst = {uni(0, 6), uni(0, 6), uni(1, DstW - 6), uni(1, DstH - 6)};
    }
    const TImages m = MakeSource(c, uint32_t(round));
    int size = 0;
    ASSERT_EQ(ippiResizeGetBufSize(c.Src, c.Dst, c.Ch, c.Interp, &size), ippStsNoErr);
    if (kept.size() < size_t(size)) kept.resize(size_t(size));
    const int dstep = DstW * c.Ch;
    std::vector<uint8_t> a(size_t(dstep) * DstH, 0xA5), b = a, fresh(static_cast<size_t>(size));
    auto fn = c.Ch == 4 ? ippiResizeSqrPixel_8u_C4R : c.Ch == 3 ? ippiResizeSqrPixel_8u_C3R : ippiResizeSqrPixel_8u_C1R;
    const IppStatus sa = fn(m.Src.data(), {c.W, c.H}, m.Step, c.Src, a.data(), dstep, c.Dst, c.Fx, c.Fy, c.Sx, c.Sy,
                            c.Interp, kept.data());
    const IppStatus sb = fn(m.Src.data(), {c.W, c.H}, m.Step, c.Src, b.data(), dstep, c.Dst, c.Fx, c.Fy, c.Sx, c.Sy,
                            c.Interp, fresh.data());
    calls += 2;
    ASSERT_EQ(sa, sb) << round;
    ASSERT_EQ(a, b) << round;
  }
  EXPECT_LT(Builds() - before, uint32_t(calls));  // some calls found their tables
}

}  // namespace
