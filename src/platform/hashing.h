#pragma once
// Message digests, shaped like CryptoAPI with a verify-only context (PROV_RSA_FULL,
// CRYPT_VERIFYCONTEXT). A failing call returns false and leaves its reason in LastError(),
// to be read on the same thread before the next call.
#include <cstdint>

namespace quillet {

using CryptProvider = std::uintptr_t;  // an acquired context; 0 is none
using CryptHash = std::uintptr_t;      // a hash object; 0 is none

constexpr std::uint32_t kCalgMd5 = 0x8003;   // CALG_MD5, 16-byte value
constexpr std::uint32_t kCalgSha1 = 0x8004;  // CALG_SHA1, 20-byte value

class Hashing {
 public:
  virtual ~Hashing() = default;
  // CryptAcquireContextW(&provider, no container, default provider, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT).
  virtual bool AcquireContext(CryptProvider& provider) = 0;
  virtual bool ReleaseContext(CryptProvider provider) = 0;
  // CryptCreateHash(provider, algorithm, no key, 0, &hash).
  virtual bool CreateHash(CryptProvider provider, std::uint32_t algorithm, CryptHash& hash) = 0;
  virtual bool HashData(CryptHash hash, const void* data, std::uint32_t bytes) = 0;
  // CryptGetHashParam(hash, HP_HASHVAL, value, &bytes, 0): `bytes` is the buffer's size on
  // entry and the value's length on success.
  virtual bool GetHashValue(CryptHash hash, std::uint8_t* value, std::uint32_t& bytes) = 0;
  virtual bool DestroyHash(CryptHash hash) = 0;
  virtual std::uint32_t LastError() = 0;
};

// Owner policies for contexts and hash objects.
struct CryptProviderPolicy {
  using Handle = CryptProvider;
  Hashing* hashing = nullptr;
  static CryptProvider Invalid() { return 0; }
  void Close(CryptProvider p) const { hashing->ReleaseContext(p); }
};
struct CryptHashPolicy {
  using Handle = CryptHash;
  Hashing* hashing = nullptr;
  static CryptHash Invalid() { return 0; }
  void Close(CryptHash h) const { hashing->DestroyHash(h); }
};

}  // namespace quillet
