/*
 * Loads a whole file into memory through stdio and derives the folder of the loaded module that
 * contains this code.
 */
#include "FontEngine.h"

#include <cstdio>

// Font files on POSIX systems (the native build); FontFile_win.cpp is Windows'.
#ifndef _WIN32
#include <dlfcn.h>

bool FontReadFile(const std::string& Path, std::vector<uint8_t>& Image) {
  Image.clear();
  if (Path.empty()) return false;
  FILE* F = std::fopen(Path.c_str(), "rb");
  if (!F) return false;
  bool Ok = std::fseek(F, 0, SEEK_END) == 0;
  int64_t Size = Ok ? int64_t(std::ftell(F)) : -1;
  // A failed seek or ftell arrives here as -1, so errors and empty files take the same exit.
  if (Size <= 0 || Size > (int64_t(64) << 20) || std::fseek(F, 0, SEEK_SET) != 0) {
    std::fclose(F);
    return false;
  }
  Image.resize(size_t(Size));
  Ok = std::fread(Image.data(), 1, Image.size(), F) == Image.size();
  std::fclose(F);
  if (!Ok) Image.clear();
  return Ok;
}

std::string FontModuleFolder() {
  Dl_info Info{};
  // Looked up by an address inside the module, so a shared library gets its own path, not the
  // executable's.
  if (dladdr(reinterpret_cast<const void*>(&FontModuleFolder), &Info) && Info.dli_fname) {
    std::string P = Info.dli_fname;
    size_t Slash = P.find_last_of('/');
    if (Slash != std::string::npos) return P.substr(0, Slash + 1);
  }
  return "./";
}
#endif
