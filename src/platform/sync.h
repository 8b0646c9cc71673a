#pragma once
// Threads, events, critical sections and sleeps; the busy flag and the make-it-once helper that
// the library's shared state is built from.
#include <atomic>
#include <cstdint>
#include <memory>
#include <new>

namespace quillet {

constexpr std::uint32_t kWaitObject0 = 0;         // WAIT_OBJECT_0
constexpr std::uint32_t kWaitTimeout = 0x102;     // WAIT_TIMEOUT
constexpr std::uint32_t kWaitFailed = 0xFFFFFFFF; // WAIT_FAILED
constexpr std::uint32_t kInfinite = 0xFFFFFFFF;

// A critical section: initialised when made, deleted when destroyed.
class CriticalSection {
 public:
  virtual ~CriticalSection() = default;
  virtual void Enter() = 0;
  virtual void Leave() = 0;
};

// Holds a critical section for one scope: entered when made, left when destroyed, on every
// path out of the scope (exceptions included).
class ScopedLock {
 public:
  explicit ScopedLock(CriticalSection& section) : section_(section) { section_.Enter(); }
  ~ScopedLock() { section_.Leave(); }
  ScopedLock(const ScopedLock&) = delete;
  ScopedLock& operator=(const ScopedLock&) = delete;

 private:
  CriticalSection& section_;
};

// An event object; destroying it closes the handle.
class Event {
 public:
  virtual ~Event() = default;
  virtual void Set() = 0;
  virtual std::uint32_t Wait(std::uint32_t ms) = 0;  // kWaitObject0, kWaitTimeout or kWaitFailed
};

// A started thread; destroying it closes the handle and leaves the thread running.
class Thread {
 public:
  virtual ~Thread() = default;
  // Waits at most `ms` for the thread's end: kWaitObject0 once it has ended, else kWaitTimeout
  // (or kWaitFailed).
  virtual std::uint32_t Wait(std::uint32_t ms) = 0;
};

using ThreadProc = void (*)(void* arg);

// Receives what is posted to a mailbox, on the thread that made the mailbox.
class MailReceiver {
 public:
  virtual ~MailReceiver() = default;
  virtual void Deliver() = 0;
};

// A message-only window of the thread that made it. Post, from any thread, asks for one
// Deliver on that thread, run by whatever loop dispatches the thread's messages: an installer
// page's own loop, a modal loop, or Sync::WaitDispatching. Kept for the process: its thread may
// end first, and then posts fail.
class Mailbox {
 public:
  virtual ~Mailbox() = default;
  virtual bool Post() = 0;  // false when nothing was posted (the window is gone)
  virtual bool Alive() = 0; // its window still exists (its thread has not ended)
};

// An installer page as the platform names it: the window a thread shows, 0 for none.
using PageId = std::uintptr_t;

class Sync {
 public:
  virtual ~Sync() = default;
  virtual std::unique_ptr<CriticalSection> NewCriticalSection() = 0;
  // Null when the event cannot be created.
  virtual std::unique_ptr<Event> NewEvent(bool manualReset, bool initiallySet) = 0;
  // Starts `proc(arg)` on a new thread with the default stack size; null when it cannot start.
  virtual std::unique_ptr<Thread> StartThread(ThreadProc proc, void* arg) = 0;
  // As StartThread, reserving only `stackBytes` of address space for the new thread's stack
  // instead of the executable's default (2 MiB for the installer), for threads that need little.
  virtual std::unique_ptr<Thread> StartThreadWithStack(ThreadProc proc, void* arg, std::uint32_t stackBytes) = 0;
  virtual void Sleep(std::uint32_t ms) = 0;
  // The calling thread's id: never 0, and no two live threads share it.
  virtual std::uint32_t CurrentThreadId() = 0;

  // A mailbox on the calling thread for `receiver`; null when it cannot be made.
  virtual std::unique_ptr<Mailbox> NewMailbox(MailReceiver& receiver) = 0;
  // Waits on the calling thread until one of the `count` events is set (kWaitObject0 + its
  // index; an auto-reset event is taken) or `ms` have passed (kWaitTimeout). Meanwhile it
  // dispatches only the thread's mailbox, messages other threads send to its windows, and paint:
  // input, timers and other posted messages stay queued for the thread's own loop.
  virtual std::uint32_t WaitDispatching(Event* const* events, std::uint32_t count, std::uint32_t ms) = 0;
  // The installer page the calling thread shows (made and not yet destroyed), 0 when it shows
  // none: a section's thread, a silent installer.
  virtual PageId CurrentPage() = 0;
  // The page is still there: the script has not left it.
  virtual bool PageAlive(PageId page) = 0;
};

// A flag that one thread at a time holds: Claim() is true only for the caller that set it.
class BusyFlag {
 public:
  bool Claim() { return !busy_.exchange(true); }
  void Clear() { busy_.store(false); }
  bool IsSet() const { return busy_.load(); }

 private:
  std::atomic<bool> busy_{false};
};

// A lock or event the library makes for itself, once per process, on first use, by whichever
// thread comes first; a thread that finds another one making it sleeps `waitStepMs` at a time
// until it is there. When making fails (no memory) nothing is kept and the next caller tries
// again. What is made is never destroyed: a worker cut off at process end may still hold it.
template <class T>
class MadeOnce {
 public:
  explicit constexpr MadeOnce(std::uint32_t waitStepMs) : waitStepMs_(waitStepMs) {}
  MadeOnce(const MadeOnce&) = delete;
  MadeOnce& operator=(const MadeOnce&) = delete;

  // The object; `make()` gives a std::unique_ptr<T> (null when it cannot). Null when it could
  // not be made now.
  template <class Make>
  T* Get(Sync& sync, Make make) {
    for (;;) {
      if (T* made = made_.load(std::memory_order_acquire)) return made;
      if (making_.exchange(true)) {
        sync.Sleep(waitStepMs_);
        continue;
      }
      T* made = made_.load(std::memory_order_acquire);
      if (made == nullptr) {
        try {
          made = make().release();
        } catch (const std::bad_alloc&) {
          made = nullptr;
        } catch (...) {
          making_.store(false);
          throw;
        }
        made_.store(made, std::memory_order_release);
      }
      making_.store(false);
      return made;
    }
  }
  T* Peek() const { return made_.load(std::memory_order_acquire); }  // null until made
  // Forgets (and destroys) it, as a new process starts. Only while no thread uses it.
  void ResetForTests() {
    delete made_.exchange(nullptr);
    making_.store(false);
  }

 private:
  std::atomic<T*> made_{nullptr};
  std::atomic<bool> making_{false};
  std::uint32_t waitStepMs_;
};

// The common cases: a critical section, and an auto-reset event that starts unset.
inline CriticalSection* MadeLock(MadeOnce<CriticalSection>& once, Sync& sync) {
  return once.Get(sync, [&sync] { return sync.NewCriticalSection(); });
}
inline Event* MadeEvent(MadeOnce<Event>& once, Sync& sync) {
  return once.Get(sync, [&sync] { return sync.NewEvent(false, false); });
}

}  // namespace quillet
