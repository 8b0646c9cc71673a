#pragma once
#include "platform/host.h"
#include "platform/win32/win32_common.h"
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
ProgressDisplay& ProgressDisplayApi();

const Platform& RealPlatform();

// The installer as a Host; records `extra` (when given) for later callbacks, and its window.
Host& HostFor(ExtraParameters* extra, HWND window);

}  // namespace quillet::win32
