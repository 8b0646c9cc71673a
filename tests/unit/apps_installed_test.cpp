/*
 * Checks how IsAppInstalled decides from the Uninstall keys of a fake registry whether an
 * application counts as installed. A case fills a fresh FakeRegistry, runs the lookup and compares
 * the answer with what the fake recorded, mainly the opens tried and the keys still open. The
 * first root whose key can be opened decides, with or without a usable value; the second root is
 * tried when that open fails. Access records and planned failures live in the registry object, so
 * nothing passes from one case to the next.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "apps/installed.h"
#include "platform/fake/fake_registry.h"

namespace quillet {
namespace {

// Both roots end in a backslash, so a name can be appended as it is to give the full key path.
const std::u16string kRoot = u"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";
const std::u16string kRoot32 = u"Software\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";

struct LookupCase {
  const char* label;
  std::function<void(fake::FakeRegistry&)> setup;
  std::u16string name;
  bool installed;
  // With 1 the key under the first root opened and settled the answer; with 2 that open failed and
  // the second root was asked.
  std::size_t opens;  // how many opens the lookup tried
};

TEST(IsAppInstalled, Table) {
  const LookupCase cases[] = {
      {"value under the first root", [](auto& r) { r.SetString(kRoot + u"App", u"UninstallString", u"x"); },
       u"App", true, 1},
      {"key without the value", [](auto& r) { r.AddKey(kRoot + u"App"); }, u"App", false, 1},
      {"first root decides although the second has the value",
       [](auto& r) {
         // The bare key makes the first open succeed, so its lack of a value is final. The value
         // under the second root is never looked at, hence one open and the answer false.
         r.AddKey(kRoot + u"App");
         r.SetString(kRoot32 + u"App", u"UninstallString", u"x");
       },
       u"App", false, 1},
      {"first root holds a 0-byte value, the second a real one",
       [](auto& r) {
         // The value exists here but has no data, which counts the same as no value. It still ends
         // the search, because the key itself opened.
         r.SetValue(kRoot + u"App", u"UninstallString", kRegBinary, "");
         r.SetString(kRoot32 + u"App", u"UninstallString", u"x");
       },
       u"App", false, 1},
      {"only under the second root", [](auto& r) { r.SetString(kRoot32 + u"App", u"UninstallString", u"x"); },
       u"App", true, 2},
      {"absent under both roots", [](auto&) {}, u"App", false, 2},
      {"first root denied, second has the value",
       [](auto& r) {
         // A denied open is handled like a missing key: the search moves on, so two opens are
         // recorded and the second root answers.
         r.DenyAccess(kRoot + u"App");
         r.SetString(kRoot32 + u"App", u"UninstallString", u"x");
       },
       u"App", true, 2},
      {"empty string with terminator (2 bytes)", [](auto& r) { r.SetString(kRoot + u"App", u"UninstallString", u""); },
       u"App", true, 1},
      {"0 bytes of data", [](auto& r) { r.SetValue(kRoot + u"App", u"UninstallString", kRegBinary, ""); },
       u"App", false, 1},
      {"type does not matter", [](auto& r) { r.SetDword(kRoot + u"App", u"UninstallString", 0); }, u"App", true, 1},
      {"value name is UninstallString only", [](auto& r) { r.SetString(kRoot + u"App", u"Uninstall", u"x"); },
       u"App", false, 1},
      {"backslash addresses a deeper key",
       [](auto& r) {
         // The parent is a key without a value, so the answer true can only come from the child
         // key.
         r.AddKey(kRoot + u"Parent");
         r.SetString(kRoot + u"Parent\\Child", u"UninstallString", u"x");
       },
       u"Parent\\Child", true, 1},
      {"the parent of a deeper key is not the entry",
       [](auto& r) { r.SetString(kRoot + u"Parent\\Child", u"UninstallString", u"x"); }, u"Parent", false, 1},
      {"letter case as the registry matches", [](auto& r) { r.SetString(kRoot + u"App", u"UninstallString", u"x"); },
       u"aPP", true, 1},
      {"no trimming: a blank makes another key",
       [](auto& r) { r.SetString(kRoot + u"App", u"UninstallString", u"x"); }, u"App ", false, 2},
  };
  for (const auto& c : cases) {
    fake::FakeRegistry registry;
    c.setup(registry);
    EXPECT_EQ(IsAppInstalled(registry, c.name), c.installed) << c.label;
    // This has to be an ASSERT: the checks below index openAttempts and openAccess, which would
    // run past the end if fewer opens were recorded.
    ASSERT_EQ(registry.openAttempts.size(), c.opens) << c.label;
    // The name is appended unchanged. For "aPP" the recorded path ends in "aPP", and matching the
    // letter case is left to the registry.
    EXPECT_EQ(registry.openAttempts[0], kRoot + c.name) << c.label;
    // The first root is read in the 64-bit view, the second as named.
    EXPECT_EQ(registry.openAccess[0], kKeyRead | kKeyWow64_64Key) << c.label;
    if (c.opens == 2) {
      EXPECT_EQ(registry.openAttempts[1], kRoot32 + c.name) << c.label;
      EXPECT_EQ(registry.openAccess[1], kKeyRead) << c.label;
    }
    // Whatever the answer, a key that was opened must be closed again when the lookup returns.
    EXPECT_EQ(registry.OpenKeys(), 0u) << c.label;
  }
}

// A 32-bit installer on 64-bit Windows: without the 64-bit view its first root would be
// redirected to the second, and an application registered only in the 64-bit view would be
// missed. Paths are where the keys lie in the 64-bit view.
TEST(IsAppInstalled, BothViewsAreReadUnderWow64) {
  struct Case {
    const char* label;
    std::function<void(fake::FakeRegistry&)> setup;
    bool installed;
  };
  const Case cases[] = {
      {"64-bit application", [](auto& r) { r.SetString(kRoot + u"App", u"UninstallString", u"x"); }, true},
      {"32-bit application", [](auto& r) { r.SetString(kRoot32 + u"App", u"UninstallString", u"x"); }, true},
      {"64-bit entry without the value decides",
       [](auto& r) {
         r.AddKey(kRoot + u"App");
         r.SetString(kRoot32 + u"App", u"UninstallString", u"x");
       },
       false},
      {"neither view", [](auto&) {}, false},
  };
  for (const auto& c : cases) {
    fake::FakeRegistry registry;
    registry.wow64 = true;
    c.setup(registry);
    // In the third case both views have the key. The 64-bit one opens first and has no value, so
    // the answer is false although the 32-bit entry would have been enough.
    EXPECT_EQ(IsAppInstalled(registry, u"App"), c.installed) << c.label;
    EXPECT_EQ(registry.OpenKeys(), 0u) << c.label;
  }
}

TEST(IsAppInstalled, EmptyNameTouchesNoKey) {
  fake::FakeRegistry registry;
  registry.SetString(kRoot, u"UninstallString", u"x");  // the root itself would answer installed
  EXPECT_FALSE(IsAppInstalled(registry, u""));
  // Zero calls show that the empty name is turned away before the registry is touched, rather than
  // looked up and not found.
  EXPECT_EQ(registry.calls, 0u);
}

TEST(IsAppInstalled, FailedStepsAnswerNotInstalledAndCloseTheKey) {
  {
    fake::FakeRegistry registry;
    registry.SetString(kRoot + u"App", u"UninstallString", u"x");
    // The open succeeds and the query fails, so a key is open at that moment and the failing path
    // has to close it too.
    registry.failures.FailNth("QueryValue", 1, kErrorAccessDenied);
    EXPECT_FALSE(IsAppInstalled(registry, u"App"));
    EXPECT_EQ(registry.OpenKeys(), 0u);
  }
  {
    // Any failure of the first open, not only a missing key, moves on to the second root.
    fake::FakeRegistry registry;
    registry.SetString(kRoot + u"App", u"UninstallString", u"x");
    registry.SetString(kRoot32 + u"App", u"UninstallString", u"x");
    registry.failures.FailNth("Open", 1, 1450);
    EXPECT_TRUE(IsAppInstalled(registry, u"App"));
    // Both roots hold the value, so the answer alone would not tell them apart. Two attempts show
    // that the second root gave it.
    EXPECT_EQ(registry.openAttempts.size(), 2u);
    EXPECT_EQ(registry.OpenKeys(), 0u);
  }
  {
    // A failing close does not change the answer.
    fake::FakeRegistry registry;
    registry.SetString(kRoot + u"App", u"UninstallString", u"x");
    registry.failures.FailNth("Close", 1, kErrorInvalidHandle);
    EXPECT_TRUE(IsAppInstalled(registry, u"App"));
    // The fake counts the key as closed even though its close reported an error.
    EXPECT_EQ(registry.OpenKeys(), 0u);
  }
}

}  // namespace
}  // namespace quillet
