#include "http/download_slot.h"

#include <memory>
#include <new>

#include "frame/stack.h"

namespace quillet {

bool DownloadRun::Opened(Http& http, HttpHandle request) {
  ScopedLock hold(*slot_->lock_.Peek());  // made by the start of this worker
  if (!busy_.IsSet()) return false;
  http_ = &http;
  request_ = request;
  return true;
}

bool DownloadRun::Done() {
  ScopedLock hold(*slot_->lock_.Peek());
  request_ = 0;
  bool closed = closedByStop_;
  closedByStop_ = false;
  return !closed;
}

bool DownloadSlot::Running(Sync& sync) {
  CriticalSection* lock = MadeLock(lock_, sync);
  if (lock == nullptr) return true;
  ScopedLock hold(*lock);
  return current_ != nullptr;
}

DownloadRun* DownloadSlot::Claim(const Platform& platform, const Home& home, Host& host, int callback) {
  Sync& sync = *platform.sync;
  CriticalSection* lock = MadeLock(lock_, sync);
  if (lock == nullptr) return nullptr;
  ThePostbox().Register(*this);
  ScopedLock hold(*lock);
  if (current_ != nullptr) return nullptr;
  sync_ = &sync;
  for (int lane = 0; lane < kDownloadWorkers; ++lane) {
    DownloadRun& run = runs_[lane];
    // A share is free once its worker has ended and what it reported has been run (or dropped).
    if (run.running_ || run.hasProgress_ || run.hasEnd_) continue;
    Event* ended = MadeEvent(run.ended_, sync);
    if (ended == nullptr) return nullptr;
    ended->Wait(0);  // forgets the end of the worker before
    if (!run.busy_.Claim()) continue;
    run.slot_ = this;
    run.lane_ = lane;
    run.running_ = true;
    run.stopping_ = false;
    run.start_ = ++starts_;
    run.home_ = home;
    run.host_ = &host;
    run.heap_ = platform.heap;
    run.text_ = platform.text;
    run.callback_ = callback;
    run.progress_ = 0;
    run.end_ = 0;
    run.posted_ = false;
    run.http_ = nullptr;
    run.request_ = 0;
    run.closedByStop_ = false;
    current_ = &run;
    return &run;
  }
  return nullptr;
}

bool DownloadSlot::Launch(Sync& sync, DownloadRun& run, ThreadProc proc, void* arg) {
  std::unique_ptr<Thread> worker;
  try {
    worker = sync.StartThread(proc, arg);
  } catch (const std::bad_alloc&) {
    // Counts as a thread that could not start.
  }
  if (worker != nullptr) return true;  // dropping the handle leaves the worker running
  ScopedLock hold(*lock_.Peek());
  run.busy_.Clear();
  run.running_ = false;
  if (current_ == &run) current_ = nullptr;
  return false;
}

bool DownloadSlot::Report(Sync& sync, DownloadRun& run, std::int32_t value) {
  Home home;
  {
    ScopedLock hold(*lock_.Peek());
    if (!run.busy_.IsSet()) return false;
    if (value == 100 || value < 0) {
      run.hasEnd_ = true;
      run.end_ = value;
    } else {
      // Coalesced: a page that is slow to draw gets the latest value, not a backlog.
      run.hasProgress_ = true;
      run.progress_ = value;
    }
    if (run.posted_) return true;
    run.posted_ = true;
    home = run.home_;
  }
  ThePostbox().Post(sync, home);
  return true;
}

void DownloadSlot::End(DownloadRun& run) {
  ScopedLock hold(*lock_.Peek());
  run.busy_.Clear();  // the share may be claimed again
  run.running_ = false;
  run.http_ = nullptr;
  run.request_ = 0;
  if (current_ == &run) current_ = nullptr;
  run.ended_.Peek()->Set();
}

bool DownloadSlot::DeliverOne(Sync& sync, Postbox&, const Here& here) {
  CriticalSection* lock = lock_.Peek();
  if (lock == nullptr) return false;
  Host* host = nullptr;
  NodeHeap* heap = nullptr;
  TextCodec* text = nullptr;
  int callback = 0;
  std::int32_t value = 0;
  {
    ScopedLock hold(*lock);
    DownloadRun* next = nullptr;
    for (DownloadRun& run : runs_) {
      if (!run.hasProgress_ && !run.hasEnd_) continue;
      if (next == nullptr || run.start_ < next->start_) next = &run;
    }
    if (next == nullptr || !Postbox::Allowed(sync, next->home_, here)) return false;
    if (next->hasProgress_) {
      value = next->progress_;
      next->hasProgress_ = false;
    } else {
      value = next->end_;
      next->hasEnd_ = false;
    }
    // Posts again only for what comes after this.
    next->posted_ = next->hasProgress_ || next->hasEnd_;
    host = next->host_;
    heap = next->heap_;
    text = next->text_;
    callback = next->callback_;
  }
  // A report is a push on the stack of the start's host and a run of the script function there.
  ScriptStack(*host, *heap, *text).pushint(value);
  host->RunFunction(callback);
  return true;
}

void DownloadSlot::Repost() {
  CriticalSection* lock = lock_.Peek();
  if (lock == nullptr) return;
  Home homes[kDownloadWorkers];
  int count = 0;
  {
    ScopedLock hold(*lock);
    for (DownloadRun& run : runs_) {
      if (run.hasProgress_ || run.hasEnd_) homes[count++] = run.home_;
    }
  }
  for (int i = 0; i < count; ++i) ThePostbox().Post(*sync_, homes[i]);
}

DownloadRun* DownloadSlot::AskStop() {
  CriticalSection* lock = lock_.Peek();
  if (lock == nullptr) return nullptr;  // no lock: no download ever started
  DownloadRun* run = nullptr;
  Http* http = nullptr;
  HttpHandle request = 0;
  {
    ScopedLock hold(*lock);
    // A stopped download reports nothing more, also nothing it had already sent, whether or
    // not its worker has ended.
    for (DownloadRun& each : runs_) {
      each.hasProgress_ = false;
      each.hasEnd_ = false;
      each.posted_ = false;
    }
    run = current_;
    // A second stop while one waits returns at once.
    if (run == nullptr || run->stopping_) return nullptr;
    run->stopping_ = true;
    run->busy_.Clear();
    // Whatever the transfer waits for (an answer's headers drawn out, a connection), closing
    // its request handle ends the wait; the exchange then leaves the handle alone.
    if (run->request_ != 0) {
      http = run->http_;
      request = run->request_;
      run->request_ = 0;
      run->closedByStop_ = true;
    }
  }
  if (request != 0) http->CloseHandle(request);
  return run;
}

void DownloadSlot::Stop(Sync& sync, TimeSource& time, std::uint32_t waitMs) {
  DownloadRun* run = AskStop();
  if (run == nullptr) return;
  ThePostbox().Wait(sync, time, run->ended_.Peek(), waitMs, true);
  ScopedLock hold(*lock_.Peek());
  run->stopping_ = false;
  // Under Wine closing the handle does not end a blocked client call: the server may hold the
  // worker as long as it likes, the stopping thread (a Cancel button) only this long. The worker
  // is let go: a new start takes another share.
  if (current_ == run) current_ = nullptr;
}

void DownloadSlot::StopAtUnload(std::uint32_t waitMs) {
  DownloadRun* run = AskStop();
  // A worker still running after the wait is cut off with the process.
  if (run != nullptr) run->ended_.Peek()->Wait(waitMs);
}

void DownloadSlot::ResetForTests() {
  for (int lane = 0; lane < kDownloadWorkers; ++lane) {
    DownloadRun& run = runs_[lane];
    run.busy_.Clear();
    run.running_ = false;
    run.stopping_ = false;
    run.hasProgress_ = false;
    run.hasEnd_ = false;
    run.posted_ = false;
    run.request_ = 0;
    run.closedByStop_ = false;
    run.ended_.ResetForTests();
  }
  current_ = nullptr;
  starts_ = 0;
  sync_ = nullptr;
  lock_.ResetForTests();
}

namespace {
// Made before any code runs and never destroyed (nothing in it needs either), so a first start
// without memory and a worker cut off at process end both find it.
DownloadSlot g_slot;
}  // namespace

DownloadSlot& TheDownloadSlot() { return g_slot; }

}  // namespace quillet
