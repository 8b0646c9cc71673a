#pragma once
// The collector's HTTP side: reports and form posts at any path, the health check, the CSV export
// and the dashboard behind the token.
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <memory>
#include <string>

#include "committer.h"
#include "decode.h"
#include "store.h"

namespace httplib {
class Server;
}

namespace collector {

struct Settings {
  std::string host = "127.0.0.1";
  int port = 8080;            // 0: any free port
  std::string token;          // empty: the export and the dashboard are refused
  bool keepMac = false;       // else the record's MAC is not stored; its machine id (uuid) stays
  DecodeLimits limits;
  std::size_t threads = 256;  // each keep-alive connection holds one
  std::size_t maxBatch = 2000;
};

class Collector {
 public:
  Collector(Settings settings, Store& store);
  ~Collector();
  // Binds the address; false (with the reason) when it cannot.
  bool Bind(std::string& error);
  int port() const { return port_; }
  // Serves until Stop; then commits what was handed over before it returns.
  void Serve();
  // From any thread: ends Serve once the requests in flight got their answers, and returns when
  // Serve has returned (so call it only once Serve is called, or will be).
  void Stop();

 private:
  void Routes();
  Settings settings_;
  Store& store_;
  Committer committer_;
  std::unique_ptr<httplib::Server> server_;
  int port_ = 0;
  int listenSocket_ = -1;
  std::mutex serveLock_;
  std::condition_variable servedSignal_;
  bool served_ = false;
};

// The export: a header line of the record's field names and received_at, then one line per report.
std::string CsvHeader();
std::string CsvLine(const ReportRow& row);
// UTC, ISO 8601 with milliseconds.
std::string IsoTime(std::int64_t ms);

}  // namespace collector
