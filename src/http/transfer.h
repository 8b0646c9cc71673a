#pragma once
// The transfer engine: one URL into one file over the HTTP exchange, with tries again after a
// failure that may pass, a continuation of a cut body where the server allows it, digests
// checked after the last byte and progress for whoever shows it. The file appears at its path
// only whole and verified: it is written beside the path and moved there at the end, so a
// failure leaves a file that was there before as it was.
#include <cstdint>
#include <string>
#include <vector>

#include "http/transfer_progress.h"
#include "integrity/stream_digest.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "platform/http.h"
#include "platform/proxy_config.h"
#include "platform/sync.h"

namespace quillet {

constexpr int kDigestKinds = 3;  // MD5, SHA-1, SHA-256
static_assert(static_cast<int>(DigestKind::Sha256) == kDigestKinds - 1, "a digest for each kind");

// What one transfer may do; the defaults are those of the Download export.
struct TransferOptions {
  std::uint32_t retries = 0;  // tries after the first
  bool resume = false;        // a try after a cut continues from the bytes written
  std::uint32_t timeoutMs = 30000;  // connect, send and each receive
  std::vector<std::u16string> headers;  // "Name: value" lines, without line breaks
  std::u16string agent = u"Quillet";
  // The file's expected digests in lowercase hex, by DigestKind; an empty one is not checked.
  std::string digests[kDigestKinds];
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
  Sync& sync;  // pauses between tries
  DigestTools digests;
};

// GET `url` into `path`, showing the progress of each piece on `progress` and ending when its
// Cancel is asked for.
TransferResult RunTransfer(const TransferPlatform& platform, const std::u16string& url, const std::u16string& path,
                           const TransferOptions& options, TransferProgress& progress);

// The file a transfer writes before it moves it to `path`.
inline std::u16string PartPath(const std::u16string& path) { return std::u16string(path).append(u".part"); }

// The pause before try number `retry` (1 = the first try again): 1, 2, 4, 8 and 16 s, then 30 s;
// a Retry-After of the answer (in seconds, `retryAfterSeconds` -1 when none) instead, at most 60 s.
inline std::uint32_t PauseBeforeRetryMs(std::uint32_t retry, std::int64_t retryAfterSeconds) {
  if (retryAfterSeconds >= 0) return static_cast<std::uint32_t>(retryAfterSeconds < 60 ? retryAfterSeconds : 60) * 1000;
  return retry > 5 ? 30000 : 1000u << (retry - 1);
}

}  // namespace quillet
