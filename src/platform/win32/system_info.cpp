// System folder, version resources and screen metrics.
#include "platform/win32/win32_common.h"
#include <shlobj.h>

#include "platform/win32/win32_platform.h"

namespace quillet::win32 {
namespace {


class WindowsSystemInfo : public SystemInfo {
 public:
  // `path` must have room for MAX_PATH units, as no size is passed. The result is an HRESULT,
  // negative on failure.
  std::int32_t GetFolderPath(int csidl, char16_t* path) override {
    return SHGetFolderPathW(nullptr, csidl, nullptr, 0, W(path));
  }
  // Gives the byte count for the block that VersionInfo fills; 0 means failure or no version
  // resource.
  std::uint32_t VersionInfoSize(const char16_t* path) override {
    DWORD ignored = 0;
    return GetFileVersionInfoSizeW(W(path), &ignored);
  }
  bool VersionInfo(const char16_t* path, std::uint32_t bytes, void* block) override {
    return GetFileVersionInfoW(W(path), 0, bytes, block) != FALSE;
  }
  bool QueryVersionValue(const void* block, const char16_t* subBlock, const void*& value,
                     std::uint32_t& length) override {
    LPVOID v = nullptr;
    UINT n = 0;
    if (!VerQueryValueW(block, W(subBlock), &v, &n)) return false;
    // This points into `block` and is not a copy, so it is valid only while the block lives.
    value = v;
    length = n;
    return true;
  }
  int GetSystemMetrics(int index) override { return ::GetSystemMetrics(index); }
};

}  // namespace

SystemInfo& SystemInfoApi() {
  static WindowsSystemInfo info;
  return info;
}

}  // namespace quillet::win32
