#pragma once
// Checksums of a file's content in the text forms scripts compare them in.
#include <cstdint>
#include <cstdio>
#include <string>

#include "integrity/kept_context.h"
#include "integrity/stream_digest.h"
#include "platform/files.h"
#include "platform/hashing.h"
#include "platform/code_pages.h"

namespace quillet {

enum class ChecksumKind { Md5 = 0, Sha1 = 1, Crc32 = 2, Sha256 = 3 };

// Bytes read per block. Every block size gives the same checksum. Against 1 KiB blocks this
// saves most file reads and digest calls; it is also small enough that a block just read is
// still in the processor's cache when it is hashed (measured faster than 1 MiB under Wine).
constexpr std::uint32_t kChecksumBlockBytes = 256 * 1024;

struct ChecksumTools {
  Files& files;
  Hashing& hashing;
  KeptContext& context;     // CryptoAPI digests hash through it
  Sync& sync;               // to acquire it
  TextCodec& text;          // for the path in the open-failure line
  std::FILE* diagnostics;   // one line per failure
  DigestRoute route = DigestRoute::Fastest;
};

// The checksum of the file at `path`: MD5, SHA-1 and SHA-256 as lowercase hex of the whole
// digest, CRC-32 as lowercase hex without leading zeros. False on any failure, with its line written
// to `tools.diagnostics`; the file and the hash object are closed on every path, the context
// is kept.
bool FileChecksumText(const ChecksumTools& tools, ChecksumKind kind, const char16_t* path, std::string& text);

}  // namespace quillet
