/*
 * Converts text between UTF-16 and UTF-8, and numbers to text and back. Both converters walk the
 * input once, rebuild one code point at a time and re-encode it, putting U+FFFD where a sequence
 * is malformed. The number formatters fill a stack buffer and widen it through Ascii, while the
 * parser narrows its text first. No state is shared, so calls may come in any order.
 */
#include "util/Strings.h"

#include <charconv>
#include <cmath>
#include <cstdio>

std::string Utf16ToUtf8(std::u16string_view Text) {
  std::string out;
  out.reserve(Text.size());
  for (size_t i = 0; i < Text.size(); ++i) {
    uint32_t c = Text[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < Text.size() && Text[i + 1] >= 0xDC00 && Text[i + 1] <= 0xDFFF) {
      // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
      c = 0x10000 + ((c - 0xD800) << 10) + (Text[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    if (c < 0x80) {
      out += char(c);
    } else if (c < 0x800) {
      out += char(0xC0 | (c >> 6));
      out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += char(0xE0 | (c >> 12));
      out += char(0x80 | ((c >> 6) & 0x3F));
      out += char(0x80 | (c & 0x3F));
    } else {
      out += char(0xF0 | (c >> 18));
      out += char(0x80 | ((c >> 12) & 0x3F));
      out += char(0x80 | ((c >> 6) & 0x3F));
      out += char(0x80 | (c & 0x3F));
    }
  }
  return out;
}

String Utf8ToUtf16(std::string_view Text) {
  String out;
  out.reserve(Text.size());
  size_t i = 0;
  const size_t n = Text.size();
  // The bounds test comes first, so a sequence cut off by the end of the text fails here instead
  // of reading past it.
  auto cont = [&](size_t k) { return k < n && (uint8_t(Text[k]) & 0xC0) == 0x80; };
  while (i < n) {
    uint8_t b = uint8_t(Text[i]);
    // A byte that no branch below accepts yields one U+FFFD and advances by one, so decoding
    // resumes at the very next byte.
    uint32_t c = 0xFFFD;
    size_t len = 1;
    if (b < 0x80) {
      c = b;
    } else if (b >= 0xC2 && b < 0xE0 && cont(i + 1)) {
      c = ((b & 0x1F) << 6) | (uint8_t(Text[i + 1]) & 0x3F);
      len = 2;
    } else if (b >= 0xE0 && b < 0xF0 && cont(i + 1) && cont(i + 2)) {
      c = ((b & 0x0F) << 12) | ((uint8_t(Text[i + 1]) & 0x3F) << 6) | (uint8_t(Text[i + 2]) & 0x3F);
      len = 3;
      // Overlong forms and encoded surrogates are refused, but len stays 3: E0 80 80 becomes a
      // single U+FFFD.
      if (c < 0x800 || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
    } else if (b >= 0xF0 && b < 0xF5 && cont(i + 1) && cont(i + 2) && cont(i + 3)) {
      c = ((b & 0x07) << 18) | ((uint8_t(Text[i + 1]) & 0x3F) << 12) | ((uint8_t(Text[i + 2]) & 0x3F) << 6) |
          (uint8_t(Text[i + 3]) & 0x3F);
      len = 4;
      if (c < 0x10000 || c > 0x10FFFF) c = 0xFFFD;
    }
    if (c >= 0x10000) {
      c -= 0x10000;
      out += char16_t(0xD800 + (c >> 10));
      out += char16_t(0xDC00 + (c & 0x3FF));
    } else {
      out += char16_t(c);
    }
    i += len;
  }
  return out;
}

String Utf8ToUtf16(const char* Text) { return Text ? Utf8ToUtf16(std::string_view(Text)) : String(); }

// Widens byte by byte without decoding, so it suits only text below 0x80.
String Ascii(std::string_view Text) { return String(Text.begin(), Text.end()); }

String IntToStr(int64_t Value) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, Value);
  return Ascii(std::string_view(buf, r.ptr - buf));
}

String FloatToStrF(double Value, int Decimals) {
  if (!std::isfinite(Value)) return std::isnan(Value) ? u"NAN" : (Value > 0 ? u"INF" : u"-INF");
  if (Decimals < 0) Decimals = 0;
  if (Decimals > 17) Decimals = 17;
  // Fits the longest result: sign, 309 integer digits, point and 17 decimals make 328.
  char buf[352];
  // to_chars never consults the locale, unlike printf.
  auto r = std::to_chars(buf, buf + sizeof buf, Value, std::chars_format::fixed, Decimals);
  if (r.ec != std::errc()) return u"0";
  return Ascii(std::string_view(buf, r.ptr - buf));
}

bool TryStrToFloat(std::u16string_view Text, double& Value) {
  std::string s;
  for (char16_t c : Text) {
    if (c > 0x7F) return false;
    s += char(c);
  }
  size_t b = s.find_first_not_of(" \t");
  size_t e = s.find_last_not_of(" \t");
  if (b == std::string::npos) return false;
  s = s.substr(b, e - b + 1);
  // from_chars takes a leading minus but no plus.
  if (!s.empty() && s[0] == '+') s.erase(0, 1);
  double v = 0;
  auto r = std::from_chars(s.data(), s.data() + s.size(), v, std::chars_format::general);
  // The whole text must be consumed, so "1.5x" fails, and Value is untouched on failure.
  if (r.ec != std::errc() || r.ptr != s.data() + s.size() || !std::isfinite(v)) return false;
  Value = v;
  return true;
}
