#include "server.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "report_format/form_format.h"
#include "wire.h"

namespace collector {
namespace {

using test::Gzip;
using test::Query;
using test::Record;
using test::Vno;

// A collector on a free loopback port over a fresh SQLite file.
class Running {
 public:
  explicit Running(Settings settings = Settings{}) {
    char pattern[] = "/tmp/collector-test-XXXXXX";
    dir_ = mkdtemp(pattern);
    std::string error;
    store_ = OpenStore("sqlite:" + dir_ + "/c.db", error);
    EXPECT_TRUE(store_) << error;
    settings.port = 0;
    if (settings.token.empty()) settings.token = "s3cret";
    collector_ = std::make_unique<Collector>(settings, *store_);
    EXPECT_TRUE(collector_->Bind(error)) << error;
    thread_ = std::thread([this] { collector_->Serve(); });
    client_ = std::make_unique<httplib::Client>("127.0.0.1", collector_->port());
  }
  ~Running() {
    collector_->Stop();
    thread_.join();
    collector_.reset();
    store_.reset();
    std::filesystem::remove_all(dir_);
  }
  httplib::Client& client() { return *client_; }
  Store& store() { return *store_; }

  std::string Post(const std::string& query, const std::string& body, httplib::Headers headers = {}) {
    auto res = client_->Post(("/stats/report?" + query).c_str(), headers, body, "");
    return res ? res->body : "no answer";
  }
  std::string Export(const std::string& token = "s3cret") {
    auto res = client_->Get("/export.csv", {{"Authorization", "Bearer " + token}});
    return res && res->status == 200 ? res->body : "status " + std::to_string(res ? res->status : 0);
  }
  std::size_t Rows() {
    std::size_t n = 0;
    store_->EachReport([&n](const ReportRow&) { ++n; });
    return n;
  }

 private:
  std::string dir_;
  std::unique_ptr<Store> store_;
  std::unique_ptr<Collector> collector_;
  std::thread thread_;
  std::unique_ptr<httplib::Client> client_;
};

TEST(Collector, StoresAReportAndExportsItAsCsv) {
  Running c;
  EXPECT_EQ(c.Post(Query(Vno(1)), Gzip(Record("op_type=1`task_id=t`note=a,\"b\"\nc"))), "retmsg=succ");
  // The same report again (a sender that got no answer) is answered and not stored twice.
  EXPECT_EQ(c.Post(Query(Vno(1)), Gzip(Record("op_type=1`task_id=t`note=a,\"b\"\nc"))), "retmsg=succ");
  std::string csv = c.Export();
  ASSERT_EQ(csv.rfind(CsvHeader(), 0), 0u) << csv;
  std::string line = csv.substr(CsvHeader().size());
  std::string expected = "install,1767400000," + test::MachineId() +
                         ",1.2.3,42,\"10,0,19045\",1920 x 1080,,web,2,1,,,,,,t,\"note=a,\"\"b\"\"\nc\",";
  EXPECT_EQ(line.substr(0, expected.size()), expected);
  EXPECT_EQ(line.size(), expected.size() + 24 + 2) << line;  // received_at and the line end
  EXPECT_EQ(c.Rows(), 1u);
}

TEST(Collector, ExportsMoreThanOneChunkWhole) {
  Running c;
  Batch batch;
  for (int i = 0; i < 3000; ++i) {
    ReportRow r;
    r.uuid = test::MachineId();
    r.vno = Vno(i);
    r.task_id = "t" + std::to_string(i);
    batch.reports.push_back(r);
  }
  ASSERT_EQ(c.store().Commit(batch), "");
  std::string csv = c.Export();
  std::size_t lines = 0;
  for (std::size_t at = csv.find("\r\n"); at != std::string::npos; at = csv.find("\r\n", at + 2)) ++lines;
  EXPECT_EQ(lines, 3001u);
  EXPECT_GT(csv.size(), 65536u * 2);
  EXPECT_NE(csv.find(",t2999,"), std::string::npos);
}

TEST(Collector, KeepsTheMacOnlyWhenAskedTo) {
  for (bool keep : {false, true}) {
    Settings s;
    s.keepMac = keep;
    Running c(s);
    ASSERT_EQ(c.Post(Query(Vno(1)), Gzip(Record())), "retmsg=succ");
    std::string mac;
    c.store().EachReport([&](const ReportRow& r) { mac = r.mac; });
    EXPECT_EQ(mac, keep ? test::kMac : "");
  }
}

TEST(Collector, RefusedReportsGetTheirAnswerAndNoRow) {
  Settings s;
  s.limits.maxBody = 4096;
  Running c(s);
  std::string body = Gzip(Record());
  struct Case {
    const char* what;
    std::string query, body;
    httplib::Headers headers;
    const char* answer;
  } cases[] = {
      {"another suffix", Query(Vno(1), "Zu1ll3tStat"), body, {}, "retmsg=error appchk"},
      {"no query", "", body, {}, "retmsg=error appchk"},
      {"a cut body", Query(Vno(2)), body.substr(0, body.size() / 2), {}, "retmsg=error decode"},
      {"a bomb", Query(Vno(3)), Gzip(std::string(1 << 20, '`')), {}, "retmsg=error decode"},
      {"a body over the bound", Query(Vno(4)), std::string(5000, 'x'), {}, "retmsg=error decode"},
      {"a body the HTTP layer would inflate", Query(Vno(5)), Gzip(body), {{"Content-Encoding", "gzip"}},
       "retmsg=error decode"},
  };
  for (const Case& k : cases) EXPECT_EQ(c.Post(k.query, k.body, k.headers), k.answer) << k.what;
  EXPECT_EQ(c.Rows(), 0u);
}

TEST(Collector, StoresFormPostsUnscrambled) {
  Running c;
  auto res = c.client().Post("/any/form", quillet::FormBody(u"name=J\u00f6rg"), "application/x-www-form-urlencoded");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  res = c.client().Post("/any/form", "not base64!", "application/x-www-form-urlencoded");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 400);
  std::vector<FormRow> forms;
  c.store().EachForm([&](const FormRow& f) { forms.push_back(f); });
  ASSERT_EQ(forms.size(), 1u);
  EXPECT_EQ(forms[0].path, "/any/form");
  EXPECT_EQ(forms[0].data, "name=J\xc3\xb6rg");
}

TEST(Collector, TheExportAndTheDashboardNeedTheToken) {
  Running c;
  EXPECT_EQ(c.client().Get("/healthz")->status, 200);
  EXPECT_EQ(c.Export("wrong"), "status 401");
  EXPECT_EQ(c.Export("s3cret" + std::string("x")), "status 401");
  EXPECT_EQ(c.client().Get("/export.csv")->status, 401);
  EXPECT_EQ(c.client().Get("/")->status, 401);
  EXPECT_EQ(c.client().Get("/?token=s3cret")->status, 200);
  EXPECT_EQ(c.Export(), CsvHeader());
}

// A store that cannot commit: the sender must not read success.
class BrokenStore final : public Store {
 public:
  std::string Commit(const Batch&) override { return "disk I/O error"; }
  std::string EachReport(const std::function<void(const ReportRow&)>&) override { return "disk I/O error"; }
  std::string EachForm(const std::function<void(const FormRow&)>&) override { return "disk I/O error"; }
  std::string Select(const std::string&, const std::vector<std::int64_t>&, const std::function<void(const Cells&)>&) override {
    return "disk I/O error";
  }
};

TEST(Collector, AReportThatIsNotCommittedIsNotAnsweredAsStored) {
  BrokenStore store;
  Settings s;
  s.port = 0;
  s.token = "t";
  Collector collector(s, store);
  std::string error;
  ASSERT_TRUE(collector.Bind(error)) << error;
  std::thread serving([&] { collector.Serve(); });
  httplib::Client client("127.0.0.1", collector.port());
  auto res = client.Post(("/r?" + Query(Vno(1))).c_str(), Gzip(Record()), "");
  ASSERT_TRUE(res);
  EXPECT_EQ(quillet::ClassifyAnswer(res->body), quillet::ReportAnswer::None) << res->body;
  EXPECT_EQ(res->status, 503);
  // The export cannot be read: its answer ends cut, never as a whole (empty) export.
  auto exported = client.Get("/export.csv", {{"Authorization", "Bearer t"}});
  EXPECT_TRUE(!exported || exported->status != 200) << exported->body;
  EXPECT_EQ(client.Get("/", {{"Authorization", "Bearer t"}})->status, 500);
  collector.Stop();
  serving.join();
}

}  // namespace
}  // namespace collector

namespace collector {
namespace {

// A stop that comes as the server starts (SIGTERM at once) still ends it.
TEST(Collector, AStopAsItStartsEndsIt) {
  char pattern[] = "/tmp/collector-test-XXXXXX";
  std::string dir = mkdtemp(pattern);
  std::string error;
  auto store = OpenStore("sqlite:" + dir + "/c.db", error);
  ASSERT_TRUE(store) << error;
  for (int i = 0; i < 10; ++i) {
    Settings s;
    s.port = 0;
    Collector collector(s, *store);
    ASSERT_TRUE(collector.Bind(error)) << error;
    std::thread serving([&] { collector.Serve(); });
    collector.Stop();
    serving.join();
  }
  std::filesystem::remove_all(dir);
}

// Senders connect for one report each; a burst of them must all be taken into the listen queue
// while the server is busy, not dropped by the kernel (the HTTP library's own backlog is 5).
TEST(Collector, TakesABurstOfConnectionsIntoItsListenQueue) {
  char pattern[] = "/tmp/collector-test-XXXXXX";
  std::string dir = mkdtemp(pattern);
  std::string error;
  auto store = OpenStore("sqlite:" + dir + "/c.db", error);
  ASSERT_TRUE(store) << error;
  Settings s;
  s.port = 0;
  Collector collector(s, *store);
  ASSERT_TRUE(collector.Bind(error)) << error;
  // Not serving yet: nothing is accepted, so every connection waits in the queue.
  std::vector<int> sockets;
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<std::uint16_t>(collector.port()));
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  for (int i = 0; i < 64; ++i) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to);
    sockets.push_back(fd);
  }
  // A connection the kernel dropped waits for its retry (a second and more); a queued one is done
  // at once. Bounded: all of them, or 3 s.
  int connected = 0;
  std::vector<pollfd> pending;
  for (int fd : sockets) pending.push_back({fd, POLLOUT, 0});
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  while (!pending.empty() && std::chrono::steady_clock::now() < deadline) {
    if (poll(pending.data(), pending.size(), 100) <= 0) continue;
    for (std::size_t i = pending.size(); i-- > 0;) {
      if (pending[i].revents == 0) continue;
      int err = 0;
      socklen_t len = sizeof err;
      if (getsockopt(pending[i].fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0) ++connected;
      pending.erase(pending.begin() + static_cast<std::ptrdiff_t>(i));
    }
  }
  for (int fd : sockets) close(fd);
  EXPECT_EQ(connected, 64);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace collector
