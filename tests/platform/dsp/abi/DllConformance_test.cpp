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

}  // namespace
