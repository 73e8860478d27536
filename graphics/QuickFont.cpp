/*
 * Turns font names and parameters into lazily acquired glyph-cache handles and runs measuring and
 * drawing jobs through them. The first font or lookup starts the system: library entries, folders
 * and registered faces are gathered, then the alias fonts are built on top. Changing a face or
 * shape parameter only marks the font dirty; the next metric query or job releases the old handle
 * and acquires a new one. Drawing shifts the text box to clip-relative coordinates, runs the job
 * and shifts the measured box back. Without the library fonts still exist, but metrics are zero
 * and jobs cover nothing.
 */
#include "graphics/QuickFont.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "graphics/DIBmp.h"
#include "util/Rounding.h"

#if !defined(_WIN32)
#include <filesystem>
#endif

// The font object, the alias table and the text operations on bitmaps. The
// font cache does the glyph work; everything here is bookkeeping around its
// handle and the translation between bitmap and job coordinates.

namespace {

struct TFontSystem {
  bool Started = false;
  // Separate from Started: after FinalizeQuickFonts this stays true while some font outside the
  // alias table still holds a handle.
  bool Bound = false;
  std::vector<String> Folders;
  std::vector<TSystemFontEntry> Fonts;
  TFontCacheEntries Entries;
  // Owns the alias fonts; FindFontAlias hands out plain pointers into this table, which end when
  // an alias is replaced or the table is cleared.
  std::vector<std::unique_ptr<TQuickFont>> Aliases;
};

// Built on the first call, so a font constructed during static initialisation elsewhere still
// finds it ready.
TFontSystem& System() {
  static TFontSystem S;
  return S;
}

// Handles that fonts hold from the library; it is unloaded only at zero.
size_t GLiveHandles = 0;

TFontSystemSources& Sources() {
  static TFontSystemSources S = DefaultFontSystemSources();
  return S;
}

// Measuring modes and the layout-only bit are the program's; the alignment
// bits are cleared for measuring because they only place the text.
constexpr uint32_t kMeasureMask = QTF_MeasureMask;
constexpr uint32_t kAlignMask = QTF_AlignMask;
constexpr double kJustBelowHalf = 0.49999999999999994;

bool IsSeparator(char16_t C) { return C == u'\\' || C == u'/' || C == u':'; }

bool HasFolder(const String& Path) { return std::any_of(Path.begin(), Path.end(), IsSeparator); }

// Scans from the end and stops at the first separator, so a dot in a folder name does not count:
// "fonts.d/arial" has no extension, "arial.ttf" has one. A lone "." has none either.
bool HasExtension(const String& Path) {
  for (size_t I = Path.size(); I-- > 0;) {
    if (Path[I] == u'.') return I + 1 < Path.size() || I > 0;
    if (IsSeparator(Path[I])) return false;
  }
  return false;
}

bool FileExists(const String& Path) {
  const auto& F = Sources().FileExists;
  return F && !Path.empty() && F(Path);
}

String Trim(const String& S) {
  size_t B = 0, E = S.size();
  while (B < E && (S[B] == u' ' || S[B] == u'\t')) ++B;
  while (E > B && (S[E - 1] == u' ' || S[E - 1] == u'\t')) --E;
  return S.substr(B, E - B);
}

bool SameText(const String& A, const String& B) { return LowerAscii(A) == LowerAscii(B); }

// Clamps a height to 1..1000 after taking its magnitude; NaN keeps Current.
float ClampHeight(float V, float Current) {
  if (!(V == V)) return Current;
  return std::clamp(std::fabs(V), 1.0f, 1000.0f);
}

// The part of the bitmap where pixels may be written: its clip rectangle
// within its bounds (origin-relative), so that a clip past the edges never
// reaches memory outside the image.
TRect WritableClip(const TDIB& B) {
  const TRect& C = B.ClipRect();
  // Bounds in the same origin-relative coordinates as the clip: a 100 x 50 bitmap with origin (10,
  // 5) spans -10..90 by -5..45. When clip and bounds do not meet, the result is empty and the
  // caller must test for that.
  const TRect Bounds{-B.OriginX(), -B.OriginY(), B.Width() - B.OriginX(), B.Height() - B.OriginY()};
  return TRect{std::max(C.Left, Bounds.Left), std::max(C.Top, Bounds.Top), std::min(C.Right, Bounds.Right),
               std::min(C.Bottom, Bounds.Bottom)};
}

}  // namespace

// The reference is writable so that sources can be replaced. Folders, RegistryFonts and
// BindLibrary are read by InitQuickFonts, so a replacement must be in place before the first font
// exists; FileExists is read again at each file check.
TFontSystemSources& FontSystemSources() { return Sources(); }

#if !defined(_WIN32)
// The portable build has no system fonts or registry; the engine is linked
// in, so binding is direct.
TFontSystemSources DefaultFontSystemSources() {
  TFontSystemSources S;
  // With no folders, paths stay bare file names and BuildAliases takes its branches without Segoe.
  S.Folders = [] { return std::vector<String>(); };
  S.RegistryFonts = [] { return std::vector<TFontRegistryValue>(); };
  S.FileExists = [](const String& Path) {
    // The error_code overload reports a failed file query as false instead of throwing, so an
    // unreadable path simply counts as absent.
    std::error_code E;
    return std::filesystem::is_regular_file(std::filesystem::path(Utf16ToUtf8(Path)), E);
  };
  S.BindLibrary = [](TFontCacheEntries& E) {
    E.AcquireFont = FontCache_AcquireFont;
    E.CleanUp = FontCache_CleanUp;
    E.GetStats = FontCache_GetStats;
    E.AcquireSharedThreadBank = AcquireSharedThreadBank;
    return true;
  };
  S.ShowMessage = [](const String&, const String&) {};
  return S;
}
#endif

// Only A to Z change. Face and alias names are compared through this, so accented letters must
// match in case exactly.
String LowerAscii(const String& S) {
  String R = S;
  for (char16_t& C : R)
    if (C >= u'A' && C <= u'Z') C = char16_t(C + 32);
  return R;
}

// --- System font list ---

std::vector<TSystemFontEntry> ParseFontRegistryValue(const String& Name, const String& Data) {
  // "Arial Bold Italic (TrueType)" with data "arialbi.ttf" gives one entry: face "Arial", style
  // bold and italic. A collection such as "Cambria & Cambria Math (TrueType)" gives one entry per
  // face, each with the same file. Values with another file extension, or without a marker in the
  // name, give an empty list.
  std::vector<TSystemFontEntry> Out;
  const size_t Dot = Data.find_last_of(u'.');
  if (Dot == String::npos) return Out;
  const String Ext = LowerAscii(Data.substr(Dot));
  if (Ext != u".ttf" && Ext != u".ttc" && Ext != u".otf") return Out;
  String Faces = Name;
  bool Marked = false;
  for (const char16_t* Marker : {u"(TrueType)", u"(OpenType)"}) {
    const size_t At = Faces.find(Marker);
    if (At != String::npos) {
      Faces.erase(At, std::char_traits<char16_t>::length(Marker));
      Marked = true;
    }
  }
  if (!Marked) return Out;
  size_t Start = 0;
  for (;;) {
    const size_t Amp = Faces.find(u'&', Start);
    String Face = Faces.substr(Start, Amp == String::npos ? String::npos : Amp - Start);
    uint8_t Style = 0;
    const std::pair<const char16_t*, uint8_t> Words[] = {
        {u" Bold", QFS_Bold}, {u" Italic", QFS_Italic}, {u" Underline", QFS_Underline}, {u" Strikeout", QFS_Strikeout}};
    // Whole words only: " Bolder" or " Italica" stay part of the name.
    for (const auto& [Word, Bit] : Words) {
      const size_t Len = std::char_traits<char16_t>::length(Word);
      for (size_t At = 0; (At = Face.find(Word, At)) != String::npos;) {
        const size_t End = At + Len;
        if (End < Face.size() && Face[End] != u' ' && Face[End] != u'\t') {
          // Part of a longer word: resume behind it, or the same match would be found for ever.
          At = End;
          continue;
        }
        Face.erase(At, Len);
        Style |= Bit;
      }
    }
    Face = Trim(Face);
    if (!Face.empty()) Out.push_back({Face, Data, Style});
    if (Amp == String::npos) break;
    Start = Amp + 1;
  }
  return Out;
}

// An exact style wins at once. Otherwise the plain face is preferred even over a nearer one: asked
// for bold italic with plain and bold present, it returns the plain file. Only without a plain
// face does the nearest style win, the earlier entry on a tie. An unknown face gives an empty
// string, which SetName answers by using the name itself as the file.
String LookupSystemFont(const std::vector<TSystemFontEntry>& List, const String& Face, uint8_t Style) {
  const String Want = LowerAscii(Face);
  const TSystemFontEntry* Best = nullptr;
  const TSystemFontEntry* Plain = nullptr;
  int32_t BestDistance = 0;
  for (const TSystemFontEntry& E : List) {
    if (LowerAscii(E.FaceName) != Want) continue;
    if (E.Style == Style) return E.FileName;
    // Distance in the bold and italic bits that differ: a bold face is two
    // steps from an italic one, the plain face one step.
    const uint32_t Diff = uint32_t(E.Style ^ Style) & (QFS_Bold | QFS_Italic);
    // Counts the differing bits, which holds only while bold and italic are the two lowest style
    // bits.
    const int32_t Distance = int32_t((Diff & 1) + (Diff >> 1));
    if (!Best || Distance < BestDistance) Best = &E, BestDistance = Distance;
    if (!Plain && !(E.Style & (QFS_Bold | QFS_Italic))) Plain = &E;
  }
  if (!Best) return String();
  if (BestDistance != 0 && Plain) return Plain->FileName;
  return Best->FileName;
}

// --- Start-up ---

namespace {

void Register(TQuickFont* F, const String& AliasName);

// The alias table, in its order. Each alias is a new font, configured and
// registered; "a copy of" assigns the earlier alias first.
void BuildAliases() {
  const auto& Folders = System().Folders;
  // The file name is appended directly, so folder entries must end with a separator. Only the
  // first folder is probed here, unlike in SetName.
  const bool Segoe = !Folders.empty() && FileExists(Folders.front() + u"segoeui.ttf");
  const bool SegoeLight = !Folders.empty() && FileExists(Folders.front() + u"segoeuisl.ttf");
  const String Text = Segoe ? u"segoeui" : u"OpenSans-Regular";

  auto Make = [](const String& File, float Height) {
    auto* F = new TQuickFont;
    F->SetName(File);
    F->SetHeight(Height);
    return F;
  };
  // Copies the source's name too, which Register then overwrites. If the source is not registered
  // yet, the result is silently a default font, so the order of the blocks below matters.
  auto CopyOf = [](const char16_t* Source) {
    auto* F = new TQuickFont;
    if (TQuickFont* S = FindFontAlias(Source)) F->AssignFont(*S);
    return F;
  };

  TQuickFont* F = Make(Text, 9);
  F->SetWeight(0.65f);
  F->SetXSpacing(0.65);
  Register(F, u"P_SmallBold");

  F = Make(Text, 9);
  F->SetXSpacing(Segoe ? 0.1 : 0.3);
  F->SetWeight(0.1f);
  Register(F, u"P_Small");

  F = Make(Segoe ? u"segoeui" : u"tahoma", 7);
  F->SetWeight(Segoe ? 1.0f : 0.7f);
  F->SetXSpacing(Segoe ? 2.0 : 1.7);
  F->SetSharpness(1.5f);
  F->SetAspect(0.8f);
  Register(F, u"P_Tiny");

  F = CopyOf(u"P_Tiny");
  F->SetAspect(0.9f);
  Register(F, u"P_Tiny2");

  F = Make(Text, 11);
  if (!Segoe) {
    F->SetWeight(-0.075f);
    F->SetAspect(0.96f);
  }
  Register(F, u"P_Normal");

  F = CopyOf(u"P_Normal");
  if (SegoeLight) {
    // Swaps the face only; height and the other parameters copied from P_Normal stay, because this
    // is a file name and not an alias.
    F->SetName(u"segoeuisl");
  } else {
    F->SetWeight(-0.2f);
    F->SetXSpacing(-0.2);
  }
  Register(F, u"P_NormalLight");

  // The list order carries a dependency: P_LargeBold copies P_NormalBold and P_LargeTitleBar
  // copies P_TitleBar, so each source must be registered before its copy.
  for (const char16_t* Bold : {u"P_NormalBold", u"P_Large", u"P_LargeBold", u"P_TitleBar", u"P_LargeTitleBar"}) {
    const String Name = Bold;
    if (Name == u"P_Large") {
      F = CopyOf(u"P_Normal");
      F->SetHeight(13);
    } else if (Name == u"P_LargeBold" || Name == u"P_LargeTitleBar") {
      F = CopyOf(Name == u"P_LargeBold" ? u"P_NormalBold" : u"P_TitleBar");
      F->SetHeight(13);
    } else {
      F = Make(Text, 11);
      if (!Segoe) F->SetAspect(0.96f);
      F->SetWeight(0.5f);
      F->SetXSpacing(0.5);
    }
    Register(F, Name);
  }

  F = Make(u"OpenSans-CondLight", 18);
  F->SetWeight(0.2f);
  F->SetXSpacing(0.2);
  Register(F, u"P_DigitWheel");

  F = Make(Segoe ? u"consola" : u"lucon", 11);
  Register(F, u"P_Monospaced");

  // These names bring their own extension, so SetName does not append ".ttf" as it does for
  // "consola".
  for (const auto& [File, Alias, Flags] :
       {std::tuple{u"CVGlyphsEx.cvfont", u"P_CVGlyphs", 0x20u}, std::tuple{u"WebSymbols-Regular.otf", u"P_WebSymbols", 0x120u}}) {
    F = Make(File, 16);
    F->SetFilter(QFF_Sharper);
    F->SetHinting(QFH_Internal);
    F->SetParamFlags(Flags);
    Register(F, Alias);
  }
}

}  // namespace

// The alias keeps its file and parameters; only its Name becomes the alias.
class TQuickFontAliasAccess {
public:
  // Writes the field directly: SetName would treat the alias as something to look up and would
  // change the font's file.
  static void Name(TQuickFont& F, const String& N) { F.FName = N; }
};

namespace {
void Register(TQuickFont* F, const String& AliasName) {
  TQuickFontAliasAccess::Name(*F, AliasName);
  F->RegisterAsAlias();
}
}  // namespace

void InitQuickFonts() {
  TFontSystem& G = System();
  if (G.Started) return;
  // Must be set before BuildAliases: the TQuickFont constructor and FindFontAlias both call
  // InitQuickFonts, which would otherwise recurse without end.
  G.Started = true;
  TFontSystemSources& S = Sources();
  G.Entries = TFontCacheEntries{};
  // A library without AcquireFont counts as not bound. Start-up continues regardless, so names and
  // aliases still resolve and only handles are lacking.
  G.Bound = S.BindLibrary && S.BindLibrary(G.Entries) && G.Entries.AcquireFont;
  if (!G.Bound) {
    G.Entries = TFontCacheEntries{};
    if (S.ShowMessage) S.ShowMessage(FontCacheNotFoundText, FontCacheNotFoundCaption);
  }
  G.Folders = S.Folders ? S.Folders() : std::vector<String>();
  G.Fonts.clear();
  if (S.RegistryFonts)
    for (const TFontRegistryValue& V : S.RegistryFonts())
      for (TSystemFontEntry& E : ParseFontRegistryValue(V.Name, V.Data)) G.Fonts.push_back(std::move(E));
  // Comes last because the aliases resolve their files through the folders and the font list
  // filled above.
  BuildAliases();
}

void FinalizeQuickFonts() {
  TFontSystem& G = System();
  // Destroying the alias fonts first releases their handles and lowers GLiveHandles, which is
  // tested below. A font the program still keeps holds the library bound, since its later Release
  // call runs through that library.
  G.Aliases.clear();
  G.Folders.clear();
  G.Fonts.clear();
  if (G.Bound && GLiveHandles == 0) {
    G.Entries = TFontCacheEntries{};
    G.Bound = false;
    if (Sources().UnbindLibrary) Sources().UnbindLibrary();
  }
  G.Started = false;
}

bool QuickFontsStarted() { return System().Started; }

const TFontCacheEntries& FontCache() {
  InitQuickFonts();
  return System().Entries;
}

const std::vector<String>& FontFolders() {
  InitQuickFonts();
  return System().Folders;
}

const std::vector<TSystemFontEntry>& SystemFontList() {
  InitQuickFonts();
  return System().Fonts;
}

TQuickFont* FindFontAlias(const String& Name) {
  InitQuickFonts();
  const String Want = LowerAscii(Name);
  for (const auto& A : System().Aliases)
    if (LowerAscii(A->Name()) == Want) return A.get();
  return nullptr;
}

std::vector<String> FontAliasNames() {
  InitQuickFonts();
  std::vector<String> Out;
  for (const auto& A : System().Aliases) Out.push_back(A->Name());
  return Out;
}

// --- The font ---

TQuickFont::TQuickFont() {
  InitQuickFonts();
  const auto& Folders = System().Folders;
  FFileName = (Folders.empty() ? String() : Folders.front()) + u"arial.ttf";
}

TQuickFont::~TQuickFont() { ReleaseHandle(); }

void TQuickFont::ReleaseHandle() {
  if (!FHandle) return;
  // Ops cannot be null here, because Handle() drops a handle that comes without it.
  FHandle->Ops->Release(FHandle);
  FHandle = nullptr;
  --GLiveHandles;
}

// Acquires on demand. Until a setter marks the font dirty again the stored result is returned,
// including null, so a font that failed to load is not retried on every call.
TQFFont* TQuickFont::Handle() {
  if (!FDirty) return FHandle;
  ReleaseHandle();
  FDirty = false;
  const TFontCacheEntries& E = FontCache();
  if (!E.AcquireFont) return nullptr;
  FHandle = E.AcquireFont(Utf16ToUtf8(FFileName).c_str(), &FParams);
  // A handle without operations cannot be used or released, so it is dropped before it is counted.
  if (FHandle && !FHandle->Ops) FHandle = nullptr;
  if (FHandle) ++GLiveHandles;
  return FHandle;
}

void TQuickFont::Changed(bool MarkDirty) {
  if (MarkDirty) FDirty = true;
  if (OnChange) OnChange(this);
}

// Setting an equal value keeps the current handle and does not fire OnChange.
template <typename T> void TQuickFont::SetParam(T& Field, T Value) {
  if (Field == Value) return;
  Field = Value;
  Changed(true);
}

// Marks the font dirty but does not fire OnChange; SetName does that itself once the name is
// updated too.
void TQuickFont::SetFileName(const String& Path) {
  if (Path == FFileName) return;
  FFileName = Path;
  FDirty = true;
}

// An alias name copies the whole alias, including its height and spacing. Any other name changes
// only the file: first through the system font list, then as a file name with ".ttf" added if it
// has no extension.
void TQuickFont::SetName(const String& Value) {
  if (TQuickFont* Alias = FindFontAlias(Value)) {
    if (Alias != this) AssignFont(*Alias);
    return;
  }
  String File = LookupSystemFont(System().Fonts, Value, 0);
  if (File.empty()) File = Value;
  if (!File.empty() && !HasExtension(File)) File += u".ttf";
  String Path = File;
  const auto& Folders = System().Folders;
  if (!HasFolder(File) && !Folders.empty()) {
    Path = Folders.front() + File;
    // Tries the first folder, then the rest from last to first. As the loop ends on the first
    // folder again, a file found nowhere keeps the path in that folder.
    if (!FileExists(Path))
      for (size_t I = Folders.size(); I-- > 0;) {
        Path = Folders[I] + File;
        if (FileExists(Path)) break;
      }
  }
  const bool Changes = Path != FFileName || Value != FName;
  SetFileName(Path);
  FName = Value;
  if (Changes) Changed(false);
}

void TQuickFont::SetHeight(float Value) { SetParam(FParams.Height, ClampHeight(Value, FParams.Height)); }
// Points to pixels at 96 per inch: size 9 gives height 12.
void TQuickFont::SetSize(float Value) { SetHeight(Value * 4.0f / 3.0f); }
void TQuickFont::SetAspect(float Value) { SetParam(FParams.Aspect, Value); }
void TQuickFont::SetWeight(float Value) { SetParam(FParams.Weight, Value); }
void TQuickFont::SetWeightAspect(float Value) { SetParam(FParams.WeightAspect, Value < 0 ? 0.0f : Value); }
void TQuickFont::SetItalic(float Value) { SetParam(FParams.Italic, Value); }
void TQuickFont::SetSharpness(float Value) { SetParam(FParams.Sharpness, Value); }
void TQuickFont::SetFilter(TQFFilter Value) { SetParam(FParams.Filter, uint16_t(Value)); }
void TQuickFont::SetHinting(TQFHinting Value) { SetParam(FParams.Hinting, uint16_t(Value)); }
void TQuickFont::SetParamFlags(uint32_t Value) { SetParam(FParams.Flags, Value); }
void TQuickFont::SetXSpacing(double Value) { SetParam(FXSpacing, Value); }
void TQuickFont::SetYSpacing(double Value) { SetParam(FYSpacing, Value); }
void TQuickFont::SetMaxXSpacing(double Value) { SetParam(FMaxXSpacing, Value); }
void TQuickFont::SetYOffset(double Value) { SetParam(FYOffset, Value); }

void TQuickFont::SetColor(int32_t Value) {
  if (FColor == Value) return;
  FColor = Value;
  Changed(false);
}

// False while the name belongs to an alias, as choosing an alias already brings its height along.
bool TQuickFont::HeightStored() const { return FindFontAlias(FName) == nullptr; }

void TQuickFont::ScaleHeight(int32_t M, int32_t D) {
  if (D == 0 || M == D) return;
  // Height 11 scaled by 144 / 96 becomes 16.5; SetHeight then limits the result to its range.
  SetHeight(float(double(M) * FParams.Height / D));
}

// Leaves colour and OnChange of this font alone. The handle is not shared: this font acquires its
// own at the next use.
void TQuickFont::AssignFont(const TQuickFont& Source) {
  if (&Source == this) return;
  FName = Source.FName;
  FFileName = Source.FFileName;
  FParams = Source.FParams;
  FXSpacing = Source.FXSpacing;
  FYSpacing = Source.FYSpacing;
  FMaxXSpacing = Source.FMaxXSpacing;
  FYOffset = Source.FYOffset;
  Changed(true);
}

void TQuickFont::AssignAll(const TQuickFont& Source) {
  if (&Source == this) return;
  // Written directly and before AssignFont, so that OnChange fires once, with everything already
  // copied.
  FColor = Source.FColor;
  AssignFont(Source);
}

void TQuickFont::AssignFromFramework(const TFrameworkFontInfo& Font) {
  // Defaults first, as a new font has them.
  const auto& Folders = System().Folders;
  FName = u"arial";
  FFileName = (Folders.empty() ? String() : Folders.front()) + u"arial.ttf";
  FParams = TQFParams{};
  FXSpacing = 0, FYSpacing = 1, FMaxXSpacing = 8, FYOffset = 0;
  FDirty = true;

  SetName(Font.Name);
  SetSize(Font.Size);
  // Runs after SetSize, so the height decides. A negative height counts by its magnitude: -12
  // becomes 12.
  SetHeight(Font.Height);
  if (Font.Bold) SetWeight(1.0f / 3.0f);
  else SetAspect(0.96f);
  if (Font.Italic) SetItalic(0.5f);

  // Taken before the mapping because an alias overwrites all parameters, including the weight and
  // slant set above. Plain Tahoma at 10 becomes P_Small with that alias's height of 9, at 11 it
  // becomes P_Normal, and at 13 it stays Tahoma.
  const float H = FParams.Height;
  if (SameText(Font.Name, u"Tahoma")) {
    if (H == 9 && Font.Bold) SetName(u"P_SmallBold");
    else if (H <= 10) SetName(u"P_Small");
    else if (H <= 12) SetName(u"P_Normal");
  } else if (SameText(Font.Name, u"MS Sans Serif")) {
    SetName(u"P_Normal");
  } else if (SameText(Font.Name, u"Arial") && H <= 12 && Font.Bold) {
    SetName(u"P_NormalBold");
  } else if (SameText(Font.Name, u"Segoe UI")) {
    SetName(u"segoeui");
    if (H == 10) SetHeight(9);
    else if (H == 12) SetHeight(13);
  }
  SetColor(int32_t(Font.Color));
}

void TQuickFont::AdoptFramework(const TFrameworkFontInfo& Font) {
  // A font that already has a name keeps its face; only its colour is filled in, and only while it
  // is -1.
  if (FName.empty()) AssignFromFramework(Font);
  else if (FColor == -1) SetColor(int32_t(Font.Color));
}

// The table takes ownership, so the font must have been created with new and must not be deleted
// by the caller. An alias of the same name is destroyed and replaced in its slot.
void TQuickFont::RegisterAsAlias() {
  InitQuickFonts();
  auto& Table = System().Aliases;
  const String Want = LowerAscii(FName);
  for (auto& A : Table) {
    if (LowerAscii(A->Name()) != Want) continue;
    // Resetting a unique_ptr to the pointer it already holds would delete this very font.
    if (A.get() != this) A.reset(this);
    return;
  }
  Table.emplace_back(this);
}

// --- Metrics ---

TDIBColor TQuickFont::DIBColor() const { return ColorToDIBOpaque(TColor(FColor)); }

void TQuickFont::Metrics(float (&Out)[QFM_Count]) {
  // Zeroed first, so that a font without a handle reports zeros instead of stack contents.
  std::fill(std::begin(Out), std::end(Out), 0.0f);
  if (TQFFont* H = Handle()) H->Ops->GetMetrics(H, Out);
}

// The metrics are numbered from 1 as the cache reports them: 1 baseline,
// 2 line height, 3 x-height, 4 cap height.
namespace {
float Metric(TQuickFont& F, int32_t Number) {
  float M[QFM_Count];
  F.Metrics(M);
  return M[Number - 1];
}
}  // namespace

int32_t TQuickFont::LineHeight() { return RoundHalfEven(double(Metric(*this, 2)) * FYSpacing); }
float TQuickFont::MetricHeight() { return Metric(*this, 2); }
float TQuickFont::MetricAscent() { return Metric(*this, 3); }

int32_t TQuickFont::BaselineOffset() {
  float M[QFM_Count];
  Metrics(M);
  // Twice the distance from the middle of the line to the baseline, less one: baseline 12 in a
  // line of 15 gives 24 - 15 - 1 = 8.
  return RoundHalfEven(2.0 * M[0] - RoundHalfEven(M[1]) - 1);
}

int32_t TQuickFont::OddSize(float Factor) {
  const float M3 = Metric(*this, 3);
  const int32_t A = RoundHalfEven(M3);
  // The "| 1" makes the difference odd, so the result always has the opposite parity to A. With
  // metric 8 and factor 1: A = 8, 20 - 8 = 12 becomes 13, and the result is 21.
  return A + ((RoundHalfEven(double(M3) * 2.5 * Factor) - A) | 1);
}

double TQuickFont::ItalicShift() {
  // Returns before Metric, so an upright font is not loaded just for this.
  if (FParams.Italic == 0) return 0;
  return std::tan(double(FParams.Italic)) * Metric(*this, 4) * (-1.0 / (2.0 * 3.14159265358979323846));
}

// --- Jobs ---

bool TQuickFont::RunJob(TQFTextJob& Job) {
  // The font's spacing replaces whatever the caller put into the job.
  Job.XSpacing = FXSpacing;
  Job.YSpacing = FYSpacing;
  Job.MaxXSpacing = FMaxXSpacing;
  TQFFont* H = Handle();
  if (!H) {
    // An empty covered box at the start point, so that measuring without a font gives zero width
    // and height.
    Job.CoveredLeft = Job.CoveredRight = Job.Left;
    Job.CoveredTop = Job.CoveredBottom = Job.Top;
    return false;
  }
  return H->Ops->TextJob(H, &Job) != 0;
}

namespace {
// A job that lays out and measures only, in the nominal 11 x 11 box.
TQFTextJob MeasuringJob(const String& Text, uint32_t Flags) {
  TQFTextJob J;
  // The job only borrows the text, so the string must outlive RunJob.
  J.Text = Text.c_str();
  J.Right = 11;
  J.Bottom = 11;
  if (!(Flags & kMeasureMask)) Flags |= QTF_Measure1;
  J.Flags = (Flags & ~kAlignMask) | QTF_NoDraw;
  return J;
}
}  // namespace

void TQuickFont::MeasureF(const String& Text, double& Extent, uint32_t Options, uint32_t Flags, double& Height) {
  TQFTextJob J = MeasuringJob(Text, Flags);
  RunJob(J);
  Extent = J.CoveredRight - J.CoveredLeft;
  // With option bit 0 clear, the gap between start and covered left edge is taken off as well:
  // covered 2..12 from a start at 0 gives 8, with the bit set 10.
  if (!(Options & 1)) Extent -= J.CoveredLeft - J.Left;
  Height = J.CoveredBottom - J.CoveredTop;
}

void TQuickFont::Measure(const String& Text, int32_t& Width, uint32_t Flags, int32_t& Height) {
  TQFTextJob J = MeasuringJob(Text, Flags);
  RunJob(J);
  // Adding almost a half pushes a fraction up to the next pixel, so a width of 10.2 becomes 11,
  // while a height of 10.2 is rounded to 10.
  Width = RoundHalfEven(J.CoveredRight - J.CoveredLeft + kJustBelowHalf);
  Height = RoundHalfEven(J.CoveredBottom - J.CoveredTop);
}

void TQuickFont::Layout(const String& Text, int32_t Value, uint32_t Flags, TRectF& R) {
  TQFTextJob J;
  J.Text = Text.c_str();
  J.Left = R.Left, J.Top = R.Top, J.Right = R.Right, J.Bottom = R.Bottom;
  J.Flags = Flags | QTF_NoDraw | QTF_CaretQuery;
  J.Value = Value;
  RunJob(J);
  // The rectangle is both the layout box and the result; without a font it collapses to its top
  // left corner.
  R = TRectF{J.CoveredLeft, J.CoveredTop, J.CoveredRight, J.CoveredBottom};
}

// --- Drawing on bitmaps ---

void TextOutF(TDIB& Bitmap, TQuickFont& Font, const String& Text, TRectF& R, uint32_t Flags, TDIBColor Color,
              int32_t Opacity) {
  const uint32_t Mode = Flags & kMeasureMask;
  // Invisible text still has to be measured when a measuring mode is set, so only pure drawing
  // stops here.
  if (Opacity < 1 && !Mode) return;
  TRect Clip = WritableClip(Bitmap);
  if (Flags & QTF_Clip) {
    const TRect Text{RoundHalfEven(R.Left), RoundHalfEven(R.Top), RoundHalfEven(R.Right), RoundHalfEven(R.Bottom)};
    Clip = TRect{std::max(Clip.Left, Text.Left), std::max(Clip.Top, Text.Top), std::min(Clip.Right, Text.Right),
                 std::min(Clip.Bottom, Text.Bottom)};
    if (Clip.IsEmpty()) {
      // Nothing lies inside the clip, so the caller gets an empty box at its own top left corner.
      if (Mode) R = TRectF{R.Left, R.Top, R.Left, R.Top};
      return;
    }
  }
  // Only 32-bit pixels can be drawn on. For other bitmaps, or an empty clip, a measuring call
  // continues with drawing switched off.
  const bool Visible = !Clip.IsEmpty() && Bitmap.BitCount() == 32 && !Bitmap.Empty();
  if (!Visible && !Mode) return;

  TQFTextJob J;
  J.Text = Text.c_str();
  if (Visible) {
    // Text is painting: a bitmap sharing its image gets its own first.
    if (!(Flags & QTF_NoDraw)) Bitmap.Unshare(Bitmap.MemoryImage());
    // Taken after Unshare, as the address would otherwise belong to the image shared with another
    // bitmap. It points at the clip's corner, which becomes (0, 0) of the job.
    J.Pixels = reinterpret_cast<uint32_t*>(Bitmap.PixelPtr(Clip.Left, Clip.Top));
    J.ClipWidth = Clip.Width();
    J.ClipHeight = Clip.Height();
    // In pixels, not bytes, to match the 32-bit pixel pointer.
    J.Stride = Bitmap.WidthBytes() / 4;
  } else {
    // With a zero clip the shifts below vanish and job coordinates equal bitmap coordinates.
    Clip = TRect{};
  }
  // Subtracting the offset moves the text up for a positive YOffset: top 30, clip top 10 and
  // offset 2 give a job top of 18.
  const double DY = Clip.Top + Font.YOffset();
  J.Left = R.Left - Clip.Left;
  J.Right = R.Right - Clip.Left;
  J.Top = R.Top - DY;
  J.Bottom = R.Bottom - DY;
  J.Color = Color;
  J.Opacity = Opacity;
  J.Flags = Flags;
  if (!Visible) J.Flags |= QTF_NoDraw;
  Font.RunJob(J);
  if (Mode) {
    // Adding DY back cancels the font's offset, so a covered top of 18 returns as 30 in the
    // example above. QTF_Measure2 adds the clip top alone and reports 28, where the text really
    // lies.
    const double VY = Mode == QTF_Measure2 ? Clip.Top : DY;
    R = TRectF{J.CoveredLeft + Clip.Left, J.CoveredTop + VY, J.CoveredRight + Clip.Left, J.CoveredBottom + VY};
  }
}

void TextOut(TDIB& Bitmap, TQuickFont& Font, const String& Text, TRect& R, uint32_t Flags, TDIBColor Color,
             int32_t Opacity) {
  // Works on a copy in floating point; the caller's rectangle is rewritten only in a measuring
  // mode.
  TRectF F{double(R.Left), double(R.Top), double(R.Right), double(R.Bottom)};
  TextOutF(Bitmap, Font, Text, F, Flags, Color, Opacity);
  if (Flags & kMeasureMask)
    R = TRect{RoundHalfEven(F.Left), RoundHalfEven(F.Top), RoundHalfEven(F.Right), RoundHalfEven(F.Bottom)};
}

void TDIB::TextOutF(TQuickFont& Font, const String& Text, TRectF& R, uint32_t Flags, TDIBColor Color,
                    int32_t Opacity) {
  ::TextOutF(*this, Font, Text, R, Flags, Color, Opacity);
}

void TDIB::TextOut(TQuickFont& Font, const String& Text, TRect& R, uint32_t Flags, TDIBColor Color, int32_t Opacity) {
  ::TextOut(*this, Font, Text, R, Flags, Color, Opacity);
}
