/*
 * Checks starting a document or program, streaming an RTF file into a control, giving out and
 * closing named mutexes, and formatting GUIDs, with fakes in place of the shell and files. Most
 * calls go through a TestHost, which stacks the arguments and returns what is left; the fakes keep
 * the requests, control contents and handles for inspection. The mutex tests also share a
 * process-wide record of given handles, so their fixture empties it around each test. A handle
 * must be in that record before _CloseHandle will close it.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "failing_new.h"
#include "frame/exports.h"
#include "platform/fake/fake_platform.h"
#include "support/test_host.h"
#include "system/ascii.h"
#include "system/shell_helpers.h"

namespace quillet {
namespace {

using Texts = std::vector<std::u16string>;

TEST(ShellExe, ResultOfTheShellAndMissingArguments) {
  struct Case {
    const char* label;
    Texts args;
    std::uintptr_t shellResult;
    Texts left;
    std::size_t requests;
  };
  // The shell reports success by a value above 32, so 33 is the lowest success and 32 the highest
  // error. With a single argument nothing is started, but that argument is still taken off the
  // stack and only -1 remains.
  const Case cases[] = {
      {"document, empty parameters", {u"C:\\readme.txt", u""}, 42, {u"0"}, 1},
      {"program with parameters", {u"C:\\app.exe", u"/S /D=x"}, 33, {u"0"}, 1},
      {"file not found", {u"C:\\missing.txt", u""}, 2, {u"-1"}, 1},
      {"no association", {u"C:\\a.unknownext", u""}, 31, {u"-1"}, 1},
      {"32 is still an error", {u"C:\\a", u""}, 32, {u"-1"}, 1},
      {"one argument only", {u"C:\\readme.txt"}, 42, {u"-1"}, 0},
      {"no argument", {}, 42, {u"-1"}, 0},
  };
  for (const auto& c : cases) {
    fake::FakePlatform fp;
    fp.shell.executeResult = c.shellResult;
    Platform platform = fp.platform();
    testing::TestHost host(platform, fp.heap);
    EXPECT_EQ(host.Call(exports::ShellExe, c.args), c.left) << c.label;
    ASSERT_EQ(fp.shell.requests.size(), c.requests) << c.label;
    // Without a request there may be no args[1] to compare with; the ASSERT above ensures that
    // requests[0] exists.
    if (c.requests == 1) {
      EXPECT_EQ(fp.shell.requests[0].file, c.args[0]) << c.label;
      EXPECT_EQ(fp.shell.requests[0].parameters, c.args[1]) << c.label;
    }
  }
}

// What a text-mode C stream gives for `raw`.
std::string TextMode(const std::string& raw) {
  std::string out;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    // In text mode the byte 0x1A ends the file, and what follows it is not delivered.
    if (raw[i] == '\x1a') break;
    // Only a CR directly before an LF is dropped. In CR CR LF the first CR has another CR after it
    // and stays, which gives CR LF.
    if (raw[i] == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n') continue;
    out += raw[i];
  }
  return out;
}

TEST(LoadRTF, StreamsTheFileAsTextModeReadsIt) {
  const std::string raw = "{\\rtf1\\ansi\r\nFirst\\par\r\r\nSecond\r\\par\r\n}\n\x1a{after the end}\r\n";
  // Pins the model to a text written out by hand, so the loops below do not compare the reader
  // with an unchecked helper.
  ASSERT_EQ(TextMode(raw), "{\\rtf1\\ansi\nFirst\\par\r\nSecond\r\\par\n}\n");
  // Block and request sizes that split CR LF pairs at every place.
  for (std::uint32_t readLimit : {0u, 1u, 2u, 3u, 7u}) {
    for (std::uint32_t chunk : {1u, 2u, 5u, 4092u}) {
      fake::FakePlatform fp;
      fp.files.Put(u"C:\\license.rtf", raw);
      // readLimit caps the bytes one file read returns and streamChunk the bytes the control asks
      // for at a time. With a limit of 1, CR and LF arrive in separate reads, so the reader has to
      // hold the CR back until it sees the next byte.
      fp.files.readLimit = readLimit;
      fp.shell.streamChunk = chunk;
      Platform platform = fp.platform();
      testing::TestHost host(platform, fp.heap);
      // Path and window are consumed and no result is pushed.
      EXPECT_EQ(host.Call(exports::LoadRTF, {u"C:\\license.rtf", u"1234", u"below"}), Texts{u"below"});
      EXPECT_EQ(fp.shell.controls[1234], TextMode(raw)) << readLimit << " " << chunk;
      EXPECT_EQ(fp.files.OpenHandles(), 0);
    }
  }
}

// A file another program holds open for writing loads (it was refused); only its first
// kRtfBytes reach the control, whatever the file's size.
TEST(LoadRTF, AFileHeldForWritingLoadsAndOnlyItsFirstBytesAreRead) {
  fake::FakePlatform fp;
  const std::string head = "{\\rtf1 held}";
  fp.files.Put(u"C:\\held.rtf", head);
  fp.files.HoldOpen(u"C:\\held.rtf");
  // The CR is byte number kRtfBytes and its LF the first byte past the bound.
  fp.files.Put(u"C:\\big.rtf", std::string(kRtfBytes - 1, 'a') + "\r\n" + std::string(5000, 'z'));
  Platform platform = fp.platform();
  testing::TestHost host(platform, fp.heap);
  host.Call(exports::LoadRTF, {u"C:\\held.rtf", u"7"});
  EXPECT_EQ(fp.shell.controls[7], head);
  host.Call(exports::LoadRTF, {u"C:\\big.rtf", u"8"});
  // The bound falls between CR and LF: the CR is the last byte taken and stays.
  EXPECT_EQ(fp.shell.controls[8].size(), kRtfBytes);
  EXPECT_EQ(fp.shell.controls[8].back(), '\r');
  EXPECT_EQ(fp.files.OpenHandles(), 0);
}

TEST(TextModeReader, EndsAtItsLimitOfFileBytes) {
  // The limit counts raw file bytes, not delivered ones. At 2 the CR has no LF within reach and is
  // delivered as it is; at 3 the pair becomes one LF, so three raw bytes give two.
  struct Case {
    std::uint64_t limit;
    std::string delivered;
  } cases[] = {{0, ""}, {1, "a"}, {2, "a\r"}, {3, "a\n"}, {4, "a\nb"}, {100, "a\nb\n"}};
  for (const auto& c : cases) {
    fake::FakeFiles files;
    files.Put(u"f", "a\r\nb\r\n");
    files.readLimit = 1;
    FileHandle file = files.OpenRead(u"f");
    TextModeReader reader(files, file, c.limit);
    char out[16] = {};
    // One call has to fill the buffer as far as the limit or the end of the file allows, although
    // the file hands over a single byte per read.
    std::uint32_t n = reader.Read(out, sizeof out);
    EXPECT_EQ(std::string(out, n), c.delivered) << c.limit;
    // Once ended, the reader stays ended: a further call gives 0, which tells a stream that it is
    // done.
    EXPECT_EQ(reader.Read(out, sizeof out), 0u) << c.limit;
    // The test opened the handle and closes it after the reader's last read.
    files.Close(file);
  }
}

TEST(LoadRTF, LargeFileAndHandleValues) {
  std::string raw;
  // Makes 43,890 raw bytes. They have to fit within kRtfBytes, because the whole text is expected
  // in the control.
  for (int i = 0; i < 3000; ++i) raw += "line " + std::to_string(i) + "\\par\r\n";
  fake::FakePlatform fp;
  fp.files.Put(u"C:\\big.rtf", raw);
  Platform platform = fp.platform();
  testing::TestHost host(platform, fp.heap);
  // Handle values travel as 32-bit integers and are sign-extended to the pointer's width.
  EXPECT_TRUE(host.Call(exports::LoadRTF, {u"C:\\big.rtf", u"-2147483000"}).empty());
  // At 64 bits -2147483000 becomes 0xFFFFFFFF80000288; zero extension would name another window.
  EXPECT_EQ(fp.shell.controls[static_cast<WindowHandle>(std::intptr_t{-2147483000})], TextMode(raw));
  // The handle may also be written in hexadecimal.
  EXPECT_TRUE(host.Call(exports::LoadRTF, {u"C:\\big.rtf", u"0x10010"}).empty());
  EXPECT_EQ(fp.shell.controls[0x10010], TextMode(raw));
}

TEST(LoadRTF, NothingHappensWithoutFileOrWindow) {
  struct Case {
    const char* label;
    Texts args;
    Texts left;
    int opens;
  };
  // The window is checked before the file is touched, so a zero window leaves the open count at 0,
  // while a file that does not exist costs one attempt. Arguments are consumed in either case.
  const Case cases[] = {
      {"missing file", {u"C:\\missing.rtf", u"1234", u"below"}, {u"below"}, 1},
      {"window 0", {u"C:\\license.rtf", u"0", u"below"}, {u"below"}, 0},
      {"not a number is window 0", {u"C:\\license.rtf", u"hwnd", u"below"}, {u"below"}, 0},
      {"path only", {u"C:\\license.rtf"}, {}, 0},
      {"no argument", {}, {}, 0},
  };
  for (const auto& c : cases) {
    fake::FakePlatform fp;
    fp.files.Put(u"C:\\license.rtf", "{\\rtf1 x}");
    Platform platform = fp.platform();
    testing::TestHost host(platform, fp.heap);
    EXPECT_EQ(host.Call(exports::LoadRTF, c.args), c.left) << c.label;
    EXPECT_TRUE(fp.shell.controls.empty()) << c.label;
    EXPECT_EQ(fp.files.Calls("OpenReadSharingWrite"), c.opens) << c.label;
  }
}

TEST(LoadRTF, FailedReadEndsTheStreamAndClosesTheFile) {
  fake::FakePlatform fp;
  fp.files.Put(u"C:\\license.rtf", "{\\rtf1 abcdef}");
  fp.files.readLimit = 4;
  fp.files.failures.FailNth("Read", 2, kErrorAccessDenied);
  Platform platform = fp.platform();
  testing::TestHost host(platform, fp.heap);
  host.Call(exports::LoadRTF, {u"C:\\license.rtf", u"77"});
  // The first read delivered four bytes. They stay in the control after the second one fails.
  EXPECT_EQ(fp.shell.controls[77], "{\\rt");
  EXPECT_EQ(fp.files.OpenHandles(), 0);
}

// Each test is a new process: the handles given out belong to its fake.
class Mutex : public ::testing::Test {
 protected:
  // Each fake numbers its handles from the same start, so a handle left in the record by an
  // earlier test could pass for one of this test's.
  void SetUp() override { TheGivenMutexes().ResetForTests(); }
  void TearDown() override { TheGivenMutexes().ResetForTests(); }
};

TEST_F(Mutex, SecondCreationOfANameIsRefusedUntilTheFirstIsClosed) {
  fake::FakePlatform fp;
  Platform platform = fp.platform();
  testing::TestHost host(platform, fp.heap);
  Texts first = host.Call(exports::_CreateMutex, {u"Setup.Running", u"below"});
  ASSERT_EQ(first.size(), 2u);
  EXPECT_EQ(first[1], u"below");
  // 0 stands for a failed creation and -1 for a name already in use, so a given handle must be
  // neither.
  EXPECT_NE(first[0], u"0");
  EXPECT_NE(first[0], u"-1");

  EXPECT_EQ(host.Call(exports::_CreateMutex, {u"Setup.Running"}), Texts{u"-1"});
  EXPECT_EQ(fp.shell.OpenHandles(), 1u);  // the second handle was closed at once
  EXPECT_EQ(host.Call(exports::_CreateMutex, {u"setup.running"}).size(), 1u);  // names keep their case

  EXPECT_EQ(host.Call(exports::_CloseHandle, {first[0], u"below"}), Texts{u"below"});
  // Closing the only handle to the mutex freed its name, so creation works again.
  Texts again = host.Call(exports::_CreateMutex, {u"Setup.Running"});
  ASSERT_EQ(again.size(), 1u);
  EXPECT_NE(again[0], u"-1");
  EXPECT_NE(again[0], u"0");
  EXPECT_EQ(fp.shell.strayCloses, 0);
}

TEST_F(Mutex, HeldByAnotherProcessFailedCreationAndEmptyStack) {
  fake::FakePlatform fp;
  fp.shell.HoldElsewhere(u"Other.Setup");
  Platform platform = fp.platform();
  testing::TestHost host(platform, fp.heap);
  EXPECT_EQ(host.Call(exports::_CreateMutex, {u"Other.Setup"}), Texts{u"-1"});
  // Creating a name that exists elsewhere still yields a handle to it; that one must be closed
  // before -1 is returned.
  EXPECT_EQ(fp.shell.OpenHandles(), 0u);
  EXPECT_EQ(host.Call(exports::_CreateMutex, {}), Texts{u"-1"});
  // Other.Setup was creation 1 and the call with an empty stack made none, so Denied is creation
  // 2.
  fp.shell.failures.FailNth("NewMutex", 2, kErrorAccessDenied);
  EXPECT_EQ(host.Call(exports::_CreateMutex, {u"Denied"}), Texts{u"0"});
  EXPECT_EQ(fp.shell.closed.size(), 1u);  // only the refused duplicate was closed
}

TEST_F(Mutex, LongNamesAreCutToTheBuffer) {
  fake::FakePlatform fp;
  Platform platform = fp.platform();
  testing::TestHost host(platform, fp.heap, 4096);
  // The two names differ only in unit 1024. The cut drops it, so the second name equals the first
  // and is refused.
  const std::u16string stem(1023, u'm');
  EXPECT_EQ(host.Call(exports::_CreateMutex, {stem + u"A", u"below"}).size(), 2u);
  EXPECT_EQ(host.Call(exports::_CreateMutex, {stem + u"B", u"below"}), (Texts{u"-1", u"below"}));
}

// Only a handle _CreateMutex gave out and that is still open is closed: a stale one closed
// twice, or any other number (a FileOpen handle), would close another object of the script's.
TEST_F(Mutex, CloseHandleClosesOnlyGivenHandlesStillOpen) {
  fake::FakePlatform fp;
  Platform platform = fp.platform();
  testing::TestHost host(platform, fp.heap);
  Texts first = host.Call(exports::_CreateMutex, {u"One"});
  Texts second = host.Call(exports::_CreateMutex, {u"Two"});
  // The exact numbers matter: the list below tries 72, the next handle, which was not given out,
  // and -64, the first one negated.
  ASSERT_EQ(first, Texts{u"64"});
  ASSERT_EQ(second, Texts{u"68"});
  for (const Texts& other : {Texts{u"-4"}, Texts{u"0"}, Texts{u"72"}, Texts{u"-64"}, Texts{}}) {
    EXPECT_TRUE(host.Call(exports::_CloseHandle, other).empty());
  }
  EXPECT_TRUE(fp.shell.closed.empty());
  // 0x40 is 64, the first handle, so handles are matched by value and not by their text.
  EXPECT_EQ(host.Call(exports::_CloseHandle, {u"0x40", u"below"}), Texts{u"below"});
  EXPECT_TRUE(host.Call(exports::_CloseHandle, first).empty());  // closed already: nothing
  EXPECT_EQ(fp.shell.closed, std::vector<KernelHandle>{0x40});
  EXPECT_EQ(fp.shell.OpenHandles(), 1u);
  EXPECT_TRUE(host.Call(exports::_CloseHandle, second).empty());
  EXPECT_EQ(fp.shell.OpenHandles(), 0u);
  EXPECT_EQ(fp.shell.strayCloses, 0);
}

// A mutex that cannot be recorded (memory runs out) is closed and not given: the script
// could never close it.
TEST_F(Mutex, OneThatCannotBeRecordedIsClosedAndGivesZero) {
  bool hit = true;
  // Fails the first allocation, then the second and so on, until a run ends without reaching the
  // chosen one. By then each allocation on the path has failed once. The bound of 100 stops the
  // loop if that run never comes.
  for (int nth = 1; hit && nth < 100; ++nth) {
    fake::FakePlatform fp;
    GivenMutexes given;
    int made = 0;
    {
      // Built after the fake and the record, so their construction is not counted, and gone before
      // the expectations, which may allocate themselves.
      testing::FailingAllocation failing(nth);
      try {
        made = CreateNamedMutex(fp.shell, fp.sync, given, u"Setup.Running");
      } catch (const std::bad_alloc&) {
        made = -2;  // the fake's own book-keeping ran out, before any handle was made
      }
      // Has to be read while `failing` still exists.
      hit = failing.Hit();
    }
    if (made == 0 || made == -2) {
      EXPECT_TRUE(hit) << nth;
      EXPECT_EQ(fp.shell.OpenHandles(), 0u) << nth;
      continue;
    }
    // Take finds the handle in the record without closing it, so one handle is still open
    // afterwards.
    EXPECT_TRUE(given.Take(fp.sync, static_cast<KernelHandle>(made))) << nth;
    EXPECT_EQ(fp.shell.OpenHandles(), 1u) << nth;
  }
  EXPECT_FALSE(hit) << "an allocation failed on every run";
}

TEST_F(Mutex, AHandleComesBackWholeThroughTheScriptsInteger) {
  // At 64 bits a handle is its low 32 bits sign-extended; one with bit 31 set is the hard case.
  for (std::intptr_t value : {std::intptr_t{0x7FFFFFFC}, std::intptr_t{-2147483648LL + 0x40}}) {
    fake::FakePlatform fp;
    fp.shell.nextHandle = static_cast<KernelHandle>(value);
    Platform platform = fp.platform();
    testing::TestHost host(platform, fp.heap);
    Texts made = host.Call(exports::_CreateMutex, {u"Setup.Running"});
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made[0], AsciiToWide(std::to_string(value).c_str()));
    EXPECT_TRUE(host.Call(exports::_CloseHandle, made).empty());
    EXPECT_EQ(fp.shell.closed, std::vector<KernelHandle>{static_cast<KernelHandle>(value)});
    EXPECT_EQ(fp.shell.OpenHandles(), 0u);
  }
}

TEST(GenerateGUID, LowerCaseThirdGroupOnly) {
  fake::FakePlatform fp;
  // The leading zero of the first group and the byte 0x0f check that groups are padded to full
  // width: 0ABCDEF1 and 0F.
  fp.shell.guid = Guid{0x0abcdef1, 0xabcd, 0x4fae, {0xba, 0xdc, 0x0f, 0xfe, 0xe0, 0xdd, 0xf0, 0x0d}};
  Platform platform = fp.platform();
  testing::TestHost host(platform, fp.heap);
  EXPECT_EQ(host.Call(exports::GenerateGUID, {u"below"}),
            (Texts{u"{0ABCDEF1-ABCD-4fae-BADC-0FFEE0DDF00D}", u"below"}));
  EXPECT_EQ(FormatGuid(Guid{}), u"{00000000-0000-0000-0000-000000000000}");
  fp.shell.failures.FailNth("NewGuid", 2, 0x80004005u);
  // The call above was request 1, so this is the failing one; the result is an empty text, not an
  // error word.
  EXPECT_EQ(host.Call(exports::GenerateGUID, {}), Texts{u""});
}

}  // namespace
}  // namespace quillet
