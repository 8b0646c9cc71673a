#pragma once
// What the statistics exports and their sender share: the report queue, the locks around the
// configuration and the reports, the count of reports in flight with its finished signal, and
// the finish event of WaitForFinish.
#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/sync.h"

namespace quillet {

// One counted event's report, waiting for the sender.
struct ReportJob {
  Platform platform;
  std::string record;
};

class StatsState {
 public:
  // Makes the locks (and, when it can, the finished-reports signal) on first use; false when
  // the locks cannot be made (no memory): a later call tries again.
  bool MakeLocks(Sync& sync);
  // Held while one report is made and sent, before the library lock. After MakeLocks.
  CriticalSection& reportLock() { return *reportLock_.Peek(); }
  // Guards the script-supplied configuration texts between InstUnInstInit, the records built
  // from them and the sender that reads them, and the finish events. Taken alone or inside the
  // report lock. After MakeLocks.
  CriticalSection& configLock() { return *configLock_.Peek(); }

  // Queues a report and counts it in flight; true when no thread is sending, so the caller
  // must start one (or send itself): the queue is then marked as being drained.
  bool Queue(ReportJob job);
  // The oldest queued report into `job`; false when none is left, which ends the draining.
  bool Next(ReportJob& job);
  // One report is done: the count falls, and the last one sets the finished signal.
  void Done();
  std::int32_t InFlight() const { return inFlight_.load(); }
  // Set when the last report in flight is done; null when it could not be made.
  Event* reportsDone() const { return reportsDone_.Peek(); }

  // The finish event of the latest InstUnInstInit; null before the first.
  Event* finishEvent() const { return finishEvent_.load(); }
  // Makes `fresh` the finish event and releases a wait still on the one it replaces. The
  // replaced events stay open for the process, so a thread still holding one never touches a
  // closed handle. Under the configuration lock.
  void ReplaceFinishEvent(std::unique_ptr<Event> fresh);

  // Forgets everything, as a new process starts. Only with no sender running.
  void ResetForTests();

 private:
  MadeOnce<CriticalSection> reportLock_{1};
  MadeOnce<CriticalSection> configLock_{1};
  MadeOnce<CriticalSection> queueLock_{1};  // guards jobs_ and draining_; taken alone
  MadeOnce<Event> reportsDone_{1};
  std::deque<ReportJob> jobs_;
  bool draining_ = false;  // a thread is sending; it ends only after finding the queue empty
  std::atomic<std::int32_t> inFlight_{0};  // counted events whose report is queued or being sent
  std::atomic<Event*> finishEvent_{nullptr};
  std::vector<std::unique_ptr<Event>> retired_;  // every finish event made, under the configuration lock
};

// The process's state.
StatsState& TheStatsState();

}  // namespace quillet
