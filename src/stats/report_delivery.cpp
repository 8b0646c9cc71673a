#include "stats/report_delivery.h"

#include <memory>
#include <new>
#include <vector>

#include "frame/codec.h"
#include "frame/text.h"
#include "http/exchange.h"
#include "http/url.h"
#include "stats/encoding.h"

namespace quillet {
namespace {

constexpr int kTimeoutMs = 5000;
constexpr std::uint64_t kFirstSize = 8192;
constexpr std::uint64_t kGrowStep = 16384;
constexpr std::uint64_t kSizeCap = 268435456;  // 256 MiB: reading stops before the buffer gets there
const char16_t kAgent[] = u"pinwheel_win_http";

// Classifies the answer; the first text present decides, wherever it stands.
int Classify(const std::string& body) {
  if (body.find("retmsg=succ") != std::string::npos) return kStatsSucceeded;
  if (body.find("retmsg=error appchk") != std::string::npos) return kStatsChecksumRejected;
  if (body.find("retmsg=error decode") != std::string::npos) return kStatsDecodeFailed;
  return kStatsNoAnswer;
}

int Deliver(const Platform& platform, const std::u16string& url, const std::vector<std::uint8_t>& body,
            std::FILE* diagnostics) {
  Http& http = *platform.http;
  SplitUrlParts parts;
  if (!SplitUrl(http, url, parts)) return kStatsBadUrl;
  std::uint32_t flags = parts.secure() ? kHttpFlagSecure : 0;
  std::u16string target = parts.object();
  TextCodec& codec = *platform.text;
  std::string narrow = WideToBytes(codec, CodePage::Ansi, target.data(), target.size());
  std::string decoded = UrlDecode(narrow);
  std::u16string object = BytesToWide(codec, CodePage::Ansi, decoded.data(), decoded.size());

  std::u16string rawHeaders;
  std::string response;
  int exchanged = StatsHttpExchange(http, u"POST", parts.host, parts.port, object, body.data(), body.size(), rawHeaders,
                                    response, flags, diagnostics);
  if (exchanged != 0) return kStatsExchangeFailed;
  return Classify(response);
}

}  // namespace

std::uint64_t StatsResponseSize(std::uint64_t size, std::uint64_t needed) {
  return BufferSink::GrownSize(size, needed, kGrowStep, kSizeCap);
}

int StatsHttpExchange(Http& http, const std::u16string& verb, const std::u16string& host, std::uint16_t port,
                      const std::u16string& object, const void* body, std::size_t length,
                      std::u16string& rawHeaders, std::string& response, std::uint32_t openFlags,
                      std::FILE* diagnostics) {
  if (verb != u"GET" && verb != u"POST") return -1;
  ExchangeOptions options;
  options.agent = kAgent;
  options.timeoutMs = kTimeoutMs;
  options.timeoutFailureEnds = false;
  options.forgivingReads = true;
  options.checkLength = false;
  options.diagnostics = diagnostics;
  HttpExchange exchange(http, options);
  bool withBody = verb == u"POST" && body != nullptr && length > 0 && length <= 0xFFFFFFFFu;
  try {
    BufferSink sink(kFirstSize, kGrowStep, kSizeCap);
    if (SysError e = exchange.Open()) return static_cast<int>(e);
    if (SysError e = exchange.Run(host, port, verb, object, openFlags, {}, withBody ? body : nullptr,
                                  withBody ? static_cast<std::uint32_t>(length) : 0, &rawHeaders, sink)) {
      return static_cast<int>(e);
    }
    response.swap(sink.bytes());
  } catch (const std::bad_alloc&) {
    return static_cast<int>(kErrorNotEnoughMemory);
  }
  return 0;
}

int SendStatsReport(const Platform& platform, const std::string& machineId, const std::string& reportUrl,
                    const std::string& appKey, const std::string& sequenceId, const char* record,
                    std::size_t length, std::FILE* diagnostics) {
  LibraryLockHold hold(platform);
  if (machineId.empty()) return kStatsNoMachineId;
  try {
    std::string checksum = ReportChecksum(*platform.hashing, appKey, machineId, sequenceId);
    std::vector<std::uint8_t> body;
    if (GzipCompress(record, length, body) == -1) return kStatsNoMemory;
    std::u16string url = BuildReportUrl(*platform.text, reportUrl, appKey, machineId, sequenceId, checksum);
    return Deliver(platform, url, body, diagnostics);
  } catch (const std::bad_alloc&) {
    return kStatsNoMemory;
  }
}

}  // namespace quillet
