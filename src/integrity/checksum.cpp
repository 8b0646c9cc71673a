#include "integrity/checksum.h"

#include <zlib.h>

#include <cstring>
#include <memory>
#include <new>

#include "frame/exports.h"
#include "frame/text.h"
#include "integrity/digest.h"
#include "integrity/stream_digest.h"
#include "platform/owned.h"

namespace quillet {
namespace {

constexpr std::size_t kPathUnits = 261;
constexpr std::size_t kArgumentUnits = 4096;
constexpr std::size_t kExpectedUnits = 512;

using Block = std::unique_ptr<std::uint8_t[]>;

Block NewBlock() { return Block(new (std::nothrow) std::uint8_t[kChecksumBlockBytes]); }

int Code(std::uint32_t error) { return static_cast<int>(error); }

void LowerAscii(std::string& text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
}

Owned<FilePolicy> OpenOrReport(const ChecksumTools& tools, const char16_t* path) {
  Owned<FilePolicy> file(tools.files.OpenRead(path), FilePolicy{&tools.files});
  if (!file) {
    SysError error = tools.files.LastError();
    std::string shown = WideToUtf8(tools.text, path);
    std::fprintf(tools.diagnostics, "Error opening file %s\nError: %d\n", shown.c_str(), Code(error));
  }
  return file;
}

// Hands each block of the file to `take` until the end; false when a block cannot be had, a read
// fails (a value of the bytes before it is no value of the file) or `take` refuses one.
template <typename Take>
bool EachBlock(const ChecksumTools& tools, FileHandle file, Take take) {
  Block block = NewBlock();
  if (!block) return false;
  for (;;) {
    std::uint32_t read = 0;
    if (!tools.files.Read(file, block.get(), kChecksumBlockBytes, read)) {
      std::fprintf(tools.diagnostics, "ReadFile failed: %d\n", Code(tools.files.LastError()));
      return false;
    }
    if (read == 0) return true;
    if (!take(block.get(), read)) return false;
  }
}

bool DigestText(const ChecksumTools& tools, DigestKind kind, const char16_t* path, std::string& text) {
  Owned<FilePolicy> file = OpenOrReport(tools, path);
  if (!file) return false;
  StreamDigest digest({tools.hashing, tools.context, tools.sync, tools.route});
  bool hashed = digest.Begin(kind) && EachBlock(tools, file.get(), [&](const std::uint8_t* bytes, std::uint32_t read) {
    return digest.Update(bytes, read);
  }) && digest.Finish(text);
  // A hash object that cannot be made has never written a line.
  const DigestFailure& failure = digest.Failure();
  if (failure.call != nullptr && std::strcmp(failure.call, "CryptCreateHash") != 0) {
    std::fprintf(tools.diagnostics, "%s failed: %d\n", failure.call, Code(failure.code));
  }
  return hashed;
}

// zlib's CRC-32 is the reflected 0xEDB88320 CRC, inverted at both ends of each call, so
// block after block it gives the one CRC of the whole file.
bool Crc32Text(const ChecksumTools& tools, const char16_t* path, std::string& text) {
  Owned<FilePolicy> file = OpenOrReport(tools, path);
  if (!file) return false;
  uLong crc = crc32(0L, Z_NULL, 0);
  bool summed = EachBlock(tools, file.get(), [&](const std::uint8_t* bytes, std::uint32_t read) {
    crc = crc32(crc, bytes, read);
    return true;
  });
  if (!summed) return false;
  char digits[9];
  std::snprintf(digits, sizeof digits, "%lx", static_cast<unsigned long>(crc & 0xFFFFFFFFul));
  text = digits;
  return true;
}

}  // namespace

bool FileChecksumText(const ChecksumTools& tools, ChecksumKind kind, const char16_t* path, std::string& text) {
  switch (kind) {
    case ChecksumKind::Md5: return DigestText(tools, DigestKind::Md5, path, text);
    case ChecksumKind::Sha1: return DigestText(tools, DigestKind::Sha1, path, text);
    case ChecksumKind::Sha256: return DigestText(tools, DigestKind::Sha256, path, text);
    case ChecksumKind::Crc32: return Crc32Text(tools, path, text);
  }
  return false;
}

namespace exports {

void FileContentCheckSumChecker(Call& call) {
  // Popped wider than a path may be so that a longer one is seen: cut, it would name another file.
  char16_t path[kArgumentUnits] = {};
  char16_t expectedWide[kExpectedUnits] = {};
  call.stack.popstring(path);
  call.stack.popstring(expectedWide);
  std::string expected = WideToUtf8(*call.platform.text, expectedWide);
  LowerAscii(expected);
  int selector = call.stack.popint();
  if (selector < 0 || selector > 3 || WideLength(path) >= kPathUnits) {
    call.stack.pushint(0);
    return;
  }
  const Platform& p = call.platform;
  ChecksumTools tools{*p.files, *p.hashing, ProcessHashContext(), *p.sync, *p.text, stdout};
  std::string computed;
  if (!FileChecksumText(tools, static_cast<ChecksumKind>(selector), path, computed)) {
    call.stack.pushint(0);
    return;
  }
  LowerAscii(computed);
  call.stack.pushint(computed == expected ? 1 : 0);
}

}  // namespace exports
}  // namespace quillet
