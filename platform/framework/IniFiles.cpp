/*
 * Reads and writes settings by section and name, with the registry as the store. The base class
 * turns numbers, booleans and floats into text and passes them to the virtual ReadString and
 * WriteString; the registry class supplies those and stores integers as native DWORD values. A
 * section is a subkey below the key named by FileName(), and a setting is a value in it. Failed
 * reads give the caller's default, and failed writes return false. Keys are opened and closed
 * within one call, so no handle is kept between calls.
 */
#include "platform/framework/IniFiles.h"

#include <charconv>
#include <limits>

namespace {
const wchar_t* W(const String& S) { return reinterpret_cast<const wchar_t*>(S.c_str()); }

// Values larger than this are not settings: they read as missing.
constexpr DWORD kMaxValueSize = 1u << 20;

// Deletes a key with everything below it. The result is that of the last step: if a child could
// not be removed, deleting its parent fails too, and the failure travels up to the caller.
bool DeleteKeyTree(HKEY Root, const String& Path) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(Root, W(Path), 0, KEY_READ | KEY_WRITE, &key) != ERROR_SUCCESS) return false;
  // Children first: a key with subkeys cannot be deleted.
  std::vector<String> children;
  // Registry key names have at most 255 characters, so 256 leaves room for the terminator.
  wchar_t name[256];
  for (DWORD i = 0;; ++i) {
    DWORD len = 256;
    LONG r = RegEnumKeyExW(key, i, name, &len, nullptr, nullptr, nullptr, nullptr);
    if (r != ERROR_SUCCESS) break;
    // Names are gathered before anything is deleted, because removing a subkey during the
    // enumeration would shift the indexes of the rest.
    children.emplace_back(reinterpret_cast<const char16_t*>(name), len);
  }
  RegCloseKey(key);
  for (const String& c : children) DeleteKeyTree(Root, Path + u"\\" + c);
  return RegDeleteKeyW(Root, W(Path)) == ERROR_SUCCESS;
}
}  // namespace

// Accepts an optional sign followed by decimal digits alone: blanks, an empty text or a lone sign
// fail. Value is left untouched on failure, which lets callers preload it with a default.
bool TryStrToInt(const String& Text, int32_t& Value) {
  size_t i = 0;
  bool negative = false;
  if (i < Text.size() && (Text[i] == u'-' || Text[i] == u'+')) negative = Text[i++] == u'-';
  if (i >= Text.size()) return false;
  int64_t v = 0;
  for (; i < Text.size(); ++i) {
    char16_t c = Text[i];
    if (c < u'0' || c > u'9') return false;
    v = v * 10 + (c - u'0');
    // Allows one more than the largest int32, so that "-2147483648" gets through; "2147483648"
    // without the minus is rejected by the range check after the loop. Stopping here also keeps
    // the 64-bit sum from overflowing on long input.
    if (v > static_cast<int64_t>(std::numeric_limits<int32_t>::max()) + 1) return false;
  }
  if (negative) v = -v;
  if (v > std::numeric_limits<int32_t>::max() || v < std::numeric_limits<int32_t>::min()) return false;
  Value = static_cast<int32_t>(v);
  return true;
}

// --- TCustomIniFile ---

int32_t TCustomIniFile::ReadInteger(const String& Section, const String& Ident, int32_t Default) {
  int32_t v = Default;
  return TryStrToInt(ReadString(Section, Ident, u""), v) ? v : Default;
}

bool TCustomIniFile::WriteInteger(const String& Section, const String& Ident, int32_t Value) {
  return WriteString(Section, Ident, IntToStr(Value));
}

// Any nonzero number is true. Text such as "true" is not a number and gives Default.
bool TCustomIniFile::ReadBool(const String& Section, const String& Ident, bool Default) {
  return ReadInteger(Section, Ident, Default ? 1 : 0) != 0;
}

bool TCustomIniFile::WriteBool(const String& Section, const String& Ident, bool Value) {
  return WriteInteger(Section, Ident, Value ? 1 : 0);
}

double TCustomIniFile::ReadFloat(const String& Section, const String& Ident, double Default) {
  double v = Default;
  String text = ReadString(Section, Ident, u"");
  return !text.empty() && TryStrToFloat(text, v) ? v : Default;
}

bool TCustomIniFile::WriteFloat(const String& Section, const String& Ident, double Value) {
  char buf[64];
  // to_chars ignores the locale and writes the shortest text that reads back as the same double,
  // for example 0.1.
  auto r = std::to_chars(buf, buf + sizeof(buf), Value);
  if (r.ec != std::errc()) return false;
  return WriteString(Section, Ident, Ascii(std::string_view(buf, static_cast<size_t>(r.ptr - buf))));
}

// Compares names exactly, case included; the registry class overrides this with a key lookup,
// which ignores case.
bool TCustomIniFile::SectionExists(const String& Section) {
  for (const String& s : ReadSections())
    if (s == Section) return true;
  return false;
}

bool TCustomIniFile::ValueExists(const String& Section, const String& Ident) {
  for (const String& s : ReadSection(Section))
    if (s == Ident) return true;
  return false;
}

// --- TRegistryIniFile ---

TRegistryIniFile::TRegistryIniFile(String FileName, HKEY RootKey)
    : TCustomIniFile(std::move(FileName)), FRootKey(RootKey) {}

// An empty section stands for the root key itself, so settings can also live directly under
// FileName().
String TRegistryIniFile::KeyPath(const String& Section) const {
  return Section.empty() ? FileName() : FileName() + u"\\" + Section;
}

// Fetches a value's type and bytes: the first query asks for the size, the second fills the
// buffer. Type and Data are meaningful only when the result is true.
bool TRegistryIniFile::ReadRaw(const String& Section, const String& Ident, DWORD& Type, std::vector<uint8_t>& Data) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(FRootKey, W(KeyPath(Section)), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  bool ok = false;
  // The value may grow between the two calls: ask again a few times.
  for (int attempt = 0; attempt < 4; ++attempt) {
    DWORD size = 0;
    if (RegQueryValueExW(key, W(Ident), nullptr, &Type, nullptr, &size) != ERROR_SUCCESS) break;
    // Checked before the allocation, so an oversized value never gets a buffer.
    if (size > kMaxValueSize) break;
    Data.assign(size, 0);
    LONG r = RegQueryValueExW(key, W(Ident), nullptr, &Type, size ? Data.data() : nullptr, &size);
    // The value outgrew the buffer since its size was asked; after four such rounds the read
    // fails.
    if (r == ERROR_MORE_DATA) continue;
    if (r != ERROR_SUCCESS) break;
    // The value may also have shrunk, so the buffer is cut to the bytes really delivered.
    Data.resize(size);
    ok = true;
    break;
  }
  RegCloseKey(key);
  return ok;
}

bool TRegistryIniFile::WriteRaw(const String& Section, const String& Ident, DWORD Type, const void* Data, DWORD Size) {
  HKEY key = nullptr;
  // Opens the key or creates it with any missing parents, so a section needs no separate creation
  // before its first write.
  if (RegCreateKeyExW(FRootKey, W(KeyPath(Section)), 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr) !=
      ERROR_SUCCESS)
    return false;
  bool ok = RegSetValueExW(key, W(Ident), 0, Type, static_cast<const BYTE*>(Data), Size) == ERROR_SUCCESS;
  RegCloseKey(key);
  return ok;
}

// Also renders a DWORD as decimal text, so integers written by WriteInteger can be read as
// strings. Other types give Default, while a stored empty string is returned as such. Variables in
// a REG_EXPAND_SZ value are not expanded.
String TRegistryIniFile::ReadString(const String& Section, const String& Ident, const String& Default) {
  DWORD type = 0;
  std::vector<uint8_t> data;
  if (!ReadRaw(Section, Ident, type, data)) return Default;
  if (type == REG_SZ || type == REG_EXPAND_SZ) {
    // An odd last byte or a missing terminator is tolerated; the text ends at the first NUL.
    String s(data.size() / 2, u'\0');
    for (size_t i = 0; i < s.size(); ++i) s[i] = static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8));
    size_t nul = s.find(u'\0');
    if (nul != String::npos) s.resize(nul);
    return s;
  }
  if (type == REG_DWORD && data.size() == 4) {
    // The bytes are little-endian and the result is signed: 10 00 00 00 (hex) gives "16", FF FF FF
    // FF gives "-1".
    int32_t v = static_cast<int32_t>(data[0] | (data[1] << 8) | (data[2] << 16) | (uint32_t(data[3]) << 24));
    return IntToStr(v);
  }
  return Default;
}

bool TRegistryIniFile::WriteString(const String& Section, const String& Ident, const String& Value) {
  // The size is in bytes and includes the terminator, as REG_SZ requires: "ab" is stored as 6
  // bytes.
  return WriteRaw(Section, Ident, REG_SZ, Value.c_str(), static_cast<DWORD>((Value.size() + 1) * sizeof(char16_t)));
}

int32_t TRegistryIniFile::ReadInteger(const String& Section, const String& Ident, int32_t Default) {
  DWORD type = 0;
  std::vector<uint8_t> data;
  if (!ReadRaw(Section, Ident, type, data)) return Default;
  if (type == REG_DWORD) {
    if (data.size() != 4) return Default;
    return static_cast<int32_t>(data[0] | (data[1] << 8) | (data[2] << 16) | (uint32_t(data[3]) << 24));
  }
  // Numbers stored as text go through the base class, which reads the value again with ReadString
  // and parses it.
  if (type == REG_SZ || type == REG_EXPAND_SZ) return TCustomIniFile::ReadInteger(Section, Ident, Default);
  return Default;
}

bool TRegistryIniFile::WriteInteger(const String& Section, const String& Ident, int32_t Value) {
  DWORD v = static_cast<DWORD>(Value);
  return WriteRaw(Section, Ident, REG_DWORD, &v, sizeof(v));
}

std::vector<String> TRegistryIniFile::ReadSection(const String& Section) {
  std::vector<String> names;
  HKEY key = nullptr;
  if (RegOpenKeyExW(FRootKey, W(KeyPath(Section)), 0, KEY_READ, &key) != ERROR_SUCCESS) return names;
  // Value names have at most 16383 characters; the extra place is for the terminator.
  std::vector<wchar_t> name(16384);
  for (DWORD i = 0;; ++i) {
    // The call overwrites len with the length of the name found, so it must be reset to the full
    // capacity on each round.
    DWORD len = static_cast<DWORD>(name.size());
    if (RegEnumValueW(key, i, name.data(), &len, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    names.emplace_back(reinterpret_cast<const char16_t*>(name.data()), len);
  }
  RegCloseKey(key);
  return names;
}

// Lists direct subkeys only; a section name containing a backslash appears here just by its first
// part.
std::vector<String> TRegistryIniFile::ReadSections() {
  std::vector<String> names;
  HKEY key = nullptr;
  if (RegOpenKeyExW(FRootKey, W(FileName()), 0, KEY_READ, &key) != ERROR_SUCCESS) return names;
  wchar_t name[256];
  for (DWORD i = 0;; ++i) {
    DWORD len = 256;
    if (RegEnumKeyExW(key, i, name, &len, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    names.emplace_back(reinterpret_cast<const char16_t*>(name), len);
  }
  RegCloseKey(key);
  return names;
}

bool TRegistryIniFile::SectionExists(const String& Section) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(FRootKey, W(KeyPath(Section)), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  RegCloseKey(key);
  return true;
}

bool TRegistryIniFile::ValueExists(const String& Section, const String& Ident) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(FRootKey, W(KeyPath(Section)), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  // Without output buffers the query only tests whether the value is there, whatever its type.
  bool exists = RegQueryValueExW(key, W(Ident), nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
  RegCloseKey(key);
  return exists;
}

// With an empty section this removes the root key and all sections below it.
bool TRegistryIniFile::EraseSection(const String& Section) { return DeleteKeyTree(FRootKey, KeyPath(Section)); }

// Removes a single value, not a registry key; the section's key remains even when it is left
// empty. A missing section or value returns false.
bool TRegistryIniFile::DeleteKey(const String& Section, const String& Ident) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(FRootKey, W(KeyPath(Section)), 0, KEY_WRITE, &key) != ERROR_SUCCESS) return false;
  bool ok = RegDeleteValueW(key, W(Ident)) == ERROR_SUCCESS;
  RegCloseKey(key);
  return ok;
}
