#include "http/exchange.h"

#include <algorithm>
#include <limits>
#include <new>

#include "frame/text.h"

namespace quillet {
namespace {

void Say(std::FILE* out, const char* line) {
  if (out == nullptr) return;
  std::fputs(line, out);
  std::fflush(out);
}

}  // namespace

BufferSink::BufferSink(std::uint64_t firstSize, std::uint64_t step, std::uint64_t cap, std::uint64_t keep)
    : buffer_(static_cast<std::size_t>(std::min<std::uint64_t>(firstSize, keep)), '\0'), step_(step), cap_(cap), keep_(keep) {}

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
    if (grown == 0 && cap_ != 0 && GrownSize(buffer_.size(), needed, step_, 0) != 0) return 0;  // the cap: stop here
    if (grown == 0) throw std::bad_alloc();
    buffer_.resize(static_cast<std::size_t>(grown));
  }
  buffer = &buffer_[static_cast<std::size_t>(filled_)];
  return static_cast<std::uint32_t>(wanted);
}

std::uint64_t BufferSink::GrownSize(std::uint64_t size, std::uint64_t needed, std::uint64_t step,
                                    std::uint64_t cap) {
  if (needed <= size) return size;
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

std::string& BufferSink::bytes() {
  buffer_.resize(static_cast<std::size_t>(filled_));
  return buffer_;
}

HttpExchange::HttpExchange(Http& http, const ExchangeOptions& options)
    : http_(http),
      options_(options),
      session_(HttpHandlePolicy{&http}),
      connection_(HttpHandlePolicy{&http}),
      request_(HttpHandlePolicy{&http}) {}

SysError HttpExchange::Failed(const char* step) {
  // A step that fails without a reason must still not read as success.
  SysError code = http_.LastError();
  if (code == 0) code = kErrorHttpInternal;
  if (step != nullptr && options_.diagnostics != nullptr) {
    char line[64];
    std::snprintf(line, sizeof line, "%s failed\n", step);
    Say(options_.diagnostics, line);
  }
  return code;
}

SysError HttpExchange::Open() {
  session_.reset(http_.Open(options_.agent));
  if (!session_) return Failed("WinHttpOpen");
  if (options_.timeoutMs > 0) {
    int t = options_.timeoutMs;
    if (!http_.SetTimeouts(session_.get(), t, t, t, t) && options_.timeoutFailureEnds) return Failed(nullptr);
  }
  return 0;
}

SysError HttpExchange::Connect(const std::u16string& host, std::uint16_t port) {
  connection_.reset(http_.Connect(session_.get(), host.c_str(), port));
  return connection_ ? 0 : Failed("WinHttpConnect");
}

SysError HttpExchange::OpenRequest(const std::u16string& verb, const std::u16string& object, std::uint32_t flags) {
  request_.reset(http_.OpenRequest(connection_.get(), verb.c_str(), object.c_str(), flags));
  return request_ ? 0 : Failed("WinHttpOpenRequest");
}

SysError HttpExchange::AddHeaders(const std::vector<std::u16string>& lines) {
  for (const auto& line : lines) {
    if (!http_.AddRequestHeader(request_.get(), line.c_str())) return Failed(nullptr);
  }
  return 0;
}

SysError HttpExchange::Send(const void* body, std::uint32_t length) {
  if (!http_.SendRequest(request_.get(), body, body != nullptr ? length : 0, body != nullptr ? length : 0)) {
    return Failed("WinHttpSendRequest");
  }
  return 0;
}

SysError HttpExchange::SendWithHeaders(const std::u16string& headers, std::uint32_t total) {
  return http_.SendRequestWithHeaders(request_.get(), headers.c_str(), total) ? 0 : Failed("WinHttpSendRequest");
}

SysError HttpExchange::Write(const void* data, std::uint32_t count) {
  const char* p = static_cast<const char*>(data);
  while (count > 0) {
    std::uint32_t written = 0;
    if (!http_.WriteData(request_.get(), p, count, written)) return Failed("WinHttpWriteData");
    if (written == 0 || written > count) return kErrorHttpInternal;
    p += written;
    count -= written;
  }
  return 0;
}

SysError HttpExchange::Receive() {
  return http_.ReceiveResponse(request_.get()) ? 0 : Failed("WinHttpReceiveResponse");
}

SysError HttpExchange::RawHeaders(std::u16string& text) {
  std::uint32_t bytes = 0;
  http_.QueryRawHeaders(request_.get(), nullptr, bytes);  // asks the size; fails by design
  if (bytes == 0) return 0;
  std::u16string got(bytes / sizeof(char16_t) + 1, u'\0');
  bytes = static_cast<std::uint32_t>(got.size() * sizeof(char16_t));
  if (!http_.QueryRawHeaders(request_.get(), &got[0], bytes)) return Failed(nullptr);
  got.resize(WideLength(got.c_str()));
  text.swap(got);
  return 0;
}

SysError HttpExchange::StatusCode(std::uint32_t& status) {
  return http_.QueryStatusCode(request_.get(), status) ? 0 : Failed(nullptr);
}

std::int64_t HttpExchange::AnnouncedLength() {
  // 32 bytes: a text of up to 15 characters and its terminator.
  char16_t text[16] = {};
  std::uint32_t bytes = sizeof text;
  if (!http_.QueryContentLength(request_.get(), text, bytes)) return -1;
  const char16_t* p = text;
  while (*p == u' ' || *p == u'\t') ++p;
  bool negative = *p == u'-';
  if (*p == u'-' || *p == u'+') ++p;
  if (*p < u'0' || *p > u'9') return -1;
  std::int64_t value = 0;
  for (; *p >= u'0' && *p <= u'9'; ++p) {
    if (value > (std::numeric_limits<std::int64_t>::max() - 9) / 10) return -1;
    value = value * 10 + (*p - u'0');
  }
  return negative ? -1 : value;
}

SysError HttpExchange::ReadBody(ResponseSink& sink) {
  bodyBytes_ = 0;
  std::int64_t announced = options_.checkLength ? AnnouncedLength() : -1;
  for (;;) {
    std::uint32_t available = 0;
    if (!http_.QueryDataAvailable(request_.get(), available)) {
      if (!options_.forgivingReads) return Failed(nullptr);
      break;
    }
    if (available == 0) break;
    while (available > 0) {
      char* room = nullptr;
      std::uint32_t take = sink.Room(available, room);
      if (take == 0) return 0;
      if (take > available) take = available;
      std::uint32_t read = 0;
      if (!http_.ReadData(request_.get(), room, take, read)) {
        if (!options_.forgivingReads) return Failed(nullptr);
        // The statistics client reports the failure and counts the bytes as zeros.
        char line[64];
        std::snprintf(line, sizeof line, "WinHttpReadData failed: %lu\n", static_cast<unsigned long>(http_.LastError()));
        Say(options_.diagnostics, line);
        for (std::uint32_t i = 0; i < take; ++i) room[i] = 0;
        read = take;
      }
      if (read > take) read = take;
      if (read == 0) break;  // what was announced is not coming; ask again
      bodyBytes_ += read;
      available -= read;
      if (SysError stop = sink.Took(read)) return stop;
    }
  }
  if (announced >= 0 && bodyBytes_ < static_cast<std::uint64_t>(announced)) return kErrorShortBody;
  return 0;
}

SysError HttpExchange::Run(const std::u16string& host, std::uint16_t port, const std::u16string& verb,
                           const std::u16string& object, std::uint32_t flags,
                           const std::vector<std::u16string>& headers, const void* body, std::uint32_t length,
                           std::u16string* rawHeaders, ResponseSink& sink) {
  if (SysError e = Connect(host, port)) return e;
  if (SysError e = OpenRequest(verb, object, flags)) return e;
  if (SysError e = AddHeaders(headers)) return e;
  if (SysError e = Send(body, length)) return e;
  if (SysError e = Receive()) return e;
  if (rawHeaders != nullptr) {
    if (SysError e = RawHeaders(*rawHeaders)) {
      if (!options_.forgivingReads) return e;
    }
  }
  return ReadBody(sink);
}

}  // namespace quillet
