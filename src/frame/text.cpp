/*
 * Converts text between UTF-16 and a code page through the caller's codec, and splits, measures
 * and compares UTF-16 text. Both conversions call the codec twice, first for the size and then to
 * fill the string. A failed conversion returns an empty string, just as empty input does.
 */
#include "frame/text.h"

#include <climits>

namespace quillet {

std::string WideToBytes(TextCodec& codec, CodePage cp, const char16_t* text, std::size_t length) {
  std::string out;
  // The codec takes lengths as int, so a longer text is refused rather than narrowed by the cast.
  if (length == 0 || length > INT_MAX) return out;
  int size = codec.WideToBytes(cp, text, static_cast<int>(length), nullptr, 0);
  if (size <= 0) return out;
  out.resize(static_cast<std::size_t>(size));
  int written = codec.WideToBytes(cp, text, static_cast<int>(length), &out[0], size);
  out.resize(written > 0 ? static_cast<std::size_t>(written) : 0);
  return out;
}

std::u16string BytesToWide(TextCodec& codec, CodePage cp, const char* bytes, std::size_t length) {
  std::u16string out;
  if (length == 0 || length > INT_MAX) return out;
  int size = codec.BytesToWide(cp, bytes, static_cast<int>(length), nullptr, 0);
  if (size <= 0) return out;
  out.resize(static_cast<std::size_t>(size));
  int written = codec.BytesToWide(cp, bytes, static_cast<int>(length), &out[0], size);
  out.resize(written > 0 ? static_cast<std::size_t>(written) : 0);
  return out;
}

std::vector<std::u16string> SplitNonEmpty(const std::u16string& text, char16_t separator) {
  std::vector<std::u16string> pieces;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find(separator, start);
    if (end == std::u16string::npos) end = text.size();
    // With separator ';', "a;;b" gives "a" from 0 to 1, nothing at 2, then "b" from 3 to 4; start
    // becomes 5 and the loop ends.
    if (end > start) pieces.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return pieces;
}

std::size_t WideLength(const char16_t* text) {
  std::size_t n = 0;
  while (text != nullptr && text[n] != 0) ++n;
  return n;
}

char16_t AsciiLower(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; }

bool EqualsAsciiNoCase(const char16_t* a, const char16_t* b) {
  // Neither pointer may be null. If b ends first, its zero differs from *a and stops the loop, so
  // neither text is read past its terminator.
  for (; *a != 0 && AsciiLower(*a) == AsciiLower(*b); ++a, ++b) {
  }
  return AsciiLower(*a) == AsciiLower(*b);
}

bool Equals(const char16_t* a, const char16_t* b) {
  for (; *a != 0 && *a == *b; ++a, ++b) {
  }
  return *a == *b;
}

}  // namespace quillet
