#include <windows.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>
#include <xmmintrin.h>

// dir_izer2.dll checked the way a host binds it: nothing from the library's
// headers, every function declared here from its published argument list,
// found by name with GetProcAddress and called through a stdcall pointer.

namespace {

#define STD __stdcall
using Status = int;
struct Size2 {
  int W, H;
};

class Dll : public ::testing::Test {
 protected:
  void SetUp() override {
    wchar_t buf[MAX_PATH];
    DWORD n = GetModuleFileNameW(nullptr, buf, MAX_PATH);
    std::wstring p(buf, n);
    p = p.substr(0, p.find_last_of(L"\\/") + 1) + L"dir_izer2.dll";
    Lib = LoadLibraryExW(p.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    ASSERT_NE(Lib, nullptr) << "error " << GetLastError();
    Csr = _mm_getcsr();
  }
  void TearDown() override {
    _mm_setcsr(Csr);
    if (Lib) FreeLibrary(Lib);
  }
  template <typename F>
  F Get(const char* Name) {
    F f = reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(Lib, Name)));
    EXPECT_NE(f, nullptr) << Name;
    return f;
  }
  HMODULE Lib = nullptr;
  unsigned Csr = 0;
};

float FromBits(uint32_t B) {
  float F;
  std::memcpy(&F, &B, 4);
  return F;
}

// --- The float vector functions under flush-to-zero and denormals-are-zero ---

// The binding switches both modes on before any drawing; from then on no
// function of the library hands back a denormal, whether it computes with
// SSE arithmetic or with a library routine of its own.
TEST_F(Dll, FloatFunctionsHonourFlushToZeroAndDenormalsAreZero) {
  using Un = Status(STD*)(const float*, float*, int);
  using Ftz = Status(STD*)(int, unsigned*);
  using Daz = Status(STD*)(int);
  auto SetFtz = Get<Ftz>("ippSetFlushToZero");
  auto SetDaz = Get<Daz>("ippSetDenormAreZeros");
  auto Exp = Get<Un>("ippsExp_32f_A11");
  auto Atan = Get<Un>("ippsAtan_32f_A11");
  auto Sqrt11 = Get<Un>("ippsSqrt_32f_A11");
  auto Sqrt21 = Get<Un>("ippsSqrt_32f_A21");
  auto Sqr = Get<Un>("ippsSqr_32f");
  ASSERT_TRUE(SetFtz && SetDaz && Exp && Atan && Sqrt11 && Sqrt21 && Sqr);

  const float Den = FromBits(0x00400000u);  // 5.9e-39, a denormal
  struct TCase {
    const char* Name;
    Un Fn;
    float In;
    bool Ftz;  // true: flush-to-zero alone must give 0; false: denormals-are-zero alone
  } Cases[] = {
      {"exp(-100) underflows", Exp, -100.0f, true},
      {"exp(-88) underflows", Exp, -88.0f, true},
      {"atan of a denormal", Atan, Den, false},
      {"atan(-denormal)", Atan, -Den, false},
      {"atan of a denormal, flushed", Atan, Den, true},
      {"sqrt A11 of a denormal", Sqrt11, Den, false},
      {"sqrt A21 of a denormal", Sqrt21, Den, false},
      {"sqr(1e-20) underflows", Sqr, 1e-20f, true},
  };
  for (const TCase& C : Cases) {
    _mm_setcsr(Csr & ~0x8040u);
    if (C.Ftz) ASSERT_EQ(SetFtz(1, nullptr), 0);
    else ASSERT_EQ(SetDaz(1), 0);
    float Out = 1.0f;
    ASSERT_EQ(C.Fn(&C.In, &Out, 1), 0) << C.Name;
    EXPECT_EQ(Out, 0.0f) << C.Name << ": " << Out;
    _mm_setcsr(Csr & ~0x8040u);
    // Without the modes the same inputs give their IEEE results.
    C.Fn(&C.In, &Out, 1);
    EXPECT_NE(Out, 0.0f) << C.Name << " without the mode";
  }
}

// --- The vector renderer's operation table, slot by slot ---

// The table as the drawing layer declares it: the operations in the order the
// renderer documents them, one pointer each, the instance first.
struct TR;
struct TTable {
  void(STD* Release)(TR*);
  void(STD* Attach)(TR*, void*, int32_t, int32_t, int32_t);
  void(STD* SetCompositeMode)(TR*, int32_t);
  void(STD* SetFillColor)(TR*, uint32_t);
  void(STD* SetLineColor)(TR*, uint32_t);
  void(STD* NoLine)(TR*);
  void(STD* SetLineWidth)(TR*, double);
  void(STD* SetLineJoin)(TR*, int32_t);
  void(STD* ResetTransform)(TR*);
  void(STD* Rotate)(TR*, double);
  void(STD* Translate)(TR*, double, double);
  void(STD* Rectangle)(TR*, double, double, double, double);
  void(STD* RoundedRect)(TR*, double, double, double, double, double);
  void(STD* Ellipse)(TR*, double, double, double, double);
  void(STD* ResetPath)(TR*);
  void(STD* MoveTo)(TR*, double, double);
  void(STD* LineTo)(TR*, double, double);
  // HorLineTo sits two places after LineTo; between them, a line relative to
  // the current point.
  void(STD* LineRel)(TR*, double, double);
  void(STD* HorLineTo)(TR*, double);
  void(STD* ArcTo)(TR*, double, double, double, int32_t, int32_t, double, double);
  void(STD* QuadTo)(TR*, double, double, double, double);
  void(STD* CubicTo)(TR*, double, double, double, double, double, double);
  void(STD* AddEllipse)(TR*, double, double, double, double, int32_t);
  void(STD* ClosePolygon)(TR*);
  void(STD* DrawPath)(TR*, int32_t);
  int16_t*(STD* GradientTable)(TR*, int32_t);
  void(STD* LinearGradient)(TR*, double, double, double, double, int32_t);
  void(STD* CircularGradient)(TR*, double, double, double, int32_t);
  void(STD* RadialGradient)(TR*, double, double, double, double, double, int32_t);
  void(STD* SetClipBox)(TR*, int32_t, int32_t, int32_t, int32_t);
  int32_t(STD* HitTest)(TR*, double, double, double);
  void(STD* SetResolutionScale)(TR*, double);
  void(STD* SetOutlineParams)(TR*, double, double);
};
struct TR {
  const TTable* Op;
};

class Renderer : public Dll {
 protected:
  static constexpr int W = 40, H = 40;
  void SetUp() override {
    Dll::SetUp();
    auto Create = Get<TR*(STD*)()>("AggCreateInstance");
    ASSERT_NE(Create, nullptr);
    R = Create();
    ASSERT_NE(R, nullptr);
    O = R->Op;
    Px.assign(W * H, 0xFF000000u);
    O->Attach(R, Px.data(), W, H, W * 4);
  }
  void TearDown() override {
    if (R) O->Release(R);
    Dll::TearDown();
  }
  uint32_t At(int X, int Y) const { return Px[Y * W + X]; }
  void Clear() { Px.assign(W * H, 0xFF000000u); }
  TR* R = nullptr;
  const TTable* O = nullptr;
  std::vector<uint32_t> Px;
};

// Each operation after LineTo, called through its slot, does what that slot's
// row says: a table with an entry too many or too few in the middle moves them
// all, and every later call reaches the wrong function with the wrong stack.
TEST_F(Renderer, EveryOperationSitsInItsDocumentedSlot) {
  const uint32_t Red = 0xFF0000FFu, Green = 0xFF00FF00u;  // renderer colours (red low)
  const uint32_t RedPx = 0xFFFF0000u, GreenPx = 0xFF00FF00u;
  O->SetFillColor(R, Red);
  O->SetLineColor(R, Green);

  // LineRel draws the right side, HorLineTo the bottom edge back to x = 2.
  O->ResetPath(R);
  O->MoveTo(R, 2, 2);
  O->LineTo(R, 12, 2);
  O->LineRel(R, 0, 10);
  O->HorLineTo(R, 2);
  O->ClosePolygon(R);
  O->DrawPath(R, 0);
  EXPECT_EQ(At(3, 11), RedPx) << "HorLineTo";
  EXPECT_EQ(At(11, 3), RedPx);
  EXPECT_EQ(At(13, 5), 0xFF000000u);
  EXPECT_NE(O->HitTest(R, 3, 11, 0), 0) << "HitTest";
  EXPECT_EQ(O->HitTest(R, 20, 20, 0), 0);

  // DrawPath(1) strokes with the band SetOutlineParams gives: one pixel wide,
  // one pixel outside the path.
  O->SetOutlineParams(R, 1, 1);
  O->DrawPath(R, 1);
  EXPECT_EQ(At(6, 1), GreenPx) << "SetOutlineParams";
  EXPECT_EQ(At(6, 2), RedPx);
  EXPECT_EQ(At(6, 0), 0xFF000000u);

  // DrawPath(3): a ring of two ellipses of opposite directions in the line paint.
  Clear();
  O->ResetPath(R);
  O->AddEllipse(R, 20, 20, 10, 10, 1);
  O->AddEllipse(R, 20, 20, 5, 5, 0);
  O->DrawPath(R, 3);
  EXPECT_EQ(At(20, 12), GreenPx) << "AddEllipse / DrawPath(3)";
  EXPECT_EQ(At(20, 20), 0xFF000000u) << "the hole";

  // Curves: each closes a shape that covers a pixel only it can reach.
  struct TCurve {
    const char* Name;
    void (*Add)(TR*, const TTable*);
    int X, Y;
  } Curves[] = {
      {"QuadTo", [](TR* R, const TTable* O) { O->QuadTo(R, 20, 36, 30, 20); }, 20, 26},
      {"CubicTo", [](TR* R, const TTable* O) { O->CubicTo(R, 10, 36, 30, 36, 30, 20); }, 20, 30},
      {"ArcTo", [](TR* R, const TTable* O) { O->ArcTo(R, 10, 10, 0, 0, 0, 30, 20); }, 20, 27},
  };
  for (const TCurve& C : Curves) {
    Clear();
    O->ResetPath(R);
    O->MoveTo(R, 10, 20);
    C.Add(R, O);
    O->ClosePolygon(R);
    O->DrawPath(R, 0);
    const bool Below = At(C.X, C.Y) == RedPx, Above = At(C.X, 39 - C.Y) == RedPx;
    EXPECT_TRUE(Below || Above) << C.Name;
    EXPECT_FALSE(At(20, 5) == RedPx) << C.Name;
  }

  // The tables and the three gradients: entry 0 is red, the others green.
  int16_t* T0 = O->GradientTable(R, 0);
  int16_t* T1 = O->GradientTable(R, 1);
  ASSERT_TRUE(T0 && T1);
  EXPECT_NE(T0, T1) << "GradientTable";
  for (int I = 0; I < 256; ++I) {
    const bool First = I == 0;
    T1[4 * I] = First ? 32640 : 0, T1[4 * I + 1] = First ? 0 : 32640, T1[4 * I + 2] = 0, T1[4 * I + 3] = 32640;
  }
  struct TGradient {
    const char* Name;
    void (*Set)(TR*, const TTable*);
  } Gradients[] = {
      {"LinearGradient", [](TR* R, const TTable* O) { O->LinearGradient(R, 0, 0, 1000, 0, 1); }},
      {"CircularGradient", [](TR* R, const TTable* O) { O->CircularGradient(R, 0, 20, 1000, 1); }},
      {"RadialGradient", [](TR* R, const TTable* O) { O->RadialGradient(R, 0, 20, 1000, 0.0, 1.0, 1); }},
  };
  for (const TGradient& G : Gradients) {
    Clear();
    G.Set(R, O);
    O->Rectangle(R, 0, 0, 40, 40);
    EXPECT_EQ(At(0, 20), RedPx) << G.Name;
    EXPECT_EQ(At(39, 20), GreenPx) << G.Name;
  }

  // SetClipBox holds a fill to the box; SetResolutionScale changes nothing visible.
  Clear();
  O->SetFillColor(R, Red);
  O->SetResolutionScale(R, 2.0);
  O->SetClipBox(R, 0, 0, 10, 40);
  O->Rectangle(R, 0, 0, 40, 40);
  EXPECT_EQ(At(9, 5), RedPx) << "SetClipBox";
  EXPECT_EQ(At(10, 5), 0xFF000000u);
}

}  // namespace
