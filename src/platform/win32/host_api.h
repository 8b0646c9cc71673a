#pragma once
// The host's records, declared here from their published layout (nothing of the host's own
// plug-in kit is included).
#include "platform/win32/win32_common.h"

namespace quillet {

using PluginCallback = UINT_PTR(__cdecl*)(int message);

// Integers of the host's flags record that the library reads.
enum HostFlag { kFlagErrors = 2, kFlagPluginApiVersion = 7, kFlagSilent = 8 };
constexpr int kPluginApiWithCallbacks = 0x10000;

struct ExtraParameters {
  int* execFlags;
  int(__stdcall* ExecuteCodeSegment)(int address, HWND parent);
  void(__stdcall* validate_filename)(wchar_t* path);
  int(__stdcall* RegisterPluginCallback)(HMODULE module, PluginCallback callback);
};

}  // namespace quillet
