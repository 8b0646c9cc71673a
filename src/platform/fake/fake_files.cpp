#include "platform/fake/fake_files.h"

#include <algorithm>
#include <cstring>

namespace quillet::fake {
namespace {

// Each thread sees its own last error, as on Windows, but all FakeFiles objects used on a thread
// share it. A success does not clear it, so it means something only right after a failure.
thread_local SysError t_lastError = 0;

}  // namespace

bool FakeFiles::Fail(const std::string& step) {
  std::uint32_t code = 0;
  if (!failures.Fails(step, code)) return false;
  t_lastError = code;
  return true;
}

bool FakeFiles::Error(SysError code) {
  t_lastError = code;
  return false;
}

// With writersOnly, open readers do not count, which lets several readers share a file. A path
// held through HoldOpen is busy either way.
bool FakeFiles::Busy(const std::u16string& path, bool writersOnly) {
  if (held_.count(path) != 0) return true;
  for (const auto& o : open_) {
    if (o.second.path == path && (o.second.writer || !writersOnly)) return true;
  }
  return false;
}

FileHandle FakeFiles::Make(const std::u16string& path, bool writer) {
  FileHandle h = next_++;
  open_[h] = Open{path, writer};
  return h;
}

FileHandle FakeFiles::OpenRead(const char16_t* path) {
  std::lock_guard<std::mutex> hold(lock_);
  if (Fail("OpenRead")) return 0;
  std::u16string p(path);
  // A missing file is reported before a busy one, and a file open for writing refuses this reader;
  // OpenReadSharingWrite leaves that second check out.
  SysError refused = files_.count(p) == 0 ? kErrorFileNotFound : Busy(p, true) ? kErrorSharingViolation : 0;
  if (refused != 0) {
    Error(refused);
    return 0;
  }
  return Make(p, false);
}

FileHandle FakeFiles::OpenReadSharingWrite(const char16_t* path) {
  std::lock_guard<std::mutex> hold(lock_);
  if (Fail("OpenReadSharingWrite")) return 0;
  std::u16string p(path);
  if (files_.count(p) == 0) {
    Error(kErrorFileNotFound);
    return 0;
  }
  return Make(p, false);
}

FileHandle FakeFiles::CreateWrite(const char16_t* path) {
  std::lock_guard<std::mutex> hold(lock_);
  if (Fail("CreateWrite")) return 0;
  std::u16string p(path);
  if (Busy(p, false)) {
    Error(kErrorSharingViolation);
    return 0;
  }
  // Creates the file or empties an existing one. The log of write sizes starts over with it, so
  // Writes describes the latest creation only.
  files_[p].clear();
  writes_[p].clear();
  return Make(p, true);
}

bool FakeFiles::Read(FileHandle file, void* buffer, std::uint32_t toRead, std::uint32_t& read) {
  std::lock_guard<std::mutex> hold(lock_);
  read = 0;
  if (Fail("Read")) return false;
  auto it = open_.find(file);
  if (it == open_.end() || it->second.writer) return Error(kErrorInvalidHandle);
  const std::string& content = files_[it->second.path];
  // The inner min keeps the subtraction from wrapping when Put has shortened the file under an
  // open handle: with 3 bytes left and offset 5 it gives 3 - 3 = 0, which reads as end of file.
  std::size_t n = std::min<std::size_t>(toRead, content.size() - std::min(content.size(), it->second.offset));
  // A non-zero readLimit forces short reads, so a caller has to loop until it gets 0 bytes.
  if (readLimit != 0) n = std::min<std::size_t>(n, readLimit);
  if (n != 0) std::memcpy(buffer, content.data() + it->second.offset, n);
  it->second.offset += n;
  read = static_cast<std::uint32_t>(n);
  return true;
}

bool FakeFiles::Write(FileHandle file, const void* data, std::uint32_t count) {
  std::lock_guard<std::mutex> hold(lock_);
  if (Fail("Write")) return false;
  auto it = open_.find(file);
  if (it == open_.end() || !it->second.writer) return Error(kErrorInvalidHandle);
  files_[it->second.path].append(static_cast<const char*>(data), count);
  writes_[it->second.path].push_back(count);
  return true;
}

bool FakeFiles::Close(FileHandle file) {
  std::lock_guard<std::mutex> hold(lock_);
  // The planned failure is noted first but acted on last, so the handle is still removed. An
  // unknown handle is counted as stray and its error replaces the planned one.
  bool failed = Fail("Close");
  auto it = open_.find(file);
  if (it == open_.end()) {
    ++strayCloses_;
    return Error(kErrorInvalidHandle);
  }
  // The handle is gone even when the close reports a failure, as CloseHandle's is.
  open_.erase(it);
  return !failed;
}

bool FakeFiles::Delete(const char16_t* path) {
  std::lock_guard<std::mutex> hold(lock_);
  if (Fail("Delete")) return false;
  std::u16string p(path);
  if (files_.count(p) == 0) return Error(kErrorFileNotFound);
  if (Busy(p, false)) return Error(kErrorSharingViolation);
  files_.erase(p);
  return true;
}

bool FakeFiles::Replace(const char16_t* from, const char16_t* to) {
  std::lock_guard<std::mutex> hold(lock_);
  if (Fail("Replace")) return false;
  std::u16string f(from), t(to);
  if (files_.count(f) == 0) return Error(kErrorFileNotFound);
  if (Busy(f, false) || Busy(t, false)) return Error(kErrorSharingViolation);
  files_[t] = std::move(files_[f]);
  files_.erase(f);
  return true;
}

SysError FakeFiles::LastError() { return t_lastError; }

void FakeFiles::Put(const std::u16string& path, std::string content) {
  std::lock_guard<std::mutex> hold(lock_);
  files_[path] = std::move(content);
}

void FakeFiles::HoldOpen(const std::u16string& path) {
  std::lock_guard<std::mutex> hold(lock_);
  // Indexing creates an empty file when there is none, so later opens fail as busy and not as
  // missing.
  files_[path];
  held_.insert(path);
}

bool FakeFiles::Exists(const std::u16string& path) {
  std::lock_guard<std::mutex> hold(lock_);
  return files_.count(path) != 0;
}

std::string FakeFiles::Content(const std::u16string& path) {
  std::lock_guard<std::mutex> hold(lock_);
  auto it = files_.find(path);
  return it == files_.end() ? std::string() : it->second;
}

std::vector<std::uint32_t> FakeFiles::Writes(const std::u16string& path) {
  std::lock_guard<std::mutex> hold(lock_);
  auto it = writes_.find(path);
  return it == writes_.end() ? std::vector<std::uint32_t>() : it->second;
}

int FakeFiles::OpenHandles() {
  std::lock_guard<std::mutex> hold(lock_);
  return static_cast<int>(open_.size());
}

int FakeFiles::StrayCloses() {
  std::lock_guard<std::mutex> hold(lock_);
  return strayCloses_;
}

int FakeFiles::Calls(const std::string& step) {
  std::lock_guard<std::mutex> hold(lock_);
  return failures.Calls(step);
}

}  // namespace quillet::fake
