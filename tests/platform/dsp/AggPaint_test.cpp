#include "platform/dsp/AggPaint.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <algorithm>
#include <functional>
#include <random>

namespace {

// Reference blends in doubles on premultiplied channels 0..1.
using TRef = std::function<double(double Cs, double Cb, double As, double Ab)>;

double RefOver(double Cs, double Cb, double As, double) { return Cs + Cb * (1 - As); }
double RefScreen(double Cs, double Cb, double, double) { return Cs + Cb - Cs * Cb; }
double RefHard(double Cs, double Cb, double As, double Ab) {
  double B = 2 * Cs <= As ? 2 * Cs * Cb : As * Ab - 2 * (Ab - Cb) * (As - Cs);
  return Cs * (1 - Ab) + Cb * (1 - As) + B;
}
double RefOverlay(double Cs, double Cb, double As, double Ab) {
  double B = 2 * Cb <= Ab ? 2 * Cs * Cb : As * Ab - 2 * (Ab - Cb) * (As - Cs);
  return Cs * (1 - Ab) + Cb * (1 - As) + B;
}

uint32_t Px(uint32_t A, uint32_t R, uint32_t G, uint32_t B) { return (A << 24) | (R << 16) | (G << 8) | B; }

// Valid premultiplied pixels covering the corners of the blend formulas.
std::vector<uint32_t> Pixels() {
  std::vector<uint32_t> P = {Px(0, 0, 0, 0),        Px(255, 255, 255, 255), Px(255, 0, 0, 0),
                             Px(255, 128, 127, 1),  Px(128, 128, 64, 0),    Px(128, 0, 63, 65),
                             Px(37, 20, 37, 0),     Px(200, 3, 100, 199),   Px(1, 1, 0, 1),
                             Px(255, 254, 10, 128), Px(90, 45, 44, 46)};
  return P;
}

template <class Op>
void CheckAgainst(const TRef& Ref, bool Source = false) {
  const uint32_t Covers[] = {0, 1, 77, 128, 255, 256};
  int Worst = 0;
  for (uint32_t D : Pixels())
    for (uint32_t S : Pixels())
      for (uint32_t Cov : Covers) {
        uint32_t Got = Op::Apply(D, S, Cov);
        double K = Cov / 256.0;
        double As = (S >> 24) / 255.0 * K, Ab = (D >> 24) / 255.0;
        for (int Sh = 0; Sh < 32; Sh += 8) {
          double Cs = ((S >> Sh) & 255) / 255.0 * K, Cb = ((D >> Sh) & 255) / 255.0;
          double Want;
          if (Source)
            Want = Cs + Cb * (1 - K);
          else if (Sh == 24)
            Want = As + Ab - As * Ab;  // every mode composes alpha the same way
          else
            Want = Ref(Cs, Cb, As, Ab);
          int W = int(std::lround(std::clamp(Want, 0.0, 1.0) * 255));
          int G = int((Got >> Sh) & 255);
          Worst = std::max(Worst, std::abs(W - G));
          ASSERT_LE(std::abs(W - G), 1) << std::hex << "D " << D << " S " << S << std::dec << " cover " << Cov
                                        << " shift " << Sh << ": " << G << " want " << W;
        }
      }
}

}  // namespace

TEST(AggPixelOps, DivisionAndScalingAreRoundedExactly) {
  for (uint32_t X = 0; X <= 255 * 255; ++X) ASSERT_EQ(AggPix::Div255(X), uint32_t(std::lround(X / 255.0))) << X;
  for (uint32_t C = 0; C < 256; ++C)
    for (uint32_t K = 0; K <= 256; ++K) {
      uint32_t P = Px(C, C, 255 - C, C / 2);
      uint32_t S = AggPix::Scale(P, K);
      ASSERT_EQ((S >> 24) & 255, (C * K + 128) >> 8);
      ASSERT_EQ((S >> 8) & 255, ((255 - C) * K + 128) >> 8);
      if (K < 256) {
        uint32_t T = AggPix::Scale255(P, K);
        ASSERT_EQ((T >> 16) & 255, uint32_t(std::lround(C * K / 255.0)));
        ASSERT_EQ(T & 255, uint32_t(std::lround((C / 2) * K / 255.0)));
      }
    }
}

TEST(AggPixelOps, EachCompositeModeFollowsItsFormula) {
  CheckAgainst<TAggOpOver>(RefOver);
  CheckAgainst<TAggOpSource>(nullptr, true);
  CheckAgainst<TAggOpScreen>(RefScreen);
  CheckAgainst<TAggOpHardLight>(RefHard);
  CheckAgainst<TAggOpOverlay>(RefOverlay);
}

TEST(AggPixelOps, RendererColourBecomesPremultipliedPixel) {
  EXPECT_EQ(AggPix::FromColor(0xFF0000FFu), 0xFFFF0000u);  // red is the low byte
  EXPECT_EQ(AggPix::FromColor(0x80FF8000u), 0x80004080u);
  EXPECT_EQ(AggPix::FromColor(0x00FFFFFFu), 0u);
}

TEST(AggPixelOps, GradientTableEntriesRoundSaturateAndPremultiply) {
  int16_t Table[1024] = {};
  auto Set = [&](int I, int16_t R, int16_t G, int16_t B, int16_t A) {
    Table[I * 4] = R;
    Table[I * 4 + 1] = G;
    Table[I * 4 + 2] = B;
    Table[I * 4 + 3] = A;
  };
  Set(0, 32640, 0, 0, 32640);       // opaque red
  Set(1, -500, 32767, 63, 32640);   // below 0, above 255, 63/128 rounds down
  Set(2, 32640, 16320, 64, 16384);  // alpha 128; 64/128 rounds up to 1
  uint32_t Lut[256];
  AggGradientLut(Table, Lut);
  EXPECT_EQ(Lut[0], 0xFFFF0000u);
  EXPECT_EQ(Lut[1], 0xFF00FF00u);
  EXPECT_EQ(Lut[2], Px(128, 128, 64, AggPix::Div255(128)));
  EXPECT_EQ(Lut[3], 0u);
}

// The fillers' fast paths (plain stores, a cover folded into the colour, the
// fixed-point gradient walk) against the per-pixel operations they stand for.
template <class Op>
void CheckFiller() {
  const uint32_t Colors[] = {0xFFFF0000u, 0x80402010u, 0x00000000u, 0xFFFFFFFFu, 0x01010101u};
  for (uint32_t S : Colors)
    for (uint32_t Cover = 0; Cover <= 256; ++Cover)
      for (uint32_t D : Pixels()) {
        TAggPaintSource Paint;
        Paint.Pixel = S;
        uint32_t Row[3] = {D, D, D};
        TAggFiller<Op> F;
        F.Bits = reinterpret_cast<uint8_t*>(Row);
        F.Stride = sizeof(Row);
        F.Paint = &Paint;
        F.Solid(0, 0, 2, Cover);
        uint16_t Covers[1] = {uint16_t(Cover)};
        F.Span(0, 2, 1, Covers);
        uint32_t Want = Op::Apply(D, S, Cover);
        ASSERT_EQ(Row[0], Want) << std::hex << S << " " << D << std::dec << " cover " << Cover;
        ASSERT_EQ(Row[1], Want);
        ASSERT_EQ(Row[2], Want);
      }
}

// A run repeated over rows (the straight rows of a rounded rectangle) gives
// each row the pixels of the operation itself: its ends at their covers, the
// pixels between whole. Solid paints of every kind of alpha and a gradient,
// ends of cover 0 and 256 among random ones, runs of two pixels and longer
// than the vector steps, over random backdrops; nothing outside the run.
template <class Op>
void CheckEdgedRows() {
  std::mt19937 R(5150);
  const uint32_t Colors[] = {0xFF3080C0u, 0x99305070u, 0x00000000u, 0xFFFFFFFFu, 0x01010101u};
  const int32_t W = 48, H = 6;
  uint32_t Lut[256];
  for (int I = 0; I < 256; ++I) Lut[I] = uint32_t(I) << 24 | uint32_t(I / 2) << 8;
  for (int Trial = 0; Trial < 120; ++Trial) {
    TAggPaintSource Paint;
    if (Trial % 6 == 5) {
      Paint.Kind = TAggPaintSource::Linear;
      Paint.Lut = Lut;
      Paint.ToGradient.A = 1.0 / W;
    } else {
      Paint.Pixel = Colors[Trial % 5];
    }
    const int32_t Len = Trial % 4 == 0 ? 2 : 2 + int32_t(R() % 40), X = int32_t(R() % uint32_t(W - Len + 1));
    const uint32_t First = Trial % 7 == 0 ? 0 : Trial % 7 == 1 ? 256 : R() % 257, Last = R() % 257;
    std::vector<uint32_t> Got(size_t(W) * H), Want;
    for (uint32_t& P : Got) P = R();
    Want = Got;
    uint32_t Scratch[W];
    TAggFiller<Op> F;
    F.Bits = reinterpret_cast<uint8_t*>(Got.data());
    F.Stride = W * 4;
    F.Paint = &Paint;
    F.Scratch = Scratch;
    F.Width = W;
    F.EdgedRows(1, H - 1, X, Len, First, Last);
    for (int32_t Y = 1; Y < H - 1; ++Y)
      for (int32_t I = 0; I < Len; ++I) {
        uint32_t S = Paint.Pixel;
        if (Paint.Kind != TAggPaintSource::Solid) Paint.Row(Y, X + I, 1, &S, W);
        uint32_t& D = Want[size_t(Y) * W + size_t(X + I)];
        D = Op::Apply(D, S, I == 0 ? First : I == Len - 1 ? Last : 256);
      }
    for (size_t I = 0; I < Got.size(); ++I)
      ASSERT_EQ(Got[I], Want[I]) << "trial " << Trial << " pixel " << I % W << "," << I / W << " run " << X << "+"
                                 << Len << " covers " << First << "," << Last;
  }
}

TEST(AggPixelOps, EdgedRunsOverRowsMatchThePixelOperations) {
  CheckEdgedRows<TAggOpOver>();
  CheckEdgedRows<TAggOpSource>();
  CheckEdgedRows<TAggOpScreen>();
}

TEST(AggPixelOps, FillerFastPathsMatchThePixelOperations) {
  CheckFiller<TAggOpOver>();
  CheckFiller<TAggOpSource>();
  CheckFiller<TAggOpScreen>();
}

TEST(AggPixelOps, LinearGradientRowMatchesDirectLookup) {
  uint32_t Lut[256];
  for (uint32_t I = 0; I < 256; ++I) Lut[I] = I;
  struct TCase {
    double A, C, E;  // t = A x + C y + E
  } Cases[] = {{1 / 255.0, 0, 0}, {1 / 100.0, 0.003, -0.25}, {-1 / 37.5, 0, 3}, {1e-9, 0, 0.5}, {0.3, 0, -40}};
  for (const TCase& C : Cases) {
    TAggPaintSource P;
    P.Kind = TAggPaintSource::Linear;
    P.Lut = Lut;
    P.ToGradient.A = C.A;
    P.ToGradient.C = C.C;
    P.ToGradient.E = C.E;
    P.ToGradient.B = P.ToGradient.D = P.ToGradient.F = 0;
    uint32_t Out[600];
    P.Row(7, -20, 600, Out);
    for (int I = 0; I < 600; ++I) {
      double T = C.A * (-20 + I + 0.5) + C.C * 7.5 + C.E;
      int Want = int(TAggPaintSource::Index(T));
      ASSERT_LE(std::abs(int(Out[I]) - Want), 1) << I;  // a tie may fall either way
    }
  }
}

namespace {

// Random premultiplied pixels (no channel above alpha), some opaque, some clear.
uint32_t RandomPremultiplied(std::mt19937& R) {
  uint32_t A = R() % 4 == 0 ? 255 : R() % 8 == 0 ? 0 : R() % 256;
  uint32_t P = A << 24;
  for (int Sh = 0; Sh < 24; Sh += 8) P |= (A ? R() % (A + 1) : 0) << Sh;
  return P;
}

}  // namespace

// The AVX2 solid run scales the backdrop with one rounding multiply per
// channel; its factor must give Div255's byte for every channel and every
// source alpha, not only the ones the random runs below happen to draw.
TEST(AggPixelOps, RoundingMultiplyFactorsGiveDiv255) {
  for (uint32_t K = 0; K < 256; ++K) {
    const int32_t B = AggPix::RoundMul.Factor[K];
    ASSERT_GE(B, 0) << K;
    for (int32_t C = 0; C < 256; ++C)
      ASSERT_EQ(uint32_t((C * B + 16384) >> 15), AggPix::Div255(uint32_t(C) * K)) << "c " << C << " K " << K;
  }
}

// The SSE2 runs (and the AVX2 ones where the processor has them, also turned
// off) against their scalar references, at every length and offset around
// the four-, eight- and thirty-two-pixel steps, with a pixel before and after
// each run that must stay as it was.
TEST(AggPixelOps, VectorRunsMatchScalarReferences) {
  std::mt19937 R(20261222);
#if QV_AGG_AVX2
  const bool Avx2 = AggSpan::TAggCpu::Avx2();
#endif
  for (int Trial = 0; Trial < 800; ++Trial) {
#if QV_AGG_AVX2
    AggSpan::TAggCpu::Avx2() = Avx2 && Trial % 2 == 0;
#endif
    int32_t Len = int32_t(R() % (Trial % 4 ? 40 : 100));
    std::vector<uint32_t> D(Len + 2), S(Len + 1);
    for (uint32_t& P : D) P = R();  // the backdrop may be anything
    for (uint32_t& P : S) P = RandomPremultiplied(R);
    if (Trial % 5 == 0) std::fill(S.begin(), S.end(), 0xFF000000u | (R() & 0xFFFFFFu));
    uint32_t Pixel = RandomPremultiplied(R);
    std::vector<uint32_t> A = D, B = D;
    AggSpan::Fill(A.data() + 1, Len, Pixel);
    AggSpan::FillRef(B.data() + 1, Len, Pixel);
    ASSERT_EQ(A, B) << "fill, trial " << Trial;
    A = D;
    AggSpan::Copy(A.data() + 1, S.data(), Len);
    ASSERT_TRUE(std::equal(S.begin(), S.begin() + Len, A.begin() + 1) && A[0] == D[0]) << "copy, trial " << Trial;
    A = D;
    B = D;
    AggSpan::OverSolid(A.data() + 1, Len, Pixel);
    AggSpan::OverSolidRef(B.data() + 1, Len, Pixel);
    ASSERT_EQ(A, B) << "solid, trial " << Trial;
    A = D;
    B = D;
    AggSpan::OverRow(A.data() + 1, S.data(), Len);
    AggSpan::OverRowRef(B.data() + 1, S.data(), Len);
    ASSERT_EQ(A, B) << "row, trial " << Trial;
    uint32_t Cover = R() % 256;
    A = D;
    B = D;
    AggSpan::OverRowCover(A.data() + 1, S.data(), Len, Cover);
    AggSpan::OverRowCoverRef(B.data() + 1, S.data(), Len, Cover);
    ASSERT_EQ(A, B) << "row with cover " << Cover << ", trial " << Trial;
    // A cover per pixel, 0 and 256 included.
    std::vector<uint16_t> Covers(Len + 1);
    for (uint16_t& C : Covers) C = uint16_t(R() % 3 == 0 ? (R() % 2) * 256 : R() % 257);
    A = D;
    B = D;
    AggSpan::OverSolidCovers(A.data() + 1, Covers.data(), Len, Pixel);
    AggSpan::OverSolidCoversRef(B.data() + 1, Covers.data(), Len, Pixel);
    ASSERT_EQ(A, B) << "solid with covers, trial " << Trial;
    A = D;
    B = D;
    AggSpan::OverRowCovers(A.data() + 1, S.data(), Covers.data(), Len);
    AggSpan::OverRowCoversRef(B.data() + 1, S.data(), Covers.data(), Len);
    ASSERT_EQ(A, B) << "row with covers, trial " << Trial;
  }
#if QV_AGG_AVX2
  AggSpan::TAggCpu::Avx2() = Avx2;
#endif
  // The references are the source-over operation itself.
  for (int I = 0; I < 2000; ++I) {
    uint32_t Dst = R(), Src = RandomPremultiplied(R), Out = Dst;
    AggSpan::OverRowRef(&Out, &Src, 1);
    ASSERT_EQ(Out, TAggOpOver::Apply(Dst, Src, 256)) << std::hex << Dst << " " << Src;
    uint32_t Cover = R() % 256;
    Out = Dst;
    AggSpan::OverRowCoverRef(&Out, &Src, 1, Cover);
    ASSERT_EQ(Out, TAggOpOver::Apply(Dst, Src, Cover)) << std::hex << Dst << " " << Src << std::dec << " " << Cover;
    uint16_t C16 = uint16_t(R() % 257);
    // Both ends of a run at once.
    const uint32_t Dst2 = R(), Src2 = RandomPremultiplied(R), C2 = R() % 257;
    uint32_t Ends[2] = {Dst, Dst2};
    AggSpan::OverEnds(&Ends[0], Src, C16, &Ends[1], Src2, C2);
    ASSERT_EQ(Ends[0], TAggOpOver::Apply(Dst, Src, C16));
    ASSERT_EQ(Ends[1], TAggOpOver::Apply(Dst2, Src2, C2));
    Out = Dst;
    AggSpan::OverSolidCoversRef(&Out, &C16, 1, Src);
    ASSERT_EQ(Out, TAggOpOver::Apply(Dst, Src, C16)) << std::hex << Dst << " " << Src << std::dec << " " << C16;
    Out = Dst;
    AggSpan::OverRowCoversRef(&Out, &Src, &C16, 1);
    ASSERT_EQ(Out, TAggOpOver::Apply(Dst, Src, C16)) << std::hex << Dst << " " << Src << std::dec << " " << C16;
  }
}

// A gradient along x is computed once per drawing and read back for every
// row; however the rows are cut into runs, the pixels are the same.
TEST(AggPixelOps, GradientRowsAlikeGiveTheSamePixelsHoweverSplit) {
  uint32_t Lut[256];
  for (uint32_t I = 0; I < 256; ++I) Lut[I] = 0xFF000000u | I;
  TAggPaintSource P;
  P.Kind = TAggPaintSource::Linear;
  P.Lut = Lut;
  P.ToGradient.A = 1 / 97.3;
  P.ToGradient.E = -0.2;
  P.ToGradient.B = P.ToGradient.C = P.ToGradient.D = P.ToGradient.F = 0;
  ASSERT_TRUE(P.RowsAlike());
  const int32_t W = 160, H = 6;
  std::vector<uint32_t> Whole(W), Bits(size_t(W) * H, 0), Scratch(W);
  P.Row(0, 0, W, Whole.data(), W);
  TAggFiller<TAggOpOver> F;
  F.Bits = reinterpret_cast<uint8_t*>(Bits.data());
  F.Stride = W * 4;
  F.Paint = &P;
  F.Scratch = Scratch.data();
  F.Width = W;
  std::mt19937 R(7);
  for (int32_t Y = 0; Y < H; ++Y) {
    // Runs in a shuffled order, so the cached part grows both ways and restarts.
    std::vector<std::pair<int32_t, int32_t>> Runs;
    for (int32_t X = 0; X < W;) {
      int32_t L = 1 + int32_t(R() % 37);
      L = std::min(L, W - X);
      Runs.push_back({X, L});
      X += L;
    }
    std::shuffle(Runs.begin(), Runs.end(), R);
    for (auto [X, L] : Runs) {
      if (L % 2) {
        std::vector<uint16_t> Full(size_t(L), 256);
        F.Span(Y, X, L, Full.data());
      } else {
        F.Solid(Y, X, L, 256);
      }
    }
    for (int32_t X = 0; X < W; ++X) ASSERT_EQ(Bits[size_t(Y) * W + X], Whole[X]) << X << ", " << Y;
  }
}

namespace {

// Solid, Span and Edged runs over the same rows with two paints that give
// the same pixels, one of them taken as one colour per row.
template <class Op>
void CheckRowColour(std::mt19937& R) {
  uint32_t Lut[256];
  for (uint32_t I = 0; I < 256; ++I) Lut[I] = RandomPremultiplied(R);
  TAggPaintSource Down, Ref;
  Down.Kind = Ref.Kind = TAggPaintSource::Linear;
  Down.Lut = Ref.Lut = Lut;
  Down.ToGradient.A = 0;
  Down.ToGradient.C = 1 / 23.7;
  Down.ToGradient.E = -0.1;
  Down.ToGradient.B = Down.ToGradient.D = Down.ToGradient.F = 0;
  Ref.ToGradient = Down.ToGradient;
  Ref.ToGradient.A = 1e-200;  // no longer down the rows only, the same entries
  ASSERT_TRUE(Down.ColumnsAlike());
  ASSERT_FALSE(Ref.ColumnsAlike());
  const int32_t W = 70, H = 30;
  std::vector<uint32_t> A(size_t(W) * H), B, SA(W), SB(W);
  for (uint32_t& P : A) P = RandomPremultiplied(R);
  B = A;
  TAggFiller<Op> FA, FB;
  FA.Bits = reinterpret_cast<uint8_t*>(A.data());
  FB.Bits = reinterpret_cast<uint8_t*>(B.data());
  FA.Stride = FB.Stride = W * 4;
  FA.Paint = &Down;
  FB.Paint = &Ref;
  FA.Scratch = SA.data();
  FB.Scratch = SB.data();
  FA.Width = FB.Width = W;
  for (int Run = 0; Run < 300; ++Run) {
    const int32_t Y = int32_t(R() % H), X = int32_t(R() % (W - 2)), Len = 2 + int32_t(R() % (W - X - 1));
    const uint32_t C0 = R() % 257, C1 = R() % 257;
    std::vector<uint16_t> Covers(static_cast<size_t>(Len));
    for (uint16_t& C : Covers) C = uint16_t(R() % 257);
    const uint32_t Cover = R() % 2 ? 256 : C0;
    switch (Run % 3) {
      case 0:
        FA.Solid(Y, X, Len, Cover);
        FB.Solid(Y, X, Len, Cover);
        break;
      case 1:
        FA.Span(Y, X, Len, Covers.data());
        FB.Span(Y, X, Len, Covers.data());
        break;
      default:
        FA.Edged(Y, X, Len, C0, C1);
        FB.Edged(Y, X, Len, C0, C1);
        break;
    }
    ASSERT_EQ(A, B) << "run " << Run << " kind " << Run % 3 << " at " << X << "," << Y << " len " << Len;
  }
}

}  // namespace

// A gradient that changes only down the rows is drawn as one colour per row,
// in every composite mode: the same pixels as the per-pixel walk.
TEST(AggPixelOps, GradientDownTheRowsDrawsOneColourPerRow) {
  std::mt19937 R(1122);
  CheckRowColour<TAggOpOver>(R);
  CheckRowColour<TAggOpSource>(R);
  CheckRowColour<TAggOpScreen>(R);
  CheckRowColour<TAggOpOverlay>(R);
  CheckRowColour<TAggOpHardLight>(R);
}

// A long fill stores its first pixels, then goes on from the first 32-byte
// boundary: runs starting at each pixel of a 32-byte block, of lengths about
// the vector steps, must set exactly their pixels, through both vector paths.
TEST(AggPixelOps, FillsFromEveryAlignment) {
#if QV_AGG_AVX2
  const bool Avx2 = AggSpan::TAggCpu::Avx2();
#endif
  alignas(32) uint8_t Bytes[4 * 256 + 8];
  for (int Path = 0; Path < 2; ++Path) {
#if QV_AGG_AVX2
    AggSpan::TAggCpu::Avx2() = Avx2 && Path == 0;
#endif
    for (int Shift : {0, 4, 8, 12, 16, 20, 24, 28}) {
      for (int32_t Len : {32, 33, 39, 40, 63, 64, 65, 71, 72, 100, 127, 128, 129, 200}) {
        std::memset(Bytes, 0x5A, sizeof Bytes);
        uint8_t* Start = Bytes + 4 + Shift;
        std::vector<uint32_t> Got(static_cast<size_t>(Len));
        uint32_t* D = reinterpret_cast<uint32_t*>(Start);
        AggSpan::Fill(D, Len, 0xFF3080C0u);
        std::memcpy(Got.data(), Start, size_t(Len) * 4);
        for (int32_t I = 0; I < Len; ++I) ASSERT_EQ(Got[size_t(I)], 0xFF3080C0u) << Shift << " " << Len << " " << I;
        for (const uint8_t* P = Bytes; P < Start; ++P) ASSERT_EQ(*P, 0x5A) << "before, " << Shift << " " << Len;
        for (const uint8_t* P = Start + 4 * Len; P < Bytes + sizeof Bytes; ++P)
          ASSERT_EQ(*P, 0x5A) << "after, " << Shift << " " << Len;
      }
    }
  }
#if QV_AGG_AVX2
  AggSpan::TAggCpu::Avx2() = Avx2;
#endif
}
