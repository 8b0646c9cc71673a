/*
 * Checks three helpers against known answers: the hex MD5 digest made through the platform's
 * hashing interface, Base64 encoding and URL decoding. The digest holds resources while it works,
 * so its steps are also made to fail and the live contexts and hashes counted.
 */
#include <gtest/gtest.h>

#include <string>

#include "frame/codec.h"
#include "integrity/digest.h"
#include "platform/fake/fake_platform.h"

namespace quillet {
namespace {

TEST(Md5Hex, DigestsAndFailures) {
  fake::FakePlatform fp;
  Platform p = fp.platform();
  EXPECT_EQ(Md5Hex(*p.hashing, ""), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(Md5Hex(*p.hashing, "abc"), "900150983cd24fb0d6963f7d28e17f72");
  // The length is given because a plain literal would end at the zero byte and only "a" would be
  // hashed.
  EXPECT_EQ(Md5Hex(*p.hashing, std::string("a\0b", 3)), "70350f6027bce3713f6b76473084309b");
  for (const char* step : {"AcquireContext", "CreateHash", "HashData", "GetHashValue"}) {
    fake::FakePlatform failing;
    Platform fpf = failing.platform();
    failing.hashing.failures.FailAlways(step, 0x80090006);
    EXPECT_EQ(Md5Hex(*fpf.hashing, "abc"), "") << step;
    // A late failure, such as in HashData, must also release what the earlier steps acquired.
    EXPECT_EQ(failing.hashing.LiveContexts(), 0u) << step;
    EXPECT_EQ(failing.hashing.LiveHashes(), 0u) << step;
  }
}

TEST(Base64Encode, Rfc4648Vectors) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}, {"\xfb\xff\xbf", "+/+/"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Base64Encode(reinterpret_cast<const std::uint8_t*>(c.first.data()), c.first.size()), c.second);
  }
}

TEST(UrlDecode, EscapesPlusAndStrayPercents) {
  // In "%%41" the first percent sign lacks two hex digits and stays, and decoding resumes at the
  // second, giving "%A".
  const std::pair<std::string, std::string> cases[] = {
      {"a+b", "a b"},
      {"%41%4a%4A", "AJJ"},
      {"/r%2Fx?q", "/r/x?q"},
      {"%e9", "\xe9"},
      {"%00z", std::string("\0z", 2)},
      {"%zz%4", "%zz%4"},  // a "%" without two hex digits is kept
      {"ab%", "ab%"},
      {"ab%4", "ab%4"},
      {"%%41", "%A"},
      {"%+41", "% 41"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(UrlDecode(c.first), c.second) << c.first;
}

}  // namespace
}  // namespace quillet
