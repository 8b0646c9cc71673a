#pragma once
#include <cstddef>

namespace quillet {

// Zero-filled blocks for script stack nodes. The host frees the nodes it pops with the
// same heap, so the real layer must use the global heap.
class NodeHeap {
 public:
  virtual ~NodeHeap() = default;
  virtual void* Alloc(std::size_t bytes) = 0;  // zero-filled; null when no memory
  virtual void Free(void* block) = 0;
};

}  // namespace quillet
