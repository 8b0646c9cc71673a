#include "stats/stats_state.h"

#include <new>
#include <utility>

namespace quillet {

bool StatsState::MakeLock(Sync& sync) {
  bool made = MadeLock(lock_, sync) != nullptr;
  // Without the signal the wait polls; a later call tries again.
  MadeEvent(reportsDone_, sync);
  return made;
}

const StatsConfig& StatsState::Gathered(const Platform& platform) {
  if (!gathered_) {
    config_.machine = GatherMachineFacts(platform);
    gathered_ = true;
  }
  return config_;
}

void StatsState::Configure(const Platform& platform, const StatsSettings& settings) {
  // One InstUnInstInit at a time, also beside one from another thread.
  ScopedLock hold(*lock_.Peek());
  config_.settings = settings;
  Gathered(platform);  // when memory runs out here, the first use tries again
}

std::string StatsState::BaseRecord(const Platform& platform) {
  ScopedLock hold(*lock_.Peek());
  return BuildStatsRecord(platform, Gathered(platform));
}

StatsConfig StatsState::Config(const Platform& platform) {
  ScopedLock hold(*lock_.Peek());
  return Gathered(platform);
}

bool StatsState::Queue(ReportJob job) {
  ScopedLock hold(*lock_.Peek());
  jobs_.push_back(std::move(job));
  ++inFlight_;
  bool start = !draining_;
  draining_ = true;
  return start;
}

bool StatsState::Next(ReportJob& job, ReportTarget& target) {
  ScopedLock hold(*lock_.Peek());
  if (next_ == jobs_.size()) {
    jobs_.clear();
    next_ = 0;
    // Before the draining ends: once it has, another thread may drain and compress.
    gzip_.Release();
    draining_ = false;
    return false;
  }
  ReportJob& oldest = jobs_[next_];
  ReportTarget next;
  try {
    const StatsConfig& config = Gathered(oldest.platform);
    next.machineId = config.machine.machineId;
    next.reportUrl = config.settings.reportUrl;
    next.appKey = config.settings.appKey;
    // Without a MAC there is no id; the report is refused for its empty machine id anyway.
    if (!config.machine.macTag.empty()) {
      next.sequenceId = sequence_.NextId(oldest.platform, config.machine.macTag);
    }
  } catch (const std::bad_alloc&) {
    next = ReportTarget();  // out of memory: this report is refused, the queue still drains
  }
  job = std::move(oldest);
  ++next_;
  target = std::move(next);
  return true;
}

void StatsState::Done() {
  Event* done = reportsDone_.Peek();
  if (--inFlight_ == 0 && done != nullptr) done->Set();
}

void StatsState::ResetForTests() {
  inFlight_.store(0);
  jobs_.clear();
  next_ = 0;
  draining_ = false;
  gathered_ = false;
  config_ = StatsConfig();
  sequence_ = SequenceClock();
  connection_.DropForTests();  // its handles were the earlier test's fake's
  gzip_.Release();
  reportsDone_.ResetForTests();  // a fresh one, of the next test's fake, is made on next use
  lock_.ResetForTests();
}

StatsState& TheStatsState() {
  // Never destroyed, like the lock: a sender cut off at process end may still use it.
  static auto* state = new StatsState();
  return *state;
}

}  // namespace quillet
