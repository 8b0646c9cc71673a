#include "http/request.h"

#include <cstddef>
#include <limits>
#include <new>
#include <stdexcept>

#include "frame/exports.h"
#include "frame/text.h"
#include "http/url.h"
#include "platform/owned.h"

namespace quillet {
namespace {

using OwnedHttp = Owned<HttpHandlePolicy>;

constexpr std::size_t kUrlUnits = 8192;
constexpr std::size_t kMethodUnits = 8;
constexpr std::size_t kHeaderUnits = 8192;
constexpr std::size_t kBodyUnits = 8192;
constexpr int kTimeoutMs = 5000;
constexpr std::uint64_t kBufferStep = 8192;
constexpr std::uint32_t kErrorHttpInternal = 12004;  // ERROR_WINHTTP_INTERNAL_ERROR

char16_t Upper(char16_t c) { return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 32) : c; }

bool SameIgnoringCase(const std::u16string& a, const char16_t* b) {
  std::size_t n = 0;
  for (; b[n] != 0; ++n) {
    if (n >= a.size() || Upper(a[n]) != b[n]) return false;
  }
  return n == a.size();
}

// The failing step's reason; a step that fails without one still must not read as success.
int Failure(Http& http) {
  std::uint32_t code = http.LastError();
  return static_cast<int>(code != 0 ? code : kErrorHttpInternal);
}

// Steps 2 to 12 of a request whose method passed the check.
int Exchange(Http& http, const std::u16string& url, const std::u16string& method,
             const std::vector<std::u16string>& headers, const std::string& body,
             std::u16string& rawHeaders, std::string& response) {
  SplitUrlParts parts;
  if (url.size() > std::numeric_limits<std::uint32_t>::max()) return static_cast<int>(kErrorHttpInvalidUrl);
  if (!SplitUrl(http, url, parts)) return Failure(http);
  std::uint32_t flags = parts.secure() ? kHttpFlagSecure : 0;

  HttpHandlePolicy policy{&http};
  OwnedHttp session(http.Open(nullptr), policy);
  if (!session) return Failure(http);
  if (!http.SetTimeouts(session.get(), kTimeoutMs, kTimeoutMs, kTimeoutMs, kTimeoutMs)) return Failure(http);
  OwnedHttp connection(http.Connect(session.get(), parts.host, parts.port), policy);
  if (!connection) return Failure(http);
  std::u16string object = parts.object();
  // Declared last so that it closes first: request, connection, session.
  OwnedHttp request(http.OpenRequest(connection.get(), method.c_str(), object.c_str(), flags), policy);
  if (!request) return Failure(http);
  for (const auto& line : headers) {
    if (!http.AddRequestHeader(request.get(), line.c_str())) return Failure(http);
  }
  bool withBody = SameIgnoringCase(method, u"POST") && !body.empty();
  if (withBody && body.size() > std::numeric_limits<std::uint32_t>::max()) return static_cast<int>(kErrorInvalidParameter);
  std::uint32_t length = withBody ? static_cast<std::uint32_t>(body.size()) : 0;
  if (!http.SendRequest(request.get(), withBody ? body.data() : nullptr, length, length)) return Failure(http);
  if (!http.ReceiveResponse(request.get())) return Failure(http);

  std::uint32_t headerBytes = 0;
  http.QueryRawHeaders(request.get(), nullptr, headerBytes);  // fails by design: it asks the size
  if (headerBytes != 0) {
    std::u16string text(headerBytes / sizeof(char16_t) + 1, u'\0');
    std::uint32_t bytes = static_cast<std::uint32_t>(text.size() * sizeof(char16_t));
    if (!http.QueryRawHeaders(request.get(), &text[0], bytes)) return Failure(http);
    text.resize(WideLength(text.c_str()));
    rawHeaders = text;
  }

  std::string buffer(static_cast<std::size_t>(kBufferStep), '\0');
  std::size_t filled = 0;
  for (;;) {
    std::uint32_t count = 0;
    if (!http.QueryDataAvailable(request.get(), count)) return Failure(http);
    if (count == 0) break;
    if (filled + static_cast<std::uint64_t>(count) > buffer.size()) {
      std::uint64_t capacity = GrowResponseCapacity(buffer.size(), filled + static_cast<std::uint64_t>(count));
      if (capacity == 0) return static_cast<int>(kErrorNotEnoughMemory);
      buffer.resize(static_cast<std::size_t>(capacity));
    }
    std::uint32_t read = 0;
    if (!http.ReadData(request.get(), &buffer[filled], count, read)) return Failure(http);
    filled += read > count ? count : read;
  }
  buffer.resize(filled);
  response.swap(buffer);
  return 0;
}

}  // namespace

std::vector<std::u16string> SplitHeaderList(const std::u16string& text) { return SplitNonEmpty(text, u','); }

std::uint64_t GrowResponseCapacity(std::uint64_t capacity, std::uint64_t needed) {
  if (needed <= capacity) return capacity;
  std::uint64_t steps = (needed - capacity + kBufferStep - 1) / kBufferStep;
  std::uint64_t grown = capacity + steps * kBufferStep;
  // ReadData counts and offsets are 32-bit, and the buffer must fit a string here (about 1 GiB
  // on 32-bit Windows).
  if (grown > std::numeric_limits<std::uint32_t>::max() || grown > std::string().max_size()) {
    return 0;
  }
  return grown;
}

int SendHttpRequest(Http& http, const std::u16string& url, const std::u16string& method,
                    const std::vector<std::u16string>& headers, const std::string& body,
                    std::u16string& rawHeaders, std::string& response) {
  if (!SameIgnoringCase(method, u"GET") && !SameIgnoringCase(method, u"POST")) return -1;
  try {
    return Exchange(http, url, method, headers, body, rawHeaders, response);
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
    std::u16string rawHeaders;
    std::string response;
    int result = SendHttpRequest(*call.platform.http, url, method, SplitHeaderList(headerText), body,
                                 rawHeaders, response);
    if (result != 0) {
      call.stack.pushstring(u"error");
      return;
    }
    // The pushed text ends at the first NUL and at the host's string size; no UTF-8 sequence
    // gives fewer than one unit per three bytes, so converting that much is enough.
    std::size_t keep = response.find('\0');
    if (keep == std::string::npos) keep = response.size();
    std::size_t units = g_stringsize > 0 ? static_cast<std::size_t>(g_stringsize) : 1;
    if (keep / 3 > units) keep = units * 3 + 3;
    response.resize(keep);
    call.stack.pushstring(Utf8ToWide(codec, response));
  } catch (const std::bad_alloc&) {
    call.stack.pushstring(u"error");
  } catch (const std::length_error&) {
    call.stack.pushstring(u"error");
  }
}

}  // namespace exports
}  // namespace quillet
