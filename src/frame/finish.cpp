#include "frame/finish.h"

#include <new>

#include "frame/exports.h"
#include "frame/mailbox.h"

namespace quillet {
namespace {

constexpr std::uint32_t kFinishWaitMs = 100000000;

FinishSignal g_finish;

}  // namespace

Event* FinishSignal::Current(Sync& sync) {
  if (Event* event = current_.load()) return event;
  CriticalSection* lock = MadeLock(lock_, sync);
  if (lock == nullptr) return nullptr;
  ScopedLock hold(*lock);
  if (Event* event = current_.load()) return event;
  try {
    std::unique_ptr<Event> made = sync.NewEvent(false, false);
    if (made == nullptr) return nullptr;
    made_.push_back(std::move(made));
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  current_.store(made_.back().get());
  return current_.load();
}

void FinishSignal::Renew(Sync& sync) {
  CriticalSection* lock = MadeLock(lock_, sync);
  if (lock == nullptr) return;
  ScopedLock hold(*lock);
  try {
    std::unique_ptr<Event> made = sync.NewEvent(false, false);
    if (made == nullptr) return;
    made_.push_back(std::move(made));
  } catch (const std::bad_alloc&) {
    return;
  }
  Event* previous = current_.exchange(made_.back().get());
  if (previous != nullptr) previous->Set();
}

void FinishSignal::ResetForTests() {
  current_.store(nullptr);
  made_.clear();
  lock_.ResetForTests();
}

FinishSignal& TheFinishSignal() { return g_finish; }

namespace exports {

void WaitForFinish(Call& call) {
  const Platform& platform = call.platform;
  Event* finish = g_finish.Current(*platform.sync);
  // The thread runs no script code of its own in here: pending callbacks (and an asynchronous
  // call's function) run meanwhile, and a Finished they call ends the wait once they return.
  ThePostbox().Wait(*platform.sync, *platform.time, finish, kFinishWaitMs, true);
}

void Finished(Call& call) {
  if (Event* finish = g_finish.Current(*call.platform.sync)) finish->Set();
}

}  // namespace exports
}  // namespace quillet
