#pragma once
#include "platform/platform.h"

namespace quillet::win32 {

// One process-wide instance of each real interface; RealPlatform bundles them.
NodeHeap& Heap();
TextCodec& Text();
Registry& RegistryApi();
Sync& SyncApi();
Http& HttpApi();
Adapters& AdaptersApi();
SystemInfo& SystemInfoApi();
TimeSource& TimeApi();
Hashing& HashingApi();

const Platform& RealPlatform();

}  // namespace quillet::win32
