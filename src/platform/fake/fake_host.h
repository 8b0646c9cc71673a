#pragma once
#include <functional>
#include <map>
#include <mutex>
#include <vector>

#include "platform/host.h"

namespace quillet::fake {

// Runs test functions registered by address, on whichever thread asks, and records every
// address it was asked to run. Step "RunFunction" can be made to fail (the code is ignored).
class FakeHost : public Host {
 public:
  void Register(int address, std::function<void()> function);
  bool RunFunction(int address) override;
  int StringSize() const override;
  StackNode** StackTop() const override;

  std::vector<int> Ran();  // addresses run, in order
  bool failRuns = false;   // when set, RunFunction runs nothing and returns false

 private:
  std::mutex lock_;
  std::map<int, std::function<void()>> functions_;
  std::vector<int> ran_;
};

}  // namespace quillet::fake
