#include "stats/encoding.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "frame/codec.h"
#include "frame/text.h"
#include "identity/mac.h"
#include "platform/owned.h"

namespace quillet {

namespace {

constexpr std::uint64_t kUnixEpochFileTime = 116444736000000000ull;
constexpr std::int32_t kCounterMax = 999999;

MadeOnce<Clock> g_libraryLock{30};

// The state below is touched only with the library lock held.
std::string g_macText;
std::string g_macTag;
std::int64_t g_lastMillis = 0;
std::int32_t g_counter = 0;
bool g_clockBased = false;
std::int64_t g_baseMillis = 0;
std::uint32_t g_baseTick = 0;

void MakeMacTag() {
  MacAddress bytes;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    bytes[i] = static_cast<std::uint8_t>(HexValue(g_macText[2 * i]) * 16 + HexValue(g_macText[2 * i + 1]));
  }
  g_macTag = MacTag(bytes);
}

}  // namespace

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

std::int64_t CurrentMillis(const Platform& platform) {
  if (!g_clockBased) {
    std::uint64_t fileTime = kUnixEpochFileTime;
    if (!platform.time->SystemFileTime(fileTime)) fileTime = kUnixEpochFileTime;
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
  if (g_macText.empty()) {
    std::string plain = SelectMinMac(CollectPhysicalMacs(platform, CodePage::Ansi), false);
    if (plain.empty()) return false;
    g_macText = plain;
    MakeMacTag();
  }
  std::int64_t now = CurrentMillis(platform);
  if (now == g_lastMillis) {
    if (g_counter < kCounterMax) {
      ++g_counter;
    } else {
      g_counter = 0;
      do {
        now = CurrentMillis(platform);
      } while (!(now > g_lastMillis));
    }
  }
  g_lastMillis = now;
  id = SequenceId(g_macTag, now, g_counter);
  return true;
}

std::u16string BuildReportUrl(TextCodec& codec, const std::string& reportUrl, const std::string& appKey,
                              const std::string& machineId, const std::string& sequenceId,
                              const std::string& checksum) {
  std::string query = ReportQuery(appKey, machineId, sequenceId, checksum);
  return BytesToWide(codec, CodePage::Ansi, reportUrl.data(), reportUrl.size()) +
         BytesToWide(codec, CodePage::Ansi, query.data(), query.size());
}

void ResetReportEncodingForTests() {
  g_libraryLock.ResetForTests();
  g_macText.clear();
  g_macTag.clear();
  g_lastMillis = 0;
  g_counter = 0;
  g_clockBased = false;
  g_baseMillis = 0;
  g_baseTick = 0;
}

}  // namespace quillet
