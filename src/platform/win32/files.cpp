// Files through CreateFileW and friends. A FileHandle is the kernel handle; the logic's 0 is
// INVALID_HANDLE_VALUE here.
#include "platform/win32/win32_common.h"
#include "platform/win32/win32_platform.h"

namespace quillet::win32 {
namespace {

// The logic owns what it opens (FilePolicy), so the handle leaves here unowned.
FileHandle ToFile(HANDLE h) { return h == INVALID_HANDLE_VALUE ? 0 : reinterpret_cast<FileHandle>(h); }
// Not a full inverse of ToFile: 0 becomes a null handle, not INVALID_HANDLE_VALUE.
HANDLE AsHandle(FileHandle f) { return reinterpret_cast<HANDLE>(f); }

class WindowsFiles : public Files {
 public:
  FileHandle OpenRead(const char16_t* path) override {
    return ToFile(CreateFileW(W(path), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  }
  FileHandle OpenReadSharingWrite(const char16_t* path) override {
    return ToFile(CreateFileW(W(path), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  }
  FileHandle CreateWrite(const char16_t* path) override {
    return ToFile(CreateFileW(W(path), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr));
  }
  bool Read(FileHandle file, void* buffer, std::uint32_t toRead, std::uint32_t& read) override {
    DWORD n = 0;
    BOOL ok = ReadFile(AsHandle(file), buffer, toRead, &n, nullptr);
    read = ok ? n : 0;
    return ok != FALSE;
  }
  bool Write(FileHandle file, const void* data, std::uint32_t count) override {
    const char* p = static_cast<const char*>(data);
    while (count > 0) {
      DWORD n = 0;
      if (!WriteFile(AsHandle(file), p, count, &n, nullptr)) return false;
      if (n == 0) {
        SetLastError(ERROR_WRITE_FAULT);
        return false;
      }
      p += n;
      count -= n;
    }
    return true;
  }
  bool Close(FileHandle file) override { return ::CloseHandle(AsHandle(file)) != FALSE; }
  bool Delete(const char16_t* path) override { return DeleteFileW(W(path)) != FALSE; }
  bool Replace(const char16_t* from, const char16_t* to) override {
    return MoveFileExW(W(from), W(to), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != FALSE;
  }
  SysError LastError() override { return GetLastError(); }
};

}  // namespace

Files& FilesApi() {
  static WindowsFiles files;
  return files;
}

}  // namespace quillet::win32
