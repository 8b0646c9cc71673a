#include <gtest/gtest.h>

#include <string>

#include "integrity/stream_digest.h"
#include "platform/fake/fake_platform.h"

namespace quillet {
namespace {

const std::string kMillionA(1000000, 'a');
const std::string k56 = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";

// Each case is a new process: the kept context belongs to its fake.
struct Digester {
  explicit Digester(DigestRoute route) : tools{fp.hashing, context, fp.sync, route} {}
  fake::FakePlatform fp;
  KeptContext context;
  DigestTools tools;

  // The digest of `bytes` given in chunks of `chunk` bytes (0: all at once); "failed" when a step fails.
  std::string Hex(DigestKind kind, const std::string& bytes, std::size_t chunk = 0) {
    StreamDigest digest(tools);
    if (!digest.Begin(kind)) return "failed";
    std::size_t step = chunk == 0 ? bytes.size() + 1 : chunk;
    for (std::size_t at = 0; at < bytes.size(); at += step) {
      if (!digest.Update(bytes.data() + at, std::min(step, bytes.size() - at))) return "failed";
    }
    std::string hex;
    return digest.Finish(hex) ? hex : "failed";
  }
};

struct Vector {
  DigestKind kind;
  const std::string* bytes;
  const char* hex;
};

TEST(StreamDigest, KnownVectorsOnBothRoutesInAnyChunks) {
  const std::string empty, abc = "abc";
  const Vector vectors[] = {
      {DigestKind::Md5, &empty, "d41d8cd98f00b204e9800998ecf8427e"},
      {DigestKind::Md5, &abc, "900150983cd24fb0d6963f7d28e17f72"},
      {DigestKind::Md5, &kMillionA, "7707d6ae4e027c70eea2a935c2296f21"},
      {DigestKind::Sha1, &empty, "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
      {DigestKind::Sha1, &abc, "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {DigestKind::Sha1, &k56, "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
      {DigestKind::Sha1, &kMillionA, "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
      {DigestKind::Sha256, &empty, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {DigestKind::Sha256, &abc, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {DigestKind::Sha256, &k56, "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {DigestKind::Sha256, &kMillionA, "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (DigestRoute route : {DigestRoute::Fastest, DigestRoute::System}) {
    for (const Vector& v : vectors) {
      for (std::size_t chunk : {0, 1, 63, 64, 65, 4099}) {
        if (chunk == 1 && v.bytes->size() > 1000) continue;
        Digester d(route);
        EXPECT_EQ(d.Hex(v.kind, *v.bytes, chunk), v.hex)
            << "route " << static_cast<int>(route) << " kind " << static_cast<int>(v.kind) << " chunk " << chunk;
        EXPECT_EQ(d.fp.hashing.LiveHashes(), 0u);
      }
    }
  }
}

// The padding takes one block or two depending on the bytes left short of a block: every length
// around those edges, in uneven chunks, against the provider.
TEST(StreamDigest, InstructionsEqualTheProviderAtEveryLengthAroundTheBlockEdges) {
  if (CpuShaInstructions().sha256 == nullptr) GTEST_SKIP() << "this processor has no SHA instructions";
  Digester fast(DigestRoute::Fastest), system(DigestRoute::System);
  std::string bytes;
  for (std::size_t length = 0; length <= 300; ++length) {
    for (DigestKind kind : {DigestKind::Sha1, DigestKind::Sha256}) {
      std::string expected = system.Hex(kind, bytes);
      ASSERT_EQ(expected.size(), 2 * DigestBytes(kind));
      EXPECT_EQ(fast.Hex(kind, bytes), expected) << length;
      EXPECT_EQ(fast.Hex(kind, bytes, 1 + length % 70), expected) << length;
    }
    bytes += static_cast<char>(length * 37 + 11);
  }
  EXPECT_EQ(fast.fp.hashing.failures.Calls("OpenSha256") + fast.fp.hashing.failures.Calls("CreateHash"), 0);
}

struct FailureCase {
  DigestKind kind;
  const char* step;
  const char* call;
};

TEST(StreamDigest, AFailedProviderCallEndsTheDigestNamesItselfAndReleasesEverything) {
  const FailureCase cases[] = {
      {DigestKind::Md5, "AcquireContext", "CryptAcquireContext"},
      {DigestKind::Sha1, "CreateHash", "CryptCreateHash"},
      {DigestKind::Sha1, "HashData", "CryptHashData"},
      {DigestKind::Md5, "GetHashValue", "CryptGetHashParam"},
      {DigestKind::Sha256, "OpenSha256", "BCryptCreateHash"},
      {DigestKind::Sha256, "Sha256Data", "BCryptHashData"},
      {DigestKind::Sha256, "Sha256Value", "BCryptFinishHash"},
  };
  for (const FailureCase& c : cases) {
    Digester d(DigestRoute::System);
    d.fp.hashing.failures.FailNth(c.step, 1, 0x80090006);
    StreamDigest digest(d.tools);
    std::string hex = "untouched";
    bool ok = digest.Begin(c.kind) && digest.Update("abc", 3) && digest.Finish(hex);
    EXPECT_FALSE(ok) << c.step;
    ASSERT_NE(digest.Failure().call, nullptr) << c.step;
    EXPECT_STREQ(digest.Failure().call, c.call);
    EXPECT_EQ(digest.Failure().code, 0x80090006u) << c.step;
    EXPECT_EQ(hex, "untouched") << c.step;
    EXPECT_EQ(d.fp.hashing.LiveHashes(), 0u) << c.step;
    EXPECT_FALSE(digest.Update("abc", 3)) << c.step;
    EXPECT_FALSE(digest.Finish(hex)) << c.step;
    // The next digest starts afresh (an unacquired context is tried again).
    ASSERT_TRUE(digest.Begin(c.kind)) << c.step;
    EXPECT_EQ(digest.Failure().call, nullptr);
    EXPECT_TRUE(digest.Update("abc", 3) && digest.Finish(hex)) << c.step;
    EXPECT_EQ(hex.size(), 2 * DigestBytes(c.kind));
  }
}

TEST(StreamDigest, BeginStartsOverAndFinishEndsTheDigest) {
  for (DigestRoute route : {DigestRoute::Fastest, DigestRoute::System}) {
    for (DigestKind kind : {DigestKind::Md5, DigestKind::Sha1, DigestKind::Sha256}) {
      Digester d(route);
      StreamDigest digest(d.tools);
      std::string hex;
      EXPECT_FALSE(digest.Update("x", 1));
      EXPECT_FALSE(digest.Finish(hex));
      ASSERT_TRUE(digest.Begin(kind) && digest.Update("discarded", 9) && digest.Begin(kind));
      // An empty chunk, as a transfer may hand over, changes nothing.
      ASSERT_TRUE(digest.Update(nullptr, 0) && digest.Update("abc", 3) && digest.Update(nullptr, 0));
      ASSERT_TRUE(digest.Finish(hex));
      EXPECT_EQ(hex, d.Hex(kind, "abc"));
      EXPECT_FALSE(digest.Update("x", 1));
      EXPECT_FALSE(digest.Finish(hex));
      // Destroyed mid-digest, it releases its object.
      { StreamDigest unfinished(d.tools); ASSERT_TRUE(unfinished.Begin(kind) && unfinished.Update("a", 1)); }
      EXPECT_EQ(d.fp.hashing.LiveHashes(), 0u);
    }
  }
}

}  // namespace
}  // namespace quillet
