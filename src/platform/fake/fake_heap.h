#pragma once
#include <cstddef>
#include <set>

#include "platform/fake/failures.h"
#include "platform/heap.h"

namespace quillet::fake {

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
  FailureScript failures;

 private:
  std::set<void*> live_;
  std::size_t lastSize_ = 0;
};

}  // namespace quillet::fake
