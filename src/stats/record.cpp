#include "stats/record.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "frame/text.h"
#include "identity/mac.h"
#include "stats/encoding.h"

namespace quillet {
namespace {

constexpr std::size_t kFormatBytes = 128;
constexpr std::uint16_t kDefaultLanguage = 0x0409;  // US English, when the block names none
constexpr std::uint16_t kDefaultCodePage = 1252;
// 1970-01-01 in the 100-nanosecond units since 1601 that a Windows FILETIME counts.
constexpr std::uint64_t kUnixEpochFileTime = 116444736000000000ull;
constexpr char16_t kKernelFile[] = u"\\kernel32.dll";

// Reads the version resource of the system folder's kernel32.dll. A step that fails gives an empty
// text, which leaves the record's os field empty.
std::string KernelVersionText(const Platform& platform) {
  SystemInfo& info = *platform.systemInfo;
  char16_t path[kMaxPath] = {};
  if (info.GetFolderPath(kCsidlSystem, path) != 0) return {};
  path[kMaxPath - 1] = 0;
  std::size_t folder = WideLength(path);
  std::size_t file = sizeof kKernelFile / sizeof kKernelFile[0];  // terminator included
  // A cut path would name another file; such a folder gives no version.
  if (folder + file > kMaxPath) return {};
  std::memcpy(path + folder, kKernelFile, file * sizeof(char16_t));

  std::uint32_t size = info.VersionInfoSize(path);
  if (size == 0) return {};
  std::vector<std::uint8_t> block(size);
  if (!info.VersionInfo(path, size, block.data())) return {};
  const void* value = nullptr;
  std::uint32_t length = 0;
  if (!info.QueryVersionValue(block.data(), u"\\", value, length)) return {};

  std::uint16_t language = kDefaultLanguage;
  std::uint16_t codePage = kDefaultCodePage;
  // The first translation entry is two 16-bit words, low byte first: bytes 09 04 B0 04 give
  // language 0x0409 and code page 0x04B0, so the query below names 040904b0. Without an entry the
  // defaults name 040904e4.
  if (info.QueryVersionValue(block.data(), u"\\VarFileInfo\\Translation", value, length) && length >= 4) {
    std::uint8_t entry[4];
    std::memcpy(entry, value, sizeof entry);
    language = static_cast<std::uint16_t>(entry[0] | (entry[1] << 8));
    codePage = static_cast<std::uint16_t>(entry[2] | (entry[3] << 8));
  }
  char query[kFormatBytes];
  std::snprintf(query, sizeof query, "\\StringFileInfo\\%04x%04x\\%s", unsigned{language}, unsigned{codePage},
                "FileVersion");
  std::u16string subBlock(query, query + std::strlen(query));
  if (!info.QueryVersionValue(block.data(), subBlock.c_str(), value, length) || value == nullptr) return {};
  const auto* text = static_cast<const char16_t*>(value);
  // The text ends at its first zero or at the reported length, so a missing terminator does not
  // lead the loop past the value.
  std::size_t units = 0;
  while (units < length && text[units] != 0) ++units;
  return WideToUtf8(*platform.text, ShapeOsVersion(std::u16string(text, units)));
}

std::string Resolution(const Platform& platform) {
  char text[kFormatBytes];
  std::snprintf(text, sizeof text, "%d x %d", platform.systemInfo->GetSystemMetrics(kSmCxScreen),
                platform.systemInfo->GetSystemMetrics(kSmCyScreen));
  return text;
}

}  // namespace

std::u16string ShapeOsVersion(const std::u16string& fileVersion) {
  // "10.0.19041.1" becomes "10,0,19041", while "6.1" has only two pieces and comes back unchanged.
  std::vector<std::u16string> pieces = SplitNonEmpty(fileVersion, u'.');
  if (pieces.size() <= 2) return fileVersion;
  return pieces[0] + u"," + pieces[1] + u"," + pieces[2];
}

MachineFacts GatherMachineFacts(const Platform& platform) {
  MachineFacts facts;
  facts.osVersion = KernelVersionText(platform);
  facts.resolution = Resolution(platform);
  std::vector<MacAddress> macs = CollectPhysicalMacs(platform);
  if (macs.empty()) return facts;
  MacAddress smallest = SmallestMac(macs);
  facts.macText = MacText(smallest, true);
  facts.machineId = MachineId(MacText(smallest, false));
  facts.macTag = MacTag(smallest);
  return facts;
}

std::string BuildStatsRecord(const Platform& platform, const StatsConfig& config) {
  std::uint64_t fileTime = kUnixEpochFileTime;
  if (!platform.time->SystemFileTime(fileTime)) fileTime = kUnixEpochFileTime;
  // Signed: a clock before 1970 gives a negative count rather than a huge one.
  std::int64_t seconds = (static_cast<std::int64_t>(fileTime) - static_cast<std::int64_t>(kUnixEpochFileTime)) /
                         10000000;
  const StatsSettings& s = config.settings;
  const MachineFacts& m = config.machine;
  RecordFacts facts;
  facts.logType = s.logType;
  facts.machineId = m.machineId;
  facts.version = s.version;
  facts.productId = s.productId;
  facts.osVersion = m.osVersion;
  facts.resolution = m.resolution;
  facts.macText = m.macText;
  facts.channelInfo = s.channelInfo;
  return RecordBase(facts, seconds);
}

}  // namespace quillet
