#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "platform/fake/fake_platform.h"
#include "stats/encoding.h"
#include "stats/report_client.h"
#include "stats/report_delivery.h"
#include "gunzip.h"

namespace quillet {
namespace {

// Captures what the code writes as diagnostic lines.
class Captured {
 public:
  Captured() : file_(std::tmpfile()) {}
  ~Captured() { std::fclose(file_); }
  std::FILE* file() { return file_; }
  std::string Text() {
    std::string out;
    // Rewinding moves from writing to reading on the same stream, as C requires, and makes Text
    // return everything from the start.
    std::rewind(file_);
    // The character stays an int until after the EOF test, so a 0xff byte is not taken for the
    // end.
    for (int c; (c = std::fgetc(file_)) != EOF;) out += static_cast<char>(c);
    return out;
  }

 private:
  std::FILE* file_;
};

// Sizes are 8192 plus whole steps of 16384: 8193 needs one step (24576) and 24577 needs two
// (40960). After 16383 steps the size is 268427264; one more would pass 256 MiB, so the answer is
// 0.
TEST(StatsResponseSize, GrowsFrom8192InSteps16384UpToTheCap) {
  EXPECT_EQ(StatsResponseSize(8192, 8192), 8192u);
  EXPECT_EQ(StatsResponseSize(8192, 8193), 24576u);
  EXPECT_EQ(StatsResponseSize(8192, 24577), 40960u);
  EXPECT_EQ(StatsResponseSize(8192, 268427264), 268427264u);  // the last size below 256 MiB
  EXPECT_EQ(StatsResponseSize(8192, 268427265), 0u);
}

// One exchange with its own fakes, so call counts and opened handles start at zero for each
// object. Run leaves the results in rawHeaders and response.
struct Exchange {
  fake::FakeHttp http;
  fake::FakeProxyConfig proxies;
  fake::FakeText text;
  Captured out;
  std::u16string rawHeaders;
  std::string response;
  int Run(const std::u16string& verb = u"POST", const std::string& body = "zz",
          const std::u16string& url = u"http://stats.test:8080/r?q=1") {
    return StatsHttpExchange(http, proxies, text, verb, url, body.data(), body.size(), rawHeaders, response, out.file());
  }
};

TEST(StatsHttpExchange, EachFailingStepWritesItsLineAndClosesWhatWasOpened) {
  struct Case {
    const char* step;
    const char* line;
    // Handles already open when the step fails: session, connection, request. A failure in
    // SendRequest or ReceiveResponse comes after all three, hence 3.
    int opened;
  } cases[] = {
      {"Open", "WinHttpOpen failed\n", 0},
      {"Connect", "WinHttpConnect failed\n", 1},
      {"OpenRequest", "WinHttpOpenRequest failed\n", 2},
      {"SendRequest", "WinHttpSendRequest failed\n", 3},
      {"ReceiveResponse", "WinHttpReceiveResponse failed\n", 3},
  };
  for (const auto& c : cases) {
    Exchange e;
    e.http.failures.FailNth(c.step, 1, 12029);
    // The exchange returns the platform's error code itself; SendStatsReport is what reduces it to
    // 6.
    EXPECT_EQ(e.Run(), 12029) << c.step;
    EXPECT_EQ(e.out.Text(), c.line);
    EXPECT_EQ(e.http.Opened(), c.opened) << c.step;
    EXPECT_TRUE(e.http.AllClosedOnce()) << c.step;
  }
}

TEST(StatsHttpExchange, SendsAsTheStatisticsClient) {
  Exchange e;
  fake::FakeResponse answer;
  answer.body = "retmsg=succ";
  e.http.Answer(answer);
  ASSERT_EQ(e.Run(u"POST", "gz", u"https://stats.test:8080/r?q=1"), 0);
  auto ex = e.http.Exchanges();
  EXPECT_EQ(ex[0].agent, u"pinwheel_win_http");
  for (int t : ex[0].timeouts) EXPECT_EQ(t, 5000);
  EXPECT_EQ(ex[0].host, u"stats.test");
  EXPECT_EQ(ex[0].port, 8080);
  EXPECT_EQ(ex[0].object, u"/r?q=1");
  EXPECT_EQ(ex[0].flags, kHttpFlagSecure);
  EXPECT_TRUE(ex[0].headers.empty());
  EXPECT_EQ(ex[0].body, "gz");
  // The announced total is the body length, here the two bytes of "gz".
  EXPECT_EQ(ex[0].total, 2u);
  EXPECT_EQ(e.response, "retmsg=succ");
  EXPECT_EQ(e.rawHeaders, answer.rawHeaders);
  // Handles are closed in the reverse of their opening: request, connection, session.
  EXPECT_EQ(e.http.CloseOrder(), "rcs");
  EXPECT_EQ(e.out.Text(), "");
}

TEST(StatsHttpExchange, VerbsAreExact) {
  Exchange post;
  // Verbs are compared case-sensitively, and an unknown one gives -1 before any handle is opened.
  EXPECT_EQ(post.Run(u"post"), -1);
  EXPECT_EQ(post.http.Opened(), 0);
  Exchange get;
  EXPECT_EQ(get.Run(u"GET", "never"), 0);
  // A GET drops the body it was handed and announces a total of 0.
  EXPECT_FALSE(get.http.Exchanges()[0].bodyGiven);
  EXPECT_EQ(get.http.Exchanges()[0].total, 0u);
}

// With 4-byte chunks the second read fails, but its 4 bytes of the buffer still count. The 12-byte
// body therefore ends as 4 + 4 zeros + 8 = 16 bytes, and the exchange still returns 0.
TEST(StatsHttpExchange, FailedReadLeavesZerosAndGoesOn) {
  Exchange e;
  fake::FakeResponse answer;
  answer.body = "aaaabbbbcccc";
  answer.chunk = 4;
  e.http.Answer(answer);
  e.http.failures.FailNth("ReadData", 2, 10060);
  ASSERT_EQ(e.Run(), 0);
  EXPECT_EQ(e.out.Text(), "WinHttpReadData failed: 10060\n");
  // The failed read consumed nothing, so the fake serves "bbbb" next; the gap stays zero.
  EXPECT_EQ(e.response, std::string("aaaa\0\0\0\0bbbbcccc", 16));
}

// What the other clients end on, the statistics client goes past: the answer still counts.
TEST(StatsHttpExchange, ForgivenStepsKeepTheAnswer) {
  struct Case {
    const char* step;
    int call;
    std::string response;
    std::u16string rawHeaders;
  } cases[] = {
      {"SetTimeouts", 1, "retmsg=succ", u"HTTP/1.1 200 OK\r\n\r\n"},
      {"QueryRawHeaders", 1, "retmsg=succ", u""},
      {"QueryDataAvailable", 2, "retmsg", u"HTTP/1.1 200 OK\r\n\r\n"},  // the body ends there, as complete
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.step);
    Exchange e;
    fake::FakeResponse answer;
    answer.body = "retmsg=succ";
    // Six bytes split the body after "retmsg", so a failure of the second availability query shows
    // as a shortened response.
    answer.chunk = 6;
    e.http.Answer(answer);
    e.http.failures.FailNth(c.step, c.call, 10060);
    ASSERT_EQ(e.Run(), 0);
    EXPECT_EQ(e.response, c.response);
    EXPECT_EQ(e.rawHeaders, c.rawHeaders);
    EXPECT_EQ(e.out.Text(), "");
    EXPECT_TRUE(e.http.AllClosedOnce());
  }
}

TEST(StatsHttpExchange, StopsReadingBeforeTheCap) {
  Exchange e;
  fake::FakeResponse answer;
  answer.body = std::string(100, 'x');
  // The first 100 bytes are read. Adding the next announced 268435456 would pass the cap, so
  // reading stops there with success, and the final 5 are not asked for.
  answer.announced = {100, 268435456u, 5};
  e.http.Answer(answer);
  ASSERT_EQ(e.Run(), 0);
  EXPECT_EQ(e.response, std::string(100, 'x'));
  EXPECT_EQ(e.http.Calls("ReadData"), 1);
}

struct Report : ::testing::Test {
  fake::FakePlatform fp;
  Platform platform = fp.platform();
  Captured out;
  const std::string record = "lt=inst`tm=1`uuid=0123456789abcdef0123456789abcdef`re_type=2";
  int Send(const std::string& machineId = "0123456789abcdef0123456789abcdef",
           const std::string& url = "http://stats.test/report") {
    return SendStatsReport(platform, machineId, url, "key", "TAG_1700000000000000001", record.data(),
                           record.size(), out.file());
  }
  void Answer(const std::string& body, std::uint32_t status = 200) {
    fake::FakeResponse a;
    a.status = status;
    a.body = body;
    fp.http.Answer(a);
  }
};

// The body is searched for the success text first, then "appchk" (7), then "decode" (8), and
// anything else is 1. Success therefore wins even after an error text, and leading zero bytes do
// not end the search.
TEST_F(Report, AnswerDecidesTheResultInSearchOrder) {
  struct Case {
    std::string body;
    int result;
  } cases[] = {
      {"retmsg=succ", 0},
      {"retmsg=succeeded", 0},
      {"retmsg=error appchk retmsg=succ", 0},
      {std::string("\0\0retmsg=succ", 13), 0},
      {"retmsg=error appchk", 7},
      {"retmsg=error decode retmsg=error appchk", 7},
      {"retmsg=error decode", 8},
      {"thanks", 1},
      {"", 1},
  };
  for (const auto& c : cases) {
    Answer(c.body);
    EXPECT_EQ(Send(), c.result) << c.body;
  }
  // A 404 gives the same 1 as an unrecognised body, not the 6 of a failed exchange.
  Answer("not found", 404);
  EXPECT_EQ(Send(), 1);
}

TEST_F(Report, PostsTheGzipRecordToTheSignedUrl) {
  Answer("retmsg=succ");
  ASSERT_EQ(Send("0123456789abcdef0123456789abcdef", "https://stats.test/report"), 0);
  auto ex = fp.http.Exchanges();
  ASSERT_EQ(ex.size(), 1u);
  EXPECT_EQ(ex[0].verb, u"POST");
  EXPECT_EQ(ex[0].host, u"stats.test");
  EXPECT_EQ(ex[0].port, 443);
  EXPECT_EQ(ex[0].flags, kHttpFlagSecure);
  EXPECT_TRUE(ex[0].headers.empty());
  std::u16string prefix = u"/report?app=key&uuid=0123456789abcdef0123456789abcdef&vno=TAG_1700000000000000001&chk=";
  EXPECT_EQ(ex[0].object.substr(0, prefix.size()), prefix);
  // After the prefix come 8 checksum digits and the 9 characters of "&zip=gzip".
  EXPECT_EQ(ex[0].object.size(), prefix.size() + 8 + 9);
  EXPECT_EQ(ex[0].object.substr(prefix.size() + 8), u"&zip=gzip");
  ASSERT_GE(ex[0].body.size(), 2u);
  EXPECT_EQ(static_cast<unsigned char>(ex[0].body[0]), 0x1f);
  EXPECT_EQ(static_cast<unsigned char>(ex[0].body[1]), 0x8b);
  EXPECT_EQ(testing_support::Gunzip(ex[0].body), record);

  Answer("retmsg=succ");
  ASSERT_EQ(Send("0123456789abcdef0123456789abcdef", "http://stats.test/report"), 0);
  EXPECT_EQ(fp.http.Exchanges()[1].port, 80);
  EXPECT_EQ(fp.http.Exchanges()[1].flags, 0u);
}

TEST_F(Report, RefusalsBeforeTheNetwork) {
  // The machine id is checked before the URL: an empty one gives 3 without CrackUrl being called.
  // An empty URL or a scheme such as ftp gives 2, still with no handle opened.
  EXPECT_EQ(Send(""), 3);
  EXPECT_EQ(fp.http.Calls("CrackUrl"), 0);
  EXPECT_EQ(Send("0123456789abcdef0123456789abcdef", ""), 2);
  EXPECT_EQ(Send("0123456789abcdef0123456789abcdef", "ftp://stats.test/r"), 2);
  EXPECT_EQ(fp.http.Opened(), 0);
}

TEST_F(Report, FailedExchangeIsSix) {
  for (const char* step : {"Open", "Connect", "OpenRequest", "SendRequest", "ReceiveResponse"}) {
    // A new platform for each step keeps the "first call" that FailNth counts from including calls
    // of earlier passes.
    fake::FakePlatform local;
    Platform p = local.platform();
    local.http.failures.FailNth(step, 1, 10060);
    EXPECT_EQ(SendStatsReport(p, "id", "http://stats.test/r", "key", "seq", record.data(), record.size(), out.file()),
              6)
        << step;
    EXPECT_TRUE(local.http.AllClosedOnce());
  }
}

// Reports on a kept connection go out on its session and connection while the server and the
// way to it stay the same; anything else, or a failed or stumbling exchange, starts afresh.
struct Sender {
  fake::FakePlatform fp;
  Platform platform = fp.platform();
  Captured out;
  KeptConnection kept;
  int Send(const std::string& url) {
    const std::string record = "lt=inst`re_type=2";
    return SendStatsReport(platform, "0123456789abcdef0123456789abcdef", url, "key", "TAG_1", record.data(),
                           record.size(), out.file(), &kept);
  }
};

TEST(KeptConnection, CarriesTheNextReportToTheSameServerReachedTheSameWay) {
  struct Case {
    const char* what;
    std::function<void(fake::FakePlatform&)> before;
    std::string url;
    bool secondReused, thirdReused;
  };
  const Case cases[] = {
      {"the same server", nullptr, "http://stats.test/report", true, true},
      {"another path", nullptr, "http://stats.test/other", true, true},
      {"another port", nullptr, "http://stats.test:8080/report", false, true},
      {"another host", nullptr, "http://other.test/report", false, true},
      {"new proxy settings", [](fake::FakePlatform& fp) { fp.proxies.system.Set({false, u"", u"p.test:1", u""}); },
       "http://stats.test/report", false, true},
      {"a failed exchange", [](fake::FakePlatform& fp) { fp.http.failures.FailNth("ReceiveResponse", 2, 12002); },
       "http://stats.test/report", true, false},
      {"a failed read", [](fake::FakePlatform& fp) { fp.http.failures.FailNth("ReadData", 2, 12002); },
       "http://stats.test/report", true, false},
  };
  for (const auto& c : cases) {
    Sender s;
    fake::FakeResponse answer;
    answer.body = "retmsg=succ";
    for (int i = 0; i < 3; ++i) s.fp.http.Answer(answer);
    EXPECT_EQ(s.Send("http://stats.test/report"), kStatsSucceeded) << c.what;
    EXPECT_TRUE(s.kept.held()) << c.what;
    if (c.before) c.before(s.fp);
    s.Send(c.url);
    EXPECT_EQ(s.Send(c.url), kStatsSucceeded) << c.what;
    auto ex = s.fp.http.Exchanges();
    ASSERT_EQ(ex.size(), 3u) << c.what;
    EXPECT_EQ(ex[1].reused, c.secondReused) << c.what;
    EXPECT_EQ(ex[2].reused, c.thirdReused) << c.what;
    // Whatever was replaced was closed; only the kept session and connection are still open.
    s.kept.Forget();
    EXPECT_TRUE(s.fp.http.AllClosedOnce()) << c.what;
  }
}

}  // namespace
}  // namespace quillet
