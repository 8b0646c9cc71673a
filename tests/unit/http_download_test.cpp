#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "failing_new.h"
#include "signal.h"
#include "frame/exports.h"
#include "http/download.h"
#include "http/download_slot.h"
#include "platform/fake/fake_platform.h"
#include "script_threads.h"
#include "support/test_host.h"

namespace quillet {
namespace {

using Texts = std::vector<std::u16string>;

constexpr int kCallback = 7;
const std::u16string kUrl = u"http://files.test:8080/f.bin?x=1";
const std::u16string kPath = u"C:\\dl\\f.bin";

fake::FakeResponse Body(std::string body, std::u16string length, std::vector<std::uint32_t> announced = {}) {
  fake::FakeResponse r;
  r.body = std::move(body);
  r.contentLength = std::move(length);
  r.announced = std::move(announced);
  return r;
}

// A section's script around a download: the callback records every report and, at the end
// (100 or -1), calls Finished, so the script's WaitForFinish returns.
struct Section {
  fake::FakePlatform& fp;
  testing::TestHost& th;
  std::mutex lock;
  Texts reports;
  std::vector<std::uint32_t> threads;  // where each report ran
  std::function<void(const std::u16string&)> onReport;  // runs after recording

  Section(fake::FakePlatform& fp, testing::TestHost& th) : fp(fp), th(th) {
    th.host.Register(kCallback, [this] {
      std::u16string value;
      this->th.Pop(value);
      {
        std::lock_guard<std::mutex> hold(lock);
        reports.push_back(value);
        threads.push_back(this->fp.sync.CurrentThreadId());
      }
      if (onReport) onReport(value);
      if (value == u"100" || value == u"-1") this->th.Run(exports::Finished, EntryKind::SkipEntry);
    });
  }
  Texts Start(ExportLogic logic, const Texts& args) { return th.Call(logic, args); }
  // WaitForFinish, then the worker's end. `again`: a test shortened the fake's waits, so the
  // wait is repeated until the last report came.
  void WaitForEnd(bool again = false) {
    th.Run(exports::WaitForFinish, EntryKind::SkipEntry);
    for (int waits = 0; again && waits < 10000 && !Ended(); ++waits) {
      th.Run(exports::WaitForFinish, EntryKind::SkipEntry);
    }
    EXPECT_TRUE(fp.sync.JoinAll());
  }
  bool Ended() {
    std::lock_guard<std::mutex> hold(lock);
    return !reports.empty() && (reports.back() == u"100" || reports.back() == u"-1");
  }
  Texts Reports() {
    std::lock_guard<std::mutex> hold(lock);
    return reports;
  }
};

// A download run through the export against the fakes. Each post waits until it is delivered,
// so every report runs, in order, before the worker goes on.
struct Download : ::testing::Test {
  fake::FakePlatform fp;
  Platform platform = fp.platform();
  testing::TestHost th{platform, fp.heap};
  Section section{fp, th};
  Texts& reports = section.reports;
  std::function<void(const std::u16string&)>& onReport = section.onReport;

  void SetUp() override {
    testing::ResetScriptThreads();
    fp.sync.SetPostsWaitForDelivery(true);
  }
  void TearDown() override { testing::ResetScriptThreads(); }
  Texts Start(const std::u16string& url = kUrl, const std::u16string& path = kPath,
              const std::u16string& callback = u"7") {
    return section.Start(exports::DownloadFile, {url, path, callback});
  }
  Texts Reports() { return section.Reports(); }
  // The script waits for the end, and the worker is gone.
  void Join() {
    section.WaitForEnd();
    EXPECT_FALSE(TheDownloadSlot().Running(fp.sync));
  }
};

TEST_F(Download, ChunksReportRisingPercentagesAndTheFileIsWritten) {
  std::string body(1000, 'x');
  body[999] = 'z';
  fp.http.Answer(Body(body, u"1000", {300, 300, 400}));
  EXPECT_EQ(Start(), Texts{u"0"});
  Join();
  EXPECT_EQ(Reports(), (Texts{u"30", u"60", u"100"}));
  EXPECT_EQ(fp.files.Content(kPath), body);
  auto exchanges = fp.http.Exchanges();
  ASSERT_EQ(exchanges.size(), 1u);
  EXPECT_EQ(exchanges[0].agent, u"MSIE");
  for (int t : exchanges[0].timeouts) EXPECT_EQ(t, 3000);
  EXPECT_EQ(exchanges[0].host, u"files.test");
  EXPECT_EQ(exchanges[0].port, 8080);
  EXPECT_EQ(exchanges[0].verb, u"GET");
  EXPECT_EQ(exchanges[0].object, u"/f.bin?x=1");
  EXPECT_FALSE(exchanges[0].bodyGiven);
  EXPECT_TRUE(exchanges[0].headers.empty());
  EXPECT_TRUE(fp.http.AllClosedOnce());
  EXPECT_EQ(fp.files.OpenHandles(), 0);
}

TEST_F(Download, LargeAnswersGoInChunksOfAtMost4096AndReportEachPercentOnce) {
  std::string body(100000, 'b');
  fake::FakeResponse r = Body(body, u"100000");
  r.chunk = 65536;
  fp.http.Answer(r);
  EXPECT_EQ(Start(u"https://files.test/big"), Texts{u"0"});
  Join();
  auto writes = fp.files.Writes(kPath + u".~q0");
  ASSERT_EQ(writes.size(), 25u);  // 24 whole chunks and 1696 bytes
  for (std::size_t i = 0; i + 1 < writes.size(); ++i) EXPECT_EQ(writes[i], 4096u);
  EXPECT_EQ(fp.files.Content(kPath), body);
  Texts got = Reports();
  ASSERT_FALSE(got.empty());
  EXPECT_EQ(got.back(), u"100");
  for (std::size_t i = 1; i < got.size(); ++i) EXPECT_LT(std::stoi(std::string(got[i - 1].begin(), got[i - 1].end())),
                                                         std::stoi(std::string(got[i].begin(), got[i].end())));
  EXPECT_EQ(fp.http.Exchanges()[0].flags, kHttpFlagSecure);
  EXPECT_EQ(fp.http.Exchanges()[0].port, 443);
}

// An announced length of 0 is an empty file, also when a body follows (as a chunked one
// does): nothing of it is read, and 100 comes once.
TEST_F(Download, AnAnnouncedLengthOf0GivesAnEmptyFileAndOneReportOf100) {
  for (const char* body : {"", "chunked bytes that follow"}) {
    SCOPED_TRACE(body);
    reports.clear();
    fp.files.Put(kPath, "old content");
    fp.http.Answer(Body(body, u"0", {5, 5}));
    int reads = fp.http.Calls("ReadData");
    EXPECT_EQ(Start(), Texts{u"0"});
    Join();
    EXPECT_EQ(Reports(), Texts{u"100"});
    EXPECT_TRUE(fp.files.Exists(kPath));
    EXPECT_EQ(fp.files.Content(kPath), "");
    EXPECT_EQ(fp.http.Calls("ReadData"), reads);
  }
}

TEST_F(Download, BytesPastTheAnnouncedLengthAreNotReadNorWritten) {
  fp.http.Answer(Body(std::string(500, 'a') + std::string(300, 'b'), u"500", {400, 400}));
  EXPECT_EQ(Start(), Texts{u"0"});
  Join();
  EXPECT_EQ(fp.files.Content(kPath), std::string(500, 'a'));
  EXPECT_EQ(fp.files.Writes(kPath + u".~q0"), (std::vector<std::uint32_t>{400, 100}));
  EXPECT_EQ(Reports(), (Texts{u"80", u"100"}));
  EXPECT_EQ(fp.files.StrayCloses(), 0);
}

// A Content-Length of any width is read (leading zeros are no part of the value); the same
// length twice is one length.
TEST_F(Download, ZeroPaddedAndRepeatedContentLengths) {
  struct Case {
    std::u16string length;
    Texts reports;
    bool file;
    std::vector<std::u16string> later;
  } cases[] = {
      {u"000000000000004", {u"100"}, true, {}},
      {u"0000000000000004", {u"100"}, true, {}},
      {u"4", {u"100"}, true, {u"4"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.length.begin(), c.length.end()));
    reports.clear();
    fake::FakeResponse answer = Body("abcd", c.length);
    answer.laterLengths = c.later;
    fp.http.Answer(answer);
    EXPECT_EQ(Start(), Texts{u"0"});
    Join();
    EXPECT_EQ(Reports(), c.reports);
    EXPECT_EQ(fp.files.Exists(kPath), c.file);
  }
}

// Every failure: exactly one -1, no file at the destination (an old one is gone too).
TEST_F(Download, EveryFailureReportsOnceAndLeavesNoFile) {
  struct Case {
    const char* name;
    std::u16string url;
    fake::FakeResponse answer;
    const char* failStep;
    int failCall;
    Texts reports;
  };
  fake::FakeResponse notFound = Body("no such page", u"12");
  notFound.status = 404;
  // No range is ever asked for: a 206 is part of a file and a 416 an error page.
  fake::FakeResponse partial = Body("xy", u"2");
  partial.status = 206;
  fake::FakeResponse notSatisfiable = Body("range", u"5");
  notSatisfiable.status = 416;
  std::vector<Case> cases = {
      {"404 page", kUrl, notFound, nullptr, 0, {u"-1"}},
      {"500 page", kUrl, [] { auto r = Body("e", u"1"); r.status = 500; return r; }(), nullptr, 0, {u"-1"}},
      {"no Content-Length", kUrl, Body("abc", u""), nullptr, 0, {u"-1"}},
      {"Content-Length no number", kUrl, Body("abc", u"abc"), nullptr, 0, {u"-1"}},
      {"Content-Length 12abc", kUrl, Body(std::string(12, 'x'), u"12abc"), nullptr, 0, {u"-1"}},
      {"Content-Length +10", kUrl, Body(std::string(10, 'x'), u"+10"), nullptr, 0, {u"-1"}},
      {"Content-Length 10, 10", kUrl, Body(std::string(10, 'x'), u"10, 10"), nullptr, 0, {u"-1"}},
      {"two Content-Lengths that differ", kUrl,
       [] { auto r = Body(std::string(10, 'x'), u"10"); r.laterLengths = {u"20"}; return r; }(), nullptr, 0, {u"-1"}},
      {"short body", kUrl, Body(std::string(600, 'x'), u"1000", {300, 300}), nullptr, 0, {u"30", u"60", u"-1"}},
      {"206 page", kUrl, partial, nullptr, 0, {u"-1"}},
      {"416 page", kUrl, notSatisfiable, nullptr, 0, {u"-1"}},
      {"malformed URL", u"nothing", Body("", u"0"), nullptr, 0, {u"-1"}},
      {"ftp scheme", u"ftp://files.test/x", Body("", u"0"), nullptr, 0, {u"-1"}},
      {"long host", u"http://" + std::u16string(300, u'h') + u"/x", Body("", u"0"), nullptr, 0, {u"-1"}},
      {"CrackUrl", kUrl, Body("abc", u"3"), "CrackUrl", 1, {u"-1"}},
      {"QueryContentLength", kUrl, Body("abc", u"3"), "QueryContentLength", 1, {u"-1"}},
      {"Open", kUrl, Body("abc", u"3"), "Open", 1, {u"-1"}},
      {"SetTimeouts", kUrl, Body("abc", u"3"), "SetTimeouts", 1, {u"-1"}},
      {"Connect", kUrl, Body("abc", u"3"), "Connect", 1, {u"-1"}},
      {"OpenRequest", kUrl, Body("abc", u"3"), "OpenRequest", 1, {u"-1"}},
      {"SendRequest", kUrl, Body("abc", u"3"), "SendRequest", 1, {u"-1"}},
      {"ReceiveResponse", kUrl, Body("abc", u"3"), "ReceiveResponse", 1, {u"-1"}},
      {"QueryStatusCode", kUrl, Body("abc", u"3"), "QueryStatusCode", 1, {u"-1"}},
      {"QueryDataAvailable", kUrl, Body("abcdef", u"6", {3, 3}), "QueryDataAvailable", 2, {u"50", u"-1"}},
      {"ReadData", kUrl, Body("abcdef", u"6", {3, 3}), "ReadData", 2, {u"50", u"-1"}},
      {"CreateWrite", kUrl, Body("abc", u"3"), "CreateWrite", 1, {u"-1"}},
      {"Write", kUrl, Body("abcdef", u"6", {3, 3}), "Write", 2, {u"50", u"-1"}},
      {"Replace at the announced length", kUrl, Body("abcdef", u"6", {3, 3}), "Replace", 1, {u"50", u"-1"}},
      // The file is closed once the announced length is in, before the last report.
      {"Close at the announced length", kUrl, Body("abcdef", u"6", {3, 3}), "Close", 1, {u"50", u"-1"}},
      {"Close of an empty body", kUrl, Body("", u"0"), "Close", 1, {u"-1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::ResetScriptThreads();
    fake::FakePlatform each;
    each.sync.SetPostsWaitForDelivery(true);
    Platform p = each.platform();
    testing::TestHost host(p, each.heap);
    Section script(each, host);
    each.files.Put(kPath, "old content");
    each.http.Answer(c.answer);
    if (c.failStep != nullptr && each.http.failures.Lists(c.failStep)) {
      each.http.failures.FailNth(c.failStep, c.failCall, 12345);
    } else if (c.failStep != nullptr) {
      each.files.failures.FailNth(c.failStep, c.failCall, 112);
    }
    EXPECT_EQ(script.Start(exports::DownloadFile, {c.url, kPath, u"7"}), Texts{u"0"});
    script.WaitForEnd();
    EXPECT_EQ(script.Reports(), c.reports);
    EXPECT_FALSE(each.files.Exists(kPath));
    EXPECT_FALSE(each.files.Exists(kPath + u".~q0"));
    EXPECT_TRUE(each.http.AllClosedOnce());
    EXPECT_EQ(each.files.OpenHandles(), 0);
  }
}

TEST_F(Download, RefusalsPushMinusOneAndStartNothing) {
  th.setStringSize(8192);  // an installer with long strings can hand over such texts
  std::u16string longUrl = u"http://files.test/" + std::u16string(1006, u'a');  // 1024 units
  std::u16string longPath = u"C:\\" + std::u16string(1021, u'p');
  struct Case {
    const char* name;
    Texts args;
    Texts left;  // what the export leaves, its result on top
  } cases[] = {
      {"callback 0 still takes its arguments", {kUrl, kPath, u"0", u"below"}, {u"-1", u"below"}},
      {"negative callback", {kUrl, kPath, u"-2", u"below"}, {u"-1", u"below"}},
      {"no callback", {kUrl, kPath}, {u"-1"}},
      {"no path", {kUrl}, {u"-1"}},
      {"empty stack", {}, {u"-1"}},
      {"URL of 1024 units", {longUrl, kPath, u"7"}, {u"-1"}},
      {"path of 1024 units", {kUrl, longPath, u"7"}, {u"-1"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(th.Call(exports::DownloadFile, c.args), c.left);
  }
  ASSERT_TRUE(fp.sync.JoinAll());
  EXPECT_TRUE(fp.http.Exchanges().empty());
  // Just under the limit fits.
  std::u16string fits = longUrl.substr(0, 1023);
  fp.http.Answer(Body("", u"0"));
  EXPECT_EQ(Start(fits), Texts{u"0"});
  Join();
  EXPECT_EQ(fp.http.Exchanges()[0].object, fits.substr(17));
}

TEST_F(Download, ASecondStartWhileOneRunsIsRefusedAndTheFirstGoesOn) {
  Texts second;
  onReport = [&](const std::u16string& v) {
    if (v == u"50") second = Start(u"http://other.test/x", u"C:\\other");
  };
  fp.http.Answer(Body("abcd", u"4", {2, 2}));
  EXPECT_EQ(Start(), Texts{u"0"});
  Join();
  EXPECT_EQ(second, Texts{u"-1"});
  EXPECT_EQ(Reports(), (Texts{u"50", u"100"}));
  EXPECT_EQ(fp.files.Content(kPath), "abcd");
  EXPECT_FALSE(fp.files.Exists(u"C:\\other"));
}

// Each worker's share is free again once it has ended: download after download starts.
TEST_F(Download, DownloadsInARowEachStartAndComplete) {
  for (int round = 0; round < 3 * kDownloadWorkers; ++round) {
    SCOPED_TRACE(round);
    reports.clear();
    fp.http.Answer(Body("abcd", u"4", {2, 2}));
    ASSERT_EQ(Start(), Texts{u"0"});
    Join();
    EXPECT_EQ(Reports(), (Texts{u"50", u"100"}));
    th.Call(exports::StopDownloadFile, {});
  }
}

TEST_F(Download, AThreadThatCannotStartIsRefusedAndLeavesTheFlagClear) {
  fp.sync.failures.FailNth("StartThread", 1, 8);
  EXPECT_EQ(Start(), Texts{u"-1"});
  EXPECT_FALSE(TheDownloadSlot().Running(fp.sync));
  fp.http.Answer(Body("ab", u"2"));
  EXPECT_EQ(Start(), Texts{u"0"});
  Join();
  EXPECT_EQ(Reports(), Texts{u"100"});
}

TEST_F(Download, StopWithNothingRunningReturnsAtOnce) {
  EXPECT_EQ(th.Call(exports::StopDownloadFile, {u"below"}), Texts{u"below"});
  EXPECT_EQ(fp.sync.PumpingWaits(), 0);
}

// The script thread stops a transfer held between two chunks: the stop waits (dispatching)
// until the worker has ended; the report it had made is dropped, neither the partial file nor
// the old destination's content is touched, and a new download can start at once.
TEST_F(Download, StopMidTransferWaitsForTheWorkerThenANewStartWorks) {
  fp.sync.SetPostsWaitForDelivery(false);
  testing::Signal atSecondRead, stopWaits;
  fp.sync.SetBeforeThreadWait([&] { stopWaits.Set(); });
  fp.http.beforeRead = [&](int n) {
    if (n != 2) return;
    atSecondRead.Set();
    stopWaits.Wait();  // held until the stop waits
  };
  fp.files.Put(kPath, "old content");
  fp.http.Answer(Body(std::string(1000, 'x'), u"1000", {300, 300, 400}));
  EXPECT_EQ(Start(), Texts{u"0"});
  ASSERT_TRUE(atSecondRead.Wait());
  EXPECT_EQ(th.Call(exports::StopDownloadFile, {u"below"}), Texts{u"below"});
  EXPECT_FALSE(TheDownloadSlot().Running(fp.sync));  // the worker has ended when the stop returns
  EXPECT_EQ(fp.sync.EventTimedOutMs(), 0u);
  EXPECT_TRUE(Reports().empty());
  EXPECT_EQ(fp.files.Content(kPath), "old content");
  EXPECT_FALSE(fp.files.Exists(kPath + u".~q0"));

  fp.http.beforeRead = nullptr;
  fp.sync.SetPostsWaitForDelivery(true);
  fp.http.Answer(Body("abc", u"3"));
  EXPECT_EQ(Start(), Texts{u"0"});
  Join();
  EXPECT_EQ(Reports(), Texts{u"100"});
  EXPECT_EQ(fp.files.Content(kPath), "abc");
}

// A stop while the transfer waits inside the client (a server that draws out its headers)
// closes the request handle: the wait ends at once, the stop returns with the worker ended,
// nothing is reported, and every handle is closed exactly once.
TEST_F(Download, AStopEndsAWaitInsideTheClientAtOnce) {
  const std::string json = R"({"status":0,"packetInfo":{"url":"http://cdn.test/p.bin"}})";
  fake::FakeResponse held = Body("abc", u"3");
  held.holdHeaders = true;
  std::string length = std::to_string(json.size());
  fake::FakeResponse answer = Body(json, std::u16string(length.begin(), length.end()));
  struct Case {
    const char* name;
    ExportLogic start;
    Texts args;
    std::vector<fake::FakeResponse> answers;
  } cases[] = {
      {"DownloadFile", exports::DownloadFile, {kUrl, kPath, u"7"}, {held}},
      {"DownloadMarlin's request", exports::DownloadMarlin, {kPath, u"7", u"http://api.test/", u"GET", u"", u""}, {held}},
      {"DownloadMarlin's download", exports::DownloadMarlin, {kPath, u"7", u"http://api.test/", u"GET", u"", u""},
       {answer, held}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::ResetScriptThreads();
    fake::FakePlatform each;
    Platform p = each.platform();
    testing::TestHost host(p, each.heap);
    Section script(each, host);
    testing::Signal waiting;
    each.http.onHold = [&] { waiting.Set(); };
    for (const auto& a : c.answers) each.http.Answer(a);
    EXPECT_EQ(script.Start(c.start, c.args), Texts{u"0"});
    ASSERT_TRUE(waiting.Wait());
    EXPECT_EQ(host.Call(exports::StopDownloadFile, {}), Texts{});
    EXPECT_FALSE(TheDownloadSlot().Running(each.sync));
    EXPECT_EQ(each.http.HoldsCancelled(), 1);
    ASSERT_TRUE(each.sync.JoinAll());
    testing::DeliverPending(each);
    EXPECT_TRUE(script.Reports().empty());
    EXPECT_FALSE(each.files.Exists(kPath));
    EXPECT_TRUE(each.http.AllClosedOnce());
  }
}

// A client call that a close does not end (as under Wine): the stop returns after its bound
// and lets the worker go. A new start gives "0" at once and completes; the worker let go ends
// on its own, never reports, and touches only its own file. Four workers at most: a start while
// four still end is refused.
TEST_F(Download, AStopLetsAWorkerHeldInTheClientGoAndANewStartRuns) {
  struct Case {
    const char* name;
    bool inHeaders;  // held waiting for the headers, else in the body's second read
    ExportLogic start;
    Texts args;
  } cases[] = {
      {"DownloadFile's headers", true, exports::DownloadFile, {kUrl, kPath, u"7"}},
      {"DownloadFile's body", false, exports::DownloadFile, {kUrl, kPath, u"7"}},
      {"DownloadMarlin's request", true, exports::DownloadMarlin,
       {kPath, u"7", u"http://api.test/", u"GET", u"", u""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::ResetScriptThreads();
    fake::FakePlatform each;
    each.sync.SetMaxRealEventWaitMs(5);
    Platform p = each.platform();
    testing::TestHost host(p, each.heap);
    Section script(each, host);
    std::atomic<int> held{0};
    testing::Signal release;
    std::mutex heldLock;
    std::condition_variable heldChanged;
    auto oneMoreHeld = [&] {
      {
        std::lock_guard<std::mutex> hold(heldLock);
        ++held;
      }
      heldChanged.notify_all();
    };
    auto waitHeld = [&](int n) {
      std::unique_lock<std::mutex> hold(heldLock);
      return heldChanged.wait_for(hold, std::chrono::seconds(10), [&] { return held.load() >= n; });
    };
    each.http.closeEndsHold = false;
    if (c.inHeaders) {
      each.http.onHold = oneMoreHeld;
    } else {
      each.http.beforeRead = [&](int n) {
        if (n % 2 != 0) return;  // each transfer's second read
        oneMoreHeld();
        release.Wait();
      };
    }
    fake::FakeResponse answer = Body("abcd", u"4", {2, 2});
    answer.holdHeaders = c.inHeaders;
    for (int i = 0; i < kDownloadWorkers; ++i) each.http.Answer(answer);
    for (int i = 0; i < kDownloadWorkers; ++i) {
      EXPECT_EQ(script.Start(c.start, c.args), Texts{u"0"}) << "start " << i;
      ASSERT_TRUE(waitHeld(i + 1));
      EXPECT_EQ(host.Call(exports::StopDownloadFile, {}), Texts{});
      EXPECT_FALSE(TheDownloadSlot().Running(each.sync)) << "the stop let the worker go";
    }
    EXPECT_EQ(each.sync.EventTimedOutMs(), kDownloadWorkers * kStopWaitMs);
    EXPECT_EQ(script.Start(exports::DownloadFile, {kUrl, kPath, u"7"}), Texts{u"-1"}) << "a fifth worker";
    // The workers let go end; then a start runs to its end, and nothing of theirs is seen.
    each.http.ReleaseHolds();
    release.Set();
    ASSERT_TRUE(each.sync.JoinAll());
    each.http.beforeRead = nullptr;
    each.http.onHold = nullptr;
    each.http.Answer(Body("wxyz", u"4", {2, 2}));
    EXPECT_EQ(script.Start(exports::DownloadFile, {kUrl, kPath, u"7"}), Texts{u"0"});
    script.WaitForEnd(true);
    EXPECT_EQ(script.Reports(), (Texts{u"50", u"100"}));
    EXPECT_EQ(each.files.Content(kPath), "wxyz");
    for (int lane = 0; lane < kDownloadWorkers; ++lane) {
      EXPECT_FALSE(each.files.Exists(kPath + u".~q" + static_cast<char16_t>(u'0' + lane)));
    }
    EXPECT_TRUE(each.http.AllClosedOnce());
  }
}

// The new start runs while the worker let go still writes: each has its own file, and the one
// let go, ending after the new one completed, leaves the new file whole.
TEST_F(Download, AWorkerLetGoNeverTouchesTheNextDownloadsFile) {
  fp.sync.SetPostsWaitForDelivery(false);
  fp.sync.SetMaxRealEventWaitMs(5);
  testing::Signal held, release;
  fp.http.closeEndsHold = false;
  fp.http.beforeRead = [&](int n) {
    if (n != 2) return;
    held.Set();
    release.Wait();
  };
  fp.http.Answer(Body("abcd", u"4", {2, 2}));
  EXPECT_EQ(Start(), Texts{u"0"});
  ASSERT_TRUE(held.Wait());
  EXPECT_EQ(th.Call(exports::StopDownloadFile, {}), Texts{});
  EXPECT_TRUE(fp.files.Exists(kPath + u".~q0"));
  fp.http.Answer(Body("wxyz", u"4"));
  EXPECT_EQ(Start(), Texts{u"0"});
  // The fake's waits are short here: the wait is repeated until the last report came.
  for (int waits = 0; waits < 10000 && !section.Ended(); ++waits) {
    th.Run(exports::WaitForFinish, EntryKind::SkipEntry);
  }
  EXPECT_EQ(fp.files.Content(kPath), "wxyz");
  release.Set();
  ASSERT_TRUE(fp.sync.JoinAll());
  testing::DeliverPending(fp);
  EXPECT_EQ(Reports(), Texts{u"100"});
  EXPECT_EQ(fp.files.Content(kPath), "wxyz");
  EXPECT_FALSE(fp.files.Exists(kPath + u".~q0"));
}

// The host unloads the library while a transfer runs (the installer ends without a stop): the
// transfer is stopped, deletes what it wrote, and the unload returns once the worker has ended,
// with a plain wait.
TEST_F(Download, AtTheHostsUnloadATransferStopsAndDeletesItsFile) {
  fp.sync.SetPostsWaitForDelivery(false);
  testing::Signal atSecondRead, unloadWaits;
  fp.sync.SetBeforeEventWait([&] { unloadWaits.Set(); });
  fp.http.beforeRead = [&](int n) {
    if (n != 2) return;
    atSecondRead.Set();
    unloadWaits.Wait();
  };
  fp.http.Answer(Body(std::string(1000, 'x'), u"1000", {300, 300, 400}));
  EXPECT_EQ(Start(), Texts{u"0"});
  ASSERT_TRUE(atSecondRead.Wait());
  std::uint32_t timeoutsBefore = fp.sync.EventTimeouts();
  TheDownloadSlot().StopAtUnload(kUnloadStopWaitMs);
  EXPECT_FALSE(TheDownloadSlot().Running(fp.sync));  // the worker ended within the wait
  EXPECT_EQ(fp.sync.EventTimeouts(), timeoutsBefore);
  EXPECT_EQ(fp.sync.PumpingWaits(), 0);
  ASSERT_TRUE(fp.sync.JoinAll());
  EXPECT_FALSE(fp.files.Exists(kPath));
  EXPECT_FALSE(fp.files.Exists(kPath + u".~q0"));
}

// A stop from the callback (it runs on the script thread) waits for the worker and ends the
// transfer: nothing more is reported.
TEST_F(Download, StopFromInsideTheCallbackEndsTheTransfer) {
  fp.sync.SetPostsWaitForDelivery(false);
  testing::Signal stopWaits;
  std::atomic<bool> inCallback{false};
  fp.sync.SetBeforeThreadWait([&] {
    if (inCallback) stopWaits.Set();
  });
  fp.http.beforeRead = [&](int n) {
    if (n == 2) stopWaits.Wait();  // the first report runs before the worker goes on
  };
  Texts left;
  onReport = [&](const std::u16string&) {
    inCallback = true;
    left = th.Call(exports::StopDownloadFile, {u"below"});
    th.Run(exports::Finished, EntryKind::SkipEntry);
  };
  fp.http.Answer(Body(std::string(1000, 'x'), u"1000", {300, 300, 400}));
  EXPECT_EQ(Start(), Texts{u"0"});
  Join();
  EXPECT_EQ(left, Texts{u"below"});
  EXPECT_EQ(Reports(), Texts{u"30"});
  EXPECT_FALSE(fp.files.Exists(kPath));
  EXPECT_LE(fp.http.Calls("ReadData"), 2);  // the last chunk is never read
}

TEST_F(Download, AStopAfterTheLastReportKeepsTheFile) {
  fp.sync.SetPostsWaitForDelivery(false);
  onReport = [&](const std::u16string& v) {
    if (v == u"100") th.Call(exports::StopDownloadFile, {});
  };
  fp.http.Answer(Body("abcd", u"4", {2, 2}));
  EXPECT_EQ(Start(), Texts{u"0"});
  Join();
  EXPECT_EQ(Reports(), (Texts{u"50", u"100"}));
  EXPECT_EQ(fp.files.Content(kPath), "abcd");
}

// Reports run on the thread that started the download, only inside its Quillet wait (a section
// running its own code sees none), the latest percentage in place of those it missed, and the
// end always.
TEST_F(Download, ASectionGetsItsReportsWhenItWaitsTheLatestAndTheEnd) {
  fp.sync.SetPostsWaitForDelivery(false);
  std::string body(1000, 'x');
  fp.http.Answer(Body(body, u"1000", std::vector<std::uint32_t>(10, 100)));
  EXPECT_EQ(Start(), Texts{u"0"});
  ASSERT_TRUE(fp.sync.JoinAll());  // the whole transfer, while the script runs code of its own
  EXPECT_TRUE(th.host.Ran().empty());
  EXPECT_EQ(fp.sync.Posts(), 1) << "one post for all reports not yet run";
  th.Run(exports::WaitForFinish, EntryKind::SkipEntry);
  EXPECT_EQ(Reports(), (Texts{u"90", u"100"}));
  for (std::uint32_t thread : section.threads) EXPECT_EQ(thread, fp.sync.CurrentThreadId());
  EXPECT_EQ(fp.files.Content(kPath), body);
}

// On a page the page's loop delivers; a modal loop inside a callback delivers nothing; once
// the page is gone its reports wait for the next Quillet wait.
TEST_F(Download, APagesLoopDeliversOneAtATimeAndOnlyWhileItIsThere) {
  fp.sync.SetPostsWaitForDelivery(false);
  testing::Signal secondMade, thirdMade;
  fp.http.beforeRead = [&](int n) {
    if (n == 2) secondMade.Wait();
    if (n == 3) thirdMade.Wait();
  };
  int nestedDeliveries = -1;
  onReport = [&](const std::u16string& v) {
    if (v != u"30") return;
    secondMade.Set();
    ASSERT_TRUE(fp.sync.WaitForPost());     // the worker's next report came meanwhile
    nestedDeliveries = static_cast<int>(Reports().size());
    fp.sync.DispatchQueued();               // a message box's loop inside the callback
    nestedDeliveries = static_cast<int>(Reports().size()) - nestedDeliveries;
  };
  fp.sync.ShowPage(7);
  fp.http.Answer(Body(std::string(1000, 'x'), u"1000", {300, 300, 400}));
  EXPECT_EQ(Start(), Texts{u"0"});
  ASSERT_TRUE(fp.sync.WaitForPost());
  // The page's loop: 30; the callback's own loop inside it runs nothing, and 60, held meanwhile,
  // runs once the callback has returned.
  fp.sync.DispatchQueued();
  EXPECT_EQ(nestedDeliveries, 0);
  EXPECT_EQ(Reports(), (Texts{u"30", u"60"}));
  fp.sync.LeavePage(7);
  thirdMade.Set();
  ASSERT_TRUE(fp.sync.JoinAll());
  fp.sync.DispatchQueued();  // the installer's outer loop after the page: nothing runs
  EXPECT_EQ(Reports(), (Texts{u"30", u"60"}));
  th.Run(exports::WaitForFinish, EntryKind::SkipEntry);
  EXPECT_EQ(Reports(), (Texts{u"30", u"60", u"100"}));
}

// A stop drops the reports not yet run.
TEST_F(Download, AStopDropsReportsNotYetRun) {
  fp.sync.SetPostsWaitForDelivery(false);
  fp.http.Answer(Body("abcd", u"4", {2, 2}));
  EXPECT_EQ(Start(), Texts{u"0"});
  ASSERT_TRUE(fp.sync.JoinAll());
  EXPECT_EQ(th.Call(exports::StopDownloadFile, {}), Texts{});
  testing::DeliverPending(fp);
  EXPECT_TRUE(Reports().empty());
}

// Memory running out anywhere in a transfer: a failure like any other, reported once.
TEST(DownloadToFile, AnAllocationThatFailsEndsItAsAFailure) {
  static int failures = 0;
  ProgressRoutine count = [](std::int64_t total, std::int64_t, std::uint32_t, DownloadJob&) {
    if (total == 0) ++failures;
    return true;
  };
  BusyFlag busy;
  busy.Claim();  // as a running worker has it
  bool hit = true;
  for (int nth = 1; hit; ++nth) {
    SCOPED_TRACE(nth);
    fake::FakePlatform fp;
    fp.http.Answer(Body("abcdef", u"6", {3, 3}));
    DownloadJob job;
    job.busy = &busy;
    failures = 0;
    int result = 0;
    {
      testing::FailingAllocation failing(nth);
      result = DownloadToFile(fp.http, fp.proxies, fp.files, count, job, kUrl.c_str(), kPath.c_str());
      hit = failing.Hit();
    }
    if (!hit) {
      EXPECT_EQ(result, 0);
      EXPECT_EQ(fp.files.Content(kPath), "abcdef");
      break;
    }
    // The fakes themselves allocate, so what they hold after a failure inside them says
    // nothing; the transfer's result and its one report do.
    EXPECT_EQ(result, -1);
    EXPECT_EQ(failures, 1);
  }
}

// The first start of a process also makes the download lock, its first allocation. When that
// fails the start gives its one -1 and leaves the rest of the stack as a refusal does; the next
// start makes the lock and runs. A fresh process is needed, as an earlier test has made the
// lock already.
void FirstStartWithoutMemoryGivesOneResult(ExportLogic start, const Texts& args, const Texts& left) {
  fake::FakePlatform fp;
  Platform platform = fp.platform();
  testing::TestHost th(platform, fp.heap);
  th.host.Register(kCallback, [&] {
    std::u16string value;
    th.Pop(value);
  });
  th.Push(u"sentinel");
  for (auto it = args.rbegin(); it != args.rend(); ++it) th.Push(*it);
  bool hit = false;
  {
    testing::FailingAllocation failing(1);
    th.Run(start);
    hit = failing.Hit();
  }
  bool ok = hit && th.Drain() == left;
  ok = ok && th.Call(start, args) == Texts{u"0"};
  ok = ok && fp.sync.JoinAll();
  std::exit(ok ? 0 : 1);
}

TEST(DownloadStartDeathTest, FirstDownloadFileOfAProcessWithoutMemoryGivesOneResult) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(FirstStartWithoutMemoryGivesOneResult(exports::DownloadFile, {kUrl, kPath, u"7"},
                                                   {u"-1", u"sentinel"}),
              ::testing::ExitedWithCode(0), "");
}

TEST(DownloadStartDeathTest, FirstDownloadMarlinOfAProcessWithoutMemoryGivesOneResult) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Refused like a start while one runs: the four request arguments stay.
  EXPECT_EXIT(FirstStartWithoutMemoryGivesOneResult(exports::DownloadMarlin,
                                                   {kPath, u"7", u"http://api.test/", u"GET", u"", u""},
                                                   {u"-1", u"http://api.test/", u"GET", u"", u"", u"sentinel"}),
              ::testing::ExitedWithCode(0), "");
}

TEST(OnDownloadProgress, PercentagesTruncateAndRepeatsAreNotReported) {
  testing::ResetScriptThreads();
  fake::FakePlatform fp;
  Platform platform = fp.platform();
  testing::TestHost th(platform, fp.heap);
  th.Run([](Call&) {});  // records the entry values the reports are pushed with
  DownloadJob job;
  job.host = &th.host;
  job.callback = 3;
  job.platform = platform;
  job.run = TheDownloadSlot().Claim(platform, ThePostbox().HomeHere(fp.sync), th.host, 3);
  ASSERT_NE(job.run, nullptr);
  job.busy = &job.run->busy();
  Texts got;
  auto step = [&](bool result, std::int64_t total, std::int64_t received) {
    EXPECT_EQ(OnDownloadProgress(total, received, 1, job), result);
    testing::DeliverPending(fp);
    for (const std::u16string& t : th.Drain()) got.push_back(t);
  };
  step(true, 3, 1);      // 33
  step(true, 3, 1);      // 33 again: nothing
  step(true, 300, 299);  // 99
  step(true, 1, 0);      // 0 differs from 99
  step(false, 0, 0);     // the failure report
  EXPECT_EQ(got, (Texts{u"33", u"99", u"0", u"-1"}));
  TheDownloadSlot().StopAtUnload(0);  // as a stop asks: nothing more
  EXPECT_FALSE(OnDownloadProgress(3, 3, 1, job));
  testing::DeliverPending(fp);
  EXPECT_EQ(th.Depth(), 0u);
  TheDownloadSlot().End(*job.run);
  testing::ResetScriptThreads();
}

}  // namespace
}  // namespace quillet
