#pragma once
// Bundles the fakes into one Platform for a test. Subsystems add their fakes here.
#include "platform/fake/fake_heap.h"
#include "platform/fake/fake_registry.h"
#include "platform/fake/fake_sync.h"
#include "platform/fake/fake_text.h"
#include "platform/platform.h"

namespace quillet::fake {

struct FakePlatform {
  FakeHeap heap;
  FakeText text;
  FakeRegistry registry;
  FakeSync sync;

  Platform platform() {
    Platform p;
    p.heap = &heap;
    p.text = &text;
    p.registry = &registry;
    p.sync = &sync;
    return p;
  }
};

}  // namespace quillet::fake
