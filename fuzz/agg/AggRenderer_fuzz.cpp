// Arbitrary sequences of renderer operations with arbitrary numbers, drawn
// into a small bitmap that sits inside a guard border: nothing may crash,
// hang, or write outside the attached pixels. The sequence runs twice, the
// second time with every drawing done twice beforehand into a scratch bitmap
// of the same size (so that it comes from the renderer's caches): both runs
// must leave the same pixels.

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/dsp/AggRenderer.h"

namespace {

// Decodes the fuzz input. Once the bytes run out every read yields 0, so an operation cut short in
// its arguments still gets defined values and both runs decode the same sequence.
struct TReader {
  const uint8_t* P;
  size_t N;
  uint8_t Byte() {
    if (!N) return 0;
    --N;
    return *P++;
  }
  int32_t Int() { return int32_t(int8_t(Byte())); }
  // Mostly coordinates on and near the bitmap, sometimes the awkward values.
  double Num() {
    // Values of K from 0 to 7 pick a special number, so an exhausted input gives NaN. Otherwise
    // two more bytes form V, bit 0 of K sets the sign and bit 1 divides by four: K = 11 with V =
    // 4096 gives 16, then -4.
    uint8_t K = Byte();
    switch (K) {
      case 0: return NAN;
      case 1: return INFINITY;
      case 2: return -INFINITY;
      case 3: return 1e9;
      case 4: return -1e9;
      case 5: return 1e300;
      case 6: return 0;
      case 7: return 1e-300;
      default: break;
    }
    uint16_t V = uint16_t(Byte() | (Byte() << 8));
    return (K & 1 ? -1.0 : 1.0) * V / 256.0 * (K & 2 ? 0.25 : 1.0);
  }
};

constexpr int W = 48, H = 40, Border = 4;
constexpr uint32_t Guard = 0xA5C3E1F0u;

// The pixels start opaque black inside a frame of guard words: 56 x 48 words in all, with the
// first pixel at index 4 x 56 + 4 = 228.
struct TBitmap {
  std::vector<uint32_t> Mem;
  TBitmap() : Mem(size_t(W + 2 * Border) * (H + 2 * Border), Guard) {
    for (int Y = 0; Y < H; ++Y)
      for (int X = 0; X < W; ++X) Mem[size_t(Y + Border) * Stride + X + Border] = 0xFF000000u;
  }
  static constexpr int Stride = W + 2 * Border;
  void* Bits() { return &Mem[size_t(Border) * Stride + Border]; }
  // The pitch is in bytes, 56 x 4 = 224, so each row steps over both side borders.
  void Attach(TAggRenderer* R) { R->Ops->Attach(R, Bits(), W, H, Stride * 4); }
  void CheckGuard() const {
    for (int Y = 0; Y < H + 2 * Border; ++Y)
      for (int X = 0; X < Stride; ++X) {
        bool Inside = X >= Border && X < W + Border && Y >= Border && Y < H + Border;
        if (!Inside && Mem[size_t(Y) * Stride + X] != Guard) std::abort();
      }
  }
};

void Run(const uint8_t* Data, size_t Size, TBitmap& Out, bool Warm) {
  TAggRenderer* R = AggCreateInstance();
  if (!R) return;
  const TAggRendererOps* O = R->Ops;
  TBitmap Scratch;
  Out.Attach(R);
  bool Clipped = false;
  int32_t Clip[4] = {};
  // A drawing, done twice into the scratch bitmap first when warming (an
  // attachment resets the clip box: it is set again).
  auto Draw = [&](auto&& Op) {
    // Only drawings are repeated; state changes are issued once in either mode. Out must be
    // attached again before the last Op, or the bitmap that is compared would miss the drawing.
    if (Warm) {
      Scratch.Attach(R);
      if (Clipped) O->SetClipBox(R, Clip[0], Clip[1], Clip[2], Clip[3]);
      Op();
      Op();
      Out.Attach(R);
      if (Clipped) O->SetClipBox(R, Clip[0], Clip[1], Clip[2], Clip[3]);
    }
    Op();
  };
  TReader In{Data, Size};
  int Draws = 0;
  // Each pass consumes at least the opcode byte, so the loop ends with the input. The cap of 64
  // limits drawings, not state changes.
  while (In.N && Draws < 64) {
    switch (In.Byte() % 31) {
      case 0: O->SetCompositeMode(R, In.Byte()); break;
      case 1: O->SetFillColor(R, uint32_t(In.Byte()) * 0x01010101u ^ In.Byte()); break;
      case 2: O->SetLineColor(R, uint32_t(In.Byte()) * 0x01000101u); break;
      case 3: O->NoLine(R); break;
      case 4: O->SetLineWidth(R, In.Num()); break;
      case 5: O->SetLineJoin(R, In.Int()); break;
      case 6: O->ResetTransform(R); break;
      case 7: O->Rotate(R, In.Num()); break;
      case 8: O->Translate(R, In.Num(), In.Num()); break;
      case 9: {
        // Read before Draw, because a warm run calls Op three times: reading inside it would
        // consume more input than the plain run and the two sequences would drift apart.
        double A = In.Num(), B = In.Num(), C = In.Num(), D = In.Num();
        Draw([&] { O->Rectangle(R, A, B, C, D); });
        ++Draws;
        break;
      }
      case 10: {
        double A = In.Num(), B = In.Num(), C = In.Num(), D = In.Num(), E = In.Num();
        Draw([&] { O->RoundedRect(R, A, B, C, D, E); });
        ++Draws;
        break;
      }
      case 11: {
        double A = In.Num(), B = In.Num(), C = In.Num(), D = In.Num();
        Draw([&] { O->Ellipse(R, A, B, C, D); });
        ++Draws;
        break;
      }
      case 12: O->ResetPath(R); break;
      case 13: O->MoveTo(R, In.Num(), In.Num()); break;
      case 14: O->LineTo(R, In.Num(), In.Num()); break;
      case 15: O->LineRel(R, In.Num(), In.Num()); break;
      case 16: O->HorLineTo(R, In.Num()); break;
      case 17: {
        double RX = In.Num(), RY = In.Num(), A = In.Num();
        int32_t L = In.Int(), S = In.Int();
        O->ArcTo(R, RX, RY, A, L, S, In.Num(), In.Num());
        break;
      }
      case 18: O->QuadTo(R, In.Num(), In.Num(), In.Num(), In.Num()); break;
      case 19: O->CubicTo(R, In.Num(), In.Num(), In.Num(), In.Num(), In.Num(), In.Num()); break;
      case 20: O->AddEllipse(R, In.Num(), In.Num(), In.Num(), In.Num(), In.Int()); break;
      case 21: O->ClosePolygon(R); break;
      case 22: {
        const int32_t Mode = In.Byte() % 8;
        Draw([&] { O->DrawPath(R, Mode); });
        ++Draws;
        break;
      }
      case 23: {
        int16_t* T = O->GradientTable(R, In.Int());
        // A byte times 257 spreads over 16 bits and the cast wraps the upper half to negative
        // values: 0x80 at index 0 stores -32640. After the input ends each entry is just its
        // index.
        if (T) for (int I = 0; I < AggGradientTableValues; ++I) T[I] = int16_t(In.Byte() * 257 + I);
        break;
      }
      case 24: O->LinearGradient(R, In.Num(), In.Num(), In.Num(), In.Num(), In.Int()); break;
      case 25: O->CircularGradient(R, In.Num(), In.Num(), In.Num(), In.Int()); break;
      case 26: O->RadialGradient(R, In.Num(), In.Num(), In.Num(), In.Num(), In.Num(), In.Int()); break;
      case 27: {
        Clipped = true;
        // Kept as well as set, so that Draw can restore the box. The last two values span -512 to
        // 508, far past the 48 x 40 bitmap.
        Clip[0] = In.Int(), Clip[1] = In.Int(), Clip[2] = In.Int() * 4, Clip[3] = In.Int() * 4;
        O->SetClipBox(R, Clip[0], Clip[1], Clip[2], Clip[3]);
        break;
      }
      case 28: (void)O->HitTest(R, In.Num(), In.Num(), In.Num()); break;
      case 29: O->SetResolutionScale(R, In.Num()); break;
      case 30: O->SetOutlineParams(R, In.Num(), In.Num()); break;
    }
  }
  O->Release(R);
  Scratch.CheckGuard();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  TBitmap Plain, Warmed;
  Run(Data, Size, Plain, false);
  Run(Data, Size, Warmed, true);
  Plain.CheckGuard();
  Warmed.CheckGuard();
  // The vectors are compared whole, so one differing pixel is enough to abort.
  if (Plain.Mem != Warmed.Mem) std::abort();
  return 0;
}
