#pragma once
// Asynchronous script calls: one script function at a time run on a worker thread, while the
// thread that asked for it is parked in a Quillet wait that runs no script code.
#include <atomic>
#include <cstdint>

#include "frame/mailbox.h"
#include "platform/host.h"
#include "platform/sync.h"

namespace quillet {

// The one asynchronous call that may be pending or running. Its worker starts with the call
// and waits; the function begins only when the calling thread's mailbox delivers it (its page's
// loop, or a Quillet wait), and that thread then waits, painting but running no script code,
// until the function has returned.
class AsyncSlot : public MailSource {
 public:
  // Claims the slot for a call from `home`; false while a call is pending or its function runs,
  // or its signals cannot be made.
  bool Claim(Sync& sync, const Home& home);
  // The claimed call's worker has started and waits in Begin.
  void Started();
  void Abandon();  // no worker could start: the slot is free
  // The worker: waits until the function may begin, then takes the turn.
  void Begin(Sync& sync);
  // The worker, once the function has returned and its record is freed.
  void Returned();
  bool Busy() const { return busy_.IsSet(); }

  bool DeliverOne(Sync& sync, Postbox& box, const Here& here) override;
  void Repost() override;
  // The time source the parked thread's wait counts with; set by each call.
  void UseTime(TimeSource& time) { time_.store(&time); }
  // Forgets everything, as a new process starts. Only with no worker running.
  void ResetForTests();

 private:
  MadeOnce<CriticalSection> lock_{1};  // guards the members below but busy_
  BusyFlag busy_;     // from a claim until the function has returned
  bool pending_ = false;  // started, the function not yet begun
  Home home_;
  Sync* sync_ = nullptr;
  MadeOnce<Event> go_{1};        // set when the function may begin
  MadeOnce<Event> returned_{1};  // set by the worker once the function has returned
  std::atomic<TimeSource*> time_{nullptr};
};

// The process's slot.
AsyncSlot& TheAsyncSlot();

}  // namespace quillet
