/*
 * Assembles small CFF tables in memory from operands and operator bytes, loads them with
 * CffOutlines and compares what comes out with paths worked out by hand. Draw is the common route
 * for single glyphs: table, load, Path into a Recorder, then one string that holds either the path
 * or the reason there is none. The damage, tolerance and face tests call the reader directly,
 * since they need other results than a path string. Table bytes stay in a local for as long as the
 * outlines made from them are used.
 */
#include "FontCffTestUtil.h"
#include "platform/fontcache/FontEngine.h"
#include "platform/fontcache/TrueType.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

// The CFF outline reader on small tables built here: what each operator
// draws, subroutines, widths and hints read past, limits, damaged tables.

using namespace cfftest;

namespace {

// Operators above 255 are the two-byte ones, with the escape byte 12 in the high half: Flex is
// 0x0C23, the bytes 12 and 35.
constexpr int RMove = 21, HMove = 22, VMove = 4, RLine = 5, HLine = 6, VLine = 7, RRCurve = 8, CallSubr = 10,
              Return = 11, EndChar = 14, HStem = 1, HintMask = 19, RCurveLine = 24, RLineCurve = 25, VVCurve = 26,
              HHCurve = 27, CallGSubr = 29, VHCurve = 30, HVCurve = 31, Flex = 0x0C00 | 35, HFlex = 0x0C00 | 34,
              HFlex1 = 0x0C00 | 36, Flex1 = 0x0C00 | 37, Add = 0x0C00 | 10, Dup = 0x0C00 | 27;

// Returns the recorded path, "refused" when the charstring fails, or "unreadable" when the table
// does not load. Ok is written only after a successful load, so a caller must set it beforehand to
// tell the last case apart.
std::string Draw(const Bytes& Glyph, const std::vector<Bytes>& Local = {}, const std::vector<Bytes>& Global = {},
                 bool* Ok = nullptr) {
  const Bytes T = Table({Glyph}, Local, Global);
  auto C = CffOutlines::Load(FontSpan(T.data(), T.size()), 1000);
  if (!C) return "unreadable";
  Recorder R;
  const bool Drawn = C->Path(0, R);
  if (Ok) *Ok = Drawn;
  return Drawn ? R.Text : "refused";
}

}  // namespace

// Compares whole path strings, so a wrong coordinate, a missing Z and a refusal all show up as a
// mismatch, and one failing case does not stop the others.
TEST(FontCff, EachOperatorDrawsWhatItSays) {
  struct Case {
    const char* Name;
    Bytes Code;
    const char* Drawn;
  };
  // Operands are relative to the current point, the expected text is absolute. In the hv case 10
  // 20 30 40 gives (10,0), (30,30), (30,70); 50 60 70 80 then starts vertically, giving (30,120),
  // (90,190), and ends at x 170 with the spare 9 added to y: 199. A width shows as one operand too
  // many: 500 before two rmoveto operands, or five before hstem. Those two stems also fix the hint
  // mask at one byte, 0xC0, which must not be run as an operator.
  const Case Cases[] = {
      {"lines", Cat({Cs({10, 20}, RMove), Cs({100, 0, 0, 50}, RLine), Cs({-100}, HLine), Cs({}, EndChar)}),
       "M 10 20;L 110 20;L 110 70;L 10 70;Z;"},
      {"alternating lines", Cat({Cs({5}, HMove), Cs({10, 20, 30}, HLine), Cs({7}, VMove), Cs({1, 2}, VLine),
                                 Cs({}, EndChar)}),
       "M 5 0;L 15 0;L 15 20;L 45 20;Z;M 45 27;L 45 28;L 47 28;Z;"},
      {"a width first", Cat({Cs({500, 10, 20}, RMove), Cs({5, 5}, RLine), Cs({}, EndChar)}), "M 10 20;L 15 25;Z;"},
      {"width before stems and a hint mask",
       Cat({Cs({500, 0, 10, 100, 10}, HStem), Cs({}, HintMask), Bytes{0xC0}, Cs({1, 1}, RMove), Cs({2, 0}, RLine),
            Cs({}, EndChar)}),
       "M 1 1;L 3 1;Z;"},
      {"curves", Cat({Cs({0, 0}, RMove), Cs({10, 0, 10, 10, 0, 10}, RRCurve), Cs({}, EndChar)}),
       "M 0 0;C 10 0 20 10 20 20;Z;"},
      {"hh and vv curves with their odd first operand",
       Cat({Cs({0, 0}, RMove), Cs({5, 10, 20, 30, 40}, HHCurve), Cs({7, 1, 2, 3, 4}, VVCurve), Cs({}, EndChar)}),
       "M 0 0;C 10 5 30 35 70 35;C 77 36 79 39 79 43;Z;"},
      {"hv curves ending with the extra operand",
       Cat({Cs({0, 0}, RMove), Cs({10, 20, 30, 40, 50, 60, 70, 80, 9}, HVCurve), Cs({}, EndChar)}),
       "M 0 0;C 10 0 30 30 30 70;C 30 120 90 190 170 199;Z;"},
      {"vh curves", Cat({Cs({0, 0}, RMove), Cs({10, 20, 30, 40}, VHCurve), Cs({}, EndChar)}),
       "M 0 0;C 0 10 20 40 60 40;Z;"},
      {"curve then line, line then curve",
       Cat({Cs({0, 0}, RMove), Cs({1, 0, 1, 1, 0, 1, 5, 5}, RCurveLine), Cs({5, 0, 0, 1, 1, 0, 1, 1}, RLineCurve),
            Cs({}, EndChar)}),
       "M 0 0;C 1 0 2 1 2 2;L 7 7;L 12 7;C 12 8 13 8 14 9;Z;"},
      {"flex", Cat({Cs({0, 0}, RMove), Cs({10, 5, 10, 5, 10, 0, 10, 0, 10, -5, 10, -5, 50}, Flex), Cs({}, EndChar)}),
       "M 0 0;C 10 5 20 10 30 10;C 40 10 50 5 60 0;Z;"},
      {"hflex comes back to its height",
       Cat({Cs({0, 0}, RMove), Cs({10, 10, 5, 10, 10, 10, 10}, HFlex), Cs({}, EndChar)}),
       "M 0 0;C 10 0 20 5 30 5;C 40 5 50 0 60 0;Z;"},
      {"hflex1 comes back to its height",
       Cat({Cs({0, 0}, RMove), Cs({10, 2, 10, 3, 10, 10, 10, -1, 10}, HFlex1), Cs({}, EndChar)}),
       "M 0 0;C 10 2 20 5 30 5;C 40 5 50 4 60 0;Z;"},
      {"flex1 ends on the axis of its larger extent",
       Cat({Cs({0, 0}, RMove), Cs({10, 1, 10, 1, 10, 0, 10, -1, 10, -1, 10}, Flex1), Cs({}, EndChar)}),
       "M 0 0;C 10 1 20 2 30 2;C 40 1 50 0 60 0;Z;"},
      {"arithmetic keeps its results on the stack",
       Cat({Cs({3, 4}, Add), Cs({}, Dup), Cs({}, RMove), Cs({1, 1}, RLine), Cs({}, EndChar)}), "M 7 7;L 8 8;Z;"},
      {"a move followed by a move only repositions",
       Cat({Cs({5, 5}, RMove), Cs({10, 0}, RMove), Cs({0, 10}, RLine), Cs({}, EndChar)}), "M 15 5;L 15 15;Z;"},
      {"drawing before any move starts at the origin", Cat({Cs({10, 0}, RLine), Cs({}, EndChar)}),
       "M 0 0;L 10 0;Z;"},
      {"no endchar: the data's end closes", Cat({Cs({1, 2}, RMove), Cs({1, 0}, RLine)}), "M 1 2;L 2 2;Z;"},
  };
  for (const Case& C : Cases) EXPECT_EQ(Draw(C.Code), C.Drawn) << C.Name;
}

// Numbers are stored less the bias of 107, so -107 calls entry 0 and -106 entry 1.
TEST(FontCff, SubroutinesWithTheirBiasesShareTheStack) {
  // Local 0 is number -107, global 0 is -107 too (fewer than 1240 entries).
  const std::vector<Bytes> Local = {Cat({Cs({50, 0}, RLine), Cs({}, Return)}), Cat({Cs({-106}, CallGSubr), Cs({}, Return)})};
  // Global 0 draws upwards and local 0 to the right, so looking into the wrong table would change
  // the path.
  const std::vector<Bytes> Global = {Cat({Cs({0, 50}, RLine), Cs({}, Return)}),
                                     Cat({Cs({-107}, CallSubr), Cs({}, Return)})};
  // The first call draws 50 to the right. The second goes local 1, global 1, local 0 and draws the
  // same line again from (50,0), which also needs each return to land in its own caller.
  EXPECT_EQ(Draw(Cat({Cs({0, 0}, RMove), Cs({-107}, CallSubr), Cs({-106}, CallSubr), Cs({}, EndChar)}), Local,
                 Global),
            "M 0 0;L 50 0;L 100 0;Z;")
      << "local 1 calls global 1, which calls local 0";
  // Operands pushed before the call are the subroutine's.
  const std::vector<Bytes> Line = {Cat({Cs({}, RLine), Cs({}, Return)})};
  // The call takes only -107 off the stack and leaves 3 and 4 for the rlineto inside the
  // subroutine.
  EXPECT_EQ(Draw(Cat({Cs({0, 0}, RMove), Cs({3, 4, -107}, CallSubr), Cs({}, EndChar)}), Line), "M 0 0;L 3 4;Z;");
}

// Each charstring sits in an otherwise well-formed table, so the refusal has to come from running
// the glyph and not from loading.
TEST(FontCff, RunawayAndMalformedCharstringsAreRefused) {
  struct Case {
    const char* Name;
    Bytes Code;
    std::vector<Bytes> Local;
  };
  Bytes Deep = Cs({0, 0}, RMove);
  Bytes Overflow;
  // Pushes 0 up to MaxStack, which is exactly one operand more than the reader's limit.
  for (int I = 0; I < CffOutlines::MaxStack + 1; ++I) Num(Overflow, I);
  // The numbers behind some cases: 5 plus the bias 107 asks for entry 112 of an INDEX with one
  // entry; two stems call for one mask byte where the data already ends; byte 28 announces a
  // two-byte value and only one byte follows. The self-calling subroutine has no return, so the
  // reader itself must put an end to it.
  const Case Cases[] = {
      {"a subroutine calling itself", Cat({Cs({-107}, CallSubr), Cs({}, EndChar)}), {Cs({-107}, CallSubr)}},
      {"a subroutine past the INDEX", Cat({Cs({5}, CallSubr), Cs({}, EndChar)}), {Cs({}, Return)}},
      {"a call without subroutines", Cat({Cs({-107}, CallSubr), Cs({}, EndChar)}), {}},
      {"too many operands", Cat({Overflow, Cs({}, EndChar)}), {}},
      {"a reserved operator", Cat({Cs({1, 1}, RMove), Bytes{2}, Cs({}, EndChar)}), {}},
      {"a move without operands", Cat({Cs({}, RMove), Cs({}, EndChar)}), {}},
      {"a hint mask past the end", Cat({Cs({0, 10, 20, 10}, HStem), Cs({}, HintMask)}), {}},
      {"a truncated number", Bytes{28, 1}, {}},
      {"flex short of operands", Cat({Cs({1, 2, 3}, Flex), Cs({}, EndChar)}), {}},
  };
  for (const Case& C : Cases) {
    // Starts as true because Draw leaves it alone when the table does not load: such a case then
    // fails here and does not pass as a refusal.
    bool Ok = true;
    const std::string Drawn = Draw(C.Code, C.Local, {}, &Ok);
    EXPECT_FALSE(Ok) << C.Name << ": " << Drawn;
  }
}

// Apart from the first load there are no expectations on results: the test passes when no call
// crashes and no sanitizer reports.
TEST(FontCff, DamagedTablesNeverReadOutside) {
  // Every prefix and every single-byte change of a small table: each either
  // loads or not, and every glyph of what loads either draws or is refused
  // (the sanitizers of the native build watch the reads).
  const std::vector<Bytes> Glyphs = {
      Cat({Cs({100, 10, 20}, RMove), Cs({1, 2, 3, 4, 5, 6}, RRCurve), Cs({-107}, CallSubr), Cs({}, EndChar)}),
      Cat({Cs({0, 0}, RMove), Cs({-107}, CallGSubr), Cs({}, EndChar)})};
  // One glyph calls the local subroutine and the other the global one, so damage to either INDEX
  // is also met while drawing.
  const Bytes Whole = Table(Glyphs, {Cat({Cs({5, 5}, RLine), Cs({}, Return)})},
                            {Cat({Cs({7, 7}, RLine), Cs({}, Return)})});
  // Runs both Path and Outline on every glyph. The loop includes GlyphCount() itself, an index one
  // past the last glyph, and O is reused so that each outline is written over the one before.
  auto exercise = [](const Bytes& T) {
    auto C = CffOutlines::Load(FontSpan(T.data(), T.size()), 1000);
    if (!C) return;
    FontOutline O;
    for (uint32_t G = 0; G <= C->GlyphCount(); ++G) {
      Recorder R;
      C->Path(G, R);
      C->Outline(G, O);
    }
  };
  // Without this check a table that never loads would let both loops below pass without drawing
  // anything.
  ASSERT_TRUE(CffOutlines::Load(FontSpan(Whole.data(), Whole.size()), 1000));
  for (size_t N = 0; N < Whole.size(); ++N) {
    // A vector of its own for each length, from empty to one byte short, puts the end of the data
    // at the end of an allocation, where a sanitizer notices a read beyond it.
    const Bytes Prefix(Whole.begin(), Whole.begin() + N);
    exercise(Prefix);
  }
  // Besides the extremes and the next value (255 wraps to 0), each byte becomes 12, the escape
  // before a second operator byte, and 28, the start of a three-byte number. Both make the reader
  // want more bytes than the intact table had there.
  for (size_t I = 0; I < Whole.size(); ++I)
    for (uint8_t V : {uint8_t(0), uint8_t(0xFF), uint8_t(Whole[I] + 1), uint8_t(12), uint8_t(28)}) {
      Bytes Changed = Whole;
      Changed[I] = V;
      exercise(Changed);
    }
}

TEST(FontCff, NotACffTable) {
  // In order: no data, a cut header, major version 2, and a version 1 header followed by eight
  // zero bytes, which read as four INDEXes without entries and so give no top DICT.
  const Bytes Cases[] = {{}, {1}, {2, 0, 4, 4, 0, 0}, {1, 0, 4, 4, 0, 0, 0, 0, 0, 0, 0, 0}};
  for (const Bytes& T : Cases) EXPECT_FALSE(CffOutlines::Load(FontSpan(T.data(), T.size()), 1000)) << T.size();
  // One glyph that draws nothing.
  Bytes Empty = Table({Cs({}, EndChar)});
  // The counterpart to the refusals: a glyph with nothing but endchar is a valid table.
  EXPECT_TRUE(CffOutlines::Load(FontSpan(Empty.data(), Empty.size()), 1000));
}

TEST(FontCff, QuadraticContoursStayWithinTheToleranceOfTheCubics) {
  // A quarter circle of radius 1000 and an S-curve, as the reader hands them
  // to the rasteriser.
  const Bytes Glyph = Cat({Cs({0, 0}, RMove), Cs({552, 0, 448, 448, 0, 552}, RRCurve),
                           Cs({0, 900, -1000, -900, 0, 600}, RRCurve), Cs({}, EndChar)});
  const Bytes T = Table({Glyph});
  auto C = CffOutlines::Load(FontSpan(T.data(), T.size()), 1000);
  ASSERT_TRUE(C);
  FontOutline O;
  ASSERT_TRUE(C->Outline(0, O));
  ASSERT_EQ(O.ContourEnds.size(), 1u);
  // Both cubics, sampled finely, against the quadratic pieces sampled finely.
  struct P { double X, Y; };
  // The charstring's relative operands added up: 552 0, 448 448, 0 552 from the origin give
  // (552,0), (1000,448), (1000,1000). Both places must change together.
  const P Cubics[2][4] = {{{0, 0}, {552, 0}, {1000, 448}, {1000, 1000}},
                          {{1000, 1000}, {1000, 1900}, {0, 1000}, {0, 1600}}};
  std::vector<P> Quad;
  const size_t N = O.Points.size();
  // Points alternate between on-curve and control, so each step of two is one quadratic piece.
  // With five points the pieces are 0-1-2 and 2-3-4; the last point only ends a piece, and the
  // straight closing side is not sampled.
  for (size_t I = 0; I + 1 < N; I += 2) {
    ASSERT_TRUE(O.OnCurve[I]);
    ASSERT_FALSE(O.OnCurve[I + 1]);
    const FontPoint A = O.Points[I], Q = O.Points[I + 1], B = O.Points[(I + 2) % N];
    for (int K = 0; K <= 1024; ++K) {
      const double S = K / 1024.0, U = 1 - S;
      Quad.push_back({U * U * A.X + 2 * U * S * Q.X + S * S * B.X, U * U * A.Y + 2 * U * S * Q.Y + S * S * B.Y});
    }
  }
  double Worst = 0;
  for (const auto& Cu : Cubics)
    for (int K = 0; K <= 256; ++K) {
      const double S = K / 256.0, U = 1 - S;
      const double X = U * U * U * Cu[0].X + 3 * U * U * S * Cu[1].X + 3 * U * S * S * Cu[2].X + S * S * S * Cu[3].X;
      const double Y = U * U * U * Cu[0].Y + 3 * U * U * S * Cu[1].Y + 3 * U * S * S * Cu[2].Y + S * S * S * Cu[3].Y;
      double Best = 1e9;
      // Takes the distance to the nearest sample on any piece, so the test does not depend on how
      // many quadratics a cubic was split into.
      for (const P& Q : Quad) Best = std::min(Best, std::hypot(Q.X - X, Q.Y - Y));
      Worst = std::max(Worst, Best);
    }
  // Distances go to sample points and not to the curve between them, so they come out slightly too
  // large.
  EXPECT_LT(Worst, CffOutlines::CubicTolerance + 0.3) << "within the tolerance, plus the sampling step";
  EXPECT_EQ(O.XMin, 0);
  EXPECT_EQ(O.XMax, 1000);
  EXPECT_EQ(O.YMin, 0);
}

// Goes through a whole font file image, so the character map, the advances and the choice of the
// PostScript outline reader are covered together.
TEST(FontCff, AFaceWithPostScriptOutlinesReadsAndDraws) {
  auto Face = TrueTypeFace::Load(TinyPostScriptFont());
  ASSERT_TRUE(Face);
  EXPECT_EQ(Face->GlyphCount(), 5u);
  EXPECT_EQ(Face->GlyphIndex('A'), 1u);
  EXPECT_EQ(Face->Advance(1), 600);
  FontOutline Square, ThroughSubr, Ring;
  ASSERT_TRUE(Face->Outline(1, Square));
  ASSERT_TRUE(Face->Outline(2, ThroughSubr));
  // Glyph 2 draws through a subroutine and must end up with as many points as glyph 1.
  EXPECT_EQ(Square.Points.size(), ThroughSubr.Points.size());
  EXPECT_EQ(Square.XMin, 0);
  EXPECT_EQ(Square.XMax, 500);
  EXPECT_EQ(Square.YMax, 700);
  ASSERT_TRUE(Face->Outline(3, Ring));
  EXPECT_EQ(Ring.ContourEnds.size(), 2u);
  FontOutline None;
  // A blank glyph succeeds with an empty outline, while index 5 in a font of five glyphs fails.
  // Callers can tell the two apart only by the return value.
  EXPECT_TRUE(Face->Outline(0, None));
  EXPECT_TRUE(None.Empty());
  EXPECT_FALSE(Face->Outline(5, None));
  // Drawn: the square's ink covers its box, 500 x 700 units at 10 px per 1000.
  TQFParams P;
  P.Height = 10;
  // The face is moved into the strike, so every check that uses Face has to come before this line.
  FontStrike Strike(std::shared_ptr<const FontFace>(std::move(Face)), P);
  std::vector<uint8_t> Text, Halo;
  FontGlyphBitmap B;
  Strike.Render(1, 0, Text, Halo, B);
  int Inked = 0;
  for (uint8_t V : Text) Inked += V > 128;
  EXPECT_GE(B.Width, 5);
  EXPECT_GE(B.Height, 7);
  // Full ink would be 5 x 7 = 35 pixels; the lower bound leaves room for softened edges.
  EXPECT_GE(Inked, 20);
}
