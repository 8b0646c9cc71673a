#include "stats/report_delivery.h"

#include <memory>
#include <new>
#include <vector>

#include "frame/text.h"
#include "http/url.h"
#include "platform/owned.h"
#include "stats/encoding.h"

namespace quillet {
namespace {

using OwnedHttp = Owned<HttpHandlePolicy>;

constexpr int kTimeoutMs = 5000;
constexpr std::uint64_t kFirstSize = 8192;
constexpr std::uint64_t kGrowStep = 16384;
constexpr std::uint64_t kSizeCap = 268435456;  // 256 MiB: reading stops before the buffer gets there
constexpr std::uint32_t kErrorHttpInternal = 12004;  // ERROR_WINHTTP_INTERNAL_ERROR
const char16_t kAgent[] = u"pinwheel_win_http";

void Say(std::FILE* out, const char* line) {
  if (out == nullptr) return;
  std::fputs(line, out);
  std::fflush(out);
}

// The failing step's reason; one without a reason must still not count as delivered.
int Failure(Http& http) {
  std::uint32_t code = http.LastError();
  return static_cast<int>(code != 0 ? code : kErrorHttpInternal);
}

void ReadBody(Http& http, HttpHandle request, std::string& response, std::FILE* diagnostics) {
  std::string buffer(static_cast<std::size_t>(kFirstSize), '\0');
  std::size_t offset = 0;
  std::uint32_t count = 0;
  while (http.QueryDataAvailable(request, count) && count > 0) {
    std::uint64_t needed = offset + static_cast<std::uint64_t>(count);
    if (needed > buffer.size()) {
      std::uint64_t size = StatsResponseSize(buffer.size(), needed);
      if (size == 0) break;
      buffer.resize(static_cast<std::size_t>(size));
    }
    std::uint32_t read = 0;
    if (!http.ReadData(request, &buffer[offset], count, read)) {
      char line[64];
      std::snprintf(line, sizeof line, "WinHttpReadData failed: %lu\n", static_cast<unsigned long>(http.LastError()));
      Say(diagnostics, line);
    }
    offset += count;  // bytes a failed read did not fill stay zero
  }
  buffer.resize(offset);
  response.swap(buffer);
}

// Holds the library lock for one report operation, network exchange included.
class LibraryLockHold {
 public:
  explicit LibraryLockHold(const Platform& platform) : held_(AcquireLibraryLock(platform)) {}
  ~LibraryLockHold() { ReleaseLibraryLock(held_); }
  LibraryLockHold(const LibraryLockHold&) = delete;
  LibraryLockHold& operator=(const LibraryLockHold&) = delete;

 private:
  std::shared_ptr<Clock> held_;
};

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
  if (needed <= size) return size;
  std::uint64_t grown = size + (needed - size + kGrowStep - 1) / kGrowStep * kGrowStep;
  return grown >= kSizeCap ? 0 : grown;
}

int StatsHttpExchange(Http& http, const std::u16string& verb, const std::u16string& host, std::uint16_t port,
                      const std::u16string& object, const void* body, std::size_t length,
                      std::u16string& rawHeaders, std::string& response, std::uint32_t openFlags,
                      std::FILE* diagnostics) {
  if (verb != u"GET" && verb != u"POST") return -1;
  HttpHandlePolicy policy{&http};
  OwnedHttp session(http.Open(kAgent), policy);
  if (!session) {
    int code = Failure(http);
    Say(diagnostics, "WinHttpOpen failed\n");
    return code;
  }
  http.SetTimeouts(session.get(), kTimeoutMs, kTimeoutMs, kTimeoutMs, kTimeoutMs);
  OwnedHttp connection(http.Connect(session.get(), host.c_str(), port), policy);
  if (!connection) {
    int code = Failure(http);
    Say(diagnostics, "WinHttpConnect failed\n");
    return code;
  }
  // Declared after the connection so that it closes first.
  OwnedHttp request(http.OpenRequest(connection.get(), verb.c_str(), object.c_str(), openFlags), policy);
  if (!request) {
    int code = Failure(http);
    Say(diagnostics, "WinHttpOpenRequest failed\n");
    return code;
  }
  bool withBody = verb == u"POST" && body != nullptr && length > 0 && length <= 0xFFFFFFFFu;
  std::uint32_t sent = withBody ? static_cast<std::uint32_t>(length) : 0;
  if (!http.SendRequest(request.get(), withBody ? body : nullptr, sent, sent)) {
    int code = Failure(http);
    Say(diagnostics, "WinHttpSendRequest failed\n");
    return code;
  }
  if (!http.ReceiveResponse(request.get())) {
    int code = Failure(http);
    Say(diagnostics, "WinHttpReceiveResponse failed\n");
    return code;
  }
  try {
    std::uint32_t headerBytes = 0;
    http.QueryRawHeaders(request.get(), nullptr, headerBytes);  // asks the size; fails by design
    if (headerBytes != 0) {
      std::u16string text(headerBytes / sizeof(char16_t) + 1, u'\0');
      std::uint32_t bytes = static_cast<std::uint32_t>(text.size() * sizeof(char16_t));
      if (http.QueryRawHeaders(request.get(), &text[0], bytes)) {
        text.resize(WideLength(text.c_str()));
        rawHeaders.swap(text);
      }
    }
    ReadBody(http, request.get(), response, diagnostics);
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
    std::string checksum = ReportChecksum(platform, appKey, machineId, sequenceId);
    std::vector<std::uint8_t> body;
    if (GzipCompress(record, length, body) == -1) return kStatsNoMemory;
    std::u16string url = BuildReportUrl(*platform.text, reportUrl, appKey, machineId, sequenceId, checksum);
    return Deliver(platform, url, body, diagnostics);
  } catch (const std::bad_alloc&) {
    return kStatsNoMemory;
  }
}

}  // namespace quillet
