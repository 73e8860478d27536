#pragma once
#include <windows.h>

#include <cstdint>

#include "util/ScaleMath.h"
#include "util/Strings.h"

// Process-wide display metrics and the user-interface settings shared by the
// toolkit's family of programs. The metric sets (util/ScaleMath.h) are made and
// measured once by InitDispMetrics; the settings come from one registry key
// that is read, never written. Everything here runs on the user-interface thread.

// --- Process-wide values ---

extern int32_t MonitorRawPPI;
extern String GUIScaleClipNotice;
extern int32_t InputDeviceType;  // 0 mouse, 1 pen, 2 touch
extern int32_t FancyAnimations;
extern int32_t SmoothingFactor;
extern bool MenuTransparency;
extern bool HighVisibilityOn;
extern int32_t CursorsPPI;
extern float SmoothingCoefficient;
extern int32_t MenuAlphaMode;  // 0 opaque, 1 translucent, 2 translucent with composition

inline constexpr const char16_t* kGUIScaleClipNotice =
    u"The GUI scaling factor has been clipped for safety on this desktop.";

// --- Start-up and the setters ---

// Creates, measures and applies the metric sets; the first caller wins.
void InitDispMetrics();
// Frees the metric sets and clears the notice (unit shut-down).
void FinalizeDispMetrics();
void ApplyScreenScaling(int32_t Main, int32_t Popups, int32_t Toolbars, int32_t Rounded, int32_t TruePPIValue);
void LoadSharedSettings();
// Reads "High Visibility" into HighVisibilityOn (the value controls' start-up).
void LoadHighVisibility();

void SetInputDeviceType(int32_t Value, bool KeepCursors);
void SetFancyAnimations(int32_t Level);
void SetSmoothingFactor(int32_t Factor);
void SetMenuTransparency(bool On);
// Recomputes SmoothingCoefficient after the animation interval changed.
void UpdateSmoothingCoefficient();

// --- Settings text ---

// A setting's text as a decimal integer: optional sign and digits, within
// 32 bits, nothing else.
bool TryParseSettingInt(std::u16string_view Text, int32_t& Value);

// Where the shared settings live; tests point it at a key of their own.
struct TSharedSettingsKey {
  HKEY Root;
  const wchar_t* Path;
};
extern TSharedSettingsKey SharedSettingsKey;
inline constexpr const wchar_t* kSharedSettingsPath = L"Software\\Corvanthal\\Shared\\General";

// Reads one setting; Default when the key or value is missing, not a string,
// or not a decimal integer.
int32_t ReadSharedSetting(const wchar_t* Name, int32_t Default);

// --- Hooks filled by later units ---

// Null hooks mean that the unit behind them does not exist (yet).
struct TDispMetricsHooks {
  void (*RebuildCursors)() = nullptr;              // toolkit cursors, one shape depends on the device type
  void (*RefreshPopupMenuProperties)() = nullptr;  // set only while the popup-menu properties exist
  void (*SetPopupShadowMargins)(int32_t Margin) = nullptr;  // the four margins of those properties
  void (*EmptyScratchBitmapPool)() = nullptr;
  void (*InitFontAliases)() = nullptr;
};
extern TDispMetricsHooks DispMetricsHooks;

// --- System queries ---

// The system calls behind the measurements, replaceable by tests. Optional
// system functions are looked up by name; a missing one answers as described.
struct TDisplayQueries {
  int32_t (*ScreenPPI)();
  int32_t (*VirtualScreenHeight)();
  // The raw densities of the first monitor; false when the query is missing,
  // fails or there is no monitor.
  bool (*FirstMonitorRawDPI)(uint32_t& X, uint32_t& Y);
  // -1 when the system cannot tell, else 0 or 1.
  int32_t (*ProcessDpiAware)();
  // -1 without desktop composition, else 0 (off) or 1 (on).
  int32_t (*DesktopComposition)();
  bool (*CompositionTiming)(TCompositionTiming& Timing);
  // Frequency of the current display mode in Hz, 0 when unknown.
  int32_t (*DisplayModeFrequency)();
  int64_t (*PerformanceCounter)();
  int64_t (*PerformanceFrequency)();
};
extern TDisplayQueries DisplayQueries;
// The real system calls.
TDisplayQueries SystemDisplayQueries();
