// The installer as a Host, over the values and the extras record it hands every export.
#include <atomic>

#include "platform/win32/host_api.h"
#include "platform/win32/win32_platform.h"

namespace quillet::win32 {
namespace {

class WindowsHost : public Host {
 public:
  // The host hands every call the same record; the latest one is kept for callbacks.
  void Record(ExtraParameters* extra, HWND window) {
    if (extra != nullptr) InterlockedExchangePointer(reinterpret_cast<PVOID*>(&extra_), extra);
    window_ = reinterpret_cast<std::uintptr_t>(window);
  }
  void RecordEntry(int stringSize, StackNode** stackTop, HostUnit* variables) override {
    stringSize_ = stringSize;
    stackTop_ = stackTop;
    variables_ = variables;
  }
  int StringSize() const override { return stringSize_; }
  StackNode** StackTop() const override { return stackTop_; }
  HostUnit* Variables() const override { return variables_; }
  bool RunFunction(int address) override {
    auto* extra = static_cast<ExtraParameters*>(InterlockedCompareExchangePointer(
        reinterpret_cast<PVOID*>(&extra_), nullptr, nullptr));
    if (extra == nullptr || extra->ExecuteCodeSegment == nullptr || address <= 0) return false;
    // Scripts count function addresses from 1; the host's own numbering starts at 0.
    extra->ExecuteCodeSegment(address - 1, nullptr);
    return true;
  }
  std::uintptr_t Window() const override { return window_; }
  bool Silent() const override {
    auto* extra = static_cast<ExtraParameters*>(InterlockedCompareExchangePointer(
        reinterpret_cast<PVOID*>(&extra_), nullptr, nullptr));
    return extra != nullptr && extra->execFlags != nullptr && extra->execFlags[kFlagSilent] != 0;
  }

 private:
  // Read by const members too, through interlocked calls.
  mutable ExtraParameters* extra_ = nullptr;
  // Written by each export call on the script thread, read by workers that push progress.
  std::atomic<int> stringSize_{0};
  std::atomic<StackNode**> stackTop_{nullptr};
  std::atomic<HostUnit*> variables_{nullptr};
  std::atomic<std::uintptr_t> window_{0};
};

WindowsHost& TheHost() {
  static WindowsHost host;
  return host;
}

}  // namespace

Host& HostFor(ExtraParameters* extra, HWND window) {
  TheHost().Record(extra, window);
  return TheHost();
}

}  // namespace quillet::win32
