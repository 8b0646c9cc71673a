#pragma once
// Asynchronous script calls: one script function at a time run on a worker thread.
#include <atomic>
#include <cstdint>
#include <memory>

#include "platform/sync.h"

namespace quillet {

// The one asynchronous call that may run, and the handle of its worker, which the next call
// waits on when it comes while that worker is still finishing. The host's interpreter runs on
// one thread at a time only, so the worker starts the script function once the script thread
// waits inside WaitForFinish, and a Finished from the function wakes that thread only once the
// function has returned.
class AsyncSlot {
 public:
  // Claims the slot for a new call. While the previous call's worker runs, waits at most
  // `waitMs` for its end, except when asked from that worker itself. False when a call still
  // runs, or the slot's lock cannot be made. A claim is followed by Started or Abandon.
  bool Claim(Sync& sync, std::uint32_t waitMs);
  // After a claim, before the worker starts: the function waits for the next ScriptWaits.
  // Without memory for the signal the function starts at once.
  void CloseGate(Sync& sync);
  void Started(std::unique_ptr<Thread> worker);  // keeps the new worker's handle
  void Abandon();                                // no worker could start: the slot is free
  void Enter(Sync& sync);  // the worker's first act
  // The worker, before it runs the function: waits at most `ms` for the script thread to wait.
  void AwaitScript(std::uint32_t ms);
  // The script thread is about to block in WaitForFinish: the function may start.
  void ScriptWaits();
  // Finished asked on the running worker: true when `finish` is kept for End to hand back
  // (once however often it is asked); false on any other thread, which sets it itself.
  bool DeferFinish(Sync& sync, Event* finish);
  // The worker's last act, once the function has returned and its record is freed: gives the
  // finish event its function asked for, which the worker then sets (null when none).
  Event* End();
  bool Busy() const { return busy_.IsSet(); }
  // Forgets everything, as a new process starts. Only with no worker running.
  void ResetForTests();

 private:
  MadeOnce<CriticalSection> lock_{1};  // serialises calls: held from a claim to its Started or Abandon
  BusyFlag busy_;
  Thread* worker_ = nullptr;  // the latest worker's handle, under the lock
  std::atomic<std::uint32_t> workerId_{0};  // the running worker's thread, 0 when none runs
  MadeOnce<Event> scriptWaits_{1};           // set as the script thread enters WaitForFinish
  std::atomic<Event*> deferredFinish_{nullptr};  // the running function's Finished, on its worker only
};

// The process's slot.
AsyncSlot& TheAsyncSlot();

}  // namespace quillet
