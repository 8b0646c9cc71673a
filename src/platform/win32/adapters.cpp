// Adapter enumeration over IP Helper. Windows fills a scratch block of the caller's size;
// the records are then written, in the portable form, into the caller's buffer.
#include <winsock2.h>
#include "platform/win32/win32_common.h"
#include <iphlpapi.h>

#include <cstdlib>
#include <cstring>

#include "platform/owned.h"
#include "platform/win32/win32_platform.h"

namespace quillet::win32 {
namespace {

struct FreePolicy {
  using Handle = void*;
  static void* Invalid() { return nullptr; }
  void Close(void* p) const { std::free(p); }
};

constexpr std::size_t kStep = (sizeof(AdapterRecord) + alignof(AdapterRecord) - 1) / alignof(AdapterRecord) *
                              alignof(AdapterRecord);

class WindowsAdapters : public Adapters {
 public:
  std::uint32_t GetAdaptersAddresses(std::uint32_t family, std::uint32_t flags, void* buffer,
                                     std::uint32_t& bytes, const AdapterRecord*& first) override {
    Owned<FreePolicy> scratch(bytes > 0 ? std::malloc(bytes) : nullptr);
    if (bytes > 0 && !scratch) return ERROR_NOT_ENOUGH_MEMORY;
    ULONG size = bytes;
    ULONG rc = ::GetAdaptersAddresses(family, flags, nullptr, static_cast<IP_ADAPTER_ADDRESSES*>(scratch.get()),
                                      &size);
    if (rc != ERROR_SUCCESS) {
      if (rc == ERROR_BUFFER_OVERFLOW) bytes = size;
      return rc;
    }
    // A portable record and its name take less room than the native record and its name,
    // both of which lay inside the same number of bytes.
    std::size_t count = 0;
    for (auto* a = static_cast<IP_ADAPTER_ADDRESSES*>(scratch.get()); a != nullptr; a = a->Next) ++count;
    auto* base = static_cast<unsigned char*>(buffer);
    char* names = reinterpret_cast<char*>(base + count * kStep);
    const char* end = reinterpret_cast<const char*>(base) + bytes;
    AdapterRecord* previous = nullptr;
    first = nullptr;
    std::size_t i = 0;
    for (auto* a = static_cast<IP_ADAPTER_ADDRESSES*>(scratch.get()); a != nullptr; a = a->Next, ++i) {
      auto* r = reinterpret_cast<AdapterRecord*>(base + i * kStep);
      std::memset(r, 0, sizeof(*r));
      r->physicalAddressLength = a->PhysicalAddressLength;
      std::size_t length = a->PhysicalAddressLength < kMaxPhysicalAddress ? a->PhysicalAddressLength
                                                                          : kMaxPhysicalAddress;
      std::memcpy(r->physicalAddress, a->PhysicalAddress, length);
      if (a->AdapterName != nullptr) {
        std::size_t n = std::strlen(a->AdapterName) + 1;
        if (names + n > end) return ERROR_BUFFER_OVERFLOW;
        std::memcpy(names, a->AdapterName, n);
        r->adapterName = names;
        names += n;
      }
      if (previous != nullptr) previous->next = r;
      else first = r;
      previous = r;
    }
    return ERROR_SUCCESS;
  }
};

}  // namespace

Adapters& AdaptersApi() {
  static WindowsAdapters adapters;
  return adapters;
}

}  // namespace quillet::win32
