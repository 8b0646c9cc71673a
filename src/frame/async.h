#pragma once
// Asynchronous script calls: one script function at a time run on a worker thread.
#include <atomic>
#include <cstdint>
#include <memory>

#include "platform/sync.h"

namespace quillet {

// The one asynchronous call that may run, and the handle of its worker, which the next call
// waits on when it comes while that worker is still finishing.
class AsyncSlot {
 public:
  // Claims the slot for a new call. While the previous call's worker runs, waits at most
  // `waitMs` for its end, except when asked from that worker itself. False when a call still
  // runs, or the slot's lock cannot be made. A claim is followed by Started or Abandon.
  bool Claim(Sync& sync, std::uint32_t waitMs);
  void Started(std::unique_ptr<Thread> worker);  // keeps the new worker's handle
  void Abandon();                                // no worker could start: the slot is free
  void Enter(Sync& sync);  // the worker's first act
  void End();              // its last act, once the function has returned and its record is freed
  bool Busy() const { return busy_.IsSet(); }
  // Forgets everything, as a new process starts. Only with no worker running.
  void ResetForTests();

 private:
  MadeOnce<CriticalSection> lock_{1};  // serialises calls: held from a claim to its Started or Abandon
  BusyFlag busy_;
  Thread* worker_ = nullptr;  // the latest worker's handle, under the lock
  std::atomic<std::uint32_t> workerId_{0};  // the running worker's thread, 0 when none runs
};

// The process's slot.
AsyncSlot& TheAsyncSlot();

}  // namespace quillet
