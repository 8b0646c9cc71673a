#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frame/async.h"
#include "frame/exports.h"
#include "platform/fake/fake_platform.h"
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

  void SetUp() override { TheAsyncSlot().ResetForTests(); }
  Texts Call(const Texts& args) { return th.CallBeforeWorkers(fp.sync, exports::AsynchronousCall, args); }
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
  ASSERT_TRUE(running.Wait());
  EXPECT_EQ(inner, Texts{u"-1"});
  EXPECT_EQ(waitsAfter, waitsBefore) << "the function's own call waited for itself";
  EXPECT_EQ(Call({u"6"}), Texts{u"-1"});
  EXPECT_EQ(fp.sync.EventTimedOutMs(), 1000u);  // it waited its bound for the running worker
  release.Set();
  Join();
  EXPECT_FALSE(TheAsyncSlot().Busy());
  EXPECT_EQ(Call({u"6"}), Texts{u"0"});
  Join();
  EXPECT_EQ(th.host.Ran(), (std::vector<int>{5, 6}));
}

// The script's order: the function ends by releasing the script thread (Quillet::Finished),
// which calls again at once, while the worker is still on its way out. That call waits for it
// and starts (it was refused, and the wait after it never ended).
TEST_F(Async, ACallWhileThePreviousWorkerFinishesWaitsForItAndStarts) {
  Signal released, nextCallWaits;
  fp.sync.SetBeforeThreadWait([&] { nextCallWaits.Set(); });
  th.host.Register(5, [&] {
    released.Set();
    nextCallWaits.Wait();  // the rest of the function runs once the next call is waiting
  });
  EXPECT_EQ(Call({u"5"}), Texts{u"0"});
  ASSERT_TRUE(released.Wait());
  EXPECT_EQ(Call({u"6"}), Texts{u"0"});
  Join();
  EXPECT_TRUE(nextCallWaits.IsSet());
  EXPECT_EQ(th.host.Ran(), (std::vector<int>{5, 6}));
}

TEST_F(Async, AThreadThatCannotStartIsAFailureAndLeavesTheFlagClear) {
  fp.sync.failures.FailNth("StartThread", 1, 8);
  EXPECT_EQ(Call({u"4"}), Texts{u"-1"});
  EXPECT_FALSE(TheAsyncSlot().Busy());
  EXPECT_EQ(Call({u"4"}), Texts{u"0"});
  Join();
  EXPECT_EQ(th.host.Ran(), std::vector<int>{4});
}

}  // namespace
}  // namespace quillet
