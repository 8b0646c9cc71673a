/*
 * Serves both hash shapes from OpenSSL digest contexts, each kept in one shared map under an
 * invented handle number. A caller creates a hash, feeds it data, takes its value and then
 * destroys it. Methods with a scripted step ask Fail first, so a planned failure comes before
 * handle checks and changes no hash. Errors go to the one lastError_, which successful calls leave
 * as it was.
 */
#include "platform/fake/fake_hashing.h"

#include <openssl/evp.h>

#include "platform/errors.h"

namespace quillet::fake {
namespace {

constexpr std::uint32_t kNteBadAlgid = 0x80090008;  // NTE_BAD_ALGID
constexpr std::uint32_t kNteBadHash = 0x80090002;   // NTE_BAD_HASH
constexpr std::uint32_t kNteBadUid = 0x80090001;    // NTE_BAD_UID
constexpr std::uint32_t kStatusInvalidHandle = 0xC0000008;  // STATUS_INVALID_HANDLE
constexpr std::uint32_t kStatusNoMemory = 0xC0000017;       // STATUS_NO_MEMORY

EVP_MD_CTX* Ctx(void* p) { return static_cast<EVP_MD_CTX*>(p); }

}  // namespace

// The map holds plain void pointers that free nothing themselves, so contexts still live are
// released here.
FakeHashing::~FakeHashing() {
  for (auto& h : hashes_) EVP_MD_CTX_free(Ctx(h.second));
}

// True means the caller must stop and report failure; only then is lastError_ overwritten.
bool FakeHashing::Fail(const char* step) {
  std::uint32_t code = 0;
  if (!failures.Fails(step, code)) return false;
  lastError_ = code;
  return true;
}

bool FakeHashing::AcquireContext(CryptProvider& provider) {
  if (Fail("AcquireContext")) return false;
  provider = nextContext_++;
  contexts_.insert(provider);
  return true;
}

// A second release of the same provider finds nothing to erase and returns false. Hashes made in
// the context stay in hashes_ until destroyed.
bool FakeHashing::ReleaseContext(CryptProvider provider) { return contexts_.erase(provider) != 0; }

bool FakeHashing::CreateHash(CryptProvider provider, std::uint32_t algorithm, CryptHash& hash) {
  if (Fail("CreateHash")) return false;
  if (contexts_.count(provider) == 0) {
    lastError_ = kNteBadUid;
    return false;
  }
  const EVP_MD* md = algorithm == kCalgMd5 ? EVP_md5() : algorithm == kCalgSha1 ? EVP_sha1() : nullptr;
  if (md == nullptr) {
    lastError_ = kNteBadAlgid;
    return false;
  }
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  if (ctx == nullptr || EVP_DigestInit_ex(ctx, md, nullptr) != 1) {
    // Freeing a null context does nothing in OpenSSL, so one branch covers both failures.
    EVP_MD_CTX_free(ctx);
    lastError_ = kNteBadAlgid;
    return false;
  }
  hash = next_++;
  hashes_[hash] = ctx;
  return true;
}

bool FakeHashing::HashData(CryptHash hash, const void* data, std::uint32_t bytes) {
  if (Fail("HashData")) return false;
  auto it = hashes_.find(hash);
  if (it == hashes_.end() || EVP_DigestUpdate(Ctx(it->second), data, bytes) != 1) {
    lastError_ = kNteBadHash;
    return false;
  }
  return true;
}

bool FakeHashing::GetHashValue(CryptHash hash, std::uint8_t* value, std::uint32_t& bytes) {
  if (Fail("GetHashValue")) return false;
  auto it = hashes_.find(hash);
  if (it == hashes_.end()) {
    lastError_ = kNteBadHash;
    return false;
  }
  std::uint32_t size = static_cast<std::uint32_t>(EVP_MD_CTX_get_size(Ctx(it->second)));
  // The caller learns the size by failing: with bytes 16 for a SHA-1 hash it gets 20 back and
  // value stays untouched.
  if (bytes < size) {
    bytes = size;
    lastError_ = kErrorMoreData;
    return false;
  }
  // A copy keeps the object usable, as CryptoAPI lets the value be read again.
  EVP_MD_CTX* copy = EVP_MD_CTX_new();
  unsigned int written = 0;
  bool ok = copy != nullptr && EVP_MD_CTX_copy_ex(copy, Ctx(it->second)) == 1 &&
            EVP_DigestFinal_ex(copy, value, &written) == 1;
  EVP_MD_CTX_free(copy);
  if (!ok) {
    lastError_ = kNteBadHash;
    return false;
  }
  bytes = written;
  return true;
}

bool FakeHashing::DestroyHash(CryptHash hash) {
  auto it = hashes_.find(hash);
  if (it == hashes_.end()) return false;
  EVP_MD_CTX_free(Ctx(it->second));
  hashes_.erase(it);
  return true;
}

bool FakeHashing::OpenSha256(Sha256Hash& hash) {
  if (Fail("OpenSha256")) return false;
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  if (ctx == nullptr || EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr) != 1) {
    EVP_MD_CTX_free(ctx);
    lastError_ = kStatusNoMemory;
    return false;
  }
  hash = next_++;
  hashes_[hash] = ctx;
  return true;
}

bool FakeHashing::Sha256Data(Sha256Hash hash, const void* data, std::uint32_t bytes) {
  if (Fail("Sha256Data")) return false;
  auto it = hashes_.find(hash);
  // A finalised OpenSSL context cannot take more data, so finished_ is checked before the update
  // is tried.
  if (it == hashes_.end() || finished_.count(hash) != 0 || EVP_DigestUpdate(Ctx(it->second), data, bytes) != 1) {
    lastError_ = kStatusInvalidHandle;
    return false;
  }
  return true;
}

bool FakeHashing::Sha256Value(Sha256Hash hash, std::uint8_t value[32]) {
  if (Fail("Sha256Value")) return false;
  auto it = hashes_.find(hash);
  unsigned int written = 0;
  // The order matters: only a known, unfinished hash reaches the final call, which ends the
  // context itself rather than a copy.
  if (it == hashes_.end() || finished_.count(hash) != 0 || EVP_DigestFinal_ex(Ctx(it->second), value, &written) != 1 ||
      written != 32) {
    lastError_ = kStatusInvalidHandle;
    return false;
  }
  // The context stays in hashes_, and so in LiveHashes(), until CloseSha256.
  finished_.insert(hash);
  return true;
}

// Clears the finished mark along with the context; an unknown handle changes nothing.
void FakeHashing::CloseSha256(Sha256Hash hash) {
  finished_.erase(hash);
  DestroyHash(hash);
}

}  // namespace quillet::fake
