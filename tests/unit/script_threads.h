#pragma once
// The process-wide state that decides where script callbacks run, for tests that drive it.
#include <memory>

#include "frame/async.h"
#include "frame/finish.h"
#include "frame/mailbox.h"
#include "http/download_slot.h"
#include "platform/fake/fake_platform.h"

namespace quillet::testing {

// Forgets mailboxes, slots and the finish event, as a new process starts.
inline void ResetScriptThreads() {
  ThePostbox().ResetForTests();
  TheAsyncSlot().ResetForTests();
  TheDownloadSlot().ResetForTests();
  TheFinishSignal().ResetForTests();
}

// A Quillet wait with nothing to wait for: runs what is pending for the calling thread, then
// returns.
inline void DeliverPending(fake::FakePlatform& fp) {
  std::unique_ptr<Event> set = fp.sync.NewEvent(true, true);
  ThePostbox().Wait(fp.sync, fp.time, set.get(), 0, true);
}

}  // namespace quillet::testing
