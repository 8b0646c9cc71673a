#pragma once
// Where and when script callbacks run. The host's interpreter is not thread-safe, so script
// code runs on one thread at a time: a callback runs on the thread that started its work, from
// that thread's mailbox. Workers only record what they have and post; the mailbox's thread
// runs the callback when the rules below let it:
// - nothing is delivered while a callback of ours runs (a modal loop inside one dispatches the
//   mailbox again), nor while an asynchronous call's function runs on its worker;
// - a thread inside a Quillet wait (WaitForFinish, StopDownloadFile) runs no script code of its
//   own, so everything pending is delivered there, whoever started it;
// - outside such a wait, only the page that started the work delivers it, from its own message
//   loop, and only while that page is there; a page's work left pending when the page goes
//   waits for the next Quillet wait.
#include <atomic>
#include <cstdint>

#include "platform/clock.h"
#include "platform/host.h"
#include "platform/sync.h"

namespace quillet {

// The thread that started some work, and the page it showed then.
struct Home {
  std::uint32_t thread = 0;
  PageId page = 0;
  Mailbox* box = nullptr;  // null when the thread's mailbox could not be made
};

// Where a delivery is asked for.
struct Here {
  std::uint32_t thread = 0;
  bool inWait = false;  // inside a Quillet wait that delivers
};

class Postbox;

// Something that holds callbacks to deliver (a download, an asynchronous call).
class MailSource {
 public:
  virtual ~MailSource() = default;
  // Takes the next delivery allowed `here` and runs it (script code); false when none is held
  // for here. Called with the turn held by the calling thread.
  virtual bool DeliverOne(Sync& sync, Postbox& box, const Here& here) = 0;
  // Posts again to the homes of what it still holds (after the turn was given back).
  virtual void Repost() = 0;
};

// The process's one place that says who runs script code: the turn, the mailboxes of the
// threads that started work, and the wake-up that any Quillet wait listens to.
class Postbox : public MailReceiver {
 public:
  // Adds a source (once; the process has a fixed few), from the script thread.
  void Register(MailSource& source);
  // The calling thread as the home of new work: its mailbox (made on first need) and its page.
  Home HomeHere(Sync& sync);
  // From a worker: `home` has something to deliver.
  void Post(Sync& sync, const Home& home);
  // Whether `home` may be delivered to `here`, and the page check it needs.
  static bool Allowed(Sync& sync, const Home& home, const Here& here);
  // The window procedure of a mailbox: delivers what the rules let this thread run now.
  void Deliver() override;
  // The Quillet wait on the calling thread: until `until` is set or `ms` have passed, keeping the
  // thread's windows painted. With `deliver`, pending callbacks run here meanwhile (and once
  // before the wait). kWaitObject0 when `until` was set, else kWaitTimeout (or kWaitFailed).
  std::uint32_t Wait(Sync& sync, TimeSource& time, Event* until, std::uint32_t ms, bool deliver);
  // The thread that runs script code now hands the turn to `thread` (an asynchronous call's
  // worker as its function starts).
  void PassTurn(std::uint32_t thread);
  // Forgets everything but the sources, as a new process starts. Only with no worker running.
  void ResetForTests();

 private:
  void Drain(Sync& sync, const Here& here);
  bool TakeTurn(const Here& here);
  void GiveTurn();
  Mailbox* MailboxHere(Sync& sync, std::uint32_t thread);

  static constexpr int kMostSources = 4;
  static constexpr int kMostBoxes = 16;
  struct Box {
    std::uint32_t thread = 0;
    Mailbox* box = nullptr;
  };
  std::atomic<Sync*> sync_{nullptr};  // the sync the mailboxes were made with (one per process)
  MadeOnce<CriticalSection> lock_{1};
  MadeOnce<Event> wake_{1};  // set on every post: a Quillet wait on any thread wakes
  MailSource* sources_[kMostSources] = {};
  std::atomic<int> sourceCount_{0};  // sources_ up to it are set
  Box boxes_[kMostBoxes];  // under the lock; a dead thread's entry is reused
  std::uint32_t turnOwner_ = 0;  // the thread that runs our script code, 0 when none does
  int turnDepth_ = 0;            // the owner's wait depth when it took the turn
  std::atomic<bool> held_{false};  // a delivery was refused the turn: repost when it is free
};

// The process's postbox.
Postbox& ThePostbox();

}  // namespace quillet
