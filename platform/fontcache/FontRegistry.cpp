#include "FontEngine.h"
#include "GlyphFont.h"
#include "TrueType.h"

#include <cstring>
#include <map>

// Process-wide faces and strikes. A face is read once per requested path; a
// strike is shared by every handle with the same path and parameters. Both
// stay until FontCache_CleanUp finds them unused, or until the glyph caches
// grow past kAutoCleanBytes, when unused strikes go on the next acquisition.

namespace {

constexpr size_t kAutoCleanBytes = size_t(64) << 20;

std::mutex GLock;
std::map<std::string, std::shared_ptr<const FontFace>> GFaces;
std::map<std::string, std::shared_ptr<FontStrike>> GStrikes;
std::string GFallbackFolder;

const char* const kFallbackNames[] = {"OpenSans-Regular.ttf", "DejaVuSans.ttf", "tahoma.ttf", "arial.ttf"};

std::string FolderOf(const std::string& Path) {
  size_t Slash = Path.find_last_of("\\/");
  return Slash == std::string::npos ? std::string() : Path.substr(0, Slash + 1);
}

std::shared_ptr<const FontFace> LoadPath(const std::string& Path) {
  std::vector<uint8_t> Image;
  if (!FontReadFile(Path, Image)) return nullptr;
  return FontParseFace(std::move(Image));
}

// The face for Path, or the first readable fallback. A readable file is one face whatever asks for
// it; a stand-in depends on the kind asked for (a glyph font never gets a text face), so it is kept
// under the path and the kind.
std::shared_ptr<const FontFace> FaceFor(const std::string& Path, bool GlyphFont) {
  if (auto It = GFaces.find(Path); It != GFaces.end()) return It->second;
  const std::string StandIn = Path + std::string(GlyphFont ? "\0glyphs" : "\0text", GlyphFont ? 7 : 5);
  if (auto It = GFaces.find(StandIn); It != GFaces.end()) return It->second;
  std::shared_ptr<const FontFace> Face = LoadPath(Path);
  if (Face) return GFaces[Path] = Face;
  if (!GlyphFont) {
    std::string Folders[2] = {FolderOf(Path), GFallbackFolder.empty() ? FontModuleFolder() + "Artwork/Fonts/"
                                                                       : GFallbackFolder};
    for (const std::string& Folder : Folders)
      for (const char* Name : kFallbackNames) {
        if (Face) break;
        std::string Candidate = Folder + Name;
        if (auto It = GFaces.find(Candidate); It != GFaces.end()) Face = It->second;
        else if ((Face = LoadPath(Candidate))) GFaces[Candidate] = Face;
      }
  }
  if (!Face) Face = FontBuiltinFace();
  return GFaces[StandIn] = Face;
}

size_t CleanLocked(int32_t Mode) {
  size_t Freed = 0;
  for (auto It = GStrikes.begin(); It != GStrikes.end();) {
    if (It->second.use_count() == 1) {
      Freed += It->second->GlyphBytes();
      It = GStrikes.erase(It);
    } else {
      if (Mode == 1) {
        std::lock_guard<std::mutex> L(It->second->Lock());
        Freed += It->second->Purge();
      }
      ++It;
    }
  }
  for (auto It = GFaces.begin(); It != GFaces.end();) {
    if (It->second.use_count() == 1) It = GFaces.erase(It);
    else ++It;
  }
  return Freed;
}

// The glyph bytes of every strike, each read under its own lock (text jobs on
// other threads fill strikes while they hold only that lock). GLock held.
size_t TotalGlyphBytesLocked() {
  size_t Bytes = 0;
  for (auto& S : GStrikes) {
    std::lock_guard<std::mutex> L(S.second->Lock());
    Bytes += S.second->GlyphBytes();
  }
  return Bytes;
}

}  // namespace

std::shared_ptr<const FontFace> FontParseFace(std::vector<uint8_t> Image) {
  if (Image.size() >= 4 && std::memcmp(Image.data(), "CVF1", 4) == 0) {
    std::shared_ptr<const FontFace> F = GlyphFontFace::Load(std::move(Image));
    return F;
  }
  std::shared_ptr<const FontFace> F = TrueTypeFace::Load(std::move(Image));
  return F;
}

std::shared_ptr<const FontFace> FontBuiltinFace() {
  static const std::shared_ptr<const FontFace> Face = [] {
    std::vector<uint8_t> Image;
    std::string Error;
    // Only the space has a shape of its own (none); every other character is the missing-glyph box.
    bool Ok = CompileGlyphFont("em 1000\nascender 800\ndescender -200\nxheight 500\ncapheight 700\ngrid 0\n"
                               "glyph 32 advance 300\nend\n",
                               Image, Error);
    std::shared_ptr<const FontFace> F = Ok ? GlyphFontFace::Load(std::move(Image)) : nullptr;
    return F;
  }();
  return Face;
}

void FontSetFallbackFolder(const std::string& Folder) {
  std::lock_guard<std::mutex> L(GLock);
  GFallbackFolder = Folder;
}

std::shared_ptr<FontStrike> FontAcquireStrike(const char* FileName, const TQFParams& Params) {
  std::string Path = FileName ? std::string(FileName, strnlen(FileName, 4096)) : std::string();
  TQFParams P = Params;
  P.Reserved = 0;
  std::string Key = Path;
  Key.push_back('\0');
  Key.append(reinterpret_cast<const char*>(&P), sizeof(P));
  std::lock_guard<std::mutex> L(GLock);
  if (auto It = GStrikes.find(Key); It != GStrikes.end()) return It->second;
  if (TotalGlyphBytesLocked() > kAutoCleanBytes) CleanLocked(0);
  auto Face = FaceFor(Path, (P.Flags & QFP_GlyphFont) != 0);
  auto Strike = std::make_shared<FontStrike>(Face, P);
  GStrikes[Key] = Strike;
  return Strike;
}

size_t FontCleanUp(int32_t Mode) {
  std::lock_guard<std::mutex> L(GLock);
  return CleanLocked(Mode);
}

void FontStats(TQFStats& S) {
  std::lock_guard<std::mutex> L(GLock);
  S.Faces = 0;
  std::vector<const FontFace*> Seen;
  for (auto& F : GFaces) {
    bool Dup = false;
    for (auto* P : Seen) Dup |= P == F.second.get();
    if (!Dup) Seen.push_back(F.second.get()), ++S.Faces;
  }
  S.Strikes = uint32_t(GStrikes.size());
  S.Handles = 0;
  S.Glyphs = 0;
  S.GlyphBytes = 0;
  for (auto& St : GStrikes) {
    S.Handles += uint32_t(St.second.use_count() - 1);
    // A text job on another thread may be adding glyphs to this strike.
    std::lock_guard<std::mutex> SL(St.second->Lock());
    S.Glyphs += uint32_t(St.second->GlyphCount());
    S.GlyphBytes += uint32_t(St.second->GlyphBytes());
  }
  S.Hits = FontStrike::Hits;
  S.Misses = FontStrike::Misses;
}
