/*
 * Builds the adapter list inside the caller's buffer as one block: aligned records first, then the
 * name texts they point to. The size needed is computed from that same layout, and a smaller
 * buffer is refused before anything is written to it. Refused and failing calls are logged too,
 * since the logging comes first.
 */
#include "platform/fake/fake_adapters.h"

#include <cstring>

namespace quillet::fake {
namespace {

constexpr std::size_t kAlign = alignof(AdapterRecord);

// Rounds up to a multiple of kAlign: with an alignment of 8, 41 gives 48 and 48 stays 48.
std::size_t Aligned(std::size_t n) { return (n + kAlign - 1) / kAlign * kAlign; }

}  // namespace

std::uint32_t FakeAdapters::RequiredBytes() const {
  std::size_t total = list.size() * Aligned(sizeof(AdapterRecord));
  for (const auto& a : list) {
    if (a.name) total += a.name->size() + 1;
  }
  return static_cast<std::uint32_t>(total + paddingBytes);
}

std::uint32_t FakeAdapters::GetAdaptersAddresses(std::uint32_t family, std::uint32_t flags, void* buffer,
                                                 std::uint32_t& bytes, const AdapterRecord*& first) {
  offered.push_back(bytes);
  lastFamily = family;
  lastFlags = flags;
  std::uint32_t needed = RequiredBytes();
  std::uint32_t code = 0;
  if (failures.Fails("GetAdaptersAddresses", code)) {
    // A planned overflow must ask for more than was offered, even when the buffer would do: 500
    // bytes offered where 300 suffice are answered with 501.
    if (code == kErrorBufferOverflow) bytes = needed > bytes ? needed : bytes + 1;
    return code;
  }
  if (bytes < needed) {
    bytes = needed;
    return kErrorBufferOverflow;
  }
  auto* base = static_cast<unsigned char*>(buffer);
  std::size_t recordStep = Aligned(sizeof(AdapterRecord));
  char* names = reinterpret_cast<char*>(base + list.size() * recordStep);
  AdapterRecord* previous = nullptr;
  first = nullptr;
  for (std::size_t i = 0; i < list.size(); ++i) {
    auto* r = reinterpret_cast<AdapterRecord*>(base + i * recordStep);
    std::memset(r, 0, sizeof(*r));
    const FakeAdapter& a = list[i];
    std::size_t length = a.address.size() < kMaxPhysicalAddress ? a.address.size() : kMaxPhysicalAddress;
    if (length > 0) std::memcpy(r->physicalAddress, a.address.data(), length);
    r->physicalAddressLength = static_cast<std::uint32_t>(a.address.size());
    if (a.name) {
      std::memcpy(names, a.name->c_str(), a.name->size() + 1);
      r->adapterName = names;
      names += a.name->size() + 1;
    }
    if (previous != nullptr) previous->next = r;
    else first = r;
    previous = r;
  }
  return 0;
}

}  // namespace quillet::fake
