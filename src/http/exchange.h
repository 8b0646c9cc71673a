#pragma once
// The one HTTP exchange every client of the library goes through (the request export, the
// statistics sender, the file download, the form post). Start() runs the outgoing half in one
// call: split the URL, open the session the URL is reached through, connect, open the
// request, add headers, send, and receive the answer unless none is awaited. The client then
// reads what it needs of the answer: status, length, raw headers, the body into a sink.
// Every call returns 0 or the error that ended it (memory that runs out in Start is
// kErrorNotEnoughMemory; RawHeaders and ReadBody let std::bad_alloc through to the client).
// The handles close request, connection, session, each once, when the exchange is destroyed.
#include <cstdint>
#include <string>
#include <vector>

#include "http/url.h"
#include "platform/errors.h"
#include "platform/http.h"
#include "platform/owned.h"
#include "platform/proxy_config.h"

namespace quillet {

// The steps of an exchange, as a preset sees them fail.
enum class ExchangeStep {
  Split, Open, SetTimeouts, Connect, OpenRequest, AddHeader, Send, Write, Receive, RawHeaders, StatusCode,
  ContentLength, DataAvailable, Read,
};

// What a failed step means for the exchange.
enum class StepOutcome {
  End,   // the exchange ends with the step's error
  GoOn,  // the step counts as done: a failed availability query ends the body as complete, a
         // failed read counts the bytes it was asked for as zeros
};

// Lets another thread end an exchange wherever it waits: closing the request handle there makes
// a WinHTTP call blocked on it return at once.
class Cancel {
 public:
  virtual ~Cancel() = default;
  // True once the exchange is to end; asked before each piece of a body.
  virtual bool Stopped() = 0;
  // The exchange's request handle is open; false when the end came first (the exchange then
  // ends with kErrorCancelled and closes the handle itself).
  virtual bool Opened(Http& http, HttpHandle request) = 0;
  // The exchange is done with the handle; false when the other thread has closed it already.
  virtual bool Done() = 0;
};

// What one client fixes about all its exchanges. The defaults are those most clients share:
// every failed step ends the exchange, the request line carries the URL's path and query.
class ExchangePreset {
 public:
  ExchangePreset(const char16_t* agent, int timeoutMs, const UrlLimits& url)
      : agent(agent), timeoutMs(timeoutMs), url(url) {}
  virtual ~ExchangePreset() = default;

  // The object name on the request line for a URL split with `url`.
  virtual std::u16string Object(const SplitUrlParts& parts) { return parts.object(); }
  // Called once for every step that fails, with its error (never 0). GoOn is honoured for
  // SetTimeouts, RawHeaders, DataAvailable and Read; any other failed step ends the exchange.
  virtual StepOutcome Failed(ExchangeStep, SysError) { return StepOutcome::End; }

  const char16_t* agent;  // null: no agent text
  int timeoutMs;          // all four time-outs; 0 leaves WinHTTP's own
  UrlLimits url;
  Cancel* cancel = nullptr;  // null: nothing ends the exchange from outside
};

// What one request carries.
struct Outgoing {
  const char16_t* verb = u"GET";
  const std::vector<std::u16string>* headers = nullptr;  // added one by one; the first refusal ends it
  // When set, sent with the request as header text (CR LF ended lines), and the body follows
  // through WriteData; otherwise the body, when not null, goes as the request's data.
  const std::u16string* headerText = nullptr;
  const void* body = nullptr;
  std::uint32_t length = 0;
  bool awaitAnswer = true;  // false: the request is handed over and the answer never received
};

// Where the body goes, in pieces as they arrive.
class ResponseSink {
 public:
  virtual ~ResponseSink() = default;
  // Room for the next piece when `available` (> 0) bytes are waiting: points `buffer` at
  // writable memory and returns how many bytes it takes (1 to `available`); 0 ends the body
  // here as complete. A bad_alloc it throws leaves ReadBody for the client to catch.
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

// True when raw headers in CR LF form end with the empty line that ends a header block. The
// client under Wine takes an answer cut inside its headers (the server closed) for a whole one
// and gives the lines that came, without that empty line.
bool EndsHeaderBlock(const std::u16string& rawHeaders);

// A session and connection one exchange leaves for the next to the same host and port, reached
// the same way: WinHTTP then sends the next request on the connection the last answer left
// open. Used by one thread at a time; it closes what it holds when destroyed or forgotten.
class KeptConnection {
 public:
  KeptConnection() = default;
  KeptConnection(const KeptConnection&) = delete;
  KeptConnection& operator=(const KeptConnection&) = delete;
  bool held() const { return session_.valid(); }
  // Closes what is held.
  void Forget();
  // Lets go of the handles without closing them: they belong to an HTTP client that is gone.
  void DropForTests();

 private:
  friend class HttpExchange;
  Owned<HttpHandlePolicy> session_;
  Owned<HttpHandlePolicy> connection_;
  Http* http_ = nullptr;
  std::u16string host_;
  std::uint16_t port_ = 0;
  HttpReach reach_;
};

class HttpExchange {
 public:
  // `proxies` (the user's settings, which decide how the session reaches the URL) and
  // `preset` outlive the exchange.
  HttpExchange(Http& http, ProxyConfig& proxies, ExchangePreset& preset);
  ~HttpExchange();
  HttpExchange(const HttpExchange&) = delete;
  HttpExchange& operator=(const HttpExchange&) = delete;

  // With `kept`, Start takes its session and connection when they fit the URL (and closes them
  // when they do not), and Keep hands them back.
  void KeepIn(KeptConnection* kept) { kept_ = kept; }
  SysError Start(const std::u16string& url, const Outgoing& request);
  // True when Start sent on a kept session and connection.
  bool reused() const { return reused_; }
  // After an answer was read whole: the session and connection go back to the KeptConnection.
  void Keep();
  // Which step ended the exchange; meaningful once a call returned an error.
  ExchangeStep failedStep() const { return failedStep_; }

  // WINHTTP_QUERY_RAW_HEADERS_CRLF: the size first, then the text when it is not 0.
  SysError RawHeaders(std::u16string& text);
  SysError StatusCode(std::uint32_t& status);
  // The announced length: -1 when the answer has no Content-Length, else the one number its
  // Content-Length headers all hold (ASCII digits, as many leading zeros as the server likes,
  // blanks around them allowed, at most 2^63 - 1). One that holds anything else ("12abc",
  // "+10", "10, 10"), is larger, or two that differ, is kErrorHttpInvalidServerResponse: the
  // body's end cannot be known.
  SysError ContentLength(std::int64_t& length);
  // The body into `sink`. With `announced` 0 or more, a body that ends short of it fails with
  // kErrorHttpInvalidServerResponse.
  SysError ReadBody(ResponseSink& sink, std::int64_t announced = -1);

 private:
  SysError Open(const HttpReach& reach);
  SysError Send(const Outgoing& request);
  SysError Write(const void* data, std::uint32_t count);  // all `count` bytes
  // The step's reason (never 0), when the preset lets it end the exchange; 0 when it goes on.
  SysError Failed(ExchangeStep step);
  SysError Ends(ExchangeStep step, SysError code);

  Http& http_;
  ProxyConfig& proxies_;
  ExchangePreset& preset_;
  ExchangeStep failedStep_ = ExchangeStep::Split;
  bool opened_ = false;  // the request handle was handed to the preset's canceller
  KeptConnection* kept_ = nullptr;
  bool reused_ = false;
  std::u16string host_;
  std::uint16_t port_ = 0;
  HttpReach reach_;
  // Declared in opening order, so they close in the reverse: request, connection, session.
  Owned<HttpHandlePolicy> session_;
  Owned<HttpHandlePolicy> connection_;
  Owned<HttpHandlePolicy> request_;
};

}  // namespace quillet
