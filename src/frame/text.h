#pragma once
// Text conversions shared by the exports. Lengths are explicit, so embedded zeros convert too.
#include <cstddef>
#include <string>
#include <vector>

#include "platform/code_pages.h"

namespace quillet {

std::string WideToBytes(TextCodec& codec, CodePage cp, const char16_t* text, std::size_t length);
std::u16string BytesToWide(TextCodec& codec, CodePage cp, const char* bytes, std::size_t length);

inline std::string WideToUtf8(TextCodec& codec, const std::u16string& text) {
  return WideToBytes(codec, CodePage::Utf8, text.data(), text.size());
}
inline std::u16string Utf8ToWide(TextCodec& codec, const std::string& bytes) {
  return BytesToWide(codec, CodePage::Utf8, bytes.data(), bytes.size());
}

// Length of a zero-terminated UTF-16 text.
std::size_t WideLength(const char16_t* text);

// Zero-terminated texts compared unit by unit; the NoCase form lets ASCII letters differ in case
// (and no other letters).
char16_t AsciiLower(char16_t c);
bool EqualsAsciiNoCase(const char16_t* a, const char16_t* b);
bool Equals(const char16_t* a, const char16_t* b);

// The non-empty pieces of `text` between separators, in order: leading, trailing and doubled
// separators give no piece.
std::vector<std::u16string> SplitNonEmpty(const std::u16string& text, char16_t separator);

}  // namespace quillet
