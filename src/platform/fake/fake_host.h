#pragma once
#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <vector>

#include "platform/host.h"

namespace quillet::fake {

// Keeps the entry values its calls record, runs test functions registered by address on
// whichever thread asks, and records every address it was asked to run.
class FakeHost : public Host {
 public:
  void RecordEntry(int stringSize, StackNode** stackTop, HostUnit* variables) override;
  int StringSize() const override { return stringSize_; }
  StackNode** StackTop() const override { return stackTop_; }
  HostUnit* Variables() const override { return variables_; }
  bool RunFunction(int address) override;
  std::uintptr_t Window() const override { return window; }
  bool Silent() const override { return silent; }

  void Register(int address, std::function<void()> function);
  std::vector<int> Ran();  // addresses run, in order
  bool failRuns = false;   // when set, RunFunction runs nothing and returns false
  std::uintptr_t window = 0;
  bool silent = false;

 private:
  std::atomic<int> stringSize_{0};
  std::atomic<StackNode**> stackTop_{nullptr};
  std::atomic<HostUnit*> variables_{nullptr};
  std::mutex lock_;
  std::map<int, std::function<void()>> functions_;
  std::vector<int> ran_;
};

}  // namespace quillet::fake
