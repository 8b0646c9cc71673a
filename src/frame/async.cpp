#include "frame/async.h"

#include <memory>
#include <new>

#include "frame/exports.h"

namespace quillet {

namespace {
// Made before any code runs and never destroyed (nothing in it needs either).
AsyncSlot g_slot;
}  // namespace

AsyncSlot& TheAsyncSlot() { return g_slot; }

namespace {

// What the worker needs; it frees the record once the script function has returned.
struct AsyncCallRecord {
  Host* host;
  int address;
};

void AsyncWorker(void* arg) {
  std::unique_ptr<AsyncCallRecord> record(static_cast<AsyncCallRecord*>(arg));
  if (record == nullptr) return;
  try {
    record->host->RunFunction(record->address);
  } catch (...) {
    // Nothing may leave a thread procedure; the flag must still come down.
  }
  record.reset();  // freed before the flag clears, so a new call never shares it
  TheAsyncSlot().busy().Clear();
}

}  // namespace

namespace exports {

void AsynchronousCall(Call& call) {
  int address = call.stack.popint();
  Sync& sync = *call.platform.sync;
  BusyFlag& busy = TheAsyncSlot().busy();
  if (address <= 0 || !busy.Claim()) {
    call.stack.pushint(-1);
    return;
  }
  std::unique_ptr<AsyncCallRecord> record(new (std::nothrow) AsyncCallRecord{&call.host, address});
  // The thread handle is not needed afterwards: dropping it leaves the thread running.
  // The function the worker runs may pop and push: the result goes on first.
  bool started = call.stack.PushZeroThenStart([&] {
    std::unique_ptr<Thread> worker;
    try {
      if (record != nullptr) worker = sync.StartThread(AsyncWorker, record.get());
    } catch (const std::bad_alloc&) {
      // Counts as a thread that could not start: the flag must not stay set.
    }
    return worker != nullptr;
  });
  if (!started) {
    busy.Clear();
    return;
  }
  record.release();  // the worker owns it now
}

}  // namespace exports
}  // namespace quillet
