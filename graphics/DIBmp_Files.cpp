// Files by extension: BMP, PNG and TGA are read and written here; any other
// extension goes to the framework's picture registry (Windows build).

#include <algorithm>

#include "graphics/DIBmp.h"
#include "graphics/DIBmp_Internal.h"

namespace {

// The result keeps its dot, as in ".PNG", and only a to z are folded. A dot before the last slash
// belongs to a folder name, so "a.b/c" gives an empty string, as does a name without a dot.
String UpperExtension(const String& FileName) {
  size_t dot = FileName.find_last_of(u'.');
  size_t slash = FileName.find_last_of(u"/\\");
  if (dot == String::npos || (slash != String::npos && dot < slash)) return String();
  String ext = FileName.substr(dot);
  for (char16_t& c : ext) {
    if (c >= u'a' && c <= u'z') c = char16_t(c - u'a' + u'A');
  }
  return ext;
}

[[noreturn]] void RaiseCannotOpen(const String& FileName) {
  throw EDIBStreamError(u"Cannot open file \"" + FileName + u"\"");
}

}  // namespace

void TDIB::LoadFromFile(const String& FileName) {
  const String ext = UpperExtension(FileName);
  // A name without an extension takes this way too, before any stream is opened here.
  if (ext != u".BMP" && ext != u".PNG" && ext != u".TGA") {
    DIBLoadOtherFile(*this, FileName);
    MakeMemoryImage();
    return;
  }
  TFileStream file(FileName, fmOpenRead);
  if (!file.IsOpen()) RaiseCannotOpen(FileName);
  if (ext == u".BMP") {
    LoadFromStream(file);
  } else if (ext == u".PNG") {
    LoadFromPNG(file);
  } else {
    // Only .TGA can be left by now, as the first test let just three extensions through.
    LoadFromTGA(file);
  }
}

void TDIB::SaveToFile(const String& FileName) {
  TFileStream file(FileName, fmCreate);
  if (!file.IsOpen()) RaiseCannotOpen(FileName);
  if (UpperExtension(FileName) == u".PNG") {
    SaveToPNG(file, false);
  } else {
    SaveToStream(file);
  }
}
