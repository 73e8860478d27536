// Display metrics measured from faked system answers and from settings
// written into the registry first (a key of the test's own, removed after).
#include "toolkit/QuickDispMetrics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "toolkit/QuickTimers.h"

namespace {

// Each test fakes the system's answers and the stored settings, builds the metrics with
// InitDispMetrics and compares the resulting globals. The fixture puts FakeQueries into
// DisplayQueries and points SharedSettingsKey at a registry key of this process, then restores
// both. Fake and the registry values have to be filled in before InitDispMetrics, and a second
// build needs FinalizeDispMetrics first, because an initialised module keeps its metrics. Hooks
// append letters to HookLog, so the order of their calls can be compared as one string.
struct TFakeDisplay {
  int32_t ScreenPPI = 96;
  // On a 768 desktop a stored 240 ends as 144, so tests that want a large density unclipped raise
  // this to 8640.
  int32_t Height = 768;
  bool HasRaw = false;
  uint32_t RawX = 0, RawY = 0;
  int32_t Aware = 1;
  // 1 means the desktop is composited, 0 that composition is off and -1 that there is none; the
  // menu alpha cases expect modes 2, 0 and 1 for them.
  int32_t Composition = 0;
};
TFakeDisplay Fake;

// Starts from the system's table, so a query not replaced here keeps its real answer. The lambdas
// read Fake when they are called, so a test can still change it after SetUp.
TDisplayQueries FakeQueries() {
  TDisplayQueries Q = SystemDisplayQueries();
  Q.ScreenPPI = [] { return Fake.ScreenPPI; };
  Q.VirtualScreenHeight = [] { return Fake.Height; };
  Q.FirstMonitorRawDPI = [](uint32_t& X, uint32_t& Y) {
    X = Fake.RawX;
    Y = Fake.RawY;
    return Fake.HasRaw;
  };
  Q.ProcessDpiAware = [] { return Fake.Aware; };
  Q.DesktopComposition = [] { return Fake.Composition; };
  return Q;
}

std::string HookLog;

class DispMetrics : public ::testing::Test {
protected:
  void SetUp() override {
    // The process id keeps test processes running at the same time out of each other's values.
    KeyPath = L"Software\\Corvanthal\\Shared\\QvTest-DispMetrics-" + std::to_wstring(GetCurrentProcessId());
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, KeyPath.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &Key,
                              nullptr),
              ERROR_SUCCESS);
    SavedKey = SharedSettingsKey;
    // KeyPath is a member that nothing changes until TearDown has put the old key back, so this
    // pointer stays valid for the whole test.
    SharedSettingsKey = {HKEY_CURRENT_USER, KeyPath.c_str()};
    SavedQueries = DisplayQueries;
    DisplayQueries = FakeQueries();
    Fake = TFakeDisplay{};
    ResetSettings();
    // The smoothing coefficient depends on this interval, and OtherSharedSettings leaves it at 11,
    // so each test starts again from 16.
    SetAnimationInterval(16);
    HookLog.clear();
  }
  // The metrics and hooks go first, while the fakes are still in place; the saved globals come
  // back before the registry key is deleted, so SharedSettingsKey never names a deleted key after
  // this.
  void TearDown() override {
    FinalizeDispMetrics();
    ResetSettings();
    DisplayQueries = SavedQueries;
    SharedSettingsKey = SavedKey;
    RegCloseKey(Key);
    RegDeleteTreeW(HKEY_CURRENT_USER, KeyPath.c_str());
    RegDeleteKeyW(HKEY_CURRENT_USER, KeyPath.c_str());
  }
  // Finalizing first makes the next InitDispMetrics build anew. The globals are set back so that a
  // setting loaded by one table row cannot pass for the result of the next; the registry is not
  // touched, which is why the loops pair this with ClearValues.
  static void ResetSettings() {
    FinalizeDispMetrics();
    MonitorRawPPI = 0;
    InputDeviceType = 0;
    FancyAnimations = 2;
    SmoothingFactor = 128;
    MenuTransparency = true;
    HighVisibilityOn = false;
    CursorsPPI = 0;
    PPIFlags = 1;
    MenuAlphaMode = 0;
    DispMetricsHooks = {};
  }
public:
  // Public because the lambdas of a test body work through a DispMetrics&, and a derived test
  // class may not reach protected members that way. A failed ASSERT returns only from this helper,
  // not from the test.
  void Write(const wchar_t* Name, const std::wstring& Text) {
    // The size counts the terminating NUL: "144" is stored as 8 bytes.
    ASSERT_EQ(RegSetValueExW(Key, Name, 0, REG_SZ, reinterpret_cast<const BYTE*>(Text.c_str()),
                             DWORD((Text.size() + 1) * sizeof(wchar_t))),
              ERROR_SUCCESS);
  }
  // Stores type and byte count exactly as given, so that a test can leave out the NUL, cut a
  // character in half or use a type that is not text.
  void WriteRaw(const wchar_t* Name, DWORD Type, const void* Data, DWORD Bytes) {
    ASSERT_EQ(RegSetValueExW(Key, Name, 0, Type, static_cast<const BYTE*>(Data), Bytes), ERROR_SUCCESS);
  }
protected:
  // Recreates the key at the same path, so SharedSettingsKey still names it, while Key becomes a
  // new handle for the following writes.
  void ClearValues() {
    RegCloseKey(Key);
    RegDeleteTreeW(HKEY_CURRENT_USER, KeyPath.c_str());
    RegCreateKeyExW(HKEY_CURRENT_USER, KeyPath.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &Key, nullptr);
  }

  std::wstring KeyPath;
  HKEY Key = nullptr;
  TSharedSettingsKey SavedKey{};
  TDisplayQueries SavedQueries{};
};

TEST_F(DispMetrics, NothingStoredOnA96Screen) {
  InitDispMetrics();
  for (TDispMetrics* M : {UnscaledMetrics, MainMetrics, PopupMetrics, ToolbarMetrics, RoundedMetrics}) {
    ASSERT_TRUE(M);
    EXPECT_EQ(M->PPI, 96);
    EXPECT_EQ(M->Scale, 1.0f);
    EXPECT_EQ(M->LineWidth, 1);
    EXPECT_EQ(M->ThinLineWidth, 1);
    EXPECT_EQ(M->IntScale, 1);
    EXPECT_EQ(M->TruePPI, 96);
  }
  EXPECT_TRUE(GUIScaleClipNotice.empty());
  EXPECT_EQ(SharedSettingsKey.Root, HKEY_CURRENT_USER);
  // SavedKey was taken before SetUp switched the key, so this checks the path the module has by
  // default.
  EXPECT_EQ(std::wstring(SavedKey.Path), L"Software\\Corvanthal\\Shared\\General");
}

TEST_F(DispMetrics, DensitiesFromTheSettings) {
  using TValues = std::vector<std::pair<const wchar_t*, const wchar_t*>>;
  // One row gives the stored values and the system's answers, then the expected results. Scale is
  // the density over 96, so 144 gives 1.5.
  struct Case {
    const char* Name;
    TValues Values;
    int32_t Height;
    bool HasRaw;
    uint32_t RawX, RawY;
    int32_t Main;
    float MainScale;
    // Popups and Rounded follow the main density unless stored themselves. TwoTrue is twice True
    // over 96, cut to a whole number: 180 gives 3.75 and so 3, 202 gives 4.2 and so 4.
    int32_t Popups, Rounded, True, TwoTrue;
    float LineScale;
    // LineScale follows Scale, but with flags 0 it is half of it: 384 has scale 4 and lines of 2.
    // The thin line is half the normal one and at least 1.
    int32_t LineWidth, ThinLineWidth;
    bool Notice;
  };
  // Main densities land on multiples of 24, at most 384: 150 becomes 144, 130 becomes 120, and the
  // halfway values 108 and 180 go to 96 and 192. Rounded ones land on multiples of 96, so 144
  // gives 192 but 130 gives 96. A monitor's own density wins over the stored main one for True and
  // is kept within 96 to 400, whereas the stored 500 stays 500.
  const Case Cases[] = {
      {"main 150", {{L"Main PPI", L"150"}}, 8640, false, 0, 0, 144, 1.5f, 144, 192, 150, 3, 1.5f, 1, 1, false},
      {"main 108", {{L"Main PPI", L"108"}}, 8640, false, 0, 0, 96, 1.0f, 96, 96, 108, 2, 1, 1, 1, false},
      {"main 180", {{L"Main PPI", L"180"}}, 8640, false, 0, 0, 192, 2.0f, 192, 192, 180, 3, 2, 2, 1, false},
      {"main 500", {{L"Main PPI", L"500"}}, 8640, false, 0, 0, 384, 4.0f, 384, 480, 500, 10, 4, 4, 2, false},
      {"1080 desktop", {{L"Main PPI", L"240"}, {L"Rounded PPI", L"288"}, {L"True PPI", L"240"}}, 1080, false, 0, 0,
       192, 2.0f, 192, 288, 240, 5, 2, 2, 1, true},
      {"1080 desktop, true from main", {{L"Main PPI", L"240"}}, 1080, false, 0, 0, 192, 2.0f, 192, 192, 202, 4, 2,
       2, 1, true},
      {"popups and rounded from main", {{L"Main PPI", L"144"}}, 8640, false, 0, 0, 144, 1.5f, 144, 192, 144, 3,
       1.5f, 1, 1, false},
      {"main 130 rounds to 96", {{L"Main PPI", L"130"}}, 8640, false, 0, 0, 120, 1.25f, 120, 96, 130, 2, 1.25f, 1,
       1, false},
      {"own popups", {{L"Main PPI", L"144"}, {L"Popups PPI", L"192"}}, 8640, false, 0, 0, 144, 1.5f, 192, 192, 144,
       3, 1.5f, 1, 1, false},
      {"monitor 141 x 142", {{L"Main PPI", L"144"}}, 8640, true, 141, 142, 144, 1.5f, 144, 192, 141, 2, 1.5f, 1, 1,
       false},
      {"monitor below 96", {}, 8640, true, 90, 90, 96, 1, 96, 96, 96, 2, 1, 1, 1, false},
      {"monitor above 400", {}, 8640, true, 450, 460, 96, 1, 96, 96, 400, 8, 1, 1, 1, false},
      {"flags 0 at 192", {{L"Main PPI", L"192"}, {L"PPI flags", L"0"}}, 8640, false, 0, 0, 192, 2, 192, 192, 192,
       4, 1, 1, 1, false},
      {"flags 0 at 384", {{L"Main PPI", L"384"}, {L"PPI flags", L"0"}}, 8640, false, 0, 0, 384, 4, 384, 384, 384,
       8, 2, 2, 1, false},
      {"negative main is unset", {{L"Main PPI", L"-144"}}, 8640, false, 0, 0, 96, 1, 96, 96, 96, 2, 1, 1, 1, false},
  };
  // Reset and clearing come before the row's values, and Fake is filled before InitDispMetrics,
  // which reads both.
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    ResetSettings();
    ClearValues();
    for (const auto& [Name, Text] : C.Values) Write(Name, Text);
    Fake.Height = C.Height;
    Fake.HasRaw = C.HasRaw;
    Fake.RawX = C.RawX;
    Fake.RawY = C.RawY;
    GUIScaleClipNotice.clear();
    InitDispMetrics();
    // The checks below dereference the metrics, so a missing one ends the test here.
    ASSERT_TRUE(MainMetrics);
    EXPECT_EQ(MainMetrics->PPI, C.Main);
    EXPECT_EQ(MainMetrics->Scale, C.MainScale);
    EXPECT_EQ(PopupMetrics->PPI, C.Popups);
    EXPECT_EQ(ToolbarMetrics->PPI, C.Main);
    // The table holds the rounded density before the cap: for main 500 it says 480, and the
    // metrics must show 384.
    EXPECT_EQ(RoundedMetrics->PPI, std::min(C.Rounded, 384));
    EXPECT_EQ(MainMetrics->TruePPI, C.True);
    EXPECT_EQ(RoundedMetrics->TruePPI, C.True);
    EXPECT_EQ(TwoTruePixels, C.TwoTrue);
    EXPECT_EQ(MainMetrics->LineScale, C.LineScale);
    EXPECT_EQ(MainMetrics->LineWidth, C.LineWidth);
    EXPECT_EQ(MainMetrics->ThinLineWidth, C.ThinLineWidth);
    EXPECT_EQ(UnscaledMetrics->PPI, 96);
    EXPECT_EQ(GUIScaleClipNotice, C.Notice ? kGUIScaleClipNotice : u"");
  }
}

TEST_F(DispMetrics, SettingsTextMustBeADecimalInteger) {
  struct Case {
    const char16_t* Text;
    bool Ok;
    int32_t Value;
  };
  // The limits of 32 bits pass and one beyond them fails. Leading zeros are fine even at 16
  // digits, so length alone does not mean overflow. Spaces, a lone sign and the full-width digit
  // U+FF11 are refused.
  for (const Case& C : {Case{u"144", true, 144}, Case{u"+7", true, 7}, Case{u"-3", true, -3}, Case{u"0", true, 0},
                        Case{u"2147483647", true, INT32_MAX}, Case{u"-2147483648", true, INT32_MIN},
                        Case{u"0000000000000012", true, 12}, Case{u"", false, 0}, Case{u"12abc", false, 0},
                        Case{u"99999999999", false, 0}, Case{u"2147483648", false, 0}, Case{u" 12", false, 0},
                        Case{u"12 ", false, 0}, Case{u"0x90", false, 0}, Case{u"1.5", false, 0},
                        Case{u"--3", false, 0}, Case{u"+", false, 0}, Case{u"\uFF11", false, 0}}) {
    int32_t V = 0;
    EXPECT_EQ(TryParseSettingInt(C.Text, V), C.Ok) << Utf16ToUtf8(C.Text);
    // The value is compared only on success; what V holds after a failure is left open.
    if (C.Ok) {
      EXPECT_EQ(V, C.Value) << Utf16ToUtf8(C.Text);
    }
  }
}

TEST_F(DispMetrics, BadRegistryValuesGiveTheDefaults) {
  const DWORD Dword = 192;
  const std::wstring Long(20000, L'1');
  // Three characters without a NUL take 6 bytes. Passing 5 cuts the last one in half, passing all
  // 6 gives a readable 192.
  const wchar_t Unterminated[] = {L'1', L'9', L'2'};
  struct Case {
    const char* Name;
    std::function<void(DispMetrics&)> Store;
  };
  // Puts the same text into four settings at once, so that each bad form is tried on all of their
  // readers.
  auto StoreText = [](const wchar_t* Text) {
    return [Text](DispMetrics& T) {
      for (const wchar_t* N : {L"Main PPI", L"Smoothing factor", L"Fancy animations", L"Input device type"})
        T.Write(N, Text);
    };
  };
  const Case Cases[] = {
      {"empty", StoreText(L"")},
      {"12abc", StoreText(L"12abc")},
      {"huge number", StoreText(L"99999999999999999999")},
      {"double word", [&](DispMetrics& T) {
         for (const wchar_t* N : {L"Main PPI", L"Smoothing factor", L"Fancy animations", L"Input device type"})
           T.WriteRaw(N, REG_DWORD, &Dword, sizeof(Dword));
       }},
      {"binary", [&](DispMetrics& T) {
         for (const wchar_t* N : {L"Main PPI", L"Smoothing factor", L"Fancy animations", L"Input device type"})
           T.WriteRaw(N, REG_BINARY, "192", 3);
       }},
      {"very long", [&](DispMetrics& T) {
         for (const wchar_t* N : {L"Main PPI", L"Smoothing factor", L"Fancy animations", L"Input device type"})
           T.Write(N, Long);
       }},
      {"odd byte count", [&](DispMetrics& T) { T.WriteRaw(L"Main PPI", REG_SZ, Unterminated, 5); }},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    ResetSettings();
    ClearValues();
    C.Store(*this);
    // The desktop is still 768 high here, so a wrongly accepted 192 would show as 144, which still
    // differs from the expected 96.
    InitDispMetrics();
    EXPECT_EQ(MainMetrics->PPI, 96);
    EXPECT_EQ(SmoothingFactor, 128);
    EXPECT_EQ(FancyAnimations, 2);
    EXPECT_EQ(InputDeviceType, 0);
  }
  // Stored without a terminating NUL, a whole number still reads.
  ResetSettings();
  ClearValues();
  // On the 768 desktop the 192 expected below would be clipped to 144.
  Fake.Height = 8640;
  WriteRaw(L"Main PPI", REG_SZ, Unterminated, sizeof(Unterminated));
  InitDispMetrics();
  EXPECT_EQ(MainMetrics->PPI, 192);
}

TEST_F(DispMetrics, OtherSharedSettings) {
  Write(L"Input device type", L"2");
  Write(L"Smoothing factor", L"0");
  Write(L"Cursors PPI", L"144");
  Write(L"High Visibility", L"1");
  InitDispMetrics();
  EXPECT_EQ(InputDeviceType, 2);
  EXPECT_EQ(SmoothingFactor, 0);
  // With a coefficient of 1 a step covers the whole remaining distance at once.
  EXPECT_EQ(SmoothingCoefficient, 1.0f) << "no smoothing";
  EXPECT_EQ(CursorsPPI, 144);
  EXPECT_FALSE(HighVisibilityOn) << "read by the value controls' own reader";
  LoadHighVisibility();
  EXPECT_TRUE(HighVisibilityOn);
  Write(L"High Visibility", L"0");
  LoadHighVisibility();
  EXPECT_FALSE(HighVisibilityOn);

  SetSmoothingFactor(128);
  // Factor 128 leaves 1 % after 137.5 ms. At 16 ms a step that is 1 - exp(16 * ln 0.01 / 137.5),
  // or 0.4148.
  EXPECT_NEAR(SmoothingCoefficient, 0.41484257, 1e-7);
  SetAnimationInterval(11);
  SetSmoothingFactor(256);
  // Each step leaves 1 - SmoothingCoefficient of the distance; 25 steps of 11 ms make the 275 ms,
  // twice the time of factor 128.
  EXPECT_NEAR(std::pow(1.0 - SmoothingCoefficient, 25), 0.01, 1e-6) << "99 % in 275 ms";
}

TEST_F(DispMetrics, MenuAlphaModeFollowsTransparencyAnimationsAndComposition) {
  struct Case {
    bool Transparency;
    int32_t Fancy;
    int32_t Composition;
    int32_t Mode;
  };
  // Only with transparency on and a level above 0 does composition choose the mode; otherwise it
  // is 0, as the last three cases show.
  for (const Case& C : {Case{true, 2, -1, 1}, Case{true, 2, 0, 0}, Case{true, 2, 1, 2}, Case{false, 2, 1, 0},
                        Case{true, 0, 1, 0}, Case{true, -1, -1, 0}}) {
    ResetSettings();
    ClearValues();
    Fake.Composition = C.Composition;
    Write(L"Menu transparency", C.Transparency ? L"1" : L"0");
    Write(L"Fancy animations", std::to_wstring(C.Fancy));
    InitDispMetrics();
    // With the default level stored the level does not change; the transparency setter recomputes anyway.
    EXPECT_EQ(MenuAlphaMode, C.Mode) << C.Transparency << " " << C.Fancy << " " << C.Composition;
  }
}

TEST_F(DispMetrics, HooksRunInOrderAndAnUnchangedLevelChangesNothing) {
  DispMetricsHooks.RebuildCursors = [] { HookLog += "C"; };
  DispMetricsHooks.RefreshPopupMenuProperties = [] { HookLog += "R"; };
  DispMetricsHooks.SetPopupShadowMargins = [](int32_t M) { HookLog += "M" + std::to_string(M); };
  DispMetricsHooks.EmptyScratchBitmapPool = [] { HookLog += "S"; };
  DispMetricsHooks.InitFontAliases = [] { HookLog += "F"; };
  Write(L"Input device type", L"2");
  Write(L"Fancy animations", L"3");
  InitDispMetrics();
  // Screen scaling (refresh, pool), the settings (device type with cursors
  // kept, the level's margins, screen scaling again), then fonts and cursors.
  EXPECT_EQ(HookLog, "RSRM2RSFC");

  struct Step {
    void (*Do)();
    const char* Log;
  };
  // The steps build on each other, starting from device type 2 and level 3. A changed device type
  // rebuilds the cursors unless the second argument keeps them, but the menu refresh comes each
  // time. Level 1 sets the shadow margin to 0, level 5 back to 2.
  const Step Steps[] = {
      {[] { SetInputDeviceType(1, false); }, "CR"},
      {[] { SetInputDeviceType(1, false); }, "R"},
      {[] { SetInputDeviceType(2, true); }, "R"},
      {[] { SetFancyAnimations(3); }, ""},
      {[] { SetFancyAnimations(1); }, "M0"},
      {[] { SetFancyAnimations(5); }, "M2"},
  };
  for (const Step& S : Steps) {
    HookLog.clear();
    S.Do();
    EXPECT_EQ(HookLog, S.Log);
  }

  // An unchanged level does not even look at composition again.
  SetMenuTransparency(true);
  const int32_t Mode = MenuAlphaMode;
  // Composition goes from 0 to 1 here, which would turn the mode from 0 to 2 if it were computed
  // again.
  Fake.Composition = Fake.Composition == 1 ? 0 : 1;
  SetFancyAnimations(5);
  EXPECT_EQ(MenuAlphaMode, Mode);
}

TEST_F(DispMetrics, ProcessNotAwareOfDensitySkipsTheFirstScaling) {
  DispMetricsHooks.RefreshPopupMenuProperties = [] { HookLog += "R"; };
  DispMetricsHooks.EmptyScratchBitmapPool = [] { HookLog += "S"; };
  Fake.Aware = 0;
  Fake.ScreenPPI = 144;
  InitDispMetrics();
  // Compared with the order RS, R, RS of the test above, the first RS is absent: only the
  // settings' part runs.
  EXPECT_EQ(HookLog, "RRS");
  EXPECT_EQ(MainMetrics->PPI, 144) << "the settings' scaling still takes the screen density";
}

TEST_F(DispMetrics, TheFirstCallerWins) {
  Write(L"Main PPI", L"144");
  InitDispMetrics();
  TDispMetrics* Main = MainMetrics;
  Write(L"Main PPI", L"192");
  // Without FinalizeDispMetrics the new 192 is not picked up, and pointers to the metrics stay
  // valid.
  InitDispMetrics();
  EXPECT_EQ(MainMetrics, Main);
  EXPECT_EQ(MainMetrics->PPI, 144);

  Fake.Height = 768;
  Write(L"Main PPI", L"240");
  FinalizeDispMetrics();
  InitDispMetrics();
  // The earlier metrics had 144 too, so it is the notice checked next that shows the clipping of
  // the new 240.
  EXPECT_EQ(MainMetrics->PPI, 144) << "clipped to 144 on a 768 desktop";
  EXPECT_FALSE(GUIScaleClipNotice.empty());
  FinalizeDispMetrics();
  EXPECT_EQ(MainMetrics, nullptr);
  EXPECT_EQ(PopupMetrics, nullptr);
  EXPECT_TRUE(GUIScaleClipNotice.empty());
}

}  // namespace
