/*
 * Turns glyph source text into the binary image that GlyphFontFace::Load reads. A first pass
 * parses line by line, switching between header lines and the lines of the current glyph, and
 * collects each shape as contours in a map keyed by character code. Shape helpers build the points
 * and Orient fixes their direction, which decides whether a contour fills or cuts. Only when the
 * whole source has parsed does a second pass write the header, the directory and the outlines.
 */
#include "GlyphFont.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <sstream>

// The .cvglyphs compiler: one line, one command; shapes become quadratic
// contours in font units. Deterministic, so the compiled binaries in assets/
// can be checked against their sources byte for byte.

namespace {

// P and On run in parallel, one flag per point, 1 for on the curve and 0 for a quadratic control
// point. The closing edge from last point to first is implied.
struct Contour {
  std::vector<FontPoint> P;
  std::vector<uint8_t> On;
};

struct Glyph {
  uint32_t Code = 0;
  int32_t Advance = 0;
  std::vector<Contour> Contours;
};

// Shoelace sum over all points, control points included. The square (0,0), (0,10), (10,10), (10,0)
// gives -100, so it is clockwise.
double Area(const Contour& C) {
  double A = 0;
  for (size_t I = 0, N = C.P.size(); I < N; ++I) {
    const FontPoint &P = C.P[I], &Q = C.P[(I + 1) % N];
    A += double(P.X) * Q.Y - double(Q.X) * P.Y;
  }
  return A / 2;  // positive: anticlockwise with y up
}

// Needs at least one point. Points and flags are reversed alike, so each flag stays with its point
// and each control point stays between the same two neighbours.
void Orient(Contour& C, bool Clockwise) {
  if ((Area(C) < 0) != Clockwise) {
    // Reverse, keeping the first point first so the output is stable.
    std::reverse(C.P.begin() + 1, C.P.end());
    std::reverse(C.On.begin() + 1, C.On.end());
  }
}

Contour Polygon(const std::vector<FontPoint>& Points) {
  Contour C;
  C.P = Points;
  C.On.assign(Points.size(), 1);
  return C;
}

Contour Circle(double Cx, double Cy, double R) {
  Contour C;
  // K puts each control point where the tangents at the two arc ends meet, which keeps the joins
  // smooth. For R = 100 the control points lie about 108.24 from the centre.
  const double Pi = 3.14159265358979323846, K = 1 / std::cos(Pi / 8);
  for (int I = 0; I < 8; ++I) {
    double A = -I * Pi / 4, M = A - Pi / 8;  // clockwise
    C.P.push_back({float(Cx + R * std::cos(A)), float(Cy + R * std::sin(A))});
    C.On.push_back(1);
    C.P.push_back({float(Cx + R * K * std::cos(M)), float(Cy + R * K * std::sin(M))});
    C.On.push_back(0);
  }
  return C;
}

// A stadium from (X0, Y0) to (X1, Y1) of radius R, one contour: two half
// circles of four 45-degree quadratic arcs joined by straight sides.
Contour Capsule(double X0, double Y0, double X1, double Y1, double R) {
  const double Pi = 3.14159265358979323846, K = 1 / std::cos(Pi / 8);
  double Base = std::atan2(Y1 - Y0, X1 - X0);
  Contour C;
  // Adds a half circle anticlockwise from angle From: five on-curve points with four control
  // points between them, so a capsule has 18 points.
  auto Half = [&](double Cx, double Cy, double From) {
    for (int I = 0; I <= 4; ++I) {
      double A = From + I * Pi / 4;
      if (I) {
        double M = A - Pi / 8;
        C.P.push_back({float(Cx + R * K * std::cos(M)), float(Cy + R * K * std::sin(M))});
        C.On.push_back(0);
      }
      C.P.push_back({float(Cx + R * std::cos(A)), float(Cy + R * std::sin(A))});
      C.On.push_back(1);
    }
  };
  // For a bar running left to right Base is 0: the first half goes from -90 to 90 degrees around
  // the right end, the second from 90 to 270 around the left. The straight sides come from the
  // implied edges between the halves.
  Half(X1, Y1, Base - Pi / 2);
  Half(X0, Y0, Base + Pi / 2);
  return C;
}

// Builds a line from separate overlapping pieces, a rectangle per segment and a circle per point,
// all turned the same way so that the non-zero rule merges them. Three distinct points give two
// rectangles and three circles, 56 points in all.
void Stroke(const std::vector<FontPoint>& Line, double W, std::vector<Contour>& Out, bool Hole) {
  const double H = W / 2;
  for (size_t I = 0; I + 1 < Line.size(); ++I) {
    double X0 = Line[I].X, Y0 = Line[I].Y, X1 = Line[I + 1].X, Y1 = Line[I + 1].Y;
    double Dx = X1 - X0, Dy = Y1 - Y0, L = std::sqrt(Dx * Dx + Dy * Dy);
    // A repeated point has no direction and would divide by zero; its circle is still drawn below.
    if (L <= 0) continue;
    double Nx = -Dy / L * H, Ny = Dx / L * H;
    Contour C = Polygon({{float(X0 + Nx), float(Y0 + Ny)},
                         {float(X1 + Nx), float(Y1 + Ny)},
                         {float(X1 - Nx), float(Y1 - Ny)},
                         {float(X0 - Nx), float(Y0 - Ny)}});
    Orient(C, !Hole);
    Out.push_back(C);
  }
  for (const FontPoint& P : Line) {
    Contour C = Circle(P.X, P.Y, H);
    Orient(C, !Hole);
    Out.push_back(C);
  }
}

bool ParseCode(const std::string& S, uint32_t& Code) {
  // A quoted character is exactly one byte. A space or '#' cannot be quoted, since lines are cut
  // at '#' and split at blanks first; write 32 or 35 instead.
  if (S.size() == 3 && S[0] == '\'' && S[2] == '\'') return Code = uint8_t(S[1]), true;
  char* End = nullptr;
  if (S.size() > 2 && (S[0] == 'U' || S[0] == 'u') && S[1] == '+') {
    Code = uint32_t(std::strtoul(S.c_str() + 2, &End, 16));
  } else {
    Code = uint32_t(std::strtoul(S.c_str(), &End, 10));
  }
  return End && *End == 0 && !S.empty() && Code <= 0x10FFFF;
}

// Low byte first, as Load reads it; bits above the sixteenth are dropped.
void Put16(std::vector<uint8_t>& B, uint32_t V) {
  B.push_back(uint8_t(V));
  B.push_back(uint8_t(V >> 8));
}
void Put32(std::vector<uint8_t>& B, uint32_t V) {
  Put16(B, V & 0xFFFF);
  Put16(B, V >> 16);
}
void Set32(std::vector<uint8_t>& B, size_t At, uint32_t V) {
  for (int I = 0; I < 4; ++I) B[At + I] = uint8_t(V >> (8 * I));
}

}  // namespace

// On failure returns false with the reason in Error. A source error leaves Image untouched,
// because writing starts only after parsing.
bool CompileGlyphFont(std::string_view Source, std::vector<uint8_t>& Image, std::string& Error) {
  // These are defaults for values the source omits, and the keys are also the header words
  // accepted below.
  std::map<std::string, int32_t> Header{{"em", 1600},       {"ascender", 1400}, {"descender", -200},
                                        {"xheight", 1000},  {"capheight", 1400}, {"grid", 100}};
  // The ordered map yields the strictly rising codes that Load demands, and its elements do not
  // move on insertion, so Current stays valid.
  std::map<uint32_t, Glyph> Glyphs;
  Glyph* Current = nullptr;
  Contour Open;
  bool HaveOpen = false;
  std::istringstream In{std::string(Source)};
  std::string Line;
  int LineNo = 0;
  auto Fail = [&](const std::string& Why) {
    Error = "line " + std::to_string(LineNo) + ": " + Why;
    return false;
  };
  while (std::getline(In, Line)) {
    ++LineNo;
    if (size_t Hash = Line.find('#'); Hash != std::string::npos) Line.erase(Hash);
    std::istringstream L(Line);
    std::vector<std::string> W;
    for (std::string T; L >> T;) W.push_back(T);
    if (W.empty()) continue;
    std::vector<double> N;
    bool Hole = false;
    size_t First = 1;
    std::string Cmd = W[0];
    if (Cmd == "hole" && W.size() > 1) {
      Hole = true;
      Cmd = W[1];
      First = 2;
    }
    auto Numbers = [&](size_t From) {
      N.clear();
      for (size_t I = From; I < W.size(); ++I) {
        char* End = nullptr;
        double V = std::strtod(W[I].c_str(), &End);
        // The whole word must be a number: "12x" fails. With no words left the list is empty and
        // the count checks below reject it.
        if (!End || *End) return false;
        N.push_back(V);
      }
      return true;
    };
    if (!Current) {
      if (Cmd == "glyph") {
        uint32_t Code;
        if (W.size() != 4 || W[2] != "advance" || !ParseCode(W[1], Code)) return Fail("glyph CODE advance N");
        if (Glyphs.count(Code)) return Fail("glyph defined twice");
        Current = &Glyphs[Code];
        Current->Code = Code;
        Current->Advance = std::atoi(W[3].c_str());
        continue;
      }
      if (Header.count(Cmd) && W.size() == 2) {
        Header[Cmd] = std::atoi(W[1].c_str());
        continue;
      }
      if (Cmd == "font") continue;
      return Fail("unknown header line");
    }
    if (Cmd == "end") {
      if (HaveOpen) return Fail("contour not closed");
      Current = nullptr;
      continue;
    }
    if (!Numbers(First)) return Fail("numbers expected");
    auto& Out = Current->Contours;
    auto Want = [&](size_t Count) { return N.size() == Count; };
    if (Cmd == "move") {
      if (!Want(2) || HaveOpen) return Fail("move X Y");
      // The open contour is kept apart from the finished ones, so complete shapes may be added
      // before it is closed.
      Open = Contour{};
      Open.P.push_back({float(N[0]), float(N[1])});
      Open.On.push_back(1);
      HaveOpen = true;
    } else if (Cmd == "line") {
      if (!Want(2) || !HaveOpen) return Fail("line X Y after move");
      Open.P.push_back({float(N[0]), float(N[1])});
      Open.On.push_back(1);
    } else if (Cmd == "quad") {
      if (!Want(4) || !HaveOpen) return Fail("quad CX CY X Y after move");
      Open.P.push_back({float(N[0]), float(N[1])});
      Open.On.push_back(0);
      Open.P.push_back({float(N[2]), float(N[3])});
      Open.On.push_back(1);
    } else if (Cmd == "close") {
      if (!HaveOpen || Open.P.size() < 3) return Fail("close needs a contour of three points");
      // Drops a final point that repeats the start, since the closing edge is implied. If a quad
      // ended there, its control point is now last and the curve closes onto the first point.
      if (Open.P.back().X == Open.P[0].X && Open.P.back().Y == Open.P[0].Y) {
        Open.P.pop_back();
        Open.On.pop_back();
      }
      // Raw contours keep the direction they were drawn in; only "hole close" forces
      // anticlockwise. The word has no effect on move, line or quad.
      if (Hole) Orient(Open, false);
      Out.push_back(Open);
      HaveOpen = false;
    } else if (Cmd == "rect") {
      if (!Want(4)) return Fail("rect X0 Y0 X1 Y1");
      // Opposite corners may come in any order, because Orient settles the direction afterwards.
      Contour C = Polygon({{float(N[0]), float(N[1])}, {float(N[0]), float(N[3])}, {float(N[2]), float(N[3])},
                           {float(N[2]), float(N[1])}});
      Orient(C, !Hole);
      Out.push_back(C);
    } else if (Cmd == "circle") {
      if (!Want(3)) return Fail("circle CX CY R");
      Contour C = Circle(N[0], N[1], N[2]);
      Orient(C, !Hole);
      Out.push_back(C);
    } else if (Cmd == "ring") {
      if (!Want(4) || N[3] <= 0 || N[3] >= N[2]) return Fail("ring CX CY R W");
      // The inner circle runs against the outer one and so cuts it: R = 100 and W = 20 leave a
      // band from 80 to 100. For a hole both directions flip.
      Contour C = Circle(N[0], N[1], N[2]), D = Circle(N[0], N[1], N[2] - N[3]);
      Orient(C, !Hole);
      Orient(D, Hole);
      Out.push_back(C);
      Out.push_back(D);
    } else if (Cmd == "capsule") {
      if (!Want(5) || N[4] <= 0) return Fail("capsule X0 Y0 X1 Y1 R");
      Contour C = Capsule(N[0], N[1], N[2], N[3], N[4]);
      Orient(C, !Hole);
      Out.push_back(C);
    } else if (Cmd == "poly") {
      if (N.size() < 6 || N.size() % 2) return Fail("poly X Y X Y X Y ...");
      std::vector<FontPoint> P;
      for (size_t I = 0; I < N.size(); I += 2) P.push_back({float(N[I]), float(N[I + 1])});
      Contour C = Polygon(P);
      Orient(C, !Hole);
      Out.push_back(C);
    } else if (Cmd == "stroke") {
      // The width plus at least two coordinate pairs, so the count is always odd.
      if (N.size() < 5 || N.size() % 2 == 0) return Fail("stroke W X Y X Y ...");
      std::vector<FontPoint> P;
      for (size_t I = 1; I < N.size(); I += 2) P.push_back({float(N[I]), float(N[I + 1])});
      Stroke(P, N[0], Out, Hole);
    } else if (Cmd == "arc") {
      if (!Want(6)) return Fail("arc CX CY R A0 A1 W");
      const double Pi = 3.14159265358979323846;
      // Steps span at most 10 degrees, with at least two steps: 0 to 90 gives 9 steps and 10
      // points, 0 to 45 gives 5 steps of 9 degrees. When A1 is below A0 the arc runs clockwise.
      int Steps = std::max(2, int(std::ceil(std::fabs(N[4] - N[3]) / 10)));
      std::vector<FontPoint> P;
      for (int I = 0; I <= Steps; ++I) {
        double A = (N[3] + (N[4] - N[3]) * I / Steps) * Pi / 180;
        P.push_back({float(N[0] + N[2] * std::cos(A)), float(N[1] + N[2] * std::sin(A))});
      }
      Stroke(P, N[5], Out, Hole);
    } else {
      return Fail("unknown command " + Cmd);
    }
  }
  if (Current) return Fail("glyph without end");

  Image.clear();
  for (char C : {'C', 'V', 'F', '1'}) Image.push_back(uint8_t(C));
  Put16(Image, 1);
  Put16(Image, uint32_t(Header["em"]));
  Put16(Image, uint32_t(uint16_t(int16_t(Header["ascender"]))));
  Put16(Image, uint32_t(uint16_t(int16_t(Header["descender"]))));
  Put16(Image, uint32_t(uint16_t(int16_t(Header["xheight"]))));
  Put16(Image, uint32_t(uint16_t(int16_t(Header["capheight"]))));
  Put16(Image, uint32_t(Header["grid"]));
  Put16(Image, uint32_t(Glyphs.size()));
  // Pads the header to the 24 bytes after which Load expects the directory.
  Put32(Image, 0);
  size_t Directory = Image.size();
  // The directory is reserved first so that outlines can be appended behind it and their offsets
  // filled in. With two glyphs the first outline starts at 24 + 2 * 12 = 48.
  Image.resize(Directory + Glyphs.size() * 12);
  size_t I = 0;
  for (auto& [Code, G] : Glyphs) {
    size_t Points = 0;
    for (auto& C : G.Contours) Points += C.P.size();
    // Contour counts and end indices are stored in 16 bits.
    if (Points > 65535 || G.Contours.size() > 65535) return Error = "glyph too large", false;
    size_t R = Directory + I * 12;
    Set32(Image, R, Code);
    Image[R + 4] = uint8_t(G.Advance);
    Image[R + 5] = uint8_t(G.Advance >> 8);
    Image[R + 6] = uint8_t(G.Contours.size());
    Image[R + 7] = uint8_t(G.Contours.size() >> 8);
    Set32(Image, R + 8, G.Contours.empty() ? 0 : uint32_t(Image.size()));
    size_t End = 0;
    for (auto& C : G.Contours) {
      // Ends accumulate across the glyph: contours of 4 and 16 points store 3 and 19.
      End += C.P.size();
      Put16(Image, uint32_t(End - 1));
    }
    for (auto& C : G.Contours)
      for (auto& P : C.P) {
        // Shapes built with sines and cosines have fractional points; they are rounded to whole
        // font units only here.
        Put16(Image, uint16_t(int16_t(std::lround(P.X))));
        Put16(Image, uint16_t(int16_t(std::lround(P.Y))));
      }
    // Flags go after all coordinates, where Outline looks for them. A rectangle thus takes 2 + 16
    // + 4 = 22 bytes, and nothing is padded between glyphs.
    for (auto& C : G.Contours) Image.insert(Image.end(), C.On.begin(), C.On.end());
    ++I;
  }
  return true;
}
