#include "stats/report_client.h"

#include <new>
#include <stdexcept>

#include "frame/codec.h"
#include "frame/text.h"
#include "report_format/report_format.h"

namespace quillet {
namespace {

constexpr int kTimeoutMs = 5000;
constexpr UrlLimits kUrlLimits{kIcuEscape, 64, 1024, 1024, 1024};
constexpr std::uint64_t kFirstSize = 8192;
constexpr std::uint64_t kGrowStep = 16384;
constexpr std::uint64_t kSizeCap = 268435456;  // 256 MiB: reading stops before the buffer gets there

const char* StepName(ExchangeStep step) {
  switch (step) {
    case ExchangeStep::Open: return "WinHttpOpen";
    case ExchangeStep::Connect: return "WinHttpConnect";
    case ExchangeStep::OpenRequest: return "WinHttpOpenRequest";
    case ExchangeStep::Send: return "WinHttpSendRequest";
    case ExchangeStep::Receive: return "WinHttpReceiveResponse";
    default: return nullptr;
  }
}

}  // namespace

ReportClient::ReportClient(TextCodec& codec, std::FILE* diagnostics)
    : ExchangePreset(kReportAgentWide, kTimeoutMs, kUrlLimits), codec_(codec), diagnostics_(diagnostics) {}

std::u16string ReportClient::Object(const SplitUrlParts& parts) {
  std::u16string target = parts.object();
  // Decoding works on ANSI bytes, so a character escaped as two %XX pairs is whole again before it
  // is widened. "/a%20b" becomes "/a b".
  std::string decoded = UrlDecode(WideToBytes(codec_, CodePage::Ansi, target.data(), target.size()));
  return BytesToWide(codec_, CodePage::Ansi, decoded.data(), decoded.size());
}

StepOutcome ReportClient::Failed(ExchangeStep step, SysError error) {
  stumbled_ = true;
  char line[64] = {};
  if (step == ExchangeStep::Read) {
    std::snprintf(line, sizeof line, "WinHttpReadData failed: %lu\n", static_cast<unsigned long>(error));
  } else if (const char* name = StepName(step)) {
    std::snprintf(line, sizeof line, "%s failed\n", name);
  }
  if (line[0] != '\0' && diagnostics_ != nullptr) {
    std::fputs(line, diagnostics_);
    std::fflush(diagnostics_);
  }
  bool forgiven = step == ExchangeStep::SetTimeouts || step == ExchangeStep::RawHeaders ||
                  step == ExchangeStep::DataAvailable || step == ExchangeStep::Read;
  return forgiven ? StepOutcome::GoOn : StepOutcome::End;
}

std::uint64_t StatsResponseSize(std::uint64_t size, std::uint64_t needed) {
  // From 8192 a need of 10000 gives 24576. The largest size below the cap is 268427264, as one
  // more step would pass it.
  return BufferSink::GrownSize(size, needed, kGrowStep, kSizeCap);
}

int StatsHttpExchange(Http& http, ProxyConfig& proxies, TextCodec& codec, const std::u16string& verb,
                      const std::u16string& url, const void* body, std::size_t length, std::u16string& rawHeaders,
                      std::string& response, std::FILE* diagnostics, ExchangeStep* failedStep,
                      KeptConnection* kept) {
  if (verb != u"GET" && verb != u"POST") return -1;
  ReportClient preset(codec, diagnostics);
  HttpExchange exchange(http, proxies, preset);
  exchange.KeepIn(kept);
  bool withBody = verb == u"POST" && body != nullptr && length > 0 && length <= 0xFFFFFFFFu;
  Outgoing request;
  request.verb = verb.c_str();
  request.body = withBody ? body : nullptr;
  request.length = withBody ? static_cast<std::uint32_t>(length) : 0;
  SysError result = exchange.Start(url, request);
  ExchangeStep failed = exchange.failedStep();
  if (result == 0) {
    try {
      BufferSink sink(kFirstSize, kGrowStep, kSizeCap);
      result = exchange.RawHeaders(rawHeaders);
      if (result == 0) result = exchange.ReadBody(sink);
      if (result == 0) {
        response.swap(sink.bytes());
        // Only a clean exchange leaves its connection at a request's end, ready for the next.
        if (!preset.stumbled()) exchange.Keep();
      }
      failed = exchange.failedStep();
    } catch (const std::bad_alloc&) {
      result = kErrorNotEnoughMemory;  // while the answer was read
      failed = ExchangeStep::Read;
    } catch (const std::length_error&) {
      result = kErrorNotEnoughMemory;
      failed = ExchangeStep::Read;
    }
  }
  if (result != 0 && failedStep != nullptr) *failedStep = failed;
  return static_cast<int>(result);
}

}  // namespace quillet
