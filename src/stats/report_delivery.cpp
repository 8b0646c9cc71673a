#include "stats/report_delivery.h"

#include <memory>
#include <new>
#include <vector>

#include "stats/encoding.h"
#include "stats/report_client.h"

namespace quillet {
namespace {

int Classify(const std::string& body) {
  switch (ClassifyAnswer(body)) {
    case ReportAnswer::Succeeded: return kStatsSucceeded;
    case ReportAnswer::ChecksumRejected: return kStatsChecksumRejected;
    case ReportAnswer::DecodeFailed: return kStatsDecodeFailed;
    default: return kStatsNoAnswer;
  }
}

int Deliver(const Platform& platform, const std::u16string& url, const std::vector<std::uint8_t>& body,
            std::FILE* diagnostics, KeptConnection* connection) {
  std::u16string rawHeaders;
  std::string response;
  ExchangeStep failed = ExchangeStep::Split;
  int exchanged = StatsHttpExchange(*platform.http, *platform.proxies, *platform.text, u"POST", url, body.data(),
                                    body.size(), rawHeaders, response, diagnostics, &failed, connection);
  if (exchanged != 0) return failed == ExchangeStep::Split ? kStatsBadUrl : kStatsExchangeFailed;
  return Classify(response);
}

}  // namespace

int SendStatsReport(const Platform& platform, const std::string& machineId, const std::string& reportUrl,
                    const std::string& appKey, const std::string& sequenceId, const char* record,
                    std::size_t length, std::FILE* diagnostics, KeptConnection* connection, GzipStreams* gzip) {
  if (machineId.empty()) return kStatsNoMachineId;
  try {
    std::string checksum = ReportChecksum(appKey, machineId, sequenceId);
    std::vector<std::uint8_t> body;
    int compressed = gzip != nullptr ? gzip->Compress(record, length, body) : GzipCompress(record, length, body);
    if (compressed == -1) return kStatsNoMemory;
    std::u16string url = BuildReportUrl(*platform.text, reportUrl, appKey, machineId, sequenceId, checksum);
    return Deliver(platform, url, body, diagnostics, connection);
  } catch (const std::bad_alloc&) {
    return kStatsNoMemory;
  }
}

}  // namespace quillet
