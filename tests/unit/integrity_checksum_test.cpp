#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "integrity/checksum.h"
#include "platform/fake/fake_platform.h"
#include "support/test_host.h"

namespace quillet {
namespace {

// A million 'a' characters is a well-known hash test message, so its digests can stand in the
// tests as literals.
const std::string kMillionA(1000000, 'a');

// The CRC-32 the way the table describes it, one 1024-byte block at a time with the value
// inverted at both ends of each block: what the zlib-based computation must equal.
std::string ReferenceCrcText(const std::string& bytes) {
  // Byte table for the reflected CRC-32, which takes the lowest bit of each byte first.
  std::uint32_t table[256];
  for (std::uint32_t n = 0; n < 256; ++n) {
    std::uint32_t c = n;
    // One step per bit: the polynomial is mixed in when the bit shifted out is 1. For n = 128
    // seven shifts bring c to 1, and the eighth gives 0xEDB88320.
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[n] = c;
  }
  // Stays 0 for empty input, because the block loop never runs; the text is then "0", not eight
  // zeros.
  std::uint32_t value = 0;
  for (std::size_t at = 0; at < bytes.size(); at += 1024) {
    // The first inversion turns 0 into the usual 0xFFFFFFFF start. In later blocks it undoes the
    // inversion that closed the block before, so the result is the plain CRC-32 of all the bytes.
    value = ~value;
    for (std::size_t i = at; i < bytes.size() && i < at + 1024; ++i)
      value = (value >> 8) ^ table[(value ^ static_cast<std::uint8_t>(bytes[i])) & 0xFF];
    value = ~value;
  }
  // Eight hex digits at most, plus the terminator. "%x" writes lower case without leading zeros,
  // the same form as the expected texts in the tests.
  char text[9];
  std::snprintf(text, sizeof text, "%x", value);
  return text;
}

// Each checker is a new process: the kept context belongs to its fake.
struct Checker {
  Checker() { ProcessHashContext().ResetForTests(); }
  // A destructor's body runs before the members are destroyed, so the shared context is reset
  // while fp, which it came from, still exists.
  ~Checker() { ProcessHashContext().ResetForTests(); }
  fake::FakePlatform fp;
  // Must stay below fp: members are initialised in declaration order, and this one is built from
  // fp.
  Platform platform = fp.platform();

  std::u16string Check(const std::u16string& path, const std::u16string& expected, const std::u16string& selector) {
    testing::TestHost host(platform, fp.heap);
    // Lies under the three arguments. Finding exactly the result and this value afterwards shows
    // that the call popped three strings and pushed one.
    host.Push(u"sentinel");
    auto left = host.Call(exports::FileContentCheckSumChecker, {path, expected, selector});
    EXPECT_EQ(left.size(), 2u);
    EXPECT_EQ(left.back(), u"sentinel");
    return left.empty() ? u"" : left.front();
  }
};

// One call of the checker: the file's content, the two texts passed with its path, and the answer
// expected on the stack.
struct CheckCase {
  const char* content;
  std::u16string expected;
  std::u16string selector;
  std::u16string result;
};

TEST(FileContentCheckSumChecker, KindsCasesAndMismatches) {
  const CheckCase cases[] = {
      {"", u"d41d8cd98f00b204e9800998ecf8427e", u"0", u"1"},
      {"", u"da39a3ee5e6b4b0d3255bfef95601890afd80709", u"1", u"1"},
      {"", u"0", u"2", u"1"},
      {"", u"00000000", u"2", u"0"},
      {"123456789", u"25f9e794323b453885f5181f1b624d0b", u"0", u"1"},
      {"123456789", u"25F9E794323B453885F5181F1B624D0B", u"0", u"1"},
      {"123456789", u"25f9e794323b453885f5181f1b624d0c", u"0", u"0"},
      {"123456789", u"25f9e794323b453885f5181f1b624d0", u"0", u"0"},
      {"123456789", u"f7c3bc1d808e04732adf679965ccc34ca7ae3441", u"1", u"1"},
      {"123456789", u"F7C3BC1D808E04732ADF679965CCC34CA7AE3441", u"1", u"1"},
      {"123456789", u"25f9e794323b453885f5181f1b624d0b", u"1", u"0"},
      {"123456789", u"cbf43926", u"2", u"1"},
      {"123456789", u"CBF43926", u"2", u"1"},
      {"123456789", u" cbf43926", u"2", u"0"},
      {"123456789", u"cbf43926 ", u"2", u"0"},
      {"123456789", u"0xcbf43926", u"2", u"0"},
      {"123456789", u"cbf43927", u"2", u"0"},
      {"123456789", u"cbf43926", u"0x2", u"1"},  // myatoi reads 0x2 as 2
      {"62", u"12d20a", u"2", u"1"},  // no leading zeros
      {"62", u"0012d20a", u"2", u"0"},
      {"62", u"12D20A", u"2", u"1"},
      {"", u"e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855", u"3", u"1"},
      {"123456789", u"15e2b0d3c33891ebb0f1ef609ec419420c20e320ce94c65fbc8c3312448eb225", u"3", u"1"},
      {"123456789", u"15E2B0D3C33891EBB0F1EF609EC419420C20E320CE94C65FBC8C3312448EB225", u"3", u"1"},
      {"123456789", u"15e2b0d3c33891ebb0f1ef609ec419420c20e320ce94c65fbc8c3312448eb22", u"3", u"0"},
      {"123456789", u"f7c3bc1d808e04732adf679965ccc34ca7ae3441", u"3", u"0"},
  };
  for (const auto& c : cases) {
    Checker k;
    k.fp.files.Put(u"C:\\f.bin", c.content);
    EXPECT_EQ(k.Check(u"C:\\f.bin", c.expected, c.selector), c.result)
        << "'" << c.content << "' selector " << std::string(c.selector.begin(), c.selector.end()) << " expected "
        << std::string(c.expected.begin(), c.expected.end());
    EXPECT_EQ(k.fp.files.OpenHandles(), 0);
    EXPECT_LE(k.fp.hashing.LiveContexts(), 1u);  // the kept one
    EXPECT_EQ(k.fp.hashing.LiveHashes(), 0u);
    EXPECT_EQ(k.fp.heap.Live(), 0u);
  }
}

TEST(FileContentCheckSumChecker, UnknownSelectorsLeaveTheFileAlone) {
  for (std::u16string selector : {u"4", u"-1", u"abc2", u""}) {
    Checker k;
    k.fp.files.Put(u"C:\\f.bin", "");
    // "abc2" and "" read as 0 (MD5): the empty file's MD5 matches, the file is read.
    bool readsAsMd5 = selector == u"abc2" || selector.empty();
    EXPECT_EQ(k.Check(u"C:\\f.bin", u"d41d8cd98f00b204e9800998ecf8427e", selector), readsAsMd5 ? u"1" : u"0");
    EXPECT_EQ(k.fp.files.Calls("OpenRead"), readsAsMd5 ? 1 : 0);
  }
}

TEST(FileContentCheckSumChecker, ManyBlocksAndShortReadsGiveTheWholeFilesChecksum) {
  std::string content = kMillionA + std::string(kChecksumBlockBytes + 77, '\x9c') + kMillionA;
  for (std::uint32_t limit : {0u, 1000u, 65537u}) {
    Checker k;
    k.fp.files.readLimit = limit;
    k.fp.files.Put(u"big", kMillionA);
    k.fp.files.Put(u"mixed", content);
    EXPECT_EQ(k.Check(u"big", u"7707d6ae4e027c70eea2a935c2296f21", u"0"), u"1");
    EXPECT_EQ(k.Check(u"big", u"34aa973cd4c4daa4f61eeb2bdbad27316534016f", u"1"), u"1");
    EXPECT_EQ(k.Check(u"big", u"dc25bfbc", u"2"), u"1");
    EXPECT_EQ(k.Check(u"big", u"cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0", u"3"), u"1");
    std::string crc = ReferenceCrcText(content);
    EXPECT_EQ(k.Check(u"mixed", std::u16string(crc.begin(), crc.end()), u"2"), u"1") << limit;
  }
}

TEST(FileContentCheckSumChecker, MissingOrLockedFilesGiveZero) {
  Checker k;
  k.fp.files.HoldOpen(u"C:\\locked.bin");
  for (std::u16string selector : {u"0", u"1", u"2", u"3"}) {
    EXPECT_EQ(k.Check(u"C:\\missing.bin", u"0", selector), u"0");
    EXPECT_EQ(k.Check(u"C:\\locked.bin", u"0", selector), u"0");  // CRC "0" would match its empty content
  }
}

TEST(FileContentCheckSumChecker, APathLongerThan260IsRefusedAndALongExpectedTextIsCut) {
  Checker k;
  // Three characters for the drive and root plus 257 make 260, the longest path accepted.
  std::u16string at260 = u"C:\\" + std::u16string(257, u'p');
  k.fp.files.Put(at260, "123456789");
  EXPECT_EQ(k.Check(at260, u"cbf43926", u"2"), u"1");
  // One more character, or thousands: refused, never the file its first 260 name.
  for (std::size_t extra : {1, 140, 5000}) {
    EXPECT_EQ(k.Check(at260 + std::u16string(extra, u'p'), u"cbf43926", u"2"), u"0") << extra;
  }
  // The one open belongs to the 260-character path; the longer ones are turned down before any
  // file is opened.
  EXPECT_EQ(k.fp.files.Calls("OpenRead"), 1);
  // The expected text is cut to 511 units: read safely, and still no match.
  std::u16string expected = u"cbf43926" + std::u16string(700, u'x');
  // The text has 8 + 700 = 708 units. Cut to 511 it still carries 503 'x' after the right CRC, so
  // it differs.
  EXPECT_EQ(k.Check(at260, expected, u"2"), u"0");
  EXPECT_EQ(k.fp.files.OpenHandles(), 0);
}

TEST(FileContentCheckSumChecker, EmptyStackChecksTheEmptyPath) {
  Checker k;
  testing::TestHost host(k.platform, k.fp.heap);
  // With nothing to pop, the path is empty and the empty selector reads as MD5. The open is
  // attempted, fails, and one "0" is pushed.
  EXPECT_EQ(host.Call(exports::FileContentCheckSumChecker, {}), std::vector<std::u16string>{u"0"});
  EXPECT_EQ(k.fp.files.Calls("OpenRead"), 1);
}

// Reads what a computation wrote to its diagnostics stream.
struct Diagnostics {
  std::FILE* file = std::tmpfile();
  ~Diagnostics() { std::fclose(file); }
  std::string Text() {
    // A stream open for update needs a flush or a reposition between writing and reading; the
    // rewind then makes the read start at the first line written.
    std::fflush(file);
    std::rewind(file);
    std::string text;
    char buffer[512];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, n);
    return text;
  }
};

// One step made to fail, in the fake that fakeName picks, and the whole diagnostic output expected
// from it. An empty line means that the step fails without a message.
struct FailureCase {
  ChecksumKind kind;
  const char* fakeName;  // "files" or "hashing"
  const char* step;
  std::uint32_t code;
  const char* line;
};

TEST(FileChecksumText, EachFailedStepFailsWithItsLineAndReleasesEverything) {
  const FailureCase cases[] = {
      {ChecksumKind::Md5, "files", "OpenRead", 5, "Error opening file C:\\d\\f\xc3\xa9.bin\nError: 5\n"},
      {ChecksumKind::Crc32, "files", "OpenRead", 32, "Error opening file C:\\d\\f\xc3\xa9.bin\nError: 32\n"},
      {ChecksumKind::Sha1, "hashing", "AcquireContext", 0x80090016, "CryptAcquireContext failed: -2146893802\n"},
      {ChecksumKind::Md5, "hashing", "CreateHash", 0x80090008, ""},
      {ChecksumKind::Md5, "files", "Read", 23, "ReadFile failed: 23\n"},
      {ChecksumKind::Sha1, "hashing", "HashData", 0x80090002, "CryptHashData failed: -2146893822\n"},
      {ChecksumKind::Sha1, "hashing", "GetHashValue", 0x80090002, "CryptGetHashParam failed: -2146893822\n"},
      {ChecksumKind::Crc32, "files", "Read", 23, "ReadFile failed: 23\n"},
      {ChecksumKind::Sha256, "files", "Read", 23, "ReadFile failed: 23\n"},
      {ChecksumKind::Sha256, "hashing", "OpenSha256", 0xC0000017, "BCryptCreateHash failed: -1073741801\n"},
      {ChecksumKind::Sha256, "hashing", "Sha256Data", 0xC0000008, "BCryptHashData failed: -1073741816\n"},
      {ChecksumKind::Sha256, "hashing", "Sha256Value", 0xC0000008, "BCryptFinishHash failed: -1073741816\n"},
  };
  for (const auto& c : cases) {
    fake::FakePlatform fp;
    fp.files.Put(u"C:\\d\\f\u00e9.bin", "some content");
    (std::string(c.fakeName) == "files" ? fp.files.failures : fp.hashing.failures).FailAlways(c.step, c.code);
    Diagnostics out;
    std::string text = "untouched";
    KeptContext context;
    // The system's providers, which the processor's instructions would otherwise stand in for.
    EXPECT_FALSE(FileChecksumText({fp.files, fp.hashing, context, fp.sync, fp.text, out.file, DigestRoute::System},
                                  c.kind, u"C:\\d\\f\u00e9.bin", text))
        << c.step;
    EXPECT_EQ(out.Text(), c.line) << c.step;
    EXPECT_EQ(fp.files.OpenHandles(), 0) << c.step;
    // The context is acquired once the file is open, and then kept.
    bool acquired = (c.kind == ChecksumKind::Md5 || c.kind == ChecksumKind::Sha1) &&
                    std::string(c.step) != "OpenRead" && std::string(c.step) != "AcquireContext";
    EXPECT_EQ(fp.hashing.LiveContexts(), acquired ? 1u : 0u) << c.step;
    EXPECT_EQ(fp.hashing.LiveHashes(), 0u) << c.step;
  }
}

// One context serves every checksum of the process, and the statistics' report checksums
// too; one that could not be acquired is tried again by the next call.
TEST(FileContentCheckSumChecker, OneKeptContextForTheProcess) {
  Checker k;
  k.fp.files.Put(u"C:\\f.bin", "abc");
  k.fp.hashing.failures.FailNth("AcquireContext", 1, 0x80090016);
  // The digest is the right one for "abc"; the "0" comes only from the failed acquisition.
  EXPECT_EQ(k.Check(u"C:\\f.bin", u"900150983cd24fb0d6963f7d28e17f72", u"0"), u"0");
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(k.Check(u"C:\\f.bin", u"900150983cd24fb0d6963f7d28e17f72", u"0"), u"1");
    EXPECT_EQ(k.Check(u"C:\\f.bin", u"a9993e364706816aba3e25717850c26c9cd0d89d", u"1"), u"1");
  }
  // One failed attempt and one successful one. The first call in the loop acquires the context,
  // and the other five reuse it.
  EXPECT_EQ(k.fp.hashing.failures.Calls("AcquireContext"), 2);
  EXPECT_EQ(k.fp.hashing.LiveContexts(), 1u);
  EXPECT_EQ(k.fp.hashing.LiveHashes(), 0u);
  EXPECT_EQ(ProcessHashContext().Get(k.fp.hashing, k.fp.sync), 0x1001u);
}

TEST(FileChecksumText, ASecondReadFailureEndsTheCrcToo) {
  fake::FakePlatform fp;
  // Splits the nine bytes into reads of 4, 4 and 1, so the failing second read comes after part of
  // the CRC has been computed. That partial value must not pass as a result.
  fp.files.readLimit = 4;
  fp.files.Put(u"f", "123456789");
  fp.files.failures.FailNth("Read", 2, 23);
  Diagnostics out;
  std::string text;
  KeptContext context;
  EXPECT_FALSE(FileChecksumText({fp.files, fp.hashing, context, fp.sync, fp.text, out.file}, ChecksumKind::Crc32,
                                u"f", text));
  EXPECT_EQ(out.Text(), "ReadFile failed: 23\n");
  EXPECT_EQ(fp.files.OpenHandles(), 0);
}

}  // namespace
}  // namespace quillet
