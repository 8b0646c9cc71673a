#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frame/exports.h"
#include "identity/mac.h"
#include "platform/fake/fake_platform.h"
#include "support/test_host.h"
#include "failing_new.h"

namespace quillet {
namespace {

const std::u16string kClass = kNetworkClassKey;

// One class entry per call, under subkeys 0000, 0001, ... in the order they are added.
struct ClassEntries {
  // Only refers to the registry, so entries stay after the helper is gone. That is why a temporary
  // ClassEntries is enough in some tests.
  fake::FakeRegistry& registry;
  int next = 0;
  std::u16string Add() {
    char16_t name[] = u"0000";
    // Changes only the last digit, which gives proper names for ten entries, 0000 to 0009.
    name[3] = static_cast<char16_t>(u'0' + next++);
    std::u16string path = kClass + u"\\" + name;
    // The key starts without values, so a bare Add stands for an entry that names no adapter.
    registry.AddKey(path);
    return path;
  }
  void Adapter(const std::u16string& instanceId, std::uint32_t characteristics) {
    std::u16string path = Add();
    registry.SetString(path, u"NetCfgInstanceId", instanceId);
    registry.SetDword(path, u"Characteristics", characteristics);
  }
};

// Addresses compare byte by byte from the left, so 9f:ff:ff:ff:ff:ff comes before
// a0:00:00:00:00:00. An address of all zeros takes part like any other, equal ones do no harm, and
// no candidates give an empty text in both forms.
TEST(SelectMinMac, ChoosesTheSmallestAddressInBothForms) {
  struct Case {
    std::vector<MacAddress> candidates;
    std::string plain, colon;
  };
  const Case cases[] = {
      {{}, "", ""},
      {{{0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e}}, "001a2b3c4d5e", "00:1a:2b:3c:4d:5e"},
      {{{0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e}, {0x00, 0x0f, 0xff, 0xff, 0xff, 0xff}},
       "000fffffffff", "00:0f:ff:ff:ff:ff"},
      {{{0xa0, 0, 0, 0, 0, 0}, {0x9f, 0xff, 0xff, 0xff, 0xff, 0xff}}, "9fffffffffff", "9f:ff:ff:ff:ff:ff"},
      {{{0x12, 0x34, 0x56, 0x78, 0x9a, 0xbc}, {0, 0, 0, 0, 0, 0}, {0x01, 0, 0, 0, 0, 0}},
       "000000000000", "00:00:00:00:00:00"},
      {{{0xfe, 0x80, 0x81, 0xc0, 0xff, 0x90}, {0xfe, 0x80, 0x81, 0xc0, 0xff, 0x90}},
       "fe8081c0ff90", "fe:80:81:c0:ff:90"},
      {{{0xff, 0xff, 0xff, 0xff, 0xff, 0xff}, {0x80, 0xff, 0xff, 0xff, 0xff, 0xfe}},
       "80fffffffffe", "80:ff:ff:ff:ff:fe"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SelectMinMac(c.candidates, false), c.plain);
    EXPECT_EQ(SelectMinMac(c.candidates, true), c.colon);
  }
}

TEST(CollectPhysicalMacs, KeepsOnlyNamedSixByteAdaptersMarkedPhysical) {
  fake::FakePlatform fp;
  Platform p = fp.platform();
  ClassEntries entries{fp.registry};
  entries.Add();  // no NetCfgInstanceId at all
  std::u16string tooLong = entries.Add();
  fp.registry.SetString(tooLong, u"NetCfgInstanceId", std::u16string(600, u'x'));  // 1202 bytes
  fp.registry.SetDword(tooLong, u"Characteristics", 4);
  entries.Adapter(u"{A}", 4);
  entries.Adapter(u"{B}", 4);
  entries.Adapter(u"{C}", 4);
  entries.Adapter(u"{D}", 0x84);
  entries.Adapter(u"{E}", 0x1);
  entries.Adapter(u"{F}", 4);

  fp.adapters.Add(std::string("lo"), {});
  fp.adapters.Add(std::string("{A}"), {0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e});
  fp.adapters.Add(std::string("{B}"), {1, 2, 3, 4, 5, 6, 7, 8});  // 8-byte address
  fp.adapters.Add(std::string("{c}"), {9, 9, 9, 9, 9, 9});        // case differs from the entry
  fp.adapters.Add(std::nullopt, {7, 7, 7, 7, 7, 7});              // no name
  fp.adapters.Add(std::string("{D}"), {0xa0, 0, 0, 0, 0, 1});
  fp.adapters.Add(std::string("{E}"), {0, 0, 0, 0, 0, 1});        // not physical
  fp.adapters.Add(std::string("{Z}"), {0, 0, 0, 0, 0, 2});        // no entry
  fp.adapters.Add(std::string("{F}"), {0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e});  // same address again

  std::vector<MacAddress> expected = {
      {0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e}, {0xa0, 0, 0, 0, 0, 1}, {0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e}};
  EXPECT_EQ(CollectPhysicalMacs(p), expected);
  EXPECT_EQ(fp.adapters.lastFamily, 0u);
  EXPECT_EQ(fp.adapters.lastFlags, 0x10u);
  EXPECT_EQ(fp.adapters.offered, std::vector<std::uint32_t>{15000});
  EXPECT_EQ(fp.registry.OpenKeys(), 0u);
}

TEST(CollectPhysicalMacs, BufferRuleAndFailures) {
  struct Case {
    const char* what;
    std::vector<std::uint32_t> failCodes;  // answers of the first calls
    std::uint32_t paddingBytes;
    std::size_t found;
    std::size_t calls;
  };
  const Case cases[] = {
      {"three overflows leave nothing", {111, 111, 111}, 0, 0, 3},
      {"two overflows, then success", {111, 111}, 0, 1, 3},
      {"a list larger than the first guess", {}, 20000, 1, 2},
      {"another error leaves nothing", {232}, 0, 0, 1},
  };
  for (const auto& c : cases) {
    fake::FakePlatform fp;
    Platform p = fp.platform();
    ClassEntries{fp.registry}.Adapter(u"{A}", 4);
    fp.adapters.Add(std::string("{A}"), {1, 2, 3, 4, 5, 6});
    fp.adapters.paddingBytes = c.paddingBytes;
    for (std::size_t i = 0; i < c.failCodes.size(); ++i) {
      fp.adapters.failures.FailNth("GetAdaptersAddresses", static_cast<int>(i + 1), c.failCodes[i]);
    }
    EXPECT_EQ(CollectPhysicalMacs(p).size(), c.found) << c.what;
    ASSERT_EQ(fp.adapters.offered.size(), c.calls) << c.what;
    EXPECT_EQ(fp.adapters.offered[0], 15000u) << c.what;
    if (c.paddingBytes != 0) {
      EXPECT_EQ(fp.adapters.offered[1], fp.adapters.RequiredBytes()) << c.what;
    }
  }
}

TEST(GetAdapterCharacteristics, RegistryFailuresGiveZeroOrSkipTheSubkey) {
  fake::FakePlatform fp;
  Platform p = fp.platform();
  EXPECT_EQ(GetAdapterCharacteristics(p, u"{A}"), 0u);  // no class key

  ClassEntries entries{fp.registry};
  std::u16string denied = entries.Add();
  fp.registry.SetString(denied, u"NetCfgInstanceId", u"{A}");
  fp.registry.SetDword(denied, u"Characteristics", 0x4);
  // This entry carries the name {A} and the value 0x4, so a result of 0x4 below would mean it had
  // been read. 0x24 shows that the search went on to the later entry.
  fp.registry.DenyAccess(denied);
  std::u16string noValue = entries.Add();
  fp.registry.SetString(noValue, u"NetCfgInstanceId", u"{B}");
  entries.Adapter(u"{A}", 0x24);

  EXPECT_EQ(GetAdapterCharacteristics(p, u"{A}"), 0x24u);  // the denied entry is passed over
  EXPECT_EQ(GetAdapterCharacteristics(p, u"{B}"), 0u);     // matched, but no Characteristics
  EXPECT_EQ(GetAdapterCharacteristics(p, u"{A"), 0u);      // names match whole, not by prefix
  // Holds after the denied, the incomplete and the matching entries alike: each key that was
  // opened is closed again.
  EXPECT_EQ(fp.registry.OpenKeys(), 0u);
}

TEST(CollectPhysicalMacs, AdapterNamesWidenAsUtf8) {
  fake::FakePlatform fp;
  Platform p = fp.platform();
  ClassEntries{fp.registry}.Adapter(u"{\u00e9}", 4);
  fp.adapters.Add(std::string("{\xc3\xa9}"), {1, 1, 1, 1, 1, 1});  // UTF-8 e-acute
  fp.adapters.Add(std::string("{\xe9}"), {2, 2, 2, 2, 2, 2});      // Windows-1252 e-acute
  EXPECT_EQ(CollectPhysicalMacs(p), (std::vector<MacAddress>{{1, 1, 1, 1, 1, 1}}));
}

TEST(GetMinMacAddress, PushesThePlainSmallestOrAnEmptyText) {
  fake::FakePlatform fp;
  Platform p = fp.platform();
  testing::TestHost host(p, fp.heap);
  host.Push(u"sentinel");
  fp.adapters.Add(std::string("{A}"), {0xa0, 0, 0, 0, 0, 0});
  fp.adapters.Add(std::string("{B}"), {0x9f, 0xff, 0xff, 0xff, 0xff, 0xab});
  // The adapters are there but no registry entry names them, so none counts. That is an empty text
  // and not an error, with the stack below intact.
  EXPECT_EQ(host.Call(exports::GetMinMacAddress, {}), (std::vector<std::u16string>{u"", u"sentinel"}));

  // The call above handed back the sentinel with its result, so it has to be pushed again.
  host.Push(u"sentinel");
  ClassEntries entries{fp.registry};
  entries.Adapter(u"{A}", 4);
  entries.Adapter(u"{B}", 4);
  EXPECT_EQ(host.Call(exports::GetMinMacAddress, {}), (std::vector<std::u16string>{u"9fffffffffab", u"sentinel"}));
  EXPECT_EQ(fp.heap.Live(), 0u);
}

TEST(GetMinMacAddress, OutOfMemoryPushesTheEmptyText) {
  fake::FakePlatform fp;
  Platform p = fp.platform();
  testing::TestHost host(p, fp.heap);
  // Long enough that the usual string types cannot keep it inside the object, so copying or
  // widening it has to allocate.
  const std::u16string name = u"{00000001-0000-0000-0000-4E6574446576}";
  fp.adapters.Add(std::string(name.begin(), name.end()), {0xa0, 0, 0, 0, 0, 1});
  ClassEntries{fp.registry}.Adapter(name, 4);
  // The allocations while adapters are listed and matched: whichever runs out, the script
  // gets "" and the stack below is untouched.
  for (int nth : {1, 2, 3, 5}) {
    // Pushed before the failure is armed, so the count of allocations starts with the export.
    host.Push(u"sentinel");
    testing::FailingAllocation failing(nth);
    host.Run(exports::GetMinMacAddress);
    // If the chosen allocation were not reached, the round would prove nothing, so that is checked
    // before the result.
    ASSERT_TRUE(failing.Hit()) << nth;
    EXPECT_EQ(host.Drain(), (std::vector<std::u16string>{u"", u"sentinel"})) << nth;
  }
  host.Push(u"sentinel");
  // With memory back, the same call finds the address, so the failed rounds left nothing behind
  // that spoils a later one.
  EXPECT_EQ(host.Call(exports::GetMinMacAddress, {}), (std::vector<std::u16string>{u"a00000000001", u"sentinel"}));
  EXPECT_EQ(fp.heap.Live(), 0u);
}

}  // namespace
}  // namespace quillet
