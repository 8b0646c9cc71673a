#include "stats/counters.h"

#include <memory>
#include <string>
#include <utility>

#include "frame/exports.h"
#include "frame/finish.h"
#include "stats/report_delivery.h"
#include "stats/stats_state.h"

namespace quillet {
namespace {

constexpr std::size_t kUrlBytes = 1024;
constexpr std::size_t kFieldBytes = 128;
constexpr std::size_t kMoreFieldsBytes = 1024;
constexpr std::uint32_t kWaitStepMs = 500;
constexpr int kMostWaitSteps = 60;

// Makes and sends one report, on the state's kept connection and compressor.
void SendOne(StatsState& state, const ReportJob& job, const ReportTarget& target) {
  try {
    SendStatsReport(job.platform, target.machineId, target.reportUrl, target.appKey, target.sequenceId,
                    job.record.data(), job.record.size(), stdout, &state.connection(), &state.gzip());
  } catch (...) {
    // The exchange's own failure (memory included) ends this report; the next one still goes.
  }
}

// Sends queued reports, oldest first, until the queue is empty. The caller was told to drain
// by StatsState::Queue; finding the queue empty ends that, so a later count starts a sender.
// One thread drains at a time, so reports go out one after another.
void DrainReports() {
  StatsState& state = TheStatsState();
  ReportJob job;
  ReportTarget target;
  while (state.Next(job, target)) {
    SendOne(state, job, target);
    state.Done();
  }
}

}  // namespace

void ReportSender(void*) { DrainReports(); }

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
  StatsState& state = TheStatsState();
  if (!state.MakeLock(sync)) return;
  StatsSettings settings;
  settings.reportUrl = reportUrl;
  settings.appKey = appKey;
  settings.logType = logType;
  settings.productId = productId;
  settings.version = version;
  settings.channelInfo = channelInfo;
  state.Configure(call.platform, settings);
  // Every InstUnInstInit makes a new, unset finish event for WaitForFinish.
  TheFinishSignal().Renew(sync);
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
  StatsState& state = TheStatsState();
  if (!state.MakeLock(sync)) return;
  ReportJob job;
  job.platform = call.platform;
  job.record = state.BaseRecord(call.platform);
  AppendEventFields(job.record, static_cast<std::uint32_t>(operationType), taskId, contentCount,
                    static_cast<std::uint32_t>(contentId1), static_cast<std::uint32_t>(contentId2),
                    static_cast<std::uint32_t>(contentId3), moreFields);

  // Reports go out one by one in the order of the InstUnInstCount calls, however many there
  // are, with one thread for all: a running sender takes this one in its turn.
  if (!state.Queue(std::move(job))) return;
  // Dropping the handle leaves the sender running. When no thread can start, the queue is sent
  // on the script's thread now, so no counted event is dropped unseen.
  if (sync.StartThreadWithStack(ReportSender, nullptr, kSenderStackBytes) == nullptr) DrainReports();
}

void WaitForComplete(Call& call) {
  Sync& sync = *call.platform.sync;
  sync.Sleep(kWaitStepMs);
  StatsState& state = TheStatsState();
  Event* done = state.reportsDone();
  // A signal left from an earlier batch must not end a step early.
  if (done != nullptr) done->Wait(0);
  // Each step ends early when the last report in flight is done.
  for (int step = 1; step < kMostWaitSteps && state.InFlight() != 0; ++step) {
    if (done != nullptr) {
      done->Wait(kWaitStepMs);
    } else {
      sync.Sleep(kWaitStepMs);
    }
  }
}

}  // namespace exports
}  // namespace quillet
