/*
 * Replaces the global operators new and delete with ones on malloc and free, in which a planned
 * throwing allocation fails. FailingAllocation sets a countdown that Allocate works off, and its
 * destructor cancels it. The countdown is shared by the process, so a second live object would
 * overwrite the first one's plan.
 */
#include "failing_new.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<int> g_countdown{0};  // 0: no failure planned
std::atomic<bool> g_hit{false};

void* Allocate(std::size_t size) {
  int left = g_countdown.load();
  // A lost race reloads `left`, so each number goes to one thread. With a plan of 2, the first
  // call takes 2 and the second takes 1 and throws.
  while (left > 0 && !g_countdown.compare_exchange_weak(left, left - 1)) {
  }
  if (left == 1) {
    g_hit.store(true);
    throw std::bad_alloc();
  }
  // malloc(0) may return null, which would pass for an exhausted heap.
  void* p = std::malloc(size != 0 ? size : 1);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

}  // namespace

namespace quillet::testing {

FailingAllocation::FailingAllocation(int nth) {
  g_hit.store(false);
  g_countdown.store(nth);
}
FailingAllocation::~FailingAllocation() { g_countdown.store(0); }
bool FailingAllocation::Hit() const { return g_hit.load(); }

}  // namespace quillet::testing

void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return std::malloc(size != 0 ? size : 1); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return std::malloc(size != 0 ? size : 1); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
