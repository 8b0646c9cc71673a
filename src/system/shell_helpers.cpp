#include "system/shell_helpers.h"

#include <cstddef>
#include <cstdio>

#include "frame/exports.h"
#include "platform/owned.h"
#include "system/ascii.h"

namespace quillet {
namespace {

constexpr std::size_t kArgumentUnits = 4096;
constexpr std::size_t kMutexNameUnits = 1024;
constexpr std::size_t kGuidUnits = 128;
constexpr std::uintptr_t kShellErrorLimit = 32;  // ShellExecute values up to this are errors
constexpr int kCtrlZ = 0x1A;

// Kernel and window handles carry their meaning in their low 32 bits at 64 bits too (Windows
// keeps them so, for 32- and 64-bit processes to share them): they travel through the script's
// 32-bit integers and come back sign-extended to the pointer's width, as the system widens them.
std::uintptr_t HandleFromScript(int value) { return static_cast<std::uintptr_t>(static_cast<std::intptr_t>(value)); }

}  // namespace

int TextModeReader::Next() {
  if (at_ == held_) {
    if (ended_) return -1;
    std::uint32_t read = 0;
    std::uint32_t wanted = left_ < sizeof block_ ? static_cast<std::uint32_t>(left_) : sizeof block_;
    if (wanted == 0 || !files_.Read(file_, block_, wanted, read) || read == 0) {
      ended_ = true;
      return -1;
    }
    at_ = 0;
    held_ = read;
    left_ -= read;
  }
  return block_[at_++];
}

int TextModeReader::Peek() {
  int c = Next();
  if (c >= 0) --at_;
  return c;
}

std::uint32_t TextModeReader::Read(void* buffer, std::uint32_t bytes) {
  auto* out = static_cast<unsigned char*>(buffer);
  std::uint32_t n = 0;
  while (n < bytes) {
    int c = Next();
    if (c < 0) break;
    if (c == kCtrlZ) {
      // Nothing after it is delivered, in this call or later ones.
      ended_ = true;
      at_ = held_;
      break;
    }
    if (c == '\r' && Peek() == '\n') c = Next();
    out[n++] = static_cast<unsigned char>(c);
  }
  return n;
}

void LoadRtfFile(Files& files, Shell& shell, const char16_t* path, WindowHandle window) {
  Owned<FilePolicy> file(files.OpenReadSharingWrite(path), FilePolicy{&files});
  if (!file) return;
  TextModeReader reader(files, file.get(), kRtfBytes);
  shell.StreamRtfIn(window, reader);
}

int OpenThroughShell(Shell& shell, const char16_t* file, const char16_t* parameters) {
  return shell.Execute(file, parameters) > kShellErrorLimit ? 0 : -1;
}

int CreateNamedMutex(Shell& shell, Sync& sync, GivenMutexes& given, const char16_t* name) {
  SysError error = kErrorSuccess;
  Owned<KernelHandlePolicy> mutex(shell.NewMutex(name, error), KernelHandlePolicy{&shell});
  if (error == kErrorAlreadyExists) return -1;
  if (!mutex || !given.Add(sync, mutex.get())) return 0;
  // The script owns the handle from here until it passes it to _CloseHandle; its low 32 bits
  // are the whole of its value (see HandleFromScript).
  return static_cast<int>(static_cast<std::uint32_t>(mutex.release()));
}

std::u16string FormatGuid(const Guid& g) {
  char text[kGuidUnits] = {};
  std::snprintf(text, sizeof text, "{%08X-%04X-%04x-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                static_cast<unsigned>(g.data1), unsigned{g.data2}, unsigned{g.data3}, unsigned{g.data4[0]},
                unsigned{g.data4[1]}, unsigned{g.data4[2]}, unsigned{g.data4[3]}, unsigned{g.data4[4]},
                unsigned{g.data4[5]}, unsigned{g.data4[6]}, unsigned{g.data4[7]});
  return AsciiToWide(text);
}

namespace exports {

void ShellExe(Call& call) {
  char16_t file[kArgumentUnits] = {};
  char16_t parameters[kArgumentUnits] = {};
  if (call.stack.popstringn(file, 0) != 0 || call.stack.popstringn(parameters, 0) != 0) {
    call.stack.pushint(-1);
    return;
  }
  call.stack.pushint(OpenThroughShell(*call.platform.shell, file, parameters));
}

void LoadRTF(Call& call) {
  char16_t path[kArgumentUnits] = {};
  if (call.stack.popstringn(path, 0) != 0) return;
  const WindowHandle window = HandleFromScript(call.stack.popint());
  if (window == 0) return;
  LoadRtfFile(*call.platform.files, *call.platform.shell, path, window);
}

void _CreateMutex(Call& call) {
  char16_t name[kMutexNameUnits] = {};
  if (call.stack.popstringn(name, 0) != 0) {
    call.stack.pushint(-1);
    return;
  }
  call.stack.pushint(CreateNamedMutex(*call.platform.shell, *call.platform.sync, TheGivenMutexes(), name));
}

void _CloseHandle(Call& call) {
  KernelHandle handle = HandleFromScript(call.stack.popint());
  if (TheGivenMutexes().Take(*call.platform.sync, handle)) call.platform.shell->CloseKernelHandle(handle);
}

void GenerateGUID(Call& call) {
  Guid guid;
  call.stack.pushstring(call.platform.shell->NewGuid(guid) ? FormatGuid(guid) : std::u16string());
}

}  // namespace exports
}  // namespace quillet
