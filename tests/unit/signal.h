#pragma once
// A one-way signal between test threads: Set() once, Wait() until it is set (bounded, so a
// test that never gets it fails instead of hanging).
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace quillet::testing {

class Signal {
 public:
  void Set() {
    std::lock_guard<std::mutex> hold(lock_);
    set_ = true;
    changed_.notify_all();
  }
  bool Wait() {
    std::unique_lock<std::mutex> hold(lock_);
    return changed_.wait_for(hold, std::chrono::seconds(10), [this] { return set_; });
  }
  bool IsSet() {
    std::lock_guard<std::mutex> hold(lock_);
    return set_;
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  bool set_ = false;
};

}  // namespace quillet::testing
