#pragma once
#include <cstdint>
#include <functional>
#include <vector>

// The bitmap first: on Windows it brings <windows.h>, whose TextOut macro must
// rename the text operations below alike in every unit.
#include "graphics/DIBmp.h"
#include "platform/fontcache/FontCache.h"
#include "util/Strings.h"
#include "util/Types.h"

// TQuickFont: the vector font of every toolkit control. It names a font by an
// alias ("P_Normal", ...), a face of the system font list or a font file, keeps
// the rendering parameters that the font cache (ZavezOvovUdeva.dll) takes and a
// colour, and acquires its cache handle lazily: every change of file or
// parameters marks it dirty, and the next use acquires a new handle.
// Process-wide state (aliases, folders, the system font list, the library) is
// made once on first use and belongs to the user-interface thread.

// A text rectangle in pixels, four doubles.
struct TRectF {
  double Left = 0, Top = 0, Right = 0, Bottom = 0;
  constexpr bool operator==(const TRectF&) const = default;
};

// What AssignFromFramework reads of a framework font.
struct TFrameworkFontInfo {
  String Name;
  float Size = 0;    // points
  float Height = 0;  // pixels (negative: character height)
  bool Bold = false, Italic = false;
  TColor Color = 0;
};

// Style bits of the system font list.
enum : uint8_t { QFS_Bold = 1, QFS_Italic = 2, QFS_Underline = 4, QFS_Strikeout = 8 };

struct TSystemFontEntry {
  String FaceName;
  String FileName;
  uint8_t Style = 0;
  bool operator==(const TSystemFontEntry&) const = default;
};

// One value of the system's font registry key: its name and its data.
struct TFontRegistryValue {
  String Name;
  String Data;
};

// The entry points of the font cache, bound by name on Windows and directly
// from the engine in the portable build.
struct TFontCacheEntries {
  TQFFont*(QF_CALL* AcquireFont)(const char* FileName, const TQFParams* Params) = nullptr;
  int32_t(QF_CALL* CleanUp)(int32_t Mode) = nullptr;
  int32_t(QF_CALL* GetStats)(TQFStats* Stats) = nullptr;
  TQFThreadBank*(QF_CALL* AcquireSharedThreadBank)() = nullptr;
  void* AcquireSharedAnimTimer = nullptr;  // handed on to the animation clock
  void* Module = nullptr;                  // the loaded library (Windows)
};

inline constexpr char16_t FontCacheLibraryName[] = u"ZavezOvovUdeva.dll";
inline constexpr char16_t FontCacheNotFoundText[] = u"ZavezOvovUdeva DLL not found!";
inline constexpr char16_t FontCacheNotFoundCaption[] = u"Failed to load ZavezOvovUdeva";

// Where the font system takes its outside facts from. The defaults are the
// system's (registry, file system, the library); tests replace them before the
// font system starts (or between FinalizeQuickFonts and the next use).
struct TFontSystemSources {
  // The font folders, each ending in a path separator, in their order.
  std::function<std::vector<String>()> Folders;
  // The values of the system's font registry key.
  std::function<std::vector<TFontRegistryValue>()> RegistryFonts;
  std::function<bool(const String& Path)> FileExists;
  // Fills the entry points; false when the library cannot be had.
  std::function<bool(TFontCacheEntries& Entries)> BindLibrary;
  // Unloads what BindLibrary loaded; called at shut-down once no font holds a
  // handle from it (may be empty: nothing to unload).
  std::function<void()> UnbindLibrary;
  std::function<void(const String& Text, const String& Caption)> ShowMessage;
};
TFontSystemSources& FontSystemSources();
TFontSystemSources DefaultFontSystemSources();

#if defined(_WIN32)
// Finds and loads a shared library by full path (never through the current
// directory); null when none is found. The toolkit installs its shared-folder
// search here at start-up; without one the library counts as missing.
using TSharedLibraryLoader = void* (*)(const char16_t* FileName);
extern TSharedLibraryLoader FontLibraryLoader;
// Binds the four names (and "AcquireSharedAnimTimer") from a loaded module.
bool BindFontCacheModule(void* Module, TFontCacheEntries& Entries);
class TFont;
// What AssignFromFramework and AdoptFramework read of a framework font.
TFrameworkFontInfo FrameworkFontInfo(TFont& Font);
#endif

// --- Start-up and shut-down of the font system ---

// Once: folders, the system font list, the library, the alias table. Every
// font operation calls it; the toolkit's start-up calls it early.
void InitQuickFonts();
// Frees every alias and unloads the library (unit shut-down); the next use
// starts again. Fonts that outlive it and still hold a handle keep the
// library loaded: their handles point into it.
void FinalizeQuickFonts();
bool QuickFontsStarted();
// The bound entry points; null pointers when the library is missing.
const TFontCacheEntries& FontCache();

const std::vector<String>& FontFolders();
const std::vector<TSystemFontEntry>& SystemFontList();

// --- Rules of the system font list (portable, used by the start-up) ---

// The faces of one registry value; none when it is not a TrueType or
// OpenType entry.
std::vector<TSystemFontEntry> ParseFontRegistryValue(const String& Name, const String& Data);
// The file of Face in the wanted style: an exact match, else the nearest in
// bold and italic bits, but the plain entry when the nearest is not exact.
// Empty when the face is unknown.
String LookupSystemFont(const std::vector<TSystemFontEntry>& List, const String& Face, uint8_t Style);

// Lower-case of ASCII letters only: face and alias names compare like that
// whatever the locale.
String LowerAscii(const String& S);

// --- The font ---

class TQuickFont {
public:
  TQuickFont();
  ~TQuickFont();
  TQuickFont(const TQuickFont&) = delete;
  TQuickFont& operator=(const TQuickFont&) = delete;

  // --- Properties ---
  const String& Name() const { return FName; }
  void SetName(const String& Value);
  float Height() const { return FParams.Height; }
  void SetHeight(float Value);
  float Size() const { return FParams.Height * 3.0f / 4.0f; }
  void SetSize(float Value);
  float Aspect() const { return FParams.Aspect; }
  void SetAspect(float Value);
  float Weight() const { return FParams.Weight; }
  void SetWeight(float Value);
  float WeightAspect() const { return FParams.WeightAspect; }
  void SetWeightAspect(float Value);
  float Italic() const { return FParams.Italic; }
  void SetItalic(float Value);
  float Sharpness() const { return FParams.Sharpness; }
  void SetSharpness(float Value);
  TQFFilter Filter() const { return TQFFilter(FParams.Filter); }
  void SetFilter(TQFFilter Value);
  TQFHinting Hinting() const { return TQFHinting(FParams.Hinting); }
  void SetHinting(TQFHinting Value);
  uint32_t ParamFlags() const { return FParams.Flags; }
  void SetParamFlags(uint32_t Value);
  double XSpacing() const { return FXSpacing; }
  void SetXSpacing(double Value);
  double YSpacing() const { return FYSpacing; }
  void SetYSpacing(double Value);
  double MaxXSpacing() const { return FMaxXSpacing; }
  void SetMaxXSpacing(double Value);
  double YOffset() const { return FYOffset; }
  void SetYOffset(double Value);
  // -1: the colour of the control's framework font.
  int32_t Color() const { return FColor; }
  void SetColor(int32_t Value);
  std::function<void(TQuickFont* Sender)> OnChange;

  const String& FileName() const { return FFileName; }
  const TQFParams& Params() const { return FParams; }
  bool Dirty() const { return FDirty; }
  // Form descriptions write Height only for fonts not named by an alias.
  bool HeightStored() const;
  // A control's scaling by M/D: Height := |M x Height / D|, within 1..1000.
  void ScaleHeight(int32_t M, int32_t D);

  // --- Assignment ---
  void AssignFont(const TQuickFont& Source);
  void AssignAll(const TQuickFont& Source);
  void AssignFromFramework(const TFrameworkFontInfo& Font);
  void AdoptFramework(const TFrameworkFontInfo& Font);
  // Puts this font into the alias table under its Name (the table owns it
  // from now on), replacing and freeing an alias of that name.
  void RegisterAsAlias();

  // --- Metrics ---
  TDIBColor DIBColor() const;
  int32_t LineHeight();
  float MetricHeight();
  float MetricAscent();
  int32_t BaselineOffset();
  int32_t OddSize(float Factor);
  double ItalicShift();
  // The seven metrics of the handle (zeros without a library).
  void Metrics(float (&Out)[QFM_Count]);

  // --- Measuring and layout ---
  void MeasureF(const String& Text, double& Extent, uint32_t Options, uint32_t Flags, double& Height);
  void Measure(const String& Text, int32_t& Width, uint32_t Flags, int32_t& Height);
  void Layout(const String& Text, int32_t Value, uint32_t Flags, TRectF& R);

  // Runs a job with this font's handle and spacing; false when refused or no
  // library. The job's spacing fields are filled in here.
  bool RunJob(TQFTextJob& Job);
  // The handle, acquired again when dirty; null without a library.
  TQFFont* Handle();

private:
  void Changed(bool MarkDirty);
  friend class TQuickFontAliasAccess;
  template <typename T> void SetParam(T& Field, T Value);
  void SetFileName(const String& Path);
  void ReleaseHandle();

  TQFFont* FHandle = nullptr;
  String FName = u"arial";
  String FFileName;
  TQFParams FParams;
  double FXSpacing = 0, FYSpacing = 1, FMaxXSpacing = 8, FYOffset = 0;
  int32_t FColor = -1;
  bool FDirty = true;
};

// The alias of that name (case-insensitive), or null.
TQuickFont* FindFontAlias(const String& Name);
// The alias names in table order.
std::vector<String> FontAliasNames();

// --- Drawing on bitmaps (also reachable as TDIB::TextOutF and TDIB::TextOut) ---

void TextOutF(TDIB& Bitmap, TQuickFont& Font, const String& Text, TRectF& R, uint32_t Flags, TDIBColor Color,
              int32_t Opacity);
void TextOut(TDIB& Bitmap, TQuickFont& Font, const String& Text, TRect& R, uint32_t Flags, TDIBColor Color,
             int32_t Opacity);
