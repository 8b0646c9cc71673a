#pragma once
// MD5, SHA-1 and SHA-256 of a stream of chunks, as lowercase hex. SHA-1 and SHA-256 take the
// processor's SHA instructions where it has them (several times faster than the system's
// providers), and the providers otherwise: CryptoAPI for MD5 and SHA-1, CNG for SHA-256.
#include <cstddef>
#include <cstdint>
#include <string>

#include "integrity/kept_context.h"
#include "integrity/sha_instructions.h"
#include "platform/hashing.h"
#include "platform/owned.h"
#include "platform/platform.h"
#include "platform/sync.h"

namespace quillet {

enum class DigestKind { Md5, Sha1, Sha256 };

// Bytes of the kind's digest (its hex text has twice as many digits).
std::size_t DigestBytes(DigestKind kind);

// Fastest: the instructions where the processor has them. System: always the provider, so that
// tests can hold the two equal.
enum class DigestRoute { Fastest, System };

struct DigestTools {
  Hashing& hashing;
  KeptContext& context;  // the CryptoAPI digests hash through it
  Sync& sync;            // to acquire it
  DigestRoute route = DigestRoute::Fastest;
};

// The process's: its platform's hashing and the context every digest of the process shares.
DigestTools ProcessDigestTools(const Platform& platform);

struct DigestFailure {
  const char* call = nullptr;  // the provider call that failed ("CryptHashData", "BCryptFinishHash", ...)
  std::uint32_t code = 0;      // its error code
};

// Begin, Update any number of times, Finish. A failed step ends the digest: later steps fail too
// until the next Begin, and Failure() says which call failed. Every object is released by
// Finish, by a failure, by the next Begin and by the destructor.
class StreamDigest {
 public:
  explicit StreamDigest(const DigestTools& tools);
  StreamDigest(const StreamDigest&) = delete;
  StreamDigest& operator=(const StreamDigest&) = delete;

  bool Begin(DigestKind kind);
  bool Update(const void* bytes, std::size_t length);
  // The digest of every byte given since Begin, as lowercase hex.
  bool Finish(std::string& hex);

  const DigestFailure& Failure() const { return failure_; }

 private:
  enum class Engine { None, Instructions, CryptoApi, Cng };
  bool Fail(const char* call);
  void Compress(const std::uint8_t* bytes, std::size_t length);
  void FinishInstructions(std::uint8_t* value);

  DigestTools tools_;
  DigestKind kind_ = DigestKind::Md5;
  Engine engine_ = Engine::None;
  DigestFailure failure_;
  Owned<CryptHashPolicy> crypt_;
  Owned<Sha256HashPolicy> cng_;
  // The instructions' state, the bytes short of a whole block, and the length so far.
  ShaBlocks blocks_ = nullptr;
  std::uint32_t state_[8] = {};
  std::uint8_t pending_[64] = {};
  std::size_t pendingBytes_ = 0;
  std::uint64_t totalBytes_ = 0;
};

}  // namespace quillet
