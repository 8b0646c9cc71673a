#pragma once
// Bundles the fakes into one Platform for a test. Subsystems add their fakes here.
#include "platform/fake/fake_heap.h"
#include "platform/fake/fake_text.h"
#include "platform/platform.h"

namespace quillet::fake {

struct FakePlatform {
  FakeHeap heap;
  FakeText text;

  Platform platform() {
    Platform p;
    p.heap = &heap;
    p.text = &text;
    return p;
  }
};

}  // namespace quillet::fake
