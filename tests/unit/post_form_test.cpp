#include <gtest/gtest.h>

#include <string>

#include "http/form_post.h"
#include "platform/fake/fake_platform.h"
#include "support/test_host.h"

namespace quillet {
namespace {

const std::u16string kFormHeaders = u"Content-Type: application/x-www-form-urlencoded\r\n";

// What the receiving server does: Base64 back to bytes, then the key off every byte.
std::string Unscramble(const std::string& body) {
  const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::uint32_t bits = 0;
  int count = 0;
  for (char c : body) {
    // Padding only fills the last group of four. The two or four bits still pending at that point
    // belong to no byte and are dropped.
    if (c == '=') break;
    std::size_t v = alphabet.find(c);
    EXPECT_NE(v, std::string::npos) << "not Base64: " << body;
    // Each character adds six bits at the low end. At most twelve are ever pending, so older bits
    // can run off the top of the 32-bit value without loss.
    bits = (bits << 6) | static_cast<std::uint32_t>(v);
    count += 6;
    if (count >= 8) {
      // After two characters twelve bits are pending: the upper eight make a byte, and four stay
      // for the next one.
      count -= 8;
      out += static_cast<char>(((bits >> count) & 0xFF) ^ kFormPostKey);
    }
  }
  return out;
}

// The exact header text expected with a request. The length is that of the Base64 body, not of the
// data: "abc" is sent as 4.
std::u16string Headers(std::size_t length) {
  std::string n = std::to_string(length);
  return u"Content-Length:" + std::u16string(n.begin(), n.end()) + u"\r\n" + kFormHeaders;
}

TEST(FormBody, ScrambledBase64WithPaddingByLength) {
  struct Case {
    std::u16string data;
    std::string plain;
    std::size_t length;
    std::size_t padding;
  };
  const Case cases[] = {
      {u"", "", 0, 0},
      {u"a", "a", 4, 2},
      {u"ab", "ab", 4, 1},
      {u"abc", "abc", 4, 0},
      {u"user=1&x=\u00e9\u00ff\u0080\u0001", "user=1&x=\xe9\xff\x80\x01", 20, 2},
      {u"abc\u0100", "", 0, 0},  // a character above U+00FF empties the whole body
      {u"\u20ac", "", 0, 0},
  };
  for (const auto& c : cases) {
    std::string body = FormBody(c.data);
    EXPECT_EQ(body.size(), c.length) << c.plain;
    EXPECT_EQ(body.size() - body.find_last_not_of('=') - 1, body.empty() ? 0 : c.padding) << body;
    EXPECT_EQ(Unscramble(body), c.plain);
    std::string back;
    EXPECT_TRUE(FormData(body, back));
    EXPECT_EQ(back, c.plain);
  }
}

TEST(FormData, RefusesWhatIsNotPaddedBase64) {
  for (const char* body : {"A", "AB=", "AB=C", "A===", "AB==AAAA", "AB-_", "AB C", "=AAA"}) {
    std::string bytes = "left";
    EXPECT_FALSE(FormData(body, bytes)) << body;
  }
}

struct Poster {
  fake::FakePlatform fp;
  Platform platform = fp.platform();

  std::vector<std::u16string> Post(const std::vector<std::u16string>& args, bool sentinel = true) {
    // The large-string host, so arguments can reach the fields' own limits.
    testing::TestHost host(platform, fp.heap, 8192);
    if (sentinel) host.Push(u"sentinel");
    return host.Call(exports::PostData, args);
  }
};

TEST(PostData, PostsTheScrambledFormAndReadsNoAnswer) {
  Poster p;
  // Both arguments are popped and nothing is pushed, so a script gets no result from this call.
  EXPECT_EQ(p.Post({u"http://example.test/collect/here?v=2", u"abc"}), std::vector<std::u16string>{u"sentinel"});
  auto ex = p.fp.http.Exchanges();
  ASSERT_EQ(ex.size(), 1u);
  EXPECT_EQ(ex[0].agent, u"MSIE");
  EXPECT_EQ(ex[0].timeouts[0], -1);  // WinHTTP's own time-outs
  EXPECT_EQ(ex[0].host, u"example.test");
  EXPECT_EQ(ex[0].port, 80);
  EXPECT_EQ(ex[0].verb, u"POST");
  EXPECT_EQ(ex[0].object, u"/collect/here?v=2");  // the path with its query
  EXPECT_EQ(ex[0].flags, 0u);
  EXPECT_TRUE(ex[0].headers.empty());
  // The form headers travel with the send call itself, which is why the request's own header list
  // above is empty.
  EXPECT_EQ(ex[0].sentHeaders, Headers(4));
  EXPECT_EQ(ex[0].total, 4u);
  EXPECT_EQ(Unscramble(ex[0].body), "abc");
  EXPECT_EQ(p.fp.http.Calls("WriteData"), 1);
  EXPECT_EQ(p.fp.http.Calls("ReceiveResponse"), 0);
  EXPECT_TRUE(p.fp.http.AllClosedOnce());
  EXPECT_EQ(p.fp.http.CloseOrder(), "rcs");
  EXPECT_EQ(p.fp.heap.Live(), 0u);
}

// The port comes from the URL, or from the scheme when the URL has none. The secure flag follows
// the scheme alone, in any letter case, so https on port 8443 is still secure.
TEST(PostData, HonoursTheSchemeAndPortOfTheUrl) {
  struct Case {
    std::u16string url;
    std::uint16_t port;
    std::uint32_t flags;
  };
  const Case cases[] = {
      {u"http://h/p", 80, 0},
      {u"http://h:8080/p", 8080, 0},
      {u"https://h/p", 443, kHttpFlagSecure},
      {u"https://h:8443/p", 8443, kHttpFlagSecure},
      {u"HTTPS://h/p", 443, kHttpFlagSecure},
  };
  for (const auto& c : cases) {
    Poster p;
    p.Post({c.url, u"x"});
    auto ex = p.fp.http.Exchanges();
    ASSERT_EQ(ex.size(), 1u);
    EXPECT_EQ(ex[0].port, c.port) << std::string(c.url.begin(), c.url.end());
    EXPECT_EQ(ex[0].flags, c.flags) << std::string(c.url.begin(), c.url.end());
  }
}

TEST(PostData, EmptyAndOverlongData) {
  // One poster for the three calls, so their exchanges are recorded side by side in call order.
  Poster p;
  p.Post({u"http://h/empty", u""});
  p.Post({u"http://h/wide", u"caf\u00e9 \u20ac"});
  p.Post({u"http://h/long", std::u16string(5000, u'z')});  // 4095 characters are taken
  auto ex = p.fp.http.Exchanges();
  ASSERT_EQ(ex.size(), 3u);
  // Empty data and data with a character above U+00FF look the same on the wire: the request is
  // still sent, with length 0.
  for (int i : {0, 1}) {
    EXPECT_EQ(ex[i].sentHeaders, Headers(0));
    EXPECT_EQ(ex[i].body, "");
  }
  EXPECT_EQ(p.fp.http.Calls("WriteData"), 1);  // nothing to write for an empty body
  // 4095 bytes are 1365 full groups of three, and 1365 * 4 = 5460 characters without padding.
  EXPECT_EQ(ex[2].sentHeaders, Headers(5460));
  EXPECT_EQ(Unscramble(ex[2].body), std::string(4095, 'z'));
}

TEST(PostData, AMissingArgumentSendsNothing) {
  Poster p;
  // No sentinel here: it would be popped in place of the missing argument.
  EXPECT_TRUE(p.Post({}, false).empty());
  EXPECT_TRUE(p.Post({u"http://h/only-url"}, false).empty());
  EXPECT_EQ(p.fp.http.Opened(), 0);
  EXPECT_EQ(p.fp.heap.Live(), 0u);
}

TEST(PostData, UrlsThatCannotBeSplitSendNothing) {
  const std::u16string cases[] = {
      u"nothing",
      u"ftp://h/p",
      u"http://" + std::u16string(260, u'h') + u"/p",  // host over 259 characters
      u"http://h/" + std::u16string(1300, u'p'),        // path over 1299 characters
  };
  for (const auto& url : cases) {
    Poster p;
    EXPECT_EQ(p.Post({url, u"x"}), std::vector<std::u16string>{u"sentinel"});
    EXPECT_EQ(p.fp.http.Calls("Connect"), 0);
    EXPECT_TRUE(p.fp.http.AllClosedOnce());
  }
  Poster p;
  // Both limits at once: a host of 259 characters, and a path of 1299 counting its leading slash.
  p.Post({u"http://" + std::u16string(259, u'h') + u"/" + std::u16string(1298, u'p'), u"x"});
  EXPECT_EQ(p.fp.http.Calls("WriteData"), 1);
}

TEST(PostForm, EveryFailedStepEndsItAndClosesWhatWasOpened) {
  for (const char* step : {"Open", "CrackUrl", "Connect", "OpenRequest", "SendRequestWithHeaders", "WriteData"}) {
    fake::FakePlatform fp;
    fp.http.failures.FailAlways(step, 12029);
    // The body must not be empty, or the write would be left out and its failure could not be
    // seen.
    EXPECT_FALSE(PostForm(fp.http, fp.proxies, u"http://h/p", "QUJD")) << step;
    EXPECT_TRUE(fp.http.AllClosedOnce()) << step;
  }
  fake::FakePlatform fp;
  // The same call with no failure set succeeds, so each false above was caused by the step made to
  // fail.
  EXPECT_TRUE(PostForm(fp.http, fp.proxies, u"http://h/p", "QUJD"));
}

}  // namespace
}  // namespace quillet
