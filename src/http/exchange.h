#pragma once
// The one HTTP exchange every client of the library goes through (the request export, the
// statistics sender, the file download, the form post): session, connection, request, send,
// receive, then the answer's headers and its body into a sink. Each step is its own call, so
// a client runs exactly the steps it needs in its own order; Run() is the common chain.
// Every step returns 0 or the error that ended it; handles close request, connection,
// session, each once, when the exchange is destroyed.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/errors.h"
#include "platform/http.h"
#include "platform/owned.h"

namespace quillet {

// A body that ended before the length its Content-Length announced.
constexpr SysError kErrorShortBody = 12152;  // ERROR_WINHTTP_INVALID_SERVER_RESPONSE

// What the clients' behaviours fix differently.
struct ExchangeOptions {
  const char16_t* agent = nullptr;  // null: no agent text
  int timeoutMs = 5000;             // all four timeouts; 0 leaves WinHTTP's defaults
  bool timeoutFailureEnds = true;   // false: a failed SetTimeouts is ignored
  // The statistics client's forgiving reads: a failed raw-header fetch is ignored, a failed
  // QueryDataAvailable ends the body as complete, and a failed read is reported on
  // `diagnostics` while its bytes count as zeros.
  bool forgivingReads = false;
  // Content-Length is queried after the headers; a body that ends short of it fails with
  // kErrorShortBody. A response without the header is read to its end.
  bool checkLength = true;
  // One line per failed step ("WinHttpConnect failed\n"), when set.
  std::FILE* diagnostics = nullptr;
};

// Where the body goes, in pieces as they arrive.
class ResponseSink {
 public:
  virtual ~ResponseSink() = default;
  // Room for the next piece when `available` (> 0) bytes are waiting: points `buffer` at
  // writable memory and returns how many bytes it takes (1 to `available`); 0 ends the body
  // here as complete. Throwing bad_alloc ends the exchange with kErrorNotEnoughMemory.
  virtual std::uint32_t Room(std::uint32_t available, char*& buffer) = 0;
  // `count` bytes arrived in the room. 0 goes on; any other value ends the exchange with it.
  virtual SysError Took(std::uint32_t count) = 0;
};

// Keeps the first `keep` bytes of the body and reads the rest through: memory stays bounded
// whatever the body. The kept buffer grows in whole `step`s; when it would reach `cap` bytes
// (0: no cap) the body ends there as complete.
class BufferSink : public ResponseSink {
 public:
  BufferSink(std::uint64_t firstSize, std::uint64_t step, std::uint64_t cap = 0,
             std::uint64_t keep = UINT64_MAX);
  std::uint32_t Room(std::uint32_t available, char*& buffer) override;
  SysError Took(std::uint32_t count) override;
  std::string& bytes();  // the kept bytes, once the body was read
  std::uint64_t received() const { return received_; }

  // The size that holds `needed` bytes, raised from `size` in whole steps; 0 when it would
  // reach `cap` (0: no cap) or could not be addressed by 32-bit reads and a string.
  static std::uint64_t GrownSize(std::uint64_t size, std::uint64_t needed, std::uint64_t step, std::uint64_t cap);

 private:
  std::string buffer_;
  std::string scratch_;
  std::uint64_t filled_ = 0, received_ = 0, step_, cap_, keep_;
  bool inScratch_ = false;
};

class HttpExchange {
 public:
  HttpExchange(Http& http, const ExchangeOptions& options);
  HttpExchange(const HttpExchange&) = delete;
  HttpExchange& operator=(const HttpExchange&) = delete;

  SysError Open();  // session with the agent, then the timeouts
  SysError Connect(const std::u16string& host, std::uint16_t port);
  SysError OpenRequest(const std::u16string& verb, const std::u16string& object, std::uint32_t flags);
  SysError AddHeaders(const std::vector<std::u16string>& lines);  // the first refusal ends it
  // The body goes as the request's data (total = length) when `body` is not null.
  SysError Send(const void* body, std::uint32_t length);
  // The request with header text (CR LF ended lines) and no data; the body of `total` bytes
  // follows through Write.
  SysError SendWithHeaders(const std::u16string& headers, std::uint32_t total);
  SysError Write(const void* data, std::uint32_t count);  // all `count` bytes
  SysError Receive();
  // WINHTTP_QUERY_RAW_HEADERS_CRLF: the size first, then the text when it is not 0.
  SysError RawHeaders(std::u16string& text);
  SysError StatusCode(std::uint32_t& status);
  // The announced Content-Length, -1 when the response has none (or it does not read as a
  // number): leading blanks and a sign allowed, reading stops at the first other character.
  std::int64_t AnnouncedLength();
  // The body into `sink`; with checkLength, measured against AnnouncedLength().
  SysError ReadBody(ResponseSink& sink);

  // Connect, OpenRequest, AddHeaders, Send, Receive, RawHeaders (when `rawHeaders` is
  // given), ReadBody: what the request export and the statistics sender run after Open().
  SysError Run(const std::u16string& host, std::uint16_t port, const std::u16string& verb,
               const std::u16string& object, std::uint32_t flags, const std::vector<std::u16string>& headers,
               const void* body, std::uint32_t length, std::u16string* rawHeaders, ResponseSink& sink);

  Http& http() { return http_; }
  HttpHandle request() const { return request_.get(); }
  std::uint64_t bodyBytes() const { return bodyBytes_; }  // received by the last ReadBody

 private:
  SysError Failed(const char* step);  // the step's reason (never 0) and its diagnostic line

  Http& http_;
  ExchangeOptions options_;
  std::uint64_t bodyBytes_ = 0;
  // Declared in opening order, so they close in the reverse: request, connection, session.
  Owned<HttpHandlePolicy> session_;
  Owned<HttpHandlePolicy> connection_;
  Owned<HttpHandlePolicy> request_;
};

}  // namespace quillet
