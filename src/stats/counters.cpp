#include "stats/counters.h"

#include <deque>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "frame/exports.h"
#include "stats/encoding.h"
#include "stats/record.h"
#include "stats/report_delivery.h"

namespace quillet {

std::int32_t g_reportsInFlight = 0;
CriticalSection* g_reportLock = nullptr;
std::atomic<Event*> g_finishEvent{nullptr};

namespace {

constexpr std::size_t kUrlBytes = 1024;
constexpr std::size_t kFieldBytes = 128;
constexpr std::size_t kMoreFieldsBytes = 1024;
constexpr std::uint32_t kWaitStepMs = 500;
constexpr int kMostWaitSteps = 60;
constexpr std::uint32_t kFinishWaitMs = 100000000;

// Finish events replaced by a later InstUnInstInit. They stay open for the life of the
// process, so a thread still holding one (waiting, or about to set it) never touches a
// closed handle. Touched only by InstUnInstInit, under the configuration lock.
std::vector<std::unique_ptr<Event>>& RetiredEvents() {
  static auto* events = new std::vector<std::unique_ptr<Event>>();
  return *events;
}

struct ReportJob {
  Platform platform;
  std::string record;
};

// The reports counted and not sent yet, oldest first. One thread at a time drains it (the
// sender, or the script's thread when no sender can start), so reports go out one by one in
// the order of the InstUnInstCount calls, however many there are, with one thread for all.
struct ReportQueue {
  std::deque<ReportJob> jobs;
  bool draining = false;  // a thread is sending; it ends only after finding the queue empty
};

// Never destroyed, like the locks: a sender cut off at process end may still use it.
ReportQueue& Queue() {
  static auto* queue = new ReportQueue();
  return *queue;
}

// Guards the script-supplied StatsConfig texts between InstUnInstInit, the records built from
// them and the sender that reads them, so a new configuration never changes a string while
// another thread copies it. Made with g_reportLock and, like it, never deleted. Taken alone or
// inside g_reportLock.
CriticalSection* g_configLock = nullptr;
// Guards Queue(); taken alone, never while another lock is held or taken.
CriticalSection* g_queueLock = nullptr;
// Set when the last report in flight is done, so WaitForComplete returns then rather than at
// its next poll. Null when it could not be made (the wait then polls; a later count tries
// again, while a sender may be reading it); never deleted.
std::atomic<Event*> g_reportsDone{nullptr};

// Set once the locks below exist; the creation flag goes from 0 to 1 by an interlocked exchange,
// so one thread makes them even when the first InstUnInstInit and InstUnInstCount come from two
// threads at once; the other waits in short sleeps.
std::int32_t g_locksCreating = 0;
std::atomic<bool> g_locksMade{false};

// Makes the finished-reports signal unless another thread's came first.
void MakeReportsDone(Sync& sync) {
  Event* made = sync.NewEvent(false, false).release();
  Event* none = nullptr;
  if (!g_reportsDone.compare_exchange_strong(none, made)) delete made;
}

void EnsureReportLock(Sync& sync) {
  while (!g_locksMade.load(std::memory_order_acquire)) {
    if (sync.Exchange(&g_locksCreating, 1) == 1) {
      sync.Sleep(1);
      continue;
    }
    if (g_locksMade.load(std::memory_order_acquire)) break;
    try {
      if (g_reportLock == nullptr) g_reportLock = sync.NewCriticalSection().release();
      if (g_configLock == nullptr) g_configLock = sync.NewCriticalSection().release();
      if (g_queueLock == nullptr) g_queueLock = sync.NewCriticalSection().release();
      MakeReportsDone(sync);
    } catch (...) {
      // Out of memory: a later call tries again rather than leave every waiter asleep.
      sync.Exchange(&g_locksCreating, 0);
      throw;
    }
    g_locksMade.store(true, std::memory_order_release);
    return;
  }
  if (g_reportsDone.load() == nullptr) MakeReportsDone(sync);
}

struct ReportTarget {
  std::string machineId, reportUrl, appKey;
};

ReportTarget ReadTarget(const Platform& platform) {
  ScopedLock hold(*g_configLock);
  const StatsConfig& config = GetStatsConfig(platform);
  return ReportTarget{config.machineId, config.reportUrl, config.appKey};
}

std::int32_t ReportsInFlight() { return *static_cast<volatile const std::int32_t*>(&g_reportsInFlight); }

// Makes and sends one report. The URL and key are read now, not when the event was counted.
void SendOne(const ReportJob& job) {
  try {
    ScopedLock hold(*g_reportLock);
    std::string sequenceId;
    MakeSequenceId(job.platform, sequenceId);
    ReportTarget target = ReadTarget(job.platform);
    SendStatsReport(job.platform, target.machineId, target.reportUrl, target.appKey, sequenceId, job.record.data(),
                    job.record.size());
  } catch (...) {
    // The exchange's own failure (memory included) ends this report; the next one still goes.
  }
}

// Sends queued reports until the queue is empty. The caller has set `draining`; this clears it,
// under the queue lock, when it finds nothing left, so a later count knows to start a sender.
void DrainReports() {
  ReportQueue& queue = Queue();
  for (;;) {
    ReportJob job;
    {
      ScopedLock hold(*g_queueLock);
      if (queue.jobs.empty()) {
        queue.draining = false;
        return;
      }
      job = std::move(queue.jobs.front());
      queue.jobs.pop_front();
    }
    SendOne(job);
    Sync& sync = *job.platform.sync;
    Event* done = g_reportsDone.load();
    if (sync.Decrement(&g_reportsInFlight) == 0 && done != nullptr) done->Set();
  }
}

}  // namespace

void ReportSender(void*) { DrainReports(); }

void ResetCountersForTests() {
  g_finishEvent.store(nullptr);
  g_reportsInFlight = 0;
  Queue().jobs.clear();
  Queue().draining = false;
  delete g_reportsDone.exchange(nullptr);  // a fresh one, of the next test's fake, is made on next use
  for (CriticalSection** lock : {&g_reportLock, &g_configLock, &g_queueLock}) {
    delete *lock;
    *lock = nullptr;
  }
  g_locksCreating = 0;
  g_locksMade.store(false);
}

namespace exports {

void InstUnInstInit(Call& call) {
  char reportUrl[kUrlBytes] = {};
  char appKey[kFieldBytes] = {};
  char logType[kFieldBytes] = {};
  char version[kFieldBytes] = {};
  char channelInfo[kFieldBytes] = {};
  call.stack.popstringA(reportUrl);
  call.stack.popstringA(appKey);
  call.stack.popstringA(logType);
  int productId = call.stack.popint();
  call.stack.popstringA(version);
  call.stack.popstringA(channelInfo);

  Sync& sync = *call.platform.sync;
  EnsureReportLock(sync);
  // One InstUnInstInit at a time, also beside one from a script callback on another thread: the
  // finish event and the retired ones change here, and the settings a record is built from.
  ScopedLock hold(*g_configLock);
  std::unique_ptr<Event> event = sync.NewEvent(false, false);
  if (event != nullptr) {
    Event* fresh = event.get();
    RetiredEvents().push_back(std::move(event));  // kept first, so the pointer never dangles
    Event* previous = g_finishEvent.exchange(fresh);
    // A wait still on the replaced event is released rather than left for its day-long bound.
    if (previous != nullptr) previous->Set();
  }
  StatsConfig& config = GetStatsConfig(call.platform);
  config.reportUrl = reportUrl;
  config.appKey = appKey;
  config.logType = logType;
  config.productId = productId;
  config.version = version;
  config.channelInfo = channelInfo;
}

void InstUnInstCount(Call& call) {
  char taskId[kFieldBytes] = {};
  char moreFields[kMoreFieldsBytes] = {};
  int operationType = call.stack.popint();
  call.stack.popstringA(taskId);
  int contentCount = call.stack.popint();
  int contentId1 = call.stack.popint();
  int contentId2 = call.stack.popint();
  int contentId3 = call.stack.popint();
  call.stack.popstringA(moreFields);

  Sync& sync = *call.platform.sync;
  EnsureReportLock(sync);
  ReportJob job;
  job.platform = call.platform;
  {
    // InstUnInstInit may run at the same time from a script callback on another thread.
    ScopedLock hold(*g_configLock);
    job.record = BuildStatsRecord(call.platform, GetStatsConfig(call.platform));
  }
  AppendEventFields(job.record, static_cast<std::uint32_t>(operationType), taskId, contentCount,
                    static_cast<std::uint32_t>(contentId1), static_cast<std::uint32_t>(contentId2),
                    static_cast<std::uint32_t>(contentId3), moreFields);

  bool startSender = false;
  {
    ScopedLock hold(*g_queueLock);
    ReportQueue& queue = Queue();
    queue.jobs.push_back(std::move(job));
    sync.Increment(&g_reportsInFlight);
    startSender = !queue.draining;
    queue.draining = true;
  }
  if (!startSender) return;  // the running sender takes it in its turn
  // Dropping the handle leaves the sender running. When no thread can start, the queue is sent
  // on the script's thread now, so no counted event is dropped unseen.
  if (sync.StartThreadWithStack(ReportSender, nullptr, kSenderStackBytes) == nullptr) DrainReports();
}

void WaitForComplete(Call& call) {
  Sync& sync = *call.platform.sync;
  sync.Sleep(kWaitStepMs);
  Event* done = g_reportsDone.load();
  // A signal left from an earlier batch must not end a step early.
  if (done != nullptr) done->Wait(0);
  // Each step ends early when the last report in flight is done.
  for (int step = 1; step < kMostWaitSteps && ReportsInFlight() != 0; ++step) {
    if (done != nullptr) {
      done->Wait(kWaitStepMs);
    } else {
      sync.Sleep(kWaitStepMs);
    }
  }
}

void WaitForFinish(Call&) {
  Event* event = g_finishEvent.load();
  if (event != nullptr) event->Wait(kFinishWaitMs);
}

void Finished(Call&) {
  Event* event = g_finishEvent.load();
  if (event != nullptr) event->Set();
}

}  // namespace exports
}  // namespace quillet
