#pragma once
#include <cstdint>
#include <string>

#include "platform/files.h"
#include "platform/shell.h"
#include "platform/sync.h"
#include "system/given_mutexes.h"

namespace quillet {

// Reads a file as a text-mode C stream does: CR LF arrives as LF, a lone CR stays, and a
// byte 0x1A ends the input; so does the end of the file's first `limit` bytes.
class TextModeReader : public StreamSource {
 public:
  TextModeReader(Files& files, FileHandle file, std::uint64_t limit = UINT64_MAX)
      : files_(files), file_(file), left_(limit) {}
  std::uint32_t Read(void* buffer, std::uint32_t bytes) override;

 private:
  int Next();  // the next raw byte, -1 at the end
  int Peek();
  Files& files_;
  FileHandle file_;
  unsigned char block_[4096];
  std::uint32_t at_ = 0;
  std::uint32_t held_ = 0;
  std::uint64_t left_;  // bytes of the file still to be taken
  bool ended_ = false;
};

// The most of an RTF file the control is given. A licence or notice is kilobytes, a few MiB
// with pictures; Wine's control ended the installer on a 40 MiB file.
constexpr std::uint64_t kRtfBytes = 16 * 1024 * 1024;

// Streams the RTF file (its first kRtfBytes) into the rich-edit control, also when another
// program holds it open for writing; a file that does not open changes nothing.
void LoadRtfFile(Files& files, Shell& shell, const char16_t* path, WindowHandle window);

// "0" when the shell took the request, "-1" when it refused it.
int OpenThroughShell(Shell& shell, const char16_t* file, const char16_t* parameters);

// The new mutex's handle value, recorded in `given`; -1 when the name is in use (the new handle
// is closed at once); 0 when no mutex could be made or recorded.
int CreateNamedMutex(Shell& shell, Sync& sync, GivenMutexes& given, const char16_t* name);

// "{XXXXXXXX-XXXX-xxxx-XXXX-XXXXXXXXXXXX}": upper-case hexadecimal but for the third group.
std::u16string FormatGuid(const Guid& guid);

}  // namespace quillet
