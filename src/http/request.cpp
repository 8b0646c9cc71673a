#include "http/request.h"

#include <cstddef>
#include <limits>
#include <new>
#include <stdexcept>

#include "frame/exports.h"
#include "frame/text.h"
#include "http/exchange.h"

namespace quillet {
namespace {

constexpr std::size_t kUrlUnits = 8192;
constexpr std::size_t kMethodUnits = 8;
constexpr std::size_t kHeaderUnits = 8192;
constexpr std::size_t kBodyUnits = 8192;
constexpr int kTimeoutMs = 5000;
// Escaped as the client does; 64 units for the scheme and 1024 each for host, path and query.
constexpr UrlLimits kUrlLimits{kIcuEscape, 64, 1024, 1024, 1024};
constexpr std::uint64_t kBufferStep = 8192;

bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }

// The body's first bytes, unless a stop comes while it arrives: the time-outs bound each wait,
// not a server that keeps sending slowly, so only this check bounds how long a stop waits.
class StoppableSink : public BufferSink {
 public:
  StoppableSink(std::uint64_t keep, Cancel* cancel, PastKeep past)
      : BufferSink(kBufferStep, kBufferStep, 0, keep), cancel_(cancel), keep_(keep), past_(past) {}
  std::uint32_t Room(std::uint32_t available, char*& buffer) override {
    if (cancel_ != nullptr && cancel_->Stopped()) {
      cancelled_ = true;
      return 0;
    }
    if (past_ == PastKeep::EndTheRead && received() >= keep_) return 0;
    return BufferSink::Room(available, buffer);
  }
  bool cancelled() const { return cancelled_; }

 private:
  Cancel* cancel_;
  std::uint64_t keep_;
  PastKeep past_;
  bool cancelled_ = false;
};

SysError RequestAndRead(Http& http, ProxyConfig& proxies, const std::u16string& url, const std::u16string& method,
                        const std::vector<std::u16string>& headers, const std::string& body,
                        std::u16string& rawHeaders, std::string& response, std::uint64_t keepBytes,
                        Cancel* cancel, PastKeep past) {
  bool withBody = EqualsAsciiNoCase(method.c_str(), u"POST") && !body.empty();
  if (withBody && body.size() > std::numeric_limits<std::uint32_t>::max()) return kErrorInvalidParameter;
  ExchangePreset preset(nullptr, kTimeoutMs, kUrlLimits);
  preset.cancel = cancel;
  HttpExchange exchange(http, proxies, preset);
  Outgoing request;
  request.verb = method.c_str();
  request.headers = &headers;
  request.body = withBody ? body.data() : nullptr;
  request.length = static_cast<std::uint32_t>(body.size());
  if (SysError e = exchange.Start(url, request)) return cancel != nullptr && cancel->Stopped() ? kErrorCancelled : e;
  if (SysError e = exchange.RawHeaders(rawHeaders)) return e;
  // What came of a cut header block may lack the very lines that tell the body's length.
  if (!EndsHeaderBlock(rawHeaders)) return kErrorHttpInvalidServerResponse;
  std::int64_t announced = -1;
  if (SysError e = exchange.ContentLength(announced)) return e;
  // Without an announced length the rest tells nothing (its end cannot be checked), and a
  // server may send it without end: it is not read.
  StoppableSink sink(keepBytes, cancel, announced < 0 ? PastKeep::EndTheRead : past);
  if (SysError e = exchange.ReadBody(sink, announced)) return e;
  if (sink.cancelled()) return kErrorCancelled;
  response.swap(sink.bytes());
  return 0;
}

}  // namespace

std::vector<std::u16string> SplitHeaderList(const std::u16string& text) { return SplitNonEmpty(text, u','); }

bool BreaksHeaderLine(const std::u16string& line) {
  return line.find_first_of(u"\r\n") != std::u16string::npos;
}

int SendHttpRequest(Http& http, ProxyConfig& proxies, const std::u16string& url, const std::u16string& method,
                    const std::vector<std::u16string>& headers, const std::string& body,
                    std::u16string& rawHeaders, std::string& response, std::uint64_t keepBytes,
                    Cancel* cancel, PastKeep past) {
  if (!EqualsAsciiNoCase(method.c_str(), u"GET") && !EqualsAsciiNoCase(method.c_str(), u"POST")) return -1;
  // The client takes CR and LF inside a piece as line breaks, so such a piece could add or
  // replace headers of its own (Host, Authorization, Content-Length).
  for (const auto& line : headers) {
    if (BreaksHeaderLine(line)) return static_cast<int>(kErrorInvalidParameter);
  }
  try {
    return static_cast<int>(
        RequestAndRead(http, proxies, url, method, headers, body, rawHeaders, response, keepBytes, cancel, past));
  } catch (const std::bad_alloc&) {
    return static_cast<int>(kErrorNotEnoughMemory);
  } catch (const std::length_error&) {
    return static_cast<int>(kErrorNotEnoughMemory);
  }
}

namespace exports {

void HttpRequest(Call& call) {
  char16_t url[kUrlUnits] = {};
  char16_t method[kMethodUnits] = {};
  char16_t headerText[kHeaderUnits] = {};
  char16_t bodyText[kBodyUnits] = {};
  call.stack.popstring(url);
  call.stack.popstring(method);
  call.stack.popstring(headerText);
  call.stack.popstring(bodyText);
  try {
    TextCodec& codec = *call.platform.text;
    std::string body = WideToUtf8(codec, bodyText);
    // Only what can be pushed is kept: string size - 1 units, at most three bytes each, and
    // room for a sequence that straddles the cut.
    std::uint64_t units = static_cast<std::uint64_t>(call.stack.StringSize());
    std::u16string rawHeaders;
    std::string response;
    int result = SendHttpRequest(*call.platform.http, *call.platform.proxies, url, method,
                                 SplitHeaderList(headerText), body, rawHeaders, response, units * 3 + 3);
    if (result != 0) {
      call.stack.pushstring(u"error");
      return;
    }
    std::size_t keep = response.find('\0');
    if (keep != std::string::npos) response.resize(keep);
    std::u16string text = Utf8ToWide(codec, response);
    // Cut here rather than in the push, so that a surrogate pair is never split in two.
    std::size_t fits = static_cast<std::size_t>(units - 1);
    if (text.size() > fits) {
      if (fits > 0 && IsHighSurrogate(text[fits - 1])) --fits;
      text.resize(fits);
    }
    call.stack.pushstring(text);
  } catch (const std::bad_alloc&) {
    call.stack.pushstring(u"error");
  } catch (const std::length_error&) {
    call.stack.pushstring(u"error");
  }
}

}  // namespace exports
}  // namespace quillet
