/*
 * Compares zero-terminated names unit by unit, folding only A to Z, whatever the locale.
 */
#include "process/walk.h"

namespace quillet {

char16_t AsciiLower(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; }

bool EqualsAsciiNoCase(const char16_t* a, const char16_t* b) {
  for (; *a != 0 && AsciiLower(*a) == AsciiLower(*b); ++a, ++b) {
  }
  // Also settles length: a shorter string's zero differs here.
  return AsciiLower(*a) == AsciiLower(*b);
}

bool Equals(const char16_t* a, const char16_t* b) {
  for (; *a != 0 && *a == *b; ++a, ++b) {
  }
  return *a == *b;
}

}  // namespace quillet
