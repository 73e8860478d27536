#include "FontTestUtil.h"

#include "platform/fontcache/FontEngine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>

// Rendering and layout through the exported handle table, on the faces the
// build copies into Artwork/Fonts.

namespace {

struct FontRef {
  TQFFont* F = nullptr;
  FontRef(const std::string& File, const TQFParams& P) : F(FontCache_AcquireFont(File.c_str(), &P)) {}
  ~FontRef() {
    if (F) F->Ops->Release(F);
  }
  int32_t Run(TQFTextJob& J) const { return F->Ops->TextJob(F, &J); }
  float Metric(int32_t I) const {
    float M[QFM_Count];
    F->Ops->GetMetrics(F, M);
    return M[I];
  }
};

const std::string& Sans() {
  static const std::string S = TestFont("DejaVuSans.ttf");
  return S;
}

void MaybeDump(const TestCanvas& C, const char* Name) {
  if (const char* Dir = std::getenv("QV_FONT_DUMP")) C.SavePgm(std::string(Dir) + "/" + Name + ".pgm");
}

}  // namespace

TEST(FontRender, DrawsPremultipliedTextInsideItsBox) {
  FontRef F(Sans(), Params(22, QFF_Default, QFH_Light));
  ASSERT_TRUE(F.F);
  TestCanvas C(420, 40);
  TQFTextJob J = C.Job(u"Sphinx of black quartz, judge my vow", 4, 4, 416, 36, QTF_InkBox, 0xC0402010);
  ASSERT_EQ(F.Run(J), 1);
  MaybeDump(C, "pangram");
  int32_t L, T, R, B;
  C.Ink(L, T, R, B);
  ASSERT_LT(L, R);
  // The reported ink box is exactly the drawn pixels.
  EXPECT_EQ(L, J.CoveredLeft);
  EXPECT_EQ(T, J.CoveredTop);
  EXPECT_EQ(R, J.CoveredRight);
  EXPECT_EQ(B, J.CoveredBottom);
  // Premultiplied: no channel above alpha, and alpha never above the colour's.
  for (uint32_t P : C.Px) {
    uint32_t A = P >> 24;
    EXPECT_LE(A, 0xC0u);
    EXPECT_LE((P >> 16) & 255, A);
    EXPECT_LE((P >> 8) & 255, A);
    EXPECT_LE(P & 255, A);
  }
}
