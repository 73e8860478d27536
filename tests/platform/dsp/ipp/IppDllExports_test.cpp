/*
 * Loads a built DLL at run time and checks its exports from outside. The fixture opens the library
 * before each test and frees it afterwards, so a pointer obtained through its handle must not be
 * used beyond that test. One test checks name lookup alone; the other makes real calls that pass
 * results along in a shared pixel buffer, so the order of its steps matters.
 */
#include "platform/dsp/IppPrimitives.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

// The built dir_izer2.dll, loaded by full path from beside this test, looked
// up by plain name and called through stdcall pointers: proof of the names
// and of the calling convention (a mismatch unbalances the stack at once).

namespace {

std::wstring DllPath() {
  wchar_t buf[MAX_PATH];
  DWORD n = GetModuleFileNameW(nullptr, buf, MAX_PATH);
  std::wstring p(buf, n);
  // Keeps everything up to the last separator. If there were none, npos + 1 would wrap to 0 and
  // leave the bare file name.
  return p.substr(0, p.find_last_of(L"\\/") + 1) + L"dir_izer2.dll";
}

class DllExports : public ::testing::Test {
 protected:
  void SetUp() override {
    Lib = LoadLibraryExW(DllPath().c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    ASSERT_NE(Lib, nullptr) << "error " << GetLastError();
  }
  void TearDown() override {
    // Runs even after the assertion in SetUp has failed, when Lib is still null; GoogleTest skips
    // the test body in that case.
    if (Lib) FreeLibrary(Lib);
  }
  template <typename F>
  F Get(const char* name) {
    return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(Lib, name)));
  }
  HMODULE Lib = nullptr;
};

TEST_F(DllExports, EveryFunctionIsExportedUnderItsPlainName) {
#define QV_CHECK_EXPORT(name) EXPECT_NE(GetProcAddress(Lib, #name), nullptr) << #name;
  IPP_FUNCTION_LIST(QV_CHECK_EXPORT)
#undef QV_CHECK_EXPORT
  EXPECT_EQ(GetProcAddress(Lib, "ippsSet_32s@12"), nullptr) << "no stdcall decoration";
  // On 32-bit stdcall the suffix counts argument bytes: three arguments of 4 bytes give 12.
  EXPECT_EQ(GetProcAddress(Lib, "_ippsSet_32s@12"), nullptr);
}

TEST_F(DllExports, CallsThroughStdcallPointers) {
  auto set = Get<decltype(&ippsSet_32s)>("ippsSet_32s");
  auto orc = Get<decltype(&ippsOrC_32u_I)>("ippsOrC_32u_I");
  auto premul = Get<decltype(&ippiAlphaPremul_8u_AC4IR)>("ippiAlphaPremul_8u_AC4IR");
  auto comp = Get<decltype(&ippiAlphaCompC_8u_C4R)>("ippiAlphaCompC_8u_C4R");
  auto resize = Get<decltype(&ippiResizeSqrPixel_8u_C4R)>("ippiResizeSqrPixel_8u_C4R");
  auto bufSize = Get<decltype(&ippiResizeGetBufSize)>("ippiResizeGetBufSize");
  auto slope = Get<decltype(&ippsVectorSlope_32f)>("ippsVectorSlope_32f");
  ASSERT_TRUE(set && orc && premul && comp && resize && bufSize && slope);

  std::vector<uint32_t> px(16, 0);
  ASSERT_EQ(set(int32_t(0x80402010), reinterpret_cast<Ipp32s*>(px.data()), 16), ippStsNoErr);
  ASSERT_EQ(orc(0x7F000000u, px.data(), 16), ippStsNoErr);
  EXPECT_EQ(px[15], 0xFF402010u);
  // Alpha 0x80 is 128: colour 255 becomes 128, 128 becomes 64.25 and so 64 (0x40), and 0 stays 0.
  // The {1, 1} size leaves px[3] as it was for the composition below.
  px[0] = 0x80FF8000u;
  ASSERT_EQ(premul(reinterpret_cast<Ipp8u*>(px.data()), 16, {1, 1}), ippStsNoErr);
  EXPECT_EQ(px[0], 0x80804000u);
  std::vector<uint32_t> b(16, 0xFF000000u), d(16, 0);
  ASSERT_EQ(comp(reinterpret_cast<Ipp8u*>(px.data()), 64, 255, reinterpret_cast<Ipp8u*>(b.data()), 64, 255,
                 reinterpret_cast<Ipp8u*>(d.data()), 64, {16, 1}, ippAlphaOver),
            ippStsNoErr);
  EXPECT_EQ(d[3], px[3]);

  // Doubles and structs by value on the stack: the widest argument lists.
  int size = 0;
  ASSERT_EQ(bufSize({0, 0, 4, 4}, {0, 0, 2, 2}, 4, IPPI_INTER_SUPER, &size), ippStsNoErr);
  std::vector<Ipp8u> buf(static_cast<size_t>(size));
  std::vector<uint32_t> src(16, 0xFF204060u), dst(4, 0);
  ASSERT_EQ(resize(reinterpret_cast<Ipp8u*>(src.data()), {4, 4}, 16, {0, 0, 4, 4}, reinterpret_cast<Ipp8u*>(dst.data()),
                   8, {0, 0, 2, 2}, 0.5, 0.5, 0.0, 0.0, IPPI_INTER_SUPER, buf.data()),
            ippStsNoErr);
  EXPECT_EQ(dst, std::vector<uint32_t>(4, 0xFF204060u));
  float v[3];
  // Element i is 1.0 + 0.5 * i, so v[2] is 2.0.
  ASSERT_EQ(slope(v, 3, 1.0f, 0.5f), ippStsNoErr);
  EXPECT_EQ(v[2], 2.0f);
  EXPECT_EQ(set(0, nullptr, 1), ippStsNullPtrErr);
}

}  // namespace
