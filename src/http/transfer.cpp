#include "http/transfer.h"

#include <algorithm>
#include <limits>
#include <memory>
#include <new>
#include <stdexcept>

#include "frame/text.h"
#include "http/exchange.h"
#include "platform/owned.h"

namespace quillet {
namespace {

// The host in 256 units as the other downloads take it; the object (path and query) as long as
// a script's string can be.
constexpr UrlLimits kUrlLimits{0, 0, 256, 8193, 0};
// Bytes gathered before one file write: Wine's client hands out 8 KiB a read.
constexpr std::size_t kWriteBytes = 256 * 1024;
constexpr std::uint32_t kPauseStepMs = 100;  // how soon a Cancel click ends a pause
constexpr std::uint32_t kFirstPauseMs = 1000;
constexpr std::uint32_t kLongestPauseMs = 30000;
constexpr std::int64_t kLongestRetryAfterSeconds = 60;

constexpr SysError kErrorWsaTimedOut = 10060;              // what Wine's client gives for a time-out
constexpr SysError kErrorHttpNameNotResolved = 12007;      // ERROR_WINHTTP_NAME_NOT_RESOLVED
constexpr SysError kErrorHttpConnectionError = 12030;      // ERROR_WINHTTP_CONNECTION_ERROR
constexpr SysError kErrorHttpResendRequest = 12032;        // ERROR_WINHTTP_RESEND_REQUEST

bool IsTrustFailure(SysError code) {
  switch (code) {
    case 12037:  // ERROR_WINHTTP_SECURE_CERT_DATE_INVALID
    case 12038:  // ERROR_WINHTTP_SECURE_CERT_CN_INVALID
    case 12044:  // ERROR_WINHTTP_CLIENT_AUTH_CERT_NEEDED
    case 12045:  // ERROR_WINHTTP_SECURE_INVALID_CA
    case 12057:  // ERROR_WINHTTP_SECURE_CERT_REV_FAILED
    case 12157:  // ERROR_WINHTTP_SECURE_CHANNEL_ERROR (Wine's answer to an unknown CA)
    case 12169:  // ERROR_WINHTTP_SECURE_INVALID_CERT
    case 12170:  // ERROR_WINHTTP_SECURE_CERT_REVOKED
    case 12175:  // ERROR_WINHTTP_SECURE_FAILURE
    case 12179:  // ERROR_WINHTTP_SECURE_CERT_WRONG_USAGE
      return true;
    default:
      return false;
  }
}

// One try's end: what it means and whether another try may go better.
struct TryEnd {
  TransferEnd end = TransferEnd::Ok;
  bool mayPass = false;
  std::int64_t retryAfter = -1;  // seconds the server asked for, -1 when it did not
};

// The one place a client error becomes a result. A short body (12152) is a cut only while the
// body is read; in the headers it is a broken answer.
TryEnd Classify(SysError code, ExchangeStep step) {
  bool inBody = step == ExchangeStep::DataAvailable || step == ExchangeStep::Read;
  if (step == ExchangeStep::Split) {
    return {code == kErrorNotEnoughMemory ? TransferEnd::OutOfMemory : TransferEnd::BadUrl, false};
  }
  switch (code) {
    case kErrorHttpTimeout:
    case kErrorWsaTimedOut:
    case kErrorTimeout:
      return {TransferEnd::Timeout, true};
    case kErrorCancelled:
    case kErrorHttpOperationCancelled:
      return {TransferEnd::Cancelled, false};
    case kErrorHttpCannotConnect:
    case kErrorHttpNameNotResolved:
      return {TransferEnd::NoConnection, true};
    case kErrorHttpConnectionError:
    case kErrorHttpResendRequest:
      return {TransferEnd::CutShort, true};
    case kErrorHttpInvalidServerResponse:
      return inBody ? TryEnd{TransferEnd::CutShort, true} : TryEnd{TransferEnd::BadAnswer, false};
    case kErrorHttpInvalidUrl:
    case kErrorHttpUnrecognizedScheme:
      return {TransferEnd::BadUrl, false};
    case kErrorNotEnoughMemory:
      return {TransferEnd::OutOfMemory, false};
    default:
      if (IsTrustFailure(code)) return {TransferEnd::Untrusted, false};
      return {TransferEnd::NetworkError, false};
  }
}

char16_t Lower(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c; }

bool SameName(const std::u16string& a, const std::u16string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (Lower(a[i]) != Lower(b[i])) return false;
  }
  return true;
}

std::u16string Trimmed(const std::u16string& s) {
  std::size_t b = s.find_first_not_of(u" \t");
  if (b == std::u16string::npos) return std::u16string();
  return s.substr(b, s.find_last_not_of(u" \t") - b + 1);
}

// The value of the first header of that name in the raw CR LF text; empty when there is none.
std::u16string HeaderValue(const std::u16string& raw, const std::u16string& name) {
  std::size_t at = raw.find(u"\r\n");  // past the status line
  while (at != std::u16string::npos) {
    at += 2;
    std::size_t end = raw.find(u"\r\n", at);
    std::u16string line = raw.substr(at, end == std::u16string::npos ? std::u16string::npos : end - at);
    std::size_t colon = line.find(u':');
    if (colon != std::u16string::npos && SameName(Trimmed(line.substr(0, colon)), name)) {
      return Trimmed(line.substr(colon + 1));
    }
    at = end;
  }
  return std::u16string();
}

// Decimal digits only, within 63 bits; -1 otherwise.
std::int64_t Number(const std::u16string& s) {
  if (s.empty() || s.size() > 18) return -1;
  std::int64_t v = 0;
  for (char16_t c : s) {
    if (c < u'0' || c > u'9') return -1;
    v = v * 10 + (c - u'0');
  }
  return v;
}

// "bytes FIRST-LAST/TOTAL"; false for anything else (a total of "*" included).
bool ParseContentRange(const std::u16string& value, std::int64_t& first, std::int64_t& last, std::int64_t& total) {
  if (value.size() < 6 || !SameName(value.substr(0, 6), u"bytes ")) return false;
  std::u16string rest = Trimmed(value.substr(6));
  std::size_t dash = rest.find(u'-'), slash = rest.find(u'/');
  if (dash == std::u16string::npos || slash == std::u16string::npos || dash > slash) return false;
  first = Number(rest.substr(0, dash));
  last = Number(rest.substr(dash + 1, slash - dash - 1));
  total = Number(rest.substr(slash + 1));
  return first >= 0 && last >= first && total > last;
}

std::u16string Decimal(std::uint64_t v) {
  std::u16string s;
  do {
    s.insert(s.begin(), static_cast<char16_t>(u'0' + v % 10));
    v /= 10;
  } while (v != 0);
  return s;
}

class Transferring;

// Gathers the body into large writes, feeds the digests and reports progress; ends the body at
// its announced length, at a failed write and at a Cancel click.
class PartSink : public ResponseSink {
 public:
  PartSink(Transferring& t, std::int64_t announced) : t_(t), announced_(announced) {}
  std::uint32_t Room(std::uint32_t available, char*& buffer) override;
  SysError Took(std::uint32_t count) override;
  bool Flush();  // false when the file write failed
  bool writeFailed() const { return writeFailed_; }
  bool cancelled() const { return cancelled_; }

 private:
  Transferring& t_;
  std::int64_t announced_;
  std::int64_t received_ = 0;
  bool writeFailed_ = false;
  bool cancelled_ = false;
};

class Transferring {
 public:
  Transferring(const TransferPlatform& p, const std::u16string& url, const std::u16string& path,
               const TransferOptions& options, TransferObserver* progress)
      : p_(p),
        url_(url),
        path_(path),
        part_(PartPath(path)),
        options_(options),
        progress_(progress),
        file_(FilePolicy{&p.files}),
        buffer_(kWriteBytes) {}

  ~Transferring() { Discard(); }

  TransferResult Run() {
    for (std::size_t i = 0; i < options_.digests.size(); ++i) {
      digests_.push_back(std::unique_ptr<StreamDigest>(new StreamDigest(p_.digests)));
    }
    bool mismatchTried = false;
    for (;;) {
      if (Cancelled()) return Ended({TransferEnd::Cancelled, false});
      ++result_.tries;
      TryEnd end = Try();
      if (end.end == TransferEnd::Ok) end = Finish();
      if (end.end == TransferEnd::Ok) return Ended(end);
      if (end.end == TransferEnd::ChecksumMismatch) {
        // Once only: a mirror that serves another file keeps serving it.
        end.mayPass = !mismatchTried;
        mismatchTried = true;
      }
      if (!end.mayPass || result_.tries > options_.retries) return Ended(end);
      if (!CanContinue()) Restart();
      std::uint32_t pause = PauseBeforeRetryMs(result_.tries, end.retryAfter);
      for (std::uint32_t slept = 0; slept < pause; slept += kPauseStepMs) {
        if (Cancelled()) return Ended({TransferEnd::Cancelled, false});
        p_.sync.Sleep(std::min(kPauseStepMs, pause - slept));
      }
    }
  }

  // PartSink's side.
  bool Cancelled() {
    if (progress_ == nullptr || !progress_->CancelRequested()) return false;
    cancelled_ = true;
    return true;
  }
  char* Room(std::size_t& free) {
    free = buffer_.size() - filled_;
    return &buffer_[filled_];
  }
  bool Took(std::uint32_t count) {
    filled_ += count;
    result_.bodyBytes += count;
    if (filled_ == buffer_.size() && !Flush()) return false;
    if (progress_ != nullptr) Report();
    return true;
  }
  bool Flush() {
    if (filled_ == 0) return true;
    if (!p_.files.Write(file_.get(), buffer_.data(), static_cast<std::uint32_t>(filled_))) return false;
    // A failed digest step shows at the end, in Finish.
    for (auto& d : digests_) d->Update(buffer_.data(), filled_);
    written_ += filled_;
    filled_ = 0;
    return true;
  }

 private:
  void Report() {
    std::int64_t total = total_ >= 0 ? total_ : -1;
    progress_->Report(written_ + filled_, total);
  }

  // A cut body may be continued: asked for, the whole length known, a validator to send.
  bool CanContinue() const { return options_.resume && file_ && written_ > 0 && total_ > 0 && !validator_.empty(); }

  // The next try starts from the first byte.
  void Restart() {
    written_ = 0;
    filled_ = 0;
    for (std::size_t i = 0; i < digests_.size(); ++i) digests_[i]->Begin(options_.digests[i].kind);
  }

  // Opens the part file anew, empty.
  bool Truncate() {
    if (file_) p_.files.Close(file_.release());
    Restart();
    file_.reset(p_.files.CreateWrite(part_.c_str()));
    return static_cast<bool>(file_);
  }

  void Discard() {
    if (file_) p_.files.Close(file_.release());
    if (touched_) p_.files.Delete(part_.c_str());
    touched_ = false;
  }

  TryEnd Try() {
    ExchangePreset preset(options_.agent.c_str(), static_cast<int>(options_.timeoutMs), kUrlLimits);
    HttpExchange exchange(p_.http, p_.proxies, preset);
    std::vector<std::u16string> headers = options_.headers;
    bool asked = CanContinue();
    if (asked) {
      headers.push_back(u"Range: bytes=" + Decimal(written_) + u"-");
      headers.push_back(u"If-Range: " + validator_);
    }
    Outgoing request;
    request.headers = &headers;
    if (SysError e = exchange.Start(url_, request)) return Failed(e, exchange.failedStep());
    std::uint32_t status = 0;
    if (SysError e = exchange.StatusCode(status)) return Failed(e, exchange.failedStep());
    result_.status = status;
    result_.error = 0;
    std::u16string raw;
    if (SysError e = exchange.RawHeaders(raw)) return Failed(e, exchange.failedStep());
    std::int64_t length = -1;
    if (SysError e = exchange.ContentLength(length)) return Failed(e, exchange.failedStep());

    std::int64_t announced = length;
    if (status == 206 && asked) {
      std::int64_t first = 0, last = 0, whole = 0;
      bool fits = ParseContentRange(HeaderValue(raw, u"Content-Range"), first, last, whole) &&
                  first == static_cast<std::int64_t>(written_) && last == whole - 1 && whole == total_ &&
                  (length < 0 || length == last - first + 1);
      // A range other than the one asked for cannot be joined to what is written.
      if (!fits) {
        validator_.clear();  // the next try asks for the whole file
        return {TransferEnd::BadAnswer, true};
      }
      announced = last - first + 1;
    } else if (status == 200) {
      // A whole answer (also to a range the server ignored or whose validator changed).
      touched_ = true;
      if (!Truncate()) return Unwritable();
      total_ = length;
      validator_ = Validator(raw);
    } else {
      return StatusEnd(status, raw);
    }

    PartSink sink(*this, announced);
    SysError read = exchange.ReadBody(sink, announced);
    if (sink.cancelled()) return {TransferEnd::Cancelled, false};
    if (sink.writeFailed() || !Flush()) return Unwritable();
    if (read != 0) return Failed(read, exchange.failedStep());
    return {TransferEnd::Ok, false};
  }

  // The strong ETag, else Last-Modified: what If-Range may carry.
  static std::u16string Validator(const std::u16string& raw) {
    std::u16string tag = HeaderValue(raw, u"ETag");
    if (!tag.empty() && tag.compare(0, 2, u"W/") != 0) return tag;
    return HeaderValue(raw, u"Last-Modified");
  }

  TryEnd StatusEnd(std::uint32_t status, const std::u16string& raw) {
    if (status == 407) return {TransferEnd::ProxyRefused, false};
    TryEnd end{TransferEnd::HttpStatus, status == 408 || status == 429 || (status >= 500 && status <= 599)};
    if (end.mayPass) end.retryAfter = Number(HeaderValue(raw, u"Retry-After"));
    return end;
  }

  TryEnd Failed(SysError code, ExchangeStep step) {
    result_.error = code;
    return Classify(code, step);
  }

  TryEnd Unwritable() {
    result_.error = p_.files.LastError();
    return {TransferEnd::CannotWrite, false};
  }

  // The body is whole: verified, then moved to its path.
  TryEnd Finish() {
    if (!p_.files.Close(file_.release())) return Unwritable();
    for (std::size_t i = 0; i < digests_.size(); ++i) {
      std::string got;
      if (!digests_[i]->Finish(got)) {
        result_.error = digests_[i]->Failure().code;
        return {TransferEnd::DigestFailed, false};
      }
      if (got != options_.digests[i].hex) {
        Discard();
        return {TransferEnd::ChecksumMismatch, true};
      }
    }
    if (!p_.files.Replace(part_.c_str(), path_.c_str())) {
      result_.error = p_.files.LastError();
      Discard();
      return {TransferEnd::CannotWrite, false};
    }
    touched_ = false;
    return {TransferEnd::Ok, false};
  }

  TransferResult Ended(const TryEnd& end) {
    if (end.end != TransferEnd::Ok) Discard();
    result_.end = cancelled_ ? TransferEnd::Cancelled : end.end;
    return result_;
  }

  const TransferPlatform& p_;
  const std::u16string& url_;
  const std::u16string& path_;
  std::u16string part_;
  const TransferOptions& options_;
  TransferObserver* progress_;
  Owned<FilePolicy> file_;  // the part file, open while bytes may still come
  bool touched_ = false;    // the part file was created: a failure deletes it
  std::vector<char> buffer_;
  std::size_t filled_ = 0;    // buffered bytes not yet written
  std::uint64_t written_ = 0; // bytes in the part file
  std::int64_t total_ = -1;   // the whole file's length, -1 unknown
  std::u16string validator_;
  std::vector<std::unique_ptr<StreamDigest>> digests_;
  bool cancelled_ = false;
  TransferResult result_;
};

std::uint32_t PartSink::Room(std::uint32_t available, char*& buffer) {
  if (announced_ >= 0 && received_ >= announced_) return 0;  // surplus bytes are not read
  if (t_.Cancelled()) {
    cancelled_ = true;
    return 0;
  }
  std::size_t free = 0;
  buffer = t_.Room(free);
  std::uint64_t take = std::min<std::uint64_t>(available, free);
  if (announced_ >= 0) take = std::min<std::uint64_t>(take, static_cast<std::uint64_t>(announced_ - received_));
  return static_cast<std::uint32_t>(take);
}

SysError PartSink::Took(std::uint32_t count) {
  received_ += count;
  if (!t_.Took(count)) {
    writeFailed_ = true;
    return kErrorCancelled;  // ends the body; the write failure is what counts
  }
  return 0;
}

}  // namespace

std::u16string PartPath(const std::u16string& path) { return path + u".part"; }

std::uint32_t PauseBeforeRetryMs(std::uint32_t retry, std::int64_t retryAfterSeconds) {
  if (retryAfterSeconds >= 0) {
    return static_cast<std::uint32_t>(std::min(retryAfterSeconds, kLongestRetryAfterSeconds) * 1000);
  }
  std::uint32_t pause = kFirstPauseMs;
  for (std::uint32_t i = 1; i < retry && pause < kLongestPauseMs; ++i) pause *= 2;
  return std::min(pause, kLongestPauseMs);
}

std::u16string ResultText(const TransferResult& r) {
  switch (r.end) {
    case TransferEnd::Ok: return u"OK";
    case TransferEnd::Cancelled: return u"cancelled";
    case TransferEnd::Timeout: return u"timeout";
    case TransferEnd::NoConnection: return u"could not connect";
    case TransferEnd::HttpStatus: return u"HTTP " + Decimal(r.status);
    case TransferEnd::Untrusted: return u"certificate not trusted";
    case TransferEnd::ProxyRefused: return u"proxy refused";
    case TransferEnd::ChecksumMismatch: return u"checksum mismatch";
    case TransferEnd::DigestFailed: return u"cannot compute checksum";
    case TransferEnd::CannotWrite: return u"cannot write file";
    case TransferEnd::CutShort: return u"answer cut short";
    case TransferEnd::BadUrl: return u"bad URL";
    case TransferEnd::BadAnswer: return u"bad answer";
    case TransferEnd::OutOfMemory: return u"out of memory";
    case TransferEnd::NetworkError: return u"network error " + Decimal(r.error);
  }
  return u"network error " + Decimal(r.error);
}

TransferResult RunTransfer(const TransferPlatform& platform, const std::u16string& url, const std::u16string& path,
                           const TransferOptions& options, TransferObserver* progress) {
  try {
    Transferring t(platform, url, path, options, progress);
    return t.Run();
  } catch (const std::bad_alloc&) {
  } catch (const std::length_error&) {
  }
  // The part file, if any, went with the transfer.
  TransferResult r;
  r.end = TransferEnd::OutOfMemory;
  return r;
}

}  // namespace quillet
