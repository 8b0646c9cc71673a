// DllMain and the exported entry points, generated from the export table.
#include <windows.h>

#include "frame/exports.h"
#include "http/download_slot.h"
#include "platform/win32/host_api.h"
#include "platform/win32/mailbox.h"
#include "platform/win32/win32_platform.h"

namespace {

// This library, as DllMain was last told; the host needs it to keep the library loaded.
HMODULE g_module = nullptr;
// Set by the first export call, which registers the callback or pins the module.
LONG g_keptLoaded = 0;

// As the installer ends, a download still running is stopped, so it deletes its partial file
// instead of being cut off mid-write; the host then frees the library, so this thread's mailbox
// window goes first (no message may reach a window procedure that is gone).
UINT_PTR __cdecl OnHostMessage(int message) {
  if (message != quillet::kHostUnloadMessage) return 0;
  try {
    quillet::TheDownloadSlot().StopAtUnload(quillet::kUnloadStopWaitMs);
    quillet::win32::CloseThreadMailbox();
  } catch (...) {
    // Nothing may leave the host's callback.
  }
  return 0;
}

// The host frees a plug-in after each call unless it registered a callback; worker threads
// and process-wide state need the library to stay until the process ends.
void KeepLibraryLoaded(quillet::ExtraParameters* extra) {
  if (InterlockedExchange(&g_keptLoaded, 1) != 0) return;
  if (extra != nullptr && extra->execFlags != nullptr &&
      extra->execFlags[quillet::kFlagPluginApiVersion] >= quillet::kPluginApiWithCallbacks &&
      extra->RegisterPluginCallback != nullptr &&
      extra->RegisterPluginCallback(g_module, OnHostMessage) >= 0) {
    return;
  }
  HMODULE pinned = nullptr;
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_PIN | GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                     reinterpret_cast<LPCWSTR>(&OnHostMessage), &pinned);
}

void Enter(quillet::ExportLogic logic, quillet::EntryKind kind, HWND window, int stringSize,
           quillet::HostText* variables, quillet::StackNode** stacktop, quillet::ExtraParameters* extra) noexcept {
  KeepLibraryLoaded(extra);
  quillet::RunExport(logic, kind, quillet::win32::RealPlatform(), quillet::win32::HostFor(extra, window), stringSize,
                     stacktop, reinterpret_cast<quillet::HostUnit*>(variables));
}

}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD, LPVOID) {
  g_module = instance;
  return TRUE;
}

#define QUILLET_EXPORT(name, entry)                                                                    \
  extern "C" __declspec(dllexport) void __cdecl name(HWND window, int string_size,                            \
                                                     quillet::HostText* variables,                     \
                                                     quillet::StackNode** stacktop,                    \
                                                     quillet::ExtraParameters* extra) {                \
    Enter(quillet::exports::name, quillet::EntryKind::entry, window, string_size, variables, stacktop, extra); \
  }
#include "frame/exports.def"
#undef QUILLET_EXPORT
