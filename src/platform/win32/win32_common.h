#pragma once
// What every file of the real layer needs: the Windows header, the UTF-16 casts between the
// logic's char16_t and the API's wchar_t, and owners for kernel handles.
#include <windows.h>

#include "platform/owned.h"

static_assert(sizeof(wchar_t) == sizeof(char16_t), "Windows text is UTF-16");

namespace quillet::win32 {

inline wchar_t* W(char16_t* s) { return reinterpret_cast<wchar_t*>(s); }
inline const wchar_t* W(const char16_t* s) { return reinterpret_cast<const wchar_t*>(s); }
inline char16_t* U16(wchar_t* s) { return reinterpret_cast<char16_t*>(s); }
inline const char16_t* U16(const wchar_t* s) { return reinterpret_cast<const char16_t*>(s); }

// Handles whose "none" is null: threads, events, mutexes, processes, tokens.
struct HandlePolicy {
  using Handle = HANDLE;
  static HANDLE Invalid() { return nullptr; }
  void Close(HANDLE h) const { ::CloseHandle(h); }
};
using OwnedHandle = Owned<HandlePolicy>;

// Handles whose "none" is INVALID_HANDLE_VALUE: files and Toolhelp snapshots.
struct FileHandlePolicy {
  using Handle = HANDLE;
  static HANDLE Invalid() { return INVALID_HANDLE_VALUE; }
  void Close(HANDLE h) const { ::CloseHandle(h); }
};
using OwnedFileHandle = Owned<FileHandlePolicy>;

}  // namespace quillet::win32
