#pragma once
// MD5 (RFC 1321) computed in place: the report checksum and the machine id need no system
// provider, and the receiving end computes them with this same code.
#include <cstddef>
#include <string>

namespace quillet {

// The digest of the bytes as 32 lowercase hex digits.
std::string Md5Hex(const std::string& bytes);

}  // namespace quillet
