/*
 * Turns the screen's density and the user's registry settings into pixel densities for the metric
 * sets, and keeps values derived from those settings up to date. InitDispMetrics leads: it creates
 * the sets, applies the measured density, lets LoadSharedSettings apply the stored values over it,
 * and runs the font and cursor hooks last. System facts come in through the DisplayQueries table,
 * and effects on cursors, popup menus and pooled bitmaps go out through DispMetricsHooks. The
 * setters recompute what depends on them, such as MenuAlphaMode and SmoothingCoefficient.
 */
#include "toolkit/QuickDispMetrics.h"

#include <dwmapi.h>

#include "graphics/QuickFont.h"
#include "toolkit/QuickTimers.h"
#include "graphics/DIBmp.h"
#include "graphics/SharedLibrary.h"

int32_t MonitorRawPPI = 0;
String GUIScaleClipNotice;
int32_t InputDeviceType = 0;
// LoadSharedSettings passes the current value as the default, so this initial level holds until
// the registry or a caller gives another.
int32_t FancyAnimations = 2;
int32_t SmoothingFactor = 128;
bool MenuTransparency = true;
bool HighVisibilityOn = false;
int32_t CursorsPPI = 0;
float SmoothingCoefficient = 1;
int32_t MenuAlphaMode = 0;

TSharedSettingsKey SharedSettingsKey = {HKEY_CURRENT_USER, kSharedSettingsPath};
// The font system starts with the metrics: its library is found by the
// shared-folder search, and the animation clock takes its acquire function
// from the same binding.
static void StartFontAliases() {
  FontLibraryLoader = [](const char16_t* Name) -> void* {
    return LoadSharedLibrary(reinterpret_cast<const wchar_t*>(Name));
  };
  InitQuickFonts();
  if (void* Acquire = FontCache().AcquireSharedAnimTimer)
    SetSharedAnimTimerSource(reinterpret_cast<TAcquireSharedAnimTimer>(Acquire));
}
// A change of density empties the scratch bitmaps, which were sized for the old one.
TDispMetricsHooks DispMetricsHooks{.EmptyScratchBitmapPool = FreeTempDIBs, .InitFontAliases = StartFontAliases};
TDisplayQueries DisplayQueries = SystemDisplayQueries();

// --- System queries ---

namespace {

template <class F>
F SystemProc(const wchar_t* Dll, const char* Name) {
  // A module already in the process is used without loading it again. Nothing here frees it, so
  // callers can keep the returned pointer in a static.
  HMODULE M = GetModuleHandleW(Dll);
  if (!M) M = LoadSystemLibrary(Dll);
  return M ? reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(M, Name))) : nullptr;
}

int32_t SysScreenPPI() {
  HDC Dc = GetDC(nullptr);
  if (!Dc) return 96;
  const int32_t P = GetDeviceCaps(Dc, LOGPIXELSY);
  ReleaseDC(nullptr, Dc);
  return P;
}

int32_t SysVirtualScreenHeight() { return GetSystemMetrics(SM_CYVIRTUALSCREEN); }

BOOL CALLBACK FirstMonitor(HMONITOR M, HDC, LPRECT, LPARAM Out) {
  *reinterpret_cast<HMONITOR*>(Out) = M;
  // FALSE ends the enumeration, so Out keeps the first monitor; with no monitor it is never
  // written.
  return FALSE;
}

bool SysFirstMonitorRawDPI(uint32_t& X, uint32_t& Y) {
  using TGetDpiForMonitor = HRESULT(WINAPI*)(HMONITOR, int, UINT*, UINT*);
  // Looked up at the first call and kept, even when null, so a missing function is not searched
  // for again.
  static const auto Query = SystemProc<TGetDpiForMonitor>(L"shcore.dll", "GetDpiForMonitor");
  if (!Query) return false;
  HMONITOR M = nullptr;
  EnumDisplayMonitors(nullptr, nullptr, FirstMonitor, reinterpret_cast<LPARAM>(&M));
  if (!M) return false;
  UINT Dx = 0, Dy = 0;
  constexpr int kRawDpi = 2;
  if (FAILED(Query(M, kRawDpi, &Dx, &Dy))) return false;
  X = Dx;
  Y = Dy;
  return true;
}

int32_t SysProcessDpiAware() {
  using TIsProcessDPIAware = BOOL(WINAPI*)();
  static const auto Query = SystemProc<TIsProcessDPIAware>(L"user32.dll", "IsProcessDPIAware");
  if (!Query) return -1;
  return Query() ? 1 : 0;
}

int32_t SysDesktopComposition() {
  using TDwmIsCompositionEnabled = HRESULT(WINAPI*)(BOOL*);
  static const auto Query = SystemProc<TDwmIsCompositionEnabled>(L"dwmapi.dll", "DwmIsCompositionEnabled");
  if (!Query) return -1;
  BOOL On = FALSE;
  // A failing call counts as off (0). Only a missing function gives -1, and UpdateMenuAlphaMode
  // treats the two differently.
  return SUCCEEDED(Query(&On)) && On ? 1 : 0;
}

bool SysCompositionTiming(TCompositionTiming& T) {
  using TDwmGetCompositionTimingInfo = HRESULT(WINAPI*)(HWND, DWM_TIMING_INFO*);
  static const auto Query = SystemProc<TDwmGetCompositionTimingInfo>(L"dwmapi.dll", "DwmGetCompositionTimingInfo");
  if (!Query) return false;
  DWM_TIMING_INFO Info{};
  Info.cbSize = sizeof(Info);
  if (FAILED(Query(nullptr, &Info))) return false;
  T.RefreshNumerator = Info.rateRefresh.uiNumerator;
  T.RefreshDenominator = Info.rateRefresh.uiDenominator;
  T.RefreshPeriod = int64_t(Info.qpcRefreshPeriod);
  T.LastVBlank = int64_t(Info.qpcVBlank);
  return true;
}

int32_t SysDisplayModeFrequency() {
  DEVMODEW Mode{};
  Mode.dmSize = sizeof(Mode);
  if (!EnumDisplaySettingsW(nullptr, ENUM_CURRENT_SETTINGS, &Mode)) return 0;
  // 0 and 1 stand for the hardware's default rate, which tells nothing.
  return Mode.dmDisplayFrequency > 1 ? int32_t(Mode.dmDisplayFrequency) : 0;
}

int64_t SysPerformanceCounter() {
  LARGE_INTEGER C;
  return QueryPerformanceCounter(&C) ? C.QuadPart : 0;
}

int64_t SysPerformanceFrequency() {
  LARGE_INTEGER F;
  return QueryPerformanceFrequency(&F) ? F.QuadPart : 0;
}

// Translucency needs both settings, or the mode is 0 without asking the system. A system without
// desktop composition (-1) gives 1, composition switched on gives 2, and composition switched off
// gives 0.
void UpdateMenuAlphaMode() {
  if (!MenuTransparency || FancyAnimations <= 0) {
    MenuAlphaMode = 0;
    return;
  }
  const int32_t Composition = DisplayQueries.DesktopComposition();
  MenuAlphaMode = Composition < 0 ? 1 : Composition == 1 ? 2 : 0;
}

}  // namespace

TDisplayQueries SystemDisplayQueries() {
  // The order must match the members of TDisplayQueries. Several entries share a signature, so
  // swapping two of those would still compile.
  return {SysScreenPPI,          SysVirtualScreenHeight, SysFirstMonitorRawDPI,
          SysProcessDpiAware,    SysDesktopComposition,  SysCompositionTiming,
          SysDisplayModeFrequency, SysPerformanceCounter, SysPerformanceFrequency};
}

// --- Settings ---

bool TryParseSettingInt(std::u16string_view Text, int32_t& Value) {
  size_t I = 0;
  bool Negative = false;
  if (I < Text.size() && (Text[I] == u'+' || Text[I] == u'-')) Negative = Text[I++] == u'-';
  if (I == Text.size()) return false;
  int64_t V = 0;
  for (; I < Text.size(); ++I) {
    const char16_t C = Text[I];
    if (C < u'0' || C > u'9') return false;
    V = V * 10 + (C - u'0');
    // V may reach 2147483648, one past INT32_MAX, because that is the magnitude of INT32_MIN and
    // the sign is applied only after the loop. "-2147483648" is therefore accepted, while
    // "2147483648" fails the final range check. Stopping here also keeps long digit strings from
    // overflowing 64 bits.
    if (V > int64_t(INT32_MAX) + 1) return false;
  }
  if (Negative) V = -V;
  if (V > INT32_MAX || V < INT32_MIN) return false;
  Value = int32_t(V);
  return true;
}

int32_t ReadSharedSetting(const wchar_t* Name, int32_t Default) {
  const std::wstring Text = ReadRegistryString(SharedSettingsKey.Root, SharedSettingsKey.Path, Name);
  int32_t V = 0;
  if (!TryParseSettingInt(std::u16string_view(reinterpret_cast<const char16_t*>(Text.data()), Text.size()), V))
    return Default;
  return V;
}

void LoadSharedSettings() {
  // Cursors are kept: they are built after the settings are read.
  SetInputDeviceType(ReadSharedSetting(L"Input device type", 0), true);
  SetFancyAnimations(ReadSharedSetting(L"Fancy animations", FancyAnimations));
  SetSmoothingFactor(ReadSharedSetting(L"Smoothing factor", SmoothingFactor));
  SetMenuTransparency(ReadSharedSetting(L"Menu transparency", MenuTransparency ? 1 : 0) != 0);
  const int32_t Main = ReadSharedSetting(L"Main PPI", 0);
  const int32_t Popups = ReadSharedSetting(L"Popups PPI", 0);
  const int32_t Toolbars = ReadSharedSetting(L"Toolbars PPI", 0);
  CursorsPPI = ReadSharedSetting(L"Cursors PPI", 0);
  const int32_t Rounded = ReadSharedSetting(L"Rounded PPI", 0);
  const int32_t TrueDensity = ReadSharedSetting(L"True PPI", 0);
  PPIFlags = ReadSharedSetting(L"PPI flags", 1);
  ApplyScreenScaling(Main, Popups, Toolbars, Rounded, TrueDensity);
}

void LoadHighVisibility() { HighVisibilityOn = ReadSharedSetting(L"High Visibility", 0) != 0; }

// --- Setters ---

void SetInputDeviceType(int32_t Value, bool KeepCursors) {
  // Cursors are rebuilt only on a real change that the caller does not hold back. The popup-menu
  // refresh below runs on every call, which ApplyScreenScaling relies on.
  if (Value != InputDeviceType) {
    InputDeviceType = Value;
    if (!KeepCursors && DispMetricsHooks.RebuildCursors) DispMetricsHooks.RebuildCursors();
  }
  if (DispMetricsHooks.RefreshPopupMenuProperties) DispMetricsHooks.RefreshPopupMenuProperties();
}

void SetFancyAnimations(int32_t Level) {
  if (Level == FancyAnimations) return;
  FancyAnimations = Level;
  UpdateMenuAlphaMode();
  if (DispMetricsHooks.SetPopupShadowMargins) DispMetricsHooks.SetPopupShadowMargins(Level >= 3 ? 2 : 0);
}

// The coefficient depends on the factor and on the animation interval, so SetSmoothingFactor and
// SetAnimationInterval both end here.
void UpdateSmoothingCoefficient() { SmoothingCoefficient = SmoothingCoefficientFor(SmoothingFactor, AnimationInterval()); }

void SetSmoothingFactor(int32_t Factor) {
  SmoothingFactor = Factor;
  UpdateSmoothingCoefficient();
}

void SetMenuTransparency(bool On) {
  // There is no early return for an unchanged value: when the loaded animation level equals the
  // initial one, SetFancyAnimations does nothing and this call gives MenuAlphaMode its first
  // computed value.
  MenuTransparency = On;
  UpdateMenuAlphaMode();
}

// --- Metric sets ---

void ApplyScreenScaling(int32_t Main, int32_t Popups, int32_t Toolbars, int32_t Rounded, int32_t TruePPIValue) {
  TDensityEnvironment Env;
  Env.ScreenPPI = DisplayQueries.ScreenPPI();
  Env.VirtualScreenHeight = DisplayQueries.VirtualScreenHeight();
  Env.MonitorRawPPI = MonitorRawPPI;
  bool Clipped = false;
  const TScreenDensities D = ResolveScreenDensities({Main, Popups, Toolbars, Rounded, TruePPIValue}, Env, Clipped);
  if (Clipped) GUIScaleClipNotice = kGUIScaleClipNotice;

  // MainMetrics stands for all the sets, since InitDispMetrics creates them together.
  // UnscaledMetrics is left out and keeps the density it was built with.
  if (MainMetrics) {
    MainMetrics->SetPPI(D.Main, D.True);
    PopupMetrics->SetPPI(D.Popups, D.True);
    ToolbarMetrics->SetPPI(D.Toolbars, D.True);
    RoundedMetrics->SetPPI(D.Rounded, D.True);
  }
  // The type is unchanged: this only refreshes the popup-menu properties.
  SetInputDeviceType(InputDeviceType, false);
  // Pooled bitmaps may have the old size.
  if (DispMetricsHooks.EmptyScratchBitmapPool) DispMetricsHooks.EmptyScratchBitmapPool();
}

void InitDispMetrics() {
  if (MainMetrics) return;
  UnscaledMetrics = new TDispMetrics;
  MainMetrics = new TDispMetrics;
  PopupMetrics = new TDispMetrics;
  ToolbarMetrics = new TDispMetrics;
  RoundedMetrics = new TDispMetrics;

  MonitorRawPPI = 0;
  uint32_t X = 0, Y = 0;
  // Has to come before the first ApplyScreenScaling, which copies MonitorRawPPI into its
  // environment. It stays 0 when the query fails.
  if (DisplayQueries.FirstMonitorRawDPI(X, Y)) MonitorRawPPI = RawMonitorDensity(X, Y);

  // An unknown answer (-1) passes as well; only a process known to be unaware of density skips
  // this step.
  if (DisplayQueries.ProcessDpiAware() != 0) {
    const int32_t P = DisplayQueries.ScreenPPI();
    ApplyScreenScaling(P, P, P, P, P);
  }
  LoadSharedSettings();

  // The hooks run once the densities are settled. Cursors are built here because
  // LoadSharedSettings held their rebuild back.
  if (DispMetricsHooks.InitFontAliases) DispMetricsHooks.InitFontAliases();
  if (DispMetricsHooks.RebuildCursors) DispMetricsHooks.RebuildCursors();
}

void FinalizeDispMetrics() {
  // Visiting the pointers by address lets each be nulled as well, so a later InitDispMetrics can
  // start afresh.
  for (TDispMetrics** M : {&UnscaledMetrics, &MainMetrics, &PopupMetrics, &ToolbarMetrics, &RoundedMetrics}) {
    delete *M;
    *M = nullptr;
  }
  GUIScaleClipNotice.clear();
}
