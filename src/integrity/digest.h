#pragma once
// Message digests in the text forms the library sends and compares.
#include <string>

#include "platform/hashing.h"

namespace quillet {

// MD5 as 32 lowercase hex digits; empty when the digest cannot be made.
std::string Md5Hex(Hashing& hashing, const std::string& bytes);
// The same through a context the caller has acquired and keeps.
std::string Md5Hex(Hashing& hashing, CryptProvider provider, const std::string& bytes);

// Lowercase hex digits of the bytes.
std::string HexLower(const std::uint8_t* bytes, std::size_t length);

}  // namespace quillet
