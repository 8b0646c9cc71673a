#pragma once
// The system clock and the tick count.
#include <cstdint>

namespace quillet {

class TimeSource {
 public:
  virtual ~TimeSource() = default;
  // GetSystemTime, then SystemTimeToFileTime: 100-nanosecond units since 1601-01-01 UTC.
  // False when the conversion fails.
  virtual bool SystemFileTime(std::uint64_t& fileTime) = 0;
  virtual std::uint32_t TickCount() = 0;  // GetTickCount
};

}  // namespace quillet
