#pragma once
// Asynchronous script calls: one script function at a time run on a worker thread.
#include "platform/sync.h"

namespace quillet {

// The one asynchronous call that may run.
class AsyncSlot {
 public:
  // Set while a started call has not finished: claimed by the call, cleared by its worker
  // once the function has returned and its record is freed.
  BusyFlag& busy() { return busy_; }
  void ResetForTests() { busy_.Clear(); }

 private:
  BusyFlag busy_;
};

// The process's slot.
AsyncSlot& TheAsyncSlot();

}  // namespace quillet
