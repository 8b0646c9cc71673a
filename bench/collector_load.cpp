// quillet-collector under load beside a bare loop over the same store: N concurrent senders post
// M reports to the built program (a new connection per report, as the plug-in makes them), and
// the loop commits the same rows one per transaction at the same durability. Prints rows per
// second of both, their ratio and the program's resident memory as the load goes on. Never asserts.
//   collector_load --program PATH --db URL --loop-db URL [--senders 100] [--reports 100000] [--loop N]
#include <httplib.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "report_format/report_format.h"
#include "store.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

std::string Arg(int argc, char** argv, const std::string& name, const std::string& fallback) {
  for (int i = 1; i + 1 < argc; ++i) {
    if (argv[i] == name) return argv[i + 1];
  }
  return fallback;
}

std::string MachineId() { return quillet::MachineId("0a1b2c3d4e5f"); }
std::string Vno(long n) { return "ChssPU5f_" + std::to_string(1767400000000LL + n) + "000000"; }

std::string Record() {
  quillet::RecordFacts f;
  f.logType = "install";
  f.machineId = MachineId();
  f.version = "1.2.3";
  f.productId = 42;
  f.osVersion = "10,0,19045";
  f.resolution = "1920 x 1080";
  f.macText = "0a:1b:2c:3d:4e:5f";
  f.channelInfo = "web";
  std::string r = quillet::RecordBase(f, 1767400000);
  quillet::AppendEventFields(r, 1, "setup", 2, 5, 7, 0, "lang=1033");
  return r;
}

collector::ReportRow Row(long n) {
  collector::ReportRow r;
  r.lt = "install";
  r.tm = 1767400000;
  r.uuid = MachineId();
  r.ver = "1.2.3";
  r.pro_id = 42;
  r.os = "10,0,19045";
  r.resolution = "1920 x 1080";
  r.channel_info = "web";
  r.re_type = 2;
  r.op_type = 1;
  r.pg = 5;
  r.con_ids = "5_7";
  r.con_1_id = 5;
  r.con_2_id = 7;
  r.task_id = "setup";
  r.extra = "lang=1033";
  r.app = "bench";
  r.vno = Vno(n);
  r.received_at_ms = 1767400000000 + n;
  return r;
}

long RssKiB(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

double Loop(const std::string& url, long reports) {
  std::string error;
  auto store = collector::OpenStore(url, error);
  if (!store) {
    std::fprintf(stderr, "loop store: %s\n", error.c_str());
    return 0;
  }
  auto start = Clock::now();
  for (long i = 0; i < reports; ++i) {
    collector::Batch b;
    b.reports.push_back(Row(i));
    if (!store->Commit(b).empty()) return 0;
  }
  return reports / std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  std::string program = Arg(argc, argv, "--program", "");
  std::string db = Arg(argc, argv, "--db", "");
  std::string loopDb = Arg(argc, argv, "--loop-db", "");
  int senders = std::stoi(Arg(argc, argv, "--senders", "100"));
  long reports = std::stol(Arg(argc, argv, "--reports", "100000"));
  long loopReports = std::stol(Arg(argc, argv, "--loop", std::to_string(reports)));
  if (program.empty() || db.empty() || loopDb.empty()) {
    std::fprintf(stderr, "usage: collector_load --program PATH --db URL --loop-db URL [--senders N] [--reports M] [--loop N]\n");
    return 2;
  }
  std::signal(SIGPIPE, SIG_IGN);

  double loopRate = Loop(loopDb, loopReports);

  int fds[2];
  if (pipe(fds) != 0) return 1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  const char* args[] = {program.c_str(), "--listen", "127.0.0.1:0", "--db", db.c_str(), nullptr};
  pid_t pid = 0;
  if (posix_spawn(&pid, program.c_str(), &actions, nullptr, const_cast<char**>(args), environ) != 0) return 1;
  close(fds[1]);
  std::string seen;
  int port = 0;
  while (port == 0) {
    pollfd p{fds[0], POLLIN, 0};
    char buf[512];
    if (poll(&p, 1, 30000) != 1) break;
    ssize_t n = read(fds[0], buf, sizeof buf);
    if (n <= 0) break;
    seen.append(buf, static_cast<std::size_t>(n));
    std::size_t at = seen.find("listening on 127.0.0.1:");
    if (at != std::string::npos && seen.find(',', at) != std::string::npos) port = std::atoi(seen.c_str() + at + 23);
  }
  if (port == 0) {
    std::fprintf(stderr, "the collector did not start: %s\n", seen.c_str());
    kill(pid, SIGKILL);
    return 1;
  }
  std::thread drain([fd = fds[0]] {
    char buf[4096];
    while (read(fd, buf, sizeof buf) > 0) {
    }
  });

  std::string record = Record();
  std::vector<std::uint8_t> gz;
  quillet::GzipCompress(record.data(), record.size(), gz);
  std::string body(gz.begin(), gz.end());
  std::atomic<long> next{0}, acked{0}, refused{0};
  std::vector<long> rssAt(11, -1);
  std::atomic<bool> done{false};
  std::mutex firstLock;
  std::string first;  // the first failure, if any
  std::thread watch([&] {
    while (!done) {
      long progress = acked * 10 / reports;
      if (progress <= 10 && rssAt[progress] < 0) rssAt[progress] = RssKiB(pid);
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  });
  auto start = Clock::now();
  std::vector<std::thread> threads;
  for (int s = 0; s < senders; ++s) {
    threads.emplace_back([&] {
      httplib::Client client("127.0.0.1", port);
      client.set_read_timeout(30);
      long n;
      while ((n = next++) < reports) {
        std::string vno = Vno(n);
        std::string query = quillet::ReportQuery("bench", MachineId(), vno, quillet::ReportChecksum("bench", MachineId(), vno));
        auto res = client.Post(("/report" + query).c_str(), body, "");
        if (res && res->body == quillet::kAnswerSucceeded) {
          ++acked;
        } else {
          if (refused++ == 0) {
            std::lock_guard<std::mutex> lock(firstLock);
            first = res ? "answer " + std::to_string(res->status) + " " + res->body : "no answer: " + httplib::to_string(res.error());
          }
        }
      }
    });
  }
  for (auto& t : threads) t.join();
  double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  rssAt[10] = RssKiB(pid);
  done = true;
  watch.join();
  kill(pid, SIGTERM);
  int status = 0;
  waitpid(pid, &status, 0);
  drain.join();
  close(fds[0]);

  std::string error;
  long stored = 0;
  if (auto store = collector::OpenStore(db, error)) store->EachReport([&](const collector::ReportRow&) { ++stored; });
  double rate = acked / seconds;
  std::printf("store %s\n", db.rfind("sqlite:", 0) == 0 ? "sqlite" : "postgresql");
  std::printf("  collector: %d senders, %ld reports, %ld answered succ, %ld not, %ld rows stored, %.2f s: %.0f rows/s\n",
              senders, reports, acked.load(), refused.load(), stored, seconds, rate);
  if (refused > 0) std::printf("  first failure: %s\n", first.c_str());
  std::printf("  bare loop, one commit per report: %ld rows: %.0f rows/s\n", loopReports, loopRate);
  std::printf("  collector / loop: %.2fx\n", loopRate > 0 ? rate / loopRate : 0.0);
  std::printf("  collector resident memory (KiB) at 0%%..100%% of the load:");
  for (long kib : rssAt) std::printf(" %ld", kib);
  std::printf("\n  exit on SIGTERM: %d\n", WIFEXITED(status) ? WEXITSTATUS(status) : -1);
  return 0;
}
