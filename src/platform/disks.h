#pragma once
// Path existence, directory creation and free space of a volume.
#include <cstdint>

namespace quillet {

class Disks {
 public:
  virtual ~Disks() = default;
  // PathFileExistsW: a file or directory of that name exists.
  virtual bool Exists(const char16_t* path) = 0;
  // CreateDirectoryW(path, default security).
  virtual bool MakeDirectory(const char16_t* path) = 0;
  // GetDiskFreeSpaceExW(path): the volume's total free bytes (not those left to the caller
  // under quotas).
  virtual bool TotalFreeBytes(const char16_t* path, std::uint64_t& bytes) = 0;
};

}  // namespace quillet
