#include "platform/win32/win32_platform.h"

namespace quillet::win32 {

const Platform& RealPlatform() {
  static const Platform platform = [] {
    Platform p;
    p.heap = &Heap();
    p.text = &Text();
    p.registry = &RegistryApi();
    p.sync = &SyncApi();
    p.http = &HttpApi();
    p.proxies = &ProxyConfigApi();
    p.adapters = &AdaptersApi();
    p.systemInfo = &SystemInfoApi();
    p.time = &TimeApi();
    p.hashing = &HashingApi();
    p.osVersion = &OsVersionApi();
    p.disks = &DisksApi();
    p.shell = &ShellApi();
    p.files = &FilesApi();
    p.processes = &ProcessesApi();
    p.services = &ServicesApi();
    p.progress = &ProgressDisplayApi();
    return p;
  }();
  return platform;
}

}  // namespace quillet::win32
