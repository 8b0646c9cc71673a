#pragma once
// Shell execution, rich-edit streaming, named mutexes and GUID creation.
#include <cstdint>

#include "platform/errors.h"

namespace quillet {

using WindowHandle = std::uintptr_t;  // 0 is none
using KernelHandle = std::uintptr_t;  // 0 is none

struct Guid {
  std::uint32_t data1 = 0;
  std::uint16_t data2 = 0;
  std::uint16_t data3 = 0;
  std::uint8_t data4[8] = {};
};

// What a rich-edit control reads while it streams in: up to `bytes` bytes into `buffer`,
// the count read returned (0 ends the stream).
class StreamSource {
 public:
  virtual ~StreamSource() = default;
  virtual std::uint32_t Read(void* buffer, std::uint32_t bytes) = 0;
};

class Shell {
 public:
  virtual ~Shell() = default;
  // ShellExecuteW(no window, no verb, file, parameters, no folder, SW_SHOWNORMAL): its
  // returned value, greater than 32 when the shell took the request.
  virtual std::uintptr_t Execute(const char16_t* file, const char16_t* parameters) = 0;
  // SendMessageW(window, EM_STREAMIN, SF_RTF, stream record over `source`): returns when the
  // control has read what it wants.
  virtual void StreamRtfIn(WindowHandle window, StreamSource& source) = 0;
  // CreateMutexW(default security, not owned, name); `error` is GetLastError right after,
  // also when a handle is returned (ERROR_ALREADY_EXISTS for a name in use).
  virtual KernelHandle NewMutex(const char16_t* name, SysError& error) = 0;
  virtual bool CloseKernelHandle(KernelHandle handle) = 0;
  // CoCreateGuid.
  virtual bool NewGuid(Guid& guid) = 0;
};

// Owner policy for kernel handles made through a Shell.
struct KernelHandlePolicy {
  using Handle = KernelHandle;
  Shell* shell = nullptr;
  static KernelHandle Invalid() { return 0; }
  void Close(KernelHandle h) const { shell->CloseKernelHandle(h); }
};

}  // namespace quillet
