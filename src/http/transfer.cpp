#include "http/transfer.h"

#include <algorithm>
#include <memory>
#include <new>

#include "frame/text.h"
#include "http/exchange.h"
#include "platform/owned.h"

namespace quillet {
namespace {

// The host in 256 units as the other downloads take it; the object (path and query) as long as
// a script's string can be.
constexpr UrlLimits kUrlLimits{0, 0, 256, 8193, 0};
constexpr std::uint32_t kPauseStepMs = 100;  // how soon a stop ends a pause

// One try's end: what it means and whether another try may go better.
struct TryEnd {
  TransferEnd end = TransferEnd::Ok;
  bool mayPass = false;
  std::int64_t retryAfter = -1;  // seconds the server asked for, -1 when it did not
};

struct ErrorMeaning {
  std::uint16_t code;
  TransferEnd end;
  bool mayPass;
};

// The one place a client error becomes a result; any other is a NetworkError that is not tried
// again.
constexpr ErrorMeaning kMeanings[] = {
    {12002, TransferEnd::Timeout, true},  // ERROR_WINHTTP_TIMEOUT
    {10060, TransferEnd::Timeout, true},  // what Wine's client gives for a time-out
    {1460, TransferEnd::Timeout, true},   // ERROR_TIMEOUT
    {1223, TransferEnd::Cancelled, false},   // ERROR_CANCELLED
    {12017, TransferEnd::Cancelled, false},  // ERROR_WINHTTP_OPERATION_CANCELLED
    {12029, TransferEnd::NoConnection, true},  // ERROR_WINHTTP_CANNOT_CONNECT
    {12007, TransferEnd::NoConnection, true},  // ERROR_WINHTTP_NAME_NOT_RESOLVED
    {12030, TransferEnd::CutShort, true},      // ERROR_WINHTTP_CONNECTION_ERROR
    {10054, TransferEnd::CutShort, true},      // a reset connection, as Wine's client gives it
    {12032, TransferEnd::CutShort, true},      // ERROR_WINHTTP_RESEND_REQUEST
    {12005, TransferEnd::BadUrl, false},       // ERROR_WINHTTP_INVALID_URL
    {12006, TransferEnd::BadUrl, false},       // ERROR_WINHTTP_UNRECOGNIZED_SCHEME
    {8, TransferEnd::OutOfMemory, false},      // ERROR_NOT_ENOUGH_MEMORY
    // The certificate or the secure channel: never tried again.
    {12037, TransferEnd::Untrusted, false},  // ERROR_WINHTTP_SECURE_CERT_DATE_INVALID
    {12038, TransferEnd::Untrusted, false},  // ERROR_WINHTTP_SECURE_CERT_CN_INVALID
    {12044, TransferEnd::Untrusted, false},  // ERROR_WINHTTP_CLIENT_AUTH_CERT_NEEDED
    {12045, TransferEnd::Untrusted, false},  // ERROR_WINHTTP_SECURE_INVALID_CA
    {12057, TransferEnd::Untrusted, false},  // ERROR_WINHTTP_SECURE_CERT_REV_FAILED
    {12157, TransferEnd::Untrusted, false},  // ERROR_WINHTTP_SECURE_CHANNEL_ERROR (Wine: an unknown CA)
    {12169, TransferEnd::Untrusted, false},  // ERROR_WINHTTP_SECURE_INVALID_CERT
    {12170, TransferEnd::Untrusted, false},  // ERROR_WINHTTP_SECURE_CERT_REVOKED
    {12175, TransferEnd::Untrusted, false},  // ERROR_WINHTTP_SECURE_FAILURE
    {12179, TransferEnd::Untrusted, false},  // ERROR_WINHTTP_SECURE_CERT_WRONG_USAGE
};

// A short answer (12152) is a cut while the body is read, and while the answer is awaited: under
// Wine a connection that ends before the answer's first line (or a kept one the server closed)
// fails so. Once headers came it is a broken answer.
TryEnd Classify(SysError code, ExchangeStep step) {
  if (step == ExchangeStep::Split && code != kErrorNotEnoughMemory) return {TransferEnd::BadUrl, false};
  if (code == kErrorHttpInvalidServerResponse) {
    bool cut = step == ExchangeStep::Receive || step == ExchangeStep::DataAvailable || step == ExchangeStep::Read;
    return cut ? TryEnd{TransferEnd::CutShort, true} : TryEnd{TransferEnd::BadAnswer, false};
  }
  for (const auto& m : kMeanings) {
    if (m.code == code) return {m.end, m.mayPass};
  }
  return {TransferEnd::NetworkError, false};
}

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t'; }

// A piece of a text: [p, end).
struct Span {
  const char16_t* p = nullptr;
  const char16_t* end = nullptr;
};

// The value of the first header of that name in the raw CR LF text, blanks around it dropped;
// an empty span when there is none.
Span HeaderValue(const std::u16string& raw, const char* name) {
  std::size_t n = std::char_traits<char>::length(name);
  for (std::size_t at = raw.find(u'\n'); at != std::u16string::npos; at = raw.find(u'\n', at)) {
    ++at;
    std::size_t i = 0;
    while (i < n && at + i < raw.size() && AsciiLower(raw[at + i]) == AsciiLower(static_cast<char16_t>(name[i]))) ++i;
    if (i < n || at + n >= raw.size() || raw[at + n] != u':') continue;
    std::size_t b = at + n + 1, e = raw.find(u'\r', b);
    if (e == std::u16string::npos) e = raw.size();
    while (b < e && IsBlank(raw[b])) ++b;
    while (e > b && IsBlank(raw[e - 1])) --e;
    return {raw.data() + b, raw.data() + e};
  }
  return {};
}

// The decimal digits at the span's start, which moves past them; -1 when there are none or
// too many.
std::int64_t Digits(Span& s) {
  std::int64_t v = -1;
  for (int n = 0; s.p < s.end && *s.p >= u'0' && *s.p <= u'9'; ++s.p, ++n) {
    if (n == 18) return -1;
    v = (v < 0 ? 0 : v * 10) + (*s.p - u'0');
  }
  return v;
}

bool Next(Span& s, char16_t c) { return s.p < s.end && *s.p++ == c; }

// "bytes FIRST-LAST/TOTAL"; false for anything else (a total of "*" included).
bool ParseContentRange(Span s, std::int64_t& first, std::int64_t& last, std::int64_t& total) {
  for (const char* u = "bytes "; *u != 0; ++u) {
    if (s.p == s.end || AsciiLower(*s.p++) != static_cast<char16_t>(*u)) return false;
  }
  first = Digits(s);
  if (!Next(s, u'-')) return false;
  last = Digits(s);
  if (!Next(s, u'/')) return false;
  total = Digits(s);
  return s.p == s.end && first >= 0 && last >= first && total > last;
}

// Small helpers called from few places are inlined by force: each function apart costs unwind
// tables, and the DLL has a size budget.
__attribute__((always_inline)) inline std::u16string Decimal(std::uint64_t v) {
  char16_t text[21];
  char16_t* p = text + 20;
  *p = 0;
  do {
    *--p = static_cast<char16_t>(u'0' + v % 10);
    v /= 10;
  } while (v != 0);
  return p;
}

// Writes the body to the part file as it comes (it is its own body sink), feeds the digests
// and reports progress; a body ends at its announced length, at a failed write and at a stop.
class Transferring : public ResponseSink {
 public:
  Transferring(const TransferPlatform& p, const std::u16string& url, const std::u16string& path,
               const TransferOptions& options, TransferObserver& observer)
      : p_(p),
        url_(url),
        path_(path),
        part_(options.part != nullptr ? *options.part : PartPath(path)),
        options_(options),
        observer_(observer),
        file_(FilePolicy{&p.files}),
        buffer_(new char[options.pieceBytes]) {}

  ~Transferring() { Discard(); }

  TransferResult Run() {
    for (int k = 0; options_.digests != nullptr && k < kDigestKinds; ++k) {
      if (!options_.digests[k].empty()) digests_[k].reset(new StreamDigest(*p_.digests));
    }
    bool mismatchTried = false;
    for (;;) {
      if (Cancelled()) return Ended({TransferEnd::Cancelled, false});
      ++result_.tries;
      TryEnd end = Try();
      if (end.end == TransferEnd::Ok && !finished_) {
        end = Finish();
        // An empty file (or one of no announced length) is complete now.
        if (end.end == TransferEnd::Ok && written_ == 0) observer_.Report(0, 0, 0);
      }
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
        p_.sync->Sleep(std::min(kPauseStepMs, pause - slept));
      }
    }
  }

  // The body's side.
  __attribute__((always_inline)) bool Cancelled() {
    if (!observer_.CancelRequested()) return false;
    cancelled_ = true;
    return true;
  }
  std::uint32_t Room(std::uint32_t available, char*& buffer) override {
    if (announced_ >= 0 && bodyReceived_ >= announced_) return 0;  // surplus bytes are not read
    if (Cancelled()) return 0;
    buffer = buffer_.get();
    std::uint64_t take = std::min(available, options_.pieceBytes);
    if (announced_ >= 0) take = std::min<std::uint64_t>(take, static_cast<std::uint64_t>(announced_ - bodyReceived_));
    return static_cast<std::uint32_t>(take);
  }
  SysError Took(std::uint32_t count) override {
    bodyReceived_ += count;
    if (!p_.files.Write(file_.get(), buffer_.get(), count)) {
      writeFailed_ = true;
      return kErrorCancelled;  // ends the body; the write failure is what counts
    }
    // A failed digest step shows at the end, in Finish.
    for (auto& d : digests_) {
      if (d) d->Update(buffer_.get(), count);
    }
    written_ += count;
    // The last byte of the file: it takes the path before that byte is reported, and what the
    // client says after that changes nothing.
    if (total_ >= 0 && written_ == static_cast<std::uint64_t>(total_)) {
      finished_ = true;
      finish_ = Finish();
      if (finish_.end != TransferEnd::Ok) return kErrorCancelled;  // ends the body; finish_ counts
    }
    if (!observer_.Report(written_, total_, count)) {
      cancelled_ = !finished_;
      return kErrorCancelled;
    }
    return 0;
  }

 private:
  // A cut body may be continued: asked for, the whole length known, a validator to send.
  bool CanContinue() const { return options_.resume && file_ && written_ > 0 && total_ > 0 && !validator_.empty(); }

  // The next try starts from the first byte.
  __attribute__((always_inline)) void Restart() {
    written_ = 0;
    for (int k = 0; k < kDigestKinds; ++k) {
      if (digests_[k]) digests_[k]->Begin(static_cast<DigestKind>(k));
    }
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
    ExchangePreset preset(options_.agent, static_cast<int>(options_.timeoutMs), kUrlLimits);
    preset.cancel = options_.cancel;
    HttpExchange exchange(p_.http, p_.proxies, preset);
    finished_ = false;
    Outgoing request;
    request.headers = options_.headers;
    // The range goes as header text with the request, so the script's lines stay as they are.
    std::u16string range;
    bool asked = CanContinue();
    if (asked) {
      range.append(u"Range: bytes=").append(Decimal(written_)).append(u"-\r\nIf-Range: ").append(validator_).append(u"\r\n");
      request.headerText = &range;
    }
    std::uint32_t status = 0;
    std::u16string raw;
    std::int64_t length = -1;
    SysError e = exchange.Start(url_, request);
    if (e == 0) e = exchange.StatusCode(status);
    result_.status = status;
    if (e == 0) e = exchange.RawHeaders(raw);
    // Wine's client takes headers cut off (or drawn out past the time-out) for whole ones, and
    // what came may lack the lines that tell the body's length.
    if (e == 0 && !EndsHeaderBlock(raw)) return Failed(kErrorHttpInvalidServerResponse, ExchangeStep::Read);
    if (e == 0) e = exchange.ContentLength(length);
    if (e != 0) return Failed(e, exchange.failedStep());
    result_.error = 0;

    std::int64_t announced = length;
    if (status == 206 && asked) {
      std::int64_t first = 0, last = 0, whole = 0;
      bool fits = ParseContentRange(HeaderValue(raw, "Content-Range"), first, last, whole) &&
                  first == static_cast<std::int64_t>(written_) && last == whole - 1 && whole == total_ &&
                  (length < 0 || length == last - first + 1);
      // A range other than the one asked for cannot be joined to what is written.
      if (!fits) {
        validator_.clear();  // the next try asks for the whole file
        return {TransferEnd::BadAnswer, true};
      }
      announced = last - first + 1;
    } else if (status == 200) {
      if (options_.requireLength && length < 0) return {TransferEnd::BadAnswer, false};
      // A whole answer (also to a range the server ignored or whose validator changed).
      touched_ = true;
      if (!Truncate()) return Unwritable();
      total_ = length;
      TakeValidator(raw);
    } else {
      return StatusEnd(status, raw);
    }

    announced_ = announced;
    bodyReceived_ = 0;
    writeFailed_ = false;
    SysError read = exchange.ReadBody(*this, announced);
    if (finished_) return finish_;
    if (cancelled_) return {TransferEnd::Cancelled, false};
    if (writeFailed_) return Unwritable();
    if (read != 0) return Failed(read, exchange.failedStep());
    return {TransferEnd::Ok, false};
  }

  // The strong ETag, else Last-Modified: what If-Range may carry.
  void TakeValidator(const std::u16string& raw) {
    Span tag = HeaderValue(raw, "ETag");
    // A weak one ("W/...") may not go in If-Range; a strong one starts with '"'.
    if (tag.p == tag.end || *tag.p == u'W') tag = HeaderValue(raw, "Last-Modified");
    validator_.assign(tag.p, tag.end);
  }

  TryEnd StatusEnd(std::uint32_t status, const std::u16string& raw) {
    if (status == 407) return {TransferEnd::ProxyRefused, false};
    TryEnd end{TransferEnd::HttpStatus, status == 408 || status == 429 || (status >= 500 && status <= 599)};
    if (end.mayPass) {
      Span after = HeaderValue(raw, "Retry-After");
      std::int64_t seconds = Digits(after);
      if (after.p == after.end) end.retryAfter = seconds;
    }
    return end;
  }

  TryEnd Failed(SysError code, ExchangeStep step) {
    result_.error = code;
    return Classify(code, step);
  }

  __attribute__((always_inline)) TryEnd Unwritable() {
    result_.error = p_.files.LastError();
    return {TransferEnd::CannotWrite, false};
  }

  // The body is whole: verified, then moved to its path, unless the transfer is to end.
  TryEnd Finish() {
    if (!p_.files.Close(file_.release())) return Unwritable();
    if (Cancelled()) return {TransferEnd::Cancelled, false};
    for (int k = 0; k < kDigestKinds; ++k) {
      if (!digests_[k]) continue;
      std::string got;
      if (!digests_[k]->Finish(got)) {
        result_.error = digests_[k]->Failure().code;
        return {TransferEnd::DigestFailed, false};
      }
      if (got != options_.digests[k]) {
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
  TransferObserver& observer_;
  Owned<FilePolicy> file_;  // the part file, open while bytes may still come
  bool touched_ = false;    // the part file was created: a failure deletes it
  std::unique_ptr<char[]> buffer_;  // one piece of the body
  std::int64_t announced_ = -1;      // this answer's body length, -1 unknown
  std::int64_t bodyReceived_ = 0;    // of this answer's body
  bool writeFailed_ = false;
  std::uint64_t written_ = 0; // bytes in the part file
  std::int64_t total_ = -1;   // the whole file's length, -1 unknown
  std::u16string validator_;
  std::unique_ptr<StreamDigest> digests_[kDigestKinds];  // those asked for
  bool cancelled_ = false;
  bool finished_ = false;  // this try's last byte came and Finish ran, with finish_ its end
  TryEnd finish_;
  TransferResult result_;
};

}  // namespace

std::u16string ResultText(const TransferResult& r) {
  // In the order of TransferEnd, each after the one before its zero; a status or an error number
  // follows the two that end in a blank. ASCII, kept in single bytes.
  static const char kTexts[] =
      "OK\0cancelled\0timeout\0could not connect\0HTTP \0certificate not trusted\0proxy refused\0"
      "checksum mismatch\0cannot compute checksum\0cannot write file\0answer cut short\0bad URL\0bad answer\0"
      "out of memory\0network error ";
  const char* c = kTexts;
  for (int n = static_cast<int>(r.end); n > 0; --n) c += std::char_traits<char>::length(c) + 1;
  std::u16string text;
  for (; *c != 0; ++c) text += static_cast<char16_t>(*c);
  bool status = r.end == TransferEnd::HttpStatus;
  if (status || r.end == TransferEnd::NetworkError) text += Decimal(status ? r.status : r.error);
  return text;
}

TransferResult RunTransfer(const TransferPlatform& platform, const std::u16string& url, const std::u16string& path,
                           const TransferOptions& options, TransferObserver& observer) {
  try {
    Transferring t(platform, url, path, options, observer);
    return t.Run();
  } catch (const std::bad_alloc&) {
  }
  // The part file, if any, went with the transfer.
  TransferResult r;
  r.end = TransferEnd::OutOfMemory;
  return r;
}

}  // namespace quillet
