/*
 * Computes the MD5 of a string in memory as lowercase hex. One overload acquires a provider for a
 * single call and passes it to the other, which leaves the caller's provider open. A failed step
 * gives an empty string.
 */
#include "integrity/digest.h"

#include "platform/owned.h"

namespace quillet {

std::string HexLower(const std::uint8_t* bytes, std::size_t length) {
  static const char kHex[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(length * 2);
  for (std::size_t i = 0; i < length; ++i) {
    // High half first: 0x0A becomes "0a", so leading zeros are kept.
    hex += kHex[bytes[i] >> 4];
    hex += kHex[bytes[i] & 0xF];
  }
  return hex;
}

std::string Md5Hex(Hashing& hashing, const std::string& bytes) {
  Owned<CryptProviderPolicy> provider(CryptProviderPolicy{&hashing});
  if (!hashing.AcquireContext(*provider.out())) return {};
  return Md5Hex(hashing, provider.get(), bytes);
}

std::string Md5Hex(Hashing& hashing, CryptProvider provider, const std::string& bytes) {
  Owned<CryptHashPolicy> hash(CryptHashPolicy{&hashing});
  if (!hashing.CreateHash(provider, kCalgMd5, *hash.out())) return {};
  if (!hashing.HashData(hash.get(), bytes.data(), static_cast<std::uint32_t>(bytes.size()))) return {};
  std::uint8_t value[16];
  std::uint32_t size = sizeof value;
  // A digest of any size but 16 bytes counts as a failure.
  if (!hashing.GetHashValue(hash.get(), value, size) || size != sizeof value) return {};
  return HexLower(value, sizeof value);
}

}  // namespace quillet
