// Digests through CryptoAPI's default RSA provider, with a verify-only context.
#include "platform/win32/win32_common.h"
#include <wincrypt.h>

#include "platform/win32/win32_platform.h"

namespace quillet::win32 {
namespace {

// Computes digests by passing each step to CryptoAPI. A context is acquired, a hash is made in it,
// fed by as many HashData calls as needed and read once at the end; the hash is destroyed before
// its context is released. Nothing is tracked here, so the caller owns both handles and keeps that
// order.
class WindowsHashing : public Hashing {
 public:
  bool AcquireContext(CryptProvider& provider) override {
    HCRYPTPROV p = 0;
    // A verify-only context opens no stored key container, so it also works for a user who has
    // none.
    if (!CryptAcquireContextW(&p, nullptr, nullptr, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT)) return false;
    provider = p;
    return true;
  }
  bool ReleaseContext(CryptProvider provider) override { return CryptReleaseContext(provider, 0) != FALSE; }
  bool CreateHash(CryptProvider provider, std::uint32_t algorithm, CryptHash& hash) override {
    HCRYPTHASH h = 0;
    if (!CryptCreateHash(provider, algorithm, 0, 0, &h)) return false;
    hash = h;
    return true;
  }
  bool HashData(CryptHash hash, const void* data, std::uint32_t bytes) override {
    return CryptHashData(hash, static_cast<const BYTE*>(data), bytes, 0) != FALSE;
  }
  // `bytes` is the buffer's size on entry and the digest's length on success: 32 in and 20 out for
  // SHA-1. Reading the value finishes the hash, and HashData fails on it afterwards.
  bool GetHashValue(CryptHash hash, std::uint8_t* value, std::uint32_t& bytes) override {
    DWORD n = bytes;
    if (!CryptGetHashParam(hash, HP_HASHVAL, value, &n, 0)) return false;
    bytes = n;
    return true;
  }
  bool DestroyHash(CryptHash hash) override { return CryptDestroyHash(hash) != FALSE; }
  std::uint32_t LastError() override { return GetLastError(); }
};

}  // namespace

Hashing& HashingApi() {
  static WindowsHashing hashing;
  return hashing;
}

}  // namespace quillet::win32
