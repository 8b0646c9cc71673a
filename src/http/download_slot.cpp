#include "http/download_slot.h"

#include <memory>
#include <new>

namespace quillet {

bool DownloadSlot::Running(Sync& sync) {
  CriticalSection* lock = MadeLock(lock_, sync);
  if (lock == nullptr) return true;
  ScopedLock hold(*lock);
  return busy_.IsSet() || running_;
}

bool DownloadSlot::Start(Sync& sync, ThreadProc proc, void* arg) {
  CriticalSection* lock = MadeLock(lock_, sync);
  if (lock == nullptr) return false;
  // Held until the handle is stored, so the worker's end never runs before it is there.
  ScopedLock hold(*lock);
  if (running_ || !busy_.Claim()) return false;
  running_ = true;
  ++starts_;
  awaited_ = false;
  // Forgets a wait of an earlier round; without memory for the signal the first report runs at once.
  if (Event* gate = MadeEvent(scriptWaits_, sync)) gate->Wait(0);
  std::unique_ptr<Thread> worker;
  try {
    worker = sync.StartThread(proc, arg);
  } catch (const std::bad_alloc&) {
    // Counts as a thread that could not start.
  }
  if (worker == nullptr) {
    busy_.Clear();
    running_ = false;
    return false;
  }
  worker_ = worker.release();
  return true;
}

void DownloadSlot::Enter(Sync& sync) { workerId_.store(sync.CurrentThreadId()); }

void DownloadSlot::End() {
  std::unique_ptr<Thread> handle;
  ScopedLock hold(*lock_.Peek());  // made by the start of this worker
  busy_.Clear();
  running_ = false;
  inCallback_ = false;
  workerId_.store(0);
  handle.reset(worker_);  // null when a stopper took it to wait on
  worker_ = nullptr;
}

bool DownloadSlot::Opened(Http& http, HttpHandle request) {
  ScopedLock hold(*lock_.Peek());  // made by the start of this worker
  if (!busy_.IsSet()) return false;
  http_ = &http;
  request_ = request;
  return true;
}

bool DownloadSlot::BeginCallback() {
  ScopedLock hold(*lock_.Peek());  // made by the start of this worker
  if (!busy_.IsSet()) return false;
  inCallback_ = true;
  return true;
}

void DownloadSlot::AwaitScript(std::uint32_t ms) {
  if (awaited_) return;
  awaited_ = true;
  Event* gate = scriptWaits_.Peek();
  if (gate != nullptr) gate->Wait(ms);
}

void DownloadSlot::ScriptWaits() {
  Event* gate = scriptWaits_.Peek();
  if (gate != nullptr) gate->Set();
}

bool DownloadSlot::DeferFinish(Sync& sync, Event* finish) {
  CriticalSection* lock = lock_.Peek();
  if (lock == nullptr) return false;  // no download ever started
  ScopedLock hold(*lock);
  if (!inCallback_ || workerId_.load() != sync.CurrentThreadId()) return false;
  deferredFinish_ = finish;
  return true;
}

Event* DownloadSlot::EndCallback() {
  ScopedLock hold(*lock_.Peek());
  inCallback_ = false;
  Event* finish = deferredFinish_;
  deferredFinish_ = nullptr;
  return finish;
}

bool DownloadSlot::Done() {
  ScopedLock hold(*lock_.Peek());
  request_ = 0;
  bool closed = closedByStop_;
  closedByStop_ = false;
  return !closed;
}

std::unique_ptr<Thread> DownloadSlot::AskStop(Sync& sync, std::uint32_t& start) {
  CriticalSection* lock = lock_.Peek();
  if (lock == nullptr) return nullptr;  // no lock: no download ever started
  std::unique_ptr<Thread> worker;
  Http* http = nullptr;
  HttpHandle request = 0;
  {
    ScopedLock hold(*lock);
    if (!running_) return nullptr;
    busy_.Clear();
    // A first report waiting for the script thread goes on at once, and finds the stop.
    if (Event* gate = scriptWaits_.Peek()) gate->Set();
    // Asked from the worker itself (a progress callback): the transfer stops after the
    // callback returns; waiting here for its own end would never return.
    if (workerId_.load() == sync.CurrentThreadId()) return nullptr;
    // Whatever the transfer waits for (an answer's headers drawn out, a connection), closing
    // its request handle ends the wait; the exchange then leaves the handle alone.
    if (request_ != 0) {
      http = http_;
      request = request_;
      request_ = 0;
      closedByStop_ = true;
    }
    // Taken from the worker while waited on: only the stopper has it, until it gives it back.
    worker.reset(worker_);
    worker_ = nullptr;
    start = starts_;
  }
  if (request != 0) http->CloseHandle(request);
  return worker;
}

bool DownloadSlot::LetGo(std::unique_ptr<Thread>& worker, std::uint32_t start, std::uint32_t waited) {
  ScopedLock hold(*lock_.Peek());
  if (!running_ || starts_ != start) return true;  // it has ended: the handle is released here
  if (inCallback_ && waited == kWaitTimeout) return false;
  worker_ = worker.release();  // the worker's end releases it, or the next stop waits on it
  return true;
}

void DownloadSlot::Stop(Sync& sync, std::uint32_t waitMs) {
  std::uint32_t start = 0;
  std::unique_ptr<Thread> worker = AskStop(sync, start);
  if (worker == nullptr) return;
  // Under Wine closing the handle does not end a blocked client call: the server may hold the
  // worker as long as it likes, the stopping thread (a Cancel button) only this long.
  for (;;) {
    std::uint32_t waited = worker->WaitPumpingMessages(waitMs);
    if (waited == kWaitObject0 || LetGo(worker, start, waited)) return;
  }
}

void DownloadSlot::StopAtUnload(Sync& sync, std::uint32_t waitMs) {
  std::uint32_t start = 0;
  std::unique_ptr<Thread> worker = AskStop(sync, start);
  // A worker still running after the wait (a callback that sleeps) is cut off with the process.
  if (worker != nullptr) worker->Wait(waitMs);
}

void DownloadSlot::ResetForTests() {
  delete worker_;
  worker_ = nullptr;
  running_ = false;
  starts_ = 0;
  inCallback_ = false;
  busy_.Clear();
  workerId_.store(0);
  http_ = nullptr;
  request_ = 0;
  closedByStop_ = false;
  deferredFinish_ = nullptr;
  awaited_ = false;
  scriptWaits_.ResetForTests();
  lock_.ResetForTests();
}

namespace {
// Made before any code runs and never destroyed (nothing in it needs either), so a first start
// without memory and a worker cut off at process end both find it.
DownloadSlot g_slot;
}  // namespace

DownloadSlot& TheDownloadSlot() { return g_slot; }

}  // namespace quillet
