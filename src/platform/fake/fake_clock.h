#pragma once
#include <cstdint>

#include "platform/clock.h"

namespace quillet::fake {

// A clock the test sets. Every TickCount() call returns `tick` and then advances it by
// `tickStep`, so code that waits for a later millisecond makes progress.
class FakeTime : public TimeSource {
 public:
  bool SystemFileTime(std::uint64_t& out) override {
    ++fileTimeReads;
    if (failConversion) return false;
    out = fileTime;
    return true;
  }
  std::uint32_t TickCount() override {
    ++tickReads;
    std::uint32_t now = tick;
    tick += tickStep;
    return now;
  }

  // Sets the system time from Unix milliseconds.
  void SetUnixMillis(std::int64_t ms) {
    fileTime = static_cast<std::uint64_t>(ms) * 10000u + 116444736000000000ull;
  }

  std::uint64_t fileTime = 116444736000000000ull;  // 1970-01-01 00:00 UTC
  std::uint32_t tick = 0;
  std::uint32_t tickStep = 0;
  bool failConversion = false;
  int fileTimeReads = 0;
  int tickReads = 0;
};

}  // namespace quillet::fake
