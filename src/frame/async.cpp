#include "frame/async.h"

#include <memory>
#include <new>

#include "frame/exports.h"

namespace quillet {

std::int32_t g_asyncBusy = 0;

namespace {

// What the worker needs; it frees the record once the script function has returned.
struct AsyncCallRecord {
  Host* host;
  Sync* sync;
  int address;
};

void AsyncWorker(void* arg) {
  std::unique_ptr<AsyncCallRecord> record(static_cast<AsyncCallRecord*>(arg));
  if (record == nullptr) return;
  Sync& sync = *record->sync;
  try {
    record->host->RunFunction(record->address);
  } catch (...) {
    // Nothing may leave a thread procedure; the flag must still come down.
  }
  record.reset();  // freed before the flag clears, so a new call never shares it
  sync.Exchange(&g_asyncBusy, 0);
}

}  // namespace

namespace exports {

void AsynchronousCall(Call& call) {
  int address = call.stack.popint();
  Sync& sync = *call.platform.sync;
  if (address <= 0 || sync.Exchange(&g_asyncBusy, 1) != 0) {
    call.stack.pushint(-1);
    return;
  }
  std::unique_ptr<AsyncCallRecord> record(new (std::nothrow) AsyncCallRecord{&call.host, &sync, address});
  // The thread handle is not needed afterwards: dropping it leaves the thread running.
  std::unique_ptr<Thread> worker;
  try {
    if (record != nullptr) worker = sync.StartThread(AsyncWorker, record.get());
  } catch (const std::bad_alloc&) {
    // Counts as a thread that could not start: the flag must not stay set.
  }
  if (worker == nullptr) {
    sync.Exchange(&g_asyncBusy, 0);
    call.stack.pushint(-1);
    return;
  }
  record.release();  // the worker owns it now
  call.stack.pushint(0);
}

}  // namespace exports
}  // namespace quillet
