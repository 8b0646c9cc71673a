#include "frame/mailbox.h"

#include <memory>

namespace quillet {
namespace {

// How deep the calling thread is in Quillet waits that deliver.
thread_local int t_waitDepth = 0;

class WaitDepth {
 public:
  explicit WaitDepth(bool counts) : counts_(counts) {
    if (counts_) ++t_waitDepth;
  }
  ~WaitDepth() {
    if (counts_) --t_waitDepth;
  }
  WaitDepth(const WaitDepth&) = delete;
  WaitDepth& operator=(const WaitDepth&) = delete;

 private:
  bool counts_;
};

Postbox g_postbox;

}  // namespace

void Postbox::Register(MailSource& source) {
  int count = sourceCount_.load();
  for (int i = 0; i < count; ++i) {
    if (sources_[i] == &source) return;
  }
  if (count == kMostSources) return;
  sources_[count] = &source;  // set before it is counted, so a deliverer never finds it empty
  sourceCount_.store(count + 1);
}

Mailbox* Postbox::MailboxHere(Sync& sync, std::uint32_t thread) {
  CriticalSection* lock = MadeLock(lock_, sync);
  if (lock == nullptr) return nullptr;
  ScopedLock hold(*lock);
  sync_.store(&sync);
  Box* free = nullptr;
  for (Box& entry : boxes_) {
    if (entry.box != nullptr && entry.thread == thread && entry.box->Alive()) return entry.box;
    // A thread that has ended leaves its entry; its id may come back on a new thread.
    if (free == nullptr && (entry.box == nullptr || !entry.box->Alive())) free = &entry;
  }
  if (free == nullptr) return nullptr;
  std::unique_ptr<Mailbox> made = sync.NewMailbox(*this);
  if (made == nullptr) return nullptr;
  delete free->box;
  free->thread = thread;
  free->box = made.release();
  return free->box;
}

Home Postbox::HomeHere(Sync& sync) {
  Home home;
  home.thread = sync.CurrentThreadId();
  home.page = sync.CurrentPage();
  home.box = MailboxHere(sync, home.thread);
  return home;
}

void Postbox::Post(Sync& sync, const Home& home) {
  if (home.box != nullptr) home.box->Post();
  if (Event* wake = MadeEvent(wake_, sync)) wake->Set();
}

bool Postbox::Allowed(Sync& sync, const Home& home, const Here& here) {
  if (here.inWait) return true;
  return home.thread == here.thread && home.page != 0 && sync.PageAlive(home.page);
}

bool Postbox::TakeTurn(const Here& here) {
  ScopedLock hold(*lock_.Peek());
  if (turnOwner_ == 0) {
    turnOwner_ = here.thread;
    turnDepth_ = t_waitDepth;
    return true;
  }
  return false;
}

void Postbox::GiveTurn() {
  ScopedLock hold(*lock_.Peek());
  turnOwner_ = 0;
  turnDepth_ = 0;
}

void Postbox::PassTurn(std::uint32_t thread) {
  ScopedLock hold(*lock_.Peek());
  turnOwner_ = thread;
  turnDepth_ = t_waitDepth;
}

void Postbox::Drain(Sync& sync, const Here& here) {
  if (MadeLock(lock_, sync) == nullptr) return;
  // A callback that waits in a Quillet wait of its own (its thread's script code is parked
  // there) may have more delivered inside; a modal loop inside it may not.
  bool nested = false;
  int savedDepth = 0;
  {
    ScopedLock hold(*lock_.Peek());
    if (turnOwner_ == here.thread && here.inWait && t_waitDepth > turnDepth_) {
      nested = true;
      savedDepth = turnDepth_;
      turnDepth_ = t_waitDepth;
    }
  }
  if (!nested && !TakeTurn(here)) {
    held_.store(true);
    return;
  }
  struct Giver {
    Postbox& box;
    bool nested;
    int savedDepth;
    ~Giver() {
      if (!nested) {
        box.GiveTurn();
        // What another thread was refused while this one had the turn gets its post again.
        if (box.held_.exchange(false)) {
          for (int i = 0; i < box.sourceCount_; ++i) box.sources_[i]->Repost();
        }
        return;
      }
      ScopedLock hold(*box.lock_.Peek());
      box.turnDepth_ = savedDepth;
    }
  } giver{*this, nested, savedDepth};
  for (bool ran = true; ran;) {
    ran = false;
    for (int i = 0; i < sourceCount_ && !ran; ++i) ran = sources_[i]->DeliverOne(sync, *this, here);
  }
}

void Postbox::Deliver() {
  Sync* made = sync_.load();
  if (made == nullptr) return;
  Sync& sync = *made;
  Here here{sync.CurrentThreadId(), t_waitDepth > 0};
  Drain(sync, here);
}

std::uint32_t Postbox::Wait(Sync& sync, TimeSource& time, Event* until, std::uint32_t ms, bool deliver) {
  if (until == nullptr) return kWaitFailed;
  sync_.store(&sync);
  WaitDepth depth(deliver);
  Here here{sync.CurrentThreadId(), t_waitDepth > 0};
  Event* wake = deliver ? MadeEvent(wake_, sync) : nullptr;
  // The thread's mailbox is made before the wait, so what its workers post reaches it.
  if (deliver) MailboxHere(sync, here.thread);
  std::uint32_t began = time.TickCount();
  for (;;) {
    if (deliver) Drain(sync, here);
    std::uint32_t left = kInfinite;
    if (ms != kInfinite) {
      std::uint32_t spent = time.TickCount() - began;  // wrap-safe
      left = spent < ms ? ms - spent : 0;
    }
    Event* events[2] = {until, wake};
    std::uint32_t woke = sync.WaitDispatching(events, wake != nullptr ? 2 : 1, left);
    if (woke != kWaitObject0 + 1) return woke;
  }
}

void Postbox::ResetForTests() {
  for (Box& entry : boxes_) {
    delete entry.box;
    entry = Box();
  }
  turnOwner_ = 0;
  turnDepth_ = 0;
  held_.store(false);
  sync_.store(nullptr);
  wake_.ResetForTests();
  lock_.ResetForTests();
}

Postbox& ThePostbox() { return g_postbox; }

}  // namespace quillet
