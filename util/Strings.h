#pragma once
#include <string>
#include <string_view>

// Texts inside the system are UTF-16; they become UTF-8 only where they cross
// to the host or to a file format that wants it.
using String = std::u16string;

// Malformed input never throws: an invalid sequence becomes U+FFFD.
std::string Utf16ToUtf8(std::u16string_view Text);
String Utf8ToUtf16(std::string_view Text);
// A NUL-terminated UTF-8 text from outside; nullptr reads as empty.
String Utf8ToUtf16(const char* Text);

// Formatting and parsing with "." as the decimal separator, whatever the locale.
String IntToStr(int64_t Value);
String FloatToStrF(double Value, int Decimals);
bool TryStrToFloat(std::u16string_view Text, double& Value);
String Ascii(std::string_view Text);
