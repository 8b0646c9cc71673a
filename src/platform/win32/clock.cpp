// The system clock and the tick count.
#include "platform/win32/win32_common.h"

#include "platform/win32/win32_platform.h"

namespace quillet::win32 {
namespace {

// Reads the current UTC time as one 64-bit count of 100 ns units, and the milliseconds since
// system start, which wrap to 0 after about 49.7 days.
class WindowsTime : public TimeSource {
 public:
  bool SystemFileTime(std::uint64_t& fileTime) override {
    SYSTEMTIME st;
    GetSystemTime(&st);
    FILETIME ft;
    if (!SystemTimeToFileTime(&st, &ft)) return false;
    // Widened before the shift, or the high half would be lost: high 1 and low 5 give 0x100000005.
    fileTime = (static_cast<std::uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
    return true;
  }
  std::uint32_t TickCount() override { return GetTickCount(); }
};

}  // namespace

TimeSource& TimeApi() {
  static WindowsTime time;
  return time;
}

}  // namespace quillet::win32
