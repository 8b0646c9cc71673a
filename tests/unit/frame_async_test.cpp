#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "frame/async.h"
#include "frame/exports.h"
#include "platform/fake/fake_platform.h"
#include "support/test_host.h"

namespace quillet {
namespace {

using Texts = std::vector<std::u16string>;

struct Async : ::testing::Test {
  fake::FakePlatform fp;
  Platform platform = fp.platform();
  testing::TestHost th{platform, fp.heap};

  void SetUp() override { TheAsyncSlot().ResetForTests(); }
  Texts Call(const Texts& args) { return th.CallBeforeWorkers(fp.sync, exports::AsynchronousCall, args); }
  void Join() { ASSERT_TRUE(fp.sync.JoinAll()); }
};

// Spins (bounded) until `flag` is set.
bool Await(const std::atomic<bool>& flag) {
  for (int i = 0; i < 10000 && !flag.load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return flag.load();
}

TEST_F(Async, AddressesThatAreNoFunctionStartNothing) {
  for (const Texts& args : {Texts{u"0"}, Texts{u"-3"}, Texts{u"junk"}, Texts{}}) {
    EXPECT_EQ(Call(args), Texts{u"-1"});
  }
  Join();
  EXPECT_TRUE(th.host.Ran().empty());
  EXPECT_FALSE(TheAsyncSlot().busy().IsSet());
}

TEST_F(Async, OneCallAtATimeAlsoFromTheRunningFunction) {
  std::atomic<bool> running{false}, release{false};
  Texts inner;
  th.host.Register(5, [&] {
    inner = th.Call(exports::AsynchronousCall, {u"6"});  // the script thread waits meanwhile
    running = true;
    Await(release);
  });
  EXPECT_EQ(Call({u"5"}), Texts{u"0"});
  ASSERT_TRUE(Await(running));
  EXPECT_EQ(inner, Texts{u"-1"});
  EXPECT_EQ(Call({u"6"}), Texts{u"-1"});
  release = true;
  Join();
  EXPECT_FALSE(TheAsyncSlot().busy().IsSet());
  EXPECT_EQ(Call({u"6"}), Texts{u"0"});
  Join();
  EXPECT_EQ(th.host.Ran(), (std::vector<int>{5, 6}));
}

TEST_F(Async, AThreadThatCannotStartIsAFailureAndLeavesTheFlagClear) {
  fp.sync.failures.FailNth("StartThread", 1, 8);
  EXPECT_EQ(Call({u"4"}), Texts{u"-1"});
  EXPECT_FALSE(TheAsyncSlot().busy().IsSet());
  EXPECT_EQ(Call({u"4"}), Texts{u"0"});
  Join();
  EXPECT_EQ(th.host.Ran(), std::vector<int>{4});
}

}  // namespace
}  // namespace quillet
