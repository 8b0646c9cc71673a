/*
 * Sends one record as a signed, gzip-compressed POST and turns the outcome into a StatsResult.
 * SendStatsReport takes the library lock, which ReportChecksum needs held, and keeps it through
 * the exchange. The checksum, body and URL are all made before Deliver posts them and passes the
 * answer to Classify.
 */
#include "stats/report_delivery.h"

#include <memory>
#include <new>
#include <vector>

#include "stats/encoding.h"
#include "stats/report_client.h"

namespace quillet {
namespace {

// Classifies the answer; the first text present decides, wherever it stands.
int Classify(const std::string& body) {
  // A plain substring test, so "retmsg=success" counts too, and success wins over an error text in
  // the same body.
  if (body.find("retmsg=succ") != std::string::npos) return kStatsSucceeded;
  if (body.find("retmsg=error appchk") != std::string::npos) return kStatsChecksumRejected;
  if (body.find("retmsg=error decode") != std::string::npos) return kStatsDecodeFailed;
  return kStatsNoAnswer;
}

int Deliver(const Platform& platform, const std::u16string& url, const std::vector<std::uint8_t>& body,
            std::FILE* diagnostics) {
  std::u16string rawHeaders;
  std::string response;
  ExchangeStep failed = ExchangeStep::Split;
  int exchanged = StatsHttpExchange(*platform.http, *platform.proxies, *platform.text, u"POST", url, body.data(),
                                    body.size(), rawHeaders, response, diagnostics, &failed);
  // A URL that does not split is told apart from later failures by the step the exchange reports.
  if (exchanged != 0) return failed == ExchangeStep::Split ? kStatsBadUrl : kStatsExchangeFailed;
  return Classify(response);
}

}  // namespace

int SendStatsReport(const Platform& platform, const std::string& machineId, const std::string& reportUrl,
                    const std::string& appKey, const std::string& sequenceId, const char* record,
                    std::size_t length, std::FILE* diagnostics) {
  LibraryLockHold hold(platform);
  if (machineId.empty()) return kStatsNoMachineId;
  try {
    std::string checksum = ReportChecksum(*platform.hashing, *platform.sync, appKey, machineId, sequenceId);
    std::vector<std::uint8_t> body;
    if (GzipCompress(record, length, body) == -1) return kStatsNoMemory;
    std::u16string url = BuildReportUrl(*platform.text, reportUrl, appKey, machineId, sequenceId, checksum);
    return Deliver(platform, url, body, diagnostics);
  } catch (const std::bad_alloc&) {
    // Memory running out while the answer is read does not arrive here: StatsHttpExchange makes it
    // an error code, which becomes kStatsExchangeFailed.
    return kStatsNoMemory;
  }
}

}  // namespace quillet
