#pragma once
// Threads, events, critical sections, interlocked operations and sleeps.
#include <cstdint>
#include <memory>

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
  // Waits for the thread without a time limit while dispatching the calling thread's window
  // messages, so that thread's windows stay responsive (and messages sent to them from the
  // awaited thread are answered). kWaitObject0 once the thread has ended.
  virtual std::uint32_t WaitPumpingMessages() = 0;
};

using ThreadProc = void (*)(void* arg);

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
  virtual std::int32_t Increment(std::int32_t* value) = 0;  // returns the new value
  virtual std::int32_t Decrement(std::int32_t* value) = 0;
  virtual std::int32_t Exchange(std::int32_t* value, std::int32_t with) = 0;  // returns the old value
  virtual void Sleep(std::uint32_t ms) = 0;
  // The calling thread's id: never 0, and no two live threads share it.
  virtual std::uint32_t CurrentThreadId() = 0;
};

}  // namespace quillet
