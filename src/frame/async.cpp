#include "frame/async.h"

#include <memory>
#include <new>

#include "frame/exports.h"

namespace quillet {

bool AsyncSlot::Claim(Sync& sync, std::uint32_t waitMs) {
  CriticalSection* lock = MadeLock(lock_, sync);
  if (lock == nullptr) return false;
  lock->Enter();
  if (busy_.IsSet()) {
    // The running function asking for a call of its own would wait for itself.
    bool fromTheWorker = workerId_.load() == sync.CurrentThreadId();
    if (!fromTheWorker && worker_ != nullptr) worker_->Wait(waitMs);
  }
  if (!busy_.Claim()) {
    lock->Leave();
    return false;
  }
  return true;
}

void AsyncSlot::CloseGate(Sync& sync) {
  Event* gate = MadeEvent(scriptWaits_, sync);
  if (gate != nullptr) gate->Wait(0);  // forgets a wait of an earlier round
}

void AsyncSlot::Started(std::unique_ptr<Thread> worker) {
  delete worker_;  // that worker has ended
  worker_ = worker.release();
  lock_.Peek()->Leave();
}

void AsyncSlot::Abandon() {
  busy_.Clear();
  lock_.Peek()->Leave();
}

void AsyncSlot::Enter(Sync& sync) { workerId_.store(sync.CurrentThreadId()); }

void AsyncSlot::AwaitScript(std::uint32_t ms) {
  Event* gate = scriptWaits_.Peek();
  if (gate != nullptr) gate->Wait(ms);
}

void AsyncSlot::ScriptWaits() {
  Event* gate = scriptWaits_.Peek();
  if (gate != nullptr) gate->Set();
}

bool AsyncSlot::DeferFinish(Sync& sync, Event* finish) {
  if (workerId_.load() != sync.CurrentThreadId()) return false;
  deferredFinish_.store(finish);
  return true;
}

Event* AsyncSlot::End() {
  Event* finish = deferredFinish_.exchange(nullptr);  // taken before a new call may claim
  workerId_.store(0);
  busy_.Clear();
  return finish;
}

void AsyncSlot::ResetForTests() {
  delete worker_;
  worker_ = nullptr;
  busy_.Clear();
  workerId_.store(0);
  deferredFinish_.store(nullptr);
  scriptWaits_.ResetForTests();
  lock_.ResetForTests();
}

namespace {

// A call that finds the previous worker still running waits this long for its end: enough for
// a function that has just released the script thread (with Quillet::Finished) to return.
constexpr std::uint32_t kPreviousWorkerWaitMs = 1000;
// The function starts at the latest this long after the call, for a script that goes on
// instead of waiting (a page kept responsive while the function works).
constexpr std::uint32_t kScriptWaitMs = 2000;

// Made before any code runs and never destroyed (nothing in it needs either).
AsyncSlot g_slot;

// What the worker needs; it frees the record once the script function has returned.
struct AsyncCallRecord {
  Host* host;
  Sync* sync;
  int address;
};

void AsyncWorker(void* arg) {
  std::unique_ptr<AsyncCallRecord> record(static_cast<AsyncCallRecord*>(arg));
  if (record == nullptr) return;
  g_slot.Enter(*record->sync);
  // Until the script thread waits, it may still be running script code of its own.
  g_slot.AwaitScript(kScriptWaitMs);
  try {
    record->host->RunFunction(record->address);
  } catch (...) {
    // Nothing may leave a thread procedure; the flag must still come down.
  }
  record.reset();  // freed before the flag clears, so a new call never shares it
  // The script thread wakes only now, with no script code left on this thread; a call it makes
  // at once finds the slot free.
  if (Event* finish = g_slot.End()) finish->Set();
}

}  // namespace

AsyncSlot& TheAsyncSlot() { return g_slot; }

namespace exports {

void AsynchronousCall(Call& call) {
  int address = call.stack.popint();
  Sync& sync = *call.platform.sync;
  if (address <= 0 || !g_slot.Claim(sync, kPreviousWorkerWaitMs)) {
    call.stack.pushint(-1);
    return;
  }
  g_slot.CloseGate(sync);
  std::unique_ptr<AsyncCallRecord> record(new (std::nothrow) AsyncCallRecord{&call.host, &sync, address});
  std::unique_ptr<Thread> worker;
  // The function the worker runs may pop and push: the result goes on first.
  bool started = call.stack.PushZeroThenStart([&] {
    try {
      if (record != nullptr) worker = sync.StartThread(AsyncWorker, record.get());
    } catch (const std::bad_alloc&) {
      // Counts as a thread that could not start: the flag must not stay set.
    }
    return worker != nullptr;
  });
  if (!started) {
    g_slot.Abandon();
    return;
  }
  record.release();  // the worker owns it now
  g_slot.Started(std::move(worker));
}

}  // namespace exports
}  // namespace quillet
