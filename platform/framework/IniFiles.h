#pragma once
#include <windows.h>

#include <vector>

#include "platform/framework/Classes.h"

// Settings files in sections of name = value pairs. TRegistryIniFile keeps
// them in the registry: the file name is a key path under the root key
// (HKEY_CURRENT_USER by default), each section a subkey, each value a
// registry value. Reading never fails: a missing key or value, a value of the
// wrong type or text that does not parse gives the default. Writing reports
// success; a failed write changes nothing.
class TCustomIniFile : public TObject {
public:
  explicit TCustomIniFile(String FileName) : FFileName(std::move(FileName)) {}
  const String& FileName() const { return FFileName; }

  virtual String ReadString(const String& Section, const String& Ident, const String& Default) = 0;
  virtual bool WriteString(const String& Section, const String& Ident, const String& Value) = 0;
  virtual int32_t ReadInteger(const String& Section, const String& Ident, int32_t Default);
  virtual bool WriteInteger(const String& Section, const String& Ident, int32_t Value);
  virtual bool ReadBool(const String& Section, const String& Ident, bool Default);
  virtual bool WriteBool(const String& Section, const String& Ident, bool Value);
  virtual double ReadFloat(const String& Section, const String& Ident, double Default);
  virtual bool WriteFloat(const String& Section, const String& Ident, double Value);
  // The value names of a section, and the names of the sections.
  virtual std::vector<String> ReadSection(const String& Section) = 0;
  virtual std::vector<String> ReadSections() = 0;
  virtual bool SectionExists(const String& Section);
  virtual bool ValueExists(const String& Section, const String& Ident);
  virtual bool EraseSection(const String& Section) = 0;
  virtual bool DeleteKey(const String& Section, const String& Ident) = 0;
  virtual void UpdateFile() {}

private:
  String FFileName;
};

// Reads a whole decimal integer (an optional sign and digits, nothing else,
// within 32 bits); false for anything else.
bool TryStrToInt(const String& Text, int32_t& Value);

class TRegistryIniFile : public TCustomIniFile {
public:
  explicit TRegistryIniFile(String FileName, HKEY RootKey = HKEY_CURRENT_USER);

  HKEY RootKey() const { return FRootKey; }
  String ReadString(const String& Section, const String& Ident, const String& Default) override;
  bool WriteString(const String& Section, const String& Ident, const String& Value) override;
  // A double word is read as is; a string holding a decimal integer is parsed.
  int32_t ReadInteger(const String& Section, const String& Ident, int32_t Default) override;
  // Written as a double word.
  bool WriteInteger(const String& Section, const String& Ident, int32_t Value) override;
  std::vector<String> ReadSection(const String& Section) override;
  std::vector<String> ReadSections() override;
  bool SectionExists(const String& Section) override;
  bool ValueExists(const String& Section, const String& Ident) override;
  // Deletes the section's key with everything below it.
  bool EraseSection(const String& Section) override;
  bool DeleteKey(const String& Section, const String& Ident) override;

private:
  String KeyPath(const String& Section) const;
  // The value's type and bytes; false when the key or value is missing.
  bool ReadRaw(const String& Section, const String& Ident, DWORD& Type, std::vector<uint8_t>& Data);
  bool WriteRaw(const String& Section, const String& Ident, DWORD Type, const void* Data, DWORD Size);
  HKEY FRootKey;
};
