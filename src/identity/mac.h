#pragma once
// The machine's hardware identity: the smallest MAC address among its physical adapters.
// Nothing is cached; every call enumerates the adapters and scans the class key afresh.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/code_pages.h"

namespace quillet {

using MacAddress = std::array<std::uint8_t, 6>;

// The network adapter class key under HKEY_LOCAL_MACHINE.
extern const char16_t kNetworkClassKey[];

// The 6-byte addresses of the physical adapters, in enumeration order. `nameCodePage` is how
// the adapters' narrow names are widened before they are matched with the class entries:
// UTF-8 for the export and the statistics record, the ANSI code page for the sequence id.
std::vector<MacAddress> CollectPhysicalMacs(const Platform& platform, CodePage nameCodePage);

// The Characteristics value of the class entry whose NetCfgInstanceId equals `adapterName`
// (letter case significant); 0 when there is none or it cannot be read.
std::uint32_t GetAdapterCharacteristics(const Platform& platform, const std::u16string& adapterName);

// The smallest candidate as 12 lowercase hex digits, or with `colon` as six pairs joined by
// ":"; the empty text when there is no candidate.
std::string SelectMinMac(const std::vector<MacAddress>& candidates, bool colon);

}  // namespace quillet
