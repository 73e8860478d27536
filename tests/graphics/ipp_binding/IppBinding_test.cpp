#include "graphics/IppBinding.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>

// The portable rules of the binding: each name, then the legacy name, then a
// report; the folder order with the trailing backslash rule.

namespace {

int Dummy[4];

TEST(IppBindingNames, PlainThenLegacyThenReported) {
  // Each entry stands for one case: plain name only, legacy name only, a longer name that must not
  // match, and a name present both ways. The two ways carry different addresses, so the result
  // shows which look-up won.
  std::map<std::string, void*> exports = {{"ippsZero_8u", &Dummy[0]},
                                          {"legacy90ippsSet_32s", &Dummy[1]},
                                          {"ippsSet_32s_wrong", &Dummy[2]},
                                          {"ippiCopy_8u_C4R", &Dummy[3]},
                                          {"legacy90ippiCopy_8u_C4R", &Dummy[2]}};
  std::vector<std::string> asked;
  std::vector<String> reports;
  TIppFunctions t;
  int missing = BindIppFunctions(
      t,
      [&](const char* name) -> void* {
        asked.push_back(name);
        auto it = exports.find(name);
        return it == exports.end() ? nullptr : it->second;
      },
      [&](const String& text) { reports.push_back(text); });
  EXPECT_EQ(reinterpret_cast<void*>(t.ippsZero_8u), &Dummy[0]);
  EXPECT_EQ(reinterpret_cast<void*>(t.ippsSet_32s), &Dummy[1]) << "found under the legacy name";
  EXPECT_EQ(reinterpret_cast<void*>(t.ippiCopy_8u_C4R), &Dummy[3]) << "the plain name wins";
  EXPECT_EQ(t.ippiResizeSqrPixel_8u_C4R, nullptr);
  EXPECT_EQ(t.AggCreateInstance, nullptr);

  // Counted from the same list macro that names the primitives, so the figure follows when the
  // list grows. Three names resolve through the map, hence total - 3 below.
  int total = 1;  // the renderer factory
#define QV_COUNT(name) ++total;
  IPP_FUNCTION_LIST(QV_COUNT)
#undef QV_COUNT
  EXPECT_EQ(missing, total - 3);
  ASSERT_EQ(reports.size(), size_t(total - 3));
  EXPECT_EQ(reports.front(), u"IPP function not found: ippsCopy_32s");
  EXPECT_NE(std::find(reports.begin(), reports.end(), u"IPP function not found: ippSetDenormAreZeros"), reports.end());
  EXPECT_EQ(std::find(reports.begin(), reports.end(), u"IPP function not found: ippsSet_32s"), reports.end());
  // The order of the look-ups for one name: plain, then prefixed.
  auto at = std::find(asked.begin(), asked.end(), "ippsSet_32s");
  // Guards the at + 1 below. An entry follows because the plain look-up of this name fails and the
  // legacy one is tried next.
  ASSERT_NE(at, asked.end());
  EXPECT_EQ(*(at + 1), "legacy90ippsSet_32s");
}

TEST(IppBindingNames, NoLookupLeavesEverythingNullAndReported) {
  TIppFunctions t;
  int reports = 0;
  int missing = BindIppFunctions(t, nullptr, [&](const String&) { ++reports; });
  EXPECT_EQ(missing, reports);
  EXPECT_EQ(t.ippsZero_8u, nullptr);
  EXPECT_EQ(BindIppFunctions(t, nullptr, nullptr), missing) << "no debug sink is fine";
}

TEST(IppBindingFolders, OrderAndTrailingBackslash) {
  struct Case { String shared, engine, own; std::vector<String> out; };
  // The shared and own values are folders, while the engine value is a path to a file and is cut
  // back to its folder. Values that are empty or not absolute add no entry, so the result may be
  // shorter than three or empty.
  const Case cases[] = {
      {u"C:\\Shared", u"D:\\Velmora\\VelmoraEngine.dll", u"E:\\Plug\\",
       {u"C:\\Shared\\", u"D:\\Velmora\\", u"E:\\Plug\\"}},
      {u"C:\\Shared\\", u"", u"E:\\Plug", {u"C:\\Shared\\", u"E:\\Plug\\"}},
      {u"", u"VelmoraEngine.dll", u"E:\\Plug\\", {u"E:\\Plug\\"}},  // no folder in the engine value
      {u"Shared\\", u"\\\\server\\share\\VelmoraEngine.dll", u"", {u"\\\\server\\share\\"}},  // relative left out
      {u"\\Shared", u"C:relative\\x.dll", u"", {}},  // drive-relative and rooted-only paths too
  };
  for (const Case& c : cases) EXPECT_EQ(SharedSearchFolders(c.shared, c.engine, c.own), c.out) << Utf16ToUtf8(c.shared);
  // An empty folder must stay empty, since a lone backslash would mean the root of the current
  // drive.
  EXPECT_EQ(WithTrailingBackslash(u""), u"");
  EXPECT_EQ(FolderOfPath(u"C:/a/b.dll"), u"C:/a/");
}

}  // namespace
