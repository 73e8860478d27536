/*
 * Checks UTF-8 and UTF-16 conversion, number formatting and parsing, and rounding to integers,
 * mostly at the edges: malformed text, ties, overflow and NaN. Bad input must give a defined
 * result instead of failing.
 */
#include "util/Strings.h"

#include <gtest/gtest.h>

namespace {

// Covers sequences of one to four bytes and the empty string.
TEST(Strings, Utf8RoundTripsThroughUtf16) {
  for (const char* s : {"", "Note", "\xC3\xA9t\xC3\xA9", "\xE2\x99\xAF", "\xF0\x9F\x8E\xB9 key"})
    EXPECT_EQ(Utf16ToUtf8(Utf8ToUtf16(s)), s);
  EXPECT_EQ(Utf8ToUtf16("\xF0\x9F\x8E\xB9").size(), 2u) << "outside the BMP takes a surrogate pair";
}

// The two bytes C0 AF give one replacement each, but the encoded surrogate ED A0 80 gives a single
// one for all three. A null pointer reads as an empty string.
TEST(Strings, MalformedInputBecomesReplacementCharacters) {
  struct Case { std::string in; std::u16string out; };
  for (const Case& c : {Case{"\xFF", u"\uFFFD"}, Case{"a\xC3", u"a\uFFFD"}, Case{"\xC0\xAF", u"\uFFFD\uFFFD"},
                        Case{"\xED\xA0\x80", u"\uFFFD"}})
    EXPECT_EQ(Utf8ToUtf16(c.in), c.out);
  EXPECT_EQ(Utf16ToUtf8(u"\xD800x"), "\xEF\xBF\xBDx") << "a lone surrogate";
  EXPECT_EQ(Utf8ToUtf16(static_cast<const char*>(nullptr)), u"");
}

TEST(Strings, NumbersUseDotWhateverTheLocale) {
  EXPECT_EQ(FloatToStrF(0.5, 3), u"0.500");
  // -2.25 is exact in binary, so this is a true tie and goes to the even digit.
  EXPECT_EQ(FloatToStrF(-2.25, 1), u"-2.2");
  EXPECT_EQ(IntToStr(-35), u"-35");
  double v = 0;
  EXPECT_TRUE(TryStrToFloat(u" 0.25 ", v));
  EXPECT_EQ(v, 0.25);
  // Empty text, a decimal comma, overflow, NaN and trailing letters are all refused, while
  // surrounding spaces are accepted.
  for (const char16_t* bad : {u"", u"0,5", u"1e999", u"nan", u"12abc"}) EXPECT_FALSE(TryStrToFloat(bad, v)) << Utf16ToUtf8(bad);
}

}  // namespace

#include "util/Rounding.h"

namespace {

// Ties go to the even neighbour, so 2.5 gives 2. 0.49999999999999994 catches rounding by adding
// 0.5, since that sum becomes 1.0 in double precision. Values out of range stop at the int32
// limits and NaN gives 0.
TEST(Rounding, HalfToEvenAndSaturated) {
  struct Case { double x; int32_t r; };
  for (Case c : {Case{0.5, 0}, Case{1.5, 2}, Case{2.5, 2}, Case{-0.5, 0}, Case{-1.5, -2}, Case{-2.5, -2},
                 Case{0.49999999999999994, 0}, Case{2.5000000000000004, 3}, Case{-2.5000000000000004, -3},
                 Case{1e300, INT32_MAX}, Case{-1e300, INT32_MIN}, Case{2147483646.5, 2147483646},
                 Case{-2147483647.5, -2147483648}, Case{0.0 / 0.0, 0}, Case{35288.6171875, 35289}})
    EXPECT_EQ(RoundHalfEven(c.x), c.r) << c.x;
  EXPECT_EQ(TakeDownToInt(1.0), 1) << "in single precision this would be 0";
  // A tie goes down here, whereas RoundHalfEven gives 2 for 1.5.
  EXPECT_EQ(TakeDownToInt(1.5), 1);
  EXPECT_EQ(TakeDownToInt(2.0), 2);
}

}  // namespace
