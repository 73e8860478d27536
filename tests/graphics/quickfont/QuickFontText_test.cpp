// Text measured and drawn into bitmaps through TQuickFont: clipping, the
// measuring modes, alignment and ellipsis against the pixels, colours.
#include "QuickFontTestUtil.h"

#include <algorithm>

namespace {

// Alpha is 0x80 and the colour bytes 0x40, 0x20 and 0x10 stay below it, which is what makes the
// pixel valid when premultiplied.
constexpr uint32_t kGuard = 0x80402010;  // a valid premultiplied pixel that no text leaves as it is
constexpr uint32_t kCaption = 0x8018;    // single line, centred vertically, snapped
constexpr uint32_t kMeasure = 0x180000;  // measuring mode 1, nothing drawn

// Each test draws on a 120 by 40 bitmap prefilled with kGuard; Ink then finds the drawn area by
// looking for pixels that changed, while Covered asks the text code for the area without drawing.
// Comparing the two checks the measuring against real pixels.
class QuickFontText : public FontSystemTest {
protected:
  // The base set-up comes first because it installs the folders and sources that naming the font
  // depends on.
  void SetUp() override {
    FontSystemTest::SetUp();
    Bitmap = std::make_unique<TDIB>(120, 40, 32, true);
    Fill(kGuard);
    Font = std::make_unique<TQuickFont>();
    Font->SetName(u"P_Normal");
  }
  // The font goes before the base tear-down, since a font that still holds a handle keeps the
  // library loaded through FinalizeQuickFonts.
  void TearDown() override {
    Font.reset();
    FontSystemTest::TearDown();
  }
  void Fill(uint32_t C) { std::fill_n(Pixels(), 120 * 40, C); }
  // The pointer is fetched anew on each call, because drawing into a shared image gives the bitmap
  // another image and a kept pointer would then show the wrong pixels.
  uint32_t* Pixels() { return reinterpret_cast<uint32_t*>(Bitmap->Bits()); }
  // Rows are 120 pixels apart without padding, as each pixel takes four bytes. Nothing checks the
  // range, so X must be 0 to 119 and Y 0 to 39.
  uint32_t At(int X, int Y) { return Pixels()[Y * 120 + X]; }
  // The columns and rows whose pixels differ from the guard, as a rectangle (empty: none).
  TRect Ink() {
    // The rectangle starts inside out so that the first changed pixel sets all four sides. Right
    // and bottom are exclusive: a single pixel at (5, 7) gives {5, 7, 6, 8}.
    TRect R{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
    for (int Y = 0; Y < 40; ++Y)
      for (int X = 0; X < 120; ++X)
        if (At(X, Y) != kGuard)
          R = TRect{std::min(R.Left, X), std::min(R.Top, Y), std::max(R.Right, X + 1), std::max(R.Bottom, Y + 1)};
    // An untouched Left means that no pixel changed; a zero rectangle is returned then, as the
    // width of the inverted one would overflow.
    return R.Left == INT32_MAX ? TRect{} : R;
  }
  // R is passed by value, so the caller's box survives while TextOutF writes the covered rectangle
  // into the copy.
  TRectF Covered(const String& Text, TRectF R, uint32_t Flags) {
    TextOutF(*Bitmap, *Font, Text, R, Flags | kMeasure, 0xFF000000, 256);
    return R;
  }
  std::unique_ptr<TDIB> Bitmap;
  std::unique_ptr<TQuickFont> Font;
};

TEST_F(QuickFontText, CaptionStaysInsideTheClipAndMatchesItsMeasure) {
  Bitmap->SetClipRect(TRect{10, 8, 100, 32});
  TRect R{10, 8, 100, 32};
  Bitmap->TextOut(*Font, u"Hg Caption", R, kCaption, 0xFF000000, 256);
  const TRect I = Ink();
  ASSERT_FALSE(I.IsEmpty()) << "something was drawn";
  EXPECT_GE(I.Left, 10);
  EXPECT_GE(I.Top, 8);
  EXPECT_LE(I.Right, 100);
  EXPECT_LE(I.Bottom, 32);
  int32_t W = 0, H = 0;
  Font->Measure(u"Hg Caption", W, kCaption, H);
  // The advance includes the space beside the glyphs and the ink has soft edges, so the two agree
  // within 2 pixels, not exactly.
  EXPECT_NEAR(I.Width(), W, 2) << "ink spans the measured advance";
  EXPECT_GT(H, 11);
  EXPECT_LE(I.Height(), H + 1);
  // Measuring ignores the alignment bits and rounds the width up.
  int32_t W2 = 0, H2 = 0;
  Font->Measure(u"Hg Caption", W2, kCaption | QTF_Right | QTF_HCenter, H2);
  EXPECT_EQ(W2, W);
  double FW = 0, FH = 0;
  Font->MeasureF(u"Hg Caption", FW, 1, kCaption, FH);
  // Adding just under one half before rounding lifts a fractional width to the next pixel: 42.2
  // becomes about 42.7 and gives 43. The height is rounded plainly, so 14.2 gives 14.
  EXPECT_EQ(W, RoundHalfEven(FW + 0.49999999999999994));
  EXPECT_EQ(H, RoundHalfEven(FH));
}

TEST_F(QuickFontText, ClipRectangleWiderThanTheBitmapNeverReachesOutside) {
  // A clip past every edge (the bitmap keeps what it is given) and text that
  // overhangs it: only the bitmap's own pixels may change; the sanitizer
  // watches the memory around it.
  Bitmap->SetClipRect(TRect{-50, -50, 500, 500});
  TRectF R{-20, -6, 140, 20};
  TextOutF(*Bitmap, *Font, u"Overhanging text on every side WWWWWW", R, 0x8000, 0xFF000000, 256);
  EXPECT_FALSE(Ink().IsEmpty());
  Bitmap->MoveOrigin(30, 10);
  TRectF Moved{0, 0, 40, 20};
  // The first text's ink has to be wiped, or Ink would still report columns left of 30.
  Fill(kGuard);
  TextOutF(*Bitmap, *Font, u"Mm", Moved, kCaption, 0xFF000000, 256);
  const TRect I = Ink();
  EXPECT_GE(I.Left, 30) << "coordinates are relative to the origin";
  EXPECT_GE(I.Top, 10);
}

TEST_F(QuickFontText, ClipFlagLimitsPixelsToTheTextRectangle) {
  TRect R{20, 10, 40, 30};
  Bitmap->TextOut(*Font, u"Wide text that does not fit", R, 0x8018 | QTF_Clip, 0xFF000000, 256);
  const TRect I = Ink();
  ASSERT_FALSE(I.IsEmpty());
  EXPECT_GE(I.Left, 20);
  EXPECT_LE(I.Right, 40);
  EXPECT_EQ(Bitmap->ClipRect(), (TRect{0, 0, 120, 40})) << "the clip is given back";
  // Nothing visible: a measuring call answers an empty rectangle.
  TRect Outside{200, 10, 240, 30};
  // The box begins at column 200 of a bitmap 120 wide, so nothing of it is left after clipping,
  // and the answer collapses onto its left top corner.
  Bitmap->TextOut(*Font, u"x", Outside, 0x8018 | QTF_Clip | kMeasure, 0xFF000000, 256);
  EXPECT_EQ(Outside, (TRect{200, 10, 200, 10}));
}

TEST_F(QuickFontText, AlignmentFlagsPlaceTheInk) {
  const TRectF Box{10, 5, 110, 35};
  // The sets differ in their alignment bits: 0x8018 plus 0x1 is right and plus 0x100 centred,
  // while 0x8008 is top and plus 0x2 bottom.
  struct Case {
    const char* What;
    uint32_t Flags;
  } const Cases[] = {{"left", 0x8018}, {"right", 0x8019}, {"centred", 0x8118}, {"bottom", 0x800A}, {"top", 0x8008}};
  int32_t W = 0, H = 0;
  Font->Measure(u"Align", W, 0x8018, H);
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.What);
    // Without a refill the ink of the earlier alignments would be merged into this one's
    // rectangle.
    Fill(kGuard);
    TRectF R = Box;
    TextOutF(*Bitmap, *Font, u"Align", R, C.Flags, 0xFF000000, 256);
    const TRect I = Ink();
    ASSERT_FALSE(I.IsEmpty());
    const TRectF Cov = Covered(u"Align", Box, C.Flags);
    EXPECT_NEAR(Cov.Right - Cov.Left, W, 1);
    // The ink lies inside the covered box, give or take the anti-aliased edge.
    EXPECT_GE(I.Left, Cov.Left - 1);
    EXPECT_LE(I.Right, Cov.Right + 1);
    EXPECT_GE(I.Top, Cov.Top - 1);
    EXPECT_LE(I.Bottom, Cov.Bottom + 1);
    switch (C.Flags) {
      case 0x8018:
        EXPECT_NEAR(Cov.Left, 10, 0.01);
        EXPECT_LE(I.Left, 12);
        break;
      case 0x8019:
        EXPECT_NEAR(Cov.Right, 110, 0.01);
        EXPECT_GE(I.Right, 107);
        break;
      case 0x8118:
        // This subtracts the right gap from the left one: ink from 45 to 76 leaves 35 and 34, a
        // difference of 1.
        EXPECT_NEAR((I.Left - 10) - (110 - I.Right), 0, 3) << "as far from both sides";
        break;
      case 0x800A:
        EXPECT_NEAR(Cov.Bottom, 35, 1.0) << "baselines sit on whole pixels";
        EXPECT_GE(I.Top, 20);
        break;
      case 0x8008:
        EXPECT_NEAR(Cov.Top, 5, 1.0);
        EXPECT_LE(I.Bottom, 22);
        break;
    }
  }
}

TEST_F(QuickFontText, EllipsisKeepsALongCaptionInsideItsRectangle) {
  const String Long = u"A caption much too long for the narrow box";
  const TRectF Box{10, 5, 70, 35};
  // The flags differ by 0x40, the ellipsis bit. The plain measure must exceed the box's width of
  // 60, or the text would need no shortening and the later checks would prove nothing.
  const TRectF Plain = Covered(Long, Box, 0x8018);
  const TRectF Ended = Covered(Long, Box, 0x8058);
  EXPECT_GT(Plain.Right - Plain.Left, 60) << "wider than the box without ellipsis";
  EXPECT_LE(Ended.Right - Ended.Left, 60.0 + 1e-9);
  EXPECT_GT(Ended.Right - Ended.Left, 30) << "as much of the text as fits";
  TRectF Drawn = Box;
  TextOutF(*Bitmap, *Font, Long, Drawn, 0x8058, 0xFF000000, 256);
  const TRect I = Ink();
  // One pixel of anti-aliasing is allowed on either side of the box, which spans 10 to 70.
  EXPECT_GE(I.Left, 9);
  EXPECT_LE(I.Right, 71);
  // A short caption is not touched by the flag.
  const TRectF Short = Covered(u"OK", Box, 0x8058);
  EXPECT_EQ(Short, Covered(u"OK", Box, 0x8018));
}

TEST_F(QuickFontText, MeasuringModesAndTheVerticalOffset) {
  const TRectF Box{10, 5, 110, 35};
  const TRectF Before = Covered(u"Offset", Box, 0x8018);
  Font->SetYOffset(3);
  const TRectF Mode1 = Covered(u"Offset", Box, 0x8018);
  TRectF Mode2 = Box;
  // With an offset of 3, a text whose top was 12 before still answers 12 in mode 1 but 9 in mode
  // 2.
  TextOutF(*Bitmap, *Font, u"Offset", Mode2, 0x8018 | 0x280000, 0xFF000000, 256);
  EXPECT_DOUBLE_EQ(Mode1.Top, Before.Top) << "mode 1 answers in the shifted origin";
  EXPECT_DOUBLE_EQ(Mode2.Top, Before.Top - 3) << "mode 2 measures from the clip's top";
  EXPECT_DOUBLE_EQ(Mode2.Left, Mode1.Left);
  // The drawn text moves up by the offset.
  Fill(kGuard);
  TRectF R = Box;
  TextOutF(*Bitmap, *Font, u"Offset", R, 0x8018, 0xFF000000, 256);
  const TRect Up = Ink();
  Font->SetYOffset(0);
  Fill(kGuard);
  R = Box;
  TextOutF(*Bitmap, *Font, u"Offset", R, 0x8018, 0xFF000000, 256);
  // A positive offset raises the text: ink that starts at row 15 without it starts at row 12 with
  // it.
  EXPECT_EQ(Ink().Top - Up.Top, 3);
}

TEST_F(QuickFontText, OpacityZeroDrawsNothingButStillMeasures) {
  TRectF R{10, 5, 110, 35};
  TextOutF(*Bitmap, *Font, u"Hidden", R, 0x8018, 0xFF000000, 0);
  EXPECT_TRUE(Ink().IsEmpty());
  TRectF M{10, 5, 110, 35};
  // An opacity of 0 must not cut the measuring short, so the width still has to come back.
  TextOutF(*Bitmap, *Font, u"Hidden", M, 0x8018 | 0x100000 | QTF_NoDraw, 0xFF000000, 0);
  EXPECT_GT(M.Right - M.Left, 10);
  EXPECT_TRUE(Ink().IsEmpty());
}

TEST_F(QuickFontText, UnsetColourDrawsInTheControlsFrameworkColour) {
  // The bitmap is cleared instead of guarded, so that blending leaves the text's own colour and
  // untouched pixels can be skipped as zero.
  Fill(0);
  TQuickFont F;
  F.SetName(u"P_NormalBold");
  ASSERT_EQ(F.Color(), -1);
  // The framework colour has red in its low byte, while a bitmap pixel has it in bits 16 to 23;
  // DIBColor converts between them.
  F.AdoptFramework({u"Tahoma", 8, -11, false, false, 0x0000FF});  // the control's font: red
  TRect R{0, 0, 120, 40};
  Bitmap->TextOut(F, u"Red", R, kCaption, F.DIBColor(), 256);
  int Opaque = 0;
  for (int i = 0; i < 120 * 40; ++i) {
    const uint32_t P = Pixels()[i];
    if (!P) continue;
    const uint32_t A = P >> 24, Red = (P >> 16) & 255;
    EXPECT_EQ(P & 0xFFFF, 0u) << "no green or blue";
    EXPECT_EQ(Red, A) << "premultiplied full red";
    // Counting the fully covered pixels keeps the test from passing when nothing, or just faint
    // edges, was drawn.
    Opaque += A == 255;
  }
  EXPECT_GT(Opaque, 5);
}

TEST_F(QuickFontText, MissingFaceFallsBackToAReadableOne) {
  TQuickFont F;
  F.SetName(u"NoSuchFace");
  // The name still gives the path that was looked for, although no such file exists; the readable
  // face shows up in the drawing and in the handle.
  EXPECT_EQ(F.FileName(), TestFontsFolder() + u"NoSuchFace.ttf");
  TRect R{0, 0, 120, 40};
  Bitmap->TextOut(F, u"Fallback", R, kCaption, 0xFF000000, 256);
  EXPECT_GT(Ink().Width(), 20);
  char16_t Face[64] = {};
  ASSERT_NE(F.Handle(), nullptr);
  F.Handle()->Ops->GetFaceName(F.Handle(), Face, 64);
  EXPECT_NE(String(Face), u"") << "a real face, not the boxes";
}

TEST_F(QuickFontText, GlyphFontAliasDrawsItsGlyphs) {
  TQuickFont G;
  G.SetName(u"P_CVGlyphs");
  TRect R{0, 0, 40, 40};
  Bitmap->TextOut(G, u"b", R, 0x8118 | 0x10, 0xFF000000, 256);
  EXPECT_FALSE(Ink().IsEmpty());
}

TEST_F(QuickFontText, LayoutAnswersTheCaretBox) {
  TRectF R{0, 0, 200, 20};
  // The rectangle goes in as the layout box and comes back as the box of the character at the
  // given index. Index 1 must begin exactly where index 0 ends, as P_Normal has no extra spacing.
  Font->Layout(u"abc", 1, 0x8018, R);
  TRectF First{0, 0, 200, 20};
  Font->Layout(u"abc", 0, 0x8018, First);
  EXPECT_GT(R.Left, First.Left) << "the second character starts after the first";
  EXPECT_DOUBLE_EQ(R.Left, First.Right);
  EXPECT_TRUE(Ink().IsEmpty()) << "layout draws nothing";
}

}  // namespace

namespace {

TEST_F(QuickFontText, DrawingIntoASharedImageLeavesTheOtherBitmap) {
  TDIB Copy;
  // Assigning shares one image between the bitmaps. Drawing must first give the target an image of
  // its own, so the copy still holds the guard in each pixel.
  Copy.AssignDIB(Bitmap.get());
  ASSERT_EQ(Copy.Image(), Bitmap->Image());
  TRect R{0, 0, 120, 40};
  Bitmap->TextOut(*Font, u"Mine", R, kCaption, 0xFF000000, 256);
  EXPECT_FALSE(Ink().IsEmpty());
  EXPECT_NE(Copy.Image(), Bitmap->Image());
  const uint32_t* P = reinterpret_cast<const uint32_t*>(Copy.Bits());
  EXPECT_TRUE(std::all_of(P, P + 120 * 40, [](uint32_t C) { return C == kGuard; }));
}

}  // namespace
