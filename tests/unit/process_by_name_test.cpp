#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "frame/exports.h"
#include "platform/fake/fake_platform.h"
#include "support/test_host.h"
#include "process/by_name.h"

namespace quillet {
namespace {

using Strings = std::vector<std::u16string>;

// A snapshot as Windows gives it: the idle process first, then the others.
struct Snapshot {
  fake::FakeProcesses processes;
  Snapshot() {
    processes.Add(0, u"[System Process]");
    processes.Add(4, u"System");
  }
};

TEST(FindProcessByName, NameRules) {
  struct Case {
    const char* label;
    std::u16string running;
    std::u16string asked;
    int result;
  } cases[] = {
      {"same name", u"notepad.exe", u"notepad.exe", 0},
      {"ASCII letters in another case", u"notepad.exe", u"NOTEPAD.EXE", 0},
      {"non-ASCII letters must be identical", u"\u00e9dit.exe", u"\u00c9DIT.EXE", -1},
      {"non-ASCII letter identical", u"\u00e9dit.exe", u"\u00e9DIT.EXE", 0},
      {"directory part never matches", u"app.exe", u"C:\\dir\\app.exe", -1},
      {"a prefix is no match", u"app.exe", u"app", -1},
      {"a longer name is no match", u"app", u"app.exe", -1},
      {"empty name", u"app.exe", u"", -1},
  };
  for (const auto& c : cases) {
    Snapshot s;
    s.processes.Add(100, c.running);
    EXPECT_EQ(FindProcessByName(s.processes, c.asked.c_str()), c.result) << c.label;
    EXPECT_EQ(s.processes.OpenHandles(), 0u) << c.label;
  }
}

TEST(KillProcessesByName, NameRules) {
  struct Case {
    const char* label;
    std::u16string asked;
    int result;
    std::vector<std::uint32_t> ended;
  } cases[] = {
      {"exact name ends every match", u"notepad.exe", 0, {100, 102}},
      {"another letter case ends nothing", u"NOTEPAD.EXE", -1, {}},
      {"directory part ends nothing", u"C:\\Windows\\notepad.exe", -1, {}},
      {"empty name ends nothing", u"", -1, {}},
  };
  for (const auto& c : cases) {
    Snapshot s;
    s.processes.Add(100, u"notepad.exe");
    s.processes.Add(101, u"Notepad.exe");
    s.processes.Add(102, u"notepad.exe");
    EXPECT_EQ(KillProcessesByName(s.processes, c.asked.c_str()), c.result) << c.label;
    EXPECT_EQ(s.processes.Terminated(), c.ended) << c.label;
    for (auto code : s.processes.exitCodes) EXPECT_EQ(code, 0u) << c.label;
    for (auto access : s.processes.openAccess) EXPECT_EQ(access, kProcessTerminate) << c.label;
    EXPECT_EQ(s.processes.OpenHandles(), 0u) << c.label;
  }
}

// Under Wine the snapshot's first entry is a real program (the first of the session): it is
// looked at like any other. The idle process (id 0) and the own process are passed over
// wherever they stand.
TEST(ProcessWalk, OnlyTheIdleAndTheOwnProcessArePassedOver) {
  struct Case {
    const char* label;
    std::vector<std::uint32_t> ids;  // in snapshot order, each named app.exe
    std::vector<std::uint32_t> ended;
  } cases[] = {
      {"a real program first", {8, 9}, {8, 9}},
      {"the idle process first", {0, 8}, {8}},
      {"the idle process later", {8, 0, 9}, {8, 9}},
      {"the own process first", {4242, 8}, {8}},
      {"only the idle and the own process", {0, 4242}, {}},
  };
  for (const auto& c : cases) {
    fake::FakeProcesses processes;
    for (std::uint32_t id : c.ids) processes.Add(id, u"app.exe");
    ASSERT_EQ(processes.ownId, 4242u);
    int expected = c.ended.empty() ? -1 : 0;
    EXPECT_EQ(FindProcessByName(processes, u"app.exe"), expected) << c.label;
    EXPECT_EQ(KillProcessesByName(processes, u"app.exe"), expected) << c.label;
    EXPECT_EQ(processes.Terminated(), c.ended) << c.label;
    EXPECT_EQ(processes.openAccess.size(), c.ended.size()) << c.label;
  }
}

TEST(ProcessWalk, FindStopsAtTheFirstMatchKillWalksToTheEnd) {
  Snapshot s;
  s.processes.Add(100, u"app.exe");
  s.processes.Add(101, u"app.exe");
  s.processes.Add(102, u"tail.exe");
  EXPECT_EQ(FindProcessByName(s.processes, u"app.exe"), 0);
  EXPECT_EQ(s.processes.examined, (std::vector<std::uint32_t>{0, 4, 100}));
  s.processes.examined.clear();
  EXPECT_EQ(KillProcessesByName(s.processes, u"app.exe"), 0);
  EXPECT_EQ(s.processes.examined, (std::vector<std::uint32_t>{0, 4, 100, 101, 102}));
}

// A match that cannot be opened for termination keeps running, so the answer is -1 whatever
// its place in the snapshot; every other match is still ended.
TEST(KillProcessesByName, ClosedMatchFailsTheCallInEitherOrder) {
  for (bool closedFirst : {true, false}) {
    Snapshot s;
    s.processes.Add(100, u"app.exe").openable = !closedFirst;
    s.processes.Add(101, u"app.exe").openable = closedFirst;
    EXPECT_EQ(KillProcessesByName(s.processes, u"app.exe"), -1) << closedFirst;
    EXPECT_EQ(s.processes.Terminated(), (std::vector<std::uint32_t>{closedFirst ? 101u : 100u})) << closedFirst;
    EXPECT_EQ(s.processes.openAccess.size(), 2u) << closedFirst;
    EXPECT_EQ(s.processes.OpenHandles(), 0u) << closedFirst;
  }
}

// A match that ended between the snapshot and the open has no process behind its id any more:
// it is not running, so it counts as ended, unlike one that refuses the open.
TEST(KillProcessesByName, MatchThatEndedAfterTheSnapshot) {
  struct Case {
    const char* label;
    bool firstExited, secondExited;
    int result;
    std::vector<std::uint32_t> ended;
  } cases[] = {
      {"first ended, second ended now", true, false, 0, {101}},
      {"both ended", true, true, 0, {}},
  };
  for (const auto& c : cases) {
    Snapshot s;
    s.processes.Add(100, u"app.exe").exited = c.firstExited;
    s.processes.Add(101, u"app.exe").exited = c.secondExited;
    EXPECT_EQ(KillProcessesByName(s.processes, u"app.exe"), c.result) << c.label;
    EXPECT_EQ(s.processes.Terminated(), c.ended) << c.label;
    EXPECT_EQ(s.processes.OpenHandles(), 0u) << c.label;
  }
  // Only the reason tells the two apart.
  for (std::uint32_t code : {kErrorInvalidParameter, kErrorAccessDenied}) {
    Snapshot s;
    s.processes.Add(100, u"app.exe");
    s.processes.failures.FailAlways("OpenProcess", code);
    EXPECT_EQ(KillProcessesByName(s.processes, u"app.exe"), code == kErrorInvalidParameter ? 0 : -1) << code;
  }
}

TEST(ProcessWalk, FailedSteps) {
  struct Case {
    const char* step;
    int nth;
    int find;
    int kill;
  } cases[] = {
      {"CreateSnapshot", 1, -1, -1},
      {"NextProcess", 2, -1, -1},      // the walk ends before the match
      {"FirstProcess", 1, -1, -1},     // a snapshot without entries
      {"OpenProcess", 1, 0, -1},
      {"TerminateProcess", 1, 0, 0},   // an ending process refuses; it is going anyway
      {"CloseHandle", 1, 0, 0},
  };
  for (const auto& c : cases) {
    Snapshot s;
    s.processes.Add(100, u"app.exe");
    s.processes.failures.FailAlways(c.step, 5);
    EXPECT_EQ(FindProcessByName(s.processes, u"app.exe"), c.find) << c.step;
    EXPECT_EQ(KillProcessesByName(s.processes, u"app.exe"), c.kill) << c.step;
    EXPECT_EQ(s.processes.OpenHandles(), 0u) << c.step;
  }
}

TEST(ProcExports, PopPushAndBuffers) {
  fake::FakePlatform fp;
  Platform p = fp.platform();
  testing::TestHost host(p, fp.heap);
  fp.processes.Add(0, u"[System Process]");
  fp.processes.Add(100, u"app.exe");

  EXPECT_EQ(host.Call(exports::FindProc, {u"APP.EXE", u"below"}), (Strings{u"0", u"below"}));
  EXPECT_EQ(host.Call(exports::FindProc, {}), (Strings{u"-1"}));
  EXPECT_EQ(host.Call(exports::KillProc, {}), (Strings{u"-1"}));
  // Names longer than the buffers are cut inside them and their whole node is taken.
  const std::u16string longName(5000, u'a');
  EXPECT_EQ(host.Call(exports::FindProc, {longName, u"below"}), (Strings{u"-1", u"below"}));
  EXPECT_EQ(host.Call(exports::KillProc, {longName, u"below"}), (Strings{u"-1", u"below"}));
  EXPECT_EQ(host.Call(exports::KillProc, {u"app.exe", u"below"}), (Strings{u"0", u"below"}));
  EXPECT_EQ(fp.processes.Terminated(), (std::vector<std::uint32_t>{100}));
  EXPECT_EQ(fp.heap.Live(), 0u);
}

// A name FindProc's buffer cannot hold is not found, though a process's name begins with its
// first 199 characters: cut, it would name that other process.
TEST(ProcExports, FindProcRefusesANameLongerThanItsBuffer) {
  fake::FakePlatform fp;
  Platform p = fp.platform();
  testing::TestHost host(p, fp.heap);
  const std::u16string at199 = std::u16string(195, u'n') + u".exe";
  fp.processes.Add(0, u"[System Process]");
  fp.processes.Add(100, at199);
  EXPECT_EQ(host.Call(exports::FindProc, {at199, u"below"}), (Strings{u"0", u"below"}));
  for (const std::u16string& asked : {at199 + u"x", at199 + std::u16string(60, u'x')}) {
    EXPECT_EQ(host.Call(exports::FindProc, {asked, u"below"}), (Strings{u"-1", u"below"}));
  }
  EXPECT_EQ(fp.heap.Live(), 0u);
}

}  // namespace
}  // namespace quillet
