/*
 * Serves a folder path and file version data from memory, following the usual sequence of size,
 * block, then queries. VersionInfo stores in the caller's block a pointer to the matching entry of
 * files, and QueryVersionValue reads it back to find its answers. That entry must therefore stay
 * in the map while the block is in use; adding other files does not move it.
 */
#include "platform/fake/fake_system_info.h"

#include <cstring>

namespace quillet::fake {
namespace {

constexpr std::uint32_t kBlockBytes = 64;

std::u16string FromZ(const char16_t* s) { return s == nullptr ? std::u16string() : std::u16string(s); }

}  // namespace

void FakeSystemInfo::SetFileVersion(const std::u16string& path, std::uint16_t language, std::uint16_t codePage,
                                    const std::u16string& version) {
  VersionFile& f = files[path];
  // Low byte first: language 0x0409 with code page 0x04B0 becomes 09 04 B0 04.
  f.translation = {static_cast<std::uint8_t>(language & 0xFF), static_cast<std::uint8_t>(language >> 8),
                   static_cast<std::uint8_t>(codePage & 0xFF), static_cast<std::uint8_t>(codePage >> 8)};
  static const char16_t kHex[] = u"0123456789abcdef";
  std::u16string key = u"\\StringFileInfo\\";
  // Takes four hex digits from the top down, so 0x0409 and 0x04B0 give "040904b0". Lookups compare
  // exactly, so a query must use lowercase digits too.
  for (int shift = 12; shift >= 0; shift -= 4) key += kHex[(language >> shift) & 0xF];
  for (int shift = 12; shift >= 0; shift -= 4) key += kHex[(codePage >> shift) & 0xF];
  f.strings[key + u"\\FileVersion"] = version;
}

std::int32_t FakeSystemInfo::GetFolderPath(int csidl, char16_t* path) {
  lastCsidl = csidl;
  std::uint32_t code = 0;
  if (failures.Fails("GetFolderPath", code)) return static_cast<std::int32_t>(code);
  // Longer folders are cut to leave room for the terminator; the caller's buffer must hold that
  // many units plus one.
  std::size_t n = systemFolder.size() < kMaxPath - 1 ? systemFolder.size() : kMaxPath - 1;
  std::memcpy(path, systemFolder.data(), n * sizeof(char16_t));
  path[n] = 0;
  return 0;
}

std::uint32_t FakeSystemInfo::VersionInfoSize(const char16_t* path) {
  std::uint32_t code = 0;
  if (failures.Fails("VersionInfoSize", code)) return 0;
  return files.count(FromZ(path)) != 0 ? kBlockBytes : 0;
}

bool FakeSystemInfo::VersionInfo(const char16_t* path, std::uint32_t bytes, void* block) {
  std::uint32_t code = 0;
  if (failures.Fails("VersionInfo", code)) return false;
  auto it = files.find(FromZ(path));
  if (it == files.end() || bytes < sizeof(VersionFile*)) return false;
  // The block remembers which file it holds; queries read the answers from that entry.
  std::memset(block, 0, bytes);
  VersionFile* file = &it->second;
  std::memcpy(block, &file, sizeof(file));
  return true;
}

bool FakeSystemInfo::QueryVersionValue(const void* block, const char16_t* subBlock, const void*& value,
                                   std::uint32_t& length) {
  std::u16string sub = FromZ(subBlock);
  // Logged before the failure check, so queries that fail are listed as well.
  queries.push_back(sub);
  std::uint32_t code = 0;
  if (failures.Fails("QueryVersionValue", code)) return false;
  VersionFile* file = nullptr;
  std::memcpy(&file, block, sizeof(file));
  if (file == nullptr) return false;
  if (sub == u"\\") {
    if (!file->rootAnswers) return false;
    // Points into the caller's own block, whereas the other answers point into the file's entry.
    value = block;
    length = kBlockBytes;
    return true;
  }
  if (sub == u"\\VarFileInfo\\Translation") {
    if (file->translation.empty()) return false;
    value = file->translation.data();
    length = static_cast<std::uint32_t>(file->translation.size());
    return true;
  }
  auto it = file->strings.find(sub);
  if (it == file->strings.end()) return false;
  value = it->second.c_str();
  // Counts UTF-16 units with the terminator, so "1.2" gives 4; the translation's length is in
  // bytes.
  length = static_cast<std::uint32_t>(it->second.size() + 1);
  return true;
}

}  // namespace quillet::fake
