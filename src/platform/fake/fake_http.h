#pragma once
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/fake/failures.h"
#include "platform/http.h"

namespace quillet::fake {

// One scripted answer, served to the next request that receives a response.
struct FakeResponse {
  std::uint32_t status = 200;
  std::u16string rawHeaders = u"HTTP/1.1 200 OK\r\n\r\n";
  std::u16string contentLength;     // text of WINHTTP_QUERY_CONTENT_LENGTH; empty fails the query
  std::vector<std::u16string> laterLengths;  // further Content-Length headers, after the first
  std::string body;
  std::uint32_t chunk = 4096;       // most bytes one QueryDataAvailable announces
  // When not empty, QueryDataAvailable announces these counts in turn, then 0, whatever the
  // body holds; reads still copy only what the body has.
  std::vector<std::uint32_t> announced;
  // The headers never come: ReceiveResponse waits until another thread closes the request
  // handle (then fails with kErrorHttpOperationCancelled, as WinHTTP does), 10 s at most.
  bool holdHeaders = false;
};

// What one request carried, as the fake saw it.
struct FakeExchange {
  std::u16string agent;
  HttpReach reach;
  int timeouts[4] = {-1, -1, -1, -1};  // resolve, connect, send, receive; -1 when never set
  std::u16string host;
  std::uint16_t port = 0;
  std::u16string verb;
  std::u16string object;
  std::uint32_t flags = 0;
  std::vector<std::u16string> headers;
  bool sent = false;
  bool bodyGiven = false;  // SendRequest got a data pointer
  std::string body;        // the data of SendRequest followed by everything written
  std::uint32_t total = 0;
  std::u16string sentHeaders;  // the header text of SendRequestWithHeaders
  bool reused = false;         // sent on a session and connection an earlier request used
};

// A WinHTTP-shaped client without a network. URLs are split by a small parser (http and
// https, optional port, path and query, the query in the path when it is not asked for on its
// own; no escaping); requests get the scripted responses
// in order, or an empty 200 when none is left. Every step can fail with a chosen error
// through `failures`; the step names are the method names: "CrackUrl", "Open", "SetTimeouts",
// "Connect", "OpenRequest", "AddRequestHeader", "SendRequest", "SendRequestWithHeaders", "WriteData",
// "ReceiveResponse", "QueryStatusCode", "QueryContentLength", "QueryRawHeaders" (only the
// call with a buffer), "QueryDataAvailable", "ReadData". Safe to use from several threads.
class FakeHttp : public Http {
 public:
  bool CrackUrl(const char16_t* url, std::uint32_t length, std::uint32_t flags, UrlParts& parts) override;
  HttpHandle Open(const char16_t* agent, const HttpReach& reach) override;
  bool SetTimeouts(HttpHandle session, int resolve, int connect, int send, int receive) override;
  HttpHandle Connect(HttpHandle session, const char16_t* host, std::uint16_t port) override;
  HttpHandle OpenRequest(HttpHandle connection, const char16_t* verb, const char16_t* object,
                         std::uint32_t flags) override;
  bool AddRequestHeader(HttpHandle request, const char16_t* line) override;
  bool SendRequest(HttpHandle request, const void* data, std::uint32_t length, std::uint32_t total) override;
  bool SendRequestWithHeaders(HttpHandle request, const char16_t* headers, std::uint32_t total) override;
  bool WriteData(HttpHandle request, const void* data, std::uint32_t count, std::uint32_t& written) override;
  bool ReceiveResponse(HttpHandle request) override;
  bool QueryStatusCode(HttpHandle request, std::uint32_t& status) override;
  bool QueryContentLength(HttpHandle request, std::uint32_t index, char16_t* buffer,
                          std::uint32_t& bytes) override;
  bool QueryRawHeaders(HttpHandle request, char16_t* buffer, std::uint32_t& bytes) override;
  bool QueryDataAvailable(HttpHandle request, std::uint32_t& count) override;
  bool ReadData(HttpHandle request, void* buffer, std::uint32_t toRead, std::uint32_t& read) override;
  bool CloseHandle(HttpHandle handle) override;
  std::uint32_t LastError() override;

  void Answer(FakeResponse response);
  std::vector<FakeExchange> Exchanges();  // one per session opened, in order
  int Opened();                           // handles handed out
  // True when every handle handed out was closed exactly once and nothing else was closed.
  bool AllClosedOnce();
  // Handles in the order they were closed, as 's'ession, 'c'onnection and 'r'equest letters.
  std::string CloseOrder();
  int Calls(const std::string& step);

  // Set up before the calls start.
  FailureScript failures{"AddRequestHeader", "Connect", "CrackUrl", "Open", "OpenRequest",
                         "QueryContentLength", "QueryDataAvailable", "QueryRawHeaders", "QueryStatusCode",
                         "ReadData", "ReceiveResponse", "SendRequest", "SendRequestWithHeaders",
                         "SetTimeouts", "WriteData"};
  // Runs before each ReadData, outside the fake's lock, with the call's number (1 = the first):
  // what another thread does while a body is on its way.
  std::function<void(int)> beforeRead;
  // Runs, outside the fake's lock, as a ReceiveResponse begins to hold its headers back.
  std::function<void()> onHold;
  int HoldsCancelled();  // held ReceiveResponse calls that a close of their handle ended
  // Set before the calls start, false: a close does not end a held ReceiveResponse (as under
  // Wine); it waits for ReleaseHolds (10 s at most) and then returns as if the headers came.
  bool closeEndsHold = true;
  void ReleaseHolds();

 private:
  struct Handle {
    char kind;
    std::size_t exchange;
    int closed = 0;
    FakeResponse response;
    bool received = false;
    std::size_t offset = 0;
    std::size_t announcedNext = 0;
  };
  bool Fail(const std::string& step);
  bool Error(std::uint32_t code);
  HttpHandle Make(char kind, std::size_t exchange);
  Handle* Find(HttpHandle h, char kind);

  std::mutex lock_;
  std::deque<FakeResponse> answers_;
  std::vector<FakeExchange> exchanges_;
  std::map<HttpHandle, Handle> handles_;
  std::string closeOrder_;
  int strayCloses_ = 0;
  std::atomic<int> reads_{0};
  std::condition_variable closed_;
  int holdsCancelled_ = 0;
  bool released_ = false;
  HttpHandle next_ = 0x100;
};

}  // namespace quillet::fake
