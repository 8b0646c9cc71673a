#pragma once
// Message digests of the system's providers: MD5 and SHA-1 shaped like CryptoAPI with a verify-only
// context (PROV_RSA_FULL, CRYPT_VERIFYCONTEXT), SHA-256 like CNG, whose algorithm the default RSA
// provider lacks. A failing call returns false and leaves its reason in LastError(), to be read on
// the same thread before the next call.
#include <cstdint>

namespace quillet {

using CryptProvider = std::uintptr_t;  // an acquired context; 0 is none
using CryptHash = std::uintptr_t;      // a hash object; 0 is none
using Sha256Hash = std::uintptr_t;     // a CNG SHA-256 hash object with its algorithm; 0 is none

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

  // BCryptOpenAlgorithmProvider(SHA-256) + BCryptCreateHash, one object owning both.
  virtual bool OpenSha256(Sha256Hash& hash) = 0;
  // BCryptHashData.
  virtual bool Sha256Data(Sha256Hash hash, const void* data, std::uint32_t bytes) = 0;
  // BCryptFinishHash into 32 bytes; the object takes no more data.
  virtual bool Sha256Value(Sha256Hash hash, std::uint8_t value[32]) = 0;
  virtual void CloseSha256(Sha256Hash hash) = 0;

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
struct Sha256HashPolicy {
  using Handle = Sha256Hash;
  Hashing* hashing = nullptr;
  static Sha256Hash Invalid() { return 0; }
  void Close(Sha256Hash h) const { hashing->CloseSha256(h); }
};

}  // namespace quillet
