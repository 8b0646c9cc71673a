#include <windows.h>

#include "platform/win32/win32_platform.h"

namespace quillet::win32 {
namespace {

HKEY AsKey(RegKey key) { return reinterpret_cast<HKEY>(key); }

class WindowsRegistry : public Registry {
 public:
  long Open(RegRoot root, const std::u16string& subkey, std::uint32_t access, RegKey& key) override {
    HKEY opened = nullptr;
    LONG rc = RegOpenKeyExW(reinterpret_cast<HKEY>(static_cast<std::uintptr_t>(root)),
                            reinterpret_cast<const wchar_t*>(subkey.c_str()), 0, access, &opened);
    if (rc == ERROR_SUCCESS) key = reinterpret_cast<RegKey>(opened);
    return rc;
  }
  long EnumKey(RegKey key, std::uint32_t index, char16_t* name, std::uint32_t& nameUnits) override {
    DWORD units = nameUnits;
    LONG rc = RegEnumKeyExW(AsKey(key), index, reinterpret_cast<wchar_t*>(name), &units, nullptr, nullptr,
                            nullptr, nullptr);
    if (rc == ERROR_SUCCESS) nameUnits = units;
    return rc;
  }
  long QueryValue(RegKey key, const char16_t* name, std::uint32_t* type, void* data,
                  std::uint32_t* dataBytes) override {
    DWORD t = 0;
    DWORD size = dataBytes != nullptr ? *dataBytes : 0;
    LONG rc = RegQueryValueExW(AsKey(key), reinterpret_cast<const wchar_t*>(name), nullptr,
                               type != nullptr ? &t : nullptr, static_cast<BYTE*>(data),
                               dataBytes != nullptr ? &size : nullptr);
    if (type != nullptr) *type = t;
    if (dataBytes != nullptr) *dataBytes = size;
    return rc;
  }
  long Close(RegKey key) override { return RegCloseKey(AsKey(key)); }
};

}  // namespace

Registry& RegistryApi() {
  static WindowsRegistry registry;
  return registry;
}

}  // namespace quillet::win32
