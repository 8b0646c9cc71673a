// Digests through CryptoAPI's default RSA provider, with a verify-only context, and SHA-256
// through CNG.
#include "platform/win32/win32_common.h"
#include <wincrypt.h>
#include <bcrypt.h>

#include <new>

#include "platform/win32/win32_platform.h"

namespace quillet::win32 {
namespace {

class WindowsHashing : public Hashing {
 public:
  bool AcquireContext(CryptProvider& provider) override {
    HCRYPTPROV p = 0;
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
  bool GetHashValue(CryptHash hash, std::uint8_t* value, std::uint32_t& bytes) override {
    DWORD n = bytes;
    if (!CryptGetHashParam(hash, HP_HASHVAL, value, &n, 0)) return false;
    bytes = n;
    return true;
  }
  bool DestroyHash(CryptHash hash) override { return CryptDestroyHash(hash) != FALSE; }

  bool OpenSha256(Sha256Hash& hash) override {
    auto* object = new (std::nothrow) Sha256Object;
    if (object == nullptr) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return false;
    }
    // No object buffer: the system allocates the hash's state itself.
    if (!Succeeded(BCryptOpenAlgorithmProvider(&object->algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0)) ||
        !Succeeded(BCryptCreateHash(object->algorithm, &object->hash, nullptr, 0, nullptr, 0, 0))) {
      DWORD error = GetLastError();
      delete object;
      SetLastError(error);
      return false;
    }
    hash = reinterpret_cast<Sha256Hash>(object);
    return true;
  }
  bool Sha256Data(Sha256Hash hash, const void* data, std::uint32_t bytes) override {
    // CNG takes a writable pointer but only reads the data.
    return Succeeded(BCryptHashData(Object(hash)->hash, static_cast<PUCHAR>(const_cast<void*>(data)), bytes, 0));
  }
  bool Sha256Value(Sha256Hash hash, std::uint8_t value[32]) override {
    return Succeeded(BCryptFinishHash(Object(hash)->hash, value, 32, 0));
  }
  void CloseSha256(Sha256Hash hash) override { delete Object(hash); }

  std::uint32_t LastError() override { return GetLastError(); }

 private:
  struct Sha256Object {
    BCRYPT_ALG_HANDLE algorithm = nullptr;
    BCRYPT_HASH_HANDLE hash = nullptr;
    ~Sha256Object() {
      if (hash != nullptr) BCryptDestroyHash(hash);
      if (algorithm != nullptr) BCryptCloseAlgorithmProvider(algorithm, 0);
    }
  };
  static Sha256Object* Object(Sha256Hash hash) { return reinterpret_cast<Sha256Object*>(hash); }
  // CNG reports an NTSTATUS instead of setting the thread's error; it becomes that error.
  static bool Succeeded(NTSTATUS status) {
    if (status >= 0) return true;
    SetLastError(static_cast<DWORD>(status));
    return false;
  }
};

}  // namespace

Hashing& HashingApi() {
  static WindowsHashing hashing;
  return hashing;
}

}  // namespace quillet::win32
