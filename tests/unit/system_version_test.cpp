/*
 * Checks the two exports that report the Windows version: GetOSVersion prints the version record,
 * and GetSystemVersion picks a product name from it. Neither takes an argument, so both push their
 * result on top of whatever is there. A case loads the fake's record and calls both, because they
 * part ways when the query fails.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frame/exports.h"
#include "platform/fake/fake_platform.h"
#include "support/test_host.h"

namespace quillet {
namespace {

using Texts = std::vector<std::u16string>;

TEST(WindowsVersion, NumbersAndNamesLeaveWhatIsBelowOnTheStack) {
  struct Case {
    OsVersionNumbers numbers;
    std::u16string text, name;
  };
  // For major version 6 the minor number picks the name, and an unlisted one such as 6.4 gives
  // error. For 10 the minor is ignored, so 10.7 is still 10.
  const Case cases[] = {
      {{5, 0, 2195}, u"[5,0,2195]", u"XP"},
      {{5, 1, 2600}, u"[5,1,2600]", u"XP"},
      {{5, 2, 3790}, u"[5,2,3790]", u"XP"},
      {{6, 0, 6002}, u"[6,0,6002]", u"Vista"},
      {{6, 1, 7601}, u"[6,1,7601]", u"7"},
      {{6, 2, 9200}, u"[6,2,9200]", u"8"},
      {{6, 3, 9600}, u"[6,3,9600]", u"8.1"},
      {{6, 4, 9841}, u"[6,4,9841]", u"error"},
      {{10, 0, 18362}, u"[10,0,18362]", u"10"},
      {{10, 7, 1}, u"[10,7,1]", u"10"},
      {{11, 0, 22000}, u"[11,0,22000]", u"error"},
      {{4, 0, 1381}, u"[4,0,1381]", u"error"},
      {{6, 1, 0x80000000u}, u"[6,1,-2147483648]", u"7"},  // signed decimals, as the record is printed
  };
  for (const auto& c : cases) {
    fake::FakePlatform fp;
    fp.osVersion.numbers = c.numbers;
    Platform platform = fp.platform();
    testing::TestHost host(platform, fp.heap);
    EXPECT_EQ(host.Call(exports::GetOSVersion, {u"below"}), (Texts{c.text, u"below"}));
    EXPECT_EQ(host.Call(exports::GetSystemVersion, {u"below"}), (Texts{c.name, u"below"}));
  }
}

TEST(WindowsVersion, FailedQuery) {
  struct Case {
    const char* label;
    std::uint32_t code;
    bool filled;
    std::u16string text, name;
  };
  // With code 87 the text is empty whatever the record holds; with code 0 the record is printed as
  // it stands. The name ignores the code: a zero record matches no version and gives error, a
  // filled one gives 7.
  const Case cases[] = {
      {"failure with an error code", 87, false, u"", u"error"},
      {"failure without an error code formats the zero record", 0, false, u"[0,0,0]", u"error"},
      {"failure without a code formats whatever the record got", 0, true, u"[6,1,7601]", u"7"},
      {"a name is chosen from the record whatever the result", 87, true, u"", u"7"},
  };
  for (const auto& c : cases) {
    fake::FakePlatform fp;
    // Fails on every query, since both exports are called on the same fake.
    fp.osVersion.failures.FailAlways("Query", c.code);
    fp.osVersion.filledOnFailure = c.filled;
    Platform platform = fp.platform();
    testing::TestHost host(platform, fp.heap);
    EXPECT_EQ(host.Call(exports::GetOSVersion, {}), Texts{c.text}) << c.label;
    EXPECT_EQ(host.Call(exports::GetSystemVersion, {}), Texts{c.name}) << c.label;
  }
}

}  // namespace
}  // namespace quillet
