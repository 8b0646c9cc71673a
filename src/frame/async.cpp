#include "frame/async.h"

#include <memory>
#include <new>

#include "frame/exports.h"

namespace quillet {
namespace {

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
  g_slot.Begin(*record->sync);
  try {
    record->host->RunFunction(record->address);
  } catch (...) {
    // Nothing may leave a thread procedure; the parked thread must still wake.
  }
  record.reset();  // freed before the slot is, so a new call never shares it
  g_slot.Returned();
}

}  // namespace

bool AsyncSlot::Claim(Sync& sync, const Home& home) {
  CriticalSection* lock = MadeLock(lock_, sync);
  if (lock == nullptr || MadeEvent(go_, sync) == nullptr || MadeEvent(returned_, sync) == nullptr) return false;
  ThePostbox().Register(*this);
  if (!busy_.Claim()) return false;
  ScopedLock hold(*lock);
  home_ = home;
  sync_ = &sync;
  pending_ = false;
  return true;
}

void AsyncSlot::Started() {
  {
    ScopedLock hold(*lock_.Peek());
    pending_ = true;
  }
  ThePostbox().Post(*sync_, home_);
}

void AsyncSlot::Abandon() { busy_.Clear(); }

void AsyncSlot::Begin(Sync& sync) {
  // Until the calling thread parks for it, that thread may run script code of its own.
  go_.Peek()->Wait(kInfinite);
  ThePostbox().PassTurn(sync.CurrentThreadId());
}

void AsyncSlot::Returned() { returned_.Peek()->Set(); }

bool AsyncSlot::DeliverOne(Sync& sync, Postbox& box, const Here& here) {
  CriticalSection* lock = lock_.Peek();
  if (lock == nullptr) return false;
  {
    ScopedLock hold(*lock);
    if (!pending_ || !Postbox::Allowed(sync, home_, here)) return false;
    pending_ = false;
  }
  go_.Peek()->Set();
  // Painting and answering sent messages, holding input and timers, so the page stays drawn
  // while the function moves its controls; nothing of ours runs beside the function.
  TimeSource* time = time_.load();
  if (time != nullptr) {
    box.Wait(sync, *time, returned_.Peek(), kInfinite, false);
  } else {
    returned_.Peek()->Wait(kInfinite);
  }
  box.PassTurn(here.thread);  // back from the worker, for what this thread delivers next
  busy_.Clear();
  return true;
}

void AsyncSlot::Repost() {
  CriticalSection* lock = lock_.Peek();
  if (lock == nullptr) return;
  bool pending = false;
  {
    ScopedLock hold(*lock);
    pending = pending_;
  }
  if (pending) ThePostbox().Post(*sync_, home_);
}

void AsyncSlot::ResetForTests() {
  busy_.Clear();
  pending_ = false;
  home_ = Home();
  sync_ = nullptr;
  go_.ResetForTests();
  returned_.ResetForTests();
  lock_.ResetForTests();
}

AsyncSlot& TheAsyncSlot() { return g_slot; }

namespace exports {

void AsynchronousCall(Call& call) {
  int address = call.stack.popint();
  Sync& sync = *call.platform.sync;
  Postbox& postbox = ThePostbox();
  g_slot.UseTime(*call.platform.time);
  if (address <= 0) {
    call.stack.pushint(-1);
    return;
  }
  Home home = postbox.HomeHere(sync);
  if (!g_slot.Claim(sync, home)) {
    call.stack.pushint(-1);
    return;
  }
  std::unique_ptr<AsyncCallRecord> record(new (std::nothrow) AsyncCallRecord{&call.host, &sync, address});
  std::unique_ptr<Thread> worker;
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
  g_slot.Started();
}

}  // namespace exports
}  // namespace quillet
