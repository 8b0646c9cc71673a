#pragma once
// The interfaces the logic reaches the system through. No Windows header here: the real
// layer lives in platform/win32, in-memory fakes in platform/fake. Each subsystem adds its
// interface header beside this one and a member below; logic receives a Platform.
#include "platform/adapters.h"
#include "platform/clock.h"
#include "platform/disks.h"
#include "platform/files.h"
#include "platform/hashing.h"
#include "platform/heap.h"
#include "platform/http.h"
#include "platform/os_version.h"
#include "platform/processes.h"
#include "platform/progress_view.h"
#include "platform/proxy_config.h"
#include "platform/registry.h"
#include "platform/services.h"
#include "platform/shell.h"
#include "platform/sync.h"
#include "platform/system_info.h"
#include "platform/code_pages.h"

namespace quillet {

struct Platform {
  NodeHeap* heap = nullptr;
  TextCodec* text = nullptr;
  Registry* registry = nullptr;
  Sync* sync = nullptr;
  Http* http = nullptr;
  ProxyConfig* proxies = nullptr;
  Adapters* adapters = nullptr;
  SystemInfo* systemInfo = nullptr;
  TimeSource* time = nullptr;
  Hashing* hashing = nullptr;
  OsVersion* osVersion = nullptr;
  Disks* disks = nullptr;
  Shell* shell = nullptr;
  Files* files = nullptr;
  Processes* processes = nullptr;
  Services* services = nullptr;
  ProgressDisplay* progress = nullptr;
};

}  // namespace quillet
