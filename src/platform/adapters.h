#pragma once
// Network adapter enumeration, shaped like GetAdaptersAddresses: the caller owns the buffer
// and its size; a buffer that is too small gives kErrorBufferOverflow and the size needed.
#include <cstdint>

#include "platform/errors.h"

namespace quillet {

constexpr std::uint32_t kAfUnspec = 0;                // AF_UNSPEC
constexpr std::uint32_t kGaaFlagIncludePrefix = 0x10;  // GAA_FLAG_INCLUDE_PREFIX
constexpr std::uint32_t kMaxPhysicalAddress = 8;       // MAX_ADAPTER_ADDRESS_LENGTH

// One adapter as the logic reads it. The records and the texts they point to live inside
// the caller's buffer, so they stay valid until the buffer is released.
struct AdapterRecord {
  const AdapterRecord* next;  // null after the last adapter
  const char* adapterName;    // narrow text, null when the adapter has none
  std::uint8_t physicalAddress[kMaxPhysicalAddress];
  std::uint32_t physicalAddressLength;
};

class Adapters {
 public:
  virtual ~Adapters() = default;
  // GetAdaptersAddresses(family, flags, no reserved pointer, buffer, &bytes). On success (0)
  // `first` is the first record in the buffer (null when there is no adapter). On
  // kErrorBufferOverflow `bytes` holds the size needed. Any other code is a failure.
  virtual std::uint32_t GetAdaptersAddresses(std::uint32_t family, std::uint32_t flags, void* buffer,
                                             std::uint32_t& bytes, const AdapterRecord*& first) = 0;
};

}  // namespace quillet
