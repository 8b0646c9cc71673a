/*
 * Puts the registry calls behind the Registry interface, so callers handle opaque keys, char16_t
 * names and plain error codes. A key from Open goes to EnumKey and QueryValue and is given back
 * through Close. Errors are the calls' own return codes, so GetLastError is not consulted.
 */
#include "platform/win32/win32_common.h"

#include "platform/win32/win32_platform.h"

namespace quillet::win32 {
namespace {

HKEY AsKey(RegKey key) { return reinterpret_cast<HKEY>(key); }

HKEY RootKey(RegRoot root) {
  switch (root) {
    case RegRoot::LocalMachine:
      return HKEY_LOCAL_MACHINE;
  }
  return nullptr;
}

class WindowsRegistry : public Registry {
 public:
  SysError Open(RegRoot root, const std::u16string& subkey, std::uint32_t access, RegKey& key) override {
    HKEY opened = nullptr;
    LONG rc = RegOpenKeyExW(RootKey(root), W(subkey.c_str()), 0, access, &opened);
    if (rc == ERROR_SUCCESS) key = reinterpret_cast<RegKey>(opened);
    return static_cast<SysError>(rc);
  }
  SysError EnumKey(RegKey key, std::uint32_t index, char16_t* name, std::uint32_t& nameUnits) override {
    DWORD units = nameUnits;
    LONG rc = RegEnumKeyExW(AsKey(key), index, W(name), &units, nullptr, nullptr,
                            nullptr, nullptr);
    // On entry `nameUnits` is the buffer's capacity, on success the name's length without
    // terminator: 256 becomes 5 for "Fonts". The caller must restore the capacity before the next
    // index.
    if (rc == ERROR_SUCCESS) nameUnits = units;
    return static_cast<SysError>(rc);
  }
  SysError QueryValue(RegKey key, const char16_t* name, std::uint32_t* type, void* data,
                  std::uint32_t* dataBytes) override {
    DWORD t = 0;
    DWORD size = dataBytes != nullptr ? *dataBytes : 0;
    LONG rc = RegQueryValueExW(AsKey(key), W(name), nullptr,
                               type != nullptr ? &t : nullptr, static_cast<BYTE*>(data),
                               dataBytes != nullptr ? &size : nullptr);
    if (type != nullptr) *type = t;
    // Written back on failure too: with ERROR_MORE_DATA it holds the bytes needed.
    if (dataBytes != nullptr) *dataBytes = size;
    return static_cast<SysError>(rc);
  }
  SysError Close(RegKey key) override { return static_cast<SysError>(RegCloseKey(AsKey(key))); }
};

}  // namespace

Registry& RegistryApi() {
  static WindowsRegistry registry;
  return registry;
}

}  // namespace quillet::win32
