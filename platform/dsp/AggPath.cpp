#include "platform/dsp/AggPath.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace {

constexpr double Pi = 3.14159265358979323846;
// Enough for any visible curve; huge ones become visibly polygonal, never slow.
constexpr int32_t MaxCurveSteps = 1 << 14;

inline bool Finite(double V) { return std::isfinite(V); }
template <class... T>
inline bool Finite(double V, T... Rest) {
  return std::isfinite(V) && Finite(Rest...);
}

int32_t StepsFor(double Need) {
  if (!(Need > 1)) return 1;
  if (Need >= MaxCurveSteps) return MaxCurveSteps;
  return int32_t(std::ceil(Need));
}

// Angle step whose chord stays within Tol of a circle of radius R.
double ArcStep(double R, double Tol) {
  if (!(R > Tol)) return Pi / 2;
  return 2.0 * std::acos(1.0 - Tol / R);
}

bool HullOutside(const TAggPointD* P, int N, const TAggBox* Visible) {
  if (!Visible) return false;
  double MinX = P[0].X, MaxX = P[0].X, MinY = P[0].Y, MaxY = P[0].Y;
  for (int I = 1; I < N; ++I) {
    MinX = std::min(MinX, P[I].X);
    MaxX = std::max(MaxX, P[I].X);
    MinY = std::min(MinY, P[I].Y);
    MaxY = std::max(MaxY, P[I].Y);
  }
  return MaxX < Visible->Left - 1 || MinX > Visible->Right + 1 || MaxY < Visible->Top - 1 ||
         MinY > Visible->Bottom + 1;
}

double Dist(TAggPointD A) { return std::sqrt(A.X * A.X + A.Y * A.Y); }

// Room for a curve's N inner points, written in place: no check per point.
// An inner point that repeats its neighbour is an edge of no height to a
// fill, and the stroker drops it.
[[gnu::always_inline]] inline TAggPointD* Room(TAggPolygons& Out, size_t N) {
  const size_t Old = Out.Points.size();
  Out.Points.resize(Old + N);
  return Out.Points.data() + Old;
}

// The inner points of a cubic whose hull is visible, written after its start
// point; its end point is the caller's.
void CubicInner(const TAggPointD* P, double Tol, TAggPolygons& Out) {
  // Chord error of n uniform steps is at most 3/4 max|second difference| / n^2.
  const TAggPointD D1{P[0].X - 2 * P[1].X + P[2].X, P[0].Y - 2 * P[1].Y + P[2].Y};
  const TAggPointD D2{P[1].X - 2 * P[2].X + P[3].X, P[1].Y - 2 * P[2].Y + P[3].Y};
  const double M = std::max(Dist(D1), Dist(D2));
  auto Bez = [&](double U) {
    const double V = 1 - U, A = V * V * V, B = 3 * U * V * V, D = 3 * U * U * V, E = U * U * U;
    return TAggPointD{A * P[0].X + B * P[1].X + D * P[2].X + E * P[3].X,
                      A * P[0].Y + B * P[1].Y + D * P[2].Y + E * P[3].Y};
  };
  // The inner points for second differences of size MUse. With Check,
  // every chord is held to the tolerance by the part of B'' across it
  // (n . B'' at its ends bounds its sag, B'' being linear), and false
  // with nothing written when one errs more.
  auto Emit = [&](double MUse, bool Check) {
    const size_t Mark = Out.Points.size();
    const int32_t N0 = StepsFor(std::sqrt(0.75 * MUse / Tol));
    double Limit, H;
    if (N0 <= 6) {
      H = 1.0 / N0;
      TAggPointD* Q = Room(Out, size_t(N0 - 1));
      for (int32_t I = 1; I < N0; ++I) *Q++ = Bez(double(I) / N0);
      Limit = Tol * 8 / (6 * H * H);  // sag 6 |n.D| h^2 / 8
    } else {
      // A chord of step h falls inside the curve by B''(t) h^2 / 8 at its
      // middle, B'' = 6 ((1 - t) D1 + t D2). Every inner point moved out
      // by half of that (B'' is linear in t: the chords' middles move by
      // the same half) leaves the error both ways, at most
      // 6 max|D| h^2 / 16; the ends stay on the curve, so the first and
      // last steps are halved to keep to that bound. Fewer points than
      // chords inside the curve, for the same tolerance.
      const int32_t N = StepsFor(std::sqrt(0.375 * MUse / Tol));
      H = 1.0 / N;
      const double Push = 0.375 * H * H;
      TAggPointD* Q = Room(Out, size_t(N + 1));
      *Q++ = Bez(H / 2);
      // The inner points by forward differences of B(t) = A t^3 + B t^2 + C t + P0,
      // less the push, which is linear in t: Push (D1 + t (D2 - D1)).
      const double AX = P[3].X - 3 * P[2].X + 3 * P[1].X - P[0].X, AY = P[3].Y - 3 * P[2].Y + 3 * P[1].Y - P[0].Y;
      const double BX = 3 * D1.X, BY = 3 * D1.Y, CX = 3 * (P[1].X - P[0].X), CY = 3 * (P[1].Y - P[0].Y);
      const double H2 = H * H, H3 = H2 * H;
      double X = P[0].X - Push * D1.X, Y = P[0].Y - Push * D1.Y;
      double DX = AX * H3 + BX * H2 + CX * H - Push * H * (D2.X - D1.X);
      double DY = AY * H3 + BY * H2 + CY * H - Push * H * (D2.Y - D1.Y);
      double DDX = 6 * AX * H3 + 2 * BX * H2, DDY = 6 * AY * H3 + 2 * BY * H2;
      const double D3X = 6 * AX * H3, D3Y = 6 * AY * H3;
      for (int32_t I = 1; I < N; ++I) {
        X += DX, Y += DY;
        DX += DDX, DY += DDY;
        DDX += D3X, DDY += D3Y;
        *Q++ = {X, Y};
      }
      *Q++ = Bez(1 - H / 2);
      Limit = Tol * 16 / (6 * H * H);  // error 6 |n.D| h^2 / 16 both ways (half steps err less)
    }
    if (!Check) return true;
    // Chords from P0 through the new points to P3, with their ends'
    // parameters. D x c is linear in the parameter: D1 x c + u (D2 - D1) x c.
    const TAggPointD* Pts = Out.Points.data() + Mark;
    const size_t K = Out.Points.size() - Mark;
    const double L2 = Limit * Limit, GX = D2.X - D1.X, GY = D2.Y - D1.Y;
    auto Fits = [&](TAggPointD A, TAggPointD B, double UA, double UB) {
      const double CX = B.X - A.X, CY = B.Y - A.Y, Room2 = L2 * (CX * CX + CY * CY);
      const double C0 = D1.X * CY - D1.Y * CX, CG = GX * CY - GY * CX;
      const double EA = C0 + UA * CG, EB = C0 + UB * CG;
      return EA * EA <= Room2 && EB * EB <= Room2;
    };
    // Every chord is tested (they nearly always fit): no branch per chord.
    bool Ok = true;
    if (K == 0) {
      Ok = Fits(P[0], P[3], 0.0, 1.0);
    } else if (N0 <= 6) {
      // Point I at I h.
      Ok = Fits(P[0], Pts[0], 0.0, H);
      for (size_t I = 1; I < K; ++I) Ok &= Fits(Pts[I - 1], Pts[I], double(I) * H, double(I + 1) * H);
      Ok &= Fits(Pts[K - 1], P[3], double(K) * H, 1.0);
    } else {
      // Half steps at both ends: h / 2, h, 2 h, ..., 1 - h / 2.
      Ok = Fits(P[0], Pts[0], 0.0, H / 2);
      double UA = H / 2;
      for (size_t I = 1; I + 1 < K; ++I) {
        const double UB = double(I) * H;
        Ok &= Fits(Pts[I - 1], Pts[I], UA, UB);
        UA = UB;
      }
      Ok &= Fits(Pts[K - 2], Pts[K - 1], UA, 1 - H / 2);
      Ok &= Fits(Pts[K - 1], P[3], 1 - H / 2, 1.0);
    }
    if (!Ok) Out.Points.resize(Mark);
    return Ok;
  };
  // The part of B'' along the curve only spaces the points: where it is
  // most of M (a corner whose control points hug its ends), fewer
  // steps, estimated from the part across the curve at five places
  // (with room to spare) and checked chord by chord; curves of a few
  // steps are not worth the estimate.
  bool Done = false;
  if (0.75 * M > 4 * Tol) {
    double Part[5];
    for (int32_t K = 0; K <= 4; ++K) {
      const double U = K * 0.25, V = 1 - U;
      const double TX = V * V * (P[1].X - P[0].X) + 2 * U * V * (P[2].X - P[1].X) + U * U * (P[3].X - P[2].X);
      const double TY = V * V * (P[1].Y - P[0].Y) + 2 * U * V * (P[2].Y - P[1].Y) + U * U * (P[3].Y - P[2].Y);
      const double EX = V * D1.X + U * D2.X, EY = V * D1.Y + U * D2.Y, L = TX * TX + TY * TY;
      const double Cross = EX * TY - EY * TX;
      Part[K] = L > 0 ? Cross * Cross / L : EX * EX + EY * EY;
    }
    const double Across = std::sqrt(std::max({Part[0], Part[1], Part[2], Part[3], Part[4]}));
    if (1.5 * Across < 0.7 * M) Done = Emit(1.5 * Across, true);
  }
  if (!Done) Emit(M, false);
}

}  // namespace

// --- Affine ---

TAggAffine TAggAffine::Then(const TAggAffine& M) const {
  TAggAffine R;
  R.A = M.A * A + M.C * B;
  R.B = M.B * A + M.D * B;
  R.C = M.A * C + M.C * D;
  R.D = M.B * C + M.D * D;
  R.E = M.A * E + M.C * F + M.E;
  R.F = M.B * E + M.D * F + M.F;
  return R;
}

bool TAggAffine::Invert(TAggAffine& Out) const {
  double Det = A * D - B * C;
  if (Det == 0 || !Finite(Det)) return false;
  double I = 1.0 / Det;
  Out.A = D * I;
  Out.B = -B * I;
  Out.C = -C * I;
  Out.D = A * I;
  Out.E = -(Out.A * E + Out.C * F);
  Out.F = -(Out.B * E + Out.D * F);
  return Finite(Out.A, Out.B, Out.C, Out.D, Out.E, Out.F);
}

TAggAffine TAggAffine::Rotation(double Angle) {
  TAggAffine R;
  double S = std::sin(Angle), C = std::cos(Angle);
  R.A = C;
  R.B = S;
  R.C = -S;
  R.D = C;
  return R;
}

TAggAffine TAggAffine::Translation(double DX, double DY) {
  TAggAffine R;
  R.E = DX;
  R.F = DY;
  return R;
}

TAggAffine TAggAffine::Scaling(double SX, double SY) {
  TAggAffine R;
  R.A = SX;
  R.D = SY;
  return R;
}

// --- Building ---

void TAggPath::Reset() {
  FCmds.clear();
  FHave = false;
  FCurX = FCurY = FStartX = FStartY = 0;
}

void TAggPath::EnsureStart() {
  if (!FHave) MoveTo(FCurX, FCurY);
}

void TAggPath::MoveTo(double X, double Y) {
  if (!Finite(X, Y)) return;
  // Consecutive moves: only the last one starts a sub-path.
  if (!FCmds.empty() && FCmds.back().Cmd == TAggCmd::Move) FCmds.pop_back();
  FCmds.push_back({TAggCmd::Move, {X, Y}});
  FCurX = FStartX = X;
  FCurY = FStartY = Y;
  FHave = true;
}

void TAggPath::LineTo(double X, double Y) {
  if (!Finite(X, Y)) return;
  if (!FHave) {
    // After a close the next segment starts where the closed sub-path began.
    if (FCmds.empty()) {
      MoveTo(X, Y);
      return;
    }
    MoveTo(FCurX, FCurY);
  }
  FCmds.push_back({TAggCmd::Line, {X, Y}});
  FCurX = X;
  FCurY = Y;
}

void TAggPath::LineRel(double DX, double DY) { LineTo(FCurX + DX, FCurY + DY); }

void TAggPath::HorLineTo(double X) { LineTo(X, FCurY); }

void TAggPath::QuadTo(double X1, double Y1, double X, double Y) {
  if (!Finite(X1, Y1, X, Y)) return;
  EnsureStart();
  FCmds.push_back({TAggCmd::Quad, {X1, Y1, X, Y}});
  FCurX = X;
  FCurY = Y;
}

void TAggPath::CubicTo(double X1, double Y1, double X2, double Y2, double X, double Y) {
  if (!Finite(X1, Y1, X2, Y2, X, Y)) return;
  EnsureStart();
  FCmds.push_back({TAggCmd::Cubic, {X1, Y1, X2, Y2, X, Y}});
  FCurX = X;
  FCurY = Y;
}

// Endpoint to centre form, as in the usual path syntax: the radii are scaled
// up when they cannot span the chord, zero radii give a straight line.
void TAggPath::ArcTo(double RX, double RY, double Angle, bool LargeArc, bool Sweep, double X, double Y) {
  if (!Finite(RX, RY, Angle, X, Y)) return;
  EnsureStart();
  double X0 = FCurX, Y0 = FCurY;
  RX = std::fabs(RX);
  RY = std::fabs(RY);
  if ((X0 == X && Y0 == Y)) return;
  if (RX == 0 || RY == 0) {
    LineTo(X, Y);
    return;
  }
  double CosA = std::cos(Angle), SinA = std::sin(Angle);
  double DX2 = (X0 - X) / 2, DY2 = (Y0 - Y) / 2;
  double X1 = CosA * DX2 + SinA * DY2, Y1 = -SinA * DX2 + CosA * DY2;
  double L = (X1 * X1) / (RX * RX) + (Y1 * Y1) / (RY * RY);
  if (L > 1) {
    double S = std::sqrt(L);
    RX *= S;
    RY *= S;
  }
  double Num = RX * RX * RY * RY - RX * RX * Y1 * Y1 - RY * RY * X1 * X1;
  double Den = RX * RX * Y1 * Y1 + RY * RY * X1 * X1;
  double Co = (Den > 0 && Num > 0) ? std::sqrt(Num / Den) : 0;
  if (LargeArc == Sweep) Co = -Co;
  double CX1 = Co * RX * Y1 / RY, CY1 = -Co * RY * X1 / RX;
  double CX = CosA * CX1 - SinA * CY1 + (X0 + X) / 2, CY = SinA * CX1 + CosA * CY1 + (Y0 + Y) / 2;
  double T1 = std::atan2((Y1 - CY1) / RY, (X1 - CX1) / RX);
  double T2 = std::atan2((-Y1 - CY1) / RY, (-X1 - CX1) / RX);
  double DT = T2 - T1;
  if (Sweep && DT < 0) DT += 2 * Pi;
  if (!Sweep && DT > 0) DT -= 2 * Pi;
  if (!Finite(CX, CY, T1, DT)) {
    LineTo(X, Y);
    return;
  }
  FCmds.push_back({TAggCmd::Arc, {CX, CY, RX, RY, Angle, T1, DT}});
  // The exact end point, so that what follows joins without a gap.
  FCmds.push_back({TAggCmd::Line, {X, Y}});
  FCurX = X;
  FCurY = Y;
}

void TAggPath::AddEllipse(double CX, double CY, double RX, double RY, int32_t Direction) {
  if (!Finite(CX, CY, RX, RY)) return;
  RX = std::fabs(RX);
  RY = std::fabs(RY);
  MoveTo(CX + RX, CY);
  double Sweep = Direction == 0 ? 2 * Pi : -2 * Pi;
  FCmds.push_back({TAggCmd::Arc, {CX, CY, RX, RY, 0, 0, Sweep}});
  Close();
}

void TAggPath::Close() {
  if (!FHave) return;
  if (!FCmds.empty() && FCmds.back().Cmd != TAggCmd::Close) FCmds.push_back({TAggCmd::Close, {}});
  FCurX = FStartX;
  FCurY = FStartY;
  FHave = false;  // a segment after a close starts at the closed sub-path's start
}

bool TAggPath::IsRoundRect(double& X1, double& Y1, double& X2, double& Y2, double& R) const {
  const size_t N = FCmds.size();
  if (N != 5 && N != 6 && N != 14) return false;
  if (FCmds[0].Cmd != TAggCmd::Move || FCmds[N - 1].Cmd != TAggCmd::Close) return false;
  if (N <= 6) {
    // Move, three lines, perhaps back to the start, close.
    for (size_t I = 1; I + 1 < N; ++I)
      if (FCmds[I].Cmd != TAggCmd::Line) return false;
    const double* P0 = FCmds[0].V;
    const double *A = FCmds[1].V, *B = FCmds[2].V, *C = FCmds[3].V;
    if (!(A[1] == P0[1] && B[0] == A[0] && C[1] == B[1] && C[0] == P0[0])) return false;
    if (N == 6 && !(FCmds[4].V[0] == P0[0] && FCmds[4].V[1] == P0[1])) return false;
    X1 = P0[0], Y1 = P0[1], X2 = A[0], Y2 = B[1], R = 0;
    return X1 < X2 && Y1 < Y2;
  }
  // Move, then per corner: line along the side, arc, the arc's exact end.
  static const TAggCmd Want[14] = {TAggCmd::Move, TAggCmd::Line, TAggCmd::Arc,  TAggCmd::Line, TAggCmd::Line,
                                   TAggCmd::Arc,  TAggCmd::Line, TAggCmd::Line, TAggCmd::Arc,  TAggCmd::Line,
                                   TAggCmd::Line, TAggCmd::Arc,  TAggCmd::Line, TAggCmd::Close};
  for (size_t I = 0; I < 14; ++I)
    if (FCmds[I].Cmd != Want[I]) return false;
  const double* Arc = FCmds[2].V;
  R = Arc[2];
  if (!(R > 0) || Arc[3] != R) return false;
  X1 = FCmds[0].V[0] - R, Y1 = FCmds[0].V[1], X2 = FCmds[3].V[0], Y2 = FCmds[6].V[1];
  if (!(X1 < X2 && Y1 < Y2) || 2 * R > X2 - X1 || 2 * R > Y2 - Y1) return false;
  const double Eps = 1e-9 * (1 + std::fabs(X1) + std::fabs(X2) + std::fabs(Y1) + std::fabs(Y2));
  auto Near = [&](double A, double B) { return std::fabs(A - B) <= Eps; };
  // Ends of the sides and the arcs' centres, start angles, quarter turns clockwise.
  const double Ends[6][2] = {{X2 - R, Y1}, {X2, Y1 + R}, {X2, Y2 - R}, {X2 - R, Y2}, {X1 + R, Y2}, {X1, Y2 - R}};
  const size_t EndAt[6] = {1, 3, 4, 6, 7, 9};
  for (int I = 0; I < 6; ++I)
    if (!Near(FCmds[EndAt[I]].V[0], Ends[I][0]) || !Near(FCmds[EndAt[I]].V[1], Ends[I][1])) return false;
  if (!Near(FCmds[10].V[0], X1) || !Near(FCmds[10].V[1], Y1 + R) || !Near(FCmds[12].V[0], X1 + R) ||
      !Near(FCmds[12].V[1], Y1))
    return false;
  const double Centres[4][2] = {{X2 - R, Y1 + R}, {X2 - R, Y2 - R}, {X1 + R, Y2 - R}, {X1 + R, Y1 + R}};
  const double Starts[4] = {-Pi / 2, 0, Pi / 2, Pi};
  for (int K = 0; K < 4; ++K) {
    const double* A = FCmds[2 + 3 * size_t(K)].V;
    if (!Near(A[0], Centres[K][0]) || !Near(A[1], Centres[K][1]) || !Near(A[2], R) || !Near(A[3], R) || A[4] != 0)
      return false;
    double D = std::remainder(A[5] - Starts[K], 2 * Pi);
    if (std::fabs(D) > 1e-9 || std::fabs(A[6] - Pi / 2) > 1e-9) return false;
  }
  return true;
}

// --- Flattening ---

void TAggPath::Flatten(const TAggAffine& T, double Tol, const TAggBox* Visible, TAggPolygons& Out, bool Fill) const {
  Out.Clear();
  if (!(Tol > 0)) Tol = AggDefaultTolerance;
  TAggPointD Cur{0, 0};
  bool Open = false;
  auto Start = [&](TAggPointD P) {
    Out.BeginContour();
    Out.Add(P.X, P.Y);
    Open = true;
  };
  for (const TAggPathCmd& C : FCmds) {
    switch (C.Cmd) {
      case TAggCmd::Move:
        Cur = T.Apply(C.V[0], C.V[1]);
        Start(Cur);
        break;
      case TAggCmd::Line:
        Cur = T.Apply(C.V[0], C.V[1]);
        if (!Open) Start(Cur);
        Out.Add(Cur.X, Cur.Y);
        break;
      case TAggCmd::Quad: {
        TAggPointD P[3] = {Cur, T.Apply(C.V[0], C.V[1]), T.Apply(C.V[2], C.V[3])};
        if (!Open) Start(Cur);
        if (!HullOutside(P, 3, Visible)) {
          // B(t) = P0 + 2 t (P1 - P0) + t^2 E. A chord of step h falls inside
          // the curve by exactly E h^2 / 4 at its middle, the same vector for
          // every chord.
          const double EX = P[0].X - 2 * P[1].X + P[2].X, EY = P[0].Y - 2 * P[1].Y + P[2].Y;
          const double M = Dist({EX, EY});
          const int32_t NPlain = StepsFor(std::sqrt(M / (4 * Tol)));
          const int32_t NPush = StepsFor(std::sqrt(M / (8 * Tol)));
          if (Fill && NPush < NPlain - 1) {
            // Points at h / 2, 3 h / 2, ..., 1 - h / 2, each moved out by
            // E h^2 / 8: the chords then err by that much both ways, and so
            // do the half steps at the ends. Fewer points for the same
            // tolerance.
            const double H = 1.0 / NPush, Push = H * H / 8;
            double X = P[0].X + H * (P[1].X - P[0].X) + (H * H / 4 - Push) * EX;
            double Y = P[0].Y + H * (P[1].Y - P[0].Y) + (H * H / 4 - Push) * EY;
            double DX = 2 * H * (P[1].X - P[0].X) + 2 * H * H * EX, DY = 2 * H * (P[1].Y - P[0].Y) + 2 * H * H * EY;
            const double DDX = 2 * H * H * EX, DDY = 2 * H * H * EY;
            TAggPointD* Q = Room(Out, size_t(NPush));
            for (int32_t I = 0; I < NPush; ++I) {
              *Q++ = {X, Y};
              X += DX, Y += DY;
              DX += DDX, DY += DDY;
            }
          } else {
            const double H = 1.0 / NPlain;
            double X = P[0].X, Y = P[0].Y;
            double DX = 2 * H * (P[1].X - P[0].X) + H * H * EX, DY = 2 * H * (P[1].Y - P[0].Y) + H * H * EY;
            const double DDX = 2 * H * H * EX, DDY = 2 * H * H * EY;
            TAggPointD* Q = Room(Out, size_t(NPlain - 1));
            for (int32_t I = 1; I < NPlain; ++I) {
              X += DX, Y += DY;
              DX += DDX, DY += DDY;
              *Q++ = {X, Y};
            }
          }
        }
        Out.Add(P[2].X, P[2].Y);
        Cur = P[2];
        break;
      }
      case TAggCmd::Cubic: {
        TAggPointD P[4] = {Cur, T.Apply(C.V[0], C.V[1]), T.Apply(C.V[2], C.V[3]), T.Apply(C.V[4], C.V[5])};
        if (!Open) Start(Cur);
        if (!HullOutside(P, 4, Visible)) {
          CubicInner(P, Tol, Out);
        }
        Out.Add(P[3].X, P[3].Y);
        Cur = P[3];
        break;
      }
      case TAggCmd::Arc: {
        double CX = C.V[0], CY = C.V[1], RX = C.V[2], RY = C.V[3], Rot = C.V[4], T0 = C.V[5], DT = C.V[6];
        // Unrotated arcs (the common case) need no trigonometry for the axis.
        double CosR = Rot == 0 ? 1.0 : std::cos(Rot), SinR = Rot == 0 ? 0.0 : std::sin(Rot);
        auto At = [&](double Th) {
          double X = RX * std::cos(Th), Y = RY * std::sin(Th);
          return T.Apply(CX + CosR * X - SinR * Y, CY + SinR * X + CosR * Y);
        };
        TAggPointD Hull[4] = {T.Apply(CX - RX - RY, CY - RX - RY), T.Apply(CX + RX + RY, CY - RX - RY),
                              T.Apply(CX + RX + RY, CY + RX + RY), T.Apply(CX - RX - RY, CY + RX + RY)};
        if (!Open) Start(At(T0));
        int32_t N = 1;
        if (!HullOutside(Hull, 4, Visible)) {
          // The transform holds lengths (rotations and translations) up to its scale.
          double Scale = std::sqrt(std::fabs(T.A * T.D - T.B * T.C));
          // The inner points sit slightly outside the curve (below), so the chords err
          // both ways and a step twice as deep as the tolerance still keeps to it.
          double R = std::max(RX, RY) * Scale;
          double Step = R > Tol ? 2.0 * std::acos((R - Tol) / (R + Tol)) : Pi / 2;
          N = StepsFor(std::fabs(DT) / Step);
        } else {
          N = StepsFor(std::fabs(DT) / (Pi / 2));
        }
        // P = Base + cos(t) U + sin(t) V, the angle stepped by rotating (cos, sin).
        TAggPointD Base = T.Apply(CX, CY);
        // Radius factor 2 / (1 + cos(step / 2)): vertices as far outside the curve
        // as the chords' middles fall inside it.
        double K = N > 1 ? 2.0 / (1.0 + std::cos(DT / N / 2)) : 1.0;
        TAggPointD U{(T.A * CosR + T.C * SinR) * RX * K, (T.B * CosR + T.D * SinR) * RX * K};
        TAggPointD V{(T.C * CosR - T.A * SinR) * RY * K, (T.D * CosR - T.B * SinR) * RY * K};
        double Cs = std::cos(T0), Sn = std::sin(T0), CD = std::cos(DT / N), SD = std::sin(DT / N);
        TAggPointD* Q = Room(Out, size_t(N - 1));
        for (int32_t I = 1; I < N; ++I) {
          double C2 = Cs * CD - Sn * SD;
          Sn = Sn * CD + Cs * SD;
          Cs = C2;
          *Q++ = {Base.X + Cs * U.X + Sn * V.X, Base.Y + Cs * U.Y + Sn * V.Y};
        }
        Cur = At(T0 + DT);  // the exact end, for what follows
        Out.Add(Cur.X, Cur.Y);
        break;
      }
      case TAggCmd::Close:
        if (Open) Out.EndContour(true);
        Open = false;
        break;
    }
  }
  if (Open) Out.EndContour(false);
}

// --- Strokes ---

namespace {

struct TPieceWriter {
  TAggPolygons& Out;
  const TAggBox* Visible = nullptr;  // pieces wholly outside it are dropped: they wind nothing inside
  TAggPointD* Buf;                   // 512 points, the caller's
  int N = 0;
  void Begin() { N = 0; }
  void Add(TAggPointD P) {
    if (N < 512) Buf[N++] = P;
  }
  // Every piece is written with positive area so that overlaps add up.
  void End() {
    if (N < 3) return;
    if (Visible) {
      double MinX = Buf[0].X, MaxX = MinX, MinY = Buf[0].Y, MaxY = MinY;
      for (int I = 1; I < N; ++I) {
        MinX = std::min(MinX, Buf[I].X);
        MaxX = std::max(MaxX, Buf[I].X);
        MinY = std::min(MinY, Buf[I].Y);
        MaxY = std::max(MaxY, Buf[I].Y);
      }
      if (MaxX < Visible->Left || MinX > Visible->Right || MaxY < Visible->Top || MinY > Visible->Bottom) return;
    }
    double A = 0;
    for (int I = 0; I < N; ++I) {
      const TAggPointD& P = Buf[I];
      const TAggPointD& Q = Buf[(I + 1) % N];
      A += P.X * Q.Y - Q.X * P.Y;
    }
    if (A == 0 || !std::isfinite(A)) return;
    Out.BeginContour();
    if (A > 0)
      for (int I = 0; I < N; ++I) Out.Add(Buf[I].X, Buf[I].Y);
    else
      for (int I = N - 1; I >= 0; --I) Out.Add(Buf[I].X, Buf[I].Y);
    Out.EndContour(true);
  }
};

TAggPointD At(TAggPointD V, double R, TAggPointD U) { return {V.X + R * U.X, V.Y + R * U.Y}; }

// Arcs of joins that cannot reach the visible box need no points of their own.
bool DiscOutside(TAggPointD V, double R, const TAggBox* Visible) {
  if (!Visible) return false;
  return V.X + R < Visible->Left || V.X - R > Visible->Right || V.Y + R < Visible->Top || V.Y - R > Visible->Bottom;
}

// Steps of a join's arc. Radii far beyond the visible box (bands of absurd
// width) are stepped as if they were a few boxes wide, so that they stay cheap.
// The largest angle step of a join's arc of radius R (the same for every join
// of an outline: worked out once for it).
double JoinStep(double R, double Tol, const TAggBox* Visible) {
  if (Visible) R = std::min(R, 8.0 * (double(Visible->Right - Visible->Left) + (Visible->Bottom - Visible->Top)) + 64);
  return ArcStep(R, Tol);
}
int32_t StepsOf(double Angle, double Step) { return std::min<int32_t>(StepsFor(std::fabs(Angle) / Step), 120); }
int32_t JoinSteps(double Angle, double R, double Tol, const TAggBox* Visible) {
  return StepsOf(Angle, JoinStep(R, Tol, Visible));
}

void Wedge(TPieceWriter& W, TAggPointD V, TAggPointD U1, TAggPointD U2, TAggPointD T1, double R0, double R1,
           const TAggStrokeStyle& S, double Tol, const TAggBox* Visible) {
  double Cos = std::clamp(U1.X * U2.X + U1.Y * U2.Y, -1.0, 1.0);
  int32_t Join = S.Join;
  if (Join != 2) {
    double CosHalf = std::sqrt((1 + Cos) / 2);
    bool Within = CosHalf * S.MiterLimit > 1;
    if (Within) {
      double K = 1 / (1 + Cos);
      TAggPointD M{(U1.X + U2.X) * K, (U1.Y + U2.Y) * K};
      W.Begin();
      W.Add(At(V, R0, U1));
      W.Add(At(V, R1, U1));
      W.Add(At(V, R1, M));
      W.Add(At(V, R1, U2));
      W.Add(At(V, R0, U2));
      if (R0 > 0) W.Add(At(V, R0, M));
      W.End();
      return;
    }
    if (Join == 0) {
      W.Begin();
      W.Add(At(V, R0, U1));
      W.Add(At(V, R1, U1));
      W.Add(At(V, R1, U2));
      W.Add(At(V, R0, U2));
      W.End();
      return;
    }
  }
  // Round: sweep from U1 to U2 the way that bulges forwards.
  double A1 = std::atan2(U1.Y, U1.X), A2 = std::atan2(U2.Y, U2.X);
  double D = A2 - A1;
  while (D > Pi) D -= 2 * Pi;
  while (D <= -Pi) D += 2 * Pi;
  double Mid = A1 + D / 2;
  if (std::cos(Mid) * T1.X + std::sin(Mid) * T1.Y < 0) D += D > 0 ? -2 * Pi : 2 * Pi;
  int32_t N = DiscOutside(V, R1, Visible) ? 1 : JoinSteps(D, R1, Tol, Visible);
  // Directions stepped by rotation; the arc's own points sit between U1 and U2.
  double CD = std::cos(D / N), SD = std::sin(D / N);
  TAggPointD Dirs[122];
  TAggPointD Q = U1;
  for (int32_t I = 1; I < N; ++I) {
    Q = {Q.X * CD - Q.Y * SD, Q.Y * CD + Q.X * SD};
    Dirs[I] = Q;
  }
  W.Begin();
  W.Add(At(V, R1, U1));
  for (int32_t I = 1; I < N; ++I) W.Add(At(V, R1, Dirs[I]));
  W.Add(At(V, R1, U2));
  if (R0 > 0) {
    W.Add(At(V, R0, U2));
    for (int32_t I = N - 1; I >= 1; --I) W.Add(At(V, R0, Dirs[I]));
    W.Add(At(V, R0, U1));
  } else {
    W.Add(V);
  }
  W.End();
}

// The outline at offset R (> 0) around the outer side of a turn at V, from
// direction U1 to U2, in the join's style; what Wedge draws as its outer edge.
// Step: JoinStep's for R, or 0 to work it out here.
template <class PutFn>
void OuterJoinTo(PutFn&& Put, TAggPointD V, TAggPointD U1, TAggPointD U2, double R, const TAggStrokeStyle& S,
                 double Tol, const TAggBox* Visible, double Step = 0) {
  double Cos = std::clamp(U1.X * U2.X + U1.Y * U2.Y, -1.0, 1.0);
  Put(At(V, R, U1));
  if (S.Join != 2 && std::sqrt((1 + Cos) / 2) * S.MiterLimit > 1) {
    double K = 1 / (1 + Cos);
    Put(At(V, R, {(U1.X + U2.X) * K, (U1.Y + U2.Y) * K}));
  } else if (S.Join != 0) {
    double D = std::atan2(U1.X * U2.Y - U1.Y * U2.X, Cos);  // the short way: outer turns bulge forwards
    int32_t N = DiscOutside(V, R, Visible) ? 1 : Step > 0 ? StepsOf(D, Step) : JoinSteps(D, R, Tol, Visible);
    if (N > 1) {
      double CD = std::cos(D / N), SD = std::sin(D / N);
      TAggPointD Q = U1;
      for (int32_t I = 1; I < N; ++I) {
        Q = {Q.X * CD - Q.Y * SD, Q.Y * CD + Q.X * SD};
        Put(At(V, R, Q));
      }
    }
  }
  Put(At(V, R, U2));
}

void OuterJoin(std::vector<TAggPointD>& Out, TAggPointD V, TAggPointD U1, TAggPointD U2, double R,
               const TAggStrokeStyle& S, double Tol, const TAggBox* Visible, double Step = 0) {
  OuterJoinTo([&Out](TAggPointD Q) { Out.push_back(Q); }, V, U1, U2, R, S, Tol, Visible, Step);
}

// --- Bands of closed contours ---
//
// A closed contour's band is the region between its outline moved out to Hi
// and in to Lo: the outer outline forwards, the inner one backwards, filled
// once with the nonzero rule. Each outline is the contour's segments moved
// along their normals; where two of them separate (the outer side of a turn
// for that offset) the join fills the gap, where they overlap they are cut
// where they cross. A cut that would reach beyond half of either segment
// (an offset wider than a curve's radius: the moved segments fold back on
// themselves) is resolved on the offset lines instead: every moved segment is
// a line, consecutive lines meet at the outline's vertices, and a line whose
// stretch between its two neighbours runs backwards lies wholly within the
// band and is dropped, until none is left (the inner parallel of a convex
// stretch, exactly; nothing is counted twice). Two sides that end up running
// back along each other (a notch narrower than the band) both go, and the
// joins on either side are cut where they cross. An outline left running
// the wrong way round is the remnant of a region the offset emptied: none.
// Limits: overlaps between distant parts of a contour (a band wider than a
// shape's waist, away from any corner) are not resolved; the nonzero rule
// still covers them, their edge pixels may come out too strong.

class TBandBuilder {
 public:
  void Use(const TAggStrokeStyle& S, double Tol, const TAggBox* Visible) {
    FS = S;
    FTol = Tol;
    FVisible = Visible;
  }

  // Pts: N >= 2 points, no two consecutive ones alike (also last and first);
  // Dirs and Lens per segment I from Pts[I] to Pts[I + 1]; Side: +1 or -1, so
  // that (Side T.Y, -Side T.X) points out of the filled area.
  void Build(const std::vector<TAggPointD>& Pts, const std::vector<TAggPointD>& Dirs,
             const std::vector<double>& Lens, double Side, double Lo, double Hi, TAggPolygons& Out);

 private:
  struct TLine {
    TAggPointD A, B;  // points on the line, A before B along it
    TAggPointD T;     // unit direction
  };
  // The outline's points are the first of Out (the count returned); Out may be longer.
  size_t Outline(double D, std::vector<TAggPointD>& Out);
  void Folded(double D, std::vector<TAggPointD>& Out);
  // Where lines I and J meet (J following I).
  TAggPointD Meet(const TLine& I, const TLine& J) const;
  void Across(int32_t A, int32_t B, int32_t& Left);
  int64_t FBudget = 0;  // Across's pair tests left for this outline, so that combs stay linear
  // The least cosine between normals of a turn whose mitre point at offset R
  // lies within the tolerance of the round join's arc: R (1 / cos(a / 2) - 1)
  // <= Tol, with cos(a / 2)^2 = (1 + cos a) / 2. Never below a U-turn's.
  double MitreWithin(double R) const {
    const double C = 1 + FTol / R;
    return std::max(2 / (C * C) - 1, -0.99999);
  }

  TAggStrokeStyle FS;
  double FTol = AggDefaultTolerance;
  const TAggBox* FVisible = nullptr;
  const std::vector<TAggPointD>* FPts = nullptr;
  const std::vector<TAggPointD>* FDirs = nullptr;
  const std::vector<double>* FLens = nullptr;
  double FSide = 1;
  std::vector<TAggPointD> FHi, FLo;
  std::vector<TLine> FLines;
  std::vector<int32_t> FPrev, FNext, FWork;
  std::vector<TAggPointD> FMeet;
  std::vector<uint8_t> FGone;
  std::vector<TAggPointD> FJoin;
};

TAggPointD TBandBuilder::Meet(const TLine& I, const TLine& J) const {
  // Lines that shared a vertex of the outline meet there.
  if (I.B.X == J.A.X && I.B.Y == J.A.Y) return I.B;
  const double Det = I.T.X * J.T.Y - I.T.Y * J.T.X;
  const TAggPointD Mid{(I.B.X + J.A.X) / 2, (I.B.Y + J.A.Y) / 2};
  if (std::fabs(Det) < 1e-12) return Mid;
  // I.B + s I.T = J.A + t J.T
  const double DX = J.A.X - I.B.X, DY = J.A.Y - I.B.Y;
  const double S = (DX * J.T.Y - DY * J.T.X) / Det;
  const TAggPointD P{I.B.X + S * I.T.X, I.B.Y + S * I.T.Y};
  // Nearly parallel lines of a band wider than the shape meet far away; such
  // a meeting point means nothing for the band, the midpoint keeps it local.
  const double Far = 64 * (std::sqrt(DX * DX + DY * DY) + 1 + std::max(std::fabs(FS.Lo), std::fabs(FS.Hi)));
  if (!std::isfinite(P.X) || !std::isfinite(P.Y) || std::fabs(P.X - Mid.X) + std::fabs(P.Y - Mid.Y) > Far) return Mid;
  return P;
}

// The outline at offset D: cut on the bisectors, or resolved on its lines
// when some cut reaches too far.
size_t TBandBuilder::Outline(double D, std::vector<TAggPointD>& Out) {
  const std::vector<TAggPointD>& P = *FPts;
  const std::vector<TAggPointD>& T = *FDirs;
  const std::vector<double>& L = *FLens;
  const size_t N = P.size();
  if (D == 0) {
    Out = P;
    return N;
  }
  const double Sg = D > 0 ? 1 : -1, R = std::fabs(D), SS = Sg * FSide;
  const double MitreCos = MitreWithin(R), Step = JoinStep(R, FTol, FVisible);
  // Written by pointer into the vector, which only ever grows (its length is
  // room, not the outline's), a point per vertex and more for joins.
  if (Out.size() < N + 16) Out.resize(N + 16);
  TAggPointD* W = Out.data();
  TAggPointD* WEnd = W + Out.size();
  auto Put = [&](TAggPointD Q) {
    if (W == WEnd) {
      const size_t Used = size_t(W - Out.data());
      Out.resize(2 * Used + 16);
      W = Out.data() + Used;
      WEnd = Out.data() + Out.size();
    }
    *W++ = Q;
  };
  const TAggPointD* PV = P.data();
  const TAggPointD* TV = T.data();
  const double* LV = L.data();
  TAggPointD Prev = TV[N - 1];
  double LPrev = LV[N - 1];
  for (size_t V = 0; V < N; ++V) {
    const TAggPointD T1 = Prev, T2 = TV[V];
    const double L1 = LPrev, L2 = LV[V];
    Prev = T2;
    LPrev = L2;
    // Normals on D's side; they turn as the directions do.
    const TAggPointD N1{SS * T1.Y, -SS * T1.X}, N2{SS * T2.Y, -SS * T2.X};
    const double Cos = T1.X * T2.X + T1.Y * T2.Y;
    const double Turn = SS * (T1.X * T2.Y - T1.Y * T2.X);  // > 0: the moved segments separate
    if (Turn == 0 && Cos > 0) {
      Put(At(PV[V], R, N1));
      continue;
    }
    if (Turn > 0 || Cos < -0.999999) {
      // The join. A turn so slight that its mitre point lies within the
      // tolerance of the round join's arc takes that one point, whatever the join.
      if (Cos >= MitreCos) {
        const double K = 1 / (1 + Cos);
        Put(At(PV[V], R, {(N1.X + N2.X) * K, (N1.Y + N2.Y) * K}));
        continue;
      }
      if (Cos < -0.999999) {
        // A U-turn: around the forward side.
        const TAggPointD F{T1.X, T1.Y};
        if (FS.Join == 2 || FS.Join == 1) {
          int32_t M = DiscOutside(PV[V], R, FVisible) ? 1 : StepsOf(Pi, Step);
          // Rotate N1 towards the forward direction.
          const double Dir = (N1.X * F.Y - N1.Y * F.X) > 0 ? 1 : -1;
          const double CD = std::cos(Pi / M), SD = Dir * std::sin(Pi / M);
          TAggPointD Q = N1;
          Put(At(PV[V], R, N1));
          for (int32_t I = 1; I < M; ++I) {
            Q = {Q.X * CD - Q.Y * SD, Q.Y * CD + Q.X * SD};
            Put(At(PV[V], R, Q));
          }
          Put(At(PV[V], R, N2));
        } else {
          Put(At(PV[V], R, N1));
          Put(At(PV[V], R, N2));
        }
        continue;
      }
      OuterJoinTo(Put, PV[V], N1, N2, R, FS, FTol, FVisible, Step);
      continue;
    }
    // Cut where the moved segments cross, on the bisector.
    // R tan(half the turn) beyond half the shorter segment, squared.
    const double Half = 0.5 * std::min(L1, L2);
    if (R * R * (1 - Cos) > Half * Half * (1 + Cos)) {
      Folded(D, Out);
      return Out.size();
    }
    const double K = 1 / (1 + Cos);
    Put(At(PV[V], R, {(N1.X + N2.X) * K, (N1.Y + N2.Y) * K}));
  }
  return size_t(W - Out.data());
}

// Lines A and B, just made neighbours, whose outlines before A and after B
// cross (the joins at a notch's mouth, each reaching over the other): the
// crossing nearest to them becomes their meeting point, and what lies between
// goes. Nothing changes where no crossing lies within a few lines.
void TBandBuilder::Across(int32_t A, int32_t B, int32_t& Left) {
  constexpr int32_t Reach = 32;
  auto Cross = [](TAggPointD P0, TAggPointD P1, TAggPointD Q0, TAggPointD Q1, TAggPointD& X) {
    const double RX = P1.X - P0.X, RY = P1.Y - P0.Y, SX = Q1.X - Q0.X, SY = Q1.Y - Q0.Y;
    const double Den = RX * SY - RY * SX;
    if (!(std::fabs(Den) > 0)) return false;
    const double WX = Q0.X - P0.X, WY = Q0.Y - P0.Y;
    const double T = (WX * SY - WY * SX) / Den, U = (WX * RY - WY * RX) / Den;
    if (!(T >= 0 && T <= 1 && U >= 0 && U <= 1)) return false;
    X = {P0.X + T * RX, P0.Y + T * RY};
    return true;
  };
  // The lines back from A and on from B, a step each in turn until they meet
  // round the outline, with their stretches (the ends at the new meeting point
  // taken from the lines themselves).
  int32_t Ls[Reach + 1] = {A}, Rs[Reach + 1] = {B}, NL = 1, NR = 1;
  for (bool GoL = true, GoR = true; GoL || GoR;) {
    if (GoL) {
      const int32_t K = FPrev[size_t(Ls[NL - 1])];
      GoL = NL <= Reach && K != Rs[NR - 1];
      if (GoL) Ls[NL++] = K;
    }
    if (GoR) {
      const int32_t K = FNext[size_t(Rs[NR - 1])];
      GoR = NR <= Reach && K != Ls[NL - 1];
      if (GoR) Rs[NR++] = K;
    }
  }
  TAggPointD LS[Reach + 1][2], RS[Reach + 1][2];
  for (int32_t I = 0; I < NL; ++I) {
    LS[I][0] = FMeet[size_t(FPrev[size_t(Ls[I])])];
    LS[I][1] = I == 0 ? FLines[size_t(A)].B : FMeet[size_t(Ls[I])];
  }
  for (int32_t J = 0; J < NR; ++J) {
    RS[J][0] = J == 0 ? FLines[size_t(B)].A : FMeet[size_t(FPrev[size_t(Rs[J])])];
    RS[J][1] = FMeet[size_t(Rs[J])];
  }
  // Nearest first: the fewest lines between.
  for (int32_t Sum = 0; Sum <= NL + NR - 2; ++Sum)
    for (int32_t I = std::max(0, Sum - (NR - 1)); I <= std::min(Sum, NL - 1); ++I) {
      const int32_t J = Sum - I;
      if (FBudget <= 0) return;
      --FBudget;
      TAggPointD X;
      if (!Cross(LS[I][0], LS[I][1], RS[J][0], RS[J][1], X)) continue;
      if (Left - Sum <= 3) return;
      const int32_t L = Ls[I], R = Rs[J];
      for (int32_t K = FNext[size_t(L)]; K != R; K = FNext[size_t(K)]) {
        FGone[size_t(K)] = 1;
        --Left;
      }
      FNext[size_t(L)] = R;
      FPrev[size_t(R)] = L;
      FMeet[size_t(L)] = X;
      FWork.push_back(R);
      FWork.push_back(L);
      return;
    }
}

void TBandBuilder::Folded(double D, std::vector<TAggPointD>& Out) {
  const std::vector<TAggPointD>& P = *FPts;
  const std::vector<TAggPointD>& T = *FDirs;
  const size_t N = P.size();
  const double Sg = D > 0 ? 1 : -1, R = std::fabs(D), Step = JoinStep(R, FTol, FVisible);
  FLines.clear();
  auto Chords = [&](const std::vector<TAggPointD>& Q) {
    for (size_t I = 0; I + 1 < Q.size(); ++I) {
      const double DX = Q[I + 1].X - Q[I].X, DY = Q[I + 1].Y - Q[I].Y, Len = std::sqrt(DX * DX + DY * DY);
      if (!(Len > 0)) continue;
      FLines.push_back({Q[I], Q[I + 1], {DX / Len, DY / Len}});
    }
  };
  // The lines: per vertex its join's chords (on the side where the moved
  // segments separate), then the moved segment that leaves it.
  for (size_t V = 0; V < N; ++V) {
    const size_t U = V == 0 ? N - 1 : V - 1;
    const TAggPointD T1 = T[U], T2 = T[V];
    const TAggPointD N1{Sg * FSide * T1.Y, -Sg * FSide * T1.X}, N2{Sg * FSide * T2.Y, -Sg * FSide * T2.X};
    const double Cos = N1.X * N2.X + N1.Y * N2.Y;
    const double Turn = (N2.X - N1.X) * T1.X + (N2.Y - N1.Y) * T1.Y;
    if (!(N1.X == N2.X && N1.Y == N2.Y) && (Turn > 0 || Cos < -0.999999)) {
      const double K = 1 / (1 + Cos);
      FJoin.clear();
      if (Cos >= MitreWithin(R)) {
        FJoin.push_back(At(P[V], R, N1));
        FJoin.push_back(At(P[V], R, {(N1.X + N2.X) * K, (N1.Y + N2.Y) * K}));
        FJoin.push_back(At(P[V], R, N2));
      } else if (Cos < -0.999999) {
        FJoin.push_back(At(P[V], R, N1));
        FJoin.push_back(At(P[V], R, N2));
      } else {
        OuterJoin(FJoin, P[V], N1, N2, R, FS, FTol, FVisible, Step);
      }
      Chords(FJoin);
    }
    const TAggPointD NV{Sg * FSide * T2.Y, -Sg * FSide * T2.X};
    const TAggPointD Q = P[(V + 1) % N];
    FLines.push_back({At(P[V], R, NV), At(Q, R, NV), T2});
  }
  const int32_t M = int32_t(FLines.size());
  Out.clear();
  if (M < 3) {
    for (const TLine& Ln : FLines) Out.push_back(Ln.A);
    return;
  }
  FPrev.resize(size_t(M));
  FNext.resize(size_t(M));
  FMeet.resize(size_t(M));
  FGone.assign(size_t(M), 0);
  FWork.clear();
  FBudget = 4096 + 64 * int64_t(M);
  for (int32_t I = 0; I < M; ++I) {
    FPrev[size_t(I)] = I == 0 ? M - 1 : I - 1;
    FNext[size_t(I)] = I + 1 == M ? 0 : I + 1;
    FMeet[size_t(I)] = Meet(FLines[size_t(I)], FLines[size_t(FNext[size_t(I)])]);
  }
  for (int32_t I = M - 1; I >= 0; --I) FWork.push_back(I);
  int32_t Left = M;
  while (!FWork.empty() && Left > 3) {
    const int32_t I = FWork.back();
    FWork.pop_back();
    if (FGone[size_t(I)]) continue;
    const int32_t Pv = FPrev[size_t(I)], Nx = FNext[size_t(I)];
    const TAggPointD S = FMeet[size_t(Pv)], E = FMeet[size_t(I)];
    const TAggPointD& Tn = FLines[size_t(I)].T;
    if ((E.X - S.X) * Tn.X + (E.Y - S.Y) * Tn.Y >= 0) continue;
    // This line's stretch runs backwards: drop it, its neighbours meet instead.
    FGone[size_t(I)] = 1;
    --Left;
    FNext[size_t(Pv)] = Nx;
    FPrev[size_t(Nx)] = Pv;
    FMeet[size_t(Pv)] = Meet(FLines[size_t(Pv)], FLines[size_t(Nx)]);
    FWork.push_back(Nx);
    FWork.push_back(Pv);
    // Neighbours that run back along each other with the band's side of one
    // beyond the other (the sides of a notch narrower than the band) have no
    // stretch between them: both go, and those around them meet.
    const TLine &LP = FLines[size_t(Pv)], &LN = FLines[size_t(Nx)];
    const double Det = LP.T.X * LN.T.Y - LP.T.Y * LN.T.X, Dot = LP.T.X * LN.T.X + LP.T.Y * LN.T.Y;
    if (std::fabs(Det) < 1e-9 && Dot < 0 && Left > 4 &&
        ((LN.A.X - LP.B.X) * LP.T.Y - (LN.A.Y - LP.B.Y) * LP.T.X) * Sg * FSide < 0) {
      const int32_t PP = FPrev[size_t(Pv)], NN = FNext[size_t(Nx)];
      FGone[size_t(Pv)] = FGone[size_t(Nx)] = 1;
      Left -= 2;
      FNext[size_t(PP)] = NN;
      FPrev[size_t(NN)] = PP;
      FMeet[size_t(PP)] = Meet(FLines[size_t(PP)], FLines[size_t(NN)]);
      Across(PP, NN, Left);
      FWork.push_back(NN);
      FWork.push_back(PP);
    }
  }
  int32_t First = 0;
  while (FGone[size_t(First)]) ++First;
  int32_t I = First;
  do {
    Out.push_back(FMeet[size_t(I)]);
    I = FNext[size_t(I)];
  } while (I != First);
  // An outline runs the way its contour does. One that runs the other way is
  // what is left of a region the offset has emptied (moved in further than
  // the shape is thick): nothing.
  auto Area = [](const std::vector<TAggPointD>& C) {
    double A = 0;
    for (size_t K = 0; K < C.size(); ++K) {
      const TAggPointD& Q = C[K + 1 < C.size() ? K + 1 : 0];
      A += C[K].X * Q.Y - Q.X * C[K].Y;
    }
    return A;
  };
  const double Own = Area(P), Moved = Area(Out);
  if (!(Own > 0 ? Moved > 0 : Moved < 0)) Out.clear();
}

void TBandBuilder::Build(const std::vector<TAggPointD>& Pts, const std::vector<TAggPointD>& Dirs,
                         const std::vector<double>& Lens, double Side, double Lo, double Hi, TAggPolygons& Out) {
  FPts = &Pts;
  FDirs = &Dirs;
  FLens = &Lens;
  FSide = Side;
  const size_t NHi = Outline(Hi, FHi), NLo = Outline(Lo, FLo);
  // The inner outline runs backwards, so the band between winds once; and
  // every band winds the same way, so that bands of sub-paths add up. Moving
  // the outline along Side's normals grows the band's signed area with the
  // offset, whichever way the contour runs: with Side < 0 both turn round.
  for (int32_t I = 0; I < 2; ++I) {
    const TAggPointD* C = I == 0 ? FHi.data() : FLo.data();
    const size_t Count = I == 0 ? NHi : NLo;
    if (Count == 0) continue;
    Out.BeginContour();
    if ((I == 1) != (Side < 0))
      Out.Points.insert(Out.Points.end(), std::reverse_iterator<const TAggPointD*>(C + Count),
                        std::reverse_iterator<const TAggPointD*>(C));
    else
      Out.Points.insert(Out.Points.end(), C, C + Count);
    Out.EndContour(true);
  }
}

}  // namespace

struct TAggStrokeScratch {
  struct TJoint {
    TAggPointD T1, T2, N1, N2, M;
    int Side = 0;
    bool Join = false, Cut = false;
  };
  std::vector<TAggPointD> Pts, Dirs, RingHi, RingLo, Pieces;
  std::vector<double> Lens;
  std::vector<TJoint> Joints;
  TBandBuilder Band;
};

TAggStroker::TAggStroker() : F(new TAggStrokeScratch) {}
TAggStroker::~TAggStroker() = default;

void AggStroke(const TAggPolygons& Lines, const TAggStrokeStyle& S, double Tol, TAggPolygons& Out,
               const TAggBox* Visible) {
  TAggStroker K;
  K.Stroke(Lines, S, Tol, Out, Visible);
}

void TAggStroker::Stroke(const TAggPolygons& Lines, const TAggStrokeStyle& S, double Tol, TAggPolygons& Out,
                         const TAggBox* Visible) {
  Out.Clear();
  double Lo = std::min(S.Lo, S.Hi), Hi = std::max(S.Lo, S.Hi);
  if (!(Hi - Lo > 1e-9) || !std::isfinite(Lo) || !std::isfinite(Hi)) return;
  if (!(Tol > 0)) Tol = AggDefaultTolerance;
  // Which side is outside: the winding of the closed contours taken together.
  // A lone contour's is summed on the way through its points, below.
  const bool Lone = Lines.Ends.size() == 1;
  double Area = 0;
  for (size_t C = 0; C < Lines.Ends.size() && !Lone; ++C) {
    if (!Lines.Closed[C]) continue;
    uint32_t B = Lines.ContourStart(C), E = Lines.Ends[C];
    for (uint32_t I = B; I < E; ++I) {
      const TAggPointD& P = Lines.Points[I];
      const TAggPointD& Q = Lines.Points[I + 1 < E ? I + 1 : B];
      Area += P.X * Q.Y - Q.X * P.Y;
    }
  }
  double Side = Area < 0 ? -1.0 : 1.0;
  F->Pieces.resize(512);
  TPieceWriter W{Out, Visible, F->Pieces.data(), 0};
  std::vector<TAggPointD>& Pts = F->Pts;
  using TJoint = TAggStrokeScratch::TJoint;
  std::vector<TJoint>& Joints = F->Joints;
  std::vector<TAggPointD>&Dirs = F->Dirs, &RingHi = F->RingHi, &RingLo = F->RingLo;
  std::vector<double>& Lens = F->Lens;
  TBandBuilder& Band = F->Band;
  Band.Use(S, Tol, Visible);
  for (size_t C = 0; C < Lines.Ends.size(); ++C) {
    uint32_t B = Lines.ContourStart(C), E = Lines.Ends[C];
    bool Closed = Lines.Closed[C] != 0;
    // Points far enough apart to give a direction, with the direction and
    // length of the segment that reaches each one, written by pointer.
    Pts.resize(E - B);
    Dirs.resize(E - B);
    Lens.resize(E - B);
    size_t N = 0;
    if (E > B) {
      const TAggPointD* Src = Lines.Points.data();
      TAggPointD* Dst = Pts.data();
      TAggPointD* Dir = Dirs.data();
      double* Len = Lens.data();
      const bool Sum = Lone && Closed;
      double A = 0;
      TAggPointD Last = Src[B];
      Dst[N++] = Last;
      for (uint32_t I = B + 1; I < E; ++I) {
        const TAggPointD P = Src[I];
        if (Sum) A += Src[I - 1].X * P.Y - P.X * Src[I - 1].Y;
        const double DX = P.X - Last.X, DY = P.Y - Last.Y;
        if (std::fabs(DX) < 1e-9 && std::fabs(DY) < 1e-9) continue;
        const double L = std::sqrt(DX * DX + DY * DY), Inv = 1 / L;
        Dir[N - 1] = {DX * Inv, DY * Inv};
        Len[N - 1] = L;
        Dst[N++] = P;
        Last = P;
      }
      if (Sum) {
        A += Src[E - 1].X * Src[B].Y - Src[B].X * Src[E - 1].Y;
        Side = A < 0 ? -1.0 : 1.0;
      }
      if (Closed && N > 1 && std::fabs(Dst[0].X - Dst[N - 1].X) < 1e-9 && std::fabs(Dst[0].Y - Dst[N - 1].Y) < 1e-9)
        --N;
      if (N > 1) {
        // The segment from the last point back to the first.
        const TAggPointD P = Dst[N - 1], Q = Dst[0];
        const double DX = Q.X - P.X, DY = Q.Y - P.Y, L = std::sqrt(DX * DX + DY * DY), Inv = 1 / L;
        Dir[N - 1] = {DX * Inv, DY * Inv};
        Len[N - 1] = L;
      }
    }
    Pts.resize(N);
    if (N < 2) continue;
    Dirs.resize(N);
    Lens.resize(N);
    if (Closed) {
      Band.Build(Pts, Dirs, Lens, Side, Lo, Hi, Out);
      continue;
    }
    // An open contour: its segments' pieces, or two offset outlines joined at the ends.
    const size_t Segs = N - 1;
    auto Dir = [&](size_t I) { return Dirs[I % N]; };
    auto Normal = [&](TAggPointD T) { return TAggPointD{Side * T.Y, -Side * T.X}; };
    // Per vertex: which side the turn opens (+1 / -1, 0 when straight or a
    // U-turn) and whether the inner side may be cut on the bisector. Cut
    // pieces meet edge to edge there instead of overlapping, which would count
    // their anti-aliased inner edges twice.
    Joints.assign(N, TJoint{});
    const size_t First = 1, Last = N - 1;
    for (size_t V = First; V < Last; ++V) {
      TJoint& J = Joints[V];
      J.T1 = Dir((V + N - 1) % N);
      J.T2 = Dir(V);
      J.N1 = Normal(J.T1);
      J.N2 = Normal(J.T2);
      if (J.N1.X == J.N2.X && J.N1.Y == J.N2.Y) continue;
      double Cos = J.N1.X * J.N2.X + J.N1.Y * J.N2.Y;
      J.Join = true;
      if (Cos < -0.999999) continue;  // U-turn: both sides are outer sides
      J.Side = ((J.N2.X - J.N1.X) * J.T1.X + (J.N2.Y - J.N1.Y) * J.T1.Y) > 0 ? 1 : -1;
      double K = 1 / (1 + Cos);
      J.M = {(J.N1.X + J.N2.X) * K, (J.N1.Y + J.N2.Y) * K};
      double L1 = Lens[(V + N - 1) % N], L2 = Lens[V];
      double Inner = J.Side > 0 ? -Lo : Hi;  // reach of the band on the inner side
      double TanHalf = std::sqrt(std::max(0.0, (1 - Cos) / (1 + Cos)));
      J.Cut = Inner > 0 && Inner * TanHalf <= 0.5 * std::min(L1, L2);
    }
    // Where every turn can be cut, the pieces' union is two offset outlines:
    // draw those instead (two edges per vertex rather than ten).
    bool Rings = true;
    for (size_t V = First; V < Last && Rings; ++V) {
      const TJoint& J = Joints[V];
      if (!J.Join) continue;
      double Inner = J.Side > 0 ? -Lo : Hi;
      if (J.Side == 0 || (!J.Cut && Inner > 0)) Rings = false;
    }
    if (Rings) {
      auto Boundary = [&](std::vector<TAggPointD>& Out, size_t V, double D) {
        const TJoint& J = Joints[V];
        if (D == 0) {
          Out.push_back(Pts[V]);
        } else if (!J.Join) {
          Out.push_back(At(Pts[V], D, J.N1));
        } else if ((D > 0 ? 1 : -1) == J.Side) {
          double Sg = D > 0 ? 1 : -1;
          OuterJoin(Out, Pts[V], {Sg * J.N1.X, Sg * J.N1.Y}, {Sg * J.N2.X, Sg * J.N2.Y}, std::fabs(D), S, Tol, Visible);
        } else {
          Out.push_back(At(Pts[V], D, J.M));
        }
      };
      RingHi.clear();
      RingLo.clear();
      TAggPointD N0 = Normal(Dirs[0]), NL = Normal(Dirs[N - 2]);
      RingHi.push_back(At(Pts[0], Hi, N0));
      RingLo.push_back(At(Pts[0], Lo, N0));
      for (size_t V = 1; V + 1 < N; ++V) {
        Boundary(RingHi, V, Hi);
        Boundary(RingLo, V, Lo);
      }
      RingHi.push_back(At(Pts[N - 1], Hi, NL));
      RingLo.push_back(At(Pts[N - 1], Lo, NL));
      // One outline there and the other back: the band winds once, and every
      // band the same way, so that bands of sub-paths add up.
      std::reverse(RingLo.begin(), RingLo.end());
      auto Shoelace = [](const std::vector<TAggPointD>& P, double& A) {
        for (size_t I = 0; I < P.size(); ++I) {
          const TAggPointD& Q = P[(I + 1) % P.size()];
          A += P[I].X * Q.Y - Q.X * P[I].Y;
        }
      };
      double A = 0;
      RingHi.insert(RingHi.end(), RingLo.begin(), RingLo.end());
      RingLo.clear();
      Shoelace(RingHi, A);
      if (!(A != 0) || !std::isfinite(A)) continue;
      if (A < 0) {
        std::reverse(RingHi.begin(), RingHi.end());
        std::reverse(RingLo.begin(), RingLo.end());
      }
      for (const std::vector<TAggPointD>* R : {&RingHi, &RingLo}) {
        if (R->empty()) continue;
        Out.BeginContour();
        for (const TAggPointD& P : *R) Out.Add(P.X, P.Y);
        Out.EndContour(true);
      }
      continue;
    }
    auto EdgeAt = [&](size_t V, TAggPointD Nn, double D) {
      const TJoint& J = Joints[V];
      if (J.Cut && D != 0 && (D > 0 ? 1 : -1) == -J.Side) return At(Pts[V], D, J.M);
      return At(Pts[V], D, Nn);
    };
    const bool Straddles = Lo < 0 && Hi > 0;
    // Wedges that cannot reach the box are not built at all (their points lie
    // within the band's reach times the mitre limit of their vertex).
    const double Reach = std::max(std::fabs(Lo), std::fabs(Hi)) * std::max(S.MiterLimit, 1.0);
    auto Far = [&](TAggPointD A, TAggPointD B) {
      if (!Visible) return false;
      return std::max(A.X, B.X) + Reach < Visible->Left || std::min(A.X, B.X) - Reach > Visible->Right ||
             std::max(A.Y, B.Y) + Reach < Visible->Top || std::min(A.Y, B.Y) - Reach > Visible->Bottom;
    };
    for (size_t I = 0; I < Segs; ++I) {
      size_t V0 = I, V1 = (I + 1) % N;
      TAggPointD Nn = Normal(Dir(I));
      W.Begin();
      W.Add(EdgeAt(V0, Nn, Lo));
      W.Add(EdgeAt(V1, Nn, Lo));
      if (Straddles) W.Add(Pts[V1]);
      W.Add(EdgeAt(V1, Nn, Hi));
      W.Add(EdgeAt(V0, Nn, Hi));
      if (Straddles) W.Add(Pts[V0]);
      W.End();
    }
    // Wedges on the outer side of each turn.
    for (size_t V = First; V < Last; ++V) {
      const TJoint& J = Joints[V];
      if (!J.Join || Far(Pts[V], Pts[V])) continue;
      for (int Sgn = -1; Sgn <= 1; Sgn += 2) {
        if (J.Side != 0 && J.Side != Sgn) continue;
        double R0 = Sgn > 0 ? std::max(Lo, 0.0) : std::max(-Hi, 0.0);
        double R1 = Sgn > 0 ? Hi : -Lo;
        if (!(R1 > R0)) continue;
        TAggPointD U1{Sgn * J.N1.X, Sgn * J.N1.Y}, U2{Sgn * J.N2.X, Sgn * J.N2.Y};
        Wedge(W, Pts[V], U1, U2, J.T1, R0, R1, S, Tol, Visible);
      }
    }
  }
}

// --- Hit testing ---

bool AggHitTest(const TAggPolygons& P, double X, double Y, double Tol) {
  if (!std::isfinite(X) || !std::isfinite(Y)) return false;
  int32_t Winding = 0;
  double Best = INFINITY;
  for (size_t C = 0; C < P.Ends.size(); ++C) {
    uint32_t B = P.ContourStart(C), E = P.Ends[C];
    if (E - B < 2) continue;
    for (uint32_t I = B; I < E; ++I) {
      const TAggPointD& A = P.Points[I];
      const TAggPointD& Q = P.Points[I + 1 < E ? I + 1 : B];
      if ((A.Y <= Y) != (Q.Y <= Y)) {
        double XC = A.X + (Y - A.Y) * (Q.X - A.X) / (Q.Y - A.Y);
        if (XC > X) Winding += Q.Y > A.Y ? 1 : -1;
      }
      if (Tol > 0) {
        double DX = Q.X - A.X, DY = Q.Y - A.Y, L2 = DX * DX + DY * DY;
        double T = L2 > 0 ? std::clamp(((X - A.X) * DX + (Y - A.Y) * DY) / L2, 0.0, 1.0) : 0;
        double EX = A.X + T * DX - X, EY = A.Y + T * DY - Y;
        Best = std::min(Best, EX * EX + EY * EY);
      }
    }
  }
  if (Winding != 0) return true;
  return Tol > 0 && Best <= Tol * Tol;
}
