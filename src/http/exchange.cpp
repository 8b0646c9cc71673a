#include "http/exchange.h"

#include <algorithm>
#include <limits>
#include <new>
#include <stdexcept>

#include "frame/text.h"

namespace quillet {
namespace {

// More Content-Length headers than any honest answer has end the look at them.
constexpr std::uint32_t kMostLengthHeaders = 16;

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t'; }

// ASCII digits with nothing but blanks around them, within 63 bits; leading zeros count for
// nothing, however many.
bool CleanNumber(const char16_t* p, std::int64_t& value) {
  while (IsBlank(*p)) ++p;
  if (*p < u'0' || *p > u'9') return false;
  value = 0;
  for (; *p >= u'0' && *p <= u'9'; ++p) {
    if (value > (std::numeric_limits<std::int64_t>::max() - (*p - u'0')) / 10) return false;
    value = value * 10 + (*p - u'0');
  }
  while (IsBlank(*p)) ++p;
  return *p == 0;
}

}  // namespace
BufferSink::BufferSink(std::uint64_t firstSize, std::uint64_t step, std::uint64_t cap, std::uint64_t keep)
    : buffer_(static_cast<std::size_t>(std::min<std::uint64_t>(firstSize, keep)), '\0'), step_(step), cap_(cap), keep_(keep) {}

// A piece that crosses the keep limit is split over two calls: with keep 100, 90 bytes filled and
// 50 available, this call grants 10 and the next one sends 40 to the scratch buffer. inScratch_
// carries the choice over to Took, so each Took must follow its own Room.
std::uint32_t BufferSink::Room(std::uint32_t available, char*& buffer) {
  inScratch_ = filled_ >= keep_;
  if (inScratch_) {
    // Past what is kept: read through a small scratch buffer, keeping nothing.
    if (scratch_.empty()) scratch_.resize(65536);
    buffer = &scratch_[0];
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(available, scratch_.size()));
  }
  std::uint64_t wanted = std::min<std::uint64_t>(available, keep_ - filled_);
  std::uint64_t needed = filled_ + wanted;
  if (needed > buffer_.size()) {
    std::uint64_t grown = GrownSize(buffer_.size(), needed, step_, cap_);
    // GrownSize gives 0 both for the cap and for a size that cannot be held, so it is asked again
    // without the cap. From 4096 bytes with step 4096 and cap 8192, needing 5000 gives 8192:
    // refused with the cap, fine without it, so the body ends here instead of throwing.
    if (grown == 0 && cap_ != 0 && GrownSize(buffer_.size(), needed, step_, 0) != 0) return 0;  // the cap: stop here
    if (grown == 0) throw std::bad_alloc();
    buffer_.resize(static_cast<std::size_t>(grown));
  }
  // Taken after the resize, which may move the buffer and leave earlier pointers dangling.
  buffer = &buffer_[static_cast<std::size_t>(filled_)];
  return static_cast<std::uint32_t>(wanted);
}

std::uint64_t BufferSink::GrownSize(std::uint64_t size, std::uint64_t needed, std::uint64_t step,
                                    std::uint64_t cap) {
  if (needed <= size) return size;
  // Rounds the shortfall up to whole steps: size 1000, needed 1500 and step 400 give 1000 + 2 *
  // 400 = 1800. The step must not be 0 once growth is needed.
  std::uint64_t grown = size + (needed - size + step - 1) / step * step;
  if (cap != 0 && grown >= cap) return 0;
  if (grown > std::numeric_limits<std::uint32_t>::max() || grown > std::string().max_size()) return 0;
  return grown;
}

SysError BufferSink::Took(std::uint32_t count) {
  received_ += count;
  if (!inScratch_) filled_ += count;
  return 0;
}

// Cuts off the zero-filled tail that the first size and the whole steps leave behind the received
// bytes.
std::string& BufferSink::bytes() {
  buffer_.resize(static_cast<std::size_t>(filled_));
  return buffer_;
}

HttpExchange::HttpExchange(Http& http, ProxyConfig& proxies, ExchangePreset& preset)
    : http_(http),
      proxies_(proxies),
      preset_(preset),
      session_(HttpHandlePolicy{&http}),
      connection_(HttpHandlePolicy{&http}),
      request_(HttpHandlePolicy{&http}) {}

HttpExchange::~HttpExchange() {
  // A handle the canceller closed is not closed again: its value may already name another one.
  if (request_ && opened_ && !preset_.cancel->Done()) request_.release();
}

SysError HttpExchange::Ends(ExchangeStep step, SysError code) {
  failedStep_ = step;
  return code;
}

// The error is read first, before another call can replace it. The preset hears of the failure
// even at steps where its GoOn has no effect; when GoOn does count, failedStep_ stays as it was.
SysError HttpExchange::Failed(ExchangeStep step) {
  // A step that fails without a reason must still not read as success.
  SysError code = http_.LastError();
  if (code == 0) code = kErrorHttpInternal;
  // At these steps the exchange can continue without the result. If GoOn counted for Connect, say,
  // Start would return 0 with no request handle behind it.
  bool mayGoOn = step == ExchangeStep::SetTimeouts || step == ExchangeStep::RawHeaders ||
                 step == ExchangeStep::DataAvailable || step == ExchangeStep::Read;
  if (preset_.Failed(step, code) == StepOutcome::GoOn && mayGoOn) return 0;
  return Ends(step, code);
}

SysError HttpExchange::Start(const std::u16string& url, const Outgoing& request) {
  SplitUrlParts parts;
  std::u16string object;
  HttpReach reach;
  try {
    if (SysError e = SplitUrl(http_, url, preset_.url, parts)) {
      preset_.Failed(ExchangeStep::Split, e);
      return Ends(ExchangeStep::Split, e);
    }
    object = preset_.Object(parts);
    reach = proxies_.Reach(url, parts.secure(), parts.host, parts.port, preset_.timeoutMs);
  } catch (const std::bad_alloc&) {
    return Ends(ExchangeStep::Split, kErrorNotEnoughMemory);
  } catch (const std::length_error&) {
    return Ends(ExchangeStep::Split, kErrorNotEnoughMemory);
  }
  if (kept_ != nullptr && kept_->held()) {
    const HttpReach& was = kept_->reach_;
    if (kept_->http_ == &http_ && kept_->host_ == parts.host && kept_->port_ == parts.port &&
        was.accessType == reach.accessType && was.proxy == reach.proxy && was.bypass == reach.bypass) {
      session_ = std::move(kept_->session_);
      connection_ = std::move(kept_->connection_);
      reused_ = true;
    } else {
      kept_->Forget();
    }
  }
  if (!reused_) {
    if (SysError e = Open(reach)) return e;
    connection_.reset(http_.Connect(session_.get(), parts.host.c_str(), parts.port));
    if (!connection_) return Failed(ExchangeStep::Connect);
  }
  if (kept_ != nullptr) {
    try {
      host_ = parts.host;
      port_ = parts.port;
      reach_ = reach;
    } catch (const std::bad_alloc&) {
      kept_ = nullptr;  // this exchange's handles then close with it
    }
  }
  request_.reset(http_.OpenRequest(connection_.get(), request.verb, object.c_str(),
                                   parts.secure() ? kHttpFlagSecure : 0));
  if (!request_) return Failed(ExchangeStep::OpenRequest);
  if (preset_.cancel != nullptr) {
    if (!preset_.cancel->Opened(http_, request_.get())) return Ends(ExchangeStep::OpenRequest, kErrorCancelled);
    opened_ = true;
  }
  if (request.headers != nullptr) {
    for (const auto& line : *request.headers) {
      if (!http_.AddRequestHeader(request_.get(), line.c_str())) return Failed(ExchangeStep::AddHeader);
    }
  }
  if (SysError e = Send(request)) return e;
  if (!request.awaitAnswer) return 0;
  return http_.ReceiveResponse(request_.get()) ? 0 : Failed(ExchangeStep::Receive);
}

void HttpExchange::Keep() {
  if (kept_ == nullptr || !session_ || !connection_) return;
  kept_->Forget();
  kept_->session_ = std::move(session_);
  kept_->connection_ = std::move(connection_);
  kept_->http_ = &http_;
  kept_->host_.swap(host_);
  kept_->port_ = port_;
  kept_->reach_ = std::move(reach_);
}

void KeptConnection::Forget() {
  connection_.reset();
  session_.reset();
}

void KeptConnection::DropForTests() {
  connection_.release();
  session_.release();
}

SysError HttpExchange::Open(const HttpReach& reach) {
  session_.reset(http_.Open(preset_.agent, reach));
  if (!session_) return Failed(ExchangeStep::Open);
  // Set on the session before Connect and OpenRequest, because the handles made from it inherit
  // its time-outs.
  if (preset_.timeoutMs > 0) {
    int t = preset_.timeoutMs;
    if (!http_.SetTimeouts(session_.get(), t, t, t, t)) return Failed(ExchangeStep::SetTimeouts);
  }
  return 0;
}

SysError HttpExchange::Send(const Outgoing& request) {
  if (request.headerText != nullptr) {
    // The length announces how many bytes Write will supply afterwards, so the body must really
    // hold that many.
    if (!http_.SendRequestWithHeaders(request_.get(), request.headerText->c_str(), request.length)) {
      return Failed(ExchangeStep::Send);
    }
    return request.length == 0 ? 0 : Write(request.body, request.length);
  }
  std::uint32_t length = request.body != nullptr ? request.length : 0;
  return http_.SendRequest(request_.get(), request.body, length, length) ? 0 : Failed(ExchangeStep::Send);
}

SysError HttpExchange::Write(const void* data, std::uint32_t count) {
  const char* p = static_cast<const char*>(data);
  while (count > 0) {
    std::uint32_t written = 0;
    if (!http_.WriteData(request_.get(), p, count, written)) return Failed(ExchangeStep::Write);
    // Zero progress would loop forever, and a count above what was offered would wrap the unsigned
    // remainder.
    if (written == 0 || written > count) return Ends(ExchangeStep::Write, kErrorHttpInternal);
    p += written;
    count -= written;
  }
  return 0;
}

SysError HttpExchange::RawHeaders(std::u16string& text) {
  std::uint32_t bytes = 0;
  http_.QueryRawHeaders(request_.get(), nullptr, bytes);  // asks the size; fails by design
  // With no size reported, the caller's text is left untouched and the call succeeds.
  if (bytes == 0) return 0;
  // One unit more than asked for, so the text has room for a terminator: 200 bytes give 101 units.
  // WideLength then trims to the first NUL.
  std::u16string got(bytes / sizeof(char16_t) + 1, u'\0');
  bytes = static_cast<std::uint32_t>(got.size() * sizeof(char16_t));
  if (!http_.QueryRawHeaders(request_.get(), &got[0], bytes)) return Failed(ExchangeStep::RawHeaders);
  got.resize(WideLength(got.c_str()));
  text.swap(got);
  return 0;
}

SysError HttpExchange::StatusCode(std::uint32_t& status) {
  return http_.QueryStatusCode(request_.get(), status) ? 0 : Failed(ExchangeStep::StatusCode);
}

SysError HttpExchange::ContentLength(std::int64_t& length) {
  length = -1;
  std::u16string text;
  for (std::uint32_t index = 0;; ++index) {
    // Room for the usual lengths first; a longer text (zero-padded) is asked for again at the
    // size the client names.
    text.assign(32, u'\0');
    std::uint32_t bytes = static_cast<std::uint32_t>(text.size() * sizeof(char16_t));
    bool got = http_.QueryContentLength(request_.get(), index, &text[0], bytes);
    if (!got && http_.LastError() == kErrorInsufficientBuffer && bytes / sizeof(char16_t) >= text.size()) {
      text.assign(bytes / sizeof(char16_t) + 1, u'\0');
      bytes = static_cast<std::uint32_t>(text.size() * sizeof(char16_t));
      got = http_.QueryContentLength(request_.get(), index, &text[0], bytes);
    }
    if (!got) {
      SysError code = http_.LastError();
      if (code == kErrorHttpHeaderNotFound) return 0;  // no more of them
      length = -1;
      if (code == kErrorInsufficientBuffer) return Ends(ExchangeStep::ContentLength, kErrorHttpInvalidServerResponse);
      return Failed(ExchangeStep::ContentLength);
    }
    std::int64_t value = 0;
    if (!CleanNumber(text.c_str(), value) || (index > 0 && value != length) || index >= kMostLengthHeaders) {
      length = -1;
      return Ends(ExchangeStep::ContentLength, kErrorHttpInvalidServerResponse);
    }
    length = value;
  }
}

bool EndsHeaderBlock(const std::u16string& rawHeaders) {
  return rawHeaders.size() >= 4 && rawHeaders.compare(rawHeaders.size() - 4, 4, u"\r\n\r\n") == 0;
}

SysError HttpExchange::ReadBody(ResponseSink& sink, std::int64_t announced) {
  std::uint64_t got = 0;
  for (;;) {
    std::uint32_t available = 0;
    if (!http_.QueryDataAvailable(request_.get(), available)) {
      if (SysError e = Failed(ExchangeStep::DataAvailable)) return e;
      break;  // the preset takes what came as the whole body
    }
    if (available == 0) break;
    while (available > 0) {
      char* room = nullptr;
      std::uint32_t take = sink.Room(available, room);
      // The sink has enough, so the announced length is not checked: the shortfall is deliberate.
      if (take == 0) return 0;
      if (take > available) take = available;
      std::uint32_t read = 0;
      if (!http_.ReadData(request_.get(), room, take, read)) {
        if (SysError e = Failed(ExchangeStep::Read)) return e;
        // The preset chose to go on, so the failed piece reaches the sink as take zeros; later
        // bytes keep their offsets and the loop still advances.
        for (std::uint32_t i = 0; i < take; ++i) room[i] = 0;
        read = take;
      }
      if (read > take) read = take;
      if (read == 0) break;  // what was announced is not coming; ask again
      got += read;
      available -= read;
      if (SysError stop = sink.Took(read)) return Ends(ExchangeStep::Read, stop);
    }
  }
  // Counts bytes the sink discarded as well. With 1000 announced, 900 fails but 1100 passes, and a
  // body ended by a tolerated availability failure is still measured here.
  if (announced >= 0 && got < static_cast<std::uint64_t>(announced)) return Ends(ExchangeStep::Read, kErrorHttpInvalidServerResponse);
  return 0;
}

}  // namespace quillet
