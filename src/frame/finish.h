#pragma once
// The finish event of WaitForFinish and Finished: made on first need, so the pair works
// whether or not the statistics were ever set up.
#include <memory>
#include <vector>

#include "platform/sync.h"

namespace quillet {

class FinishSignal {
 public:
  // The current event (auto-reset, made unset on first need); null when it cannot be made.
  Event* Current(Sync& sync);
  // A new, unset event takes the current one's place, and a wait still on the one it replaces
  // is released. The replaced events stay open for the process, so a thread still holding one
  // never touches a closed handle. Nothing changes when the new one cannot be made.
  void Renew(Sync& sync);
  // Forgets everything, as a new process starts. Only while nothing waits.
  void ResetForTests();

 private:
  MadeOnce<CriticalSection> lock_{1};
  std::atomic<Event*> current_{nullptr};
  std::vector<std::unique_ptr<Event>> made_;  // every event made, under the lock
};

// The process's finish signal.
FinishSignal& TheFinishSignal();

}  // namespace quillet
