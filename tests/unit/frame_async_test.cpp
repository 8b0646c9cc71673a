#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frame/async.h"
#include "frame/exports.h"
#include "platform/fake/fake_platform.h"
#include "signal.h"
#include "stats/stats_state.h"
#include "support/test_host.h"

namespace quillet {
namespace {

using Texts = std::vector<std::u16string>;
using testing::Signal;

struct Async : ::testing::Test {
  fake::FakePlatform fp;
  Platform platform = fp.platform();
  testing::TestHost th{platform, fp.heap};

  void SetUp() override {
    TheAsyncSlot().ResetForTests();
    TheStatsState().ResetForTests();
  }
  void TearDown() override { TheStatsState().ResetForTests(); }
  Texts Call(const Texts& args) { return th.CallBeforeWorkers(fp.sync, exports::AsynchronousCall, args); }
  // The script's WaitForFinish (with no finish event it returns at once): the function may start.
  void ScriptWaits() { th.Run(exports::WaitForFinish); }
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

// While the function runs, a call from it is refused at once and a call from another thread
// after waiting for it (bounded) in vain; once it has ended a new call starts.
TEST_F(Async, OneCallAtATimeAlsoFromTheRunningFunction) {
  fp.sync.SetMaxRealEventWaitMs(1);
  Signal running, release;
  Texts inner;
  std::uint32_t waitsBefore = 0, waitsAfter = 0;
  th.host.Register(5, [&] {
    waitsBefore = fp.sync.EventTimeouts();
    inner = th.Call(exports::AsynchronousCall, {u"6"});  // the script thread waits meanwhile
    waitsAfter = fp.sync.EventTimeouts();
    running.Set();
    release.Wait();
  });
  EXPECT_EQ(Call({u"5"}), Texts{u"0"});
  ScriptWaits();
  ASSERT_TRUE(running.Wait());
  EXPECT_EQ(inner, Texts{u"-1"});
  EXPECT_EQ(waitsAfter, waitsBefore) << "the function's own call waited for itself";
  EXPECT_EQ(Call({u"6"}), Texts{u"-1"});
  EXPECT_EQ(fp.sync.EventTimedOutMs(), 1000u);  // it waited its bound for the running worker
  release.Set();
  Join();
  EXPECT_FALSE(TheAsyncSlot().Busy());
  EXPECT_EQ(Call({u"6"}), Texts{u"0"});
  ScriptWaits();
  Join();
  EXPECT_EQ(th.host.Ran(), (std::vector<int>{5, 6}));
}

// A function releases the script thread from another thread than its worker (a download's
// callback), and the script calls again at once, while the worker is still on its way out. That
// call waits for it and starts (it was refused, and the wait after it never ended).
TEST_F(Async, ACallWhileThePreviousWorkerFinishesWaitsForItAndStarts) {
  Signal released, nextCallWaits;
  fp.sync.SetBeforeThreadWait([&] { nextCallWaits.Set(); });
  th.host.Register(5, [&] {
    released.Set();
    nextCallWaits.Wait();  // the rest of the function runs once the next call is waiting
  });
  EXPECT_EQ(Call({u"5"}), Texts{u"0"});
  ScriptWaits();
  ASSERT_TRUE(released.Wait());
  EXPECT_EQ(Call({u"6"}), Texts{u"0"});
  ScriptWaits();
  Join();
  EXPECT_TRUE(nextCallWaits.IsSet());
  EXPECT_EQ(th.host.Ran(), (std::vector<int>{5, 6}));
}

TEST_F(Async, AThreadThatCannotStartIsAFailureAndLeavesTheFlagClear) {
  fp.sync.failures.FailNth("StartThread", 1, 8);
  EXPECT_EQ(Call({u"4"}), Texts{u"-1"});
  EXPECT_FALSE(TheAsyncSlot().Busy());
  EXPECT_EQ(Call({u"4"}), Texts{u"0"});
  ScriptWaits();
  Join();
  EXPECT_EQ(th.host.Ran(), std::vector<int>{4});
}

// Script code runs on one thread at a time: until the script waits, the function does not
// start; a script that never waits still gets it run, after the bound.
TEST_F(Async, TheFunctionStartsOnceTheScriptWaitsOrAfterTheBound) {
  fp.sync.SetMaxRealEventWaitMs(1);
  std::uint64_t waitedMs = 99;
  th.host.Register(5, [&] { waitedMs = fp.sync.EventTimedOutMs(); });
  EXPECT_EQ(Call({u"5"}), Texts{u"0"});
  Join();
  EXPECT_EQ(waitedMs, 2000u) << "the function did not wait its bound for the script first";
  EXPECT_EQ(th.host.Ran(), std::vector<int>{5});
}

// A Finished on the worker sets the finish event only once the function has returned, so the
// waiting script thread never wakes while the worker is still in script code.
TEST_F(Async, AFinishedFromTheFunctionWakesTheScriptOnlyAfterItReturns) {
  th.Call(exports::InstUnInstInit, {u"http://stats.test/r", u"key", u"install", u"1", u"1.0", u"web"});
  Event* finish = TheStatsState().finishEvent();
  ASSERT_NE(finish, nullptr);
  bool setWhileRunning = true;
  th.host.Register(5, [&] {
    th.Run(exports::Finished, EntryKind::SkipEntry);
    setWhileRunning = finish->Wait(0) == kWaitObject0;
  });
  fp.sync.SetMaxRealEventWaitMs(1);  // nothing waits: the function starts after the bound
  EXPECT_EQ(Call({u"5"}), Texts{u"0"});
  Join();
  EXPECT_FALSE(setWhileRunning);
  EXPECT_EQ(finish->Wait(0), kWaitObject0);
}

// The documented order, round after round: call, wait, pop. Each wait opens the start and ends
// with the function's Finished; no round is lost or doubled and none waits out a bound.
TEST_F(Async, CallWaitPopInALoopRunsEachFunctionOnce) {
  th.Call(exports::InstUnInstInit, {u"http://stats.test/r", u"key", u"install", u"1", u"1.0", u"web"});
  int runs = 0;
  th.host.Register(5, [&] {
    ++runs;
    th.Run(exports::Finished, EntryKind::SkipEntry);
  });
  for (int round = 0; round < 50; ++round) {
    th.Push(u"5");
    th.Run(exports::AsynchronousCall);
    th.Run(exports::WaitForFinish);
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
