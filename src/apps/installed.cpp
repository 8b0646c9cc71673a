#include "apps/installed.h"

#include <cstdint>

#include "platform/owned.h"

namespace quillet {
namespace {

const char16_t kUninstallRoot[] = u"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";
const char16_t kUninstallRoot32[] = u"Software\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";

// KEY_READ without a WOW64 flag: the calling process's registry view applies.
bool OpenEntry(Registry& registry, const char16_t* root, const std::u16string& name, Owned<RegKeyPolicy>& key) {
  RegKey opened = 0;
  if (registry.Open(RegRoot::LocalMachine, root + name, kKeyRead, opened) != kErrorSuccess) return false;
  key.reset(opened);
  return true;
}

}  // namespace

bool IsAppInstalled(Registry& registry, const std::u16string& name) {
  if (name.empty()) return false;
  Owned<RegKeyPolicy> key(RegKeyPolicy{&registry});
  // The second root is a fallback for opening only: an entry under the first root decides.
  if (!OpenEntry(registry, kUninstallRoot, name, key) && !OpenEntry(registry, kUninstallRoot32, name, key)) {
    return false;
  }
  std::uint32_t size = 0;
  SysError rc = registry.QueryValue(key.get(), u"UninstallString", nullptr, nullptr, &size);
  return rc == kErrorSuccess && size != 0;
}

}  // namespace quillet
