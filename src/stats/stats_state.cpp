#include "stats/stats_state.h"

#include <utility>

namespace quillet {

bool StatsState::MakeLocks(Sync& sync) {
  bool made = MadeLock(reportLock_, sync) != nullptr && MadeLock(configLock_, sync) != nullptr &&
              MadeLock(queueLock_, sync) != nullptr;
  // Without the signal the wait polls; a later call tries again.
  MadeEvent(reportsDone_, sync);
  return made;
}

bool StatsState::Queue(ReportJob job) {
  ScopedLock hold(*queueLock_.Peek());
  jobs_.push_back(std::move(job));
  ++inFlight_;
  bool start = !draining_;
  draining_ = true;
  return start;
}

bool StatsState::Next(ReportJob& job) {
  ScopedLock hold(*queueLock_.Peek());
  if (jobs_.empty()) {
    draining_ = false;
    return false;
  }
  job = std::move(jobs_.front());
  jobs_.pop_front();
  return true;
}

void StatsState::Done() {
  Event* done = reportsDone_.Peek();
  if (--inFlight_ == 0 && done != nullptr) done->Set();
}

void StatsState::ReplaceFinishEvent(std::unique_ptr<Event> fresh) {
  Event* event = fresh.get();
  retired_.push_back(std::move(fresh));  // kept first, so the pointer never dangles
  Event* previous = finishEvent_.exchange(event);
  // A wait still on the replaced event is released rather than left for its day-long bound.
  if (previous != nullptr) previous->Set();
}

void StatsState::ResetForTests() {
  finishEvent_.store(nullptr);
  retired_.clear();
  inFlight_.store(0);
  jobs_.clear();
  draining_ = false;
  reportsDone_.ResetForTests();  // a fresh one, of the next test's fake, is made on next use
  reportLock_.ResetForTests();
  configLock_.ResetForTests();
  queueLock_.ResetForTests();
}

StatsState& TheStatsState() {
  // Never destroyed, like the locks: a sender cut off at process end may still use it.
  static auto* state = new StatsState();
  return *state;
}

}  // namespace quillet
