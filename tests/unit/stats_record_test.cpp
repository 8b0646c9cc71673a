#include <gtest/gtest.h>

#include <string>

#include "identity/mac.h"
#include "platform/fake/fake_platform.h"
#include "stats/record.h"

namespace quillet {
namespace {

// The fake finds files by full path, so this must match the path the code builds from the system
// folder.
const std::u16string kKernel = u"C:\\windows\\system32\\kernel32.dll";

// A machine with one physical adapter 00:1a:2b:3c:4d:5e, kernel32 10.0.18362.1350 and a
// 1920 x 1080 screen, at 2023-11-14 22:13:20.123 UTC.
struct Machine {
  fake::FakePlatform fp;
  Platform p = fp.platform();
  Machine() {
    fp.registry.SetString(std::u16string(kNetworkClassKey) + u"\\0000", u"NetCfgInstanceId", u"{A}");
    fp.registry.SetDword(std::u16string(kNetworkClassKey) + u"\\0000", u"Characteristics", 4);
    fp.adapters.Add(std::string("{A}"), {0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e});
    // 0x0409 is US English and 0x04b0 is the Unicode code page; together they select the string
    // block 040904b0.
    fp.systemInfo.SetFileVersion(kKernel, 0x0409, 0x04b0, u"10.0.18362.1350");
    fp.systemInfo.screenWidth = 1920;
    fp.systemInfo.screenHeight = 1080;
    fp.time.SetUnixMillis(1700000000123);
  }
};

StatsConfig ScriptSettings() {
  StatsConfig c;
  c.settings.reportUrl = "http://127.0.0.1:8000/report";
  c.settings.appKey = "key";
  c.settings.logType = "install";
  c.settings.productId = 42;
  c.settings.version = "1.2.3";
  c.settings.channelInfo = "web";
  return c;
}

TEST(StatsRecord, MachineFactsFromOneLookAtTheAdapters) {
  Machine m;
  MachineFacts facts = GatherMachineFacts(m.p);
  EXPECT_EQ(facts.osVersion, "10,0,18362");
  EXPECT_EQ(facts.resolution, "1920 x 1080");
  EXPECT_EQ(facts.machineId, "7598b725a578ee13656d280b6520f326");  // MD5 of "001A2B3C4D5E"
  EXPECT_EQ(facts.macText, "00:1a:2b:3c:4d:5e");
  EXPECT_EQ(facts.macTag, "ABorPE1e");
  EXPECT_EQ(m.fp.systemInfo.lastCsidl, 37);
  EXPECT_EQ(m.fp.adapters.offered.size(), 1u);
}

TEST(StatsRecord, ExactRecordsForEveryContentCount) {
  Machine m;
  StatsConfig config = ScriptSettings();
  config.machine = GatherMachineFacts(m.p);
  const std::string base =
      "lt=install`tm=1700000000`uuid=7598b725a578ee13656d280b6520f326`ver=1.2.3`pro_id=42`os=10,0,18362"
      "`resolution=1920 x 1080`mac=00:1a:2b:3c:4d:5e`channel_info=web`re_type=2";
  ASSERT_EQ(BuildStatsRecord(m.p, config), base);

  struct Case {
    int count;
    std::string moreFields, tail;
  };
  const Case cases[] = {
      {0, "", "`op_type=3`task_id=t9"},
      {1, "", "`op_type=3`pg=5`con_ids=5`con_1_id=5`task_id=t9"},
      {2, "", "`op_type=3`pg=5`con_ids=5_7`con_1_id=5`con_2_id=7`task_id=t9"},
      {3, "", "`op_type=3`pg=5`con_ids=5_7_4294967295`con_1_id=5`con_2_id=7`con_3_id=4294967295`task_id=t9"},
      {4, "", "`op_type=3`task_id=t9"},
      {-1, "", "`op_type=3`task_id=t9"},
      {2, "a=1`b=2", "`op_type=3`pg=5`con_ids=5_7`con_1_id=5`con_2_id=7`task_id=t9`a=1`b=2"},
  };
  for (const auto& c : cases) {
    std::string record = BuildStatsRecord(m.p, config);
    AppendEventFields(record, 3, "t9", c.count, 5, 7, 0xFFFFFFFFu, c.moreFields);
    EXPECT_EQ(record, base + c.tail) << "count " << c.count;
  }
}

TEST(StatsRecord, NegativeNumbersAreWrittenUnsigned) {
  Machine m;
  StatsConfig config;
  config.settings.productId = -1;
  std::string record = BuildStatsRecord(m.p, config);
  AppendEventFields(record, static_cast<std::uint32_t>(-1), "", 0, 0, 0, 0, "");
  EXPECT_EQ(record,
            "lt=`tm=1700000000`uuid=`ver=`pro_id=4294967295`os=`resolution=`mac=`channel_info=`re_type=2"
            "`op_type=4294967295`task_id=");
}

TEST(StatsRecord, NoPhysicalAdapterLeavesUuidAndMacEmpty) {
  Machine m;
  m.fp.adapters.list.clear();
  StatsConfig config = ScriptSettings();
  config.machine = GatherMachineFacts(m.p);
  EXPECT_EQ(config.machine.machineId, "");  // no digest of an empty text
  EXPECT_EQ(config.machine.macText, "");
  EXPECT_EQ(config.machine.macTag, "");
  std::string record = BuildStatsRecord(m.p, config);
  EXPECT_NE(record.find("`uuid=`ver="), std::string::npos);
  EXPECT_NE(record.find("`mac=`channel_info="), std::string::npos);
}

TEST(StatsRecord, TimeIsInWholeSeconds) {
  Machine m;
  StatsConfig config;
  m.fp.time.SetUnixMillis(1700000000999);
  std::string first = BuildStatsRecord(m.p, config);
  m.fp.time.SetUnixMillis(1700000000000);
  EXPECT_EQ(BuildStatsRecord(m.p, config), first);
  m.fp.time.SetUnixMillis(1700000001000);
  EXPECT_NE(BuildStatsRecord(m.p, config).find("`tm=1700000001`"), std::string::npos);
}

// Empty pieces are skipped. With three or more pieces left, the first three are joined by commas,
// so "..10..0...22000.1." gives "10,0,22000". With fewer, the text comes back unchanged, stray
// dots included.
TEST(ShapeOsVersion, PiecesBetweenDots) {
  const std::pair<std::u16string, std::u16string> cases[] = {
      {u"10.0.18362.1350", u"10,0,18362"},
      {u"6.1", u"6.1"},
      {u"6..1", u"6..1"},
      {u".6.1.", u".6.1."},
      {u"..10..0...22000.1.", u"10,0,22000"},
      {u"5.1.2600", u"5,1,2600"},
      {u"7", u"7"},
      {u"", u""},
  };
  for (const auto& c : cases) EXPECT_EQ(ShapeOsVersion(c.first), c.second);
}

TEST(StatsRecord, VersionResourceSteps) {
  struct Case {
    const char* what;
    void (*prepare)(Machine&);
    std::string osVersion;
  };
  const Case cases[] = {
      {"no translation: US English, code page 1252",
       [](Machine& m) {
         m.fp.systemInfo.files[kKernel].translation.clear();
         m.fp.systemInfo.files[kKernel].strings[u"\\StringFileInfo\\040904e4\\FileVersion"] = u"6.2.9200.1";
       },
       "6,2,9200"},
      {"translation shorter than 4 bytes",
       [](Machine& m) {
         m.fp.systemInfo.files[kKernel].translation = {0x07, 0x04};
         m.fp.systemInfo.files[kKernel].strings[u"\\StringFileInfo\\040904e4\\FileVersion"] = u"6.2";
       },
       "6.2"},
      {"root block refused", [](Machine& m) { m.fp.systemInfo.files[kKernel].rootAnswers = false; }, ""},
      {"no system folder", [](Machine& m) { m.fp.systemInfo.failures.FailAlways("GetFolderPath", 0x80004005); }, ""},
      {"no version block", [](Machine& m) { m.fp.systemInfo.failures.FailAlways("VersionInfoSize", 1812); }, ""},
      {"block not loaded", [](Machine& m) { m.fp.systemInfo.failures.FailAlways("VersionInfo", 5); }, ""},
      {"kernel32 elsewhere", [](Machine& m) { m.fp.systemInfo.systemFolder = u"D:\\sys"; }, ""},
      {"non-ASCII text in UTF-8",
       [](Machine& m) { m.fp.systemInfo.SetFileVersion(kKernel, 0x0409, 0x04b0, u"10.0 \u00df"); },
       "10.0 \xc3\x9f"},
  };
  for (const auto& c : cases) {
    Machine m;
    c.prepare(m);
    MachineFacts facts = GatherMachineFacts(m.p);
    EXPECT_EQ(facts.osVersion, c.osVersion) << c.what;
    EXPECT_EQ(facts.resolution, "1920 x 1080") << c.what;
  }
}

}  // namespace
}  // namespace quillet
