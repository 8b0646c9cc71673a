#pragma once
// Digests in the text form the library compares.
#include <cstddef>
#include <cstdint>
#include <string>

namespace quillet {

// Lowercase hex digits of the bytes.
std::string HexLower(const std::uint8_t* bytes, std::size_t length);

}  // namespace quillet
