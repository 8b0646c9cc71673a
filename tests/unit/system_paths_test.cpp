/*
 * Runs path validation with folder creation, drive free space and directory extraction against
 * fake disks instead of real ones. A case builds its own FakePlatform, sets up the disks it needs,
 * then calls the export through a TestHost, which stacks the arguments and returns what is left,
 * top first. An extra u"below" under the arguments shows that an export consumes its own argument
 * and nothing beneath it. The fake also records folders made, roots probed and drives asked, so
 * side effects are checked along with results. One test calls ValidatePathAndCreate directly to
 * hand it a failing codec.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frame/exports.h"
#include "platform/fake/fake_platform.h"
#include "support/test_host.h"
#include "system/paths.h"

namespace quillet {
namespace {

using Texts = std::vector<std::u16string>;
// The ull suffix makes the whole product 64-bit, so sizes such as 10 * kGiB do not overflow 32
// bits.
constexpr std::uint64_t kGiB = 1024ull * 1024 * 1024;

// A machine with drive C:, an existing C:\Program Files and a file C:\setup.log.
void Machine(fake::FakeDisks& disks) {
  disks.AddDrive(u"C:\\", 10 * kGiB);
  disks.AddDirectory(u"C:\\Program Files");
  disks.AddFile(u"C:\\setup.log");
}

TEST(IsValidPath, RulesInOrderAndTheChainMade) {
  struct Case {
    std::u16string path;
    std::u16string result;
    // Folders in the order they were made. Parents are recorded with their trailing backslash, the
    // full path exactly as it was passed in.
    Texts made;
  };
  const std::u16string deep = u"C:\\Games\\Studio\\Title\\Data";
  const Case cases[] = {
      {u"C:\\Program Files\\App", u"0", {u"C:\\Program Files\\App"}},
      {u"c:\\New\\App", u"0", {u"c:\\New\\", u"c:\\New\\App"}},
      {deep, u"0", {u"C:\\Games\\", u"C:\\Games\\Studio\\", u"C:\\Games\\Studio\\Title\\", deep}},
      {u"C:\\Tools\\", u"0", {u"C:\\Tools\\"}},  // the last text repeats the last prefix
      {u"C:\\", u"0", {}},
      {u"C:\\setup.log", u"0", {}},  // an existing file passes and nothing is made
      {u"", u"-1", {}},
      {u"C:", u"-1", {}},
      {u"D:/games", u"-1", {}},
      {u"C:/", u"-1", {}},
      {u"1:\\a", u"-1", {}},
      {u"C;\\a", u"-1", {}},
      {u"C:\\a\\\\b", u"-1", {}},
      {u"C:\\a:b", u"-1", {}},
      {u"C:\\a.", u"-1", {}},
      {u"C:\\a.b", u"0", {u"C:\\a.b"}},
      {u"C:\\a?b", u"-1", {}},
      {u"C:\\a\"b", u"-1", {}},
      {u"C:\\a*b", u"-1", {}},
      {u"C:\\a/b", u"-1", {}},
      {u"C:\\a<b", u"-1", {}},
      {u"C:\\a>b", u"-1", {}},
      {u"C:\\a|b", u"-1", {}},
      {u"Q:\\Program Files", u"-1", {}},  // no such drive: its root cannot be made
      {u"C:\\setup.log\\sub", u"-1", {}},  // a file in the way
      // A device name as any component, with or without an extension, in any case: nothing is made.
      {u"C:\\CON", u"-1", {}},
      {u"C:\\Program Files\\NUL", u"-1", {}},
      {u"C:\\Apps\\COM1", u"-1", {}},
      {u"C:\\Apps\\con.txt", u"-1", {}},
      {u"C:\\Apps\\aux", u"-1", {}},
      {u"C:\\LPT1\\Apps", u"-1", {}},
      {u"C:\\Apps\\lpt9.log.old", u"-1", {}},
      {u"C:\\Apps\\Prn .txt", u"-1", {}},
      {u"C:\\Apps\\nul\\", u"-1", {}},
      // The superscript digits one to three count as the digits of COM and LPT, and the console's
      // CONIN$ and CONOUT$ are devices in every folder too.
      {u"C:\\Apps\\COM\u00B9", u"-1", {}},
      {u"C:\\Apps\\lpt\u00B2.txt", u"-1", {}},
      {u"C:\\LPT\u00B3\\Apps", u"-1", {}},
      {u"C:\\Apps\\CONIN$", u"-1", {}},
      {u"C:\\Apps\\conout$.log", u"-1", {}},
      // Names that only begin like a device are ordinary.
      {u"C:\\CONFIG", u"0", {u"C:\\CONFIG"}},
      {u"C:\\COM0", u"0", {u"C:\\COM0"}},
      {u"C:\\COM10", u"0", {u"C:\\COM10"}},
      {u"C:\\LPT", u"0", {u"C:\\LPT"}},
      {u"C:\\COM\u00B4", u"0", {u"C:\\COM\u00B4"}},  // an accent, beside the superscripts
      {u"C:\\CONIN", u"0", {u"C:\\CONIN"}},
      {u"C:\\a.con", u"0", {u"C:\\a.con"}},
  };
  for (const auto& c : cases) {
    fake::FakePlatform fp;
    Machine(fp.disks);
    Platform platform = fp.platform();
    testing::TestHost host(platform, fp.heap);
    // Narrowed unit by unit for failure messages alone; the non-ASCII cases do not stay readable
    // in it.
    std::string label(c.path.begin(), c.path.end());
    EXPECT_EQ(host.Call(exports::IsValidPath, {c.path, u"below"}), (Texts{c.result, u"below"})) << label;
    // The comparison covers order too, so making a child before its parent would fail here.
    EXPECT_EQ(fp.disks.made, c.made) << label;
  }
}

TEST(IsValidPath, OnlyTheRootIsProbedForADriveRoot) {
  fake::FakePlatform fp;
  Machine(fp.disks);
  Platform platform = fp.platform();
  testing::TestHost host(platform, fp.heap);
  EXPECT_EQ(host.Call(exports::IsValidPath, {u"C:\\"}), Texts{u"0"});
  // A drive root has no longer prefix to walk, so both probes ask for the root itself. The list is
  // exact: one more probe, or one of another text, fails the test.
  EXPECT_EQ(fp.disks.probed, (Texts{u"C:\\", u"C:\\"}));
}

TEST(IsValidPath, AnsiLengthLimit) {
  const std::u16string base = u"C:\\";
  // Gives a path of exactly `units` UTF-16 units: the base, a fill of x, then the tail. `units`
  // must be at least the length of base plus tail, or the unsigned subtraction wraps around.
  auto padded = [&](std::size_t units, const std::u16string& tail = u"") {
    return base + std::u16string(units - base.size() - tail.size(), u'x') + tail;
  };
  struct Case {
    const char* label;
    std::u16string path;
    fake::AnsiPage ansi;
    std::u16string result;
  };
  constexpr auto k1252 = fake::AnsiPage::Windows1252;
  constexpr auto kUtf8 = fake::AnsiPage::Utf8;
  // The limit is 160 bytes in the ANSI code page, not 160 units. With UTF-8, 158 one-byte units
  // plus a two-byte é make 160 and pass; 159 plus the same é make 161 and give -2. The path
  // starting with 1: breaks the rules too, yet gives -2, so the length is checked before them.
  const Case cases[] = {
      {"160 bytes go on to the rules", padded(160), k1252, u"0"},
      {"160 bytes breaking a rule", padded(160, u"?"), k1252, u"-1"},
      {"161 bytes are too long even when a rule breaks", u"1:" + std::u16string(159, u'?'), k1252, u"-2"},
      {"161 bytes", padded(161), k1252, u"-2"},
      {"a two-byte character counts twice (160)", padded(159, u"\u00e9"), kUtf8, u"0"},
      {"a two-byte character counts twice (161)", padded(160, u"\u00e9"), kUtf8, u"-2"},
      {"a one-byte character of the code page counts once", padded(160, u"\u00e9"), k1252, u"0"},
  };
  for (const auto& c : cases) {
    fake::FakePlatform fp;
    Machine(fp.disks);
    // Has to be set before the call, since the byte count of é depends on the page.
    fp.text.ansi = c.ansi;
    Platform platform = fp.platform();
    testing::TestHost host(platform, fp.heap);
    EXPECT_EQ(host.Call(exports::IsValidPath, {c.path}), Texts{c.result}) << c.label;
  }
}

// A code page whose size query fails: the length counts as -1 and passes.
class FailingCodec : public TextCodec {
 public:
  int WideToBytes(CodePage, const char16_t*, int, char*, int) override { return 0; }
  int BytesToWide(CodePage, const char*, int, char16_t*, int) override { return 0; }
};

TEST(IsValidPath, FailedAnsiSizeQueryPasses) {
  fake::FakeDisks disks;
  Machine(disks);
  FailingCodec codec;
  // These 303 units need more than 160 bytes in a working codec and would be refused. Getting
  // kPathValid shows that a failed size query does not count as too long.
  EXPECT_EQ(ValidatePathAndCreate(codec, disks, u"C:\\" + std::u16string(300, u'x')), kPathValid);
}

TEST(IsValidPath, FailedCreationStopsAndKeepsWhatWasMade) {
  fake::FakePlatform fp;
  Machine(fp.disks);
  fp.disks.failures.FailNth("MakeDirectory", 2, kErrorAccessDenied);
  Platform platform = fp.platform();
  testing::TestHost host(platform, fp.heap);
  EXPECT_EQ(host.Call(exports::IsValidPath, {u"C:\\a\\b\\c"}), Texts{u"-1"});
  EXPECT_EQ(fp.disks.made, Texts{u"C:\\a\\"});
  EXPECT_EQ(fp.disks.failures.Calls("MakeDirectory"), 2);
}

TEST(IsValidPath, ArgumentLongerThanItsBufferIsCutAndConsumed) {
  fake::FakePlatform fp;
  Machine(fp.disks);
  Platform platform = fp.platform();
  testing::TestHost host(platform, fp.heap, 8192);
  // What remains of the 6003 units after the cut is still over the byte limit, hence -2. Finding
  // u"below" next on the stack shows that the whole argument was taken off, not just the part that
  // fitted.
  EXPECT_EQ(host.Call(exports::IsValidPath, {u"C:\\" + std::u16string(6000, u'x'), u"below"}),
            (Texts{u"-2", u"below"}));
}

TEST(GetDriveFreeSpace, GibibytesOfTheDriveRoot) {
  struct Case {
    std::u16string path;
    std::uint64_t freeBytes;
    std::u16string result;
    std::u16string asked;
  };
  // The drive asked is the first three units of the text, whatever they are: a share path gives
  // \\s, which is no drive, hence -1. The rest of the path need not exist. Results carry two
  // decimals: 1.5 MiB is about 0.0015 GiB and prints 0.00.
  const Case cases[] = {
      {u"C:\\", 10 * kGiB, u"10.00", u"C:\\"},
      {u"C:\\", 1536 * 1024, u"0.00", u"C:\\"},
      {u"C:\\", kGiB + kGiB / 2, u"1.50", u"C:\\"},
      {u"C:\\", kGiB * 1024 * 3, u"3072.00", u"C:\\"},
      {u"C:\\", kGiB - 1, u"1.00", u"C:\\"},  // rounded, not cut
      {u"C:\\", 0, u"0.00", u"C:\\"},
      {u"C:\\Program Files\\Not There", 10 * kGiB, u"10.00", u"C:\\"},
      {u"Q:\\Games", 10 * kGiB, u"-1", u"Q:\\"},
      {u"\\\\server\\share", 10 * kGiB, u"-1", u"\\\\s"},
      {u"C:", 10 * kGiB, u"-1", u"C:"},  // shorter texts are asked as they are
      {u"", 10 * kGiB, u"-1", u""},
  };
  for (const auto& c : cases) {
    fake::FakePlatform fp;
    fp.disks.AddDrive(u"C:\\", c.freeBytes);
    Platform platform = fp.platform();
    testing::TestHost host(platform, fp.heap);
    std::string label(c.path.begin(), c.path.end());
    EXPECT_EQ(host.Call(exports::GetDriveFreeSpace, {c.path, u"below"}), (Texts{c.result, u"below"})) << label;
    // The fake records the question even when it fails, and a call must ask exactly once.
    EXPECT_EQ(fp.disks.asked, Texts{c.asked}) << label;
  }
}

TEST(GetDriveFreeSpace, FailuresAndALongArgument) {
  fake::FakePlatform fp;
  fp.disks.AddDrive(u"C:\\", 10 * kGiB);
  Platform platform = fp.platform();
  testing::TestHost host(platform, fp.heap, 4096);
  EXPECT_EQ(host.Call(exports::GetDriveFreeSpace, {}), Texts{u"error"});
  // With an empty stack the export gives up before it reaches the disks, so this call does not
  // count as a query below.
  EXPECT_TRUE(fp.disks.asked.empty());
  EXPECT_EQ(host.Call(exports::GetDriveFreeSpace, {u"C:\\" + std::u16string(3000, u'x'), u"below"}),
            (Texts{u"10.00", u"below"}));
  // The count runs from the start of the test: the long argument caused query 1, so the next call
  // makes query 2 and fails.
  fp.disks.failures.FailNth("TotalFreeBytes", 2, kErrorAccessDenied);
  EXPECT_EQ(host.Call(exports::GetDriveFreeSpace, {u"C:\\"}), Texts{u"-1"});
}

TEST(GetFileDir, DirectoryPartOfPathsAndCommands) {
  struct Case {
    std::u16string text, result;
  };
  // Quotes are dropped wherever they stand, then the text is cut at its last backslash, which goes
  // too. In the command with /log= that backslash lies in the log path, so the program name stays
  // in the result. A forward slash does not separate, and a text without a backslash gives an
  // empty result.
  const Case cases[] = {
      {u"\"C:\\Program Files\\App\\uninst.exe\"", u"C:\\Program Files\\App"},
      {u"C:\\file.txt", u"C:"},
      {u"file.txt", u""},
      {u"C:\\a\\b\\", u"C:\\a\\b"},
      {u"\"C:\\App\\uninst.exe\" /log=C:\\Logs\\u.txt", u"C:\\App\\uninst.exe /log=C:\\Logs"},
      {u"C:/a/b.txt", u""},
      {u"\"\\\"", u""},
      {u"\\", u""},
      {u"", u""},
      {u"\"\"C:\\x\"\\y", u"C:\\x"},
  };
  for (const auto& c : cases) {
    fake::FakePlatform fp;
    Platform platform = fp.platform();
    testing::TestHost host(platform, fp.heap);
    std::string label(c.text.begin(), c.text.end());
    EXPECT_EQ(host.Call(exports::GetFileDir, {c.text, u"below"}), (Texts{c.result, u"below"})) << label;
  }
  fake::FakePlatform fp;
  Platform platform = fp.platform();
  testing::TestHost host(platform, fp.heap);
  // An empty stack gives the same empty text as a path without a directory.
  EXPECT_EQ(host.Call(exports::GetFileDir, {}), Texts{u""});
}

}  // namespace
}  // namespace quillet
