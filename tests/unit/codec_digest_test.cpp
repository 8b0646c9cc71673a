#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <string>

#include "frame/codec.h"
#include "integrity/digest.h"
#include "report_format/md5.h"

namespace quillet {
namespace {

TEST(Md5Hex, Rfc1321VectorsAndEveryPaddingLength) {
  const std::pair<std::string, std::string> cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {std::string("a\0b", 3), "70350f6027bce3713f6b76473084309b"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const auto& c : cases) EXPECT_EQ(Md5Hex(c.first), c.second) << c.first;
  // Every length around the one- and two-block tails, against an independent digest.
  std::string bytes;
  for (int n = 0; n < 200; ++n) {
    unsigned char value[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    ASSERT_EQ(EVP_Digest(bytes.data(), bytes.size(), value, &size, EVP_md5(), nullptr), 1);
    EXPECT_EQ(Md5Hex(bytes), HexLower(value, size)) << n;
    bytes += static_cast<char>(0x80 + n);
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
