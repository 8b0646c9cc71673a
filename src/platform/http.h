#pragma once
// The Windows HTTP client, used synchronously, one operation per WinHTTP call. A failing
// operation returns false (or the null handle) and leaves its reason in LastError(), which
// must be read on the same thread before the next operation.
#include <cstdint>
#include <string>

#include "platform/errors.h"

namespace quillet {

using HttpHandle = std::uintptr_t;  // a session, connection or request; 0 is none

constexpr int kSchemeHttp = 1;   // INTERNET_SCHEME_HTTP
constexpr int kSchemeHttps = 2;  // INTERNET_SCHEME_HTTPS
constexpr std::uint32_t kIcuEscape = 0x80000000;        // ICU_ESCAPE
constexpr std::uint32_t kHttpFlagSecure = 0x00800000;   // WINHTTP_FLAG_SECURE
constexpr std::uint32_t kAccessDefaultProxy = 0;  // WINHTTP_ACCESS_TYPE_DEFAULT_PROXY
constexpr std::uint32_t kAccessNoProxy = 1;       // WINHTTP_ACCESS_TYPE_NO_PROXY
constexpr std::uint32_t kAccessNamedProxy = 3;    // WINHTTP_ACCESS_TYPE_NAMED_PROXY

// How a session reaches its servers: WinHttpOpen's access type, proxy name and bypass list
// (an empty text passes none).
struct HttpReach {
  std::uint32_t accessType = kAccessDefaultProxy;
  std::u16string proxy;
  std::u16string bypass;
};

// Caller-supplied buffers for CrackUrl, as URL_COMPONENTS holds them: each size is the
// buffer's length in units on entry and the part's length without terminator on success.
// A part that does not fit makes the call fail. No user name or password is asked for.
struct UrlParts {
  char16_t* scheme = nullptr;
  std::uint32_t schemeUnits = 0;
  char16_t* host = nullptr;
  std::uint32_t hostUnits = 0;
  char16_t* path = nullptr;
  std::uint32_t pathUnits = 0;
  char16_t* query = nullptr;  // "?" included
  std::uint32_t queryUnits = 0;
  int schemeNumber = 0;
  std::uint16_t port = 0;  // the scheme's default when the URL names none
};

class Http {
 public:
  virtual ~Http() = default;
  // WinHttpCrackUrl(url, length, flags, parts).
  virtual bool CrackUrl(const char16_t* url, std::uint32_t length, std::uint32_t flags, UrlParts& parts) = 0;
  // WinHttpOpen(agent or null, the reach's access type, proxy name and bypass list, flags 0).
  virtual HttpHandle Open(const char16_t* agent, const HttpReach& reach) = 0;
  // WinHttpSetTimeouts; the real layer also bounds the wait for response headers by `receive`.
  virtual bool SetTimeouts(HttpHandle session, int resolve, int connect, int send, int receive) = 0;
  virtual HttpHandle Connect(HttpHandle session, const char16_t* host, std::uint16_t port) = 0;
  // WinHttpOpenRequest(connection, verb, object, default version, no referrer, default accept
  // types, flags).
  virtual HttpHandle OpenRequest(HttpHandle connection, const char16_t* verb, const char16_t* object,
                                 std::uint32_t flags) = 0;
  // WinHttpAddRequestHeaders(request, line, -1, WINHTTP_ADDREQ_FLAG_ADD).
  virtual bool AddRequestHeader(HttpHandle request, const char16_t* line) = 0;
  // WinHttpSendRequest(request, no added headers, 0, data or null, length, total).
  virtual bool SendRequest(HttpHandle request, const void* data, std::uint32_t length, std::uint32_t total) = 0;
  // WinHttpSendRequest(request, headers, -1, no data, 0, total): `headers` is zero-terminated
  // text of CR LF ended lines; the `total` bytes of the body follow through WriteData.
  virtual bool SendRequestWithHeaders(HttpHandle request, const char16_t* headers, std::uint32_t total) = 0;
  virtual bool WriteData(HttpHandle request, const void* data, std::uint32_t count, std::uint32_t& written) = 0;
  virtual bool ReceiveResponse(HttpHandle request) = 0;
  // WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER.
  virtual bool QueryStatusCode(HttpHandle request, std::uint32_t& status) = 0;
  // WINHTTP_QUERY_CONTENT_LENGTH as text, of the answer's `index`-th such header (0 the first);
  // same buffer rules as QueryRawHeaders, and kErrorHttpHeaderNotFound past the last one.
  virtual bool QueryContentLength(HttpHandle request, std::uint32_t index, char16_t* buffer,
                                  std::uint32_t& bytes) = 0;
  // WINHTTP_QUERY_RAW_HEADERS_CRLF into `buffer` of `bytes` bytes. With no buffer it fails with
  // kErrorInsufficientBuffer and sets `bytes` to the size needed, terminator included; on
  // success `bytes` is the length written without the terminator.
  virtual bool QueryRawHeaders(HttpHandle request, char16_t* buffer, std::uint32_t& bytes) = 0;
  virtual bool QueryDataAvailable(HttpHandle request, std::uint32_t& count) = 0;
  virtual bool ReadData(HttpHandle request, void* buffer, std::uint32_t toRead, std::uint32_t& read) = 0;
  virtual bool CloseHandle(HttpHandle handle) = 0;
  virtual std::uint32_t LastError() = 0;
};

// Owner policy for session, connection and request handles.
struct HttpHandlePolicy {
  using Handle = HttpHandle;
  Http* http = nullptr;
  static HttpHandle Invalid() { return 0; }
  void Close(HttpHandle h) const { http->CloseHandle(h); }
};

}  // namespace quillet
