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
#include "stats/stats_state.h"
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

// A download run through the export against the fakes; the callback records every report.
struct Download : ::testing::Test {
  fake::FakePlatform fp;
  Platform platform = fp.platform();
  testing::TestHost th{platform, fp.heap};
  std::mutex lock;
  Texts reports;
  std::function<void(const std::u16string&)> onReport;  // runs on the worker after recording

  void SetUp() override {
    TheDownloadSlot().ResetForTests();
    th.host.Register(kCallback, [this] {
      std::u16string value;
      th.Pop(value);
      {
        std::lock_guard<std::mutex> hold(lock);
        reports.push_back(value);
      }
      if (onReport) onReport(value);
    });
  }
  // The start, then the script's wait in WaitForFinish: the first report may run.
  Texts Start(const std::u16string& url = kUrl, const std::u16string& path = kPath,
              const std::u16string& callback = u"7") {
    Texts left = th.CallBeforeWorkers(fp.sync, exports::DownloadFile, {url, path, callback});
    TheDownloadSlot().ScriptWaits();
    return left;
  }
  Texts Reports() {
    std::lock_guard<std::mutex> hold(lock);
    return reports;
  }
  // Set as a stop from another thread begins its wait for the worker, once `ready` holds.
  void SignalWhenAStopWaits(testing::Signal& waits, std::function<bool()> ready) {
    fp.sync.SetBeforeThreadWait([&waits, ready = std::move(ready)] {
      if (ready()) waits.Set();
    });
  }
  // By then the stop has been asked: the busy flag is clear.
  void SignalWhenAStopWaits(testing::Signal& waits) {
    SignalWhenAStopWaits(waits, [] { return !TheDownloadSlot().busy().IsSet(); });
  }
  void Join() {
    ASSERT_TRUE(fp.sync.JoinAll());
    EXPECT_FALSE(TheDownloadSlot().busy().IsSet());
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
  auto writes = fp.files.Writes(kPath);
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
  EXPECT_EQ(fp.files.Writes(kPath), (std::vector<std::uint32_t>{400, 100}));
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
      // The file is closed once the announced length is in, before the last report.
      {"Close at the announced length", kUrl, Body("abcdef", u"6", {3, 3}), "Close", 1, {u"50", u"-1"}},
      {"Close of an empty body", kUrl, Body("", u"0"), "Close", 1, {u"-1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake::FakePlatform each;
    Platform p = each.platform();
    testing::TestHost host(p, each.heap);
    Texts got;
    host.host.Register(kCallback, [&] {
      std::u16string v;
      host.Pop(v);
      got.push_back(v);
    });
    each.files.Put(kPath, "old content");
    each.http.Answer(c.answer);
    if (c.failStep != nullptr && each.http.failures.Lists(c.failStep)) {
      each.http.failures.FailNth(c.failStep, c.failCall, 12345);
    } else if (c.failStep != nullptr) {
      each.files.failures.FailNth(c.failStep, c.failCall, 112);
    }
    EXPECT_EQ(host.CallBeforeWorkers(each.sync, exports::DownloadFile, {c.url, kPath, u"7"}), Texts{u"0"});
    TheDownloadSlot().ScriptWaits();
    ASSERT_TRUE(each.sync.JoinAll());
    EXPECT_EQ(got, c.reports);
    EXPECT_FALSE(each.files.Exists(kPath));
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
  Join();
  EXPECT_TRUE(fp.http.Exchanges().empty());
  // Just under the limit fits.
  std::u16string fits = longUrl.substr(0, 1023);
  fp.http.Answer(Body("", u"0"));
  EXPECT_EQ(Start(fits), Texts{u"0"});
  Join();
  EXPECT_EQ(fp.http.Exchanges()[0].object, fits.substr(17));
}

TEST_F(Download, ASecondStartWhileOneRunsIsRefusedAndTheFirstGoesOn) {
  testing::Signal inCallback, release;
  onReport = [&](const std::u16string& v) {
    if (v != u"50") return;
    inCallback.Set();
    release.Wait();
  };
  fp.http.Answer(Body("abcd", u"4", {2, 2}));
  EXPECT_EQ(Start(), Texts{u"0"});
  ASSERT_TRUE(inCallback.Wait());
  EXPECT_EQ(Start(u"http://other.test/x", u"C:\\other"), Texts{u"-1"});
  release.Set();
  Join();
  EXPECT_EQ(Reports(), (Texts{u"50", u"100"}));
  EXPECT_EQ(fp.files.Content(kPath), "abcd");
  EXPECT_FALSE(fp.files.Exists(u"C:\\other"));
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

// The script thread stops a transfer that sits in its first report: the stop waits (pumping
// messages) until the worker has ended; nothing more is reported, the partial file is gone,
// and a new download can start at once.
TEST_F(Download, StopMidTransferWaitsForTheWorkerThenANewStartWorks) {
  testing::Signal inCallback, stopWaits;
  SignalWhenAStopWaits(stopWaits);
  onReport = [&](const std::u16string&) {
    inCallback.Set();
    stopWaits.Wait();  // held until the stop has been asked
  };
  fp.http.Answer(Body(std::string(1000, 'x'), u"1000", {300, 300, 400}));
  EXPECT_EQ(Start(), Texts{u"0"});
  ASSERT_TRUE(inCallback.Wait());
  EXPECT_EQ(th.Call(exports::StopDownloadFile, {u"below"}), Texts{u"below"});
  EXPECT_FALSE(TheDownloadSlot().Running(fp.sync));  // the worker has ended when the stop returns
  EXPECT_EQ(fp.sync.PumpingWaits(), 1);
  EXPECT_EQ(Reports(), Texts{u"30"});
  EXPECT_FALSE(fp.files.Exists(kPath));

  onReport = nullptr;
  fp.http.Answer(Body("abc", u"3"));
  EXPECT_EQ(Start(), Texts{u"0"});
  Join();
  EXPECT_EQ(Reports(), (Texts{u"30", u"100"}));
  EXPECT_EQ(fp.files.Content(kPath), "abc");
}

// A stop from the script thread while the transfer waits inside the client (a server that
// draws out its headers) closes the request handle: the wait ends at once, the stop returns
// with the worker ended, nothing is reported, and every handle is closed exactly once.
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
    fake::FakePlatform each;
    Platform p = each.platform();
    testing::TestHost host(p, each.heap);
    Texts got;
    host.host.Register(kCallback, [&] {
      std::u16string v;
      host.Pop(v);
      got.push_back(v);
    });
    testing::Signal waiting;
    each.http.onHold = [&] { waiting.Set(); };
    for (const auto& a : c.answers) each.http.Answer(a);
    EXPECT_EQ(host.CallBeforeWorkers(each.sync, c.start, c.args), Texts{u"0"});
    ASSERT_TRUE(waiting.Wait());
    EXPECT_EQ(host.Call(exports::StopDownloadFile, {}), Texts{});
    EXPECT_FALSE(TheDownloadSlot().Running(each.sync));  // the worker has ended
    EXPECT_EQ(each.http.HoldsCancelled(), 1);
    ASSERT_TRUE(each.sync.JoinAll());
    EXPECT_TRUE(got.empty());
    EXPECT_FALSE(each.files.Exists(kPath));
    EXPECT_TRUE(each.http.AllClosedOnce());
  }
}

// A client call that a close does not end (as under Wine): the stop returns after its bound,
// a start is refused and a second stop returns after its bound too while the worker drains;
// once the call returns the worker reports nothing, deletes what it wrote and frees the slot.
TEST_F(Download, AStopReturnsAfterItsBoundWhenTheClientIgnoresTheClose) {
  struct Case {
    const char* name;
    bool inHeaders;  // held waiting for the headers, else in the body's first read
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
    fake::FakePlatform each;
    each.sync.SetMaxRealEventWaitMs(5);
    Platform p = each.platform();
    testing::TestHost host(p, each.heap);
    Texts got;
    host.host.Register(kCallback, [&] {
      std::u16string v;
      host.Pop(v);
      got.push_back(v);
    });
    testing::Signal waiting;
    testing::Signal release;
    fake::FakeResponse answer = Body("abcd", u"4");
    if (c.inHeaders) {
      answer.holdHeaders = true;
      each.http.closeEndsHold = false;
      each.http.onHold = [&] { waiting.Set(); };
    } else {
      each.http.beforeRead = [&](int) {
        waiting.Set();
        release.Wait();
      };
    }
    each.http.Answer(answer);
    EXPECT_EQ(host.CallBeforeWorkers(each.sync, c.start, c.args), Texts{u"0"});
    ASSERT_TRUE(waiting.Wait());
    EXPECT_EQ(host.Call(exports::StopDownloadFile, {u"below"}), Texts{u"below"});
    EXPECT_EQ(each.sync.EventTimedOutMs(), kStopWaitMs);
    EXPECT_TRUE(TheDownloadSlot().Running(each.sync));  // still draining
    EXPECT_EQ(host.Call(exports::DownloadFile, {u"http://other.test/x", u"C:\\other", u"7"}), Texts{u"-1"});
    EXPECT_EQ(host.Call(exports::StopDownloadFile, {}), Texts{});
    EXPECT_EQ(each.sync.EventTimedOutMs(), 2 * kStopWaitMs);
    EXPECT_EQ(each.files.Exists(kPath), !c.inHeaders);  // what it wrote stays until it ends
    each.http.ReleaseHolds();
    release.Set();
    ASSERT_TRUE(each.sync.JoinAll());
    EXPECT_FALSE(TheDownloadSlot().Running(each.sync));
    EXPECT_TRUE(got.empty());
    EXPECT_FALSE(each.files.Exists(kPath));
    EXPECT_FALSE(each.files.Exists(u"C:\\other"));
    EXPECT_TRUE(each.http.AllClosedOnce());
  }
}

// A stop that comes while a callback runs waits past its bound until the callback returns:
// the script thread never runs script code beside it.
TEST_F(Download, AStopWaitsPastItsBoundForACallbackThatRuns) {
  fp.sync.SetMaxRealEventWaitMs(1);
  testing::Signal inCallback, fourthWait;
  std::atomic<bool> callbackDone{false};
  std::atomic<int> waitsBegun{0};
  std::uint32_t timeoutsBefore = 0;
  // The stop's fourth wait begins once its first three have run out under the callback.
  SignalWhenAStopWaits(fourthWait, [&] { return inCallback.IsSet() && ++waitsBegun == 4; });
  onReport = [&](const std::u16string&) {
    timeoutsBefore = fp.sync.EventTimeouts();
    inCallback.Set();
    fourthWait.Wait();
    callbackDone = true;
  };
  fp.http.Answer(Body(std::string(1000, 'x'), u"1000", {300, 300, 400}));
  EXPECT_EQ(Start(), Texts{u"0"});
  ASSERT_TRUE(inCallback.Wait());
  EXPECT_EQ(th.Call(exports::StopDownloadFile, {}), Texts{});
  EXPECT_TRUE(callbackDone.load());
  EXPECT_GE(fp.sync.EventTimeouts(), timeoutsBefore + 3);
  Join();
  EXPECT_EQ(Reports(), Texts{u"30"});
  EXPECT_FALSE(fp.files.Exists(kPath));
}

// The host unloads the library while a transfer runs (the installer ends without a stop): the
// transfer is stopped, deletes what it wrote, and the unload returns once the worker has ended.
TEST_F(Download, AtTheHostsUnloadATransferStopsAndDeletesItsFile) {
  testing::Signal reported, stopWaits;
  SignalWhenAStopWaits(stopWaits);
  onReport = [&](const std::u16string&) {
    reported.Set();
    stopWaits.Wait();  // held until the unload has asked for the stop
  };
  fp.http.Answer(Body(std::string(1000, 'x'), u"1000", {300, 300, 400}));
  EXPECT_EQ(Start(), Texts{u"0"});
  ASSERT_TRUE(reported.Wait());
  std::uint32_t timeoutsBefore = fp.sync.EventTimeouts();
  TheDownloadSlot().StopAtUnload(fp.sync, kUnloadStopWaitMs);
  EXPECT_FALSE(TheDownloadSlot().Running(fp.sync));  // the worker ended within the wait
  EXPECT_EQ(fp.sync.EventTimeouts(), timeoutsBefore);
  EXPECT_EQ(fp.sync.PumpingWaits(), 0);
  Join();
  EXPECT_EQ(Reports(), Texts{u"30"});
  EXPECT_FALSE(fp.files.Exists(kPath));
}

TEST_F(Download, StopFromInsideTheCallbackReturnsAndEndsTheTransfer) {
  Texts left;
  onReport = [&](const std::u16string&) { left = th.Call(exports::StopDownloadFile, {u"below"}); };
  fp.http.Answer(Body(std::string(1000, 'x'), u"1000", {300, 300, 400}));
  EXPECT_EQ(Start(), Texts{u"0"});
  Join();
  EXPECT_EQ(left, Texts{u"below"});
  EXPECT_EQ(Reports(), Texts{u"30"});
  EXPECT_EQ(fp.sync.PumpingWaits(), 0);
  EXPECT_FALSE(fp.files.Exists(kPath));
  EXPECT_EQ(fp.http.Calls("ReadData"), 1);
}

TEST_F(Download, AStopAfterTheLastReportKeepsTheFile) {
  onReport = [&](const std::u16string& v) {
    if (v == u"100") th.Call(exports::StopDownloadFile, {});
  };
  fp.http.Answer(Body("abcd", u"4", {2, 2}));
  EXPECT_EQ(Start(), Texts{u"0"});
  Join();
  EXPECT_EQ(Reports(), (Texts{u"50", u"100"}));
  EXPECT_EQ(fp.files.Content(kPath), "abcd");
}

// A stop from another thread just after the last report closes the request handle while the
// worker still asks it for more: the whole file stays, as 100 said.
TEST_F(Download, AStopFromAnotherThreadAfterTheLastReportKeepsTheFile) {
  fake::FakeHeap otherHeap;
  Platform otherPlatform = platform;
  otherPlatform.heap = &otherHeap;
  testing::TestHost other(otherPlatform, otherHeap);
  std::thread stopper;
  testing::Signal closed;
  SignalWhenAStopWaits(closed, [&] { return fp.http.CloseOrder().find('r') != std::string::npos; });
  onReport = [&](const std::u16string& v) {
    if (v != u"100") return;
    stopper = std::thread([&] { other.Call(exports::StopDownloadFile, {}); });
    closed.Wait();  // the rest of the transfer runs once the stop has closed the request handle
  };
  fp.http.Answer(Body("abcd", u"4", {2, 2}));
  EXPECT_EQ(Start(), Texts{u"0"});
  Join();
  stopper.join();
  EXPECT_EQ(Reports(), (Texts{u"50", u"100"}));
  EXPECT_EQ(fp.files.Content(kPath), "abcd");
  EXPECT_TRUE(fp.http.AllClosedOnce());
}

// Script code runs on one thread at a time: a download's first report waits until the script
// thread is inside WaitForFinish, or for its bound when the script goes on instead (a page);
// later reports do not wait.
TEST_F(Download, TheFirstReportRunsOnceTheScriptWaitsOrAfterTheBound) {
  TheStatsState().ResetForTests();  // no finish event: WaitForFinish returns at once
  testing::Signal atGate;
  fp.sync.SetBeforeEventWait([&] { atGate.Set(); });
  fp.http.Answer(Body("abcd", u"4", {2, 2}));
  EXPECT_EQ(th.CallBeforeWorkers(fp.sync, exports::DownloadFile, {kUrl, kPath, u"7"}), Texts{u"0"});
  ASSERT_TRUE(atGate.Wait());
  EXPECT_TRUE(Reports().empty()) << "a report ran before the script waited";
  th.Run(exports::WaitForFinish);
  Join();
  EXPECT_EQ(Reports(), (Texts{u"50", u"100"}));
  EXPECT_EQ(fp.sync.EventTimedOutMs(), 0u);

  reports.clear();
  fp.sync.SetMaxRealEventWaitMs(1);
  std::vector<std::uint64_t> waitedMs;
  onReport = [&](const std::u16string&) { waitedMs.push_back(fp.sync.EventTimedOutMs()); };
  fp.http.Answer(Body("abcd", u"4", {2, 2}));
  EXPECT_EQ(th.CallBeforeWorkers(fp.sync, exports::DownloadFile, {kUrl, kPath, u"7"}), Texts{u"0"});
  Join();
  EXPECT_EQ(waitedMs, (std::vector<std::uint64_t>{kFirstReportWaitMs, kFirstReportWaitMs}));
  EXPECT_EQ(Reports(), (Texts{u"50", u"100"}));
}

// A stop while the first report waits for the script ends that wait at once, and the callback
// does not run.
TEST_F(Download, AStopEndsTheFirstReportsWaitForTheScript) {
  testing::Signal atGate;
  fp.sync.SetBeforeEventWait([&] { atGate.Set(); });
  fp.http.Answer(Body("abcd", u"4", {2, 2}));
  EXPECT_EQ(th.CallBeforeWorkers(fp.sync, exports::DownloadFile, {kUrl, kPath, u"7"}), Texts{u"0"});
  ASSERT_TRUE(atGate.Wait());
  EXPECT_EQ(th.Call(exports::StopDownloadFile, {}), Texts{});
  EXPECT_FALSE(TheDownloadSlot().Running(fp.sync));
  EXPECT_EQ(fp.sync.EventTimedOutMs(), 0u) << "the stop waited out a bound";
  Join();
  EXPECT_TRUE(Reports().empty());
  EXPECT_FALSE(fp.files.Exists(kPath));
}

// A Finished from a report's callback sets the finish event only once the callback has
// returned, so the waiting script thread never wakes while the worker is in script code; one
// made elsewhere sets it at once.
TEST_F(Download, AFinishedFromTheCallbackWakesTheScriptOnlyAfterItReturns) {
  TheStatsState().ResetForTests();
  th.Call(exports::InstUnInstInit, {u"http://stats.test/r", u"key", u"install", u"1", u"1.0", u"web"});
  Event* finish = TheStatsState().finishEvent();
  ASSERT_NE(finish, nullptr);
  std::vector<bool> setWhileRunning;
  onReport = [&](const std::u16string&) {
    th.Run(exports::Finished, EntryKind::SkipEntry);
    setWhileRunning.push_back(finish->Wait(0) == kWaitObject0);
  };
  fp.http.Answer(Body("ab", u"2"));
  EXPECT_EQ(Start(), Texts{u"0"});
  Join();
  EXPECT_EQ(setWhileRunning, std::vector<bool>{false});
  EXPECT_EQ(finish->Wait(0), kWaitObject0);
  th.Run(exports::Finished);
  EXPECT_EQ(finish->Wait(0), kWaitObject0);
  TheStatsState().ResetForTests();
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
  ok = ok && th.CallBeforeWorkers(fp.sync, start, args) == Texts{u"0"};
  TheDownloadSlot().ScriptWaits();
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
  fake::FakePlatform fp;
  Platform platform = fp.platform();
  testing::TestHost th(platform, fp.heap);
  th.Run([](Call&) {});  // records the entry values the reports are pushed with
  DownloadJob job;
  job.host = &th.host;
  job.callback = 3;
  job.platform = platform;
  BusyFlag busy;
  job.busy = &busy;
  busy.Claim();
  EXPECT_TRUE(OnDownloadProgress(3, 1, 1, job));   // 33
  EXPECT_TRUE(OnDownloadProgress(3, 1, 0, job));   // 33 again: nothing
  EXPECT_TRUE(OnDownloadProgress(300, 299, 1, job));  // 99
  EXPECT_TRUE(OnDownloadProgress(1, 0, 0, job));   // 0 differs from 99
  EXPECT_FALSE(OnDownloadProgress(0, 0, 0, job));  // the failure report
  busy.Clear();
  EXPECT_FALSE(OnDownloadProgress(3, 3, 1, job));  // stopped: nothing
  EXPECT_EQ(th.Drain(), (Texts{u"-1", u"0", u"99", u"33"}));
  EXPECT_EQ(th.host.Ran(), (std::vector<int>{3, 3, 3, 3}));
}

}  // namespace
}  // namespace quillet
