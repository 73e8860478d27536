/*
 * Turns the glyph programs of a CFF font table into outlines made of lines and quadratic curves.
 * Load runs Parse once, which walks the table's INDEXes and DICTs and keeps the charstrings,
 * subroutines, scale and per-font private data. For each glyph, Path picks the matching private
 * data and lets a Run interpret the charstring, which reports moves, lines and cubics to a Sink as
 * it goes. Outline is Path with a sink that splits the cubics into quadratics and gathers the
 * bounding box. Table reads report failure through a Bad flag, tested after a group of reads, and
 * malformed data ends in false or null.
 */
#include "CffOutlines.h"

#include <algorithm>
#include <cmath>

namespace {

// Operators of the DICTs that matter here.
constexpr int OpCharStrings = 17, OpPrivate = 18, OpSubrs = 19;
// One-byte operators go up to 21, so a value with 0x0C00 set cannot collide with them: the bytes
// 12, 7 become 0x0C07.
constexpr int Esc = 0x0C00;  // two-byte operators: Esc | second byte
constexpr int OpCharstringType = Esc | 6, OpFontMatrix = Esc | 7, OpRos = Esc | 30, OpFdArray = Esc | 36,
              OpFdSelect = Esc | 37;

// The subroutine number bias of an INDEX with Count entries.
int32_t SubrBias(uint32_t Count) { return Count < 1240 ? 107 : Count < 33900 ? 1131 : 32768; }

// At is taken by value, so a caller may pass one variable as both At and End to step through
// consecutive INDEXes. End is written only on success, while Out may be half filled after a
// failure and must then be discarded.
bool ReadIndex(FontSpan T, size_t At, CffOutlines::Index& Out, size_t& End) {
  bool Bad = false;
  Out = {};
  const uint32_t Count = T.U16(At, Bad);
  if (Bad) return false;
  // An empty INDEX consists of its two count bytes alone, with no offset size or offsets to read.
  if (Count == 0) {
    End = At + 2;
    return true;
  }
  const uint8_t OffSize = T.U8(At + 2, Bad);
  if (Bad || OffSize < 1 || OffSize > 4) return false;
  // There is one offset more than there are entries, so that each entry's end is known. Three
  // entries with two-byte offsets take 8 bytes, and the data starts at At + 11.
  const size_t OffBytes = (size_t(Count) + 1) * OffSize;
  Out.Offsets = T.Sub(At + 3, OffBytes);
  if (!Out.Offsets.Data()) return false;
  Out.Count = Count;
  Out.OffSize = OffSize;
  // Offsets count from the byte before the data.
  const size_t DataStart = At + 3 + OffBytes;
  // The final offset is one more than the size of the data: 261 means 260 bytes, and 1 means that
  // all entries are empty.
  uint32_t Last = 0;
  for (int B = 0; B < OffSize; ++B) Last = Last << 8 | Out.Offsets.U8(size_t(Count) * OffSize + B, Bad);
  if (Bad || Last < 1) return false;
  Out.Data = T.Sub(DataStart, Last - 1);
  // A null span counts as a failure only when bytes were expected, so an INDEX of empty entries is
  // still accepted.
  if (!Out.Data.Data() && Last > 1) return false;
  End = DataStart + (Last - 1);
  return true;
}

// A DICT's operands, as the operator that follows them sees them.
struct DictEntry {
  int Op = -1;
  double Operands[CffOutlines::MaxStack];
  int Count = 0;
};

// A real number: nibbles of digits, point, exponent signs and minus, up to 0xf.
bool ReadReal(FontSpan D, size_t& At, double& Value) {
  // The result is Mantissa / Scale times a power of ten. The nibbles 1, 2, A, 5, C, 3, F give
  // mantissa 125, scale 10 and exponent -3, hence 0.0125. At ends up after the byte holding the F,
  // even when F is its high half.
  bool Bad = false, Negative = false, InFraction = false, InExponent = false, ExpNegative = false;
  double Mantissa = 0, Scale = 1;
  int Exponent = 0, Digits = 0;
  for (;;) {
    const uint8_t B = D.U8(At++, Bad);
    if (Bad) return false;
    for (int Half = 0; Half < 2; ++Half) {
      const int N = Half == 0 ? B >> 4 : B & 0xF;
      if (N <= 9) {
        if (InExponent) {
          // Growth stops once the exponent reaches 1000, which keeps the int from overflowing and
          // is already far beyond the range of a double.
          if (Exponent < 1000) Exponent = Exponent * 10 + N;
        } else if (++Digits <= 17) {
          Mantissa = Mantissa * 10 + N;
          if (InFraction) Scale *= 10;
        } else if (!InFraction) {
          // For an eighteenth integer digit Scale drops to 0.1, so the final division multiplies
          // by ten. Fraction digits past the seventeenth change nothing and are dropped.
          Scale /= 10;  // digits past what a double holds only scale
        }
      } else if (N == 0xA) {
        InFraction = true;
      } else if (N == 0xB || N == 0xC) {
        InExponent = true;
        ExpNegative = N == 0xC;
      } else if (N == 0xE) {
        Negative = true;
      } else if (N == 0xF) {
        Value = Mantissa / Scale * std::pow(10.0, ExpNegative ? -Exponent : Exponent);
        if (Negative) Value = -Value;
        // A huge exponent gives infinity, or NaN when the mantissa is zero; both become 0 so that
        // later arithmetic sees finite operands.
        if (!std::isfinite(Value)) Value = 0;
        return true;
      } else {
        return false;  // 0xD is reserved
      }
    }
  }
}

// Calls Each(entry) for every operator of the DICT; false when it is malformed.
template <typename F>
bool ForEachDictEntry(FontSpan D, F&& Each) {
  // One entry is reused for the whole DICT and its count is reset after each operator, so the
  // callback has to copy out whatever it wants to keep. An empty DICT succeeds without a single
  // call.
  DictEntry E;
  size_t At = 0;
  bool Bad = false;
  while (At < D.Size()) {
    const uint8_t B0 = D.U8(At++, Bad);
    double V;
    if (B0 <= 21) {
      E.Op = B0 == 12 ? Esc | D.U8(At++, Bad) : B0;
      if (Bad) return false;
      Each(E);
      E.Count = 0;
      continue;
    }
    if (B0 == 28) {
      V = D.S16(At, Bad);
      At += 2;
    } else if (B0 == 29) {
      V = int32_t(D.U32(At, Bad));
      At += 4;
    } else if (B0 == 30) {
      if (!ReadReal(D, At, V)) return false;
    } else if (B0 >= 32 && B0 <= 246) {
      // One byte covers -107 to 107. The two-byte forms below continue from there: 247, 0 is 108
      // and 250, 255 is 1131, with 251 to 254 mirroring them as -108 to -1131.
      V = int(B0) - 139;
    } else if (B0 >= 247 && B0 <= 250) {
      V = (int(B0) - 247) * 256 + D.U8(At++, Bad) + 108;
    } else if (B0 >= 251 && B0 <= 254) {
      V = -(int(B0) - 251) * 256 - D.U8(At++, Bad) - 108;
    } else {
      // Reached by the bytes 22 to 27, 31 and 255, which do not start an operand here.
      return false;
    }
    if (Bad || E.Count == CffOutlines::MaxStack) return false;
    E.Operands[E.Count++] = V;
  }
  // Operands at the end with no operator after them are ignored and do not make the DICT
  // malformed.
  return true;
}

// A DICT operand as a table offset or size: whole, not negative.
bool AsOffset(double V, size_t& Out) {
  // The range test is written as a negation so that NaN fails it too, and the upper bound keeps
  // the cast in range where size_t has 32 bits.
  if (!(V >= 0 && V <= 2147483647.0) || V != std::floor(V)) return false;
  Out = size_t(V);
  return true;
}

// The charstring interpreter: one run of one glyph.
class Run {
public:
  // The INDEXes and the sink are held by reference or pointer and must outlive the run. The state
  // is never reset, so each glyph needs a new Run.
  Run(const CffOutlines::Index& Global, int32_t GlobalBias, const CffOutlines::Index* Local, int32_t LocalBias,
      float ScaleX, float ScaleY, CffOutlines::Sink& Out)
      : FGlobal(Global), FLocal(Local), FGlobalBias(GlobalBias), FLocalBias(LocalBias), FScaleX(ScaleX),
        FScaleY(ScaleY), FOut(Out) {}

  // The last contour is closed even when the code fails midway, so every Move the sink received is
  // matched by a Close.
  bool Execute(FontSpan Code) {
    const bool Ok = Exec(Code, 0);
    if (FOpen) FOut.Close();
    return Ok;
  }

private:
  bool Exec(FontSpan Code, int Depth);
  bool Push(double V) {
    if (FCount == CffOutlines::MaxStack) return false;
    FStack[FCount++] = V;
    return true;
  }
  // Stack-clearing operators take an optional width first; Expected is the
  // count without it (or its parity for the stem operators).
  int Start(int Expected, bool Parity) {
    // Returns the index of the first real operand. Three operands before rmoveto mean the first is
    // the width, giving 1; five before hstem are odd, so again 1, leaving two stems. Only the
    // first stack-clearing operator may carry a width, hence the flag is set even when none is
    // found.
    int First = 0;
    if (!FSeenWidth) {
      FSeenWidth = true;
      if (Parity ? (FCount % 2) != 0 : FCount > Expected) First = 1;
    }
    return First;
  }
  // A contour starts where something is drawn: a move followed by another
  // move only repositions.
  void MoveBy(double Dx, double Dy) {
    if (FOpen) FOut.Close();
    FOpen = false;
    FX += Dx, FY += Dy;
  }
  void LineBy(double Dx, double Dy) {
    // Begin has to come before the position changes, because it reports the current point as the
    // start of the contour.
    Begin();
    FX += Dx, FY += Dy;
    FOut.Line(float(FX * FScaleX), float(FY * FScaleY));
  }
  // Each pair of deltas is relative to the point before it, not to the start of the curve. The
  // position stays in unscaled doubles and is scaled only on output, so rounding does not build up
  // along the path.
  void CurveBy(double Dx1, double Dy1, double Dx2, double Dy2, double Dx3, double Dy3) {
    Begin();
    const double X1 = FX + Dx1, Y1 = FY + Dy1, X2 = X1 + Dx2, Y2 = Y1 + Dy2;
    FX = X2 + Dx3, FY = Y2 + Dy3;
    FOut.Cubic(float(X1 * FScaleX), float(Y1 * FScaleY), float(X2 * FScaleX), float(Y2 * FScaleY),
               float(FX * FScaleX), float(FY * FScaleY));
  }
  void Begin() {
    if (FOpen) return;
    FOut.Move(float(FX * FScaleX), float(FY * FScaleY));
    FOpen = true;
  }
  // The alternating curves of hvcurveto and vhcurveto.
  void AlternatingCurves(int I, bool Horizontal) {
    // Each curve takes four operands and starts along one axis and ends along the other, so the
    // direction flips every time. A fifth operand belongs only to the last curve and supplies the
    // end delta that is otherwise 0: nine operands are a curve of four and a curve of five.
    while (I + 4 <= FCount) {
      const bool LastWithExtra = I + 5 == FCount;
      const double* S = FStack + I;
      if (Horizontal)
        CurveBy(S[0], 0, S[1], S[2], LastWithExtra ? S[4] : 0, S[3]);
      else
        CurveBy(0, S[0], S[1], S[2], S[3], LastWithExtra ? S[4] : 0);
      Horizontal = !Horizontal;
      I += LastWithExtra ? 5 : 4;
    }
  }

  const CffOutlines::Index& FGlobal;
  const CffOutlines::Index* FLocal;
  int32_t FGlobalBias, FLocalBias;
  float FScaleX, FScaleY;
  CffOutlines::Sink& FOut;
  // Only the first FCount values are meaningful; the rest of the array is left uninitialised, so
  // operators check the count before they read by position.
  double FStack[CffOutlines::MaxStack];
  int FCount = 0;
  double FTransient[32] = {};
  double FX = 0, FY = 0;
  // Counts all stems declared so far, in subroutines too, since the length of a hint mask depends
  // on the total.
  int FStems = 0;
  // Shared by all nesting levels, so it bounds the work of the whole glyph, including subroutines
  // that call others many times over.
  int FOperators = 0;
  bool FSeenWidth = false, FOpen = false, FEnded = false;
};

// Numbers are pushed and operators consume them. Within the switch, break leads to the clearing of
// the stack at the bottom of the loop, while continue keeps the stack for the next operator.
// Nested calls share the stack, position and stem count and have only their own read position.
bool Run::Exec(FontSpan Code, int Depth) {
  if (Depth > CffOutlines::MaxSubrDepth) return false;
  bool Bad = false;
  size_t At = 0;
  while (At < Code.Size() && !FEnded) {
    const uint8_t B0 = Code.U8(At++, Bad);
    if (B0 >= 32 || B0 == 28) {
      double V;
      if (B0 == 28) {
        V = Code.S16(At, Bad);
        At += 2;
      } else if (B0 <= 246) {
        V = int(B0) - 139;
      } else if (B0 <= 250) {
        V = (int(B0) - 247) * 256 + Code.U8(At++, Bad) + 108;
      } else if (B0 <= 254) {
        V = -(int(B0) - 251) * 256 - Code.U8(At++, Bad) - 108;
      } else {
        // For example, the bytes 00 01 80 00 are 98304, which is 1.5.
        V = int32_t(Code.U32(At, Bad)) / 65536.0;  // 16.16 fixed
        At += 4;
      }
      if (Bad || !Push(V)) return false;
      continue;
    }
    if (++FOperators > CffOutlines::MaxOperators) return false;
    const double* S = FStack;
    int I = 0;
    switch (B0) {
      case 1: case 3: case 18: case 23:  // hstem, vstem, hstemhm, vstemhm
        I = Start(0, true);
        FStems += (FCount - I) / 2;
        break;
      case 19: case 20: {  // hintmask, cntrmask: pending stems are vstems
        I = Start(0, true);
        FStems += (FCount - I) / 2;
        // The mask has one bit per stem, rounded up to whole bytes: ten stems take two. It must be
        // skipped by exactly this length, or its bytes would be run as operators.
        At += (size_t(FStems) + 7) / 8;
        if (At > Code.Size()) return false;
        break;
      }
      case 21:  // rmoveto
        I = Start(2, false);
        if (FCount - I < 2) return false;
        MoveBy(S[I], S[I + 1]);
        break;
      case 22:  // hmoveto
        I = Start(1, false);
        if (FCount - I < 1) return false;
        MoveBy(S[I], 0);
        break;
      case 4:  // vmoveto
        I = Start(1, false);
        if (FCount - I < 1) return false;
        MoveBy(0, S[I]);
        break;
      case 5:  // rlineto
        for (; I + 2 <= FCount; I += 2) LineBy(S[I], S[I + 1]);
        break;
      case 6: case 7: {  // hlineto, vlineto
        bool Horizontal = B0 == 6;
        for (; I < FCount; ++I, Horizontal = !Horizontal) Horizontal ? LineBy(S[I], 0) : LineBy(0, S[I]);
        break;
      }
      case 8:  // rrcurveto
        for (; I + 6 <= FCount; I += 6) CurveBy(S[I], S[I + 1], S[I + 2], S[I + 3], S[I + 4], S[I + 5]);
        break;
      case 24:  // rcurveline
        if (FCount < 8) return false;
        // Stops two operands short, because the last pair is the closing line: 14 operands are two
        // curves and one line.
        for (; I + 6 <= FCount - 2; I += 6) CurveBy(S[I], S[I + 1], S[I + 2], S[I + 3], S[I + 4], S[I + 5]);
        LineBy(S[I], S[I + 1]);
        break;
      case 25:  // rlinecurve
        if (FCount < 8) return false;
        // The last six operands are kept for the curve, so ten operands are two lines and one
        // curve.
        for (; I + 2 <= FCount - 6; I += 2) LineBy(S[I], S[I + 1]);
        CurveBy(S[I], S[I + 1], S[I + 2], S[I + 3], S[I + 4], S[I + 5]);
        break;
      case 26: {  // vvcurveto
        double Dx1 = 0;
        // An odd count means a leading sideways delta, which applies to the first curve only; the
        // loop sets it to 0 after that.
        if (FCount % 2) Dx1 = S[I++];
        for (; I + 4 <= FCount; I += 4, Dx1 = 0) CurveBy(Dx1, S[I], S[I + 1], S[I + 2], 0, S[I + 3]);
        break;
      }
      case 27: {  // hhcurveto
        double Dy1 = 0;
        if (FCount % 2) Dy1 = S[I++];
        for (; I + 4 <= FCount; I += 4, Dy1 = 0) CurveBy(S[I], Dy1, S[I + 1], S[I + 2], S[I + 3], 0);
        break;
      }
      case 30: AlternatingCurves(0, false); break;  // vhcurveto
      case 31: AlternatingCurves(0, true); break;   // hvcurveto
      case 10: case 29: {  // callsubr, callgsubr
        if (FCount < 1) return false;
        const CffOutlines::Index* Subrs = B0 == 10 ? FLocal : &FGlobal;
        // Charstrings store subroutine numbers less the bias, so with a bias of 107 the operand
        // -107 calls subroutine 0. The number is popped first, leaving the subroutine just its own
        // arguments.
        const double N = FStack[--FCount] + (B0 == 10 ? FLocalBias : FGlobalBias);
        if (!Subrs || !(N >= 0 && N < Subrs->Count)) return false;
        const FontSpan Sub = Subrs->Entry(uint32_t(N));
        if (!Sub.Data() || !Exec(Sub, Depth + 1)) return false;
        continue;  // the operand stack carries across
      }
      case 11:  // return
        return true;
      case 14:  // endchar; the accent form (four more operands) draws the base only
        Start(FCount >= 4 ? 4 : 0, false);
        // The flag stops the loop at every nesting level, so an endchar inside a subroutine ends
        // the whole glyph.
        FEnded = true;
        break;
      case 12: {
        const uint8_t B1 = Code.U8(At++, Bad);
        if (Bad) return false;
        switch (B1) {
          case 35:  // flex
            // The thirteenth operand must be present but is not read: both curves are drawn at any
            // size.
            if (FCount < 13) return false;
            CurveBy(S[0], S[1], S[2], S[3], S[4], S[5]);
            CurveBy(S[6], S[7], S[8], S[9], S[10], S[11]);
            break;
          case 34:  // hflex
            if (FCount < 7) return false;
            CurveBy(S[0], 0, S[1], S[2], S[3], 0);
            // Taking S[2] back again returns the second curve to the height at which the first one
            // began.
            CurveBy(S[4], 0, S[5], -S[2], S[6], 0);
            break;
          case 36:  // hflex1: back to the starting height
            if (FCount < 9) return false;
            CurveBy(S[0], S[1], S[2], S[3], S[4], 0);
            CurveBy(S[5], 0, S[6], S[7], S[8], -(S[1] + S[3] + S[7]));
            break;
          case 37: {  // flex1
            if (FCount < 11) return false;
            double Dx = 0, Dy = 0;
            // Sums the first five deltas to find the main direction. The last operand runs along
            // that axis, and the other axis returns to its starting value: with sums of 100 and 5
            // the final delta is S[10] across and -5 up.
            for (int K = 0; K < 10; K += 2) Dx += S[K], Dy += S[K + 1];
            CurveBy(S[0], S[1], S[2], S[3], S[4], S[5]);
            if (std::fabs(Dx) > std::fabs(Dy))
              CurveBy(S[6], S[7], S[8], S[9], S[10], -Dy);
            else
              CurveBy(S[6], S[7], S[8], S[9], -Dx, S[10]);
            break;
          }
          default: {
            // The arithmetic and storage operators leave their results on the stack.
            double* T = FStack;
            auto need = [&](int N) { return FCount >= N; };
            switch (B1) {
              case 3: if (!need(2)) return false; T[FCount - 2] = (T[FCount - 2] != 0 && T[FCount - 1] != 0); --FCount; break;
              case 4: if (!need(2)) return false; T[FCount - 2] = (T[FCount - 2] != 0 || T[FCount - 1] != 0); --FCount; break;
              case 5: if (!need(1)) return false; T[FCount - 1] = T[FCount - 1] == 0; break;
              case 9: if (!need(1)) return false; T[FCount - 1] = std::fabs(T[FCount - 1]); break;
              case 10: if (!need(2)) return false; T[FCount - 2] += T[FCount - 1]; --FCount; break;
              case 11: if (!need(2)) return false; T[FCount - 2] -= T[FCount - 1]; --FCount; break;
              case 12:
                if (!need(2)) return false;
                // Division by zero yields 0, which keeps infinities and NaN from this source out
                // of the coordinates.
                T[FCount - 2] = T[FCount - 1] != 0 ? T[FCount - 2] / T[FCount - 1] : 0;
                --FCount;
                break;
              case 14: if (!need(1)) return false; T[FCount - 1] = -T[FCount - 1]; break;
              case 15: if (!need(2)) return false; T[FCount - 2] = T[FCount - 2] == T[FCount - 1]; --FCount; break;
              case 18: if (!need(1)) return false; --FCount; break;
              case 20: {
                if (!need(2)) return false;
                const double K = T[FCount - 1];
                // An index outside the 32 slots drops the value, yet both operands are still
                // popped; reading such an index gives 0.
                if (K >= 0 && K < 32) FTransient[int(K)] = T[FCount - 2];
                FCount -= 2;
                break;
              }
              case 21: {
                if (!need(1)) return false;
                const double K = T[FCount - 1];
                T[FCount - 1] = K >= 0 && K < 32 ? FTransient[int(K)] : 0;
                break;
              }
              case 22:
                if (!need(4)) return false;
                // Keeps the first of the lower two values when the third is at most the fourth,
                // else the second: 7 9 1 2 leaves 7.
                T[FCount - 4] = T[FCount - 2] <= T[FCount - 1] ? T[FCount - 4] : T[FCount - 3];
                FCount -= 3;
                break;
              case 23: if (!Push(0.5)) return false; continue;  // random: a fixed value, so glyphs stay the same
              case 24: if (!need(2)) return false; T[FCount - 2] *= T[FCount - 1]; --FCount; break;
              case 26: if (!need(1)) return false; T[FCount - 1] = T[FCount - 1] > 0 ? std::sqrt(T[FCount - 1]) : 0; break;
              case 27: if (!need(1) || !Push(T[FCount - 1])) return false; break;
              case 28: if (!need(2)) return false; std::swap(T[FCount - 2], T[FCount - 1]); break;
              case 29: {
                if (!need(1)) return false;
                double K = T[FCount - 1];
                if (K < 0) K = 0;
                // The index counts down from the value just below it and must hit an existing one.
                // With 5 6 7 1 on the stack, index 1 picks 6, which replaces the index itself.
                if (K >= FCount - 1) return false;
                T[FCount - 1] = T[FCount - 2 - int(K)];
                break;
              }
              case 30: {
                if (!need(2)) return false;
                const double Nd = T[FCount - 2], Jd = T[FCount - 1];
                FCount -= 2;
                if (!(Nd >= 1 && Nd <= FCount) || !std::isfinite(Jd)) return false;
                const int N = int(Nd);
                // Reducing the shift modulo N and lifting negative results into 0 to N - 1 keeps
                // the rotation inside the top N values. Rolling 1 2 3 by 1 gives 3 1 2; by -1 the
                // shift becomes 2 and gives 2 3 1.
                int J = int(std::fmod(Jd, N));
                if (J < 0) J += N;
                std::rotate(T + FCount - N, T + FCount - J, T + FCount);
                break;
              }
              default: return false;  // reserved
            }
            continue;  // arithmetic keeps the stack
          }
        }
        break;
      }
      default:
        return false;  // reserved operators
    }
    FCount = 0;
  }
  // Code that simply runs out without return or endchar is accepted, provided its reads stayed in
  // bounds.
  return !Bad;
}

}  // namespace

// An entry runs from its own offset to the next one. With one-byte offsets 1, 4, 9, entry 1 has A
// = 4 and B = 9, so it is five bytes starting at byte 3 of the data. A bad number or decreasing
// offsets give an empty span, which callers detect by its null data.
FontSpan CffOutlines::Index::Entry(uint32_t I) const {
  if (I >= Count) return FontSpan();
  bool Bad = false;
  uint32_t A = 0, B = 0;
  for (int K = 0; K < OffSize; ++K) {
    A = A << 8 | Offsets.U8(size_t(I) * OffSize + K, Bad);
    B = B << 8 | Offsets.U8(size_t(I + 1) * OffSize + K, Bad);
  }
  if (Bad || A < 1 || B < A) return FontSpan();
  return Data.Sub(A - 1, B - A);
}

std::unique_ptr<CffOutlines> CffOutlines::Load(FontSpan Table, int32_t UnitsPerEm) {
  std::unique_ptr<CffOutlines> C(new CffOutlines());
  if (!C->Parse(Table, UnitsPerEm)) return nullptr;
  return C;
}

// The Subrs offset is relative to the start of this private DICT, not to the table. False means
// the DICT itself is unreadable; an unusable Subrs operand merely leaves the glyphs without local
// subroutines.
bool CffOutlines::ParsePrivate(FontSpan Table, size_t Size, size_t Offset, Private& Out) const {
  const FontSpan D = Table.Sub(Offset, Size);
  if (!D.Data() && Size) return false;
  size_t SubrsOffset = 0;
  bool HasSubrs = false, Ok = true;
  if (!ForEachDictEntry(D, [&](const DictEntry& E) {
        if (E.Op == OpSubrs && E.Count >= 1) Ok = Ok && AsOffset(E.Operands[E.Count - 1], SubrsOffset), HasSubrs = true;
      }))
    return false;
  Out = {};
  if (HasSubrs && Ok) {
    size_t End;
    // A broken local INDEX leaves the glyphs that do not call it readable.
    if (!ReadIndex(Table, Offset + SubrsOffset, Out.Subrs, End)) Out.Subrs = {};
  }
  Out.Bias = SubrBias(Out.Subrs.Count);
  return true;
}

bool CffOutlines::Parse(FontSpan Table, int32_t UnitsPerEm) {
  bool Bad = false;
  FTable = Table;
  const uint8_t Major = Table.U8(0, Bad), HeaderSize = Table.U8(2, Bad);
  if (Bad || Major != 1 || HeaderSize < 4) return false;
  Index Names, TopDicts, Strings;
  size_t At = HeaderSize;
  // These four INDEXes follow one another with no stored positions, so each has to be read to find
  // the next. Names and Strings are read for that reason alone.
  if (!ReadIndex(Table, At, Names, At) || !ReadIndex(Table, At, TopDicts, At) || TopDicts.Count < 1 ||
      !ReadIndex(Table, At, Strings, At) || !ReadIndex(Table, At, FGlobalSubrs, At))
    return false;
  FGlobalBias = SubrBias(FGlobalSubrs.Count);

  size_t CharStringsAt = 0, PrivateSize = 0, PrivateAt = 0, FdArrayAt = 0, FdSelectAt = 0;
  bool HasCharStrings = false, HasPrivate = false, Cid = false, HasFdArray = false, HasFdSelect = false, Ok = true;
  // Stands when the DICT has no font matrix: a thousand charstring units to the em.
  double Matrix[6] = {0.001, 0, 0, 0.001, 0, 0};
  int CharstringType = 2;
  if (!ForEachDictEntry(TopDicts.Entry(0), [&](const DictEntry& E) {
        const double* V = E.Operands;
        switch (E.Op) {
          case OpCharStrings: Ok = Ok && E.Count >= 1 && AsOffset(V[0], CharStringsAt); HasCharStrings = true; break;
          case OpPrivate:
            Ok = Ok && E.Count >= 2 && AsOffset(V[0], PrivateSize) && AsOffset(V[1], PrivateAt);
            HasPrivate = true;
            break;
          case OpCharstringType: CharstringType = E.Count >= 1 ? int(V[0]) : 2; break;
          case OpFontMatrix:
            if (E.Count >= 6) std::copy(V, V + 6, Matrix);
            break;
          case OpRos: Cid = true; break;
          case OpFdArray: Ok = Ok && E.Count >= 1 && AsOffset(V[0], FdArrayAt); HasFdArray = true; break;
          case OpFdSelect: Ok = Ok && E.Count >= 1 && AsOffset(V[0], FdSelectAt); HasFdSelect = true; break;
          default: break;
        }
      }))
    return false;
  // Every offset failure noted by the callback ends here, as the callback itself cannot stop the
  // walk.
  if (!Ok || !HasCharStrings || CharstringType != 2) return false;
  size_t End;
  if (!ReadIndex(Table, CharStringsAt, FCharStrings, End) || FCharStrings.Count == 0) return false;
  FGlyphCount = FCharStrings.Count;

  // The font matrix maps to em units; a matrix that does not scale sensibly
  // is taken as the usual thousandths.
  const double Sx = Matrix[0] * UnitsPerEm, Sy = Matrix[3] * UnitsPerEm;
  // With 0.001 and 2048 units per em the scale is 2.048, so a coordinate of 500 lands on 1024.
  // Zero, negative and extreme scales are refused.
  const bool Sane = std::isfinite(Sx) && std::isfinite(Sy) && Sx > 1e-3 && Sy > 1e-3 && Sx < 1e3 && Sy < 1e3;
  FScaleX = Sane ? float(Sx) : UnitsPerEm / 1000.0f;
  FScaleY = Sane ? float(Sy) : UnitsPerEm / 1000.0f;

  if (Cid) {
    if (!HasFdArray || !HasFdSelect) return false;
    Index FontDicts;
    // Font DICT numbers are stored in a single byte, so more than 256 could not be addressed.
    if (!ReadIndex(Table, FdArrayAt, FontDicts, End) || FontDicts.Count == 0 || FontDicts.Count > 256) return false;
    for (uint32_t I = 0; I < FontDicts.Count; ++I) {
      size_t Size = 0, Offset = 0;
      bool Has = false, DictOk = true;
      if (!ForEachDictEntry(FontDicts.Entry(I), [&](const DictEntry& E) {
            if (E.Op == OpPrivate && E.Count >= 2)
              Has = true, DictOk = AsOffset(E.Operands[0], Size) && AsOffset(E.Operands[1], Offset);
          }))
        return false;
      Private P;
      // A font DICT without usable private data still gets an entry, because positions in
      // FPrivates must match the font DICT numbers.
      if (!Has || !DictOk || !ParsePrivate(Table, Size, Offset, P)) P = {Index{}, SubrBias(0)};
      FPrivates.push_back(P);
    }
    const uint8_t Format = Table.U8(FdSelectAt, Bad);
    if (Bad) return false;
    if (Format == 0) {
      FFdSelect = Table.Sub(FdSelectAt, 1 + size_t(FGlyphCount));
    } else if (Format == 3) {
      const uint16_t Ranges = Table.U16(FdSelectAt + 1, Bad);
      if (Bad || Ranges == 0) return false;
      // Three header bytes, three per range and a two-byte sentinel: two ranges take 11 bytes.
      FFdSelect = Table.Sub(FdSelectAt, 3 + size_t(Ranges) * 3 + 2);
    } else {
      return false;
    }
    // A null span must not get past this point, since PrivateOf takes it to mean a font with a
    // single private DICT.
    if (!FFdSelect.Data()) return false;
  } else {
    Private P{Index{}, SubrBias(0)};
    if (HasPrivate && !ParsePrivate(Table, PrivateSize, PrivateAt, P)) P = {Index{}, SubrBias(0)};
    FPrivates.push_back(P);
  }
  return true;
}

const CffOutlines::Private* CffOutlines::PrivateOf(uint32_t Glyph) const {
  if (!FFdSelect.Data()) return &FPrivates[0];
  bool Bad = false;
  uint32_t Fd = 0;
  if (FFdSelect.U8(0, Bad) == 0) {
    Fd = FFdSelect.U8(1 + Glyph, Bad);
  } else {
    const uint16_t Ranges = FFdSelect.U16(1, Bad);
    uint32_t Lo = 0, Hi = Ranges;  // the last range whose first glyph is at most Glyph
    // Establishes the rule of the search: range Lo starts at or before Glyph, and range Hi, if
    // there is one, starts after it. With ranges starting at 0, 10 and 30, glyph 12 narrows 0..3
    // to 1..3 and then 1..2, so range 1 is chosen.
    if (FFdSelect.U16(3, Bad) > Glyph) return nullptr;
    while (Hi - Lo > 1) {
      const uint32_t Mid = (Lo + Hi) / 2;
      (FFdSelect.U16(3 + size_t(Mid) * 3, Bad) <= Glyph ? Lo : Hi) = Mid;
    }
    if (Glyph >= FFdSelect.U16(3 + size_t(Lo + 1) * 3, Bad)) return nullptr;  // past the sentinel
    Fd = FFdSelect.U8(3 + size_t(Lo) * 3 + 2, Bad);
  }
  if (Bad || Fd >= FPrivates.size()) return nullptr;
  return &FPrivates[Fd];
}

// The sink receives the path while the code is still being run, so after false it may hold part of
// a glyph that the caller has to throw away, as Outline does.
bool CffOutlines::Path(uint32_t Glyph, Sink& Out) const {
  if (Glyph >= FGlyphCount) return false;
  const Private* P = PrivateOf(Glyph);
  if (!P) return false;
  const FontSpan Code = FCharStrings.Entry(Glyph);
  if (!Code.Data()) return false;
  Run R(FGlobalSubrs, FGlobalBias, &P->Subrs, P->Bias, FScaleX, FScaleY, Out);
  return R.Execute(Code);
}

namespace {

// Builds quadratic contours from a charstring's path.
class QuadraticSink final : public CffOutlines::Sink {
public:
  explicit QuadraticSink(FontOutline& Out) : FOut(Out) {}
  // Hitting a limit does not stop the interpreter, so this has to be asked once the path has
  // ended.
  bool Overflowed() const { return FOverflow; }

  void Move(float X, float Y) override {
    FStart = FOut.Points.size();
    Add(X, Y, true);
    Bound(X, Y);
    FLastX = X, FLastY = Y;
  }
  void Line(float X, float Y) override {
    Add(X, Y, true);
    Bound(X, Y);
    FLastX = X, FLastY = Y;
  }
  void Cubic(float X1, float Y1, float X2, float Y2, float X, float Y) override {
    Bound(X1, Y1), Bound(X2, Y2), Bound(X, Y);
    // One quadratic stands for a cubic within sqrt(3)/36 |P3 - 3 P2 + 3 P1 - P0|;
    // n pieces within 1/n^3 of that.
    const double Ex = double(X) - 3.0 * X2 + 3.0 * X1 - FLastX, Ey = double(Y) - 3.0 * Y2 + 3.0 * Y1 - FLastY;
    const double Error = std::sqrt(Ex * Ex + Ey * Ey) * 0.04811252243246881;
    // The error falls with the cube of the number of pieces, so eight times the tolerance needs
    // two. A cubic that is already a quadratic gives 0, which the clamp raises to one piece;
    // sixteen is the most ever made.
    int N = int(std::ceil(std::cbrt(Error / CffOutlines::CubicTolerance)));
    N = std::clamp(N, 1, 16);
    const double P[4][2] = {{FLastX, FLastY}, {X1, Y1}, {X2, Y2}, {X, Y}};
    auto at = [&](double T, int C) {
      const double U = 1 - T;
      return U * U * U * P[0][C] + 3 * U * U * T * P[1][C] + 3 * U * T * T * P[2][C] + T * T * T * P[3][C];
    };
    auto slope = [&](double T, int C) {
      const double U = 1 - T;
      return 3 * (U * U * (P[1][C] - P[0][C]) + 2 * U * T * (P[2][C] - P[1][C]) + T * T * (P[3][C] - P[2][C]));
    };
    for (int I = 0; I < N; ++I) {
      const double T0 = double(I) / N, T1 = double(I + 1) / N, H = (T1 - T0) / 3;
      double Q[2], E[2];
      for (int C = 0; C < 2; ++C) {
        // The last piece ends on the given end point itself, not on a computed one, so that Close
        // can recognise a return to the start by exact comparison.
        const double A = at(T0, C), B = I + 1 == N ? P[3][C] : at(T1, C);
        // C1 and C2 are the control points of this piece as a cubic of its own, a third of its
        // length along the tangents. The quadratic's control point follows from them: for 0, 1, 2,
        // 3 it is (9 - 3) / 4 = 1.5, the middle of the straight line.
        const double C1 = A + slope(T0, C) * H, C2 = B - slope(T1, C) * H;
        Q[C] = (3 * (C1 + C2) - (A + B)) / 4;
        E[C] = B;
      }
      Add(float(Q[0]), float(Q[1]), false);
      Add(float(E[0]), float(E[1]), true);
    }
    FLastX = X, FLastY = Y;
  }
  void Close() override {
    const size_t N = FOut.Points.size();
    if (N == FStart) return;
    // The closing line back to the start is implicit.
    if (N - FStart > 1 && FOut.OnCurve.back() && FOut.Points.back().X == FOut.Points[FStart].X &&
        FOut.Points.back().Y == FOut.Points[FStart].Y) {
      FOut.Points.pop_back();
      FOut.OnCurve.pop_back();
    }
    if (FOut.ContourEnds.size() >= 65535) {
      FOverflow = true;
      return;
    }
    // Stores the index of the contour's last point, so it must follow the removal of a duplicate
    // end point above.
    FOut.ContourEnds.push_back(uint16_t(FOut.Points.size() - 1));
  }

  // The box of the charstring's own points, which holds its curves; the
  // quadratics' computed control points could stray past it by rounding.
  float Box[4] = {0, 0, 0, 0};
  bool HasBox = false;

private:
  void Bound(float X, float Y) {
    // The first point sets both corners, otherwise the initial zeros would pull the origin into
    // every box.
    if (!HasBox) {
      Box[0] = Box[2] = X, Box[1] = Box[3] = Y;
      HasBox = true;
      return;
    }
    Box[0] = std::min(Box[0], X), Box[1] = std::min(Box[1], Y);
    Box[2] = std::max(Box[2], X), Box[3] = std::max(Box[3], Y);
  }
  void Add(float X, float Y, bool On) {
    // Points over the limit are dropped and flagged. Points and OnCurve grow together and must
    // stay equally long.
    if (FOut.Points.size() >= CffOutlines::MaxPoints) {
      FOverflow = true;
      return;
    }
    FOut.Points.push_back({X, Y});
    FOut.OnCurve.push_back(On ? 1 : 0);
  }
  FontOutline& FOut;
  size_t FStart = 0;
  double FLastX = 0, FLastY = 0;
  bool FOverflow = false;
};

}  // namespace

bool CffOutlines::Outline(uint32_t Glyph, FontOutline& Out) const {
  Out.Clear();
  QuadraticSink S(Out);
  if (!Path(Glyph, S) || S.Overflowed()) {
    Out.Clear();
    return false;
  }
  // A glyph that draws nothing, such as a space, is a success with no points.
  if (Out.Points.empty() || !S.HasBox) return true;
  auto clampInt = [](double V) { return int32_t(std::clamp(V, -1e9, 1e9)); };
  // Rounds outwards so that the integer box still holds the outline: -3.2 becomes -4 and 10.1
  // becomes 11. The clamp comes before the cast, which would be undefined for values beyond an
  // int32_t.
  Out.XMin = clampInt(std::floor(S.Box[0])), Out.XMax = clampInt(std::ceil(S.Box[2]));
  Out.YMin = clampInt(std::floor(S.Box[1])), Out.YMax = clampInt(std::ceil(S.Box[3]));
  return true;
}
