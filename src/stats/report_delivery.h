#pragma once
// Delivery of one statistics report: sign, compress, post, and read the server's answer.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "http/exchange.h"
#include "platform/platform.h"
#include "report_format/report_format.h"

namespace quillet {

// Result codes of SendStatsReport.
enum StatsResult : int {
  kStatsSucceeded = 0,        // the answer holds "retmsg=succ"
  kStatsNoAnswer = 1,         // exchanged, but none of the three answers
  kStatsBadUrl = 2,           // the report URL does not split; nothing sent
  kStatsNoMachineId = 3,      // nothing sent
  kStatsNoMemory = 5,         // compression ran out of memory; nothing sent
  kStatsExchangeFailed = 6,   // a step before the body was read failed
  kStatsChecksumRejected = 7, // "retmsg=error appchk"
  kStatsDecodeFailed = 8,     // "retmsg=error decode"
};

// Signs and compresses `record`, posts it to `reportUrl` and classifies the answer. Diagnostic
// lines of the exchange go to `diagnostics`. With `connection`, the report goes out on the
// session and connection kept there, when they fit the URL, and leaves them for the next one.
// With `gzip`, the body is compressed with it. One report at a time per connection and
// compressor: their owner sends them one after another.
int SendStatsReport(const Platform& platform, const std::string& machineId, const std::string& reportUrl,
                    const std::string& appKey, const std::string& sequenceId, const char* record,
                    std::size_t length, std::FILE* diagnostics = stdout, KeptConnection* connection = nullptr,
                    GzipStreams* gzip = nullptr);

}  // namespace quillet
