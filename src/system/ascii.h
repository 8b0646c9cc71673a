#pragma once
#include <string>

namespace quillet {

// Widens what snprintf wrote: digits, signs, letters and punctuation only.
inline std::u16string AsciiToWide(const char* ascii) {
  std::u16string out;
  for (; *ascii != 0; ++ascii) out += static_cast<char16_t>(static_cast<unsigned char>(*ascii));
  return out;
}

}  // namespace quillet
