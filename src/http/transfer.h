#pragma once
// The transfer engine of the blocking and the background downloads: one URL into one file over
// the HTTP exchange, with tries again after a failure that may pass, a continuation of a cut body
// where the server allows it, digests checked after the last byte and progress for whoever shows
// it. The file appears at its path only whole and verified: it is written beside the path and
// moved there once its last byte is in, before that byte is reported, so a failure leaves a
// file that was there before as it was.
#include <cstdint>
#include <string>
#include <vector>

#include "http/exchange.h"
#include "integrity/stream_digest.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "platform/http.h"
#include "platform/proxy_config.h"
#include "platform/sync.h"

namespace quillet {

constexpr int kDigestKinds = 3;  // MD5, SHA-1, SHA-256
static_assert(static_cast<int>(DigestKind::Sha256) == kDigestKinds - 1, "a digest for each kind");

// Where the progress of a transfer goes, and where a stop comes from.
class TransferObserver {
 public:
  virtual ~TransferObserver() = default;
  // After each piece of the body: the file's bytes so far, its whole length (-1 unknown) and the
  // piece's; once with 0, 0, 0 for a complete empty file. False ends the transfer as cancelled.
  virtual bool Report(std::uint64_t received, std::int64_t total, std::uint32_t piece) = 0;
  // True once the transfer is to end (a Cancel click, a stop); asked before each piece, before
  // the part file is made and before it takes the path.
  virtual bool CancelRequested() = 0;
};

// What one transfer may do; the defaults are those of the Download export. What the pointers
// name outlives the transfer.
struct TransferOptions {
  std::uint32_t retries = 0;  // tries after the first
  bool resume = false;        // a try after a cut continues from the bytes written
  std::uint32_t timeoutMs = 30000;  // connect, send and each receive
  const std::vector<std::u16string>* headers = nullptr;  // "Name: value" lines, without line breaks
  const char16_t* agent = u"Quillet";
  // The file's expected digests in lowercase hex, by DigestKind (an empty one is not checked);
  // null: none.
  const std::string* digests = nullptr;
  bool requireLength = false;          // an answer without Content-Length is a bad answer
  std::uint32_t pieceBytes = 65536;    // most bytes one read asks for
  const std::u16string* part = nullptr;  // the file written beside the path; null: PartPath(path)
  Cancel* cancel = nullptr;            // ends an exchange from another thread wherever it waits
};

// How a transfer ended. Each has one text (ResultText).
enum class TransferEnd : std::uint8_t {
  Ok,
  Cancelled,
  Timeout,
  NoConnection,
  HttpStatus,    // an answer of `status` that is no file
  Untrusted,     // the server's certificate
  ProxyRefused,  // 407 from the proxy
  ChecksumMismatch,
  DigestFailed,  // the digest could not be computed
  CannotWrite,
  CutShort,      // the connection ended before the answer was whole
  BadUrl,
  BadAnswer,     // an answer whose framing cannot be used (its length, the range it gives)
  OutOfMemory,
  NetworkError,  // any other failure of the client, with its `error`
};

struct TransferResult {
  TransferEnd end = TransferEnd::Ok;
  std::uint32_t status = 0;  // the last answer's status, 0 when none came
  SysError error = 0;        // the client's error that ended the last try, 0 when none
  std::uint32_t tries = 0;
};

// "OK", "HTTP 404", "timeout", ...: the result a script sees.
std::u16string ResultText(const TransferResult& result);

// The interfaces a transfer uses; they outlive it.
struct TransferPlatform {
  Http& http;
  ProxyConfig& proxies;
  Files& files;
  Sync* sync;                  // pauses between tries; may be null with no retries
  const DigestTools* digests;  // may be null with no digests
};

TransferResult RunTransfer(const TransferPlatform& platform, const std::u16string& url, const std::u16string& path,
                           const TransferOptions& options, TransferObserver& observer);

// The file a transfer writes before it moves it to `path`.
inline std::u16string PartPath(const std::u16string& path) { return std::u16string(path).append(u".part"); }

// The pause before try number `retry` (1 = the first try again): 1, 2, 4, 8 and 16 s, then 30 s;
// a Retry-After of the answer (in seconds, `retryAfterSeconds` -1 when none) instead, at most 60 s.
inline std::uint32_t PauseBeforeRetryMs(std::uint32_t retry, std::int64_t retryAfterSeconds) {
  if (retryAfterSeconds >= 0) return static_cast<std::uint32_t>(retryAfterSeconds < 60 ? retryAfterSeconds : 60) * 1000;
  return retry > 5 ? 30000 : 1000u << (retry - 1);
}

}  // namespace quillet
