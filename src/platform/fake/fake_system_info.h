#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/fake/failures.h"
#include "platform/system_info.h"

namespace quillet::fake {

// A system folder, version resources of named files and screen metrics. The version block
// of a file is opaque to the logic; queries answer from the file's entry here. Steps
// "GetFolderPath", "VersionInfoSize", "VersionInfo" and "QueryVersionValue" can be made to fail.
class FakeSystemInfo : public SystemInfo {
 public:
  struct VersionFile {
    bool rootAnswers = true;
    std::vector<std::uint8_t> translation;            // raw "\VarFileInfo\Translation"; empty: absent
    std::map<std::u16string, std::u16string> strings;  // full sub-block path -> text
  };
  // A file whose translation is (language, codePage) and whose FileVersion is `version`.
  void SetFileVersion(const std::u16string& path, std::uint16_t language, std::uint16_t codePage,
                      const std::u16string& version);

  std::int32_t GetFolderPath(int csidl, char16_t* path) override;
  std::uint32_t VersionInfoSize(const char16_t* path) override;
  bool VersionInfo(const char16_t* path, std::uint32_t bytes, void* block) override;
  bool QueryVersionValue(const void* block, const char16_t* subBlock, const void*& value,
                     std::uint32_t& length) override;
  int GetSystemMetrics(int index) override { return index == 0 ? screenWidth : index == 1 ? screenHeight : 0; }

  std::u16string systemFolder = u"C:\\windows\\system32";
  std::map<std::u16string, VersionFile> files;
  int screenWidth = 1024;
  int screenHeight = 768;
  int lastCsidl = -1;
  std::vector<std::u16string> queries;  // every sub-block asked for, in order
  FailureScript failures{"GetFolderPath", "QueryVersionValue", "VersionInfo", "VersionInfoSize"};
};

}  // namespace quillet::fake
