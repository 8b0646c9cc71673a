// The HTTP client over WinHTTP, synchronous.
#include "platform/win32/win32_common.h"
#include <winhttp.h>

#include "platform/win32/win32_platform.h"

// Carries out HTTP exchanges in blocking WinHTTP calls and hands the handles out as integers. Open
// gives a session, Connect a connection in it and OpenRequest a request on that. The request is
// sent, WriteData adds what remains of the body, and ReceiveResponse must succeed before the
// status, headers or data are read. No state is kept between calls, so the caller closes each
// handle and reads LastError on the same thread right after a failure.
static_assert(sizeof(HINTERNET) <= sizeof(quillet::HttpHandle), "handles fit");

namespace quillet::win32 {
namespace {

HINTERNET H(HttpHandle h) { return reinterpret_cast<HINTERNET>(h); }
HttpHandle Out(HINTERNET h) { return reinterpret_cast<HttpHandle>(h); }

class WinHttp : public Http {
 public:
  // The unit counts in `parts` are buffer capacities on entry and lengths without terminator on
  // success: a URL ending in /a?b=1 gives pathUnits 2 and queryUnits 4, the question mark
  // included. On failure they stay as they were.
  bool CrackUrl(const char16_t* url, std::uint32_t length, std::uint32_t flags, UrlParts& parts) override {
    URL_COMPONENTS uc = {};
    uc.dwStructSize = sizeof uc;
    uc.lpszScheme = W(parts.scheme);
    uc.dwSchemeLength = parts.schemeUnits;
    uc.lpszHostName = W(parts.host);
    uc.dwHostNameLength = parts.hostUnits;
    uc.lpszUrlPath = W(parts.path);
    uc.dwUrlPathLength = parts.pathUnits;
    uc.lpszExtraInfo = W(parts.query);
    uc.dwExtraInfoLength = parts.queryUnits;
    if (!WinHttpCrackUrl(W(url), length, flags, &uc)) return false;
    parts.schemeUnits = uc.dwSchemeLength;
    parts.hostUnits = uc.dwHostNameLength;
    parts.pathUnits = uc.dwUrlPathLength;
    parts.queryUnits = uc.dwExtraInfoLength;
    parts.schemeNumber = static_cast<int>(uc.nScheme);
    parts.port = uc.nPort;
    return true;
  }

  HttpHandle Open(const char16_t* agent, const HttpReach& reach) override {
    // WinHTTP expects a null pointer, not an empty text, where there is no proxy or bypass list.
    // The final 0 leaves out the asynchronous flag, and the calls below rely on that to block.
    return Out(WinHttpOpen(W(agent), reach.accessType,
                           reach.proxy.empty() ? WINHTTP_NO_PROXY_NAME : W(reach.proxy.c_str()),
                           reach.bypass.empty() ? WINHTTP_NO_PROXY_BYPASS : W(reach.bypass.c_str()), 0));
  }

  bool SetTimeouts(HttpHandle session, int resolve, int connect, int send, int receive) override {
    if (!WinHttpSetTimeouts(H(session), resolve, connect, send, receive)) return false;
    // Wine does not let the receive timeout bound the wait for response headers; this option
    // does, on Windows too, so every phase keeps the same bound.
    DWORD headers = static_cast<DWORD>(receive);
    // When this fails, the call gives false although the four timeouts above are already in force.
    return WinHttpSetOption(H(session), WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &headers, sizeof headers) != FALSE;
  }

  HttpHandle Connect(HttpHandle session, const char16_t* host, std::uint16_t port) override {
    return Out(WinHttpConnect(H(session), W(host), port, 0));
  }

  // `flags` decides whether TLS is used; the port given to Connect does not, so 443 without the
  // secure flag is still plain HTTP. The null version means HTTP/1.1.
  HttpHandle OpenRequest(HttpHandle connection, const char16_t* verb, const char16_t* object,
                         std::uint32_t flags) override {
    return Out(WinHttpOpenRequest(H(connection), W(verb), W(object), nullptr, WINHTTP_NO_REFERER,
                                  WINHTTP_DEFAULT_ACCEPT_TYPES, flags));
  }

  bool AddRequestHeader(HttpHandle request, const char16_t* line) override {
    // The length -1 lets WinHTTP measure the line, which must therefore be terminated.
    return WinHttpAddRequestHeaders(H(request), W(line), static_cast<DWORD>(-1), WINHTTP_ADDREQ_FLAG_ADD) != FALSE;
  }

  // `length` bytes go out with the headers and `total` is the whole body: 100 of 1000 leaves 900
  // for WriteData. `data` must stay valid until ReceiveResponse has been called.
  bool SendRequest(HttpHandle request, const void* data, std::uint32_t length, std::uint32_t total) override {
    return WinHttpSendRequest(H(request), WINHTTP_NO_ADDITIONAL_HEADERS, 0, const_cast<void*>(data), length, total,
                              0) != FALSE;
  }

  // Sends no body bytes itself, so all `total` bytes are left to WriteData.
  bool SendRequestWithHeaders(HttpHandle request, const char16_t* headers, std::uint32_t total) override {
    return WinHttpSendRequest(H(request), W(headers), static_cast<DWORD>(-1), WINHTTP_NO_REQUEST_DATA, 0, total,
                              0) != FALSE;
  }

  bool WriteData(HttpHandle request, const void* data, std::uint32_t count, std::uint32_t& written) override {
    DWORD n = 0;
    BOOL ok = WinHttpWriteData(H(request), data, count, &n);
    written = n;
    return ok != FALSE;
  }

  // Blocks until the status line and headers have arrived; the body is fetched later by ReadData.
  bool ReceiveResponse(HttpHandle request) override { return WinHttpReceiveResponse(H(request), nullptr) != FALSE; }

  bool QueryStatusCode(HttpHandle request, std::uint32_t& status) override {
    DWORD value = 0;
    DWORD size = sizeof value;
    // The number flag makes WinHTTP store a DWORD instead of text, which is what `value` and
    // `size` are set up for.
    BOOL ok = WinHttpQueryHeaders(H(request), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                                  WINHTTP_HEADER_NAME_BY_INDEX, &value, &size, WINHTTP_NO_HEADER_INDEX);
    status = value;
    return ok != FALSE;
  }

  bool QueryContentLength(HttpHandle request, std::uint32_t index, char16_t* buffer,
                          std::uint32_t& bytes) override {
    // `index` picks one of several Content-Length headers, counted from 0. WinHTTP advances the
    // index it is given, so it works on a copy and the caller does its own counting.
    DWORD at = index;
    return Query(request, WINHTTP_QUERY_CONTENT_LENGTH, buffer, bytes, &at);
  }

  bool QueryRawHeaders(HttpHandle request, char16_t* buffer, std::uint32_t& bytes) override {
    return Query(request, WINHTTP_QUERY_RAW_HEADERS_CRLF, buffer, bytes);
  }

  // A success with a count of 0 means the body has ended. A failure can leave 0 as well, so the
  // returned value has to be looked at first.
  bool QueryDataAvailable(HttpHandle request, std::uint32_t& count) override {
    DWORD n = 0;
    BOOL ok = WinHttpQueryDataAvailable(H(request), &n);
    count = n;
    return ok != FALSE;
  }

  bool ReadData(HttpHandle request, void* buffer, std::uint32_t toRead, std::uint32_t& read) override {
    DWORD n = 0;
    BOOL ok = WinHttpReadData(H(request), buffer, toRead, &n);
    read = n;
    return ok != FALSE;
  }

  bool CloseHandle(HttpHandle handle) override { return WinHttpCloseHandle(H(handle)) != FALSE; }

  std::uint32_t LastError() override { return GetLastError(); }

 private:
  // Serves both steps of a text query, with sizes in bytes. A null buffer fails but reports the
  // room needed, terminator included; a large enough one reports the text's length without it. For
  // "120" that is 8, then 6.
  static bool Query(HttpHandle request, DWORD level, char16_t* buffer, std::uint32_t& bytes,
                    DWORD* index = WINHTTP_NO_HEADER_INDEX) {
    DWORD size = bytes;
    BOOL ok = WinHttpQueryHeaders(H(request), level, WINHTTP_HEADER_NAME_BY_INDEX,
                                  buffer != nullptr ? static_cast<void*>(buffer) : WINHTTP_NO_OUTPUT_BUFFER, &size,
                                  index);
    // Copied back on failure too, since that is how the needed size reaches the caller.
    bytes = size;
    return ok != FALSE;
  }
};

}  // namespace

Http& HttpApi() {
  static WinHttp http;
  return http;
}

}  // namespace quillet::win32
