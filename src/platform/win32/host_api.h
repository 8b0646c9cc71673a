#pragma once
// The host's records, declared here from their published layout (nothing of the host's own
// plug-in kit is included).
#include <type_traits>

#include "platform/host.h"
#include "platform/win32/win32_common.h"

namespace quillet {

using PluginCallback = UINT_PTR(__cdecl*)(int message);

// The host's text: UTF-16 for a Unicode installer, bytes of the system code page for an ANSI one.
using HostText = std::conditional_t<sizeof(HostUnit) == 1, char, wchar_t>;
static_assert(sizeof(HostText) == sizeof(HostUnit), "the host's text unit");

// Integers of the host's flags record that the library reads.
enum HostFlag { kFlagErrors = 2, kFlagPluginApiVersion = 7, kFlagSilent = 8 };
constexpr int kPluginApiWithCallbacks = 0x10000;
constexpr int kHostUnloadMessage = 0;  // the registered callback's message as the installer ends

struct ExtraParameters {
  int* execFlags;
  int(__stdcall* ExecuteCodeSegment)(int address, HWND parent);
  void(__stdcall* validate_filename)(HostText* path);
  int(__stdcall* RegisterPluginCallback)(HMODULE module, PluginCallback callback);
};

}  // namespace quillet
