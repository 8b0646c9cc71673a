#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <string>
#include <vector>

#include "failing_new.h"
#include "frame/exports.h"
#include "signal.h"
#include "http/download.h"
#include "http/download_slot.h"
#include "script_threads.h"
#include "http/package.h"
#include "platform/fake/fake_platform.h"
#include "support/test_host.h"

namespace quillet {
namespace {

using Texts = std::vector<std::u16string>;

const std::u16string kPath = u"C:\\dl\\pkg.bin";
const std::string kGood = R"({"status":0,"packetInfo":{"url":"http://cdn.test/pkg.bin"}})";

fake::FakeResponse Package(const std::string& body) {
  fake::FakeResponse r;
  r.body = body;
  std::string n = std::to_string(body.size());
  r.contentLength = std::u16string(n.begin(), n.end());
  return r;
}

fake::FakeResponse Json(const std::string& text, std::uint32_t status = 200) {
  fake::FakeResponse r = Package(text);
  r.status = status;
  return r;
}

struct Marlin {
  fake::FakePlatform fp;
  Platform platform = fp.platform();
  testing::TestHost th{platform, fp.heap};
  std::mutex lock;
  Texts reports;

  Marlin() {
    testing::ResetScriptThreads();
    th.host.Register(9, [this] {
      std::u16string v;
      th.Pop(v);
      std::lock_guard<std::mutex> hold(lock);
      reports.push_back(v);
    });
  }
  // Script order: path, callback, URL, method, headers, body.
  Texts Start(const Texts& args = {kPath, u"9", u"http://api.test/where?id=3", u"POST", u"A: 1,,B: 2", u"{\"k\":\"é\"}"}) {
    return th.Call(exports::DownloadMarlin, args);
  }
  // The worker's end, then the script's wait, which runs its reports.
  bool Join() {
    bool joined = fp.sync.JoinAll();
    testing::DeliverPending(fp);
    return joined;
  }
};

TEST(DownloadMarlin, TheAnswersUrlIsDownloadedWithProgress) {
  Marlin m;
  m.fp.http.Answer(Json(kGood));
  m.fp.http.Answer(Package("package!"));
  EXPECT_EQ(m.Start(), Texts{u"0"});
  ASSERT_TRUE(m.Join());
  EXPECT_EQ(m.reports, Texts{u"100"});
  EXPECT_EQ(m.fp.files.Content(kPath), "package!");
  auto ex = m.fp.http.Exchanges();
  ASSERT_EQ(ex.size(), 2u);
  EXPECT_EQ(ex[0].host, u"api.test");
  EXPECT_EQ(ex[0].verb, u"POST");
  EXPECT_EQ(ex[0].object, u"/where?id=3");
  EXPECT_EQ(ex[0].headers, (Texts{u"A: 1", u"B: 2"}));
  EXPECT_EQ(ex[0].body, "{\"k\":\"\xc3\xa9\"}");
  for (int t : ex[0].timeouts) EXPECT_EQ(t, 5000);
  EXPECT_EQ(ex[1].host, u"cdn.test");
  EXPECT_EQ(ex[1].object, u"/pkg.bin");
  EXPECT_EQ(ex[1].agent, u"MSIE");
  EXPECT_TRUE(m.fp.http.AllClosedOnce());
  EXPECT_FALSE(TheDownloadSlot().Running(m.fp.sync));
}

// Every answer that does not name a package: one -1, no second request, no file.
TEST(DownloadMarlin, AnswerShapes) {
  struct Case {
    std::string answer;
    std::uint32_t status;
    bool downloads;
  } cases[] = {
      {kGood, 200, true},
      {kGood, 404, true},  // the status code of the answer is not examined
      {"  " + kGood + "\n\t ", 200, true},
      {R"({"packetInfo":{"url":"http://cdn.test/p"},"status":0,"other":[1,2]})", 200, true},
      {R"({"status":0,"status":1,"packetInfo":{"url":"http://cdn.test/p"}})", 200, true},  // the first counts
      {std::string(R"({"status":0,"packetInfo":{"url":"http://cdn.test/p"}})") + '\0' + "junk", 200, true},
      {R"({"status":1,"packetInfo":{"url":"http://cdn.test/p"}})", 200, false},
      {R"({"status":"0","packetInfo":{"url":"http://cdn.test/p"}})", 200, false},
      {R"({"status":0.0,"packetInfo":{"url":"http://cdn.test/p"}})", 200, false},
      {R"({"status":4294967296,"packetInfo":{"url":"http://cdn.test/p"}})", 200, false},
      {R"({"packetInfo":{"url":"http://cdn.test/p"}})", 200, false},
      {R"({"status":0})", 200, false},
      {R"({"status":0,"packetInfo":["http://cdn.test/p"]})", 200, false},
      {R"({"status":0,"packetInfo":{}})", 200, false},
      {R"({"status":0,"packetInfo":{"url":7}})", 200, false},
      {R"({"status":0,"packetInfo":{"URL":"http://cdn.test/p"}})", 200, false},
      {R"({"status":0,"packetInfo":{"url":""}})", 200, false},
      {R"([{"status":0,"packetInfo":{"url":"http://cdn.test/p"}}])", 200, false},
      {kGood + " trailing", 200, false},
      {R"({"status":0,/*c*/"packetInfo":{"url":"http://cdn.test/p"}})", 200, false},
      {"not json at all", 200, false},
      {"", 200, false},
      // A hostile server's nesting must cost heap, not the worker's stack.
      {std::string(1000000, '['), 200, false},
      {R"({"status":0,"packetInfo":{"url":"http://cdn.test/p"},"deep":)" + std::string(200000, '[') +
           std::string(200000, ']') + "}",
       200, true},
      // Up to 1 MiB is read and parsed; one byte more is refused, whatever it names.
      {kGood + std::string(1024 * 1024 - kGood.size(), ' '), 200, true},
      {kGood + std::string(1024 * 1024 - kGood.size() + 1, ' '), 200, false},
      {R"({"status":0,"packetInfo":{"url":"http://cdn.test/p"},"pad":")" + std::string(3 * 1024 * 1024, 'x') + "\"}",
       200, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer.substr(0, 80));
    Marlin m;
    m.fp.http.Answer(Json(c.answer, c.status));
    m.fp.http.Answer(Package("abcd"));
    EXPECT_EQ(m.Start(), Texts{u"0"});
    ASSERT_TRUE(m.Join());
    EXPECT_EQ(m.reports, c.downloads ? Texts{u"100"} : Texts{u"-1"});
    EXPECT_EQ(m.fp.http.Exchanges().size(), c.downloads ? 2u : 1u);
    EXPECT_EQ(m.fp.files.Exists(kPath), c.downloads);
  }
}

// The reader's own allocations fail as the heap's do, with the bad_alloc the worker reports as
// its one -1, at whichever allocation the heap runs out.
TEST(PackageUrl, EveryAllocationThatFailsEndsInBadAlloc) {
  fake::FakeText codec;
  const std::string answer = R"({"status":0,"packetInfo":{"url":"http://cdn.test/p"},"pad":[")" +
                             std::string(100000, 'x') + R"(",{"a":[1,2,3]}]})";
  bool hit = true;
  for (int nth = 1; hit && nth < 500; ++nth) {
    testing::FailingAllocation failing(nth);
    std::u16string url;
    bool threw = false;
    try {
      url = PackageUrl(codec, answer);
    } catch (const std::bad_alloc&) {
      threw = true;
    }
    hit = failing.Hit();
    EXPECT_EQ(threw, hit) << "allocation " << nth;
    if (!hit) {
      EXPECT_EQ(url, u"http://cdn.test/p");
    }
  }
  EXPECT_FALSE(hit) << "an allocation failed on every run";
}

// Reading stops one byte past the cap: the rest of a long answer is never read.
TEST(DownloadMarlin, ALongAnswerIsReadOnlyToItsCap) {
  Marlin m;
  m.fp.http.Answer(Json(kGood + std::string(8 * 1024 * 1024, ' ')));
  EXPECT_EQ(m.Start(), Texts{u"0"});
  ASSERT_TRUE(m.Join());
  EXPECT_EQ(m.reports, Texts{u"-1"});
  EXPECT_LE(m.fp.http.failures.Calls("ReadData"), 1024 * 1024 / 4096 + 2);
  EXPECT_TRUE(m.fp.http.AllClosedOnce());
}

TEST(DownloadMarlin, FailedRequestsAndDownloadsReportOnce) {
  {
    Marlin m;  // the request cannot connect
    m.fp.http.failures.FailNth("Connect", 1, 12029);
    EXPECT_EQ(m.Start(), Texts{u"0"});
    ASSERT_TRUE(m.Join());
    EXPECT_EQ(m.reports, Texts{u"-1"});
  }
  {
    Marlin m;  // a method the request engine refuses
    EXPECT_EQ(m.Start({kPath, u"9", u"http://api.test/", u"PUT", u"", u""}), Texts{u"0"});
    ASSERT_TRUE(m.Join());
    EXPECT_EQ(m.reports, Texts{u"-1"});
    EXPECT_TRUE(m.fp.http.Exchanges().empty());
  }
  // The package is missing, or answered in part or with a range error: only 200 is a file.
  for (std::uint32_t status : {404u, 206u, 416u}) {
    SCOPED_TRACE(status);
    Marlin m;
    m.fp.files.Put(kPath, "old");
    m.fp.http.Answer(Json(kGood));
    fake::FakeResponse missing = Package("gone");
    missing.status = status;
    m.fp.http.Answer(missing);
    EXPECT_EQ(m.Start(), Texts{u"0"});
    ASSERT_TRUE(m.Join());
    EXPECT_EQ(m.reports, Texts{u"-1"});
    EXPECT_FALSE(m.fp.files.Exists(kPath));
  }
  {
    Marlin m;  // a package URL that would not fit the download job
    m.fp.http.Answer(Json(R"({"status":0,"packetInfo":{"url":"http://cdn.test/)" + std::string(1010, 'u') + "\"}}"));
    EXPECT_EQ(m.Start(), Texts{u"0"});
    ASSERT_TRUE(m.Join());
    EXPECT_EQ(m.reports, Texts{u"-1"});
    EXPECT_EQ(m.fp.http.Exchanges().size(), 1u);
  }
}

TEST(DownloadMarlin, RefusalsLeaveTheRequestArgumentsOnTheStack) {
  Texts request = {u"http://api.test/", u"GET", u"", u"", u"below"};
  auto with = [&](Texts head) {
    head.insert(head.end(), request.begin(), request.end());
    return head;
  };
  Texts leftFour = {u"-1", u"http://api.test/", u"GET", u"", u"", u"below"};
  Marlin m;
  EXPECT_EQ(m.Start(with({kPath, u"0"})), leftFour);
  EXPECT_EQ(m.Start(with({kPath, u"-1"})), leftFour);
  EXPECT_EQ(m.Start(with({u"C:\\" + std::u16string(253, u'p'), u"9"})), leftFour);  // 256 units: does not fit
  EXPECT_EQ(m.Start({}), Texts{u"-1"});
  // Busy: a DownloadFile transfer holds the slot.
  testing::Signal held;
  m.fp.http.onHold = [&] { held.Set(); };
  fake::FakeResponse holding = Package("ab");
  holding.holdHeaders = true;
  m.fp.http.Answer(holding);
  EXPECT_EQ(m.th.Call(exports::DownloadFile, {u"http://cdn.test/a", u"C:\\a", u"8"}), Texts{u"0"});
  ASSERT_TRUE(held.Wait());
  EXPECT_EQ(m.Start(with({kPath, u"9"})), leftFour);
  m.th.Call(exports::StopDownloadFile, {});
  ASSERT_TRUE(m.Join());
  EXPECT_EQ(m.fp.http.Exchanges().size(), 1u);
  EXPECT_TRUE(m.reports.empty());
}

TEST(DownloadMarlin, AThreadThatCannotStartTakesEveryArgumentAndLeavesTheSlotFree) {
  Marlin m;
  m.fp.sync.failures.FailNth("StartThread", 1, 8);
  EXPECT_EQ(m.Start({kPath, u"9", u"http://api.test/", u"GET", u"", u"", u"below"}), (Texts{u"-1", u"below"}));
  EXPECT_FALSE(TheDownloadSlot().Running(m.fp.sync));
  m.fp.http.Answer(Json(kGood));
  m.fp.http.Answer(Package("abcd"));
  EXPECT_EQ(m.Start(), Texts{u"0"});
  ASSERT_TRUE(m.Join());
  EXPECT_EQ(m.reports, Texts{u"100"});
}

// A stop while the answer arrives ends its reading at once: a server that trickles its answer
// must not hold StopDownloadFile for as long as it keeps sending.
TEST(DownloadMarlin, AStopDuringTheAnswerEndsItsReading) {
  Marlin m;
  fake::FakeResponse slow = Json(kGood);
  slow.chunk = 4;
  m.fp.http.Answer(slow);
  m.fp.http.beforeRead = [&](int n) {
    if (n == 2) TheDownloadSlot().StopAtUnload(0);  // a stop asked meanwhile
  };
  EXPECT_EQ(m.Start(), Texts{u"0"});
  ASSERT_TRUE(m.Join());
  EXPECT_EQ(m.fp.http.Calls("ReadData"), 2);  // the read the stop came in, and no other
  EXPECT_TRUE(m.reports.empty());
  EXPECT_EQ(m.fp.http.Exchanges().size(), 1u);
  EXPECT_FALSE(m.fp.files.Exists(kPath));
  EXPECT_TRUE(m.fp.http.AllClosedOnce());
}

TEST(DownloadMarlin, StopFromTheCallbackEndsIt) {
  Marlin m;
  m.fp.sync.SetPostsWaitForDelivery(true);  // each report runs before the worker goes on
  m.th.host.Register(9, [&] {
    std::u16string v;
    m.th.Pop(v);
    m.reports.push_back(v);
    m.th.Call(exports::StopDownloadFile, {});
    m.th.Run(exports::Finished, EntryKind::SkipEntry);
  });
  m.fp.http.Answer(Json(kGood));
  fake::FakeResponse big = Package(std::string(1000, 'x'));
  big.announced = {300, 300, 400};
  m.fp.http.Answer(big);
  EXPECT_EQ(m.Start(), Texts{u"0"});
  m.th.Run(exports::WaitForFinish, EntryKind::SkipEntry);
  ASSERT_TRUE(m.Join());
  EXPECT_EQ(m.reports, Texts{u"30"});
  EXPECT_FALSE(m.fp.files.Exists(kPath));
  EXPECT_FALSE(TheDownloadSlot().Running(m.fp.sync));
}

}  // namespace
}  // namespace quillet
