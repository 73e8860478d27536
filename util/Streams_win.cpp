#include <cstdio>
#include <string>

#include "util/Streams.h"

// Wide-character names, so that any file the user can name opens.
std::FILE* OpenFileUtf16(const String& FileName, const char* Mode) {
  std::wstring mode(Mode, Mode + std::char_traits<char>::length(Mode));
  std::wstring name(FileName.begin(), FileName.end());
  return _wfopen(name.c_str(), mode.c_str());
}
