#pragma once
// What turns a record and the settings into a report request on the sender's side: the
// millisecond clock and counter of the sequence ids, and the report URL.
#include <cstdint>
#include <string>

#include "platform/platform.h"
#include "report_format/report_format.h"

namespace quillet {

// The sequence ids of one process. A plain value: its owner's lock guards it.
class SequenceClock {
 public:
  // Milliseconds since 1970-01-01 UTC: the system clock at the first reading, advanced by the
  // tick count since, so a change of the system time later does not move it.
  std::int64_t Millis(const Platform& platform);
  // The MAC tag, "_", the millisecond and a six-digit counter that rises within a millisecond
  // and only starts again at 0 after 999999 (the id then waits for a later millisecond).
  std::string NextId(const Platform& platform, const std::string& macTag);

 private:
  std::int64_t lastMillis_ = 0;
  std::int32_t counter_ = 0;
  bool based_ = false;
  std::int64_t baseMillis_ = 0;
  std::uint32_t baseTick_ = 0;
};

// reportUrl followed by ReportQuery, each widened from the ANSI code page, nothing escaped.
std::u16string BuildReportUrl(TextCodec& codec, const std::string& reportUrl, const std::string& appKey,
                              const std::string& machineId, const std::string& sequenceId,
                              const std::string& checksum);

}  // namespace quillet
