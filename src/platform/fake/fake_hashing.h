#pragma once
#include <cstdint>
#include <map>
#include <set>

#include "platform/fake/failures.h"
#include "platform/hashing.h"

namespace quillet::fake {

// Digests of the native system's crypto library behind the CryptoAPI and CNG shapes. A hash is
// made only in a context this fake acquired and has not released (NTE_BAD_UID otherwise). Steps
// "AcquireContext", "CreateHash", "HashData", "GetHashValue", "OpenSha256", "Sha256Data" and
// "Sha256Value" can be made to fail with a code that LastError() then reports.
class FakeHashing : public Hashing {
 public:
  ~FakeHashing() override;
  bool AcquireContext(CryptProvider& provider) override;
  bool ReleaseContext(CryptProvider provider) override;
  bool CreateHash(CryptProvider provider, std::uint32_t algorithm, CryptHash& hash) override;
  bool HashData(CryptHash hash, const void* data, std::uint32_t bytes) override;
  bool GetHashValue(CryptHash hash, std::uint8_t* value, std::uint32_t& bytes) override;
  bool DestroyHash(CryptHash hash) override;
  bool OpenSha256(Sha256Hash& hash) override;
  bool Sha256Data(Sha256Hash hash, const void* data, std::uint32_t bytes) override;
  bool Sha256Value(Sha256Hash hash, std::uint8_t value[32]) override;
  void CloseSha256(Sha256Hash hash) override;
  std::uint32_t LastError() override { return lastError_; }

  std::size_t LiveContexts() const { return contexts_.size(); }
  std::size_t LiveHashes() const { return hashes_.size(); }  // of both shapes
  FailureScript failures{"AcquireContext", "CreateHash", "GetHashValue", "HashData",
                         "OpenSha256",     "Sha256Data", "Sha256Value"};

 private:
  bool Fail(const char* step);
  std::uint32_t lastError_ = 0;
  std::set<CryptProvider> contexts_;  // acquired and not released
  CryptProvider nextContext_ = 0x1001;
  std::map<std::uintptr_t, void*> hashes_;  // handle -> the library's digest context
  std::set<Sha256Hash> finished_;           // SHA-256 objects whose value was taken
  CryptHash next_ = 0x2000;
};

}  // namespace quillet::fake
