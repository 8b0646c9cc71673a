#pragma once
// What the statistics exports and their sender share, with its one lock: the script's settings
// and the machine facts, the sequence-id clock, the report queue, the count of reports in flight
// with its finished signal, and the sender's kept connection and compressor.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "http/exchange.h"
#include "platform/platform.h"
#include "platform/sync.h"
#include "stats/encoding.h"
#include "stats/record.h"

namespace quillet {

// One counted event's report, waiting for the sender.
struct ReportJob {
  Platform platform;
  std::string record;
};

// What a report is sent with, read when its turn comes (not when its event was counted).
struct ReportTarget {
  std::string machineId, reportUrl, appKey, sequenceId;
};

class StatsState {
 public:
  // Makes the lock (and, when it can, the finished-reports signal) on first use; false when the
  // lock cannot be made (no memory): a later call tries again.
  bool MakeLock(Sync& sync);

  // The script's settings of InstUnInstInit, and the machine facts gathered on first use.
  void Configure(const Platform& platform, const StatsSettings& settings);
  // The record's part shared by every event, from the settings as they are now.
  std::string BaseRecord(const Platform& platform);
  // The settings and machine facts as they are now (gathered on first use).
  StatsConfig Config(const Platform& platform);

  // Queues a report and counts it in flight; true when no thread is sending, so the caller
  // must start one (or send itself): the queue is then marked as being drained.
  bool Queue(ReportJob job);
  // The oldest queued report into `job`, with its target: the settings as they are now and a
  // new sequence id. False when none is left, which ends the draining.
  bool Next(ReportJob& job, ReportTarget& target);
  // One report is done: the count falls, and the last one sets the finished signal.
  void Done();
  std::int32_t InFlight() const { return inFlight_.load(); }
  // Guards all but the counts, the kept connection and the compressor; held only briefly,
  // never across the network. After MakeLock.
  CriticalSection& lock() { return *lock_.Peek(); }
  // Set when the last report in flight is done; null when it could not be made.
  Event* reportsDone() const { return reportsDone_.Peek(); }
  // The session and connection the reports go out on; only the thread that drains the queue
  // touches it, so it needs no lock.
  KeptConnection& connection() { return connection_; }
  // The compressor of the report bodies, likewise the draining thread's; its memory goes back
  // when the queue is drained.
  GzipStreams& gzip() { return gzip_; }

  // Forgets everything, as a new process starts. Only with no sender running.
  void ResetForTests();

 private:
  // Under lock_.
  const StatsConfig& Gathered(const Platform& platform);

  MadeOnce<CriticalSection> lock_{1};
  MadeOnce<Event> reportsDone_{1};
  // Under lock_:
  bool gathered_ = false;
  StatsConfig config_;
  SequenceClock sequence_;
  // The queue: jobs_[next_] is the oldest; emptied whole once drained (a vector, as a deque
  // costs the DLL half a KiB).
  std::vector<ReportJob> jobs_;
  std::size_t next_ = 0;
  bool draining_ = false;  // a thread is sending; it ends only after finding the queue empty
  // Read without the lock:
  std::atomic<std::int32_t> inFlight_{0};  // counted events whose report is queued or being sent
  KeptConnection connection_;
  GzipStreams gzip_;
};

// The process's state.
StatsState& TheStatsState();

}  // namespace quillet
