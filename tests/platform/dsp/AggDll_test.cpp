#include <windows.h>

#include <gtest/gtest.h>

#include <vector>

#include "platform/dsp/AggRenderer.h"

// The renderer as the plugin reaches it: dir_izer2.dll loaded by name, the
// factory found by its exact export name, every call through the table.

namespace {

struct TLibrary {
  HMODULE Module = LoadLibraryW(L"dir_izer2.dll");
  ~TLibrary() {
    if (Module) FreeLibrary(Module);
  }
};

}  // namespace

TEST(AggDll, DrawsThroughTheOperationTable) {
  TLibrary Lib;
  ASSERT_NE(Lib.Module, nullptr);
  auto Create = reinterpret_cast<TAggCreateInstance>(
      reinterpret_cast<void*>(GetProcAddress(Lib.Module, "AggCreateInstance")));
  ASSERT_NE(Create, nullptr);
  TAggRenderer* R = Create();
  ASSERT_NE(R, nullptr);
  const TAggRendererOps* Op = R->Ops;

  const int W = 32, H = 16;
  std::vector<uint32_t> Px(W * H, 0xFF000000u);
  Op->Attach(R, Px.data(), W, H, W * 4);
  Op->SetFillColor(R, 0xFF0000FFu);  // renderer colour: red in the low byte
  Op->Rectangle(R, 2, 2, 6, 6);
  EXPECT_EQ(Px[3 * W + 3], 0xFFFF0000u);
  EXPECT_EQ(Px[3 * W + 6], 0xFF000000u);

  // A path with a gradient fill and a stroke, clipped and translated.
  int16_t* T = Op->GradientTable(R, 1);
  ASSERT_NE(T, nullptr);
  for (int I = 0; I < 256; ++I) {
    T[I * 4] = 0;
    T[I * 4 + 1] = int16_t(I * 128);
    T[I * 4 + 2] = 0;
    T[I * 4 + 3] = 32640;
  }
  Op->SetClipBox(R, 0, 0, 28, H);
  Op->Translate(R, 10, 0);
  Op->LinearGradient(R, 0.5, 0, 255.5, 0, 1);  // after the shift: entry x - 10 at column x
  Op->ResetPath(R);
  Op->MoveTo(R, 8, 2);
  Op->LineTo(R, 20, 2);
  Op->LineRel(R, 0, 10);
  Op->HorLineTo(R, 8);
  Op->ClosePolygon(R);
  Op->SetLineColor(R, 0xFFFFFFFFu);
  Op->SetOutlineParams(R, 1, 1);
  Op->SetLineJoin(R, 0);
  Op->DrawPath(R, 5);
  EXPECT_EQ(Px[6 * W + 19], 0xFF000000u | (uint32_t(19 - 10) << 8));
  EXPECT_EQ(Px[1 * W + 19], 0xFFFFFFFFu);   // the band outside the path
  EXPECT_EQ(Px[6 * W + 29], 0xFF000000u);   // beyond the clip box
  EXPECT_NE(Op->HitTest(R, 10, 5, 0), 0);   // path coordinates
  EXPECT_EQ(Op->HitTest(R, 30, 5, 0), 0);

  Op->SetCompositeMode(R, 129);
  Op->SetResolutionScale(R, 1.5);
  Op->ResetTransform(R);
  Op->Rotate(R, 0);
  Op->NoLine(R);
  Op->SetLineWidth(R, 2);
  Op->SetFillColor(R, 0x00000000u);
  Op->RoundedRect(R, 0, 8, 8, 16, 2);
  EXPECT_EQ(Px[12 * W + 4], 0u);  // the transparent fill replaced the pixels
  Op->Ellipse(R, 4, 4, 1, 1);
  Op->AddEllipse(R, 4, 4, 3, 3, 1);
  Op->QuadTo(R, 1, 1, 2, 2);
  Op->CubicTo(R, 1, 1, 2, 2, 3, 3);
  Op->ArcTo(R, 2, 2, 0, 0, -1, 5, 5);
  Op->CircularGradient(R, 4, 4, 3, 0);
  Op->RadialGradient(R, 4, 4, 3, 0, 1, 0);
  Op->DrawPath(R, 3);
  Op->Release(R);
}
