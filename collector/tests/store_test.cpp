#include "store.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "committer.h"

#include <atomic>
#include <thread>

namespace collector {
namespace {

class TempDir {
 public:
  TempDir() {
    char pattern[] = "/tmp/collector-test-XXXXXX";
    path_ = mkdtemp(pattern);
  }
  ~TempDir() { std::filesystem::remove_all(path_); }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

ReportRow Row(const std::string& vno) {
  ReportRow r;
  r.lt = "install";
  r.tm = -3;
  r.uuid = std::string(32, 'a');
  r.ver = "1.0";
  r.pro_id = 4294967295LL;
  r.os = "10,0,1";
  r.resolution = "1 x 1";
  r.channel_info = "x'); DROP TABLE reports; --";
  r.re_type = 2;
  r.op_type = 1;
  r.task_id = "t";
  r.app = "a";
  r.vno = vno;
  r.received_at_ms = 1767400000123;
  return r;
}

std::vector<ReportRow> All(Store& store) {
  std::vector<ReportRow> rows;
  EXPECT_EQ(store.EachReport([&](const ReportRow& r) { rows.push_back(r); }), "");
  return rows;
}

bool Same(const ReportRow& a, const ReportRow& b) {
  return a.lt == b.lt && a.tm == b.tm && a.uuid == b.uuid && a.ver == b.ver && a.pro_id == b.pro_id && a.os == b.os &&
         a.resolution == b.resolution && a.mac == b.mac && a.channel_info == b.channel_info && a.re_type == b.re_type &&
         a.op_type == b.op_type && a.pg == b.pg && a.con_ids == b.con_ids && a.con_1_id == b.con_1_id &&
         a.con_2_id == b.con_2_id && a.con_3_id == b.con_3_id && a.task_id == b.task_id && a.extra == b.extra &&
         a.app == b.app && a.vno == b.vno && a.received_at_ms == b.received_at_ms;
}

TEST(SqliteStore, KeepsEveryFieldAndSkipsAResentReport) {
  TempDir dir;
  std::string error;
  auto store = OpenStore("sqlite:" + dir.File("s.db"), error);
  ASSERT_TRUE(store) << error;
  ReportRow full = Row("v1");
  full.pg = 0;
  full.con_ids = "0_4294967295_2";
  full.con_1_id = 0;
  full.con_2_id = 4294967295LL;
  full.con_3_id = 2;
  full.extra = "";
  full.mac = "0a:1b";
  Batch batch;
  batch.reports = {Row("v0"), full};
  batch.forms = {{"/form", "caf\xc3\xa9", 5}};
  ASSERT_EQ(store->Commit(batch), "");
  Batch again;
  again.reports = {Row("v1"), Row("v2")};
  ASSERT_EQ(store->Commit(again), "");
  std::vector<ReportRow> rows = All(*store);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_TRUE(Same(rows[0], Row("v0")));
  EXPECT_TRUE(Same(rows[1], full));
  EXPECT_TRUE(Same(rows[2], Row("v2")));
  std::vector<FormRow> forms;
  ASSERT_EQ(store->EachForm([&](const FormRow& f) { forms.push_back(f); }), "");
  ASSERT_EQ(forms.size(), 1u);
  EXPECT_EQ(forms[0].data, "caf\xc3\xa9");
  // Reopened, the schema is not made again and the rows stay.
  store.reset();
  store = OpenStore("sqlite:" + dir.File("s.db"), error);
  ASSERT_TRUE(store) << error;
  EXPECT_EQ(All(*store).size(), 3u);
}

std::vector<std::string> Strings(const std::string& db, const char* sql) {
  sqlite3* h = nullptr;
  std::vector<std::string> out;
  EXPECT_EQ(sqlite3_open(db.c_str(), &h), SQLITE_OK);
  sqlite3_stmt* st = nullptr;
  EXPECT_EQ(sqlite3_prepare_v2(h, sql, -1, &st, nullptr), SQLITE_OK) << sqlite3_errmsg(h);
  while (sqlite3_step(st) == SQLITE_ROW) out.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
  sqlite3_finalize(st);
  sqlite3_close(h);
  return out;
}

TEST(SqliteStore, MigratesAnOlderSchemaByVersion) {
  TempDir dir;
  std::string db = dir.File("s.db"), error;
  ASSERT_TRUE(OpenStore("sqlite:" + db, error)) << error;
  EXPECT_EQ(Strings(db, "SELECT version FROM collector_schema ORDER BY version"), (std::vector<std::string>{"1", "2"}));
  // The database as version 1 left it, with a report in it.
  {
    auto store = OpenStore("sqlite:" + db, error);
    Batch batch;
    batch.reports = {Row("old")};
    ASSERT_EQ(store->Commit(batch), "");
  }
  Strings(db, "DROP INDEX reports_machine");
  Strings(db, "DELETE FROM collector_schema WHERE version = 2");
  auto store = OpenStore("sqlite:" + db, error);
  ASSERT_TRUE(store) << error;
  EXPECT_EQ(Strings(db, "SELECT version FROM collector_schema ORDER BY version"), (std::vector<std::string>{"1", "2"}));
  EXPECT_EQ(Strings(db, "SELECT name FROM sqlite_master WHERE name = 'reports_machine'"),
            std::vector<std::string>{"reports_machine"});
  EXPECT_EQ(All(*store).size(), 1u);
}

TEST(SqliteStore, RefusesASchemaNewerThanItsOwnAndBadAddresses) {
  TempDir dir;
  std::string error;
  ASSERT_TRUE(OpenStore("sqlite:" + dir.File("s.db"), error)) << error;
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(dir.File("s.db").c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db, "INSERT INTO collector_schema (version) VALUES (99)", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(db);
  EXPECT_FALSE(OpenStore("sqlite:" + dir.File("s.db"), error));
  EXPECT_NE(error.find("newer"), std::string::npos) << error;
  for (const char* url : {"sqlite:", "mysql://x", "s.db", "sqlite:/nonexistent-dir/x.db"}) {
    error.clear();
    EXPECT_FALSE(OpenStore(url, error)) << url;
    EXPECT_FALSE(error.empty()) << url;
  }
}

// A store whose first commit waits until the test lets it go, so that rows pile up meanwhile.
class GateStore final : public Store {
 public:
  std::string Commit(const Batch& batch) override {
    std::unique_lock<std::mutex> lock(m);
    sizes.push_back(batch.reports.size() + batch.forms.size());
    entered.notify_all();
    if (sizes.size() == 1) opened.wait(lock, [&] { return open; });
    return failing ? "disk full" : "";
  }
  std::string EachReport(const std::function<void(const ReportRow&)>&) override { return {}; }
  std::string EachForm(const std::function<void(const FormRow&)>&) override { return {}; }
  std::string Select(const std::string&, const std::vector<std::int64_t>&, const std::function<void(const Cells&)>&) override {
    return {};
  }

  std::mutex m;
  std::condition_variable entered, opened;
  std::vector<std::size_t> sizes;
  bool open = false;
  bool failing = false;
};

TEST(Committer, CommitsTheRowsThatWaitedTogetherAndAnswersEachAfterItsCommit) {
  GateStore store;
  Committer committer(store, 1000);
  std::vector<std::thread> senders;
  std::atomic<int> answered{0};
  senders.emplace_back([&] {
    EXPECT_EQ(committer.Add(Row("first")), "");
    ++answered;
  });
  {
    std::unique_lock<std::mutex> lock(store.m);
    store.entered.wait(lock, [&] { return store.sizes.size() == 1; });
  }
  for (int i = 0; i < 20; ++i) {
    senders.emplace_back([&, i] {
      EXPECT_EQ(i % 2 ? committer.Add(Row(std::to_string(i))) : committer.Add(FormRow{"/", "d", 1}), "");
      ++answered;
    });
  }
  // Every one of them waits behind the held commit; nobody is answered before it ends.
  while (committer.Waiting() < 20) std::this_thread::yield();
  EXPECT_EQ(answered.load(), 0);
  {
    std::lock_guard<std::mutex> lock(store.m);
    store.open = true;
    store.opened.notify_all();
  }
  for (auto& t : senders) t.join();
  EXPECT_EQ(answered.load(), 21);
  EXPECT_EQ(store.sizes, (std::vector<std::size_t>{1, 20}));
}

TEST(Committer, AFailedCommitIsReportedToEveryRowInIt) {
  GateStore store;
  store.open = true;
  store.failing = true;
  Committer committer(store, 10);
  EXPECT_EQ(committer.Add(Row("x")), "disk full");
  committer.Stop();
  EXPECT_EQ(committer.Add(Row("y")), "the collector is stopping");
}

}  // namespace
}  // namespace collector
