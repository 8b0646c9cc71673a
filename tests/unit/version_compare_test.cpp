/*
 * Checks the version comparison export through the host's stack, from ordinary versions to
 * malformed, absent and overlong ones, and that UnLoad leaves the stack alone. Live() on the fake
 * heap confirms that the arguments' memory is released.
 */
#include <gtest/gtest.h>

#include <string>

#include "frame/exports.h"
#include "platform/fake/fake_platform.h"
#include "support/test_host.h"

namespace quillet {
namespace {

// The result is 1 when a is greater, -1 when b is, 0 when they are equal and 9 when either is
// malformed.
struct VersionCase {
  std::u16string a, b, result;
};

TEST(CompareVersion, TableThroughTheExport) {
  // 31 + 1 + 31 = 63 units. The .5 and .7 appended below come after them and no longer affect the
  // result.
  const std::u16string same63 = std::u16string(31, u'1') + u"." + std::u16string(31, u'2');
  // Parts compare as numbers, so 10 beats 9, and absent parts count as 0. Empty parts are skipped:
  // .5 starts with 5 and beats 0.5. Large numbers stop at 2147483647, so 99999999999 equals it and
  // exceeds 2147483646.
  const VersionCase cases[] = {
      {u"1.10", u"1.9", u"1"},
      {u"1.9", u"1.10", u"-1"},
      {u"1.0", u"1", u"0"},
      {u"1.0.0.1", u"1", u"1"},
      {u"2", u"10", u"-1"},
      {u"007", u"7", u"0"},
      {u".5", u"0.5", u"1"},
      {u"...", u"0", u"0"},
      {u"1..2", u"1.2", u"0"},
      {u"1.2a", u"1", u"9"},
      {u"1.2 ", u"1", u"9"},
      {u"-1", u"1", u"9"},
      {u"1", u"1.2a", u"9"},
      {u"", u"1", u"9"},
      {u"1", u"", u"9"},
      {same63 + u".5", same63 + u".7", u"0"},
      {u"99999999999", u"2147483647", u"0"},
      {u"99999999999", u"2147483646", u"1"},
  };
  fake::FakePlatform fp;
  Platform platform = fp.platform();
  for (const auto& c : cases) {
    testing::TestHost host(platform, fp.heap);
    // Pushed before the arguments, so it lies beneath them and must survive the call.
    host.Push(u"sentinel");
    auto left = host.Call(exports::CompareVersion, {c.a, c.b});
    ASSERT_EQ(left.size(), 2u);
    EXPECT_EQ(left[0], c.result) << std::string(c.a.begin(), c.a.end()) << " vs "
                                 << std::string(c.b.begin(), c.b.end());
    EXPECT_EQ(left[1], u"sentinel");
  }
  EXPECT_EQ(fp.heap.Live(), 0u);
}

TEST(CompareVersion, MissingArgumentsGiveNine) {
  fake::FakePlatform fp;
  Platform platform = fp.platform();
  testing::TestHost host(platform, fp.heap);
  EXPECT_EQ(host.Call(exports::CompareVersion, {}), std::vector<std::u16string>{u"9"});
  // The lone argument is consumed as well, leaving just the 9.
  EXPECT_EQ(host.Call(exports::CompareVersion, {u"1"}), std::vector<std::u16string>{u"9"});
}

TEST(CompareVersion, ArgumentsLongerThanTheirBufferAreCutButCheckedWhole) {
  fake::FakePlatform fp;
  Platform platform = fp.platform();
  testing::TestHost host(platform, fp.heap, 8192);
  // The tail is all zeros, so wherever the cut falls the version still equals 1.
  std::u16string longer = u"1." + std::u16string(3000, u'0');  // past the 1024-unit buffer
  EXPECT_EQ(host.Call(exports::CompareVersion, {longer, u"1"}), std::vector<std::u16string>{u"0"});
  // A bad unit that falls past the cut still makes the version bad, in either argument.
  EXPECT_EQ(host.Call(exports::CompareVersion, {longer + u"x", u"1"}), std::vector<std::u16string>{u"9"});
  EXPECT_EQ(host.Call(exports::CompareVersion, {u"1", longer + u"x"}), std::vector<std::u16string>{u"9"});
  EXPECT_EQ(fp.heap.Live(), 0u);
}

TEST(UnLoad, LeavesTheStackAsItWas) {
  fake::FakePlatform fp;
  Platform platform = fp.platform();
  testing::TestHost host(platform, fp.heap);
  EXPECT_EQ(host.Call(exports::UnLoad, {u"a", u"b"}), (std::vector<std::u16string>{u"a", u"b"}));
}

}  // namespace
}  // namespace quillet
