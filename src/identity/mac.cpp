#include "identity/mac.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "frame/exports.h"
#include "frame/text.h"
#include "platform/owned.h"
#include "platform/registry.h"

namespace quillet {

const char16_t kNetworkClassKey[] =
    u"SYSTEM\\CurrentControlSet\\Control\\Class\\{4D36E972-E325-11CE-BFC1-08002bE10318}";

namespace {

constexpr std::uint32_t kFirstGuessBytes = 15000;
constexpr int kAttempts = 3;
constexpr std::uint32_t kNcfPhysical = 0x4;  // NCF_PHYSICAL
constexpr std::uint32_t kSubkeyNameUnits = 1024;
constexpr std::uint32_t kInstanceIdBytes = 1024;
constexpr std::size_t kFormatBytes = 128;

using OwnedKey = Owned<RegKeyPolicy>;

}  // namespace

std::string MacText(const MacAddress& m, bool colon) {
  char text[kFormatBytes];
  std::snprintf(text, sizeof text,
                colon ? "%02x:%02x:%02x:%02x:%02x:%02x" : "%02x%02x%02x%02x%02x%02x",
                unsigned{m[0]}, unsigned{m[1]}, unsigned{m[2]}, unsigned{m[3]}, unsigned{m[4]}, unsigned{m[5]});
  return text;
}

MacAddress SmallestMac(const std::vector<MacAddress>& candidates) {
  MacAddress smallest = candidates.front();
  for (const MacAddress& m : candidates) {
    if (m < smallest) smallest = m;
  }
  return smallest;
}

std::vector<MacAddress> CollectPhysicalMacs(const Platform& platform) {
  std::vector<MacAddress> candidates;
  std::uint32_t size = kFirstGuessBytes;
  std::unique_ptr<unsigned char[]> buffer;
  const AdapterRecord* first = nullptr;
  std::uint32_t rc = kErrorBufferOverflow;
  for (int attempt = 0; attempt < kAttempts && rc == kErrorBufferOverflow; ++attempt) {
    buffer.reset(new (std::nothrow) unsigned char[size]);
    if (!buffer) return candidates;
    rc = platform.adapters->GetAdaptersAddresses(kAfUnspec, kGaaFlagIncludePrefix, buffer.get(), size, first);
    if (rc != 0) buffer.reset();
  }
  if (rc != 0) return candidates;
  for (const AdapterRecord* a = first; a != nullptr; a = a->next) {
    if (a->physicalAddressLength != 6 || a->adapterName == nullptr) continue;
    std::u16string name =
        BytesToWide(*platform.text, CodePage::Utf8, a->adapterName, std::strlen(a->adapterName));
    if ((GetAdapterCharacteristics(platform, name) & kNcfPhysical) == 0) continue;
    MacAddress mac;
    std::memcpy(mac.data(), a->physicalAddress, mac.size());
    candidates.push_back(mac);
  }
  return candidates;
}

std::uint32_t GetAdapterCharacteristics(const Platform& platform, const std::u16string& adapterName) {
  Registry& registry = *platform.registry;
  OwnedKey classKey(RegKeyPolicy{&registry});
  if (registry.Open(RegRoot::LocalMachine, kNetworkClassKey, kKeyRead, *classKey.out()) != kErrorSuccess) {
    return 0;
  }
  std::uint32_t characteristics = 0;
  char16_t name[kSubkeyNameUnits];
  for (std::uint32_t index = 0;; ++index) {
    // Reset on each pass, since the call replaces the capacity with the length of the name it
    // wrote.
    std::uint32_t nameUnits = kSubkeyNameUnits;
    if (registry.EnumKey(classKey.get(), index, name, nameUnits) != kErrorSuccess) break;
    std::u16string path = std::u16string(kNetworkClassKey) + u"\\" + std::u16string(name, nameUnits);
    OwnedKey subkey(RegKeyPolicy{&registry});
    // A subkey that cannot be opened, or has no readable instance id, is passed over so that it
    // does not hide a match further on.
    if (registry.Open(RegRoot::LocalMachine, path, kKeyRead, *subkey.out()) != kErrorSuccess) continue;
    // One unit more than the value may fill keeps the text terminated whatever was stored.
    char16_t instanceId[kInstanceIdBytes / 2 + 1] = {};
    std::uint32_t bytes = kInstanceIdBytes;
    std::uint32_t type = 0;
    if (registry.QueryValue(subkey.get(), u"NetCfgInstanceId", &type, instanceId, &bytes) != kErrorSuccess) {
      continue;
    }
    if (instanceId != adapterName) continue;
    std::uint32_t value = 0;
    std::uint32_t valueBytes = sizeof value;
    if (registry.QueryValue(subkey.get(), u"Characteristics", &type, &value, &valueBytes) == kErrorSuccess) {
      characteristics = value;
    }
    // The first matching entry settles the answer, even when its value could not be read and the
    // result stays 0.
    break;
  }
  return characteristics;
}

std::string SelectMinMac(const std::vector<MacAddress>& candidates, bool colon) {
  return candidates.empty() ? std::string() : MacText(SmallestMac(candidates), colon);
}

namespace exports {

void GetMinMacAddress(Call& call) {
  std::u16string plain;
  try {
    plain = Utf8ToWide(*call.platform.text, SelectMinMac(CollectPhysicalMacs(call.platform), false));
  } catch (const std::bad_alloc&) {
    // Out of memory: the script still receives one result, the failure's.
    plain.clear();
  }
  call.stack.pushstring(plain);
}

}  // namespace exports
}  // namespace quillet
