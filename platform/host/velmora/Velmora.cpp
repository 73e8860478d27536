#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/host/Commands.h"
#include "util/Strings.h"

// velmora.exe: a host for Quorvi plugins, driven from the command line.
int wmain(int argc, wchar_t** argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) {
    std::wstring w(argv[i]);
    args.push_back(Utf16ToUtf8(std::u16string(w.begin(), w.end())));
  }
  int status = RunVelmora(args);
  std::fflush(stdout);
  return status;
}
