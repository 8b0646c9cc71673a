#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/adapters.h"
#include "platform/fake/failures.h"

namespace quillet::fake {

struct FakeAdapter {
  std::optional<std::string> name;  // absent: the record carries no AdapterName
  std::vector<std::uint8_t> address;  // at most kMaxPhysicalAddress bytes are reported
};

// Adapters listed in the order they were added. A buffer smaller than the list needs (plus
// `paddingBytes`) gets kErrorBufferOverflow with the size needed. Step "GetAdaptersAddresses" can be made
// to fail with any code; a planned kErrorBufferOverflow also reports the size needed.
class FakeAdapters : public Adapters {
 public:
  void Add(std::optional<std::string> name, std::vector<std::uint8_t> address) {
    list.push_back({std::move(name), std::move(address)});
  }
  std::uint32_t RequiredBytes() const;

  std::uint32_t GetAdaptersAddresses(std::uint32_t family, std::uint32_t flags, void* buffer,
                                     std::uint32_t& bytes, const AdapterRecord*& first) override;

  std::vector<FakeAdapter> list;
  std::uint32_t paddingBytes = 0;
  std::vector<std::uint32_t> offered;  // the buffer size of every call, in order
  std::uint32_t lastFamily = 0xFFFFFFFF;
  std::uint32_t lastFlags = 0;
  FailureScript failures{"GetAdaptersAddresses"};
};

}  // namespace quillet::fake
