// The installer as a Host, over the extras record it hands every export.
#include "frame/stack.h"
#include "platform/win32/host_api.h"
#include "platform/win32/win32_platform.h"

namespace quillet::win32 {
namespace {

class WindowsHost : public Host {
 public:
  // The host hands every call the same record; the latest one is kept for callbacks.
  void Record(ExtraParameters* extra) {
    if (extra != nullptr) InterlockedExchangePointer(reinterpret_cast<PVOID*>(&extra_), extra);
  }
  bool RunFunction(int address) override {
    auto* extra = static_cast<ExtraParameters*>(InterlockedCompareExchangePointer(
        reinterpret_cast<PVOID*>(&extra_), nullptr, nullptr));
    if (extra == nullptr || extra->ExecuteCodeSegment == nullptr || address <= 0) return false;
    // Scripts count function addresses from 1; the host's own numbering starts at 0.
    extra->ExecuteCodeSegment(address - 1, nullptr);
    return true;
  }
  int StringSize() const override { return g_stringsize; }
  StackNode** StackTop() const override { return g_stacktop; }

 private:
  ExtraParameters* extra_ = nullptr;
};

WindowsHost& TheHost() {
  static WindowsHost host;
  return host;
}

}  // namespace

Host& HostFor(ExtraParameters* extra) {
  TheHost().Record(extra);
  return TheHost();
}

}  // namespace quillet::win32
