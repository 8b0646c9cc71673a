#pragma once
// The form post's body, defined once for the plug-in that posts it and the collector that reads it.
#include <cstdint>
#include <string>

namespace quillet {

// The key every byte of a form post is combined with; it must equal the receiving server's.
constexpr std::uint8_t kFormPostKey = QUILLET_FORM_POST_KEY;

// The form body for `data`: one byte per character (empty when any character is above
// U+00FF), each combined with the key by exclusive-or, then Base64 with "=" padding.
std::string FormBody(const std::u16string& data);

// The bytes a form body carries (the receiver's side of FormBody): false when `body` is not
// padded standard Base64.
bool FormData(const std::string& body, std::string& bytes);

}  // namespace quillet
