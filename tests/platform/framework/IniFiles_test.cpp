/*
 * Checks the registry-backed settings class and the integer parser. The settings tests work on a
 * real key below HKEY_CURRENT_USER, which the fixture erases before and after each test, so two
 * runs at the same time would disturb each other. Values are written through the class itself or,
 * for malformed ones, straight through the registry API, and then read back with a default that
 * shows whether the read was refused.
 */
#include <gtest/gtest.h>

#include "platform/framework/IniFiles.h"

namespace {

const String kKey = u"Software\\QuorviTests\\FrameworkIni";

class RegistryIniTest : public ::testing::Test {
protected:
  // The empty section name stands for the whole key. Erasing it first removes what an aborted run
  // may have left.
  void SetUp() override { Ini.EraseSection(u""); }
  void TearDown() override {
    Ini.EraseSection(u"");
    HKEY k = nullptr;
    EXPECT_NE(RegOpenKeyExW(HKEY_CURRENT_USER, reinterpret_cast<const wchar_t*>(kKey.c_str()), 0, KEY_READ, &k),
              ERROR_SUCCESS);
  }
  // Writes a raw value as a foreign program could have left it.
  void Raw(const String& Section, const wchar_t* Name, DWORD Type, const void* Data, DWORD Size) {
    HKEY k = nullptr;
    String path = kKey + u"\\" + Section;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, reinterpret_cast<const wchar_t*>(path.c_str()), 0, nullptr, 0,
                              KEY_WRITE, nullptr, &k, nullptr),
              ERROR_SUCCESS);
    RegSetValueExW(k, Name, 0, Type, static_cast<const BYTE*>(Data), Size);
    RegCloseKey(k);
  }
  TRegistryIniFile Ini{kKey};
};

TEST_F(RegistryIniTest, ValuesRoundTrip) {
  EXPECT_TRUE(Ini.WriteString(u"General", u"Name", u"Keybridge \u00E9"));
  EXPECT_TRUE(Ini.WriteInteger(u"General", u"Count", -42));
  EXPECT_TRUE(Ini.WriteBool(u"General", u"On", true));
  EXPECT_TRUE(Ini.WriteFloat(u"Other", u"Gain", 0.1));
  EXPECT_EQ(Ini.ReadString(u"General", u"Name", u""), u"Keybridge \u00E9");
  EXPECT_EQ(Ini.ReadInteger(u"General", u"Count", 0), -42);
  EXPECT_EQ(Ini.ReadString(u"General", u"Count", u""), u"-42");  // a double word read as text
  EXPECT_TRUE(Ini.ReadBool(u"General", u"On", false));
  EXPECT_EQ(Ini.ReadFloat(u"Other", u"Gain", 0), 0.1);
  EXPECT_TRUE(Ini.ValueExists(u"General", u"Count"));
  EXPECT_FALSE(Ini.ValueExists(u"General", u"Missing"));
  EXPECT_TRUE(Ini.SectionExists(u"Other"));
  auto sections = Ini.ReadSections();
  // The registry promises no order for its keys and values, so both lists are sorted before they
  // are compared.
  std::sort(sections.begin(), sections.end());
  EXPECT_EQ(sections, (std::vector<String>{u"General", u"Other"}));
  auto names = Ini.ReadSection(u"General");
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<String>{u"Count", u"Name", u"On"}));
  EXPECT_TRUE(Ini.DeleteKey(u"General", u"Count"));
  EXPECT_EQ(Ini.ReadInteger(u"General", u"Count", 5), 5);
  EXPECT_TRUE(Ini.EraseSection(u"Other"));
  EXPECT_FALSE(Ini.SectionExists(u"Other"));
}

TEST_F(RegistryIniTest, BadValuesGiveTheDefault) {
  auto text = [&](const wchar_t* Name, const wchar_t* Value) {
    // Two bytes per UTF-16 unit plus the terminator: "12abc" is stored as (5 + 1) * 2 = 12 bytes.
    Raw(u"Bad", Name, REG_SZ, Value, static_cast<DWORD>((wcslen(Value) + 1) * 2));
  };
  text(L"Trailing", L"12abc");
  text(L"Huge", L"99999999999");
  text(L"Empty", L"");
  text(L"Spaces", L" 12");
  text(L"Sign", L"-");
  text(L"Good", L"-2147483648");
  uint8_t bytes[3] = {1, 2, 3};
  Raw(u"Bad", L"Binary", REG_BINARY, bytes, 3);
  // Only two bytes under a type that needs four, so the value must be refused rather than read
  // past its end.
  uint16_t shortWord = 7;
  Raw(u"Bad", L"ShortWord", REG_DWORD, &shortWord, 2);
  // Text without its terminator and with an odd byte at the end.
  const char odd[] = {'4', 0, '2', 0, 'x'};
  // The first four bytes are little-endian UTF-16 for "42"; the fifth is half a character and is
  // dropped, so this value reads as 42.
  Raw(u"Bad", L"Odd", REG_SZ, odd, 5);
  struct Row {
    const char16_t* Name;
    int32_t Expected;
  } rows[] = {{u"Trailing", 9}, {u"Huge", 9},    {u"Empty", 9},     {u"Spaces", 9}, {u"Sign", 9},
              {u"Binary", 9},   {u"ShortWord", 9}, {u"Missing", 9}, {u"Odd", 42},   {u"Good", INT32_MIN}};
  // The default 9 differs from every stored number, so a 9 means the value was refused. The
  // smallest 32-bit integer still fits and must come through.
  for (const Row& r : rows) EXPECT_EQ(Ini.ReadInteger(u"Bad", r.Name, 9), r.Expected) << Utf16ToUtf8(r.Name);
  EXPECT_EQ(Ini.ReadString(u"Bad", u"Binary", u"dflt"), u"dflt");
  EXPECT_EQ(Ini.ReadString(u"Bad", u"ShortWord", u"dflt"), u"dflt");
  EXPECT_EQ(Ini.ReadString(u"Bad", u"Odd", u""), u"42");
  EXPECT_EQ(Ini.ReadString(u"Missing section", u"X", u"dflt"), u"dflt");
  EXPECT_TRUE(Ini.ReadBool(u"Bad", u"Trailing", true));
  EXPECT_EQ(Ini.ReadFloat(u"Bad", u"Trailing", 1.5), 1.5);
  // Reading from a key that doesn't exist gives defaults and empty lists, and erasing it reports
  // false.
  TRegistryIniFile missing(u"Software\\QuorviTests\\NoSuchKey");
  EXPECT_EQ(missing.ReadInteger(u"", u"X", 3), 3);
  EXPECT_TRUE(missing.ReadSections().empty());
  EXPECT_FALSE(missing.EraseSection(u""));
}

// The limits are exact: 2147483647 is accepted, and one more is refused rather than wrapped.
// Spaces, hexadecimal and digits outside ASCII, such as U+0661, fail too. The output is compared
// only on success.
TEST(IniText, TryStrToIntAcceptsWholeDecimalIntegersOnly) {
  struct Row {
    const char16_t* Text;
    bool Ok;
    int32_t Value;
  } rows[] = {{u"0", true, 0},       {u"+17", true, 17},          {u"-17", true, -17},
              {u"2147483647", true, INT32_MAX}, {u"2147483648", false, 0}, {u"-2147483649", false, 0},
              {u"", false, 0},       {u"1 ", false, 0},           {u"0x10", false, 0},
              {u"1.5", false, 0},    {u"\u0661", false, 0}};
  for (const Row& r : rows) {
    int32_t v = 0;
    EXPECT_EQ(TryStrToInt(r.Text, v), r.Ok) << Utf16ToUtf8(r.Text);
    if (r.Ok) {
      EXPECT_EQ(v, r.Value);
    }
  }
}

}  // namespace
