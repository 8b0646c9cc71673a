#pragma once
#include "platform/platform.h"

namespace quillet::win32 {

// The real layer: one process-wide instance of every interface.
const Platform& RealPlatform();

}  // namespace quillet::win32
