#pragma once
// Everything that turns a record and the StatsConfig fields into a report request: the
// library lock, the millisecond clock, sequence ids, the checksum, the URL, the gzip body and
// the small codecs (MD5 in hex, Base64, URL decoding).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace quillet {

// The reporting code's lock: one critical section, deleted when the last holder lets go.
class Clock {
 public:
  explicit Clock(Sync& sync) : section_(sync.NewCriticalSection()) {}
  void Enter() { section_->Enter(); }
  void Leave() { section_->Leave(); }

 private:
  std::unique_ptr<CriticalSection> section_;
};

// Null until the first taker creates it; the creation flag goes from 0 to 1 once, by an
// interlocked exchange, so exactly one thread creates the Clock.
extern std::shared_ptr<Clock> g_libraryLock;
extern std::int32_t g_libraryLockCreating;

// Creates the lock if needed and takes it; the returned copy keeps it alive while held.
std::shared_ptr<Clock> AcquireLibraryLock(const Platform& platform);
// Leaves the lock and drops the copy.
void ReleaseLibraryLock(std::shared_ptr<Clock>& held);

// Milliseconds since 1970-01-01 UTC: the system clock at the first reading, advanced by the
// tick count since. Call with the library lock held.
std::int64_t CurrentMillis(const Platform& platform);

// MAC tag, "_", the millisecond and a six-digit counter. Takes the library lock itself.
// False (and `id` untouched) when the machine has no physical adapter with a 6-byte address.
bool MakeSequenceId(const Platform& platform, std::string& id);

// The last 8 hex digits of MD5(appKey + machineId + sequenceId + the build's suffix); empty
// when no digest can be made.
std::string ReportChecksum(const Platform& platform, const std::string& appKey, const std::string& machineId,
                           const std::string& sequenceId);

// reportUrl?app=..&uuid=..&vno=..&chk=..&zip=gzip, each text widened from the ANSI code page,
// nothing escaped.
std::u16string BuildReportUrl(TextCodec& codec, const std::string& reportUrl, const std::string& appKey,
                              const std::string& machineId, const std::string& sequenceId,
                              const std::string& checksum);

// A gzip stream of the bytes (level 6, window bits 31, memory level 9, 16384-byte pieces).
// 0 with `out` holding the stream; -1 with `out` empty when memory runs out.
int GzipCompress(const void* bytes, std::size_t length, std::vector<std::uint8_t>& out);

// MD5 as 32 lowercase hex digits; empty when the digest cannot be made.
std::string Md5Hex(const Platform& platform, const std::string& bytes);
// RFC 4648 Base64, standard alphabet, "=" padding.
std::string Base64Encode(const std::uint8_t* bytes, std::size_t length);
// "+" becomes a space, "%" and two hex digits one byte; a "%" without two hex digits after it
// is copied as it is.
std::string UrlDecode(const std::string& text);

// The build's checksum suffix, shared with the statistics server.
const char* ChecksumSuffix();

// Forgets the lock, the cached MAC, the clock base and the counter, as a new process starts.
void ResetReportEncodingForTests();

}  // namespace quillet
