#pragma once
// Delivery of one statistics report: sign, compress, post, and read the server's answer.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/platform.h"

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

// Signs and compresses `record`, posts it to `reportUrl` and classifies the answer. Holds the
// library lock for the whole operation. Diagnostic lines of the exchange go to `diagnostics`.
int SendStatsReport(const Platform& platform, const std::string& machineId, const std::string& reportUrl,
                    const std::string& appKey, const std::string& sequenceId, const char* record,
                    std::size_t length, std::FILE* diagnostics = stdout);

// The statistics client's own exchange: 0, the error of the failing step, or -1 for a verb
// other than "GET" and "POST". Writes one diagnostic line per failed step to `diagnostics`.
int StatsHttpExchange(Http& http, const std::u16string& verb, const std::u16string& host, std::uint16_t port,
                      const std::u16string& object, const void* body, std::size_t length,
                      std::u16string& rawHeaders, std::string& response, std::uint32_t openFlags,
                      std::FILE* diagnostics = stdout);

// Response buffer growth of the exchange: from `size`, in whole 16384-byte steps, to the
// smallest size that holds `needed`; 0 when that size would reach the 256 MiB cap.
std::uint64_t StatsResponseSize(std::uint64_t size, std::uint64_t needed);

}  // namespace quillet
