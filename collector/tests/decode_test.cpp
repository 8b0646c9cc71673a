#include "decode.h"

#include <gtest/gtest.h>

#include "report_format/form_format.h"
#include "wire.h"

namespace collector {
namespace {

using test::Gzip;
using test::Query;
using test::Record;
using test::Vno;

Decoded Decode(const std::string& query, const std::string& body) {
  return DecodeReport(query, body, DecodeLimits{});
}

TEST(DecodeReport, ReadsEveryFieldOfTheRecord) {
  Decoded d = Decode(Query(Vno(1)), Gzip(Record("op_type=2`pg=5`con_ids=5_7`con_1_id=5`con_2_id=7`task_id=t`k1=v1`k2=v2")));
  ASSERT_EQ(d.verdict, Verdict::Stored) << d.reason;
  const ReportRow& r = d.row;
  EXPECT_EQ(r.lt, "install");
  EXPECT_EQ(r.tm, 1767400000);
  EXPECT_EQ(r.uuid, test::MachineId());
  EXPECT_EQ(r.ver, "1.2.3");
  EXPECT_EQ(r.pro_id, 42);
  EXPECT_EQ(r.os, "10,0,19045");
  EXPECT_EQ(r.resolution, "1920 x 1080");
  EXPECT_EQ(r.mac, test::kMac);
  EXPECT_EQ(r.channel_info, "web");
  EXPECT_EQ(r.re_type, 2);
  EXPECT_EQ(r.op_type, 2);
  EXPECT_EQ(r.pg, 5);
  EXPECT_EQ(r.con_ids, "5_7");
  EXPECT_EQ(r.con_1_id, 5);
  EXPECT_EQ(r.con_2_id, 7);
  EXPECT_FALSE(r.con_3_id);
  EXPECT_EQ(r.task_id, "t");
  EXPECT_EQ(r.extra, "k1=v1`k2=v2");
  EXPECT_EQ(r.app, "quillet-test");
  EXPECT_EQ(r.vno, Vno(1));
}

TEST(DecodeReport, ContentCountsAndTheExtraText) {
  struct Case {
    std::string events;
    std::optional<std::int64_t> pg, c3;
    std::optional<std::string> extra;
  } cases[] = {
      {"op_type=4294967295`task_id=", std::nullopt, std::nullopt, std::nullopt},
      {"op_type=1`pg=1`con_ids=1_2_3`con_1_id=1`con_2_id=2`con_3_id=3`task_id=x", 1, 3, std::nullopt},
      {"op_type=1`task_id=x`lang=1033", std::nullopt, std::nullopt, "lang=1033"},
      {"op_type=1`task_id=x`no key here", std::nullopt, std::nullopt, "no key here"},
  };
  for (const Case& c : cases) {
    Decoded d = Decode(Query(Vno(1)), Gzip(Record(c.events)));
    ASSERT_EQ(d.verdict, Verdict::Stored) << c.events << ": " << d.reason;
    EXPECT_EQ(d.row.pg, c.pg) << c.events;
    EXPECT_EQ(d.row.con_3_id, c.c3) << c.events;
    EXPECT_EQ(d.row.extra, c.extra) << c.events;
  }
}

TEST(DecodeReport, RefusesWithTheAnswerTheSenderReads) {
  std::string body = Gzip(Record());
  std::string bomb = Gzip(std::string(70 * 1024, 'a'));
  std::string good = Query(Vno(1));
  struct Case {
    const char* what;
    std::string query, body;
    Verdict verdict;
  } cases[] = {
      {"another suffix", Query(Vno(1), "Xu1ll3tStat"), body, Verdict::BadChecksum},
      {"no checksum", "app=quillet-test&uuid=" + test::MachineId() + "&vno=" + Vno(1) + "&zip=gzip", body,
       Verdict::BadChecksum},
      {"an unknown query field", good + "&x=1", body, Verdict::BadChecksum},
      {"a field twice", good + "&app=quillet-test", body, Verdict::BadChecksum},
      {"a cut body", good, body.substr(0, body.size() - 5), Verdict::BadBody},
      {"bytes after the stream", good, body + "x", Verdict::BadBody},
      {"not gzip", good, "lt=install", Verdict::BadBody},
      {"an empty body", good, "", Verdict::BadBody},
      {"a bomb", good, bomb, Verdict::BadBody},
      {"zip is not gzip", good.substr(0, good.size() - 4) + "none", body, Verdict::BadBody},
      {"fields out of order", good, Gzip("tm=1`lt=install" + Record().substr(Record().find("`uuid"))), Verdict::BadBody},
      {"task_id missing", good, Gzip(Record("op_type=1`pg=7`con_ids=7`con_1_id=7")), Verdict::BadBody},
      {"content ids that disagree", good, Gzip(Record("op_type=1`pg=7`con_ids=8`con_1_id=7`task_id=x")), Verdict::BadBody},
      {"a leading zero", good, Gzip(Record("op_type=01`task_id=x")), Verdict::BadBody},
      {"a number over 32 bits", good, Gzip(Record("op_type=4294967296`task_id=x")), Verdict::BadBody},
      {"re_type other than 2", good, Gzip([] { std::string r = Record(); return r.replace(r.find("re_type=2"), 9, "re_type=3"); }()), Verdict::BadBody},
      {"a trailing separator", good, Gzip(Record("op_type=1`task_id=x`")), Verdict::BadBody},
      {"a NUL byte", good, Gzip(Record(std::string("op_type=1`task_id=x\0y", 21))), Verdict::BadBody},
      {"a NUL in the application key", [] { std::string q = Query(Vno(1), test::kSuffix, std::string("a\0b", 3));
         return q.replace(0, 7, "app=a%00b"); }(), body, Verdict::BadBody},
      {"another machine's record", good, Gzip(Record("op_type=1`task_id=x", test::Md5("other"))), Verdict::BadBody},
  };
  for (const Case& c : cases) {
    Decoded d = Decode(c.query, c.body);
    EXPECT_EQ(d.verdict, c.verdict) << c.what << ": " << d.reason;
    EXPECT_FALSE(d.reason.empty()) << c.what;
  }
}

TEST(DecodeReport, QueryValuesAreUrlDecodedBeforeTheChecksum) {
  std::string app = "my app%";
  std::string raw = test::Query(Vno(1), test::kSuffix, app);
  raw.replace(raw.find("my app%"), 7, "my+app%25");
  Decoded d = Decode(raw, Gzip(Record()));
  ASSERT_EQ(d.verdict, Verdict::Stored) << d.reason;
  EXPECT_EQ(d.row.app, "my app%");
}

TEST(AsUtf8, KeepsUtf8AndReadsOtherBytesAsLatin1) {
  EXPECT_EQ(AsUtf8("caf\xc3\xa9"), "caf\xc3\xa9");
  EXPECT_EQ(AsUtf8("caf\xe9"), "caf\xc3\xa9");
  EXPECT_EQ(AsUtf8("\xed\xa0\x80"), "\xc3\xad\xc2\xa0\xc2\x80");  // an encoded surrogate is not UTF-8
  Decoded d = Decode(Query(Vno(1)), Gzip(Record("op_type=1`task_id=t\xe9t\xe9")));
  ASSERT_EQ(d.verdict, Verdict::Stored) << d.reason;
  EXPECT_EQ(d.row.task_id, "t\xc3\xa9t\xc3\xa9");
}

TEST(DecodeForm, UnscramblesTheBase64Body) {
  // "Hi!" combined with 0x5A is 12 33 7b, Base64 "EjN7"; "A" gives "Gw==".
  // The plug-in's own form body, read back: bytes above 0x7F are the characters of the same value.
  for (const std::u16string& text : {std::u16string(u"name=J\u00f6rg&x=1"), std::u16string(u"A"), std::u16string()}) {
    std::string utf8;
    for (char16_t c : text) utf8 += AsUtf8(std::string(1, static_cast<char>(c)));
    EXPECT_EQ(DecodeForm(quillet::FormBody(text)), utf8);
  }
  EXPECT_EQ(DecodeForm("\xb9w=="), std::nullopt);
  EXPECT_EQ(DecodeForm("EjN"), std::nullopt);
  EXPECT_EQ(DecodeForm("E=N7"), std::nullopt);
}

}  // namespace
}  // namespace collector

namespace collector {
namespace {

// The plug-in's encoder and the collector's decoder are held to each other: whatever the sender
// builds reads back as the values it was built from.
TEST(ReportFormat, WhatTheSenderBuildsDecodesToItsValues) {
  quillet::RecordFacts facts;
  facts.logType = "install";
  facts.machineId = quillet::MachineId("0a1b2c3d4e5f");
  facts.version = "2.0.1";
  facts.productId = -1;
  facts.osVersion = "10,0,19045";
  facts.resolution = "1024 x 768";
  facts.macText = "0a:1b:2c:3d:4e:5f";
  facts.channelInfo = "chan\xe9";
  struct Event {
    std::uint32_t op;
    int count;
    std::uint32_t c1, c2, c3;
    std::string task, more;
  } events[] = {
      {1, 0, 9, 9, 9, "", ""},
      {4294967295u, 1, 0, 0, 0, "t1", "lang=1033"},
      {2, 2, 5, 7, 0, "t2", ""},
      {3, 3, 4294967295u, 1, 2, "t`3", "a=1`b=2"},
      {5, 4, 1, 2, 3, "t4", ""},
  };
  int n = 0;
  for (const Event& e : events) {
    std::string record = quillet::RecordBase(facts, -5);
    quillet::AppendEventFields(record, e.op, e.task, e.count, e.c1, e.c2, e.c3, e.more);
    std::vector<std::uint8_t> gz;
    ASSERT_EQ(quillet::GzipCompress(record.data(), record.size(), gz), 0);
    std::string vno = quillet::SequenceId(quillet::MacTag({0x0a, 0x1b, 0x2c, 0x3d, 0x4e, 0x5f}), 1767400000123, n++);
    std::string query = quillet::ReportQuery("app key", facts.machineId, vno,
                                             quillet::ReportChecksum("app key", facts.machineId, vno));
    Decoded d = DecodeReport(query.substr(1), std::string(gz.begin(), gz.end()), DecodeLimits{});
    ASSERT_EQ(d.verdict, Verdict::Stored) << record << ": " << d.reason;
    const ReportRow& r = d.row;
    EXPECT_EQ(r.app, "app key");
    EXPECT_EQ(r.vno, vno);
    EXPECT_EQ(r.lt, facts.logType);
    EXPECT_EQ(r.tm, -5);
    EXPECT_EQ(r.uuid, facts.machineId);
    EXPECT_EQ(r.ver, facts.version);
    EXPECT_EQ(r.pro_id, 4294967295LL);
    EXPECT_EQ(r.os, facts.osVersion);
    EXPECT_EQ(r.resolution, facts.resolution);
    EXPECT_EQ(r.mac, facts.macText);
    EXPECT_EQ(r.channel_info, "chan\xc3\xa9");
    EXPECT_EQ(r.op_type, e.op);
    int count = e.count >= 1 && e.count <= 3 ? e.count : 0;
    EXPECT_EQ(r.pg, count ? std::optional<std::int64_t>(e.c1) : std::nullopt) << record;
    EXPECT_EQ(r.con_2_id, count >= 2 ? std::optional<std::int64_t>(e.c2) : std::nullopt) << record;
    EXPECT_EQ(r.con_3_id, count >= 3 ? std::optional<std::int64_t>(e.c3) : std::nullopt) << record;
    // A separator inside the task id cannot be told from the extra fields' own.
    std::string tail = e.task + (e.more.empty() ? "" : "`" + e.more);
    std::size_t cut = tail.find('`');
    EXPECT_EQ(r.task_id, tail.substr(0, cut)) << record;
    EXPECT_EQ(r.extra.value_or(""), cut == std::string::npos ? "" : tail.substr(cut + 1)) << record;
  }
}

}  // namespace
}  // namespace collector
