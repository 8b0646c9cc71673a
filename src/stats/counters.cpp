#include "stats/counters.h"

#include <memory>
#include <string>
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
constexpr std::size_t kExtraBytes = 1024;
constexpr std::uint32_t kWaitStepMs = 500;
constexpr int kMostWaitSteps = 60;
constexpr std::uint32_t kFinishWaitMs = 100000000;

// Finish events replaced by a later InstUnInstInit. They stay open for the life of the
// process, so a thread still holding one (waiting, or about to set it) never touches a
// closed handle. Touched only by InstUnInstInit, on the script's thread.
std::vector<std::unique_ptr<Event>>& RetiredEvents() {
  static auto* events = new std::vector<std::unique_ptr<Event>>();
  return *events;
}

struct ReportJob {
  Platform platform;
  std::string record;
};

// Guards the script-supplied StatsConfig texts between InstUnInstInit and the workers that
// read them, so a new configuration never changes a string while a worker copies it. Made
// with g_reportLock and, like it, never deleted. Taken alone or inside g_reportLock.
CriticalSection* g_configLock = nullptr;

void EnsureReportLock(Sync& sync) {
  if (g_reportLock == nullptr) g_reportLock = sync.NewCriticalSection().release();
  if (g_configLock == nullptr) g_configLock = sync.NewCriticalSection().release();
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

}  // namespace

void ReportWorker(void* arg) {
  std::unique_ptr<ReportJob> job(static_cast<ReportJob*>(arg));
  Sync& sync = *job->platform.sync;
  try {
    ScopedLock hold(*g_reportLock);
    std::string sequenceId;
    MakeSequenceId(job->platform, sequenceId);
    ReportTarget target = ReadTarget(job->platform);
    SendStatsReport(job->platform, target.machineId, target.reportUrl, target.appKey, sequenceId,
                    job->record.data(), job->record.size());
  } catch (...) {
    // A report that cannot be made is lost; nothing may escape a thread procedure.
  }
  job.reset();
  sync.Decrement(&g_reportsInFlight);
}

void ResetCountersForTests() {
  g_finishEvent.store(nullptr);
  g_reportsInFlight = 0;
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
  std::unique_ptr<Event> event = sync.NewEvent(false, false);
  if (event != nullptr) {
    Event* fresh = event.get();
    RetiredEvents().push_back(std::move(event));  // kept first, so the pointer never dangles
    Event* previous = g_finishEvent.exchange(fresh);
    // A wait still on the replaced event is released rather than left for its day-long bound.
    if (previous != nullptr) previous->Set();
  }
  EnsureReportLock(sync);

  StatsConfig& config = GetStatsConfig(call.platform);
  ScopedLock hold(*g_configLock);
  config.reportUrl = reportUrl;
  config.appKey = appKey;
  config.logType = logType;
  config.productId = productId;
  config.version = version;
  config.channelInfo = channelInfo;
}

void InstUnInstCount(Call& call) {
  char taskId[kFieldBytes] = {};
  char extra[kExtraBytes] = {};
  int operationType = call.stack.popint();
  call.stack.popstringA(taskId);
  int contentCount = call.stack.popint();
  int contentId1 = call.stack.popint();
  int contentId2 = call.stack.popint();
  int contentId3 = call.stack.popint();
  call.stack.popstringA(extra);

  Sync& sync = *call.platform.sync;
  auto job = std::make_unique<ReportJob>();
  job->platform = call.platform;
  job->record = BuildStatsRecord(call.platform, GetStatsConfig(call.platform));
  AppendEventFields(job->record, static_cast<std::uint32_t>(operationType), taskId, contentCount,
                    static_cast<std::uint32_t>(contentId1), static_cast<std::uint32_t>(contentId2),
                    static_cast<std::uint32_t>(contentId3), extra);

  EnsureReportLock(sync);
  sync.Increment(&g_reportsInFlight);
  std::unique_ptr<Thread> worker = sync.StartThread(ReportWorker, job.get());
  if (worker == nullptr) {
    sync.Decrement(&g_reportsInFlight);
    return;  // the record goes with the job
  }
  job.release();  // the worker owns it now; dropping `worker` only closes the thread handle
}

void WaitForComplete(Call& call) {
  Sync& sync = *call.platform.sync;
  sync.Sleep(kWaitStepMs);
  for (int slept = 1; slept < kMostWaitSteps && ReportsInFlight() != 0; ++slept) sync.Sleep(kWaitStepMs);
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
