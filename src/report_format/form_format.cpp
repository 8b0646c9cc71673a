#include "report_format/form_format.h"

#include <vector>

#include "frame/codec.h"

namespace quillet {
namespace {

int Base64Value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

}  // namespace

std::string FormBody(const std::u16string& data) {
  std::vector<std::uint8_t> bytes;
  bytes.reserve(data.size());
  for (char16_t c : data) {
    if (c > 0xFF) return std::string();
    bytes.push_back(static_cast<std::uint8_t>(c) ^ kFormPostKey);
  }
  return Base64Encode(bytes.data(), bytes.size());
}

bool FormData(const std::string& body, std::string& bytes) {
  bytes.clear();
  if (body.size() % 4 != 0) return false;
  for (std::size_t i = 0; i < body.size(); i += 4) {
    bool lastQuad = i + 4 == body.size();
    int pads = 0;
    std::uint32_t bits = 0;
    for (std::size_t j = 0; j < 4; ++j) {
      char c = body[i + j];
      int value = Base64Value(c);
      if (c == '=' && lastQuad && j >= 2) {
        ++pads;
        value = 0;
      } else if (value < 0 || pads > 0) {
        return false;
      }
      bits = bits << 6 | static_cast<std::uint32_t>(value);
    }
    for (int k = 0; k < 3 - pads; ++k) {
      bytes += static_cast<char>(static_cast<std::uint8_t>(bits >> (16 - 8 * k)) ^ kFormPostKey);
    }
  }
  return true;
}

}  // namespace quillet
