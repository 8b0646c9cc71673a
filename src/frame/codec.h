#pragma once
// Small byte codecs shared by the subsystems: Base64 and URL decoding.
#include <cstddef>
#include <cstdint>
#include <string>

namespace quillet {

// RFC 4648 Base64, standard alphabet, "=" padding, no line breaks.
std::string Base64Encode(const std::uint8_t* bytes, std::size_t length);
// "+" becomes a space, "%" and two hex digits one byte; a "%" without two hex digits after it
// is copied as it is.
std::string UrlDecode(const std::string& text);
// The value of one hex digit of either case, -1 for any other character.
int HexValue(char c);

}  // namespace quillet
