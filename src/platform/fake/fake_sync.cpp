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
    {
      std::lock_guard<std::mutex> hold(lock_);
      set_ = true;
      changed_.notify_all();
    }
    timing_->Changed();
  }
  std::uint32_t Wait(std::uint32_t ms) override {
    if (ms != 0 && timing_->beforeEventWait) timing_->beforeEventWait();
    std::unique_lock<std::mutex> hold(lock_);
    auto ready = [this] { return set_; };
    std::uint32_t most = timing_->maxRealMs.load();
    std::uint32_t real = ms == kInfinite || ms < most ? ms : most;
    if (real == kInfinite) {
      changed_.wait(hold, ready);
    } else if (!changed_.wait_for(hold, std::chrono::milliseconds(real), ready)) {
      // A shortened wait counts as the whole time it was asked for.
      timing_->timedOutMs += ms;
      ++timing_->timeouts;
      return kWaitTimeout;
    }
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
  FakeThread(std::shared_ptr<ThreadState> state, std::shared_ptr<EventTiming> timing)
      : state_(std::move(state)), timing_(std::move(timing)) {}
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
 private:
  std::shared_ptr<ThreadState> state_;
  std::shared_ptr<EventTiming> timing_;
};

class FakeMailbox : public Mailbox {
 public:
  FakeMailbox(FakeSync& sync, std::uint32_t thread, MailReceiver& receiver)
      : sync_(sync), thread_(thread), receiver_(receiver) {}
  bool Post() override {
    sync_.PostTo(thread_, receiver_);
    return true;
  }
  bool Alive() override { return true; }

 private:
  FakeSync& sync_;
  std::uint32_t thread_;
  MailReceiver& receiver_;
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
  int now = ++running_;
  for (int peak = peakRunning_.load(); now > peak && !peakRunning_.compare_exchange_weak(peak, now);) {
  }
  std::thread([this, proc, arg, state] {
    {
      std::unique_lock<std::mutex> hold(holdLock_);
      released_.wait_for(hold, std::chrono::seconds(10), [this] { return holds_ == 0; });
    }
    proc(arg);
    {
      std::lock_guard<std::mutex> hold(state->lock);
      state->finished = true;
    }
    state->done.notify_all();
    --running_;
  }).detach();
  return std::make_unique<FakeThread>(state, eventTiming_);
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

namespace quillet::fake {

std::unique_ptr<Mailbox> FakeSync::NewMailbox(MailReceiver& receiver) {
  std::uint32_t code = 0;
  {
    std::lock_guard<std::mutex> hold(failuresLock_);
    if (failures.Fails("NewMailbox", code)) return nullptr;
  }
  return std::make_unique<FakeMailbox>(*this, CurrentThreadId(), receiver);
}

void FakeSync::PostTo(std::uint32_t thread, MailReceiver& receiver) {
  ++posts_;
  std::uint64_t number = 0;
  {
    std::lock_guard<std::mutex> hold(mailLock_);
    number = ++postNumbers_;
    queues_[thread].push_back(Post{&receiver, number});
  }
  eventTiming_->Changed();
  if (onPost_) onPost_();
  if (!postsWait_) return;
  std::unique_lock<std::mutex> hold(mailLock_);
  delivered_.wait_for(hold, std::chrono::seconds(10), [&] { return deliveredUpTo_ >= number; });
}

namespace {
// The post whose delivery runs on this thread (0 for none).
thread_local std::uint64_t t_delivering = 0;
}  // namespace

int FakeSync::DispatchQueued() {
  std::uint32_t me = CurrentThreadId();
  int count = 0;
  // A loop inside a delivery (a stop's wait inside a callback): the post being delivered counts
  // as delivered, so a worker that waits for it is not waited for in turn.
  if (t_delivering != 0) {
    {
      std::lock_guard<std::mutex> hold(mailLock_);
      if (t_delivering > deliveredUpTo_) deliveredUpTo_ = t_delivering;
    }
    delivered_.notify_all();
  }
  for (;;) {
    Post post{};
    {
      std::lock_guard<std::mutex> hold(mailLock_);
      auto& queue = queues_[me];
      if (queue.empty()) return count;
      post = queue.front();
      queue.pop_front();
    }
    std::uint64_t outer = t_delivering;
    t_delivering = post.number;
    post.receiver->Deliver();
    t_delivering = outer;
    ++count;
    {
      std::lock_guard<std::mutex> hold(mailLock_);
      if (post.number > deliveredUpTo_) deliveredUpTo_ = post.number;
    }
    delivered_.notify_all();
  }
}

bool FakeSync::WaitForPost(std::uint32_t ms) {
  std::uint32_t me = CurrentThreadId();
  std::unique_lock<std::mutex> hold(eventTiming_->anyLock);
  auto queued = [&] {
    std::lock_guard<std::mutex> mail(mailLock_);
    return !queues_[me].empty();
  };
  return eventTiming_->anyChanged.wait_for(hold, std::chrono::milliseconds(ms), queued);
}

std::uint32_t FakeSync::WaitDispatching(Event* const* events, std::uint32_t count, std::uint32_t ms) {
  ++pumpingWaits_;
  if (eventTiming_->beforeThreadWait && ms != 0) eventTiming_->beforeThreadWait();
  std::uint32_t most = eventTiming_->maxRealMs.load();
  std::uint32_t real = ms == kInfinite || ms < most ? ms : most;
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(real == kInfinite ? 0 : real);
  for (;;) {
    std::uint64_t seen = 0;
    {
      std::lock_guard<std::mutex> hold(eventTiming_->anyLock);
      seen = eventTiming_->changes;
    }
    DispatchQueued();
    for (std::uint32_t i = 0; i < count; ++i) {
      if (events[i]->Wait(0) == kWaitObject0) return kWaitObject0 + i;
    }
    std::unique_lock<std::mutex> hold(eventTiming_->anyLock);
    auto changed = [&] { return eventTiming_->changes != seen; };
    if (real == kInfinite) {
      eventTiming_->anyChanged.wait(hold, changed);
    } else if (!eventTiming_->anyChanged.wait_until(hold, until, changed)) {
      hold.unlock();
      // What came in the last moment still counts.
      for (std::uint32_t i = 0; i < count; ++i) {
        if (events[i]->Wait(0) == kWaitObject0) return kWaitObject0 + i;
      }
      eventTiming_->timedOutMs += ms;
      ++eventTiming_->timeouts;
      return kWaitTimeout;
    }
  }
}

PageId FakeSync::CurrentPage() {
  std::lock_guard<std::mutex> hold(mailLock_);
  auto it = pages_.find(CurrentThreadId());
  return it != pages_.end() && alive_.count(it->second) != 0 ? it->second : 0;
}

bool FakeSync::PageAlive(PageId page) {
  std::lock_guard<std::mutex> hold(mailLock_);
  return alive_.count(page) != 0;
}

void FakeSync::ShowPage(PageId page) {
  std::lock_guard<std::mutex> hold(mailLock_);
  pages_[CurrentThreadId()] = page;
  alive_.insert(page);
}

void FakeSync::LeavePage(PageId page) {
  std::lock_guard<std::mutex> hold(mailLock_);
  alive_.erase(page);
}

}  // namespace quillet::fake
