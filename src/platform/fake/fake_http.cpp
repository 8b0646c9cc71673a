/*
 * Plays the client side of an HTTP conversation from scripted data. Open starts an exchange
 * record, and the connection and request handles made under it refer to a record by index, which
 * the sending calls fill in. ReceiveResponse then attaches the next queued answer to the request
 * handle, and the queries and reads serve from that copy. The shared records are guarded by lock_,
 * while the last error belongs to the calling thread. Closed handles stay in the map, so that
 * repeated closes can be told from closes of unknown handles.
 */
#include "platform/fake/fake_http.h"

#include <algorithm>
#include <chrono>
#include <cstring>

namespace quillet::fake {
namespace {

// One value per thread, as with GetLastError: the code must be read on the thread whose call
// failed, and another thread's failure cannot overwrite it.
thread_local std::uint32_t t_lastError = 0;

char16_t Lower(char16_t c) { return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c; }

// The length test comes before a[n] is read, and the final comparison rejects a longer text:
// "https" against "http" leaves n at 4 with a size of 5.
bool EqualsIgnoringCase(const std::u16string& a, const char16_t* b) {
  std::size_t n = 0;
  for (; b[n] != 0; ++n) {
    if (n >= a.size() || Lower(a[n]) != Lower(b[n])) return false;
  }
  return n == a.size();
}

// Copies one part into its caller buffer, URL_COMPONENTS style.
bool Put(const std::u16string& part, char16_t* buffer, std::uint32_t& units) {
  if (buffer == nullptr || units == 0) return true;  // part not asked for
  // On entry units is the room including the terminator, on return the length without it: "http"
  // needs at least 5 and comes back as 4.
  if (part.size() + 1 > units) return false;
  std::memcpy(buffer, part.data(), part.size() * sizeof(char16_t));
  buffer[part.size()] = 0;
  units = static_cast<std::uint32_t>(part.size());
  return true;
}

// Counts in bytes, not units. For the text "12" it needs 6 bytes with the terminator and reports 4
// on success. A null or short buffer gets the needed size, so a caller can ask first and allocate
// after.
bool PutBytes(const std::u16string& text, char16_t* buffer, std::uint32_t& bytes) {
  std::uint32_t needed = static_cast<std::uint32_t>((text.size() + 1) * sizeof(char16_t));
  if (buffer == nullptr || bytes < needed) {
    bytes = needed;
    t_lastError = kErrorInsufficientBuffer;
    return false;
  }
  std::memcpy(buffer, text.data(), text.size() * sizeof(char16_t));
  buffer[text.size()] = 0;
  bytes = static_cast<std::uint32_t>(text.size() * sizeof(char16_t));
  return true;
}

}  // namespace

// Callers hold lock_, which also guards the script's state.
bool FakeHttp::Fail(const std::string& step) {
  std::uint32_t code = 0;
  if (!failures.Fails(step, code)) return false;
  t_lastError = code;
  return true;
}

// Returns false so that bool methods can return it directly; methods giving a handle call it and
// then return 0.
bool FakeHttp::Error(std::uint32_t code) {
  t_lastError = code;
  return false;
}

// The exchange is stored as an index because exchanges_ is a vector whose elements move when it
// grows.
HttpHandle FakeHttp::Make(char kind, std::size_t exchange) {
  HttpHandle h = next_++;
  Handle entry;
  entry.kind = kind;
  entry.exchange = exchange;
  handles_[h] = entry;
  return h;
}

// Gives null for an unknown handle, one of another kind or one already closed. The pointer stays
// valid while other handles are added, since map nodes do not move and entries are not erased.
FakeHttp::Handle* FakeHttp::Find(HttpHandle h, char kind) {
  auto it = handles_.find(h);
  if (it == handles_.end() || it->second.kind != kind || it->second.closed != 0) return nullptr;
  return &it->second;
}

bool FakeHttp::CrackUrl(const char16_t* url, std::uint32_t length, std::uint32_t, UrlParts& parts) {
  std::lock_guard<std::mutex> hold(lock_);
  if (Fail("CrackUrl")) return false;
  if (url == nullptr) return Error(kErrorInvalidParameter);
  // A length of 0 means the URL runs to its terminator.
  std::u16string text = length == 0 ? std::u16string(url) : std::u16string(url, length);
  std::size_t mark = text.find(u"://");
  // Without "://", a text with no colon at all lacks a scheme, while one such as "mailto:x" counts
  // as a malformed URL.
  if (mark == std::u16string::npos) return Error(text.find(u':') == std::u16string::npos
                                                     ? kErrorHttpUnrecognizedScheme : kErrorHttpInvalidUrl);
  std::u16string scheme = text.substr(0, mark);
  int number = EqualsIgnoringCase(scheme, u"http") ? kSchemeHttp : EqualsIgnoringCase(scheme, u"https") ? kSchemeHttps : 0;
  if (number == 0) return Error(kErrorHttpUnrecognizedScheme);
  std::size_t hostStart = mark + 3;
  std::size_t hostEnd = text.find_first_of(u":/?", hostStart);
  if (hostEnd == std::u16string::npos) hostEnd = text.size();
  std::u16string host = text.substr(hostStart, hostEnd - hostStart);
  if (host.empty()) return Error(kErrorHttpInvalidUrl);
  std::uint32_t port = number == kSchemeHttps ? 443 : 80;
  std::size_t rest = hostEnd;
  if (rest < text.size() && text[rest] == u':') {
    port = 0;
    std::size_t digits = 0;
    for (++rest; rest < text.size() && text[rest] >= u'0' && text[rest] <= u'9'; ++rest, ++digits) {
      port = port * 10 + (text[rest] - u'0');
      // Checked after each digit, so a long run of digits is refused before port can overflow.
      if (port > 65535) return Error(kErrorHttpInvalidUrl);
    }
    if (digits == 0) return Error(kErrorHttpInvalidUrl);
  }
  std::size_t queryAt = text.find(u'?', rest);
  std::u16string path = text.substr(rest, queryAt == std::u16string::npos ? std::u16string::npos : queryAt - rest);
  std::u16string query = queryAt == std::u16string::npos ? std::u16string() : text.substr(queryAt);
  // As WinHTTP does: when the query is not asked for on its own, the path carries it.
  if (parts.query == nullptr || parts.queryUnits == 0) path += query;
  if (!Put(scheme, parts.scheme, parts.schemeUnits) || !Put(host, parts.host, parts.hostUnits) ||
      !Put(path, parts.path, parts.pathUnits) || !Put(query, parts.query, parts.queryUnits)) {
    return Error(kErrorInsufficientBuffer);
  }
  // The numbers are set only once each requested text has fitted; after a failure, buffers filled
  // earlier keep their text.
  parts.schemeNumber = number;
  parts.port = static_cast<std::uint16_t>(port);
  return true;
}

HttpHandle FakeHttp::Open(const char16_t* agent, const HttpReach& reach) {
  std::lock_guard<std::mutex> hold(lock_);
  if (Fail("Open")) return 0;
  FakeExchange exchange;
  if (agent != nullptr) exchange.agent = agent;
  exchange.reach = reach;
  // The record exists from here on, so a session that never sends a request still appears in
  // Exchanges().
  exchanges_.push_back(exchange);
  return Make('s', exchanges_.size() - 1);
}

bool FakeHttp::SetTimeouts(HttpHandle session, int resolve, int connect, int send, int receive) {
  std::lock_guard<std::mutex> hold(lock_);
  if (Fail("SetTimeouts")) return false;
  Handle* s = Find(session, 's');
  if (s == nullptr) return Error(kErrorInvalidHandle);
  int* t = exchanges_[s->exchange].timeouts;
  t[0] = resolve;
  t[1] = connect;
  t[2] = send;
  t[3] = receive;
  return true;
}

HttpHandle FakeHttp::Connect(HttpHandle session, const char16_t* host, std::uint16_t port) {
  std::lock_guard<std::mutex> hold(lock_);
  if (Fail("Connect")) return 0;
  Handle* s = Find(session, 's');
  if (s == nullptr || host == nullptr) {
    Error(kErrorInvalidHandle);
    return 0;
  }
  FakeExchange& e = exchanges_[s->exchange];
  e.host = host;
  e.port = port;
  return Make('c', s->exchange);
}

HttpHandle FakeHttp::OpenRequest(HttpHandle connection, const char16_t* verb, const char16_t* object,
                                 std::uint32_t flags) {
  std::lock_guard<std::mutex> hold(lock_);
  if (Fail("OpenRequest")) return 0;
  Handle* c = Find(connection, 'c');
  if (c == nullptr) {
    Error(kErrorInvalidHandle);
    return 0;
  }
  std::size_t index = c->exchange;
  // A stored verb marks the record as taken by an earlier request; a null verb is stored as GET,
  // so it marks the record too.
  if (!exchanges_[index].verb.empty()) {
    // The connection carried a request before: this one is an exchange of its own on it.
    const FakeExchange& earlier = exchanges_[index];
    FakeExchange next;
    next.agent = earlier.agent;
    next.reach = earlier.reach;
    std::copy(earlier.timeouts, earlier.timeouts + 4, next.timeouts);
    next.host = earlier.host;
    next.port = earlier.port;
    next.reused = true;
    // The push may move the vector's elements and leave earlier dangling, so everything is copied
    // from it beforehand and the record is fetched again by index below.
    exchanges_.push_back(next);
    index = exchanges_.size() - 1;
  }
  FakeExchange& e = exchanges_[index];
  e.verb = verb != nullptr ? verb : u"GET";
  e.object = object != nullptr ? object : u"";
  e.flags = flags;
  // The request points at its own record while the connection keeps its first one, so a third
  // request also copies from there.
  return Make('r', index);
}

bool FakeHttp::AddRequestHeader(HttpHandle request, const char16_t* line) {
  std::lock_guard<std::mutex> hold(lock_);
  if (Fail("AddRequestHeader")) return false;
  Handle* r = Find(request, 'r');
  if (r == nullptr) return Error(kErrorInvalidHandle);
  exchanges_[r->exchange].headers.push_back(line);
  return true;
}

bool FakeHttp::SendRequest(HttpHandle request, const void* data, std::uint32_t length, std::uint32_t total) {
  std::lock_guard<std::mutex> hold(lock_);
  if (Fail("SendRequest")) return false;
  Handle* r = Find(request, 'r');
  if (r == nullptr) return Error(kErrorInvalidHandle);
  FakeExchange& e = exchanges_[r->exchange];
  e.sent = true;
  // Tells a null data pointer from an empty body, which would look the same in body alone.
  e.bodyGiven = data != nullptr;
  if (data != nullptr) e.body.assign(static_cast<const char*>(data), length);
  e.total = total;
  return true;
}

bool FakeHttp::SendRequestWithHeaders(HttpHandle request, const char16_t* headers, std::uint32_t total) {
  std::lock_guard<std::mutex> hold(lock_);
  if (Fail("SendRequestWithHeaders")) return false;
  Handle* r = Find(request, 'r');
  if (r == nullptr) return Error(kErrorInvalidHandle);
  FakeExchange& e = exchanges_[r->exchange];
  e.sent = true;
  e.sentHeaders = headers;
  e.total = total;
  return true;
}

bool FakeHttp::WriteData(HttpHandle request, const void* data, std::uint32_t count, std::uint32_t& written) {
  std::lock_guard<std::mutex> hold(lock_);
  // Cleared before anything can fail, so the caller never sees a stale count.
  written = 0;
  if (Fail("WriteData")) return false;
  Handle* r = Find(request, 'r');
  if (r == nullptr) return Error(kErrorInvalidHandle);
  exchanges_[r->exchange].body.append(static_cast<const char*>(data), count);
  written = count;
  return true;
}

// Takes the next answer for a request that was sent, or a default 200 with an empty body when the
// queue is empty. The answer is used up here and not at sending, so answers go out in the order
// requests receive.
bool FakeHttp::ReceiveResponse(HttpHandle request) {
  std::unique_lock<std::mutex> hold(lock_);
  if (Fail("ReceiveResponse")) return false;
  Handle* r = Find(request, 'r');
  if (r == nullptr) return Error(kErrorInvalidHandle);
  if (!exchanges_[r->exchange].sent) return Error(kErrorHttpIncorrectHandleState);
  if (!answers_.empty()) {
    r->response = answers_.front();
    answers_.pop_front();
  } else {
    r->response = FakeResponse();
  }
  if (r->response.holdHeaders) {
    // The hook runs unlocked because it may call CloseHandle or ReleaseHolds, which take lock_
    // themselves and would otherwise deadlock.
    hold.unlock();
    if (onHold) onHold();
    hold.lock();
    if (!closeEndsHold) {
      // A release made before the wait starts still counts, because the flag is tested first. It
      // is not reset, so later holds of this kind pass at once.
      if (!closed_.wait_for(hold, std::chrono::seconds(10), [&] { return released_; })) {
        return Error(kErrorHttpTimeout);
      }
      handles_[request].received = true;
      return true;
    }
    // Closing any handle wakes this wait, so the condition looks at this request's own count. A
    // close made inside onHold is seen without waiting.
    bool closed = closed_.wait_for(hold, std::chrono::seconds(10), [&] { return handles_[request].closed != 0; });
    if (closed) ++holdsCancelled_;
    return Error(closed ? kErrorHttpOperationCancelled : kErrorHttpTimeout);
  }
  r->received = true;
  return true;
}

// The flag changes under the lock so that a waiter cannot miss it between testing the condition
// and going to sleep.
void FakeHttp::ReleaseHolds() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    released_ = true;
  }
  closed_.notify_all();
}

int FakeHttp::HoldsCancelled() {
  std::lock_guard<std::mutex> hold(lock_);
  return holdsCancelled_;
}

bool FakeHttp::QueryStatusCode(HttpHandle request, std::uint32_t& status) {
  std::lock_guard<std::mutex> hold(lock_);
  if (Fail("QueryStatusCode")) return false;
  Handle* r = Find(request, 'r');
  if (r == nullptr || !r->received) return Error(kErrorHttpIncorrectHandleState);
  status = r->response.status;
  return true;
}

bool FakeHttp::QueryContentLength(HttpHandle request, std::uint32_t index, char16_t* buffer,
                                  std::uint32_t& bytes) {
  std::lock_guard<std::mutex> hold(lock_);
  // A call without a buffer only asks for the size, so it neither fails by script nor reaches the
  // script at all.
  if (buffer != nullptr && Fail("QueryContentLength")) return false;
  Handle* r = Find(request, 'r');
  if (r == nullptr || !r->received) return Error(kErrorHttpIncorrectHandleState);
  const FakeResponse& a = r->response;
  // Index 0 is contentLength and index 1 is laterLengths[0], so with one later header index 2 is
  // not found.
  if (a.contentLength.empty() || index > a.laterLengths.size()) return Error(kErrorHttpHeaderNotFound);
  return PutBytes(index == 0 ? a.contentLength : a.laterLengths[index - 1], buffer, bytes);
}

bool FakeHttp::QueryRawHeaders(HttpHandle request, char16_t* buffer, std::uint32_t& bytes) {
  std::lock_guard<std::mutex> hold(lock_);
  if (buffer != nullptr && Fail("QueryRawHeaders")) return false;
  Handle* r = Find(request, 'r');
  if (r == nullptr || !r->received) return Error(kErrorHttpIncorrectHandleState);
  return PutBytes(r->response.rawHeaders, buffer, bytes);
}

bool FakeHttp::QueryDataAvailable(HttpHandle request, std::uint32_t& count) {
  std::lock_guard<std::mutex> hold(lock_);
  count = 0;
  if (Fail("QueryDataAvailable")) return false;
  Handle* r = Find(request, 'r');
  if (r == nullptr || !r->received) return Error(kErrorHttpIncorrectHandleState);
  const FakeResponse& a = r->response;
  if (!a.announced.empty()) {
    // Once the list is used up count stays 0 and the call still succeeds, which signals the end of
    // the body.
    if (r->announcedNext < a.announced.size()) count = a.announced[r->announcedNext++];
    return true;
  }
  // Only looks ahead; ReadData moves the offset. When each announced count is read in full, a body
  // of 10000 bytes with chunk 4096 is announced as 4096, 4096, 1808 and then 0.
  std::size_t left = a.body.size() - r->offset;
  count = static_cast<std::uint32_t>(left < a.chunk ? left : a.chunk);
  return true;
}

bool FakeHttp::ReadData(HttpHandle request, void* buffer, std::uint32_t toRead, std::uint32_t& read) {
  // Called before locking so that the hook can use the fake itself, for example to close the
  // request. It also runs for reads that then fail.
  if (beforeRead) beforeRead(++reads_);
  std::lock_guard<std::mutex> hold(lock_);
  read = 0;
  if (Fail("ReadData")) return false;
  Handle* r = Find(request, 'r');
  if (r == nullptr || !r->received) return Error(kErrorHttpIncorrectHandleState);
  std::size_t left = r->response.body.size() - r->offset;
  std::size_t n = toRead < left ? toRead : left;
  // With a scripted list of counts the chunk limit is lifted, and only toRead and the remaining
  // body bound the copy.
  if (n > r->response.chunk && r->response.announced.empty()) n = r->response.chunk;
  std::memcpy(buffer, r->response.body.data() + r->offset, n);
  r->offset += n;
  read = static_cast<std::uint32_t>(n);
  return true;
}

bool FakeHttp::CloseHandle(HttpHandle handle) {
  std::lock_guard<std::mutex> hold(lock_);
  auto it = handles_.find(handle);
  if (it == handles_.end()) {
    ++strayCloses_;
    return Error(kErrorInvalidHandle);
  }
  // Repeated closes of a known handle add their letter too, so a double close shows in
  // CloseOrder().
  closeOrder_ += it->second.kind;
  // Notifying before the count goes up is fine: a waiter needs lock_ to test its condition, and
  // that is held until this method returns.
  closed_.notify_all();
  return ++it->second.closed == 1 ? true : Error(kErrorInvalidHandle);
}

std::uint32_t FakeHttp::LastError() { return t_lastError; }

void FakeHttp::Answer(FakeResponse response) {
  std::lock_guard<std::mutex> hold(lock_);
  answers_.push_back(std::move(response));
}

std::vector<FakeExchange> FakeHttp::Exchanges() {
  std::lock_guard<std::mutex> hold(lock_);
  return exchanges_;
}

// Includes closed handles, as their entries remain in the map.
int FakeHttp::Opened() {
  std::lock_guard<std::mutex> hold(lock_);
  return static_cast<int>(handles_.size());
}

// A count of 0 is a handle left open and 2 or more a repeated close; either one gives false, as
// does a close of an unknown handle.
bool FakeHttp::AllClosedOnce() {
  std::lock_guard<std::mutex> hold(lock_);
  if (strayCloses_ != 0) return false;
  for (const auto& h : handles_) {
    if (h.second.closed != 1) return false;
  }
  return true;
}

std::string FakeHttp::CloseOrder() {
  std::lock_guard<std::mutex> hold(lock_);
  return closeOrder_;
}

int FakeHttp::Calls(const std::string& step) {
  std::lock_guard<std::mutex> hold(lock_);
  return failures.Calls(step);
}

}  // namespace quillet::fake
