// Path existence, directory creation and volume free space.
#include "platform/win32/win32_common.h"
#include <shlwapi.h>

#include "platform/win32/win32_platform.h"

namespace quillet::win32 {
namespace {

// Answers questions about paths and volumes with one Win32 call each and keeps no state between
// calls.
class WindowsDisks : public Disks {
 public:
  bool Exists(const char16_t* path) override { return PathFileExistsW(W(path)) != FALSE; }
  // Makes the last component only, so the parent must exist; a directory that is already there
  // gives false too.
  bool MakeDirectory(const char16_t* path) override { return CreateDirectoryW(W(path), nullptr) != FALSE; }
  // Counts the whole volume's free space, whatever a quota leaves the user; on failure `bytes`
  // keeps its old value.
  bool TotalFreeBytes(const char16_t* path, std::uint64_t& bytes) override {
    ULARGE_INTEGER totalFree;
    if (!GetDiskFreeSpaceExW(W(path), nullptr, nullptr, &totalFree)) return false;
    bytes = totalFree.QuadPart;
    return true;
  }
};

}  // namespace

Disks& DisksApi() {
  static WindowsDisks disks;
  return disks;
}

}  // namespace quillet::win32
