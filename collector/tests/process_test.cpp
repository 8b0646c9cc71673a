// The built program under load: stopped by SIGTERM, or killed by SIGKILL and started again.
#include <gtest/gtest.h>
#include <httplib.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <set>
#include <thread>

#include "wire.h"

extern char** environ;

namespace collector {
namespace {

class Program {
 public:
  explicit Program(const std::string& db) {
    int fds[2];
    EXPECT_EQ(pipe(fds), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    std::string dbArg = "sqlite:" + db;
    const char* argv[] = {QUILLET_COLLECTOR_PROGRAM, "--listen", "127.0.0.1:0", "--db", dbArg.c_str(), nullptr};
    EXPECT_EQ(posix_spawn(&pid_, QUILLET_COLLECTOR_PROGRAM, &actions, nullptr, const_cast<char**>(argv), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    err_ = fds[0];
    // The program says where it listens once it accepts reports.
    std::string seen;
    while (seen.find("listening on 127.0.0.1:") == std::string::npos || seen.find(',', seen.find("listening")) == std::string::npos) {
      pollfd p{err_, POLLIN, 0};
      if (poll(&p, 1, 20000) != 1) break;
      char buf[512];
      ssize_t n = read(err_, buf, sizeof buf);
      if (n <= 0) break;
      seen.append(buf, static_cast<std::size_t>(n));
    }
    std::size_t at = seen.find("listening on 127.0.0.1:");
    if (at != std::string::npos) port_ = std::atoi(seen.c_str() + at + 23);
    EXPECT_GT(port_, 0) << seen;
    // What it logs from now on is drained, so it never blocks on a full pipe.
    drain_ = std::thread([fd = err_] {
      char buf[4096];
      while (read(fd, buf, sizeof buf) > 0) {
      }
    });
  }
  ~Program() {
    if (pid_ > 0) Signal(SIGKILL);
    drain_.join();
    close(err_);
  }
  int port() const { return port_; }
  // The exit status after the signal.
  int Signal(int sig) {
    kill(pid_, sig);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = 0;
    return status;
  }

 private:
  pid_t pid_ = 0;
  int err_ = -1;
  int port_ = 0;
  std::thread drain_;
};

// Senders that report until the collector is gone, keeping the sequence ids it acknowledged.
class Load {
 public:
  Load(int port, int senders) {
    for (int s = 0; s < senders; ++s) {
      threads_.emplace_back([this, port, s] {
        httplib::Client client("127.0.0.1", port);
        client.set_connection_timeout(5);
        client.set_read_timeout(10);
        for (int i = 0;; ++i) {
          std::string vno = test::Vno(s * 100000 + i);
          auto res = client.Post(("/r?" + test::Query(vno)).c_str(), test::Gzip(test::Record()), "");
          if (!res) return;
          std::lock_guard<std::mutex> lock(m_);
          if (res->body == "retmsg=succ") acked_.insert(vno);
          more_.notify_all();
        }
      });
    }
  }
  void WaitFor(std::size_t acked) {
    std::unique_lock<std::mutex> lock(m_);
    more_.wait_for(lock, std::chrono::seconds(60), [&] { return acked_.size() >= acked; });
  }
  std::set<std::string> Join() {
    for (auto& t : threads_) t.join();
    return acked_;
  }

 private:
  std::mutex m_;
  std::condition_variable more_;
  std::set<std::string> acked_;
  std::vector<std::thread> threads_;
};

std::vector<std::string> Column(const std::string& db, const char* sql) {
  sqlite3* h = nullptr;
  std::vector<std::string> out;
  EXPECT_EQ(sqlite3_open(db.c_str(), &h), SQLITE_OK);
  sqlite3_stmt* s = nullptr;
  EXPECT_EQ(sqlite3_prepare_v2(h, sql, -1, &s, nullptr), SQLITE_OK) << sqlite3_errmsg(h);
  while (sqlite3_step(s) == SQLITE_ROW) out.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)));
  sqlite3_finalize(s);
  sqlite3_close(h);
  return out;
}

class ProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/collector-test-XXXXXX";
    dir_ = mkdtemp(pattern);
    db_ = dir_ + "/c.db";
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string dir_, db_;
};

TEST_F(ProgramTest, SigtermStopsItWithEveryAnsweredReportStored) {
  std::set<std::string> acked;
  {
    Program program(db_);
    Load load(program.port(), 16);
    load.WaitFor(500);
    int status = program.Signal(SIGTERM);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    acked = load.Join();
  }
  std::vector<std::string> stored = Column(db_, "SELECT vno FROM reports");
  std::set<std::string> storedSet(stored.begin(), stored.end());
  EXPECT_GE(acked.size(), 500u);
  for (const std::string& v : acked) ASSERT_TRUE(storedSet.count(v)) << v << " was answered but not stored";
}

TEST_F(ProgramTest, KilledMidLoadAndStartedAgainItKeepsEveryAnsweredReportOnce) {
  std::set<std::string> acked;
  {
    Program program(db_);
    Load load(program.port(), 16);
    load.WaitFor(500);
    program.Signal(SIGKILL);
    acked = load.Join();
  }
  EXPECT_EQ(Column(db_, "PRAGMA integrity_check"), std::vector<std::string>{"ok"});
  std::vector<std::string> stored = Column(db_, "SELECT vno FROM reports");
  std::set<std::string> storedSet(stored.begin(), stored.end());
  EXPECT_EQ(storedSet.size(), stored.size());
  for (const std::string& v : acked) ASSERT_TRUE(storedSet.count(v)) << v << " was answered but not stored";
  // Started again, it takes reports; the ones a sender sends again are not stored twice.
  Program again(db_);
  httplib::Client client("127.0.0.1", again.port());
  for (const std::string& v : acked) {
    auto res = client.Post(("/r?" + test::Query(v)).c_str(), test::Gzip(test::Record()), "");
    ASSERT_TRUE(res);
    ASSERT_EQ(res->body, "retmsg=succ");
  }
  EXPECT_EQ(Column(db_, "SELECT count(*) FROM reports"), std::vector<std::string>{std::to_string(stored.size())});
  EXPECT_EQ(again.Signal(SIGTERM), 0);
}

}  // namespace
}  // namespace collector
