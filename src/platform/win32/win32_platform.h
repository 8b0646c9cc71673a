#pragma once
#include "platform/host.h"
#include "platform/platform.h"

namespace quillet {
struct ExtraParameters;
}

namespace quillet::win32 {

// One process-wide instance of each real interface; RealPlatform bundles them.
NodeHeap& Heap();
TextCodec& Text();
Registry& RegistryApi();
Sync& SyncApi();
Http& HttpApi();
ProxyConfig& ProxyConfigApi();
Adapters& AdaptersApi();
SystemInfo& SystemInfoApi();
TimeSource& TimeApi();
Hashing& HashingApi();
OsVersion& OsVersionApi();
Disks& DisksApi();
Shell& ShellApi();
Files& FilesApi();
Processes& ProcessesApi();
Services& ServicesApi();

const Platform& RealPlatform();

// The installer as a Host; records `extra` (when given) for later callbacks.
Host& HostFor(ExtraParameters* extra);

}  // namespace quillet::win32
