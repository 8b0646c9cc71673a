// The exports that start a worker which pushes on the script stack (its reports, or the script
// function it runs) put their own result there first: two pushes at once break the host's list.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frame/exports.h"
#include "script_threads.h"
#include "platform/fake/fake_platform.h"
#include "support/test_host.h"

namespace quillet {
namespace {

using Texts = std::vector<std::u16string>;

// Every text on the stack, top first, left where it is (the texts here are ASCII).
Texts Look(StackNode* top) {
  Texts texts;
  for (StackNode* node = top; node != nullptr; node = node->next) {
    std::basic_string<HostUnit> units(node->text);
    texts.emplace_back(units.begin(), units.end());
  }
  return texts;
}

struct StartRow {
  const char* name;
  ExportLogic logic;
  Texts args;
};

const StartRow kStarts[] = {
    {"AsynchronousCall", exports::AsynchronousCall, {u"5"}},
    {"DownloadFile", exports::DownloadFile, {u"http://files.test/f", u"C:\\f", u"7"}},
    {"DownloadMarlin", exports::DownloadMarlin, {u"C:\\f", u"7", u"http://api.test/", u"GET", u"", u""}},
};

void ResetSlots() { testing::ResetScriptThreads(); }

TEST(WorkerStart, TheResultIsOnTheStackBeforeTheWorkerStarts) {
  for (const StartRow& row : kStarts) {
    SCOPED_TRACE(row.name);
    ResetSlots();
    fake::FakePlatform fp;
    Platform platform = fp.platform();
    testing::TestHost th(platform, fp.heap);
    // What the stack holds when a thread is asked for.
    std::vector<Texts> seen;
    fp.sync.SetBeforeStartThread([&] { seen.push_back(Look(*th.top())); });
    th.Push(u"sentinel");
    th.PushArgs(row.args);
    fp.sync.HoldThreads();  // the worker runs once the results are taken
    th.Run(row.logic);
    EXPECT_EQ(th.Drain(), (Texts{u"0", u"sentinel"}));
    fp.sync.ReleaseThreads();
    // The script waits: the async call's function runs, a download's reports are delivered.
    th.Run(exports::Finished, EntryKind::SkipEntry);
    th.Run(exports::WaitForFinish, EntryKind::SkipEntry);
    ASSERT_TRUE(fp.sync.JoinAll());
    EXPECT_EQ(seen, (std::vector<Texts>{{u"0", u"sentinel"}}));
  }
  ResetSlots();
}

TEST(WorkerStart, AWorkerThatCannotStartLeavesMinusOneAndNothingBelowIsTaken) {
  // Also when the "0" found no memory: what lies below it is never taken for it.
  for (int failedAlloc : {0, 1}) {
    for (const StartRow& row : kStarts) {
      SCOPED_TRACE(std::string(row.name) + (failedAlloc ? ", the 0 without memory" : ""));
      ResetSlots();
      fake::FakePlatform fp;
      Platform platform = fp.platform();
      testing::TestHost th(platform, fp.heap);
      th.Push(u"sentinel");
      th.PushArgs(row.args);
      fp.sync.failures.FailNth("StartThread", 1, 8);
      if (failedAlloc) fp.heap.failures.FailNth("Alloc", fp.heap.failures.Calls("Alloc") + 1, 8);
      th.Run(row.logic);
      EXPECT_EQ(th.Drain(), (Texts{u"-1", u"sentinel"}));
      EXPECT_EQ(fp.heap.Live(), 0u);
    }
  }
  ResetSlots();
}

}  // namespace
}  // namespace quillet
