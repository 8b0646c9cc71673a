// Shell execution, rich-edit streaming, named mutexes and GUIDs.
#include "platform/win32/win32_common.h"
#include <objbase.h>
#include <richedit.h>
#include <shellapi.h>

#include "platform/win32/win32_platform.h"

namespace quillet::win32 {
namespace {

// The control calls this until it gets a count of 0; the source never throws.
DWORD CALLBACK StreamInCallback(DWORD_PTR cookie, LPBYTE buffer, LONG bytes, LONG* read) {
  // The cookie is the address of the source that StreamRtfIn was given.
  auto* source = reinterpret_cast<StreamSource*>(cookie);
  *read = bytes > 0 ? static_cast<LONG>(source->Read(buffer, static_cast<std::uint32_t>(bytes))) : 0;
  // Zero lets the streaming go on; a nonzero value would abort it as an error.
  return 0;
}

class WindowsShell : public Shell {
 public:
  // The result is not a real instance handle: above 32 means success, and a smaller value is an
  // error code, such as 2 for a file not found.
  std::uintptr_t Execute(const char16_t* file, const char16_t* parameters) override {
    HINSTANCE result = ShellExecuteW(nullptr, nullptr, W(file), W(parameters), nullptr, SW_SHOWNORMAL);
    return reinterpret_cast<std::uintptr_t>(result);
  }
  void StreamRtfIn(WindowHandle window, StreamSource& source) override {
    EDITSTREAM stream;
    ZeroMemory(&stream, sizeof stream);
    stream.dwCookie = reinterpret_cast<DWORD_PTR>(&source);
    stream.dwError = 0;
    stream.pfnCallback = StreamInCallback;
    // SendMessageW returns only when the control has finished reading, so the local `stream` and
    // the caller's `source` outlive the callbacks.
    SendMessageW(reinterpret_cast<HWND>(window), EM_STREAMIN, SF_RTF, reinterpret_cast<LPARAM>(&stream));
  }
  KernelHandle NewMutex(const char16_t* name, SysError& error) override {
    HANDLE mutex = CreateMutexW(nullptr, FALSE, W(name));
    // Read on success as well: if the name already exists, the handle is valid and the error is
    // ERROR_ALREADY_EXISTS. That is how a caller detects another holder.
    error = GetLastError();
    return reinterpret_cast<KernelHandle>(mutex);
  }
  bool CloseKernelHandle(KernelHandle handle) override {
    return ::CloseHandle(reinterpret_cast<HANDLE>(handle)) != FALSE;
  }
  bool NewGuid(Guid& guid) override {
    GUID made;
    if (FAILED(CoCreateGuid(&made))) return false;
    guid.data1 = made.Data1;
    guid.data2 = made.Data2;
    guid.data3 = made.Data3;
    for (int i = 0; i < 8; ++i) guid.data4[i] = made.Data4[i];
    return true;
  }
};

}  // namespace

Shell& ShellApi() {
  static WindowsShell shell;
  return shell;
}

}  // namespace quillet::win32
