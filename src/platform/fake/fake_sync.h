#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>

#include "platform/fake/failures.h"
#include "platform/sync.h"

namespace quillet::fake {

// Real threads, locks and events of the native system, so concurrency runs for real in
// tests. Sleeps are recorded and shortened to at most `maxRealSleepMs`. Steps "StartThread" and
// "NewEvent" can be made to fail (the code is ignored).
class FakeSync : public Sync {
 public:
  ~FakeSync() override;
  std::unique_ptr<CriticalSection> NewCriticalSection() override;
  std::unique_ptr<Event> NewEvent(bool manualReset, bool initiallySet) override;
  std::unique_ptr<Thread> StartThread(ThreadProc proc, void* arg) override;
  std::int32_t Increment(std::int32_t* value) override;
  std::int32_t Decrement(std::int32_t* value) override;
  std::int32_t Exchange(std::int32_t* value, std::int32_t with) override;
  void Sleep(std::uint32_t ms) override;
  std::uint32_t CurrentThreadId() override;

  // Waits (bounded) until every thread started here has returned.
  bool JoinAll(std::uint32_t ms = 10000);
  std::uint64_t SleptMs() const { return slept_.load(); }
  std::uint32_t SleepCalls() const { return sleeps_.load(); }
  int PumpingWaits() const { return pumpingWaits_.load(); }  // WaitPumpingMessages calls
  std::uint32_t maxRealSleepMs = 1;
  FailureScript failures;  // guarded by failuresLock_ inside the calls

 private:
  std::mutex failuresLock_;
  std::atomic<std::uint64_t> slept_{0};
  std::atomic<std::uint32_t> sleeps_{0};
  std::atomic<int> running_{0};
  std::atomic<int> pumpingWaits_{0};
};

}  // namespace quillet::fake
