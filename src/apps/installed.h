#pragma once
#include <string>

#include "platform/registry.h"

namespace quillet {

// True when the uninstall entry `name` opens under HKEY_LOCAL_MACHINE's uninstall key in the
// 64-bit registry view (or, only when that open fails, under its Wow6432Node twin, the 32-bit
// view) and carries an UninstallString value
// with a non-zero data size. The name is appended verbatim, so a backslash reaches a deeper key.
// An empty name is not installed and touches no key.
bool IsAppInstalled(Registry& registry, const std::u16string& name);

}  // namespace quillet
