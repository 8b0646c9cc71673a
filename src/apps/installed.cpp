#include "apps/installed.h"

#include <cstdint>

#include "platform/owned.h"

namespace quillet {
namespace {

const char16_t kUninstallRoot[] = u"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";
const char16_t kUninstallRoot32[] = u"Software\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";

bool OpenEntry(Registry& registry, const char16_t* root, std::uint32_t access, const std::u16string& name,
               Owned<RegKeyPolicy>& key) {
  RegKey opened = 0;
  if (registry.Open(RegRoot::LocalMachine, root + name, access, opened) != kErrorSuccess) return false;
  key.reset(opened);
  return true;
}

}  // namespace

bool IsAppInstalled(Registry& registry, const std::u16string& name) {
  if (name.empty()) return false;
  Owned<RegKeyPolicy> key(RegKeyPolicy{&registry});
  // The two roots are the two registry views. A 32-bit installer on 64-bit Windows would be
  // redirected from the first to the second, and so never see a 64-bit application: the first
  // is read in the 64-bit view (32-bit Windows ignores the flag), the second as it is named.
  // The second is a fallback for opening only: an entry under the first root decides.
  if (!OpenEntry(registry, kUninstallRoot, kKeyRead | kKeyWow64_64Key, name, key) &&
      !OpenEntry(registry, kUninstallRoot32, kKeyRead, name, key)) {
    return false;
  }
  std::uint32_t size = 0;
  SysError rc = registry.QueryValue(key.get(), u"UninstallString", nullptr, nullptr, &size);
  return rc == kErrorSuccess && size != 0;
}

}  // namespace quillet
