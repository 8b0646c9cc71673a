#pragma once
// Decodes a gzip stream with zlib's inflate side, for tests of what the library compresses.
#include <zlib.h>

#include <cstddef>
#include <optional>
#include <string>

namespace quillet::testing_support {

// The decoded bytes, or nothing unless the data is one complete gzip stream with nothing after it.
inline std::optional<std::string> Gunzip(const void* data, std::size_t size) {
  z_stream s{};
  if (inflateInit2(&s, 31) != Z_OK) return std::nullopt;
  std::string out;
  unsigned char chunk[4096];
  s.next_in = static_cast<Bytef*>(const_cast<void*>(data));
  s.avail_in = static_cast<uInt>(size);
  int rc = Z_OK;
  while (rc == Z_OK) {
    s.next_out = chunk;
    s.avail_out = sizeof chunk;
    rc = inflate(&s, Z_NO_FLUSH);
    out.append(reinterpret_cast<char*>(chunk), sizeof chunk - s.avail_out);
  }
  bool complete = rc == Z_STREAM_END && s.avail_in == 0;
  inflateEnd(&s);
  if (!complete) return std::nullopt;
  return out;
}

template <typename Bytes>
std::optional<std::string> Gunzip(const Bytes& bytes) {
  return Gunzip(bytes.data(), bytes.size());
}

}  // namespace quillet::testing_support
