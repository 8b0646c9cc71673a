#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "failing_new.h"
#include "frame/exports.h"
#include "http/exchange.h"
#include "http/request.h"
#include "platform/fake/fake_platform.h"
#include "support/test_host.h"

namespace quillet {
namespace {

using Lines = std::vector<std::u16string>;

// Drops the high byte of each unit, so it serves for messages and not for comparing text outside
// ASCII.
std::string Narrow(const std::u16string& s) { return std::string(s.begin(), s.end()); }

// Pieces are parted by commas and empty ones are dropped, but blanks are kept: "  X: y ,Z:" gives
// "  X: y " with its spaces.
TEST(SplitHeaderList, EmptyPiecesGiveNoLine) {
  struct Case {
    std::u16string text;
    Lines lines;
  } cases[] = {
      {u"", {}},
      {u",,,", {}},
      {u"A: 1", {u"A: 1"}},
      {u",A: 1,,B: 2,", {u"A: 1", u"B: 2"}},
      {u"  X: y ,Z:", {u"  X: y ", u"Z:"}},
  };
  for (const auto& c : cases) EXPECT_EQ(SplitHeaderList(c.text), c.lines) << Narrow(c.text);
}

// The arguments start with the present size, the size needed and the step. 8192 bytes fit as they
// are, one more takes a whole step to 16384, and a need of three steps is met in one call. A
// result of 0 means that no buffer of that size can be had.
TEST(BufferGrowth, StepsOf8192) {
  EXPECT_EQ(BufferSink::GrownSize(8192, 8192, 8192, 0), 8192u);
  EXPECT_EQ(BufferSink::GrownSize(8192, 8193, 8192, 0), 16384u);
  EXPECT_EQ(BufferSink::GrownSize(16384, 16384 + 8192 * 3, 8192, 0), 16384u + 8192 * 3);
  EXPECT_EQ(BufferSink::GrownSize(8192, 8192 + 0xFFFFFFFFull, 8192, 0), 0u);  // past what 32-bit reads address
}

// Holds the fakes and both outputs of one request, so that a test can look at them after Send.
struct Request {
  fake::FakeHttp http;
  fake::FakeProxyConfig proxies;
  std::u16string rawHeaders;
  std::string response;
  int Send(const std::u16string& url, const std::u16string& method, const Lines& headers = {},
           const std::string& body = "") {
    return SendHttpRequest(http, proxies, url, method, headers, body, rawHeaders, response);
  }
};

// A status of 404 is still a result of 0: only a failing exchange counts as an error, not what the
// server says. The method keeps the caller's spelling, and path and query go out as one object.
TEST(SendHttpRequest, PostCarriesEverythingAndClosesInOrder) {
  Request r;
  fake::FakeResponse answer;
  answer.rawHeaders = u"HTTP/1.1 404 Not Found\r\nX: y\r\n\r\n";
  answer.status = 404;
  answer.body = std::string(20000, 'a') + "end";
  // The 20003 bytes come in pieces of 3000, so the buffer has to grow past 8192 and again past
  // 16384 without losing any.
  answer.chunk = 3000;
  r.http.Answer(answer);
  ASSERT_EQ(r.Send(u"https://example.test:8443/p/q?x=1&y=2", u"pOsT", {u"A: 1", u" B: 2"}, "body"), 0);
  EXPECT_EQ(r.response, answer.body);
  EXPECT_EQ(r.rawHeaders, answer.rawHeaders);
  auto ex = r.http.Exchanges();
  ASSERT_EQ(ex.size(), 1u);
  EXPECT_EQ(ex[0].agent, u"");
  EXPECT_EQ(ex[0].reach.accessType, kAccessDefaultProxy);
  for (int t : ex[0].timeouts) EXPECT_EQ(t, 5000);
  EXPECT_EQ(ex[0].host, u"example.test");
  EXPECT_EQ(ex[0].port, 8443);
  EXPECT_EQ(ex[0].verb, u"pOsT");
  EXPECT_EQ(ex[0].object, u"/p/q?x=1&y=2");
  EXPECT_EQ(ex[0].flags, kHttpFlagSecure);
  // The leading blank of the second line is passed on as it was given.
  EXPECT_EQ(ex[0].headers, (Lines{u"A: 1", u" B: 2"}));
  EXPECT_TRUE(ex[0].bodyGiven);
  EXPECT_EQ(ex[0].body, "body");
  EXPECT_EQ(ex[0].total, 4u);
  // Closed in the reverse order of opening: request, then connection, then session.
  EXPECT_EQ(r.http.CloseOrder(), "rcs");
  EXPECT_TRUE(r.http.AllClosedOnce());
}

// An empty POST sends no body at all, which bodyGiven tells apart from sending one of zero length.
// The other verbs drop a body they are given.
TEST(SendHttpRequest, BodyOnlyWithNonEmptyPost) {
  struct Case {
    std::u16string method;
    std::string body;
  } cases[] = {{u"GET", "ignored"}, {u"get", "ignored"}, {u"POST", ""}};
  for (const auto& c : cases) {
    Request r;
    ASSERT_EQ(r.Send(u"http://h/", c.method, {}, c.body), 0);
    auto ex = r.http.Exchanges();
    EXPECT_EQ(ex[0].verb, c.method);
    EXPECT_FALSE(ex[0].bodyGiven) << Narrow(c.method);
    EXPECT_EQ(ex[0].total, 0u);
    EXPECT_EQ(ex[0].flags, 0u);
    EXPECT_EQ(ex[0].port, 80);
  }
}

// The method is matched whole and without trimming, so "GETX", "POS" and " GET" are all refused.
// The refusal is -1 and comes before the URL is even split.
TEST(SendHttpRequest, OtherMethodsSendNothing) {
  for (const char16_t* method : {u"PUT", u"", u"GETX", u"POS", u" GET"}) {
    Request r;
    EXPECT_EQ(r.Send(u"http://h/", method), -1);
    EXPECT_EQ(r.http.Calls("CrackUrl"), 0);
    EXPECT_EQ(r.http.Opened(), 0);
  }
}

TEST(SendHttpRequest, EachFailingStepGivesItsErrorAndClosesWhatWasOpened) {
  struct Case {
    const char* step;
    // Handles opened before the step fails. Open fails with none, SetTimeouts and Connect with the
    // session alone, OpenRequest with two, and from AddRequestHeader on all three are there to be
    // closed.
    int opened;
  } cases[] = {
      {"CrackUrl", 0},         {"Open", 0},           {"SetTimeouts", 1},     {"Connect", 1},
      {"OpenRequest", 2},      {"AddRequestHeader", 3}, {"SendRequest", 3},   {"ReceiveResponse", 3},
      {"QueryRawHeaders", 3},  {"QueryDataAvailable", 3}, {"ReadData", 3},
  };
  for (const auto& c : cases) {
    Request r;
    // 12345 is an arbitrary code that must come back unchanged.
    r.http.failures.FailNth(c.step, 1, 12345);
    fake::FakeResponse answer;
    // Without a body to fetch, ReadData might not be reached. The header line and the POST body
    // below likewise give their steps something to do.
    answer.body = "r";
    r.http.Answer(answer);
    EXPECT_EQ(r.Send(u"http://h/", u"POST", {u"A: 1"}, "x"), 12345) << c.step;
    EXPECT_EQ(r.http.Opened(), c.opened) << c.step;
    EXPECT_TRUE(r.http.AllClosedOnce()) << c.step;
  }
}

TEST(SendHttpRequest, LaterReadFailureStillFails) {
  Request r;
  fake::FakeResponse answer;
  answer.body = std::string(10000, 'b');
  answer.chunk = 1000;
  r.http.Answer(answer);
  // Three pieces of 1000 bytes have arrived when the fourth read fails. A partial body must not
  // pass for a whole one.
  r.http.failures.FailNth("ReadData", 4, 10060);
  EXPECT_EQ(r.Send(u"http://h/", u"GET"), 10060);
  EXPECT_TRUE(r.http.AllClosedOnce());
}

TEST(SendHttpRequest, UrlsThatDoNotSplit) {
  // A part may have 1023 characters, as its terminator takes the last of 1024 places. This host
  // has 1024, and so have the path and the query below, counting their "/" and "?".
  const std::u16string longHost(1024, u'h');
  const std::u16string longPath = u"/" + std::u16string(1023, u'p');
  for (const std::u16string& url : {std::u16string(), std::u16string(u"ftp://h/"), std::u16string(u"nothing"),
                                    u"http://" + longHost + u"/", u"http://h" + longPath,
                                    u"http://h/?" + std::u16string(1023, u'q')}) {
    Request r;
    // Only a failure is asked for, as the URLs fail for different reasons. The cut keeps the
    // message readable.
    EXPECT_NE(r.Send(url, u"GET"), 0) << Narrow(url.substr(0, 20));
    EXPECT_EQ(r.http.Opened(), 0);
  }
  // The other side of the limit: host, path and query of 1023 characters each, all in one URL.
  Request fits;
  const std::u16string path1023 = u"/" + std::u16string(1022, u'p');
  EXPECT_EQ(fits.Send(u"http://" + std::u16string(1023, u'h') + path1023 + u"?" + std::u16string(1022, u'q'), u"GET"), 0);
}

TEST(SendHttpRequest, AnnouncedBodyBeyond32BitsIsOutOfMemory) {
  Request r;
  fake::FakeResponse answer;
  answer.body = std::string(100, 'c');
  // With 100 bytes in, a further piece of 0xFFFFFFFF is announced. The sum, 4294967395, does not
  // fit in 32 bits, so the buffer cannot grow and the request ends before reading it.
  answer.announced = {100, 0xFFFFFFFFu};
  r.http.Answer(answer);
  EXPECT_EQ(r.Send(u"http://h/", u"GET"), static_cast<int>(kErrorNotEnoughMemory));
  EXPECT_TRUE(r.http.AllClosedOnce());
}

TEST(SendHttpRequest, StepFailingWithoutReasonIsStillAFailure) {
  Request r;
  // The step fails but leaves 0 as its error. Handed on unchanged, that would read as success.
  r.http.failures.FailNth("Connect", 1, 0);
  EXPECT_NE(r.Send(u"http://h/", u"GET"), 0);
}

// A line break would let one piece become a second header, such as "Host: other". A lone carriage
// return or line feed is refused as well, and one bad piece stops the whole request although
// "Fine: 1" comes before it.
TEST(SendHttpRequest, HeaderPiecesWithLineBreaksSendNothing) {
  for (const char16_t* line : {u"A: 1\r\nHost: other", u"A: 1\nAuthorization: x", u"A: 1\r", u"\r\n"}) {
    Request r;
    EXPECT_EQ(r.Send(u"http://h/", u"GET", {u"Fine: 1", line}), static_cast<int>(kErrorInvalidParameter));
    EXPECT_EQ(r.http.Calls("CrackUrl"), 0);
    EXPECT_EQ(r.http.Opened(), 0);
  }
}

// An announced length must be reached: 60 bytes of 1000 is an error, not a short body. Leading
// blanks before the number do no harm.
TEST(SendHttpRequest, BodyShorterThanAnnouncedFails) {
  struct Case {
    const char16_t* announced;
    std::size_t sent;
    int result;
  } cases[] = {
      {u"1000", 60, static_cast<int>(kErrorHttpInvalidServerResponse)},
      {u"1000", 1000, 0},
      {u"  60", 60, 0},
      {u"0", 0, 0},
      {u"", 60, 0},  // no Content-Length: read to the end
  };
  for (const auto& c : cases) {
    Request r;
    fake::FakeResponse answer;
    answer.contentLength = c.announced;
    answer.body = std::string(c.sent, 'x');
    r.http.Answer(answer);
    EXPECT_EQ(r.Send(u"http://h/", u"GET"), c.result) << Narrow(c.announced) << " " << c.sent;
    EXPECT_TRUE(r.http.AllClosedOnce());
  }
}

// The body's end is known only from one clean number: anything else fails whatever arrives.
TEST(SendHttpRequest, ContentLengthMustBeOneCleanNumber) {
  const int invalid = static_cast<int>(kErrorHttpInvalidServerResponse);
  struct Case {
    std::u16string first;
    std::vector<std::u16string> later;
    int result;
  } cases[] = {
      {u"10", {}, 0},
      {u" 10\t", {}, 0},
      {u"10", {u"10"}, 0},
      {u"12abc", {}, invalid},
      {u"+10", {}, invalid},
      {u"-10", {}, invalid},
      {u"10, 10", {}, invalid},
      {u"1 0", {}, invalid},
      {u" ", {}, invalid},
      {u"10", {u"20"}, invalid},
      {u"10", {u"10", u"abc"}, invalid},
      {u"0000000000000010", {}, 0},
      {std::u16string(300, u'0') + u"10", {}, 0},
      {u"10", {u"00000000000000000010"}, 0},
      {u"10", std::vector<std::u16string>(16, u"10"), invalid},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Narrow(c.first) + " and " + std::to_string(c.later.size()) + " more");
    Request r;
    fake::FakeResponse answer;
    answer.contentLength = c.first;
    answer.laterLengths = c.later;
    answer.body = std::string(10, 'x');
    r.http.Answer(answer);
    EXPECT_EQ(r.Send(u"http://h/", u"GET"), c.result);
    EXPECT_EQ(r.response, c.result == 0 ? answer.body : "");
    EXPECT_TRUE(r.http.AllClosedOnce());
  }
}

// Any number of digits, as long as the value fits 63 bits; a query for a long text that fails
// still ends the exchange.
TEST(HttpExchange, ContentLengthOfAnyWidth) {
  const SysError invalid = kErrorHttpInvalidServerResponse;
  struct Case {
    std::u16string text;
    SysError error;
    std::int64_t length;
    int failQuery;  // the n-th query with a buffer fails with 5
  } cases[] = {
      {u"123456789012345", 0, 123456789012345, 0},
      {u"0000000000000004", 0, 4, 0},
      {u"9223372036854775807", 0, INT64_MAX, 0},
      {std::u16string(40, u'0') + u"9223372036854775807", 0, INT64_MAX, 0},
      {u"9223372036854775808", invalid, -1, 0},
      {u"18446744073709551616", invalid, -1, 0},
      {u"0000000000000004", 5, -1, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Narrow(c.text));
    fake::FakeHttp http;
    fake::FakeProxyConfig proxies;
    fake::FakeResponse answer;
    answer.contentLength = c.text;
    http.Answer(answer);
    if (c.failQuery != 0) http.failures.FailNth("QueryContentLength", c.failQuery, 5);
    ExchangePreset preset(nullptr, 0, UrlLimits{0, 64, 1024, 1024, 1024});
    HttpExchange exchange(http, proxies, preset);
    ASSERT_EQ(exchange.Start(u"http://h/", Outgoing{}), 0u);
    std::int64_t length = 0;
    EXPECT_EQ(exchange.ContentLength(length), c.error);
    EXPECT_EQ(length, c.length);
  }
}

// Under Wine a server that closes inside its headers gives an answer of the lines that came
// (no empty line after them) with no error on the way; it has no end to check, so it fails.
TEST(SendHttpRequest, AnswerCutInsideItsHeadersFails) {
  struct Case {
    std::u16string raw;
    int result;
  } cases[] = {
      {u"HTTP/1.1 200 OK\r\nX-Line-0: 0\r\n", static_cast<int>(kErrorHttpInvalidServerResponse)},
      {u"HTTP/1.1 200 OK\r\n", static_cast<int>(kErrorHttpInvalidServerResponse)},
      {u"HTTP/1.1 200 OK\r\nX: 1\r\n\r", static_cast<int>(kErrorHttpInvalidServerResponse)},
      {u"", static_cast<int>(kErrorHttpInvalidServerResponse)},
      {u"HTTP/1.1 200 OK\r\nX: 1\r\n\r\n", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Narrow(c.raw));
    Request r;
    fake::FakeResponse answer;
    answer.rawHeaders = c.raw;
    r.http.Answer(answer);
    EXPECT_EQ(r.Send(u"http://h/", u"GET"), c.result);
    EXPECT_TRUE(r.http.AllClosedOnce());
  }
}

TEST(SendHttpRequest, KeepsOnlyTheFirstBytesAndReadsTheRestThrough) {
  Request r;
  fake::FakeResponse answer;
  answer.contentLength = u"4194304";
  answer.body = std::string(4 << 20, 'k');
  answer.chunk = 65536;
  r.http.Answer(answer);
  // The last argument limits what is kept to 100 bytes. Reading still goes on to the announced
  // 4194304, which is 4 << 20.
  ASSERT_EQ(SendHttpRequest(r.http, r.proxies, u"http://h/", u"GET", {}, "", r.rawHeaders, r.response, 100), 0);
  EXPECT_EQ(r.response, std::string(100, 'k'));  // and every byte was read: the length check passed

  // The same limit on the sink alone. Room tells how much may be written and where, and Took
  // reports what was. The first offer is cut to the 100 bytes still to be kept, and the count of
  // received bytes goes on past them: 100 + 65536 = 65636.
  BufferSink sink(8192, 8192, 0, 100);
  char* room = nullptr;
  EXPECT_EQ(sink.Room(65536, room), 100u);
  sink.Took(100);
  EXPECT_EQ(sink.Room(1 << 20, room), 65536u);  // a scratch piece, not kept
  sink.Took(65536);
  EXPECT_EQ(sink.bytes().size(), 100u);
  EXPECT_LE(sink.bytes().capacity(), 8192u);
  EXPECT_EQ(sink.received(), 65636u);
}

struct ExportFixture : ::testing::Test {
  fake::FakePlatform fp;
  Platform platform = fp.platform();
};

TEST_F(ExportFixture, PushesTheBodyOrError) {
  testing::TestHost host(platform, fp.heap);
  fake::FakeResponse answer;
  answer.body = "page\xC3\xA9\xE2\x82\xAC";  // "pageé€" in UTF-8
  fp.http.Answer(answer);
  // Lies below the arguments, so it must be the last text left after the call.
  host.Push(u"sentinel");
  // The arguments are URL, method, header list and body. The body leaves as UTF-8, five bytes for
  // these two characters, and the answer is turned back from UTF-8.
  auto left = host.Call(exports::HttpRequest, {u"http://h:81/x?y", u"post", u",A: 1,,B: 2,", u"\u00e9\u20ac"});
  EXPECT_EQ(left, (Lines{u"page\u00e9\u20ac", u"sentinel"}));
  auto ex = fp.http.Exchanges();
  EXPECT_EQ(ex[0].body, "\xC3\xA9\xE2\x82\xAC");
  EXPECT_EQ(ex[0].headers, (Lines{u"A: 1", u"B: 2"}));
  EXPECT_EQ(ex[0].verb, u"post");

  host.Push(u"sentinel");
  EXPECT_EQ(host.Call(exports::HttpRequest, {u"http://h/", u"PUT", u"", u""}), (Lines{u"error", u"sentinel"}));
  // Cut to seven characters, "GETGETGE" is no known method.
  EXPECT_EQ(host.Call(exports::HttpRequest, {u"http://h/", u"GETGETGE", u"", u""}), Lines{u"error"});
  // With no arguments the method is empty, and that is no known method either.
  EXPECT_EQ(host.Call(exports::HttpRequest, {}), Lines{u"error"});
  // Only the first call reached the network; the three refused ones sent nothing.
  EXPECT_EQ(fp.http.Exchanges().size(), 1u);
  EXPECT_EQ(fp.heap.Live(), 0u);
}

TEST_F(ExportFixture, ResponseEndsAtNulAndAtTheStringSize) {
  // A string size of 16 includes the terminator, so at most 15 characters can be pushed.
  testing::TestHost host(platform, fp.heap, 16);
  fake::FakeResponse nul;
  // The length is given because the literal alone would end at the NUL. The script gets only the
  // "ab" before it.
  nul.body = std::string("ab\0cd", 5);
  fp.http.Answer(nul);
  fake::FakeResponse big;
  big.body = std::string(100000, 'z');
  fp.http.Answer(big);
  fake::FakeResponse empty;
  fp.http.Answer(empty);
  EXPECT_EQ(host.Call(exports::HttpRequest, {u"http://h/", u"GET", u"", u""}), Lines{u"ab"});
  EXPECT_EQ(host.Call(exports::HttpRequest, {u"http://h/", u"GET", u"", u""}), Lines{std::u16string(15, u'z')});
  EXPECT_EQ(host.Call(exports::HttpRequest, {u"http://h/", u"GET", u"", u""}), Lines{u""});
}

// Without a Content-Length nothing more is learned from the rest of the body (its end cannot be
// checked), so reading stops once what can be pushed is in: a server that sends without end
// cannot hold the script's thread for ever. An announced length is still read to its end.
TEST_F(ExportFixture, AnAnswerWithoutLengthIsReadOnlyAsFarAsItCanBePushed) {
  // Strings of 1024 leave room for 1023 characters, which both calls must push although they read
  // very different amounts.
  testing::TestHost host(platform, fp.heap, 1024);
  fake::FakeResponse endless;
  endless.body = std::string(8 << 20, 'k');
  fp.http.Answer(endless);
  EXPECT_EQ(host.Call(exports::HttpRequest, {u"http://h/", u"GET", u"", u""}), Lines{std::u16string(1023, u'k')});
  EXPECT_LE(fp.http.Calls("ReadData"), 2);  // 3075 bytes are kept, in pieces of 4096
  fake::FakeResponse announced = endless;
  announced.contentLength = u"8388608";
  fp.http.Answer(announced);
  EXPECT_EQ(host.Call(exports::HttpRequest, {u"http://h/", u"GET", u"", u""}), Lines{std::u16string(1023, u'k')});
  // 8388608 bytes in pieces of 4096 take 2048 reads, and the reads of the first call are in the
  // count as well.
  EXPECT_GT(fp.http.Calls("ReadData"), 2048);
  EXPECT_TRUE(fp.http.AllClosedOnce());
}

// At this level both errors, a body that ends early and a header with a line break, come out as
// the same text "error", with the sentinel still below.
TEST_F(ExportFixture, FailuresFoundUnderAttackPushError) {
  testing::TestHost host(platform, fp.heap);
  fake::FakeResponse cut;
  cut.contentLength = u"1000";
  cut.body = std::string(60, 'x');
  fp.http.Answer(cut);
  host.Push(u"sentinel");
  EXPECT_EQ(host.Call(exports::HttpRequest, {u"http://h/", u"GET", u"", u""}), (Lines{u"error", u"sentinel"}));
  EXPECT_EQ(host.Call(exports::HttpRequest, {u"http://h/", u"GET", u"A: 1\r\nHost: x", u""}), Lines{u"error"});
  EXPECT_EQ(fp.http.Exchanges().size(), 1u);  // the header attack sent nothing
}

TEST_F(ExportFixture, TheCutNeverSplitsASurrogatePair) {
  testing::TestHost host(platform, fp.heap, 16);  // fifteen units fit
  fake::FakeResponse pair;
  // Fourteen letters and the pair make 16 units. Cutting at 15 would keep half of the pair, so the
  // cut moves back to 14.
  pair.body = std::string(14, 'a') + "\xF0\x9F\x98\x80";  // U+1F600 takes two units
  fp.http.Answer(pair);
  fake::FakeResponse whole;
  // One letter less makes exactly 15 units, and the pair is kept whole.
  whole.body = std::string(13, 'a') + "\xF0\x9F\x98\x80";
  fp.http.Answer(whole);
  EXPECT_EQ(host.Call(exports::HttpRequest, {u"http://h/", u"GET", u"", u""}), Lines{std::u16string(14, u'a')});
  EXPECT_EQ(host.Call(exports::HttpRequest, {u"http://h/", u"GET", u"", u""}),
            Lines{host.ThroughHost(std::u16string(13, u'a') + u"\U0001F600")});
}

// Memory running out anywhere in the call: one result, "error" or the body, and nothing lost
// from the stack below.
TEST_F(ExportFixture, AnAllocationThatFailsGivesOneResult) {
  testing::TestHost host(platform, fp.heap);
  bool hit = true;
  // Fails the first allocation, then the second, and so on, until a call finishes without reaching
  // the chosen one. That last round must give the real answer.
  for (int nth = 1; hit; ++nth) {
    SCOPED_TRACE(nth);
    fake::FakeResponse answer;
    answer.body = "page";
    answer.contentLength = u"4";
    // A round that fails early may leave its answer in the queue. All of them are alike, so it
    // does not matter which one a later round takes.
    fp.http.Answer(answer);
    host.Push(u"sentinel");
    // Pushed last argument first, so that the URL ends on top, and before the failure is armed, so
    // that only the export's own allocations are hit.
    host.Push(u"b");
    host.Push(u"A: 1,B: 2");
    host.Push(u"POST");
    host.Push(u"http://h/x?y");
    Lines left;
    {
      // Lives only in this block. Hit is read before it goes, and draining the stack afterwards
      // can allocate freely.
      testing::FailingAllocation failing(nth);
      host.Run(exports::HttpRequest);
      hit = failing.Hit();
    }
    left = host.Drain();
    EXPECT_EQ(left.size(), 2u);
    EXPECT_EQ(left.back(), u"sentinel");
    if (!hit) {
      EXPECT_EQ(left.front(), u"page");
    } else if (!left.empty()) {
      // Both are allowed, since the call may get over a failed allocation and still deliver the
      // body.
      EXPECT_TRUE(left.front() == u"error" || left.front() == u"page") << Narrow(left.front());
    }
  }
  EXPECT_EQ(fp.heap.Live(), 0u);
}

// A missing header list and body count as empty, so the request goes out. The empty result is the
// body of an answer, not a failure.
TEST_F(ExportFixture, MissingArgumentsAreEmpty) {
  testing::TestHost host(platform, fp.heap);
  EXPECT_EQ(host.Call(exports::HttpRequest, {u"http://h/", u"GET"}), Lines{u""});
  EXPECT_EQ(fp.http.Exchanges().at(0).headers.size(), 0u);
}

}  // namespace
}  // namespace quillet
