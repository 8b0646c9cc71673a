/*
 * Gathers machine facts and formats them, with one event's values, as a record line. The first
 * GetStatsConfig call builds the process-wide StatsConfig through GatherMachineFacts, and later
 * calls return the same object, so texts written into it stay. BuildStatsRecord starts a record
 * from a configuration and the system clock, then AppendEventFields extends it in place. No lock
 * guards the creation here, so the first call must finish before other threads ask for the
 * configuration.
 */
#include "stats/record.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "frame/text.h"
#include "identity/mac.h"
#include "integrity/digest.h"
#include "stats/encoding.h"

namespace quillet {
namespace {

constexpr std::size_t kFormatBytes = 128;
constexpr std::uint16_t kDefaultLanguage = 0x0409;  // US English, when the block names none
constexpr std::uint16_t kDefaultCodePage = 1252;
// 1970-01-01 in the 100-nanosecond units since 1601 that a Windows FILETIME counts.
constexpr std::uint64_t kUnixEpochFileTime = 116444736000000000ull;
constexpr char16_t kKernelFile[] = u"\\kernel32.dll";

std::unique_ptr<StatsConfig> g_statsConfig;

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

void GatherMachineFacts(const Platform& platform, StatsConfig& config) {
  config.osVersion = KernelVersionText(platform);
  config.resolution = Resolution(platform);
  std::vector<MacAddress> macs = CollectPhysicalMacs(platform, CodePage::Utf8);
  // Without an adapter machineId and macText keep what they held, which is empty in a fresh
  // configuration; SendStatsReport then refuses to send.
  if (macs.empty()) return;
  std::string plain = SelectMinMac(macs, false);
  // The digest depends on letter case, so the MAC is brought to upper case first to keep the
  // machine id the same for either spelling.
  for (char& c : plain) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  config.machineId = Md5Hex(*platform.hashing, plain);
  config.macText = SelectMinMac(macs, true);
}

StatsConfig& GetStatsConfig(const Platform& platform) {
  if (!g_statsConfig) {
    auto config = std::make_unique<StatsConfig>();
    GatherMachineFacts(platform, *config);
    // Stored only once it is filled: an exception while gathering leaves the pointer null, and the
    // next call starts over.
    g_statsConfig = std::move(config);
  }
  return *g_statsConfig;
}

void ResetStatsConfigForTests() { g_statsConfig.reset(); }

std::string BuildStatsRecord(const Platform& platform, const StatsConfig& config) {
  std::uint64_t fileTime = kUnixEpochFileTime;
  // The epoch is put back in case the failed call changed the variable, so tm is then 0. A reading
  // of 116444736010000000 is ten million units later and gives tm=1.
  if (!platform.time->SystemFileTime(fileTime)) fileTime = kUnixEpochFileTime;
  // Signed: a clock before 1970 gives a negative count rather than a huge one.
  std::int64_t seconds = (static_cast<std::int64_t>(fileTime) - static_cast<std::int64_t>(kUnixEpochFileTime)) /
                         10000000;
  const char sep = kRecordSeparator;
  std::string r;
  r += "lt=" + config.logType;
  // The std::string wrapper matters: a char plus a bare literal would be pointer arithmetic, not
  // joined text.
  r += sep + std::string("tm=") + std::to_string(seconds);
  r += sep + std::string("uuid=") + config.machineId;
  r += sep + std::string("ver=") + config.version;
  // Written as unsigned, so a productId of -1 appears as 4294967295.
  r += sep + std::string("pro_id=") + std::to_string(static_cast<std::uint32_t>(config.productId));
  r += sep + std::string("os=") + config.osVersion;
  r += sep + std::string("resolution=") + config.resolution;
  r += sep + std::string("mac=") + config.macText;
  r += sep + std::string("channel_info=") + config.channelInfo;
  r += sep + std::string("re_type=2");
  return r;
}

void AppendEventFields(std::string& record, std::uint32_t opType, const std::string& taskId, int contentCount,
                       std::uint32_t contentId1, std::uint32_t contentId2, std::uint32_t contentId3,
                       const std::string& moreFields) {
  char field[kFormatBytes];
  std::snprintf(field, sizeof field, "`op_type=%u", static_cast<unsigned>(opType));
  record += field;
  const unsigned c1 = contentId1, c2 = contentId2, c3 = contentId3;
  // Clears the op_type text, which would otherwise be appended a second time when contentCount is
  // outside 1 to 3.
  field[0] = 0;
  switch (contentCount) {
    case 1:
      std::snprintf(field, sizeof field, "`pg=%u`con_ids=%u`con_1_id=%u", c1, c1, c1);
      break;
    case 2:
      // Ids 7 and 9 give pg=7, con_ids=7_9, con_1_id=7 and con_2_id=9; pg repeats the first id.
      std::snprintf(field, sizeof field, "`pg=%u`con_ids=%u_%u`con_1_id=%u`con_2_id=%u", c1, c1, c2, c1, c2);
      break;
    case 3:
      // The longest form: 45 fixed characters and seven numbers of up to 10 digits make 115, which
      // fits kFormatBytes with the terminator.
      std::snprintf(field, sizeof field, "`pg=%u`con_ids=%u_%u_%u`con_1_id=%u`con_2_id=%u`con_3_id=%u", c1, c1,
                    c2, c3, c1, c2, c3);
      break;
    default:
      break;
  }
  record += field;
  record += kRecordSeparator;
  record += "task_id=";
  record += taskId;
  if (!moreFields.empty()) {
    record += kRecordSeparator;
    record += moreFields;
  }
}

}  // namespace quillet
