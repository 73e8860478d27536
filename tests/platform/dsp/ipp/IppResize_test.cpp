#include "platform/dsp/IppPrimitives.h"
#include "platform/dsp/IppInternal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

// Square-pixel resize on known images: extents, constant images, the
// destination ROI as a hard limit, super-sampling as block means, nearest
// neighbour as replication, Lanczos on a ramp, and the argument errors.

namespace {

struct TImg {
  int W, H, Ch, Step;
  std::vector<uint8_t> Data;
  TImg(int w, int h, int ch, uint8_t fill) : W(w), H(h), Ch(ch), Step(w * ch + 5), Data(size_t(Step) * h, fill) {}
  uint8_t* Px(int x, int y) { return Data.data() + size_t(Step) * y + size_t(x) * Ch; }
};

const int Methods[] = {IPPI_INTER_NN, IPPI_INTER_LINEAR, IPPI_INTER_CUBIC, IPPI_INTER_CUBIC2P_BSPLINE,
                       IPPI_INTER_CUBIC2P_CATMULLROM, IPPI_INTER_CUBIC2P_B05C03, IPPI_INTER_SUPER,
                       IPPI_INTER_LANCZOS};

IppStatus Resize(TImg& s, IppiRect sroi, TImg& d, IppiRect droi, double fx, double fy, double sx, double sy,
                 int interp) {
  int size = 0;
  IppStatus st = ippiResizeGetBufSize(sroi, droi, s.Ch, interp, &size);
  if (st != ippStsNoErr) return st;
  std::vector<uint8_t> buf(static_cast<size_t>(size));
  auto fn = s.Ch == 4 ? ippiResizeSqrPixel_8u_C4R : s.Ch == 3 ? ippiResizeSqrPixel_8u_C3R : ippiResizeSqrPixel_8u_C1R;
  return fn(s.Px(0, 0), {s.W, s.H}, s.Step, sroi, d.Px(0, 0), d.Step, droi, fx, fy, sx, sy, interp, buf.data());
}

// A 7 x 7 image scaled by 2 covers exactly 14 x 14 of a larger destination,
// under every method, and a constant image stays constant.
TEST(IppResize, SevenBySevenByTwoFillsFourteenByFourteen) {
  for (int ch : {1, 3, 4})
    for (int m : Methods) {
      TImg s(7, 7, ch, 0), d(20, 20, ch, 0xEE);
      for (int y = 0; y < 7; ++y)
        for (int i = 0; i < 7 * ch; ++i) s.Px(0, y)[i] = uint8_t(90 + i % ch);
      ASSERT_EQ(Resize(s, {0, 0, 7, 7}, d, {0, 0, 20, 20}, 2, 2, 0, 0, m), ippStsNoErr) << m;
      for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x)
          for (int c = 0; c < ch; ++c) {
            bool in = x < 14 && y < 14;
            ASSERT_EQ(d.Px(x, y)[c], in ? 90 + c : 0xEE) << "method " << m << " ch " << ch << " at " << x << "," << y;
          }
      for (int y = 0; y < 20; ++y)
        for (int i = 20 * ch; i < d.Step; ++i) ASSERT_EQ(d.Px(0, y)[i], 0xEE) << "row padding";
    }
}

TEST(IppResize, DestinationRoiIsAHardLimit) {
  std::mt19937 rng(3);
  for (int m : Methods) {
    TImg s(16, 12, 4, 0), d(40, 30, 4, 0xEE);
    for (auto& b : s.Data) b = uint8_t(rng());
    const IppiRect droi{5, 4, 10, 7};  // smaller than the mapped 32 x 24
    ASSERT_EQ(Resize(s, {0, 0, 16, 12}, d, droi, 2, 2, 0, 0, m), ippStsNoErr) << m;
    for (int y = 0; y < 30; ++y)
      for (int x = 0; x < 40; ++x) {
        bool in = x >= 5 && x < 15 && y >= 4 && y < 11;
        if (!in) {
          ASSERT_EQ(d.Px(x, y)[0], 0xEE) << m << " " << x << "," << y;
        }
      }
  }
  // A mapped image entirely outside the destination ROI writes nothing.
  TImg s(4, 4, 1, 7), d(8, 8, 1, 0xEE);
  EXPECT_EQ(Resize(s, {0, 0, 4, 4}, d, {0, 0, 8, 8}, 1, 1, 20, 0, IPPI_INTER_NN), ippStsWrongIntersectROI);
  for (uint8_t b : d.Data) ASSERT_EQ(b, 0xEE);
}

TEST(IppResize, SuperSamplingByHalfIsTheBlockMean) {
  std::mt19937 rng(5);
  // Three channels take the general path, four the halving kernel; the
  // source ROI stops one row short of the image.
  for (int ch : {3, 4}) {
  TImg s(22, 9, ch, 0), d(11, 4, ch, 0);
  for (auto& b : s.Data) b = uint8_t(rng());
  ASSERT_EQ(Resize(s, {0, 0, 22, 8}, d, {0, 0, 11, 4}, 0.5, 0.5, 0, 0, IPPI_INTER_SUPER), ippStsNoErr);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 11; ++x)
      for (int c = 0; c < ch; ++c) {
        int sum = s.Px(2 * x, 2 * y)[c] + s.Px(2 * x + 1, 2 * y)[c] + s.Px(2 * x, 2 * y + 1)[c] +
                  s.Px(2 * x + 1, 2 * y + 1)[c];
        int want = (2 * sum + 4) / 8;  // half up
        ASSERT_EQ(d.Px(x, y)[c], want) << ch << " at " << x << "," << y;
      }
  }
  // By a third: the 3 x 3 mean.
  TImg t(6, 3, 1, 0), e(2, 1, 1, 0);
  for (int i = 0; i < 18; ++i) t.Px(i % 6, i / 6)[0] = uint8_t(i * 10);
  ASSERT_EQ(Resize(t, {0, 0, 6, 3}, e, {0, 0, 2, 1}, 1.0 / 3, 1.0 / 3, 0, 0, IPPI_INTER_SUPER), ippStsNoErr);
  EXPECT_EQ(e.Px(0, 0)[0], 70);   // (0+10+20+60+70+80+120+130+140)/9
  EXPECT_EQ(e.Px(1, 0)[0], 100);
}

TEST(IppResize, NearestReplicatesAndThreeByThreeToTwo) {
  TImg s(3, 2, 4, 0), d(6, 4, 4, 0);
  for (int i = 0; i < 6; ++i)
    for (int c = 0; c < 4; ++c) s.Px(i % 3, i / 3)[c] = uint8_t(i * 40 + c);
  ASSERT_EQ(Resize(s, {0, 0, 3, 2}, d, {0, 0, 6, 4}, 2, 2, 0, 0, IPPI_INTER_NN), ippStsNoErr);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 6; ++x) ASSERT_EQ(0, std::memcmp(d.Px(x, y), s.Px(x / 2, y / 2), 4)) << x << "," << y;
  // 3 x 3 by 2/3 covers 2 x 2; the last pixel is left alone.
  TImg a(3, 3, 1, 100), b(3, 3, 1, 0xEE);
  ASSERT_EQ(Resize(a, {0, 0, 3, 3}, b, {0, 0, 3, 3}, 2.0 / 3, 2.0 / 3, 0, 0, IPPI_INTER_SUPER), ippStsNoErr);
  EXPECT_EQ(b.Px(1, 1)[0], 100);
  EXPECT_EQ(b.Px(2, 0)[0], 0xEE);
  EXPECT_EQ(b.Px(0, 2)[0], 0xEE);
}

TEST(IppResize, LanczosAndLinearFollowARamp) {
  // A horizontal ramp stays a ramp (away from the replicated edges) under the
  // interpolating methods; the shift moves it by whole destination pixels.
  TImg s(32, 4, 1, 0), d(64, 8, 1, 0);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 32; ++x) s.Px(x, y)[0] = uint8_t(8 * x);
  for (int m : {IPPI_INTER_LINEAR, IPPI_INTER_LANCZOS, IPPI_INTER_CUBIC2P_CATMULLROM}) {
    ASSERT_EQ(Resize(s, {0, 0, 32, 4}, d, {0, 0, 64, 8}, 2, 2, 0, 0, m), ippStsNoErr);
    for (int x = 8; x < 56; ++x) {
      double xs = (x + 0.5) / 2 - 0.5;
      ASSERT_NEAR(d.Px(x, 3)[0], 8 * xs, 1.0) << m << " at " << x;
    }
  }
  TImg shifted(64, 8, 1, 0xEE);
  ASSERT_EQ(Resize(s, {0, 0, 32, 4}, shifted, {0, 0, 64, 8}, 1, 1, 10, 2, IPPI_INTER_LANCZOS), ippStsNoErr);
  EXPECT_EQ(shifted.Px(9, 2)[0], 0xEE);
  EXPECT_EQ(shifted.Px(10 + 5, 2)[0], 40);
  EXPECT_EQ(shifted.Px(41, 5)[0], 8 * 31);
  EXPECT_EQ(shifted.Px(42, 5)[0], 0xEE);
  EXPECT_EQ(shifted.Px(20, 1)[0], 0xEE);
}

// The four-channel kernels (SSE2 where built) against the one-channel
// scalar ones: every channel of a four-channel resize equals the same
// channel resized alone, for the fixed-point methods at the factors the
// bitmap layer uses and an odd one, on odd sizes.
TEST(IppResize, FourChannelsEqualEachChannelAlone) {
  std::mt19937 rng(12);
  TImg s4(37, 23, 4, 0);
  for (auto& b : s4.Data) b = uint8_t(rng());
  for (int m : {IPPI_INTER_LINEAR, IPPI_INTER_CUBIC, IPPI_INTER_CUBIC2P_BSPLINE, IPPI_INTER_LANCZOS})
    for (double f : {2.0, 0.5, 1.37}) {
      const int dw = int(37 * f + 0.5), dh = int(23 * f + 0.5);
      TImg d4(dw, dh, 4, 0);
      ASSERT_EQ(Resize(s4, {0, 0, 37, 23}, d4, {0, 0, dw, dh}, f, f, 0, 0, m), ippStsNoErr);
      for (int c = 0; c < 4; ++c) {
        TImg s1(37, 23, 1, 0), d1(dw, dh, 1, 0);
        for (int y = 0; y < 23; ++y)
          for (int x = 0; x < 37; ++x) s1.Px(x, y)[0] = s4.Px(x, y)[c];
        ASSERT_EQ(Resize(s1, {0, 0, 37, 23}, d1, {0, 0, dw, dh}, f, f, 0, 0, m), ippStsNoErr);
        for (int y = 0; y < dh; ++y)
          for (int x = 0; x < dw; ++x)
            ASSERT_EQ(d4.Px(x, y)[c], d1.Px(x, y)[0]) << m << " " << f << " at " << x << "," << y << " ch " << c;
      }
    }
}

// Halving takes a short path for four channels when the shift puts the
// blocks on the pixel grid; one channel always takes the general one. The
// two agree channel by channel, over shifts on and off the grid, source
// ROIs that start inside the image and destination ROIs that cut the
// result; bytes outside what is written stay.
TEST(IppResize, HalvingShortPathEqualsTheGeneralPath) {
  std::mt19937 rng(31);
  TImg s4(41, 19, 4, 0);
  for (auto& b : s4.Data) b = uint8_t(rng());
  struct TCase {
    double Sx, Sy;
    IppiRect Src, Dst;
  };
  const TCase cases[] = {
      {0, 0, {0, 0, 41, 19}, {0, 0, 21, 10}},   {0.5, 0, {0, 0, 41, 19}, {0, 0, 21, 10}},
      {-0.5, -1, {0, 0, 41, 19}, {0, 0, 21, 10}}, {1, 1.5, {0, 0, 41, 19}, {0, 0, 21, 10}},
      {0.25, 0, {0, 0, 41, 19}, {0, 0, 21, 10}},  {0, 0, {3, 2, 30, 15}, {0, 0, 21, 10}},
      {1.5, 1, {3, 2, 30, 15}, {2, 1, 9, 6}},     {0.25, 0.25, {0, 0, 1, 1}, {0, 0, 1, 1}},
      {0, 0, {0, 0, 2, 2}, {0, 0, 1, 1}},         {-3, -2, {0, 0, 41, 19}, {0, 0, 21, 10}},
  };
  for (const TCase& k : cases) {
    TImg d4(24, 12, 4, 0x5A);
    ASSERT_EQ(Resize(s4, k.Src, d4, k.Dst, 0.5, 0.5, k.Sx, k.Sy, IPPI_INTER_SUPER), ippStsNoErr) << k.Sx << " " << k.Sy;
    for (int c = 0; c < 4; ++c) {
      TImg s1(41, 19, 1, 0), d1(24, 12, 1, 0x5A);
      for (int y = 0; y < 19; ++y)
        for (int x = 0; x < 41; ++x) s1.Px(x, y)[0] = s4.Px(x, y)[c];
      ASSERT_EQ(Resize(s1, k.Src, d1, k.Dst, 0.5, 0.5, k.Sx, k.Sy, IPPI_INTER_SUPER), ippStsNoErr);
      for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 24; ++x)
          ASSERT_EQ(d4.Px(x, y)[c], d1.Px(x, y)[0])
              << "shift " << k.Sx << "," << k.Sy << " src x " << k.Src.x << " at " << x << "," << y << " ch " << c;
    }
  }
}

// Scaling by two with Lanczos runs the two-phase kernels over the interior
// (horizontally for four channels, row pairs for any count) and the
// general ones at the borders, and the axis tables compute repeated
// entries once: every byte equals the general path's, for
// sizes around the kernels' steps and below the six taps, source ROIs that
// start inside the image or reach past it, destination ROIs that cut the
// result, shifts on and off the grid, rows at any byte offset, and (for
// the tables) other factors and methods.
TEST(IppResize, ScalingByTwoEqualsTheGeneralPath) {
  struct TCase {
    int W, H;
    IppiRect Src, Dst;  // a Dst width or height of 0: the whole mapped image
    double Sx, Sy;
    int Offset;  // bytes between the buffer start and the first row
    double F = 2;
    int Method = IPPI_INTER_LANCZOS;
  };
  std::vector<TCase> cases;
  for (int w : {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 17, 30, 31, 64})
    for (int h : {1, 2, 3, 6, 7, 8, 13}) cases.push_back({w, h, {0, 0, w, h}, {0, 0, 0, 0}, 0, 0, (w + h) % 4});
  const TCase more[] = {
      {558, 232, {0, 0, 558, 232}, {0, 0, 0, 0}, 0, 0, 0},
      {41, 27, {3, 2, 30, 15}, {0, 0, 0, 0}, 0, 0, 1},         // ROI inside the image
      {41, 27, {-4, -3, 60, 40}, {0, 0, 0, 0}, 0, 0, 2},       // ROI past every edge
      {41, 27, {0, 0, 41, 27}, {5, 3, 40, 31}, 0, 0, 3},       // destination cut on all sides
      {41, 27, {0, 0, 41, 27}, {0, 0, 0, 0}, 1, -2, 0},        // whole-pixel shifts
      {41, 27, {0, 0, 41, 27}, {0, 0, 0, 0}, 0.5, 1.5, 1},     // half-pixel: other phases
      {41, 27, {0, 0, 41, 27}, {0, 0, 0, 0}, 0.25, -0.75, 2},  // off the grid
      {41, 27, {39, 25, 2, 2}, {0, 0, 0, 0}, 0, 0, 0},         // the last corner alone
      // Other factors: only the tables' repeated entries differ there.
      {41, 27, {0, 0, 41, 27}, {0, 0, 0, 0}, 0, 0, 1, 0.5},
      {41, 27, {0, 0, 41, 27}, {0, 0, 0, 0}, 0.5, 0, 2, 3},
      {41, 27, {0, 0, 41, 27}, {0, 0, 0, 0}, 0, 0.25, 3, 1.37},
      {41, 27, {0, 0, 41, 27}, {0, 0, 0, 0}, 0, 0, 1, 2, IPPI_INTER_LINEAR},
      {41, 27, {0, 0, 41, 27}, {0, 0, 0, 0}, 0.5, 0, 2, 1.37, IPPI_INTER_CUBIC},
  };
  cases.insert(cases.end(), std::begin(more), std::end(more));
  std::mt19937 rng(41);
  for (int ch : {1, 3, 4})
    for (const TCase& k : cases) {
      const int step = k.W * ch + 3;
      std::vector<uint8_t> src(size_t(k.Offset) + size_t(step) * k.H + 8);
      for (auto& b : src) b = uint8_t(rng());
      // Extremes: saturate both ways through the negative lobes.
      for (int x = 0; x < k.W * ch; x += 5) src[size_t(k.Offset) + x] = x % 2 ? 0 : 255;
      IppiRect droi = k.Dst;
      if (droi.width == 0) droi = {0, 0, int(k.F * k.W) + 3, int(k.F * k.H) + 3};
      const int dw = droi.x + droi.width + 2, dh = droi.y + droi.height + 1, dstep = dw * ch + 1;
      int size = 0;
      ASSERT_EQ(ippiResizeGetBufSize(k.Src, droi, ch, k.Method, &size), ippStsNoErr);
      std::vector<uint8_t> buf(size_t(size) + 16);
      // The general path, then the fast paths with their AVX2 kernels (where
      // the processor has them), with their SSE2 ones, and with the general
      // kernel at the borders of the two-phase run.
      std::vector<uint8_t> out[4];
      IppStatus st[4];
      for (int run = 0; run < 4; ++run) {
        out[run].assign(size_t(k.Offset) + size_t(dstep) * dh, 0xA5);
        qv_ipp::ResizeFastPaths() = run > 0;
        qv_ipp::ResizePhasesAvx2() = run != 2;
        qv_ipp::ResizePhaseEdges() = run != 3;
        auto fn = ch == 4 ? ippiResizeSqrPixel_8u_C4R : ch == 3 ? ippiResizeSqrPixel_8u_C3R : ippiResizeSqrPixel_8u_C1R;
        st[run] = fn(src.data() + k.Offset, {k.W, k.H}, step, k.Src, out[run].data() + k.Offset, dstep, droi, k.F,
                     k.F, k.Sx, k.Sy, k.Method, buf.data() + (k.Offset & 7));
      }
      qv_ipp::ResizeFastPaths() = true;
      qv_ipp::ResizePhasesAvx2() = true;
      qv_ipp::ResizePhaseEdges() = true;
      ASSERT_EQ(st[0], ippStsNoErr) << k.W << "x" << k.H;
      for (int run = 1; run < 4; ++run) {
        ASSERT_EQ(st[run], st[0]);
        for (size_t i = 0; i < out[0].size(); ++i)
          ASSERT_EQ(out[run][i], out[0][i]) << (run == 1 ? "avx2, " : run == 2 ? "sse2, " : "general borders, ") << ch << " ch, " << k.W << "x" << k.H
                                            << " src " << k.Src.x << "," << k.Src.y << " shift " << k.Sx << "," << k.Sy
                                            << " factor " << k.F << " method " << k.Method << " byte " << i;
      }
    }
}

// Lanczos in fixed point (mirrored sums, IppInternal.h) against the
// filter in double precision: taps from int(xs) - 2 clamped to the
// image, weights sinc(t) sinc(t / 3) renormalised to sum 1, no
// intermediate rounding. Every byte is within 1 of the reference rounded,
// on random images, hard edges, ramps and the borders, by two (the fast
// paths and the general one), by a half and by an odd factor.
double LanczosKernel(double t) {
  const double pi = 3.14159265358979323846;
  t = std::fabs(t);
  if (t < 1e-12) return 1;
  if (t >= 3) return 0;
  return std::sin(pi * t) / (pi * t) * std::sin(pi * t / 3) / (pi * t / 3);
}
struct TLanczosTaps {
  std::vector<int> Index;  // six per destination pixel
  std::vector<double> Weight;
};
TLanczosTaps LanczosAxis(int src, int dst, double f) {
  TLanczosTaps a;
  for (int d = 0; d < dst; ++d) {
    const double xs = (d + 0.5) / f - 0.5, i0 = std::trunc(xs);
    double w[6], sum = 0;
    for (int k = 0; k < 6; ++k) sum += w[k] = LanczosKernel(xs - (i0 - 2 + k));
    for (int k = 0; k < 6; ++k) {
      a.Index.push_back(std::min(std::max(int(i0) - 2 + k, 0), src - 1));
      a.Weight.push_back(w[k] / sum);
    }
  }
  return a;
}

TEST(IppResize, LanczosStaysWithinOneOfADoubleReference) {
  std::mt19937 rng(97);
  const int W = 45, H = 29;
  std::vector<TImg> images;
  for (int kind = 0; kind < 4; ++kind) {
    TImg s(W, H, 4, 0);
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x)
        for (int c = 0; c < 4; ++c) {
          uint8_t& v = s.Px(x, y)[c];
          if (kind == 0) v = uint8_t(rng());
          if (kind == 1) v = ((x / 3 + y / 2 + c) & 1) ? 255 : 0;          // edges everywhere, up to the borders
          if (kind == 2) v = uint8_t(std::min(255, 6 * x + 3 * y + c));  // ramps
          if (kind == 3) v = (x < 2 || y < 2 || x >= W - 2 || y >= H - 2) ? 255 : uint8_t(rng() & 15);  // bright borders
        }
    images.push_back(s);
  }
  int worst = 0;
  for (double f : {2.0, 0.5, 1.37})
    for (int run = 0; run < 3; ++run) {
      if (f != 2 && run > 0) continue;
      // The pixels whose centres the mapped source covers.
      const int dw = int(std::ceil(W * f - 0.5)), dh = int(std::ceil(H * f - 0.5));
      const TLanczosTaps tx = LanczosAxis(W, dw, f), ty = LanczosAxis(H, dh, f);
      for (TImg& s : images) {
        TImg d(dw, dh, 4, 0);
        qv_ipp::ResizeFastPaths() = run != 1;
        qv_ipp::ResizePhasesAvx2() = run != 2;
        ASSERT_EQ(Resize(s, {0, 0, W, H}, d, {0, 0, dw, dh}, f, f, 0, 0, IPPI_INTER_LANCZOS), ippStsNoErr);
        qv_ipp::ResizeFastPaths() = true;
        qv_ipp::ResizePhasesAvx2() = true;
        for (int y = 0; y < dh; ++y)
          for (int x = 0; x < dw; ++x)
            for (int c = 0; c < 4; ++c) {
              double v = 0;
              for (int j = 0; j < 6; ++j) {
                double row = 0;
                for (int i = 0; i < 6; ++i)
                  row += tx.Weight[size_t(6 * x + i)] * s.Px(tx.Index[size_t(6 * x + i)], ty.Index[size_t(6 * y + j)])[c];
                v += ty.Weight[size_t(6 * y + j)] * row;
              }
              const int ref = int(std::floor(std::fmin(255, std::fmax(0, v)) + 0.5));
              const int diff = std::abs(int(d.Px(x, y)[c]) - ref);
              worst = std::max(worst, diff);
              ASSERT_LE(diff, 1) << "factor " << f << " run " << run << " at " << x << "," << y << " ch " << c << ": "
                                 << v;
            }
      }
    }
  EXPECT_LE(worst, 1);
}

TEST(IppResize, SourceRoiLimitsTheTaps) {
  // Taps outside the source ROI take its edge pixel, never the pixels beyond.
  TImg s(8, 8, 1, 255), d(8, 8, 1, 0);
  for (int y = 2; y < 6; ++y)
    for (int x = 2; x < 6; ++x) s.Px(x, y)[0] = 50;
  for (int m : Methods) {
    ASSERT_EQ(Resize(s, {2, 2, 4, 4}, d, {0, 0, 8, 8}, 2, 2, -4, -4, m), ippStsNoErr);
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x) ASSERT_EQ(d.Px(x, y)[0], 50) << m << " " << x << "," << y;
  }
}

TEST(IppResize, ArgumentErrors) {
  TImg s(4, 4, 4, 0), d(4, 4, 4, 0);
  uint8_t buf[4096];
  int size = 0;
  const IppiRect r{0, 0, 4, 4};
  EXPECT_EQ(ippiResizeGetBufSize(r, r, 4, IPPI_INTER_LANCZOS, nullptr), ippStsNullPtrErr);
  EXPECT_EQ(ippiResizeGetBufSize({0, 0, 0, 4}, r, 4, IPPI_INTER_LANCZOS, &size), ippStsSizeErr);
  EXPECT_EQ(ippiResizeGetBufSize(r, r, 2, IPPI_INTER_LANCZOS, &size), ippStsBadArgErr);
  EXPECT_EQ(ippiResizeGetBufSize(r, r, 4, 3, &size), ippStsInterpolationErr);
  EXPECT_EQ(ippiResizeGetBufSize(r, r, 4, IPPI_INTER_SUPER | 0x100000, &size), ippStsInterpolationErr);
  ASSERT_EQ(ippiResizeGetBufSize(r, r, 4, IPPI_INTER_SUPER | IPPI_SUBPIXEL_EDGE | IppResizeBorderConst, &size),
            ippStsNoErr);
  ASSERT_LE(size, int(sizeof buf));
  auto call = [&](const uint8_t* src, uint8_t* dst, double f, int interp, uint8_t* b, IppiRect sr = {0, 0, 4, 4}) {
    return ippiResizeSqrPixel_8u_C4R(src, {4, 4}, s.Step, sr, dst, d.Step, r, f, f, 0, 0, interp, b);
  };
  EXPECT_EQ(call(nullptr, d.Px(0, 0), 1, IPPI_INTER_NN, buf), ippStsNullPtrErr);
  EXPECT_EQ(call(s.Px(0, 0), nullptr, 1, IPPI_INTER_NN, buf), ippStsNullPtrErr);
  EXPECT_EQ(call(s.Px(0, 0), d.Px(0, 0), 1, IPPI_INTER_NN, nullptr), ippStsNullPtrErr);
  EXPECT_EQ(call(s.Px(0, 0), d.Px(0, 0), 0, IPPI_INTER_NN, buf), ippStsResizeFactorErr);
  EXPECT_EQ(call(s.Px(0, 0), d.Px(0, 0), -1, IPPI_INTER_NN, buf), ippStsResizeFactorErr);
  EXPECT_EQ(call(s.Px(0, 0), d.Px(0, 0), std::nan(""), IPPI_INTER_NN, buf), ippStsResizeFactorErr);
  EXPECT_EQ(call(s.Px(0, 0), d.Px(0, 0), 1, 9, buf), ippStsInterpolationErr);
  EXPECT_EQ(call(s.Px(0, 0), d.Px(0, 0), 1, IPPI_INTER_NN, buf, {0, 0, 0, 4}), ippStsSizeErr);
  EXPECT_EQ(call(s.Px(0, 0), d.Px(0, 0), 1, IPPI_INTER_NN, buf, {10, 10, 4, 4}), ippStsWrongIntersectROI);
}

}  // namespace

namespace {

// Random ROIs, factors, shifts and methods (fixed seed): the source is an
// exact-size allocation (the sanitizers catch any read outside it) and the
// destination carries guard bytes around dstRoi that must stay intact.
TEST(IppResize, RandomGeometryStaysInsideItsBuffers) {
  std::mt19937 rng(2024);
  auto uni = [&](int lo, int hi) { return lo + int(rng() % uint32_t(hi - lo + 1)); };
  const double factors[] = {0.03, 0.1, 0.37, 0.5, 0.66, 1.0, 1.5, 2.0, 3.3, 7.0};
  for (int round = 0; round < 1500; ++round) {
    static const int Channels[] = {1, 3, 4};
    const int ch = Channels[rng() % 3];
    const int m = Methods[rng() % 8];
    const int sw = uni(1, 40), sh = uni(1, 40);
    const int sstep = sw * ch + uni(0, 3);
    std::vector<uint8_t> src(size_t(sstep) * (sh - 1) + size_t(sw) * ch);
    for (auto& b : src) b = uint8_t(rng());
    IppiRect sroi{uni(-5, sw - 1), uni(-5, sh - 1), uni(1, sw + 5), uni(1, sh + 5)};
    const int dw = uni(1, 60), dh = uni(1, 60);
    IppiRect droi{uni(0, 10), uni(0, 10), dw, dh};
    const int imgW = droi.x + dw + 3, imgH = droi.y + dh + 3, dstep = imgW * ch;
    std::vector<uint8_t> dst(size_t(dstep) * imgH, 0xA5);
    const double fx = factors[rng() % 10], fy = factors[rng() % 10];
    const double shx = uni(-40, 40) / 4.0, shy = uni(-40, 40) / 4.0;
    int size = 0;
    ASSERT_EQ(ippiResizeGetBufSize(sroi, droi, ch, m, &size), ippStsNoErr);
    std::vector<uint8_t> buf(static_cast<size_t>(size));
    auto fn = ch == 4 ? ippiResizeSqrPixel_8u_C4R : ch == 3 ? ippiResizeSqrPixel_8u_C3R : ippiResizeSqrPixel_8u_C1R;
    IppStatus st = fn(src.data(), {sw, sh}, sstep, sroi, dst.data(), dstep, droi, fx, fy, shx, shy, m, buf.data());
    ASSERT_TRUE(st == ippStsNoErr || st == ippStsWrongIntersectROI) << st << " round " << round;
    for (int y = 0; y < imgH; ++y)
      for (int x = 0; x < imgW; ++x) {
        bool in = x >= droi.x && x < droi.x + dw && y >= droi.y && y < droi.y + dh;
        if (in) continue;
        for (int c = 0; c < ch; ++c) ASSERT_EQ(dst[size_t(y) * dstep + size_t(x) * ch + c], 0xA5) << round;
      }
  }
}

}  // namespace
