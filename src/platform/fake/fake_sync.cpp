/*
 * Backs the thread, event and lock interface with the C++ standard library, and counts waits,
 * sleeps and starts so that tests can check them. Both start calls run the start hook, then ask
 * the failure script, then go through Launch, which detaches a real thread. That thread and the
 * returned FakeThread share a ThreadState, so either may go away first. Event and thread waits
 * take their real-time cap and keep their counters in one shared EventTiming. Detached threads
 * cannot be joined, so JoinAll polls running_ instead, and the destructor relies on it.
 */
#include "platform/fake/fake_sync.h"

#include <chrono>
#include <condition_variable>
#include <thread>

namespace quillet::fake {
namespace {

class FakeCriticalSection : public CriticalSection {
 public:
  void Enter() override { lock_.lock(); }
  void Leave() override { lock_.unlock(); }

 private:
  std::recursive_mutex lock_;  // a critical section may be re-entered by its owner
};

class FakeEvent : public Event {
 public:
  FakeEvent(bool manualReset, bool set, std::shared_ptr<EventTiming> timing)
      : manual_(manualReset), set_(set), timing_(std::move(timing)) {}
  void Set() override {
    std::lock_guard<std::mutex> hold(lock_);
    set_ = true;
    changed_.notify_all();
  }
  std::uint32_t Wait(std::uint32_t ms) override {
    // Called before lock_ is taken, so the hook may call Set on this same event without
    // deadlocking.
    if (ms != 0 && timing_->beforeEventWait) timing_->beforeEventWait();
    std::unique_lock<std::mutex> hold(lock_);
    auto ready = [this] { return set_; };
    std::uint32_t most = timing_->maxRealMs.load();
    // With a cap of 20, a wait of 5000 really lasts at most 20 ms and one of 5 stays 5, while an
    // infinite wait is left infinite.
    std::uint32_t real = ms == kInfinite || ms < most ? ms : most;
    if (real == kInfinite) {
      changed_.wait(hold, ready);
    } else if (!changed_.wait_for(hold, std::chrono::milliseconds(real), ready)) {
      // A shortened wait counts as the whole time it was asked for.
      timing_->timedOutMs += ms;
      ++timing_->timeouts;
      return kWaitTimeout;
    }
    // Set wakes every waiter, but clearing the flag under the lock lets one through; the rest find
    // it false and go on waiting.
    if (!manual_) set_ = false;
    ++timing_->wakes;
    return kWaitObject0;
  }

 private:
  bool manual_;
  bool set_;
  std::shared_ptr<EventTiming> timing_;
  std::mutex lock_;
  std::condition_variable changed_;
};

struct ThreadState {
  std::mutex lock;
  std::condition_variable done;
  bool finished = false;
};

class FakeThread : public Thread {
 public:
  FakeThread(std::shared_ptr<ThreadState> state, std::atomic<int>* pumpingWaits, std::shared_ptr<EventTiming> timing)
      : state_(std::move(state)), pumpingWaits_(pumpingWaits), timing_(std::move(timing)) {}
  std::uint32_t Wait(std::uint32_t ms) override {
    if (timing_->beforeThreadWait) timing_->beforeThreadWait();
    std::unique_lock<std::mutex> hold(state_->lock);
    auto finished = [this] { return state_->finished; };
    std::uint32_t most = timing_->maxRealMs.load();
    std::uint32_t real = ms < most ? ms : most;
    if (real == kInfinite) {
      state_->done.wait(hold, finished);
    } else if (!state_->done.wait_for(hold, std::chrono::milliseconds(real), finished)) {
      timing_->timedOutMs += ms;
      ++timing_->timeouts;
      return kWaitTimeout;
    }
    return kWaitObject0;
  }
  // No message queue here: the wait is counted and then waits as Wait does.
  std::uint32_t WaitPumpingMessages(std::uint32_t ms) override {
    ++*pumpingWaits_;
    return Wait(ms);
  }

 private:
  std::shared_ptr<ThreadState> state_;
  // Points into the FakeSync that started the thread, so WaitPumpingMessages needs that object
  // alive.
  std::atomic<int>* pumpingWaits_;
  std::shared_ptr<EventTiming> timing_;
};

}  // namespace

FakeSync::~FakeSync() { JoinAll(); }

std::unique_ptr<CriticalSection> FakeSync::NewCriticalSection() { return std::make_unique<FakeCriticalSection>(); }

std::unique_ptr<Event> FakeSync::NewEvent(bool manualReset, bool initiallySet) {
  std::uint32_t code = 0;
  {
    std::lock_guard<std::mutex> hold(failuresLock_);
    if (failures.Fails("NewEvent", code)) return nullptr;
  }
  return std::make_unique<FakeEvent>(manualReset, initiallySet, eventTiming_);
}

std::unique_ptr<Thread> FakeSync::StartThread(ThreadProc proc, void* arg) {
  if (beforeStart_) beforeStart_();
  std::uint32_t code = 0;
  {
    std::lock_guard<std::mutex> hold(failuresLock_);
    if (failures.Fails("StartThread", code)) return nullptr;
  }
  return Launch(proc, arg);
}

std::unique_ptr<Thread> FakeSync::StartThreadWithStack(ThreadProc proc, void* arg, std::uint32_t stackBytes) {
  if (beforeStart_) beforeStart_();
  std::uint32_t code = 0;
  {
    std::lock_guard<std::mutex> hold(failuresLock_);
    if (failures.Fails("StartThreadWithStack", code)) return nullptr;
  }
  // Recorded only once the scripted failure is passed; Launch does not get the size, so the real
  // thread's stack is unaffected.
  lastStackBytes = stackBytes;
  return Launch(proc, arg);
}

std::unique_ptr<Thread> FakeSync::Launch(ThreadProc proc, void* arg) {
  auto state = std::make_shared<ThreadState>();
  ++started_;
  // Counted on the starting thread, before the new one exists, so a JoinAll right after the start
  // cannot miss it.
  int now = ++running_;
  // A failed exchange reloads peak: with now 3 and peak 2, if another start stores 4 first, the
  // loop sees 4 and stops without lowering it.
  for (int peak = peakRunning_.load(); now > peak && !peakRunning_.compare_exchange_weak(peak, now);) {
  }
  std::thread([this, proc, arg, state] {
    {
      // This scope ends before proc runs, so proc does not hold holdLock_ and may itself call
      // HoldThreads or ReleaseThreads.
      std::unique_lock<std::mutex> hold(holdLock_);
      released_.wait_for(hold, std::chrono::seconds(10), [this] { return holds_ == 0; });
    }
    proc(arg);
    {
      // Setting the flag under the lock keeps a waiter from missing the notification between its
      // check and its sleep.
      std::lock_guard<std::mutex> hold(state->lock);
      state->finished = true;
    }
    state->done.notify_all();
    // Must stay the last use of this object: once the count reaches zero, JoinAll returns and the
    // destructor may finish.
    --running_;
  }).detach();
  return std::make_unique<FakeThread>(state, &pumpingWaits_, eventTiming_);
}


std::uint32_t FakeSync::CurrentThreadId() {
  static std::atomic<std::uint32_t> next{0};
  // Ids are handed out from 1 in the order threads first ask, and are shared across all FakeSync
  // objects.
  thread_local std::uint32_t id = ++next;
  return id;
}

void FakeSync::Sleep(std::uint32_t ms) {
  slept_ += ms;
  ++sleeps_;
  std::this_thread::sleep_for(std::chrono::milliseconds(ms < maxRealSleepMs ? ms : maxRealSleepMs));
}

void FakeSync::HoldThreads() {
  std::lock_guard<std::mutex> hold(holdLock_);
  ++holds_;
}

void FakeSync::ReleaseThreads() {
  {
    std::lock_guard<std::mutex> hold(holdLock_);
    // Holds nest: after two HoldThreads calls, the first release still leaves threads waiting.
    --holds_;
  }
  released_.notify_all();
}

bool FakeSync::JoinAll(std::uint32_t ms) {
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (running_.load() != 0) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace quillet::fake
