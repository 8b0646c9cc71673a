#pragma once
// The statistics sender's HTTP client: the exchange preset that holds its ways, which differ
// from the other clients' and which its servers have always seen.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "http/exchange.h"
#include "platform/code_pages.h"

namespace quillet {

// Its agent, 5-second time-outs and the URL split escaped (64 units for the scheme, 1024 each
// for host, path and query), and these quirks:
// - the object on the request line is the split path and query taken through the ANSI code
//   page and URL-decoded;
// - a failed Open, Connect, OpenRequest, Send or Receive writes one line ("WinHttpConnect
//   failed") to `diagnostics`;
// - a failed SetTimeouts or raw-header fetch is ignored, a failed availability query ends the
//   body as complete, and a failed read writes "WinHttpReadData failed: <error>" and counts its
//   bytes as zeros.
class ReportClient : public ExchangePreset {
 public:
  ReportClient(TextCodec& codec, std::FILE* diagnostics);
  std::u16string Object(const SplitUrlParts& parts) override;
  StepOutcome Failed(ExchangeStep step, SysError error) override;
  // Some step failed, even one that was forgiven.
  bool stumbled() const { return stumbled_; }

 private:
  bool stumbled_ = false;
  TextCodec& codec_;
  std::FILE* diagnostics_;
};

// One exchange of the statistics client: 0, the error of the failing step, or -1 for a verb
// other than "GET" and "POST" (exact), with nothing sent. The body goes only with "POST".
// The answer grows from 8192 bytes in 16384-byte steps and ends before it would reach 256 MiB.
// `failedStep`, when given, tells which step ended a failed exchange. With `kept`, the exchange
// goes out on its session and connection when they fit, and leaves them there once the answer
// was read whole.
int StatsHttpExchange(Http& http, ProxyConfig& proxies, TextCodec& codec, const std::u16string& verb,
                      const std::u16string& url, const void* body, std::size_t length, std::u16string& rawHeaders,
                      std::string& response, std::FILE* diagnostics, ExchangeStep* failedStep = nullptr,
                      KeptConnection* kept = nullptr);

// Response buffer growth of the exchange: from `size`, in whole 16384-byte steps, to the
// smallest size that holds `needed`; 0 when that size would reach the 256 MiB cap.
std::uint64_t StatsResponseSize(std::uint64_t size, std::uint64_t needed);

}  // namespace quillet
