/*
 * Makes the parts of a report request: the sequence id, the checksum over it, the URL that carries
 * both and the gzip body. The id must come first, since the checksum and the URL are built from
 * it. The id's MAC, clock and counter are process-wide and guarded by the library lock, which
 * MakeSequenceId takes itself and CurrentMillis expects its caller to hold.
 */
#include "stats/encoding.h"

#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <new>

#include "frame/codec.h"
#include "frame/text.h"
#include "integrity/digest.h"
#include "integrity/kept_context.h"
#include "identity/mac.h"
#include "platform/owned.h"

#ifndef QUILLET_STATS_CHECKSUM_SUFFIX
#error "QUILLET_STATS_CHECKSUM_SUFFIX comes from cmake/settings.cmake"
#endif

namespace quillet {

namespace {

// The start of 1970 in file time, which counts 100 ns steps from 1601.
constexpr std::uint64_t kUnixEpochFileTime = 116444736000000000ull;
// The largest value that still fits the six digits the id gives the counter.
constexpr std::int32_t kCounterMax = 999999;
constexpr std::size_t kGzipPiece = 16384;

// The size includes the terminating zero, hence 12 for 11 characters.
static_assert(sizeof(QUILLET_STATS_CHECKSUM_SUFFIX) == 12, "the checksum suffix has 11 characters");

MadeOnce<Clock> g_libraryLock{30};

// The state below is touched only with the library lock held.
std::string g_macText;
// Derived from g_macText; the two must change together.
std::string g_macTag;
std::int64_t g_lastMillis = 0;
std::int32_t g_counter = 0;
// True once the two base values below are set.
bool g_clockBased = false;
std::int64_t g_baseMillis = 0;
std::uint32_t g_baseTick = 0;

// Needs twelve hex digits in g_macText. The URL is built without escaping, so the characters that
// mean something else in a query are replaced or dropped: the bytes FB FF BF encode to +/+/ and
// become -_-_.
void MakeMacTag() {
  std::uint8_t bytes[6];
  for (std::size_t i = 0; i < 6; ++i) {
    bytes[i] = static_cast<std::uint8_t>(HexValue(g_macText[2 * i]) * 16 + HexValue(g_macText[2 * i + 1]));
  }
  g_macTag.clear();
  for (char c : Base64Encode(bytes, sizeof bytes)) {
    if (c == '+') g_macTag += '-';
    else if (c == '/') g_macTag += '_';
    else if (c != '=') g_macTag += c;
  }
}

}  // namespace

// Throws when the lock cannot be made, so callers need no null check; in the report sender that
// ends only the current report.
Clock& LibraryLock(const Platform& platform) {
  Sync& sync = *platform.sync;
  Clock* clock = g_libraryLock.Get(sync, [&sync]() -> std::unique_ptr<Clock> {
    std::unique_ptr<CriticalSection> section = sync.NewCriticalSection();
    if (section == nullptr) return nullptr;
    return std::make_unique<Clock>(std::move(section));
  });
  if (clock == nullptr) throw std::bad_alloc();
  return *clock;
}

// Reads the system clock once and then adds elapsed ticks, so setting the clock back later does
// not repeat a time already used in an id.
std::int64_t CurrentMillis(const Platform& platform) {
  if (!g_clockBased) {
    std::uint64_t fileTime = kUnixEpochFileTime;
    if (!platform.time->SystemFileTime(fileTime)) fileTime = kUnixEpochFileTime;
    // 10000 steps of 100 ns make a millisecond: 15000000 steps past the epoch give 1500. If the
    // clock could not be read the base is 0.
    g_baseMillis = (static_cast<std::int64_t>(fileTime) - static_cast<std::int64_t>(kUnixEpochFileTime)) / 10000;
    g_baseTick = platform.time->TickCount();
    g_clockBased = true;
    return g_baseMillis;
  }
  // Unsigned 32-bit difference: stays right across the tick count's wrap after 49.7 days.
  std::uint32_t elapsed = platform.time->TickCount() - g_baseTick;
  return g_baseMillis + static_cast<std::int64_t>(elapsed);
}

bool MakeSequenceId(const Platform& platform, std::string& id) {
  LibraryLockHold hold(platform);
  // The MAC is looked up until one is found, then kept. Without one, `id` is left untouched and
  // the next call looks again.
  if (g_macText.empty()) {
    std::string plain = SelectMinMac(CollectPhysicalMacs(platform, CodePage::Ansi), false);
    if (plain.empty()) return false;
    g_macText = plain;
    MakeMacTag();
  }
  std::int64_t now = CurrentMillis(platform);
  // The pair of time and counter keeps ids apart. The counter is not reset when the time moves on:
  // after 1000 with 000000 and 1000 with 000001, the next id may be 1001 with 000001.
  if (now == g_lastMillis) {
    if (g_counter < kCounterMax) {
      ++g_counter;
    } else {
      // All counter values are spent, so this spins until a later millisecond before starting
      // again at 0; reusing the old one could repeat an id.
      g_counter = 0;
      do {
        now = CurrentMillis(platform);
      } while (!(now > g_lastMillis));
    }
  }
  g_lastMillis = now;
  char counter[16];
  std::snprintf(counter, sizeof counter, "%06d", static_cast<int>(g_counter));
  id = g_macTag + "_" + std::to_string(now) + counter;
  return true;
}

const char* ChecksumSuffix() { return QUILLET_STATS_CHECKSUM_SUFFIX; }

std::string ReportChecksum(Hashing& hashing, Sync& sync, const std::string& appKey, const std::string& machineId,
                           const std::string& sequenceId) {
  CryptProvider context = ProcessHashContext().Get(hashing, sync);
  if (context == 0) return {};  // the next report tries again
  // The parts are joined without separators, so their order is part of the checksum.
  std::string digest = Md5Hex(hashing, context, appKey + machineId + sequenceId + ChecksumSuffix());
  if (digest.size() != 32) return {};
  // The last 8 of the 32 hex digits.
  return digest.substr(24);
}

// Nothing is escaped here: the values must already suit a query string, and `reportUrl` must not
// have a query of its own. The closing zip field matches the body GzipCompress makes.
std::u16string BuildReportUrl(TextCodec& codec, const std::string& reportUrl, const std::string& appKey,
                              const std::string& machineId, const std::string& sequenceId,
                              const std::string& checksum) {
  auto wide = [&codec](const std::string& s) { return BytesToWide(codec, CodePage::Ansi, s.data(), s.size()); };
  return wide(reportUrl) + u"?app=" + wide(appKey) + u"&uuid=" + wide(machineId) + u"&vno=" + wide(sequenceId) +
         u"&chk=" + wide(checksum) + u"&zip=gzip";
}

// Returns 0 with the whole stream in `out`, or -1 with `out` empty when memory runs out.
int GzipCompress(const void* bytes, std::size_t length, std::vector<std::uint8_t>& out) {
  out.clear();
  try {
    out.reserve(kGzipPiece);
  } catch (const std::bad_alloc&) {
    return -1;
  }
  z_stream stream;
  // Zeroed allocator fields make zlib use its own allocator. The window bits of 31 passed below
  // are 15 plus 16, which selects the gzip wrapper.
  std::memset(&stream, 0, sizeof stream);
  // With these fixed parameters the compressor can only fail to start for want of memory; an
  // empty body would be posted as if it were the record.
  if (deflateInit2(&stream, 6, Z_DEFLATED, 31, 9, Z_DEFAULT_STRATEGY) != Z_OK) {
    out.clear();
    out.shrink_to_fit();
    return -1;
  }
  std::vector<std::uint8_t> scratch(kGzipPiece);
  const auto* in = static_cast<const std::uint8_t*>(bytes);
  std::size_t offset = 0;
  try {
    // 40000 bytes go in as 16384, 16384 and 7232. The body runs once even for length 0, so empty
    // input still gives a complete gzip stream.
    do {
      std::size_t piece = length - offset < kGzipPiece ? length - offset : kGzipPiece;
      bool last = offset + piece == length;
      stream.next_in = const_cast<Bytef*>(in + offset);
      stream.avail_in = static_cast<uInt>(piece);
      // A full output buffer may mean more is pending for this piece; room left over means the
      // piece is used up.
      do {
        stream.next_out = scratch.data();
        stream.avail_out = static_cast<uInt>(kGzipPiece);
        deflate(&stream, last ? Z_FINISH : Z_NO_FLUSH);
        std::size_t produced = kGzipPiece - stream.avail_out;
        // One step is enough, as `produced` is at most kGzipPiece.
        if (out.size() + produced > out.capacity()) out.reserve(out.capacity() + kGzipPiece);
        out.insert(out.end(), scratch.data(), scratch.data() + produced);
      } while (stream.avail_out == 0);
      offset += piece;
    } while (offset < length);
  } catch (const std::bad_alloc&) {
    deflateEnd(&stream);
    out.clear();
    out.shrink_to_fit();
    return -1;
  }
  deflateEnd(&stream);
  return 0;
}

// Takes no lock, since it drops the lock itself; no other thread may be using these functions.
void ResetReportEncodingForTests() {
  g_libraryLock.ResetForTests();
  g_macText.clear();
  g_macTag.clear();
  g_lastMillis = 0;
  g_counter = 0;
  g_clockBased = false;
  g_baseMillis = 0;
  g_baseTick = 0;
  ProcessHashContext().ResetForTests();
}

}  // namespace quillet
