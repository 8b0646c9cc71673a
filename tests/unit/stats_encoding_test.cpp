#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "identity/mac.h"
#include "report_format/md5.h"
#include "platform/fake/fake_platform.h"
#include "stats/encoding.h"
#include "gunzip.h"

namespace quillet {
namespace {

class ReportEncoding : public ::testing::Test {
 protected:
  void SetUp() override {
    fp.time.SetUnixMillis(1700000000000);
    fp.time.tick = 5000;
  }
  std::string Id() { return clock.NextId(p, "ABorPE1e"); }
  fake::FakePlatform fp;
  Platform p = fp.platform();
  SequenceClock clock;
};

TEST_F(ReportEncoding, SequenceIdsCountWithinAMillisecondAndNeverReset) {
  EXPECT_EQ(Id(), "ABorPE1e_1700000000000000000");
  EXPECT_EQ(Id(), "ABorPE1e_1700000000000000001");
  fp.time.tick += 1;
  EXPECT_EQ(Id(), "ABorPE1e_1700000000001000001");
  fp.time.tick += 250;
  EXPECT_EQ(Id(), "ABorPE1e_1700000000251000001");
  EXPECT_EQ(Id(), "ABorPE1e_1700000000251000002");
}

TEST_F(ReportEncoding, CounterRollsOverIntoALaterMillisecond) {
  std::string id;
  for (int i = 0; i <= 999999; ++i) id = Id();
  EXPECT_EQ(id, "ABorPE1e_1700000000000999999");
  fp.time.tickStep = 1;  // the clock moves only while the id waits for it
  EXPECT_EQ(Id(), "ABorPE1e_1700000000001000000");
  fp.time.tickStep = 0;
  EXPECT_EQ(Id(), "ABorPE1e_1700000000002000000");  // a new millisecond keeps the counter
}

TEST_F(ReportEncoding, ClockFollowsTheTickCountFromTheFirstReading) {
  fp.time.tick = 0xFFFFFFF0u;
  EXPECT_EQ(clock.Millis(p), 1700000000000);
  fp.time.SetUnixMillis(1800000000000);  // a later change of the system time is not seen
  fp.time.tick = 0x10;                   // the tick count wrapped
  EXPECT_EQ(clock.Millis(p), 1700000000032);
  EXPECT_EQ(fp.time.fileTimeReads, 1);
}

TEST(MacTag, UrlSafeEightCharacters) {
  const std::pair<MacAddress, std::string> cases[] = {
      {{0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e}, "ABorPE1e"},
      {{0xff, 0xff, 0xff, 0xff, 0xff, 0xff}, "________"},
      {{0xf8, 0xfb, 0xef, 0x00, 0x00, 0x00}, "-PvvAAAA"},
      {{0xfb, 0xff, 0xff, 0xfb, 0xff, 0xbf}, "-___-_-_"},
      {{0, 0, 0, 0, 0, 0}, "AAAAAAAA"},
  };
  for (const auto& c : cases) EXPECT_EQ(MacTag(c.first), c.second);
}

TEST(ReportChecksum, TailOfTheDigest) {
  const std::string suffix = ChecksumSuffix();
  ASSERT_EQ(suffix.size(), 11u);
  std::string id = "7598b725a578ee13656d280b6520f326";
  std::string seq = "ABorPE1e_1700000000000000000";
  std::string chk = ReportChecksum("appkeyABC", id, seq);
  EXPECT_EQ(chk, Md5Hex("appkeyABC" + id + seq + suffix).substr(24));
  ASSERT_EQ(chk.size(), 8u);
  EXPECT_EQ(chk.find_first_not_of("0123456789abcdef"), std::string::npos);
  if (suffix == "Qu1ll3tStat") {
    EXPECT_EQ(chk, "b515ba90");  // worked out apart from this code, for the default suffix
  }
}

// Texts are widened from the ANSI code page and not percent-encoded. Empty values keep their
// parameter names.
TEST(BuildReportUrl, QueryLayoutWithAnsiTexts) {
  fake::FakeText text;
  EXPECT_EQ(BuildReportUrl(text, "http://127.0.0.1:8080/r", "k\xe9y", "0123", "ABorPE1e_1", "89abcdef"),
            u"http://127.0.0.1:8080/r?app=k\u00e9y&uuid=0123&vno=ABorPE1e_1&chk=89abcdef&zip=gzip");
  EXPECT_EQ(BuildReportUrl(text, "", "", "", "", ""), u"?app=&uuid=&vno=&chk=&zip=gzip");
}

// Decodes with Python's gzip module as an independent check. Where a step is seen to fail, it
// returns a message instead of data, so the caller's comparison shows the reason.
std::string PythonGunzip(const std::vector<std::uint8_t>& gz) {
  // A writable array, because mkstemp replaces the X characters in place.
  char path[] = "/tmp/quillet_gzip_XXXXXX";
  int fd = mkstemp(path);
  if (fd < 0) return "mkstemp failed";
  FILE* f = fdopen(fd, "wb");
  std::fwrite(gz.data(), 1, gz.size(), f);
  // Closing flushes the bytes to disk before Python opens the file.
  std::fclose(f);
  std::string cmd = std::string("timeout 30 python3 -c \"import gzip,sys; "
                                "sys.stdout.buffer.write(gzip.decompress(open(sys.argv[1],'rb').read()))\" ") +
                    path;
  std::string out;
  if (FILE* pipe = popen(cmd.c_str(), "r")) {
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, n);
    if (pclose(pipe) != 0) out = "python3 failed";
  }
  std::remove(path);
  return out;
}

TEST(GzipCompress, StreamsDecodeBackToTheInput) {
  std::string big;
  unsigned state = 12345;
  // 49252 bytes from a fixed seed: repeatable, yet hard to compress, so the output grows along
  // with the input. Bits 16 and up are used because the low bits of such a generator repeat
  // quickly.
  while (big.size() < 3 * 16384 + 100) {  // several input pieces and output growths
    state = state * 1103515245u + 12345u;
    big += static_cast<char>(state >> 16);
  }
  const std::string inputs[] = {
      "lt=install`tm=1700000000`uuid=7598b725a578ee13656d280b6520f326`re_type=2`op_type=1`task_id=t",
      std::string(16384, 'a'),
      big,
  };
  for (const auto& in : inputs) {
    std::vector<std::uint8_t> gz;
    ASSERT_EQ(GzipCompress(in.data(), in.size(), gz), 0);
    // A gzip stream has at least a 10-byte header and an 8-byte trailer.
    ASSERT_GE(gz.size(), 18u);
    EXPECT_EQ(gz[0], 0x1f);
    EXPECT_EQ(gz[1], 0x8b);
    EXPECT_EQ(gz[2], 8);  // deflate
    EXPECT_EQ(testing_support::Gunzip(gz), in);
    EXPECT_EQ(PythonGunzip(gz), in);
  }
}

TEST(GzipStreams, OneCompressorGivesEveryStreamAsAFreshOneDoes) {
  std::string big;
  unsigned state = 777;
  while (big.size() < 2 * 16384 + 7) {
    state = state * 1103515245u + 12345u;
    big += static_cast<char>(state >> 16);
  }
  const std::string inputs[] = {"lt=install`tm=1`re_type=2", big, "", "lt=install`tm=1`re_type=2", big};
  GzipStreams streams;
  for (int round = 0; round < 2; ++round) {
    for (const auto& in : inputs) {
      std::vector<std::uint8_t> kept, fresh;
      ASSERT_EQ(streams.Compress(in.data(), in.size(), kept), 0);
      ASSERT_EQ(GzipCompress(in.data(), in.size(), fresh), 0);
      EXPECT_EQ(kept, fresh) << in.size();
      EXPECT_EQ(testing_support::Gunzip(kept), in);
    }
    streams.Release();  // and it starts again on the next stream
  }
}

// The 20 bytes are 10 of header, 2 of empty final block and 8 of trailer. The old contents {1, 2,
// 3} are replaced, not appended to, and a null pointer is accepted with size 0.
TEST(GzipCompress, EmptyInputIsACompleteTwentyByteStream) {
  std::vector<std::uint8_t> gz = {1, 2, 3};
  ASSERT_EQ(GzipCompress(nullptr, 0, gz), 0);
  ASSERT_EQ(gz.size(), 20u);
  EXPECT_EQ(gz[0], 0x1f);
  EXPECT_EQ(gz[1], 0x8b);
  // The empty final block, then CRC-32 0 and length 0.
  EXPECT_EQ(std::vector<std::uint8_t>(gz.begin() + 10, gz.end()),
            (std::vector<std::uint8_t>{0x03, 0x00, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(testing_support::Gunzip(gz), "");
  EXPECT_EQ(PythonGunzip(gz), "");
}

}  // namespace
}  // namespace quillet
