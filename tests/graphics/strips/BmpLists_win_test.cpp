// The shared strip component and drawing onto a device context (wine).
#include "graphics/BmpLists.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

TEST(StripsWin, ListFollowsItsGlyph) {
  TDIBmpList L;
  int Changes = 0;
  L.OnChange = [&](TObject*) { ++Changes; };
  TDIBmp S(90, 12, 32, true);
  S.SetCVCount(3);
  S.SetDrawMode(dmAlphaBlend);
  L.SetGlyph(&S);
  EXPECT_EQ(L.Glyph()->CVCount(), 3);
  EXPECT_EQ(L.Glyph()->DrawMode(), dmAlphaBlend);
  EXPECT_EQ(L.DefaultWidth(), 30);
  EXPECT_EQ(L.DefaultHeight(), 12);
  // At least one signal is required; the exact number is left open.
  EXPECT_GE(Changes, 1);
  // The change is made on the list's glyph, not on S, and the default width must follow it from 30
  // to 45.
  L.Glyph()->SetCVCount(-45);
  EXPECT_EQ(L.DefaultWidth(), 45) << "refreshed on the glyph's change";
}

TEST(StripsWin, DrawToDCBlendsWithPerPixelAlpha) {
  TDIBmp S(4, 1, 32, true);
  S.SetCVCount(2);
  S.SetDrawMode(dmAlphaBlend);
  auto* P = reinterpret_cast<uint32_t*>(S.Bits());
  P[0] = P[1] = 0x00000000;  // image 0: transparent
  P[2] = P[3] = 0xFF0000FF;  // image 1: opaque blue
  TDIB D(4, 1, 32, false);
  D.Canvas();
  auto* Q = reinterpret_cast<uint32_t*>(D.Bits());
  std::fill_n(Q, 4, 0xFF808080u);
  const TRect I0 = S.ImageRect(0), I1 = S.ImageRect(1);
  // The last two fields act as width and height here, not as right and bottom: image 1 starts at
  // 2, and {2, 0, 2, 1} read as edges would be empty.
  S.DrawToDC(D.DC(), 0, 0, TRect{I0.Left, 0, 2, 1});
  S.DrawToDC(D.DC(), 2, 0, TRect{I1.Left, 0, 2, 1});
  // GDI may batch its drawing, so it is flushed before the pixels are read straight from memory.
  GdiFlush();
  EXPECT_EQ(Q[0], 0xFF808080u);
  EXPECT_EQ(Q[1], 0xFF808080u);
  EXPECT_EQ(Q[2] & 0xFFFFFF, 0x0000FFu);
  EXPECT_EQ(Q[3] & 0xFFFFFF, 0x0000FFu);
}

}  // namespace
