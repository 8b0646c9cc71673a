/*
 * Hands out zero-filled blocks from the C heap and keeps each in a live set until it is freed; the
 * destructor releases the rest.
 */
#include "platform/fake/fake_heap.h"

#include <cstdint>
#include <cstdlib>
#include <stdexcept>

namespace quillet::fake {

FakeHeap::~FakeHeap() {
  for (void* block : live_) std::free(block);
}

void* FakeHeap::Alloc(std::size_t bytes) {
  std::uint32_t code = 0;
  if (failures.Fails("Alloc", code)) return nullptr;
  void* block = std::calloc(1, bytes);
  if (block != nullptr) live_.insert(block);
  lastSize_ = bytes;
  return block;
}

void FakeHeap::Free(void* block) {
  if (block == nullptr) return;
  // Erasing first stops a second free or a foreign pointer before it reaches std::free.
  if (live_.erase(block) == 0) throw std::logic_error("freeing a block that is not live");
  std::free(block);
}

}  // namespace quillet::fake
