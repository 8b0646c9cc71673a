#pragma once
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/fake/failures.h"
#include "platform/files.h"

namespace quillet::fake {

// Files held in memory, keyed by the exact path text. Sharing follows the real layer's modes:
// a reader shares only reading, so a file open for writing (or locked with HoldOpen) cannot
// be opened, and a file open for reading cannot be created over or deleted; a reader that
// shares writing too opens a file held for writing. Every method can fail through `failures`;
// the step names are the method names: "OpenRead", "OpenReadSharingWrite", "CreateWrite",
// "Read", "Write", "Close", "Delete", "Replace". Safe to use from several threads.
class FakeFiles : public Files {
 public:
  FileHandle OpenRead(const char16_t* path) override;
  FileHandle OpenReadSharingWrite(const char16_t* path) override;
  FileHandle CreateWrite(const char16_t* path) override;
  bool Read(FileHandle file, void* buffer, std::uint32_t toRead, std::uint32_t& read) override;
  bool Write(FileHandle file, const void* data, std::uint32_t count) override;
  bool Close(FileHandle file) override;
  bool Delete(const char16_t* path) override;
  bool Replace(const char16_t* from, const char16_t* to) override;
  SysError LastError() override;

  void Put(const std::u16string& path, std::string content);
  // Another process holds the file open for writing: opening or deleting it is refused.
  void HoldOpen(const std::u16string& path);
  bool Exists(const std::u16string& path);
  std::string Content(const std::u16string& path);  // empty when there is no such file
  // Sizes of the successful writes, in order, per path written.
  std::vector<std::uint32_t> Writes(const std::u16string& path);
  int OpenHandles();     // opened and not yet closed
  int StrayCloses();     // closes of handles that were not open
  int Calls(const std::string& step);
  std::uint32_t readLimit = 0;  // when not 0, most bytes one Read gives

  // Set up before the calls start.
  FailureScript failures{"Close", "CreateWrite", "Delete", "OpenRead", "OpenReadSharingWrite", "Read", "Replace",
                         "Write"};

 private:
  struct Open {
    std::u16string path;
    bool writer;
    std::size_t offset = 0;
  };
  bool Fail(const std::string& step);
  bool Error(SysError code);
  bool Busy(const std::u16string& path, bool writersOnly);
  FileHandle Make(const std::u16string& path, bool writer);

  std::mutex lock_;
  std::map<std::u16string, std::string> files_;
  std::map<std::u16string, std::vector<std::uint32_t>> writes_;
  std::set<std::u16string> held_;
  std::map<FileHandle, Open> open_;
  int strayCloses_ = 0;
  FileHandle next_ = 0x500;
};

}  // namespace quillet::fake
