#pragma once
// Everything that turns a record and the StatsConfig fields into a report request: the
// library lock, the millisecond clock, sequence ids, the checksum, the URL and the gzip body.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace quillet {

// The reporting code's lock: one critical section, deleted when the last holder lets go.
// A lock, not a time source: the reports' behaviour has always called the library lock Clock.
class Clock {
 public:
  explicit Clock(Sync& sync) : section_(sync.NewCriticalSection()) {}
  CriticalSection& section() { return *section_; }

 private:
  std::unique_ptr<CriticalSection> section_;
};

// Null until the first taker creates it; the creation flag goes from 0 to 1 once, by an
// interlocked exchange, so exactly one thread creates the Clock.
extern std::shared_ptr<Clock> g_libraryLock;
extern std::int32_t g_libraryLockCreating;

// The lock, created by the first taker.
std::shared_ptr<Clock> LibraryLock(const Platform& platform);

// Holds the library lock for one scope and keeps its Clock alive meanwhile; it is left on
// every way out of the scope.
class LibraryLockHold {
 public:
  explicit LibraryLockHold(const Platform& platform) : clock_(LibraryLock(platform)), lock_(clock_->section()) {}

 private:
  std::shared_ptr<Clock> clock_;  // made before the lock is taken, dropped after it is left
  ScopedLock lock_;
};

// Milliseconds since 1970-01-01 UTC: the system clock at the first reading, advanced by the
// tick count since. Call with the library lock held.
std::int64_t CurrentMillis(const Platform& platform);

// MAC tag, "_", the millisecond and a six-digit counter. Takes the library lock itself.
// False (and `id` untouched) when the machine has no physical adapter with a 6-byte address.
bool MakeSequenceId(const Platform& platform, std::string& id);

// The last 8 hex digits of MD5(appKey + machineId + sequenceId + the build's suffix); empty
// when no digest can be made. The first call acquires a CryptoAPI context through `hashing`
// and every later one reuses it, for the life of the process. Call with the library lock held.
std::string ReportChecksum(Hashing& hashing, const std::string& appKey, const std::string& machineId,
                           const std::string& sequenceId);

// reportUrl?app=..&uuid=..&vno=..&chk=..&zip=gzip, each text widened from the ANSI code page,
// nothing escaped.
std::u16string BuildReportUrl(TextCodec& codec, const std::string& reportUrl, const std::string& appKey,
                              const std::string& machineId, const std::string& sequenceId,
                              const std::string& checksum);

// A gzip stream of the bytes (level 6, window bits 31, memory level 9, 16384-byte pieces).
// 0 with `out` holding the stream; -1 with `out` empty when memory runs out.
int GzipCompress(const void* bytes, std::size_t length, std::vector<std::uint8_t>& out);

// The build's checksum suffix, shared with the statistics server.
const char* ChecksumSuffix();

// Forgets the lock, the cached MAC, the clock base and the counter, as a new process starts.
void ResetReportEncodingForTests();

}  // namespace quillet
