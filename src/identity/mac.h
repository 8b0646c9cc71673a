#pragma once
// The machine's hardware identity: the smallest MAC address among its physical adapters.
// Nothing is kept here; every call enumerates the adapters and scans the class key afresh (the
// statistics gather their facts once, through these).
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace quillet {

using MacAddress = std::array<std::uint8_t, 6>;

// The network adapter class key under HKEY_LOCAL_MACHINE.
extern const char16_t kNetworkClassKey[];

// The 6-byte addresses of the physical adapters, in enumeration order. The adapters' narrow
// names are widened as UTF-8 before they are matched with the class entries.
std::vector<MacAddress> CollectPhysicalMacs(const Platform& platform);

// The Characteristics value of the class entry whose NetCfgInstanceId equals `adapterName`
// (letter case significant); 0 when there is none or it cannot be read.
std::uint32_t GetAdapterCharacteristics(const Platform& platform, const std::u16string& adapterName);

// The smallest of the candidates (at least one), its 6 bytes read as one 48-bit number, first
// byte most significant.
MacAddress SmallestMac(const std::vector<MacAddress>& candidates);

// 12 lowercase hex digits, or with `colon` six pairs joined by ":".
std::string MacText(const MacAddress& mac, bool colon);

// MacText of the smallest candidate; the empty text when there is no candidate.
std::string SelectMinMac(const std::vector<MacAddress>& candidates, bool colon);

}  // namespace quillet
