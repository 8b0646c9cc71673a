#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "frame/async.h"
#include "frame/exports.h"
#include "platform/fake/fake_platform.h"
#include "script_threads.h"
#include "signal.h"
#include "support/test_host.h"

namespace quillet {
namespace {

using Texts = std::vector<std::u16string>;
using testing::Signal;

struct Async : ::testing::Test {
  fake::FakePlatform fp;
  Platform platform = fp.platform();
  testing::TestHost th{platform, fp.heap};

  void SetUp() override { testing::ResetScriptThreads(); }
  void TearDown() override { testing::ResetScriptThreads(); }
  Texts Call(const Texts& args) { return th.Call(exports::AsynchronousCall, args); }
  void Finished() { th.Run(exports::Finished, EntryKind::SkipEntry); }
  void WaitForFinish() { th.Run(exports::WaitForFinish, EntryKind::SkipEntry); }
  void Join() { ASSERT_TRUE(fp.sync.JoinAll()); }
};

TEST_F(Async, AddressesThatAreNoFunctionStartNothing) {
  for (const Texts& args : {Texts{u"0"}, Texts{u"-3"}, Texts{u"junk"}, Texts{}}) {
    EXPECT_EQ(Call(args), Texts{u"-1"});
  }
  Join();
  EXPECT_TRUE(th.host.Ran().empty());
  EXPECT_FALSE(TheAsyncSlot().Busy());
}

// The function begins only inside the script's WaitForFinish, on another thread, and the wait
// ends with its Finished once it has returned. While it runs, a call (from the function
// itself) is refused at once.
TEST_F(Async, TheFunctionRunsOnAWorkerWhileTheScriptWaits) {
  std::uint32_t scriptThread = fp.sync.CurrentThreadId(), functionThread = 0;
  std::atomic<bool> returned{false};
  Texts inner;
  th.host.Register(5, [&] {
    functionThread = fp.sync.CurrentThreadId();
    inner = th.Call(exports::AsynchronousCall, {u"6"});
    Finished();
    returned = true;
  });
  EXPECT_EQ(Call({u"5"}), Texts{u"0"});
  EXPECT_TRUE(th.host.Ran().empty()) << "the function began before the script waited";
  WaitForFinish();
  EXPECT_TRUE(returned.load()) << "the wait ended before the function returned";
  EXPECT_NE(functionThread, scriptThread);
  EXPECT_EQ(inner, Texts{u"-1"});
  EXPECT_EQ(fp.sync.EventTimedOutMs(), 0u);
  Join();
  EXPECT_FALSE(TheAsyncSlot().Busy());
  EXPECT_EQ(th.host.Ran(), std::vector<int>{5});
}

TEST_F(Async, ACallWhileOneIsPendingIsRefusedAtOnce) {
  th.host.Register(5, [&] { Finished(); });
  EXPECT_EQ(Call({u"5"}), Texts{u"0"});
  EXPECT_EQ(Call({u"6"}), Texts{u"-1"});
  WaitForFinish();
  Join();
  EXPECT_EQ(th.host.Ran(), std::vector<int>{5});
  EXPECT_EQ(fp.sync.EventTimedOutMs(), 0u);
}

TEST_F(Async, AThreadThatCannotStartIsAFailureAndLeavesTheFlagClear) {
  th.host.Register(4, [&] { Finished(); });
  fp.sync.failures.FailNth("StartThread", 1, 8);
  EXPECT_EQ(Call({u"4"}), Texts{u"-1"});
  EXPECT_FALSE(TheAsyncSlot().Busy());
  EXPECT_EQ(Call({u"4"}), Texts{u"0"});
  WaitForFinish();
  Join();
  EXPECT_EQ(th.host.Ran(), std::vector<int>{4});
}

// A Finished that nobody waited for does not let the function run beside the script: the
// next wait runs the pending function to its end before it returns.
TEST_F(Async, AStaleFinishedStillRunsThePendingFunctionInsideTheWait) {
  std::atomic<bool> returned{false};
  th.host.Register(5, [&] { returned = true; });
  Finished();
  EXPECT_EQ(Call({u"5"}), Texts{u"0"});
  WaitForFinish();
  EXPECT_TRUE(returned.load());
  Join();
}

// On a page the page's own loop starts the function and returns only once it has returned;
// a page that is gone starts nothing until the script waits.
TEST_F(Async, OnAPageThePagesLoopRunsTheFunctionToItsEnd) {
  std::atomic<bool> returned{false};
  th.host.Register(5, [&] { returned = true; });
  fp.sync.ShowPage(1);
  EXPECT_EQ(Call({u"5"}), Texts{u"0"});
  ASSERT_TRUE(fp.sync.WaitForPost());
  EXPECT_EQ(fp.sync.DispatchQueued(), 1);
  EXPECT_TRUE(returned.load());
  Join();

  returned = false;
  th.host.Register(6, [&] {
    returned = true;
    Finished();
  });
  EXPECT_EQ(Call({u"6"}), Texts{u"0"});
  fp.sync.LeavePage(1);
  ASSERT_TRUE(fp.sync.WaitForPost());
  fp.sync.DispatchQueued();  // the installer's outer loop, after the page
  EXPECT_FALSE(returned.load());
  WaitForFinish();
  EXPECT_TRUE(returned.load());
  Join();
  EXPECT_EQ(th.host.Ran(), (std::vector<int>{5, 6}));
}

// A download that reports while the function runs: its report waits until the function has
// returned, then runs on the waiting thread inside the same wait.
TEST_F(Async, ReportsWaitWhileTheFunctionRuns) {
  Signal held, posted;
  fp.http.onHold = [&] { held.Set(); };
  fp.sync.SetOnPost([&] { posted.Set(); });
  fake::FakeResponse answer;
  answer.body = "ab";
  answer.contentLength = u"2";
  answer.holdHeaders = true;
  fp.http.closeEndsHold = false;  // the hold ends with ReleaseHolds
  fp.http.Answer(answer);
  std::atomic<bool> functionRuns{false};
  std::vector<bool> reportsDuringTheFunction;
  std::vector<std::uint32_t> reportThreads;
  th.host.Register(7, [&] {
    std::u16string value;
    th.Pop(value);
    reportsDuringTheFunction.push_back(functionRuns.load());
    reportThreads.push_back(fp.sync.CurrentThreadId());
    if (value == u"100") Finished();
  });
  th.host.Register(5, [&] {
    functionRuns = true;
    fp.http.ReleaseHolds();
    posted.Wait();  // the report is ready while the function still runs
    functionRuns = false;
  });
  EXPECT_EQ(th.Call(exports::DownloadFile, {u"http://files.test/f", u"C:\\f", u"7"}), Texts{u"0"});
  ASSERT_TRUE(held.Wait());
  EXPECT_EQ(Call({u"5"}), Texts{u"0"});
  WaitForFinish();
  Join();
  EXPECT_EQ(reportsDuringTheFunction, std::vector<bool>{false});
  EXPECT_EQ(reportThreads, std::vector<std::uint32_t>{fp.sync.CurrentThreadId()});
}

// The documented order, round after round: call, wait, pop. No round is lost or doubled and
// none waits out a bound.
TEST_F(Async, CallWaitPopInALoopRunsEachFunctionOnce) {
  int runs = 0;
  th.host.Register(5, [&] {
    ++runs;
    Finished();
  });
  for (int round = 0; round < 50; ++round) {
    th.Push(u"5");
    th.Run(exports::AsynchronousCall);
    WaitForFinish();
    std::u16string result;
    ASSERT_TRUE(th.Pop(result));
    ASSERT_EQ(result, u"0") << "round " << round;
  }
  Join();
  EXPECT_EQ(runs, 50);
  EXPECT_EQ(fp.sync.EventTimedOutMs(), 0u);
  EXPECT_EQ(th.Depth(), 0u);
}

}  // namespace
}  // namespace quillet
