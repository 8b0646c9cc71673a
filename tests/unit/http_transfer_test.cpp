#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "frame/exports.h"
#include "http/transfer.h"
#include "integrity/kept_context.h"
#include "integrity/stream_digest.h"
#include "platform/fake/fake_platform.h"
#include "support/test_host.h"

namespace quillet {
namespace {

using Lines = std::vector<std::u16string>;

const std::u16string kUrl = u"http://files.test/data.bin";
const std::u16string kPath = u"C:\\dl\\data.bin";
const std::string kOld = "the file from before";

std::string Body(std::size_t n) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + i % 23);
  return s;
}

// An answer of `status` whose raw headers carry `headers` (CR LF ended lines).
fake::FakeResponse Answer(std::uint32_t status, std::string body, std::u16string length,
                          const std::u16string& headers = u"") {
  fake::FakeResponse r;
  r.status = status;
  std::string code = std::to_string(status);
  r.rawHeaders = u"HTTP/1.1 " + std::u16string(code.begin(), code.end()) + u" X\r\n" + headers + u"\r\n";
  r.body = std::move(body);
  r.contentLength = std::move(length);
  return r;
}

// The digest as the engine computes it, to hold what it got against what it was told.
std::string HexOf(DigestKind kind, const std::string& s) {
  fake::FakeHashing hashing;
  fake::FakeSync sync;
  KeptContext context;
  StreamDigest d(DigestTools{hashing, context, sync});
  std::string hex;
  d.Begin(kind);
  d.Update(s.data(), s.size());
  d.Finish(hex);
  return hex;
}

// Records each report; `cancel` says when a stop is asked for.
struct Progress : TransferObserver {
  std::vector<std::uint64_t> received;
  std::int64_t lastTotal = -2;
  std::function<bool()> cancel = [] { return false; };
  bool Report(std::uint64_t r, std::int64_t total, std::uint32_t) override {
    received.push_back(r);
    lastTotal = total;
    return true;
  }
  bool CancelRequested() override { return cancel(); }
};

TransferResult RunUnseen(const TransferPlatform& p, const TransferOptions& o, const std::u16string& url = kUrl) {
  Progress unseen;
  return RunTransfer(p, url, kPath, o, unseen);
}

struct Transfer : ::testing::Test {
  fake::FakePlatform fp;
  KeptContext context;
  DigestTools digests{fp.hashing, context, fp.sync};
  TransferPlatform tp{fp.http, fp.proxies, fp.files, &fp.sync, &digests};
  TransferOptions options;

  void SetUp() override { fp.files.Put(kPath, kOld); }
  TransferResult Run(Progress* progress = nullptr) {
    return progress != nullptr ? RunTransfer(tp, kUrl, kPath, options, *progress) : RunUnseen(tp, options);
  }
  std::u16string Text(Progress* progress = nullptr) { return ResultText(Run(progress)); }
  // A failed transfer leaves the earlier file as it was and no part file.
  void ExpectUntouched() {
    EXPECT_EQ(fp.files.Content(kPath), kOld);
    EXPECT_FALSE(fp.files.Exists(PartPath(kPath)));
    EXPECT_EQ(fp.files.OpenHandles(), 0);
  }
};

TEST_F(Transfer, AWholeAnswerReplacesTheFileThroughItsPartFile) {
  std::string body = Body(600000);
  fp.http.Answer(Answer(200, body, u"600000"));
  Progress progress;
  TransferResult r = Run(&progress);
  EXPECT_EQ(ResultText(r), u"OK");
  EXPECT_EQ(r.tries, 1u);
  EXPECT_EQ(fp.files.Content(kPath), body);
  EXPECT_FALSE(fp.files.Exists(PartPath(kPath)));
  auto ex = fp.http.Exchanges();
  ASSERT_EQ(ex.size(), 1u);
  EXPECT_EQ(ex[0].agent, u"Quillet");
  EXPECT_EQ(ex[0].timeouts[1], 30000);
  EXPECT_EQ(ex[0].verb, u"GET");
  EXPECT_TRUE(ex[0].headers.empty());
  EXPECT_TRUE(fp.http.AllClosedOnce());
  ASSERT_EQ(progress.received.size(), 147u);  // one a piece of at most 4096 bytes
  EXPECT_EQ(progress.received.back(), 600000u);
  EXPECT_EQ(progress.lastTotal, 600000);
}

TEST_F(Transfer, AnAnswerWithoutLengthIsTakenToItsEnd) {
  fp.http.Answer(Answer(200, Body(5000), u""));
  EXPECT_EQ(Text(), u"OK");
  EXPECT_EQ(fp.files.Content(kPath), Body(5000));
}

// Each failure of one try: its text, no try again where it cannot pass, the old file kept.
TEST_F(Transfer, FailuresGiveTheirTextAndLeaveTheEarlierFile) {
  struct Case {
    const char* name;
    std::function<void(fake::FakePlatform&)> arrange;
    std::u16string text;
    std::uint32_t tries;  // with three tries again allowed
  };
  std::vector<Case> cases = {
      {"404", [](fake::FakePlatform& f) { f.http.Answer(Answer(404, "no", u"2")); }, u"HTTP 404", 1},
      {"403", [](fake::FakePlatform& f) { f.http.Answer(Answer(403, "no", u"2")); }, u"HTTP 403", 1},
      {"407", [](fake::FakePlatform& f) { f.http.Answer(Answer(407, "no", u"2")); }, u"proxy refused", 1},
      {"503 each time", [](fake::FakePlatform& f) { for (int i = 0; i < 4; ++i) f.http.Answer(Answer(503, "", u"0")); },
       u"HTTP 503", 4},
      {"time-out", [](fake::FakePlatform& f) { f.http.failures.FailAlways("ReceiveResponse", 12002); }, u"timeout", 4},
      {"Wine's time-out", [](fake::FakePlatform& f) {
         for (int i = 0; i < 4; ++i) f.http.Answer(Answer(200, Body(10), u"10"));
         f.http.failures.FailAlways("ReadData", 10060);
       }, u"timeout", 4},
      {"refused", [](fake::FakePlatform& f) { f.http.failures.FailAlways("SendRequest", 12029); },
       u"could not connect", 4},
      {"untrusted", [](fake::FakePlatform& f) { f.http.failures.FailAlways("SendRequest", 12157); },
       u"certificate not trusted", 1},
      {"cut short", [](fake::FakePlatform& f) { for (int i = 0; i < 4; ++i) f.http.Answer(Answer(200, Body(500), u"1000")); },
       u"answer cut short", 4},
      {"closed before the answer", [](fake::FakePlatform& f) { f.http.failures.FailAlways("ReceiveResponse", 12152); },
       u"answer cut short", 4},
      {"reset", [](fake::FakePlatform& f) { f.http.failures.FailAlways("ReceiveResponse", 10054); },
       u"answer cut short", 4},
      {"headers cut", [](fake::FakePlatform& f) {
         for (int i = 0; i < 4; ++i) {
           fake::FakeResponse r = Answer(200, Body(10), u"");
           r.rawHeaders = u"HTTP/1.1 200 OK\r\nServer: x\r\n";
           f.http.Answer(r);
         }
       }, u"answer cut short", 4},
      {"unclean length", [](fake::FakePlatform& f) { f.http.Answer(Answer(200, Body(12), u"12abc")); }, u"bad answer", 1},
      {"no part file", [](fake::FakePlatform& f) { f.files.failures.FailAlways("CreateWrite", 5); },
       u"cannot write file", 1},
      {"write fails", [](fake::FakePlatform& f) {
         f.http.Answer(Answer(200, Body(10), u"10"));
         f.files.failures.FailAlways("Write", 112);
       }, u"cannot write file", 1},
      {"cannot replace", [](fake::FakePlatform& f) { f.files.failures.FailAlways("Replace", 5); },
       u"cannot write file", 1},
      {"other error", [](fake::FakePlatform& f) { f.http.failures.FailAlways("Connect", 12345); },
       u"network error 12345", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fake::FakePlatform f;
    f.files.Put(kPath, kOld);
    c.arrange(f);
    KeptContext kept;
    DigestTools tools{f.hashing, kept, f.sync};
    TransferPlatform p{f.http, f.proxies, f.files, &f.sync, &tools};
    TransferOptions o;
    o.retries = 3;
    TransferResult r = RunUnseen(p, o);
    EXPECT_EQ(ResultText(r), c.text);
    EXPECT_EQ(r.tries, c.tries);
    EXPECT_EQ(f.files.Content(kPath), kOld);
    EXPECT_FALSE(f.files.Exists(PartPath(kPath)));
    EXPECT_EQ(f.files.OpenHandles(), 0);
  }
}

TEST_F(Transfer, ABadUrlFetchesNothing) {
  EXPECT_EQ(RunUnseen(tp, options, u"ftp://files.test/x").end, TransferEnd::BadUrl);
  EXPECT_TRUE(fp.http.Exchanges().empty());
  ExpectUntouched();
}

TEST_F(Transfer, TriesAgainAfterGrowingPausesOrWhatRetryAfterAsks) {
  options.retries = 3;
  fp.http.Answer(Answer(503, "", u"0"));
  fp.http.Answer(Answer(500, "", u"0"));
  fp.http.Answer(Answer(429, "", u"0", u"Retry-After: 7\r\n"));
  fp.http.Answer(Answer(200, Body(100), u"100"));
  TransferResult r = Run();
  EXPECT_EQ(ResultText(r), u"OK");
  EXPECT_EQ(r.tries, 4u);
  EXPECT_EQ(fp.sync.SleptMs(), 1000u + 2000u + 7000u);
  EXPECT_EQ(fp.files.Content(kPath), Body(100));

  EXPECT_EQ(PauseBeforeRetryMs(6, -1), 30000u);
  EXPECT_EQ(PauseBeforeRetryMs(1, 600), 60000u);
  EXPECT_EQ(PauseBeforeRetryMs(1, 0), 0u);
}

TEST_F(Transfer, WithoutResumeATryAgainStartsFromTheFirstByte) {
  options.retries = 1;
  fp.http.Answer(Answer(200, Body(500), u"1000", u"ETag: \"v1\"\r\n"));
  fp.http.Answer(Answer(200, Body(1000), u"1000", u"ETag: \"v1\"\r\n"));
  EXPECT_EQ(Text(), u"OK");
  EXPECT_TRUE(fp.http.Exchanges().at(1).sentHeaders.empty());
  EXPECT_EQ(fp.files.Content(kPath), Body(1000));
}

// The first answer is cut at 500 of 1000 bytes; what the second try asks and what it gets.
TEST_F(Transfer, ResumeContinuesOnlyWithTheRangeAskedForAndTheSameFile) {
  const std::string whole = Body(1000);
  const std::string other = std::string(1000, 'z');
  struct Case {
    const char* name;
    std::u16string validator;  // headers of the first answer
    std::u16string asked;      // the header text of the second request
    fake::FakeResponse second;
    std::string file;
  };
  std::vector<Case> cases = {
      {"206 for the rest", u"ETag: \"v1\"\r\n", u"Range: bytes=500-\r\nIf-Range: \"v1\"\r\n",
       Answer(206, whole.substr(500), u"500", u"Content-Range: bytes 500-999/1000\r\n"), whole},
      {"weak ETag: Last-Modified", u"ETag: W/\"w\"\r\nLast-Modified: Sat, 02 Jan 2027 10:00:00 GMT\r\n",
       u"Range: bytes=500-\r\nIf-Range: Sat, 02 Jan 2027 10:00:00 GMT\r\n",
       Answer(206, whole.substr(500), u"500", u"Content-Range: bytes 500-999/1000\r\n"), whole},
      {"Range ignored", u"ETag: \"v1\"\r\n", u"Range: bytes=500-\r\nIf-Range: \"v1\"\r\n", Answer(200, whole, u"1000"),
       whole},
      {"changed file", u"ETag: \"v1\"\r\n", u"Range: bytes=500-\r\nIf-Range: \"v1\"\r\n",
       Answer(200, other, u"1000", u"ETag: \"v2\"\r\n"), other},
      {"no validator", u"", u"", Answer(200, whole, u"1000"), whole},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fake::FakePlatform f;
    f.http.Answer(Answer(200, whole.substr(0, 500), u"1000", c.validator));
    f.http.Answer(c.second);
    KeptContext kept;
    DigestTools tools{f.hashing, kept, f.sync};
    TransferPlatform p{f.http, f.proxies, f.files, &f.sync, &tools};
    TransferOptions o;
    o.retries = 1;
    o.resume = true;
    std::string digests[kDigestKinds];
    digests[static_cast<int>(DigestKind::Sha256)] = HexOf(DigestKind::Sha256, c.file);
    o.digests = digests;
    TransferResult r = RunUnseen(p, o);
    EXPECT_EQ(ResultText(r), u"OK");
    EXPECT_EQ(f.http.Exchanges().at(1).sentHeaders, c.asked);
    EXPECT_TRUE(f.http.Exchanges().at(1).headers.empty());
    EXPECT_EQ(f.files.Content(kPath), c.file);
    EXPECT_FALSE(f.files.Exists(PartPath(kPath)));
  }
}

TEST_F(Transfer, ARangeOtherThanTheOneAskedForIsDroppedAndTheNextTryStartsOver) {
  const std::string whole = Body(1000);
  options.retries = 2;
  options.resume = true;
  fp.http.Answer(Answer(200, whole.substr(0, 500), u"1000", u"ETag: \"v1\"\r\n"));
  fp.http.Answer(Answer(206, whole.substr(400), u"600", u"Content-Range: bytes 400-999/1000\r\n"));
  fp.http.Answer(Answer(200, whole, u"1000"));
  TransferResult r = Run();
  EXPECT_EQ(ResultText(r), u"OK");
  EXPECT_EQ(r.tries, 3u);
  EXPECT_TRUE(fp.http.Exchanges().at(2).sentHeaders.empty());
  EXPECT_EQ(fp.files.Content(kPath), whole);

  // With no try left, the wrong range is the result.
  fake::FakePlatform f;
  f.http.Answer(Answer(200, whole.substr(0, 500), u"1000", u"ETag: \"v1\"\r\n"));
  f.http.Answer(Answer(206, whole.substr(500), u"500", u"Content-Range: bytes 500-999/2000\r\n"));
  KeptContext kept;
  DigestTools tools{f.hashing, kept, f.sync};
    TransferPlatform p{f.http, f.proxies, f.files, &f.sync, &tools};
  options.retries = 1;
  EXPECT_EQ(ResultText(RunUnseen(p, options)), u"bad answer");
  EXPECT_FALSE(f.files.Exists(kPath));
  EXPECT_FALSE(f.files.Exists(PartPath(kPath)));
}

TEST_F(Transfer, AMismatchDeletesTheBytesAndIsTriedOnceMore) {
  options.retries = 5;
  std::string digests[kDigestKinds];
  digests[static_cast<int>(DigestKind::Sha256)] = HexOf(DigestKind::Sha256, Body(100));
  options.digests = digests;
  for (int i = 0; i < 3; ++i) fp.http.Answer(Answer(200, std::string(100, 'x'), u"100"));
  TransferResult r = Run();
  EXPECT_EQ(ResultText(r), u"checksum mismatch");
  EXPECT_EQ(r.tries, 2u);
  ExpectUntouched();

  fake::FakePlatform f;
  f.http.Answer(Answer(200, std::string(100, 'x'), u"100"));
  f.http.Answer(Answer(200, Body(100), u"100"));
  KeptContext kept;
  DigestTools tools{f.hashing, kept, f.sync};
    TransferPlatform p{f.http, f.proxies, f.files, &f.sync, &tools};
  EXPECT_EQ(ResultText(RunUnseen(p, options)), u"OK");
  EXPECT_EQ(f.files.Content(kPath), Body(100));
}

TEST_F(Transfer, ACancelClickEndsTheBodyOrThePause) {
  fp.http.Answer(Answer(200, Body(100000), u"100000"));
  Progress progress;
  progress.cancel = [&progress] { return progress.received.size() >= 3; };
  EXPECT_EQ(Text(&progress), u"cancelled");
  EXPECT_EQ(progress.received.size(), 3u);
  ExpectUntouched();

  // Cut after one piece; the click comes before the next try.
  fake::FakePlatform f;
  f.files.Put(kPath, kOld);
  f.http.Answer(Answer(200, Body(500), u"1000"));
  KeptContext kept;
  DigestTools tools{f.hashing, kept, f.sync};
  TransferPlatform p{f.http, f.proxies, f.files, &f.sync, &tools};
  options.retries = 1;
  Progress pausing;
  pausing.cancel = [&pausing] { return !pausing.received.empty(); };
  EXPECT_EQ(ResultText(RunTransfer(p, kUrl, kPath, options, pausing)), u"cancelled");
  EXPECT_EQ(f.http.Exchanges().size(), 1u);
  EXPECT_EQ(f.files.Content(kPath), kOld);
  EXPECT_FALSE(f.files.Exists(PartPath(kPath)));
}

// The file is at its path before its last byte is reported, and a stop that comes after that
// byte changes nothing.
TEST_F(Transfer, TheFileTakesItsPathBeforeItsLastByteIsReported) {
  fp.http.Answer(Answer(200, Body(10000), u"10000"));
  struct Last : Progress {
    fake::FakeFiles* files = nullptr;
    std::string atLast;
    bool Report(std::uint64_t r, std::int64_t total, std::uint32_t piece) override {
      if (static_cast<std::int64_t>(r) == total) atLast = files->Content(kPath);
      Progress::Report(r, total, piece);
      return static_cast<std::int64_t>(r) != total;  // a stop as the last report runs
    }
  } last;
  last.files = &fp.files;
  EXPECT_EQ(Text(&last), u"OK");
  EXPECT_EQ(last.atLast, Body(10000));
  EXPECT_EQ(fp.files.Content(kPath), Body(10000));

  // An empty file is reported once, complete, after it took the path.
  fp.http.Answer(Answer(200, "", u"0"));
  Progress empty;
  EXPECT_EQ(Text(&empty), u"OK");
  EXPECT_EQ(empty.received, std::vector<std::uint64_t>{0});
  EXPECT_EQ(empty.lastTotal, 0);
  EXPECT_EQ(fp.files.Content(kPath), "");
}

}  // namespace

// The export: options, URL and path always come off the stack; a refusal fetches nothing.
struct DownloadExport : ::testing::Test {
  fake::FakePlatform fp;
  Platform platform = fp.platform();
  testing::TestHost host{platform, fp.heap};
  void SetUp() override { ProcessHashContext().ResetForTests(); }
  void TearDown() override { ProcessHashContext().ResetForTests(); }
  Lines Call(const Lines& args) {
    host.Push(u"below");
    return host.Call(exports::Download, args);
  }
};

TEST_F(DownloadExport, RefusalsTakeEveryArgumentAndFetchNothing) {
  struct Case {
    Lines args;
    std::u16string text;
  };
  std::vector<Case> cases = {
      {{u"/FOO", kUrl, kPath}, u"unknown option /FOO"},
      {{u"/FOO", u"its value", kUrl, kPath}, u"unknown option /FOO"},
      {{u"/RETRY", u"x", kUrl, kPath}, u"bad value for /RETRY"},
      {{u"/TIMEOUT", u"0", kUrl, kPath}, u"bad value for /TIMEOUT"},
      {{u"/HEADER", u"X-A: 1\r\nX-B: 2", kUrl, kPath}, u"bad value for /HEADER"},
      {{u"/HEADER", u"no colon", kUrl, kPath}, u"bad value for /HEADER"},
      {{u"/HEADER", u" \t: blank name", kUrl, kPath}, u"bad value for /HEADER"},
      {{u"/UA", u"a\nb", kUrl, kPath}, u"bad value for /UA"},
      {{u"/SHA256", u"abc", kUrl, kPath}, u"bad value for /SHA256"},
      {{u"/MD5", std::u16string(32, u'g'), kUrl, kPath}, u"bad value for /MD5"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Call(c.args), (Lines{c.text, u"below"})) << std::string(c.args[0].begin(), c.args[0].end());
  }
  EXPECT_EQ(host.Call(exports::Download, {}), Lines{u"missing URL or path"});
  EXPECT_EQ(host.Call(exports::Download, {u"/RETRY"}), Lines{u"bad value for /RETRY"});
  // A URL that fills the whole argument may have been cut: it is not fetched.
  host.setStringSize(9000);
  EXPECT_EQ(Call({std::u16string(8192, u'u'), kPath}), (Lines{u"argument too long", u"below"}));
  EXPECT_TRUE(fp.http.Exchanges().empty());
}

TEST_F(DownloadExport, OptionsShapeTheRequestAndTheDigestIsChecked) {
  fp.http.Answer(Answer(200, "hello", u"5"));
  EXPECT_EQ(Call({u"/retry", u"2", u"/RESUME", u"/HEADER", u"X-Token: 1", u"/UA", u"MyInstaller/2", u"/TIMEOUT",
                  u"5", u"/CAPTION", u"Data", u"/SILENT", u"/CANCEL", u"/MD5",
                  u"5D41402ABC4B2A76B9719D911017C592", kUrl, kPath}),
            (Lines{u"OK", u"below"}));
  auto ex = fp.http.Exchanges();
  ASSERT_EQ(ex.size(), 1u);
  EXPECT_EQ(ex[0].agent, u"MyInstaller/2");
  EXPECT_EQ(ex[0].headers, Lines{u"X-Token: 1"});
  EXPECT_EQ(ex[0].timeouts[2], 5000);
  EXPECT_EQ(fp.files.Content(kPath), "hello");

  fp.files.Put(kPath, kOld);
  fp.http.Answer(Answer(200, "hellO", u"5"));
  EXPECT_EQ(Call({u"/SHA1", u"aaf4c61ddcc5e8a2dabede0f3b482cd9aea9434d", kUrl, kPath}),
            (Lines{u"checksum mismatch", u"below"}));
  EXPECT_EQ(fp.files.Content(kPath), kOld);
}

TEST_F(DownloadExport, TheInstallPageShowsTheDownloadAndItsCancelEndsIt) {
  host.host.window = 0x1234;
  fp.http.Answer(Answer(200, Body(100000), u"100000"));
  EXPECT_EQ(Call({u"/CAPTION", u"Fetching {file}", kUrl, kPath}), (Lines{u"OK", u"below"}));
  ASSERT_EQ(fp.progress.opened.size(), 1u);
  const auto& shown = fp.progress.opened[0];
  EXPECT_EQ(shown.window, 0x1234u);
  EXPECT_FALSE(shown.allowCancel);
  EXPECT_TRUE(shown.closed);
  ASSERT_FALSE(shown.updates.empty());
  EXPECT_EQ(shown.updates.back().permille, 1000);
  EXPECT_EQ(shown.updates.back().status.rfind(u"Fetching data.bin", 0), 0u);

  fp.files.Put(kPath, kOld);
  fp.progress.cancelAfterShows = 1;
  fp.http.Answer(Answer(200, Body(100000), u"100000"));
  EXPECT_EQ(Call({u"/CANCEL", kUrl, kPath}), (Lines{u"cancelled", u"below"}));
  EXPECT_TRUE(fp.progress.opened.at(1).allowCancel);
  EXPECT_EQ(fp.files.Content(kPath), kOld);

  // Silent, by option or by the installer: nothing is shown.
  fp.http.Answer(Answer(200, "x", u"1"));
  EXPECT_EQ(Call({u"/SILENT", kUrl, kPath}), (Lines{u"OK", u"below"}));
  host.host.silent = true;
  fp.http.Answer(Answer(200, "x", u"1"));
  EXPECT_EQ(Call({kUrl, kPath}), (Lines{u"OK", u"below"}));
  EXPECT_EQ(fp.progress.opened.size(), 2u);
}

}  // namespace quillet
