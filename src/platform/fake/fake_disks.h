#pragma once
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/disks.h"
#include "platform/fake/failures.h"

namespace quillet::fake {

// Drives, directories and files by path text, letter case aside, as Windows names them: a drive
// root ends with its backslash ("C:\"), other paths may have one trailing backslash. A directory can be
// made only where its parent directory exists and nothing of its name does. Steps "Exists",
// "MakeDirectory" and "TotalFreeBytes" can be made to fail.
class FakeDisks : public Disks {
 public:
  bool Exists(const char16_t* path) override;
  bool MakeDirectory(const char16_t* path) override;
  bool TotalFreeBytes(const char16_t* path, std::uint64_t& bytes) override;

  void AddDrive(const std::u16string& root, std::uint64_t freeBytes) { freeBytes_[Normal(root)] = freeBytes; }
  void AddDirectory(const std::u16string& path) { entries_.insert(Normal(path)); }
  void AddFile(const std::u16string& path) { files_.insert(Normal(path)); }

  std::vector<std::u16string> probed;  // every Exists path, in order
  std::vector<std::u16string> made;    // every directory made, in order
  std::vector<std::u16string> asked;   // every TotalFreeBytes path, in order
  FailureScript failures{"Exists", "MakeDirectory", "TotalFreeBytes"};

 private:
  static std::u16string Normal(const std::u16string& path);
  bool IsDirectory(const std::u16string& normal) const;
  std::map<std::u16string, std::uint64_t> freeBytes_;
  std::set<std::u16string> entries_;  // directories
  std::set<std::u16string> files_;
};

}  // namespace quillet::fake
