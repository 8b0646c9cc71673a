#pragma once
// Everything that turns a record and the StatsConfig fields into a report request: the
// library lock, the millisecond clock, sequence ids, the checksum, the URL and the gzip body.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/platform.h"
#include "report_format/report_format.h"

namespace quillet {

// The reporting code's lock: one critical section, never deleted.
// A lock, not a time source: the reports' behaviour has always called the library lock Clock.
class Clock {
 public:
  explicit Clock(std::unique_ptr<CriticalSection> section) : section_(std::move(section)) {}
  CriticalSection& section() { return *section_; }

 private:
  std::unique_ptr<CriticalSection> section_;
};

// The lock, made by the first taker (threads that find another one making it sleep 30 ms at a
// time). Throws std::bad_alloc when it cannot be made; a later taker tries again.
Clock& LibraryLock(const Platform& platform);

// Holds the library lock for one scope; it is left on every way out of the scope.
class LibraryLockHold {
 public:
  explicit LibraryLockHold(const Platform& platform) : lock_(LibraryLock(platform).section()) {}

 private:
  ScopedLock lock_;
};

// Milliseconds since 1970-01-01 UTC: the system clock at the first reading, advanced by the
// tick count since. Call with the library lock held.
std::int64_t CurrentMillis(const Platform& platform);

// MAC tag, "_", the millisecond and a six-digit counter. Takes the library lock itself.
// False (and `id` untouched) when the machine has no physical adapter with a 6-byte address.
bool MakeSequenceId(const Platform& platform, std::string& id);

// reportUrl followed by ReportQuery, each widened from the ANSI code page, nothing escaped.
std::u16string BuildReportUrl(TextCodec& codec, const std::string& reportUrl, const std::string& appKey,
                              const std::string& machineId, const std::string& sequenceId,
                              const std::string& checksum);

// Forgets the lock, the cached MAC, the clock base and the counter, as a new process starts.
void ResetReportEncodingForTests();

}  // namespace quillet
