#include <gtest/gtest.h>

#include <set>

#include <string>
#include <vector>

#include "frame/exports.h"
#include "identity/mac.h"
#include "platform/fake/fake_platform.h"
#include "platform/fake/test_host.h"
#include "stats/counters.h"
#include "stats/encoding.h"
#include "stats/record.h"
#include "gunzip.h"

namespace quillet {
namespace {

using Texts = std::vector<std::u16string>;

// The counters keep process-wide state; each test starts from a fresh one.
struct Counters : ::testing::Test {
  fake::FakePlatform fp;
  Platform platform = fp.platform();
  fake::TestHost host{platform, fp.heap};

  void SetUp() override {
    ResetCountersForTests();
    ResetStatsConfigForTests();
    ResetReportEncodingForTests();
  }

  void Init(const std::u16string& url = u"http://127.0.0.1:9/report") {
    host.Push(u"sentinel");
    EXPECT_EQ(host.Call(exports::InstUnInstInit, {url, u"appkey", u"install", u"42", u"1.2.3", u"channel"}),
              Texts{u"sentinel"});
  }
  void Count(const std::u16string& op = u"1", const std::u16string& count = u"3") {
    host.Push(u"sentinel");
    EXPECT_EQ(host.Call(exports::InstUnInstCount, {op, u"task", count, u"5", u"6", u"7", u"x=y"}),
              Texts{u"sentinel"});
  }
  void Run(ExportLogic logic) {
    host.Push(u"sentinel");
    EXPECT_EQ(host.Call(logic, {}), Texts{u"sentinel"});
  }
};

// A machine with one physical adapter, so reports carry a machine id and get sent.
struct WithAdapter : Counters {
  void SetUp() override {
    Counters::SetUp();
    fp.adapters.Add(std::string("{A}"), {0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e});
    std::u16string entry = std::u16string(kNetworkClassKey) + u"\\0000";
    fp.registry.SetString(entry, u"NetCfgInstanceId", u"{A}");
    fp.registry.SetDword(entry, u"Characteristics", 4);
    fp.time.tickStep = 1;
  }
  static std::string Field(const std::u16string& object, const std::u16string& key) {
    std::size_t at = object.find(u"&" + key + u"=");
    if (at == std::u16string::npos) at = object.find(u"?" + key + u"=");
    if (at == std::u16string::npos) return "";
    std::size_t start = at + key.size() + 2;
    std::size_t end = object.find(u'&', start);
    std::u16string v = object.substr(start, end == std::u16string::npos ? std::u16string::npos : end - start);
    return std::string(v.begin(), v.end());
  }
};

TEST_F(WithAdapter, ThreeEventsGiveThreeReportsWithTheirOwnIds) {
  Init(u"http://stats.test/report");
  for (int i = 0; i < 3; ++i) {
    fake::FakeResponse ok;
    ok.body = "retmsg=succ";
    fp.http.Answer(ok);
  }
  Count(u"1");
  Count(u"2");
  Count(u"3");
  Run(exports::WaitForComplete);
  ASSERT_TRUE(fp.sync.JoinAll());
  EXPECT_EQ(g_reportsInFlight, 0);
  auto ex = fp.http.Exchanges();
  ASSERT_EQ(ex.size(), 3u);
  std::set<std::string> ids, ops;
  for (const auto& e : ex) {
    EXPECT_EQ(e.host, u"stats.test");
    EXPECT_EQ(e.verb, u"POST");
    EXPECT_EQ(Field(e.object, u"app"), "appkey");
    EXPECT_EQ(Field(e.object, u"uuid"), "7598b725a578ee13656d280b6520f326");  // MD5 of "001A2B3C4D5E"
    ids.insert(Field(e.object, u"vno"));
    std::string record = testing_support::Gunzip(e.body).value_or("<not gzip>");
    EXPECT_EQ(record.rfind("lt=install`", 0), 0u) << record;
    std::size_t op = record.find("`op_type=");
    ASSERT_NE(op, std::string::npos);
    ops.insert(record.substr(op + 9, 1));
    EXPECT_NE(record.find("`con_ids=5_6_7`con_1_id=5`con_2_id=6`con_3_id=7`task_id=task`x=y"), std::string::npos);
  }
  EXPECT_EQ(ids.size(), 3u);
  EXPECT_EQ(ops, (std::set<std::string>{"1", "2", "3"}));
  EXPECT_TRUE(fp.http.AllClosedOnce());
}

TEST_F(WithAdapter, WorkerReadsTheConfigurationWhenItStarts) {
  Init(u"http://old.test/report");
  g_reportLock->Enter();
  Count();
  Init(u"http://new.test/report");
  g_reportLock->Leave();
  ASSERT_TRUE(fp.sync.JoinAll());
  auto ex = fp.http.Exchanges();
  ASSERT_EQ(ex.size(), 1u);
  EXPECT_EQ(ex[0].host, u"new.test");
}

TEST_F(Counters, WaitForFinishBeforeAnyInitReturnsAtOnce) {
  ASSERT_EQ(g_finishEvent.load(), nullptr);
  Run(exports::Finished);
  Run(exports::WaitForFinish);
}

TEST_F(Counters, FinishedBeforeTheWaitReleasesOneWait) {
  Init();
  Run(exports::Finished);
  Run(exports::Finished);
  Run(exports::WaitForFinish);  // returns at once: the event was set
  EXPECT_EQ(g_finishEvent.load()->Wait(0), kWaitTimeout);  // auto-reset: the second set was not kept
}

TEST_F(Counters, SecondInitGivesANewUnsetEventAndReleasesTheOld) {
  Init();
  Event* first = g_finishEvent.load();
  Init();
  EXPECT_NE(g_finishEvent.load(), first);
  EXPECT_EQ(g_finishEvent.load()->Wait(0), kWaitTimeout);
  EXPECT_EQ(first->Wait(0), kWaitObject0);
}

TEST_F(Counters, WaitForCompleteWithNothingInFlightSleepsOnce) {
  Run(exports::WaitForComplete);
  EXPECT_EQ(fp.sync.SleepCalls(), 1u);
  EXPECT_EQ(fp.sync.SleptMs(), 500u);
}

TEST_F(Counters, WaitForCompleteGivesAStuckReportThirtySeconds) {
  Init();
  ASSERT_NE(g_reportLock, nullptr);
  g_reportLock->Enter();  // the worker cannot start its report
  Count();
  Run(exports::WaitForComplete);
  EXPECT_EQ(fp.sync.SleepCalls(), 60u);
  EXPECT_EQ(fp.sync.SleptMs(), 30000u);
  EXPECT_EQ(g_reportsInFlight, 1);
  g_reportLock->Leave();
  ASSERT_TRUE(fp.sync.JoinAll());
  EXPECT_EQ(g_reportsInFlight, 0);
}

TEST_F(Counters, CountPopsAllSevenWhateverTheContentCount) {
  Init();
  for (const char16_t* count : {u"0", u"1", u"2", u"3", u"4"}) Count(u"1", count);
  ASSERT_TRUE(fp.sync.JoinAll());
  EXPECT_EQ(g_reportsInFlight, 0);
}

TEST_F(Counters, EventBeforeAnyInitSendsNothing) {
  Count();
  Run(exports::WaitForComplete);
  ASSERT_TRUE(fp.sync.JoinAll());
  EXPECT_EQ(fp.http.Opened(), 0);
  EXPECT_NE(g_reportLock, nullptr);  // made for the worker all the same
}

TEST_F(Counters, WorkerThatCannotStartIsNotCounted) {
  Init();
  fp.sync.failures.FailNth("StartThread", 1, 8);
  Count();
  EXPECT_EQ(g_reportsInFlight, 0);
  Run(exports::WaitForComplete);
  EXPECT_EQ(fp.sync.SleepCalls(), 1u);
}

}  // namespace
}  // namespace quillet
