/*
 * Stores the host's entry values and maps addresses to test functions, with one mutex guarding the
 * map and the list of runs.
 */
#include "platform/fake/fake_host.h"

namespace quillet::fake {

void FakeHost::RecordEntry(int stringSize, StackNode** stackTop, HostUnit* variables) {
  stringSize_ = stringSize;
  stackTop_ = stackTop;
  variables_ = variables;
}

void FakeHost::Register(int address, std::function<void()> function) {
  std::lock_guard<std::mutex> hold(lock_);
  functions_[address] = std::move(function);
}

bool FakeHost::RunFunction(int address) {
  std::function<void()> function;
  {
    std::lock_guard<std::mutex> hold(lock_);
    ran_.push_back(address);
    // The address is recorded before this test, so refused runs also show in Ran().
    if (failRuns) return false;
    auto it = functions_.find(address);
    if (it != functions_.end()) function = it->second;
  }
  // Run outside the lock: the function may call exports that run further functions.
  if (function) function();
  // An address with no registered function still counts as a successful run.
  return true;
}

std::vector<int> FakeHost::Ran() {
  std::lock_guard<std::mutex> hold(lock_);
  return ran_;
}

}  // namespace quillet::fake
