#pragma once
// The Windows registry, as the logic uses it. Results are Win32 error codes (0 = success).
#include <cstdint>
#include <string>

#include "platform/errors.h"

namespace quillet {

using RegKey = std::uintptr_t;  // an open key; 0 is none

// A predefined root key. The real layer maps it to the system's own constant, which is
// sign-extended at 64 bits (HKEY_LOCAL_MACHINE is 0xFFFFFFFF80000002 there).
enum class RegRoot { LocalMachine };

constexpr std::uint32_t kKeyRead = 0x20019;        // KEY_READ
constexpr std::uint32_t kKeyWow64_64Key = 0x0100;  // KEY_WOW64_64KEY: the 64-bit view (ignored by 32-bit Windows)
constexpr std::uint32_t kRegSz = 1;          // REG_SZ
constexpr std::uint32_t kRegBinary = 3;      // REG_BINARY
constexpr std::uint32_t kRegDword = 4;       // REG_DWORD

class Registry {
 public:
  virtual ~Registry() = default;
  // RegOpenKeyExW(root, subkey, 0, access, &key).
  virtual SysError Open(RegRoot root, const std::u16string& subkey, std::uint32_t access, RegKey& key) = 0;
  // RegEnumKeyExW(key, index, name, &nameUnits, no class, no time): nameUnits is the buffer's
  // length in characters on entry and the name's length without terminator on success.
  virtual SysError EnumKey(RegKey key, std::uint32_t index, char16_t* name, std::uint32_t& nameUnits) = 0;
  // RegQueryValueExW(key, name, type, data, size): type and data may be null; with no data
  // buffer only the size in bytes is reported.
  virtual SysError QueryValue(RegKey key, const char16_t* name, std::uint32_t* type, void* data,
                          std::uint32_t* dataBytes) = 0;
  virtual SysError Close(RegKey key) = 0;
};

// Owner policy for keys opened through a Registry.
struct RegKeyPolicy {
  using Handle = RegKey;
  Registry* registry = nullptr;
  static RegKey Invalid() { return 0; }
  void Close(RegKey key) const { registry->Close(key); }
};

}  // namespace quillet
