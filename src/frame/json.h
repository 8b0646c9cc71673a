#pragma once
// The JSON reader's document type. Its allocator turns an exhausted heap into std::bad_alloc:
// the reader uses what its allocator returns unchecked, so a large text that exhausts the heap
// would otherwise be written through a null pointer.
#include <rapidjson/document.h>

#include <cstddef>
#include <cstring>
#include <new>

namespace quillet {

// Goes through the throwing operator new, so a failure is the exception callers already turn
// into their failure result.
class CheckedJsonAllocator {
 public:
  static const bool kNeedFree = true;
  void* Malloc(std::size_t size) { return size == 0 ? nullptr : ::operator new(size); }
  void* Realloc(void* original, std::size_t originalSize, std::size_t newSize) {
    if (newSize == 0) {
      Free(original);
      return nullptr;
    }
    void* grown = ::operator new(newSize);
    if (original != nullptr) std::memcpy(grown, original, originalSize < newSize ? originalSize : newSize);
    Free(original);
    return grown;
  }
  static void Free(void* block) { ::operator delete(block); }
};

using JsonDocument = rapidjson::GenericDocument<rapidjson::UTF8<>, rapidjson::MemoryPoolAllocator<CheckedJsonAllocator>,
                                                CheckedJsonAllocator>;
using JsonValue = JsonDocument::ValueType;

}  // namespace quillet
