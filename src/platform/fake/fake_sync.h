#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <deque>
#include <map>
#include <mutex>
#include <set>

#include "platform/fake/failures.h"
#include "platform/sync.h"

namespace quillet::fake {

// Shared by a FakeSync and its events, which may outlive it.
struct EventTiming {
  std::atomic<std::uint32_t> maxRealMs{kInfinite};
  std::atomic<std::uint64_t> timedOutMs{0};
  std::atomic<std::uint32_t> timeouts{0};
  std::atomic<std::uint32_t> wakes{0};
  std::function<void()> beforeThreadWait;  // set before any thread waits
  std::function<void()> beforeEventWait;   // the same, for event waits that may block
  // Told of every event set and every post, so a dispatching wait wakes for either.
  std::mutex anyLock;
  std::condition_variable anyChanged;
  std::uint64_t changes = 0;
  void Changed() {
    {
      std::lock_guard<std::mutex> hold(anyLock);
      ++changes;
    }
    anyChanged.notify_all();
  }
};

// Real threads, locks and events of the native system, so concurrency runs for real in
// tests. Sleeps are recorded and shortened to at most `maxRealSleepMs`. Steps "StartThread",
// "NewEvent" and "NewMailbox" can be made to fail (the code is ignored).
//
// Mailboxes post into a message queue per thread (by CurrentThreadId). WaitDispatching
// delivers the calling thread's posts; a test plays a page's message loop with WaitForPost and
// DispatchQueued, and shows or leaves pages with ShowPage and LeavePage.
class FakeSync : public Sync {
 public:
  ~FakeSync() override;
  std::unique_ptr<CriticalSection> NewCriticalSection() override;
  std::unique_ptr<Event> NewEvent(bool manualReset, bool initiallySet) override;
  std::unique_ptr<Thread> StartThread(ThreadProc proc, void* arg) override;
  // Step "StartThreadWithStack" can fail; the stack size asked for is kept in lastStackBytes.
  std::unique_ptr<Thread> StartThreadWithStack(ThreadProc proc, void* arg, std::uint32_t stackBytes) override;
  void Sleep(std::uint32_t ms) override;
  std::uint32_t CurrentThreadId() override;
  std::unique_ptr<Mailbox> NewMailbox(MailReceiver& receiver) override;
  std::uint32_t WaitDispatching(Event* const* events, std::uint32_t count, std::uint32_t ms) override;
  PageId CurrentPage() override;
  bool PageAlive(PageId page) override;

  // The calling thread shows `page` (not 0) until LeavePage.
  void ShowPage(PageId page);
  void LeavePage(PageId page);
  // A page's loop: delivers the calling thread's queued posts; how many.
  int DispatchQueued();
  // Blocks (at most `ms`) until the calling thread has a queued post; false when none came.
  bool WaitForPost(std::uint32_t ms = 10000);
  // While set, a post returns only once it has been delivered (at most 10 s), or a loop runs
  // inside its delivery, so each report a worker makes runs before it makes the next.
  void SetPostsWaitForDelivery(bool on) { postsWait_ = on; }
  int Posts() const { return posts_.load(); }  // posts made
  // Runs on the posting thread after each post is queued. Set before threads start.
  void SetOnPost(std::function<void()> hook) { onPost_ = std::move(hook); }
  // Queues the posts made from now on for this thread id, as its mailbox would.
  void PostTo(std::uint32_t thread, MailReceiver& receiver);

  // Waits (bounded) until every thread started here has returned.
  bool JoinAll(std::uint32_t ms = 10000);
  std::uint64_t SleptMs() const { return slept_.load(); }
  std::uint32_t SleepCalls() const { return sleeps_.load(); }
  int PumpingWaits() const { return pumpingWaits_.load(); }  // WaitDispatching calls
  // Event and bounded thread waits (pumping ones included) that timed out, and the time they
  // asked for; event waits that were woken. With SetMaxRealEventWaitMs(n) such a wait lasts at most n real milliseconds
  // (default: as long as asked).
  void SetMaxRealEventWaitMs(std::uint32_t ms) { eventTiming_->maxRealMs = ms; }
  // Runs on the waiting thread as a bounded thread wait begins. Set before threads start.
  void SetBeforeThreadWait(std::function<void()> hook) { eventTiming_->beforeThreadWait = std::move(hook); }
  // Runs on the waiting thread as an event wait of more than 0 ms begins. Set before threads start.
  void SetBeforeEventWait(std::function<void()> hook) { eventTiming_->beforeEventWait = std::move(hook); }
  // Runs on the starting thread as a thread of either kind is asked for (before any failure).
  void SetBeforeStartThread(std::function<void()> hook) { beforeStart_ = std::move(hook); }
  std::uint64_t EventTimedOutMs() const { return eventTiming_->timedOutMs.load(); }
  std::uint32_t EventTimeouts() const { return eventTiming_->timeouts.load(); }
  std::uint32_t EventWakes() const { return eventTiming_->wakes.load(); }  // waits that found the event set
  // While any hold lasts, a thread started here waits (at most 10 s) before it runs: the test
  // thread finishes a call and takes its results first, as a script blocks in a plug-in call
  // before it lets a worker's callbacks run.
  void HoldThreads();
  void ReleaseThreads();
  int Started() const { return started_.load(); }            // threads started, of either kind
  int PeakRunning() const { return peakRunning_.load(); }    // most threads alive at once
  std::atomic<std::uint32_t> lastStackBytes{0};
  std::uint32_t maxRealSleepMs = 1;
  // Guarded by failuresLock_ inside the calls.
  FailureScript failures{"NewEvent", "NewMailbox", "StartThread", "StartThreadWithStack"};

 private:
  std::mutex failuresLock_;
  std::atomic<std::uint64_t> slept_{0};
  std::atomic<std::uint32_t> sleeps_{0};
  std::atomic<int> running_{0};
  std::atomic<int> pumpingWaits_{0};
  std::atomic<int> started_{0};
  std::shared_ptr<EventTiming> eventTiming_ = std::make_shared<EventTiming>();
  std::function<void()> beforeStart_;
  std::atomic<int> peakRunning_{0};
  std::mutex holdLock_;
  std::condition_variable released_;
  int holds_ = 0;
  std::unique_ptr<Thread> Launch(ThreadProc proc, void* arg);

  struct Post {
    MailReceiver* receiver;
    std::uint64_t number;
  };
  std::mutex mailLock_;
  std::condition_variable delivered_;
  std::map<std::uint32_t, std::deque<Post>> queues_;  // per thread, under mailLock_
  std::map<std::uint32_t, PageId> pages_;             // shown per thread, under mailLock_
  std::set<PageId> alive_;                            // under mailLock_
  std::uint64_t postNumbers_ = 0;                     // under mailLock_
  std::uint64_t deliveredUpTo_ = 0;                   // under mailLock_
  std::atomic<bool> postsWait_{false};
  std::function<void()> onPost_;
  std::atomic<int> posts_{0};
};

}  // namespace quillet::fake
