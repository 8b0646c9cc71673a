#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <new>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "frame/exports.h"
#include "frame/finish.h"
#include "identity/mac.h"
#include "platform/fake/fake_platform.h"
#include "support/test_host.h"
#include "stats/counters.h"
#include "stats/encoding.h"
#include "stats/record.h"
#include "stats/stats_state.h"
#include "failing_new.h"
#include "gunzip.h"

namespace quillet {
namespace {

using Texts = std::vector<std::u16string>;

// The counters keep process-wide state; each test starts from a fresh one.
struct Counters : ::testing::Test {
  fake::FakePlatform fp;
  Platform platform = fp.platform();
  testing::TestHost host{platform, fp.heap};

  void SetUp() override {
    TheStatsState().ResetForTests();
    TheFinishSignal().ResetForTests();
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
  EXPECT_EQ(TheStatsState().InFlight(), 0);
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
  // One look at the adapters gave the record's machine facts and every sequence id's MAC tag.
  EXPECT_EQ(fp.adapters.offered.size(), 1u);
  for (const std::string& id : ids) EXPECT_EQ(id.substr(0, 9), "ABorPE1e_");
  // One session and one connection carried the three, and stay for the next report.
  EXPECT_FALSE(ex[0].reused);
  EXPECT_TRUE(ex[1].reused && ex[2].reused);
  EXPECT_EQ(fp.http.Opened(), 2 + 3);
  EXPECT_TRUE(TheStatsState().connection().held());
  TheStatsState().connection().Forget();
  EXPECT_TRUE(fp.http.AllClosedOnce());
}

TEST_F(WithAdapter, WorkerReadsTheConfigurationWhenItStarts) {
  Init(u"http://old.test/report");
  TheStatsState().lock().Enter();
  Count();
  Init(u"http://new.test/report");
  TheStatsState().lock().Leave();
  ASSERT_TRUE(fp.sync.JoinAll());
  auto ex = fp.http.Exchanges();
  ASSERT_EQ(ex.size(), 1u);
  EXPECT_EQ(ex[0].host, u"new.test");
}

// Without any InstUnInstInit the wait still blocks until a Finished (from another thread here).
TEST_F(Counters, WaitForFinishWithoutInitWaitsForFinished) {
  std::thread finisher;
  fp.sync.SetBeforeThreadWait([&] {
    finisher = std::thread([&] { testing::TestHost(platform, fp.heap).Run(exports::Finished, EntryKind::SkipEntry); });
  });
  Run(exports::WaitForFinish);
  finisher.join();
  EXPECT_EQ(TheFinishSignal().Current(fp.sync)->Wait(0), kWaitTimeout);
}

TEST_F(Counters, FinishedBeforeTheWaitReleasesOneWait) {
  Init();
  Run(exports::Finished);
  Run(exports::Finished);
  Run(exports::WaitForFinish);  // returns at once: the event was set
  EXPECT_EQ(TheFinishSignal().Current(fp.sync)->Wait(0), kWaitTimeout);  // auto-reset: the second set was not kept
}

TEST_F(Counters, SecondInitGivesANewUnsetEventAndReleasesTheOld) {
  Init();
  Event* first = TheFinishSignal().Current(fp.sync);
  Init();
  EXPECT_NE(TheFinishSignal().Current(fp.sync), first);
  EXPECT_EQ(TheFinishSignal().Current(fp.sync)->Wait(0), kWaitTimeout);
  EXPECT_EQ(first->Wait(0), kWaitObject0);
}

TEST_F(Counters, WaitForCompleteWithNothingInFlightSleepsOnce) {
  Run(exports::WaitForComplete);
  EXPECT_EQ(fp.sync.SleepCalls(), 1u);
  EXPECT_EQ(fp.sync.SleptMs(), 500u);
}

TEST_F(Counters, WaitForCompleteGivesAStuckReportThirtySeconds) {
  Init();
    fp.sync.SetMaxRealEventWaitMs(1);
  TheStatsState().lock().Enter();  // the sender cannot start its report
  Count();
  Run(exports::WaitForComplete);
  // The 0.5 s minimum, then 59 steps of 0.5 s that no finished report cut short.
  EXPECT_EQ(fp.sync.SleepCalls(), 1u);
  EXPECT_EQ(fp.sync.SleptMs() + fp.sync.EventTimedOutMs(), 30000u);
  EXPECT_EQ(TheStatsState().InFlight(), 1);
  TheStatsState().lock().Leave();
  ASSERT_TRUE(fp.sync.JoinAll());
  EXPECT_EQ(TheStatsState().InFlight(), 0);
}

TEST_F(Counters, CountPopsAllSevenWhateverTheContentCount) {
  Init();
  for (const char16_t* count : {u"0", u"1", u"2", u"3", u"4"}) Count(u"1", count);
  ASSERT_TRUE(fp.sync.JoinAll());
  EXPECT_EQ(TheStatsState().InFlight(), 0);
}

TEST_F(Counters, EventBeforeAnyInitSendsNothing) {
  Count();
  Run(exports::WaitForComplete);
  ASSERT_TRUE(fp.sync.JoinAll());
  EXPECT_EQ(fp.http.Opened(), 0);
  EXPECT_NE(TheStatsState().reportsDone(), nullptr);  // the locks and signal were made for the worker all the same
}

TEST_F(WithAdapter, WhenNoSenderCanStartTheScriptThreadSends) {
  Init(u"http://stats.test/report");
  fp.sync.failures.FailNth("StartThreadWithStack", 1, 8);
  Count(u"1");
  // Sent before InstUnInstCount returned, on the script's thread: nothing left in flight.
  EXPECT_EQ(fp.http.Exchanges().size(), 1u);
  EXPECT_EQ(TheStatsState().InFlight(), 0);
  EXPECT_EQ(fp.sync.Started(), 0);
  Count(u"2");  // a sender starts again for the next one
  ASSERT_TRUE(fp.sync.JoinAll());
  auto ex = fp.http.Exchanges();
  ASSERT_EQ(ex.size(), 2u);
  EXPECT_NE(testing_support::Gunzip(ex[1].body).value_or("").find("`op_type=2`"), std::string::npos);
  EXPECT_EQ(fp.sync.Started(), 1);
  EXPECT_EQ(TheStatsState().InFlight(), 0);
}

TEST_F(WithAdapter, EveryEventIsSentInCountingOrderByOneSmallThread) {
  Init(u"http://stats.test/report");
  constexpr int kEvents = 60;
  TheStatsState().lock().Enter();  // the events pile up while the first report waits for the lock
  for (int i = 1; i <= kEvents; ++i) {
    host.Push(u"sentinel");
    std::u16string id = std::u16string(u"1") + static_cast<char16_t>(u'0' + i / 10) + static_cast<char16_t>(u'0' + i % 10);
    EXPECT_EQ(host.Call(exports::InstUnInstCount, {u"1", u"task", u"1", id, u"0", u"0", u""}), Texts{u"sentinel"});
  }
  EXPECT_EQ(TheStatsState().InFlight(), kEvents);
  TheStatsState().lock().Leave();
  Run(exports::WaitForComplete);
  ASSERT_TRUE(fp.sync.JoinAll());
  auto ex = fp.http.Exchanges();
  ASSERT_EQ(ex.size(), static_cast<std::size_t>(kEvents));
  for (int i = 1; i <= kEvents; ++i) {
    std::string record = testing_support::Gunzip(ex[i - 1].body).value_or("<not gzip>");
    std::string want = "`con_1_id=" + std::to_string(100 + i) + "`";
    EXPECT_NE(record.find(want), std::string::npos) << "report " << i << ": " << record;
  }
  EXPECT_EQ(fp.sync.PeakRunning(), 1);
  EXPECT_LE(fp.sync.lastStackBytes.load(), 256u * 1024u);
  EXPECT_EQ(TheStatsState().InFlight(), 0);
}

TEST_F(WithAdapter, EveryArgumentIsTakenWhateverAllocationFails) {
  // A pop that gave up part-way would leave the rest of the arguments to the script's later pops.
  Init(u"http://stats.test/report");
  const struct {
    ExportLogic logic;
    Texts args;
  } calls[] = {
      {exports::InstUnInstInit, {u"http://stats.test/report", u"appkey", u"install", u"42", u"1.2.3", u"channel"}},
      {exports::InstUnInstCount, {u"1", u"task", u"1", u"5", u"0", u"0", u"extra=text"}},
  };
  for (const auto& c : calls) {
    bool hit = true;
    for (int nth = 1; hit && nth < 200; ++nth) {
      host.Push(u"sentinel");
      host.PushArgs(c.args);
      {
        testing::FailingAllocation failing(nth);
        host.Run(c.logic);
        ASSERT_TRUE(fp.sync.JoinAll());
        hit = failing.Hit();
      }
      EXPECT_EQ(host.Drain(), Texts{u"sentinel"}) << "allocation " << nth;
    }
    EXPECT_FALSE(hit) << "an allocation failed on every run";
  }
}

// The fake's threads and locks, with a hook run after the first sleep.
class AfterFirstSleep : public Sync {
 public:
  AfterFirstSleep(Sync& real, std::function<void()> then) : real_(real), then_(std::move(then)) {}
  std::unique_ptr<CriticalSection> NewCriticalSection() override { return real_.NewCriticalSection(); }
  std::unique_ptr<Event> NewEvent(bool manualReset, bool set) override { return real_.NewEvent(manualReset, set); }
  std::unique_ptr<Thread> StartThread(ThreadProc proc, void* arg) override { return real_.StartThread(proc, arg); }
  std::unique_ptr<Thread> StartThreadWithStack(ThreadProc proc, void* arg, std::uint32_t bytes) override {
    return real_.StartThreadWithStack(proc, arg, bytes);
  }
  void Sleep(std::uint32_t ms) override {
    real_.Sleep(ms);
    if (then_) std::exchange(then_, nullptr)();
  }
  std::uint32_t CurrentThreadId() override { return real_.CurrentThreadId(); }
  std::unique_ptr<Mailbox> NewMailbox(MailReceiver& receiver) override { return real_.NewMailbox(receiver); }
  std::uint32_t WaitDispatching(Event* const* events, std::uint32_t count, std::uint32_t ms) override {
    return real_.WaitDispatching(events, count, ms);
  }
  PageId CurrentPage() override { return real_.CurrentPage(); }
  bool PageAlive(PageId page) override { return real_.PageAlive(page); }

 private:
  Sync& real_;
  std::function<void()> then_;
};

TEST_F(WithAdapter, WaitForCompleteIsWokenByTheLastReport) {
  Init(u"http://stats.test/report");
  TheStatsState().lock().Enter();  // the report can start only once the 0.5 s minimum is over
  AfterFirstSleep sync(fp.sync, [] { TheStatsState().lock().Leave(); });
  Platform p = platform;
  p.sync = &sync;
  testing::TestHost h(p, fp.heap);
  h.PushArgs({u"1", u"task", u"1", u"5", u"0", u"0", u""});
  h.Run(exports::InstUnInstCount);
  h.Run(exports::WaitForComplete);
  // After the minimum, the wait was on the finished-reports signal, not on further sleeps.
  EXPECT_EQ(fp.sync.SleepCalls(), 1u);
  EXPECT_GE(fp.sync.EventTimeouts() + fp.sync.EventWakes(), 1u);
  EXPECT_EQ(TheStatsState().InFlight(), 0);
  ASSERT_TRUE(fp.sync.JoinAll());
  EXPECT_EQ(fp.http.Exchanges().size(), 1u);
}

// Adapters that run out of memory on one chosen call, as an allocation inside the
// enumeration would.
class AdaptersOutOfMemoryOnce : public Adapters {
 public:
  AdaptersOutOfMemoryOnce(Adapters& real, int failingCall) : real_(real), failingCall_(failingCall) {}
  std::uint32_t GetAdaptersAddresses(std::uint32_t family, std::uint32_t flags, void* buffer, std::uint32_t& bytes,
                                     const AdapterRecord*& first) override {
    if (++calls == failingCall_) throw std::bad_alloc();
    return real_.GetAdaptersAddresses(family, flags, buffer, bytes, first);
  }
  std::atomic<int> calls{0};

 private:
  Adapters& real_;
  int failingCall_;
};

TEST_F(WithAdapter, GatheringThatRunsOutOfMemoryLeavesTheLockFreeAndIsTriedAgain) {
  // Call 1 gathers the machine facts at InstUnInstInit; the first count gathers them again.
  AdaptersOutOfMemoryOnce adapters(fp.adapters, 1);
  Platform p = platform;
  p.adapters = &adapters;
  testing::TestHost h(p, fp.heap);
  h.PushArgs({u"http://stats.test/report", u"appkey", u"install", u"42", u"1.2.3", u"channel"});
  h.Run(exports::InstUnInstInit);
  for (const char16_t* op : {u"1", u"2"}) {
    h.PushArgs({op, u"task", u"1", u"5", u"0", u"0", u""});
    h.Run(exports::InstUnInstCount);
    // Each report comes from its own sender thread: a lock left held would stop it for ever.
    ASSERT_TRUE(fp.sync.JoinAll(5000)) << "the lock was left held";
  }
  EXPECT_EQ(adapters.calls.load(), 2);  // once for the failed gathering, once for good
  auto ex = fp.http.Exchanges();
  ASSERT_EQ(ex.size(), 2u);
  EXPECT_EQ(Field(ex[0].object, u"app"), "appkey");  // the settings were kept
  EXPECT_NE(testing_support::Gunzip(ex[1].body).value_or("").find("`op_type=2`"), std::string::npos);
  EXPECT_EQ(TheStatsState().InFlight(), 0);
  EXPECT_EQ(h.Depth(), 0u);
}

// A clock whose first system-time read, made while InstUnInstCount builds its record, runs
// `during` first.
class RunsWhileTheRecordIsBuilt : public TimeSource {
 public:
  RunsWhileTheRecordIsBuilt(TimeSource& real, std::function<void()> during) : real_(real), during_(std::move(during)) {}
  bool SystemFileTime(std::uint64_t& fileTime) override {
    if (!fired_.exchange(true)) during_();
    return real_.SystemFileTime(fileTime);
  }
  std::uint32_t TickCount() override { return real_.TickCount(); }

 private:
  TimeSource& real_;
  std::function<void()> during_;
  std::atomic<bool> fired_{false};
};

TEST_F(WithAdapter, AnInitFromAnotherThreadWaitsUntilTheRecordIsBuilt) {
  Init(u"http://stats.test/report");
  // The other thread's export uses a stack and heap of its own.
  fake::FakeHeap otherHeap;
  Platform otherPlatform = platform;
  otherPlatform.heap = &otherHeap;
  testing::TestHost other(otherPlatform, otherHeap);
  std::thread initThread;
  std::atomic<bool> initDone{false};
  bool ranDuringTheBuild = false;
  RunsWhileTheRecordIsBuilt clock(fp.time, [&] {
    initThread = std::thread([&] {
      other.PushArgs({u"http://stats.test/report", u"appkey", u"uninstall", u"99", u"9.9.9", u"other"});
      other.Run(exports::InstUnInstInit);
      initDone = true;
    });
    // Time enough for it to run through, unless the state's lock holds it back.
    for (int i = 0; i < 100 && !initDone; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ranDuringTheBuild = initDone;
  });
  Platform p = platform;
  p.time = &clock;
  testing::TestHost h(p, fp.heap);
  h.PushArgs({u"1", u"task", u"1", u"5", u"0", u"0", u""});
  h.Run(exports::InstUnInstCount);
  initThread.join();
  ASSERT_TRUE(fp.sync.JoinAll());
  EXPECT_FALSE(ranDuringTheBuild);
  auto ex = fp.http.Exchanges();
  ASSERT_EQ(ex.size(), 1u);
  std::string record = testing_support::Gunzip(ex[0].body).value_or("<not gzip>");
  EXPECT_EQ(record.rfind("lt=install`", 0), 0u) << record;
  EXPECT_NE(record.find("`ver=1.2.3`pro_id=42`"), std::string::npos) << record;
  EXPECT_NE(record.find("`channel_info=channel`"), std::string::npos) << record;
}

// The fake's threads and locks; the `nth` event made runs `during` first. It tells when a
// thread other than that one has to wait: it sleeps (waiting for something another thread is
// making) or enters a lock that another thread holds. Such a sleep lasts until Release().
class RunsWhileAnEventIsMade : public AfterFirstSleep {
 public:
  RunsWhileAnEventIsMade(Sync& real, int nth, std::function<void()> during)
      : AfterFirstSleep(real, nullptr), real_(real), nth_(nth), during_(std::move(during)) {}
  std::unique_ptr<Event> NewEvent(bool manualReset, bool set) override {
    if (++made_ == nth_) {
      maker_ = std::this_thread::get_id();
      during_();
    }
    std::unique_ptr<Event> event = real_.NewEvent(manualReset, set);
    if (maker_.load() == std::this_thread::get_id()) makersLast_ = event.get();
    return event;
  }
  Event* makersLast() const { return makersLast_.load(); }  // the last event the `nth` one's thread made
  std::unique_ptr<CriticalSection> NewCriticalSection() override {
    return std::make_unique<Watched>(*this, real_.NewCriticalSection());
  }
  void Sleep(std::uint32_t ms) override {
    if (Waits()) {
      std::unique_lock<std::mutex> hold(lock_);
      changed_.wait_for(hold, std::chrono::seconds(10), [&] { return released_; });
    }
    real_.Sleep(ms);
  }
  void Release() {
    std::lock_guard<std::mutex> hold(lock_);
    released_ = true;
    changed_.notify_all();
  }
  // Until another thread had to wait, or `done` is true (bounded); true when one waited.
  bool AnotherWaited(const std::atomic<bool>& done) {
    std::unique_lock<std::mutex> hold(lock_);
    changed_.wait_for(hold, std::chrono::seconds(10), [&] { return waited_ || done.load(); });
    return waited_;
  }
  void Changed() { changed_.notify_all(); }

 private:
  class Watched : public CriticalSection {
   public:
    Watched(RunsWhileAnEventIsMade& sync, std::unique_ptr<CriticalSection> real)
        : sync_(sync), real_(std::move(real)) {}
    void Enter() override {
      if (held_.load() > 0 && owner_.load() != std::this_thread::get_id()) sync_.Waits();
      real_->Enter();
      owner_ = std::this_thread::get_id();
      ++held_;
    }
    void Leave() override {
      if (--held_ == 0) owner_ = std::thread::id();
      real_->Leave();
    }

   private:
    RunsWhileAnEventIsMade& sync_;
    std::unique_ptr<CriticalSection> real_;
    std::atomic<int> held_{0};
    std::atomic<std::thread::id> owner_{};
  };
  bool Waits() {
    if (maker_.load() == std::thread::id() || maker_.load() == std::this_thread::get_id()) return false;
    std::lock_guard<std::mutex> hold(lock_);
    waited_ = true;
    changed_.notify_all();
    return true;
  }
  Sync& real_;
  int nth_;
  std::function<void()> during_;
  std::atomic<int> made_{0};
  std::atomic<std::thread::id> maker_{};
  std::atomic<Event*> makersLast_{nullptr};
  std::mutex lock_;
  std::condition_variable changed_;
  bool waited_ = false;
  bool released_ = false;
};

TEST_F(WithAdapter, InitsFromTwoThreadsRunOneAfterTheOther) {
  // The first InstUnInstInit of the process makes the lock (the first event it makes is the
  // finished-reports signal) and then its finish event. An Init from another thread at either
  // moment must wait for it: two makers of the lock would each use their own, and two Inits at
  // once would change the finish events together.
  for (int nth : {1, 2}) {
    SCOPED_TRACE(nth);
    TheStatsState().ResetForTests();
    TheFinishSignal().ResetForTests();
    fake::FakeHeap otherHeap;
    Platform otherPlatform = platform;
    otherPlatform.heap = &otherHeap;
    testing::TestHost other(otherPlatform, otherHeap);
    std::thread initThread;
    std::atomic<bool> otherDone{false};
    bool ranMeanwhile = false;
    RunsWhileAnEventIsMade* watch = nullptr;
    RunsWhileAnEventIsMade sync(fp.sync, nth, [&] {
      initThread = std::thread([&] {
        other.PushArgs({u"http://second.test/report", u"appkey", u"uninstall", u"99", u"9.9.9", u"other"});
        other.Run(exports::InstUnInstInit);
        otherDone = true;
        watch->Changed();
      });
      // It either has to wait for this thread or runs through.
      ranMeanwhile = !watch->AnotherWaited(otherDone);
    });
    watch = &sync;
    Platform p = platform;
    p.sync = &sync;
    otherPlatform.sync = &sync;
    testing::TestHost h(p, fp.heap);
    h.PushArgs({u"http://first.test/report", u"appkey", u"install", u"42", u"1.2.3", u"channel"});
    h.Run(exports::InstUnInstInit);
    Event* mine = sync.makersLast();  // this Init's finish event
    sync.Release();
    initThread.join();
    EXPECT_FALSE(ranMeanwhile);
    EXPECT_NE(TheFinishSignal().Current(fp.sync), mine) << "the later Init's event is the one kept";
    EXPECT_EQ(mine->Wait(0), kWaitObject0) << "the replaced event is released";
    Count();
    ASSERT_TRUE(fp.sync.JoinAll());
    auto ex = fp.http.Exchanges();
    ASSERT_EQ(ex.size(), static_cast<std::size_t>(nth));
    EXPECT_EQ(ex.back().host, u"second.test");
  }
}

}  // namespace
}  // namespace quillet
