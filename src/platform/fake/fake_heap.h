#pragma once
#include <cstddef>
#include <cstdlib>
#include <new>
#include <set>

#include "platform/fake/failures.h"
#include "platform/heap.h"

namespace quillet::fake {

// The C heap for the fake's own book-keeping: the host's heap is not C++'s, so a test that makes
// operator new fail must not make node allocations fail (or throw) with it.
template <typename T>
struct CHeapAllocator {
  using value_type = T;
  CHeapAllocator() = default;
  template <typename U>
  CHeapAllocator(const CHeapAllocator<U>&) {}
  T* allocate(std::size_t n) {
    void* p = std::malloc(n * sizeof(T));
    if (p == nullptr) throw std::bad_alloc();
    return static_cast<T*>(p);
  }
  void deallocate(T* p, std::size_t) { std::free(p); }
  template <typename U>
  bool operator==(const CHeapAllocator<U>&) const { return true; }
  template <typename U>
  bool operator!=(const CHeapAllocator<U>&) const { return false; }
};

// Heap of zero-filled blocks that knows which blocks are live, so tests see every node
// freed exactly once. Step "Alloc" can be made to fail.
class FakeHeap : public NodeHeap {
 public:
  ~FakeHeap() override;
  void* Alloc(std::size_t bytes) override;
  void Free(void* block) override;

  std::size_t Live() const { return live_.size(); }
  std::size_t LastSize() const { return lastSize_; }
  bool IsLive(const void* block) const { return live_.count(const_cast<void*>(block)) != 0; }
  FailureScript failures{"Alloc"};

 private:
  std::set<void*, std::less<void*>, CHeapAllocator<void*>> live_;
  std::size_t lastSize_ = 0;
};

}  // namespace quillet::fake
