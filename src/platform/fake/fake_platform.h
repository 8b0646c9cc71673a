#pragma once
// Bundles the fakes into one Platform for a test. Subsystems add their fakes here.
#include "platform/fake/fake_adapters.h"
#include "platform/fake/fake_clock.h"
#include "platform/fake/fake_code_pages.h"
#include "platform/fake/fake_disks.h"
#include "platform/fake/fake_files.h"
#include "platform/fake/fake_hashing.h"
#include "platform/fake/fake_heap.h"
#include "platform/fake/fake_http.h"
#include "platform/fake/fake_os_version.h"
#include "platform/fake/fake_processes.h"
#include "platform/fake/fake_progress_view.h"
#include "platform/fake/fake_proxy_config.h"
#include "platform/fake/fake_registry.h"
#include "platform/fake/fake_services.h"
#include "platform/fake/fake_shell.h"
#include "platform/fake/fake_sync.h"
#include "platform/fake/fake_system_info.h"
#include "platform/platform.h"

namespace quillet::fake {

struct FakePlatform {
  FakeHeap heap;
  FakeText text;
  FakeRegistry registry;
  FakeHttp http;
  FakeProxyConfig proxies;
  FakeAdapters adapters;
  FakeSystemInfo systemInfo;
  FakeTime time;
  FakeHashing hashing;
  FakeOsVersion osVersion;
  FakeDisks disks;
  FakeShell shell;
  FakeFiles files;
  FakeProcesses processes;
  FakeServices services;
  FakeProgressDisplay progress;
  FakeSync sync;  // last member: its destructor joins workers before the others go

  Platform platform() {
    Platform p;
    p.heap = &heap;
    p.text = &text;
    p.registry = &registry;
    p.sync = &sync;
    p.http = &http;
    p.proxies = &proxies;
    p.adapters = &adapters;
    p.systemInfo = &systemInfo;
    p.time = &time;
    p.hashing = &hashing;
    p.osVersion = &osVersion;
    p.disks = &disks;
    p.shell = &shell;
    p.files = &files;
    p.processes = &processes;
    p.services = &services;
    p.progress = &progress;
    return p;
  }
};

}  // namespace quillet::fake
