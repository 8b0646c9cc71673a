#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frame/exports.h"
#include "platform/fake/fake_platform.h"
#include "support/test_host.h"
#include "process/by_path.h"

namespace quillet {
namespace {

using Strings = std::vector<std::u16string>;
const std::u16string kVol1 = u"\\Device\\HarddiskVolume1";
const std::u16string kVol2 = u"\\Device\\HarddiskVolume2";
// Begins with all the characters of kVol1, so comparing beginnings alone would map its paths to
// the wrong drive.
const std::u16string kVol10 = u"\\Device\\HarddiskVolume10";

// Drives C: and D:, the idle process first.
struct Machine {
  fake::FakeProcesses processes;
  Machine() {
    processes.AddDrive(u'C', kVol1);
    processes.AddDrive(u'D', kVol2);
    // Takes the first place in the snapshot, so the processes a test adds come after the entry
    // that the walks by name pass over.
    processes.Add(0, u"[System Process]");
  }
};

// A device matches in any letter case, but only where its name ends at a backslash or at the end
// of the path. The first matching drive in list order wins.
TEST(DriveDevices, Table) {
  struct Case {
    const char* label;
    std::vector<fake::FakeProcesses::Drive> drives;
    std::u16string path;
    // Empty when no drive matches or the result would not fit. In the last row the one-unit device
    // is replaced by the two units "C:", so 259 units grow to 260, one too many.
    std::u16string mapped;
  } cases[] = {
      {"first volume", {{u'C', kVol1}, {u'D', kVol2}}, kVol1 + u"\\dir\\app.exe", u"C:\\dir\\app.exe"},
      {"second volume", {{u'C', kVol1}, {u'D', kVol2}}, kVol2 + u"\\app.exe", u"D:\\app.exe"},
      {"device letters in another case", {{u'C', kVol1}}, u"\\DEVICE\\harddiskvolume1\\a.exe", u"C:\\a.exe"},
      {"the device itself", {{u'C', kVol1}}, kVol1, u"C:"},
      // HarddiskVolume1 is not the beginning of HarddiskVolume10's paths.
      {"longer device without a drive", {{u'C', kVol1}, {u'D', kVol2}}, kVol10 + u"\\app.exe", u""},
      {"longer device with a later drive", {{u'C', kVol1}, {u'E', kVol10}}, kVol10 + u"\\app.exe", u"E:\\app.exe"},
      {"shorter device with a later drive", {{u'E', kVol10}, {u'C', kVol1}}, kVol1 + u"\\app.exe", u"C:\\app.exe"},
      {"first matching drive in list order", {{u'C', kVol1}, {u'X', kVol1}}, kVol1 + u"\\a.exe", u"C:\\a.exe"},
      {"network redirector", {{u'C', kVol1}}, u"\\Device\\Mup\\server\\share\\a.exe", u""},
      {"no drives", {}, kVol1 + u"\\a.exe", u""},
      // A cut path would name another file.
      {"a mapping longer than 259 units", {{u'C', u"\\"}}, u"\\\\" + std::u16string(257, u'a'), u""},
  };
  for (const auto& c : cases) {
    fake::FakeProcesses processes;
    processes.drives = c.drives;
    EXPECT_EQ(DriveDevices(processes).ToDrivePath(c.path.c_str()), c.mapped) << c.label;
    // Exactly one request for the drive list, with room for 259 units.
    EXPECT_EQ(processes.driveListUnits, (std::vector<std::uint32_t>{259})) << c.label;
  }
  fake::FakeProcesses processes;
  // A null path is accepted and maps to nothing.
  EXPECT_EQ(DriveDevices(processes).ToDrivePath(nullptr), u"");
}

TEST(DriveDevices, FailedSteps) {
  for (const char* step : {"LogicalDriveStrings", "DosDeviceNames"}) {
    Machine m;
    // Fails every call of the step. Without the list, or without any device name, no path can be
    // mapped and the answer is empty.
    m.processes.failures.FailAlways(step, 5);
    EXPECT_EQ(DriveDevices(m.processes).ToDrivePath((kVol2 + u"\\a.exe").c_str()), u"") << step;
  }
  // A drive whose device cannot be read is passed over.
  Machine m;
  // The first query is the one for C:, so D: must still be found after it.
  m.processes.failures.FailNth("DosDeviceNames", 1, 5);
  EXPECT_EQ(DriveDevices(m.processes).ToDrivePath((kVol2 + u"\\a.exe").c_str()), u"D:\\a.exe");
}

TEST(ImagePaths, LengthsAndFailures) {
  // The drive form is what must fit in 259 units: the device form is longer (here by 21 units),
  // so a program 255 characters deep on C: runs from a device path of 276.
  const std::u16string dir = u"\\" + std::u16string(259 - 2 - 7, u'd');
  const std::u16string fits = kVol1 + dir + u"\\a.exe";
  ASSERT_EQ((u"C:" + dir + u"\\a.exe").size(), 259u);
  const std::u16string veryDeep = kVol1 + u"\\" + std::u16string(900, u'd') + u"\\a.exe";
  // A path that cannot be read or does not fit comes back empty, never shortened. The privilege is
  // only a help: when any step of turning it on fails, the lookup goes on and still finds the
  // path.
  struct Case {
    const char* label;
    std::u16string image;
    bool openable;
    const char* failing;
    std::u16string path;
  } cases[] = {
      {"259 units", fits, true, nullptr, u"C:" + dir + u"\\a.exe"},
      {"260 units", kVol1 + dir + u"x\\a.exe", true, nullptr, u""},
      {"900 units deep", veryDeep, true, nullptr, u""},
      {"cannot be opened", kVol1 + u"\\a.exe", false, nullptr, u""},
      {"image name fails", kVol1 + u"\\a.exe", true, "ImageFileName", u""},
      {"privilege token fails", kVol1 + u"\\a.exe", true, "OpenProcessToken", u"C:\\a.exe"},
      {"privilege lookup fails", kVol1 + u"\\a.exe", true, "LookupPrivilege", u"C:\\a.exe"},
      {"privilege adjustment fails", kVol1 + u"\\a.exe", true, "AdjustTokenPrivileges", u"C:\\a.exe"},
  };
  for (const auto& c : cases) {
    Machine m;
    m.processes.Add(100, u"a.exe", c.image).openable = c.openable;
    if (c.failing != nullptr) m.processes.failures.FailAlways(c.failing, 5);
    EXPECT_EQ(ImagePaths(m.processes).Of(100).path, c.path) << c.label;
    // One open per lookup, asking for just these two rights, and no second try with others when it
    // is refused.
    EXPECT_EQ(m.processes.openAccess, (std::vector<std::uint32_t>{kProcessQueryInformation | kProcessVmRead}))
        << c.label;
    EXPECT_EQ(m.processes.OpenHandles(), 0u) << c.label;
  }
  Machine m;
  m.processes.Add(100, u"a.exe", kVol1 + u"\\a.exe");
  ImagePaths(m.processes).Of(100);
  // Checked apart from the table, since some of its rows make the privilege fail on purpose.
  EXPECT_TRUE(m.processes.debugPrivilegeEnabled);
}

// One call turns on the privilege and reads the drive list and each drive's device once,
// however many processes it looks at; the answers stay those of a lookup per process.
TEST(ImagePaths, OneCallReadsTheDrivesOnce) {
  Machine m;
  for (std::uint32_t id = 100; id < 105; ++id) m.processes.Add(id, u"app.exe", kVol2 + u"\\App\\app.exe");
  // Differs from the others only in its drive, so it must survive an ending aimed at the copy on
  // D:.
  m.processes.Add(105, u"app.exe", kVol1 + u"\\App\\app.exe");
  EXPECT_EQ(KillProcessesByPath(m.processes, u"d:\\app\\APP.EXE"), 0);
  EXPECT_EQ(m.processes.Terminated(), (std::vector<std::uint32_t>{100, 101, 102, 103, 104}));
  EXPECT_EQ(m.processes.failures.Calls("OpenProcessToken"), 1);
  EXPECT_EQ(m.processes.failures.Calls("LogicalDriveStrings"), 1);
  // One query for each of the two drives, not for each of the six processes.
  EXPECT_EQ(m.processes.failures.Calls("DosDeviceNames"), 2);
  EXPECT_EQ(m.processes.OpenHandles(), 0u);
}

// The file name must match exactly, letter case included, and the first match in the snapshot
// settles the answer. The directory is what stands before the last backslash, so a program in a
// drive's root gives "C:" with no backslash.
TEST(ProcessDirectoryByName, Table) {
  struct Case {
    const char* label;
    std::u16string asked;
    bool firstOpenable;
    std::u16string directory;
  } cases[] = {
      {"directory of the first match", u"app.exe", true, u"C:\\Program Files\\App"},
      {"the first match decides even when it cannot be opened", u"app.exe", false, u""},
      {"letter case of the name counts", u"APP.EXE", true, u""},
      {"a file in a drive's root", u"root.exe", true, u"C:"},
      {"empty name", u"", true, u""},
      {"no match", u"none.exe", true, u""},
  };
  for (const auto& c : cases) {
    Machine m;
    // When this one cannot be opened the answer is empty, although process 101 has the same name
    // and a readable path.
    m.processes.Add(100, u"app.exe", kVol1 + u"\\Program Files\\App\\app.exe").openable = c.firstOpenable;
    m.processes.Add(101, u"app.exe", kVol2 + u"\\Other\\app.exe");
    m.processes.Add(102, u"root.exe", kVol1 + u"\\root.exe");
    EXPECT_EQ(ProcessDirectoryByName(m.processes, c.asked.c_str()), c.directory) << c.label;
    EXPECT_EQ(m.processes.OpenHandles(), 0u) << c.label;
  }
  Machine m;
  // The calling process is passed over even when its name is the one asked for.
  m.processes.Add(m.processes.ownId, u"setup.exe", kVol1 + u"\\setup.exe");
  EXPECT_EQ(ProcessDirectoryByName(m.processes, u"setup.exe"), u"");
  m.processes.failures.FailAlways("CreateSnapshot", 5);
  // Would match if the walk could start, so the empty answer comes from the failed snapshot.
  m.processes.Add(100, u"app.exe", kVol1 + u"\\app.exe");
  EXPECT_EQ(ProcessDirectoryByName(m.processes, u"app.exe"), u"");
}

// Only the full drive path decides, in any letter case; a bare file name matches nothing. The name
// in the snapshot plays no part, so process 102 is ended although it is listed there as "APP.EXE".
TEST(KillProcessesByPath, Table) {
  struct Case {
    const char* label;
    std::u16string asked;
    int result;
    std::vector<std::uint32_t> ended;
  } cases[] = {
      {"path in another case ends every match", u"C:\\PROGRAM FILES\\APP\\APP.EXE", 0, {100, 102}},
      {"the other copy only", u"D:\\Other\\app.exe", 0, {101}},
      {"file name only", u"app.exe", -1, {}},
      {"empty path", u"", -1, {}},
      {"no such path", u"C:\\Program Files\\App\\other.exe", -1, {}},
  };
  for (const auto& c : cases) {
    Machine m;
    m.processes.Add(100, u"app.exe", kVol1 + u"\\Program Files\\App\\app.exe");
    m.processes.Add(101, u"app.exe", kVol2 + u"\\Other\\app.exe");
    m.processes.Add(102, u"APP.EXE", kVol1 + u"\\Program Files\\App\\app.exe");
    // Has the path asked for in the first row, yet must not appear among the ended.
    m.processes.Add(m.processes.ownId, u"app.exe", kVol1 + u"\\Program Files\\App\\app.exe");
    // Its path reads as empty. The row with an empty path must not take the two as equal and end
    // it.
    m.processes.Add(103, u"daemon.exe");  // no image path
    EXPECT_EQ(KillProcessesByPath(m.processes, c.asked.c_str()), c.result) << c.label;
    EXPECT_EQ(m.processes.Terminated(), c.ended) << c.label;
    EXPECT_EQ(m.processes.OpenHandles(), 0u) << c.label;
  }
}

// Only a process whose file name is the path's last part (ASCII letters in any case) is opened
// to read its path; the privilege is turned on whatever matches, the drives read only when one
// does.
TEST(KillProcessesByPath, OpensOnlyTheProcessesOfThatFileName) {
  constexpr std::uint32_t query = kProcessQueryInformation | kProcessVmRead;
  struct Case {
    const char* label;
    std::u16string asked;
    std::vector<std::uint32_t> opened;  // access of each open, in order
    int driveLists;
    std::vector<std::uint32_t> ended;
  } cases[] = {
      {"two of that name, one on that path", u"C:\\App\\app.exe", {query, kProcessTerminate, query}, 1, {100}},
      {"no process of that name", u"C:\\App\\none.exe", {}, 0, {}},
      {"a file name alone", u"other.exe", {query}, 1, {}},
  };
  for (const auto& c : cases) {
    Machine m;
    m.processes.Add(100, u"app.exe", kVol1 + u"\\App\\app.exe");
    m.processes.Add(101, u"other.exe", kVol1 + u"\\App\\other.exe");
    m.processes.Add(102, u"APP.EXE", kVol2 + u"\\App\\app.exe");
    KillProcessesByPath(m.processes, c.asked.c_str());
    EXPECT_EQ(m.processes.openAccess, c.opened) << c.label;
    EXPECT_EQ(m.processes.failures.Calls("LogicalDriveStrings"), c.driveLists) << c.label;
    EXPECT_TRUE(m.processes.debugPrivilegeEnabled) << c.label;
    EXPECT_EQ(m.processes.Terminated(), c.ended) << c.label;
  }
}

// A process whose path cannot be read never matches; one whose path is read but that cannot
// be opened for termination keeps running and fails the call, whatever its place.
TEST(KillProcessesByPath, MatchesThatCannotBeOpened) {
  Machine m;
  m.processes.Add(100, u"app.exe", kVol1 + u"\\app.exe").openable = false;
  m.processes.Add(101, u"app.exe", kVol1 + u"\\app.exe");
  // Process 100 has the same path, but it cannot be read, so it does not count as a match and the
  // call succeeds.
  EXPECT_EQ(KillProcessesByPath(m.processes, u"C:\\app.exe"), 0);
  EXPECT_EQ(m.processes.Terminated(), (std::vector<std::uint32_t>{101}));

  for (int refusing : {1, 2}) {
    Machine n;
    n.processes.Add(100, u"app.exe", kVol1 + u"\\app.exe");
    n.processes.Add(101, u"app.exe", kVol1 + u"\\app.exe");
    // Opens: path of 100, end 100, path of 101, end 101.
    n.processes.failures.FailNth("OpenProcess", refusing == 1 ? 2 : 4, 5);
    EXPECT_EQ(KillProcessesByPath(n.processes, u"C:\\app.exe"), -1) << refusing;
    // The refusal fails the call but does not stop the walk: the other match is ended whether it
    // comes before or after.
    EXPECT_EQ(n.processes.Terminated(), (std::vector<std::uint32_t>{refusing == 1 ? 101u : 100u})) << refusing;
    EXPECT_EQ(n.processes.OpenHandles(), 0u) << refusing;
  }
}

// A process that ended after the snapshot was taken cannot be opened (no process has its id any
// more): it runs nowhere, so it neither hides a later copy nor fails an ending; one that is
// refused still runs and does.
TEST(ProcessesByPath, MatchThatEndedAfterTheSnapshot) {
  const std::u16string first = kVol1 + u"\\Old\\app.exe";
  const std::u16string second = kVol2 + u"\\New\\app.exe";
  for (bool exited : {true, false}) {
    Machine m;
    fake::FakeProcess& ended = m.processes.Add(100, u"app.exe", first);
    if (exited) ended.exited = true;
    else ended.openable = false;
    m.processes.Add(101, u"app.exe", second);
    // An exited first match is skipped, and the copy on D: answers. A refused one still runs and
    // decides, so the answer is empty.
    EXPECT_EQ(ProcessDirectoryByName(m.processes, u"app.exe"), exited ? u"D:\\New" : u"") << exited;
    // Both cases give an empty path; this flag is what tells a caller that the process no longer
    // exists.
    EXPECT_EQ(ImagePaths(m.processes).Of(100).gone, exited) << exited;
    EXPECT_EQ(m.processes.OpenHandles(), 0u) << exited;
  }
  // Between its path lookup and the open for ending (opens: path of 100, end 100, path of 101).
  for (std::uint32_t code : {kErrorInvalidParameter, kErrorAccessDenied}) {
    Machine m;
    m.processes.Add(100, u"app.exe", first);
    m.processes.Add(101, u"app.exe", first);
    // Lets the path of 100 be read and then fails the open meant to end it. An invalid parameter
    // means that no process has that id any more, which counts as ended; denied access means that
    // it still runs, which makes the result -1.
    m.processes.failures.FailNth("OpenProcess", 2, code);
    EXPECT_EQ(KillProcessesByPath(m.processes, u"C:\\Old\\app.exe"), code == kErrorInvalidParameter ? 0 : -1)
        << code;
    EXPECT_EQ(m.processes.Terminated(), (std::vector<std::uint32_t>{101})) << code;
    EXPECT_EQ(m.processes.OpenHandles(), 0u) << code;
  }
}

TEST(PathExports, PopPushAndBuffers) {
  fake::FakePlatform fp;
  Platform p = fp.platform();
  testing::TestHost host(p, fp.heap);
  fp.processes.AddDrive(u'C', kVol1);
  fp.processes.Add(0, u"[System Process]");
  fp.processes.Add(100, u"app.exe", kVol1 + u"\\App\\app.exe");

  // The first string given is the top of the stack: it is replaced by the result, and what lies
  // below stays.
  EXPECT_EQ(host.Call(exports::GetProcFilePath, {u"app.exe", u"below"}), (Strings{u"C:\\App", u"below"}));
  // An empty stack acts as an empty name or path, so each export still pushes its usual answer for
  // no match.
  EXPECT_EQ(host.Call(exports::GetProcFilePath, {}), (Strings{u""}));
  EXPECT_EQ(host.Call(exports::KillProcByFilePath, {}), (Strings{u"-1"}));
  // Starts with the full path of a running process, which must not be ended for it. The string
  // below must also survive, so the long argument is taken off whole.
  const std::u16string longPath = u"C:\\App\\app.exe" + std::u16string(5000, u'x');
  EXPECT_EQ(host.Call(exports::KillProcByFilePath, {longPath, u"below"}), (Strings{u"-1", u"below"}));
  EXPECT_EQ(host.Call(exports::GetProcFilePath, {std::u16string(5000, u'a'), u"below"}), (Strings{u"", u"below"}));
  // Has to come before the call that succeeds, to show that none of the earlier ones ended
  // anything.
  EXPECT_TRUE(fp.processes.Terminated().empty());
  EXPECT_EQ(host.Call(exports::KillProcByFilePath, {u"c:\\app\\APP.exe", u"below"}), (Strings{u"0", u"below"}));
  EXPECT_EQ(fp.processes.Terminated(), (std::vector<std::uint32_t>{100}));
  EXPECT_EQ(fp.heap.Live(), 0u);
}

}  // namespace
}  // namespace quillet
