#include "stats/encoding.h"

#include "frame/text.h"

namespace quillet {
namespace {

constexpr std::uint64_t kUnixEpochFileTime = 116444736000000000ull;
constexpr std::int32_t kCounterMax = 999999;

}  // namespace

std::int64_t SequenceClock::Millis(const Platform& platform) {
  if (!based_) {
    std::uint64_t fileTime = kUnixEpochFileTime;
    if (!platform.time->SystemFileTime(fileTime)) fileTime = kUnixEpochFileTime;
    baseMillis_ = (static_cast<std::int64_t>(fileTime) - static_cast<std::int64_t>(kUnixEpochFileTime)) / 10000;
    baseTick_ = platform.time->TickCount();
    based_ = true;
    return baseMillis_;
  }
  // Unsigned 32-bit difference: stays right across the tick count's wrap after 49.7 days.
  std::uint32_t elapsed = platform.time->TickCount() - baseTick_;
  return baseMillis_ + static_cast<std::int64_t>(elapsed);
}

std::string SequenceClock::NextId(const Platform& platform, const std::string& macTag) {
  std::int64_t now = Millis(platform);
  if (now == lastMillis_) {
    if (counter_ < kCounterMax) {
      ++counter_;
    } else {
      counter_ = 0;
      do {
        now = Millis(platform);
      } while (!(now > lastMillis_));
    }
  }
  lastMillis_ = now;
  return SequenceId(macTag, now, counter_);
}

std::u16string BuildReportUrl(TextCodec& codec, const std::string& reportUrl, const std::string& appKey,
                              const std::string& machineId, const std::string& sequenceId,
                              const std::string& checksum) {
  std::string query = ReportQuery(appKey, machineId, sequenceId, checksum);
  return BytesToWide(codec, CodePage::Ansi, reportUrl.data(), reportUrl.size()) +
         BytesToWide(codec, CodePage::Ansi, query.data(), query.size());
}

}  // namespace quillet
