#pragma once
// System folder, file version resources and screen metrics.
#include <cstdint>

namespace quillet {

constexpr int kCsidlSystem = 37;   // CSIDL_SYSTEM
constexpr int kSmCxScreen = 0;     // SM_CXSCREEN
constexpr int kSmCyScreen = 1;     // SM_CYSCREEN
constexpr std::uint32_t kMaxPath = 260;

class SystemInfo {
 public:
  virtual ~SystemInfo() = default;
  // SHGetFolderPathW(no window, csidl, no token, 0, path): `path` holds kMaxPath units.
  // Returns the HRESULT, 0 on success.
  virtual std::int32_t GetFolderPath(int csidl, char16_t* path) = 0;
  // GetFileVersionInfoSizeW(path, ignored handle): the block's size, 0 on failure.
  virtual std::uint32_t VersionInfoSize(const char16_t* path) = 0;
  // GetFileVersionInfoW(path, 0, bytes, block).
  virtual bool VersionInfo(const char16_t* path, std::uint32_t bytes, void* block) = 0;
  // VerQueryValueW(block, subBlock, &value, &length): `value` points into the block; `length`
  // is in bytes for binary values and in characters for texts, as Windows reports it.
  virtual bool QueryVersionValue(const void* block, const char16_t* subBlock, const void*& value,
                             std::uint32_t& length) = 0;
  virtual int GetSystemMetrics(int index) = 0;
};

}  // namespace quillet
