#include "server.h"

#include <httplib.h>

#include <sys/socket.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <functional>
#include <iostream>
#include <mutex>

#include "connection.h"
#include "dashboard.h"
#include "report_format/report_format.h"

namespace collector {

namespace {

using quillet::kAnswerChecksumRejected;
using quillet::kAnswerDecodeFailed;
using quillet::kAnswerSucceeded;

std::int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::mutex g_logLock;

void Log(const std::string& line) {
  std::lock_guard<std::mutex> lock(g_logLock);
  std::cerr << IsoTime(NowMs()) << " " << line << std::endl;
}

// Printable, so a log line cannot be forged or broken by what a sender put in its request.
std::string Printable(const std::string& s) {
  std::string out;
  for (unsigned char c : s.substr(0, 200)) {
    if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
    } else {
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      out += hex;
    }
  }
  return out;
}

bool SameText(const std::string& given, const std::string& token) {
  // Every byte of the token is compared whatever differs first, so the time taken tells nothing
  // about where a guess went wrong.
  if (token.empty()) return false;
  unsigned char diff = given.size() == token.size() ? 0 : 1;
  for (std::size_t i = 0; i < token.size(); ++i) {
    diff |= static_cast<unsigned char>((i < given.size() ? given[i] : 0) ^ token[i]);
  }
  return diff == 0;
}

std::string Csv(const std::string& v) {
  if (v.find_first_of(",\"\r\n") == std::string::npos) return v;
  std::string out = "\"";
  for (char c : v) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

std::string Opt(const std::optional<std::int64_t>& v) { return v ? std::to_string(*v) : std::string(); }

std::string RawQuery(const httplib::Request& req) {
  std::size_t q = req.target.find('?');
  return q == std::string::npos ? std::string() : req.target.substr(q + 1);
}

}  // namespace

std::string IsoTime(std::int64_t ms) {
  std::time_t seconds = static_cast<std::time_t>(ms / 1000);
  std::tm tm{};
  gmtime_r(&seconds, &tm);
  char text[80];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(ms % 1000));
  return text;
}

std::string CsvHeader() {
  return "lt,tm,uuid,ver,pro_id,os,resolution,mac,channel_info,re_type,op_type,pg,con_ids,con_1_id,con_2_id,"
         "con_3_id,task_id,extra,received_at\r\n";
}

std::string CsvLine(const ReportRow& r) {
  std::string line;
  for (const std::string& v :
       {Csv(r.lt), std::to_string(r.tm), Csv(r.uuid), Csv(r.ver), std::to_string(r.pro_id), Csv(r.os),
        Csv(r.resolution), Csv(r.mac), Csv(r.channel_info), std::to_string(r.re_type), std::to_string(r.op_type),
        Opt(r.pg), Csv(r.con_ids.value_or("")), Opt(r.con_1_id), Opt(r.con_2_id), Opt(r.con_3_id), Csv(r.task_id),
        Csv(r.extra.value_or(""))}) {
    line += v;
    line += ',';
  }
  return line + IsoTime(r.received_at_ms) + "\r\n";
}

Collector::Collector(Settings settings, Store& store)
    : settings_(std::move(settings)), store_(store), committer_(store, settings_.maxBatch),
      server_(std::make_unique<AckingServer>()) {
  Routes();
}

Collector::~Collector() = default;

bool Collector::Bind(std::string& error) {
  bool bound = false;
  if (settings_.port == 0) {
    port_ = server_->bind_to_any_port(settings_.host);
    bound = port_ > 0;
  } else if (server_->bind_to_port(settings_.host, settings_.port)) {
    port_ = settings_.port;
    bound = true;
  }
  // The HTTP library listens with a backlog of 5: senders that each connect for one report (as the
  // plug-in does) overflowed it under load, and the kernel dropped their connections unanswered.
  // Listening again on the bound socket raises the backlog.
  if (bound && listenSocket_ >= 0 && ::listen(listenSocket_, SOMAXCONN) == 0) return true;
  if (bound) {
    error = "cannot listen on " + settings_.host + ":" + std::to_string(port_) + " with a backlog";
    return false;
  }
  error = "cannot listen on " + settings_.host + ":" + std::to_string(settings_.port);
  return false;
}

void Collector::Serve() {
  server_->listen_after_bind();
  committer_.Stop();
  std::lock_guard<std::mutex> lock(serveLock_);
  served_ = true;
  servedSignal_.notify_all();
}

void Collector::Stop() {
  // The HTTP library ignores a stop that comes before it runs, so it is asked again until Serve
  // has returned.
  std::unique_lock<std::mutex> lock(serveLock_);
  while (!served_) {
    server_->stop();
    servedSignal_.wait_for(lock, std::chrono::milliseconds(50));
  }
}

void Collector::Routes() {
  httplib::Server& s = *server_;
  std::size_t threads = settings_.threads;
  s.new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
  s.set_tcp_nodelay(true);
  s.set_keep_alive_timeout(2);
  // An installer's sender keeps one connection for all its reports; the library's default of 5
  // requests a connection would make it connect anew every fifth report.
  s.set_keep_alive_max_count(1000);
  s.set_read_timeout(10);
  s.set_write_timeout(10);
  s.set_payload_max_length(settings_.limits.maxBody);
  s.set_socket_options([this](socket_t sock) {
    httplib::default_socket_options(sock);
    listenSocket_ = sock;
  });

  // A body the HTTP layer would inflate itself is refused before it is read: the report's gzip
  // is inflated by the decoder, within its bound.
  s.set_pre_routing_handler([](const httplib::Request& req, httplib::Response& res) {
    std::string encoding = req.get_header_value("Content-Encoding");
    if (!encoding.empty() && encoding != "identity") {
      Log("rejected request from " + req.remote_addr + " " + Printable(req.path) + ": Content-Encoding " +
          Printable(encoding));
      res.status = 415;
      res.set_content(kAnswerDecodeFailed, "text/plain");
      return httplib::Server::HandlerResponse::Handled;
    }
    return httplib::Server::HandlerResponse::Unhandled;
  });
  // Over the body bound (413) the sender still reads the decode answer.
  s.set_error_handler(httplib::Server::HandlerWithResponse([](const httplib::Request& req, httplib::Response& res) {
    if (!res.body.empty()) return httplib::Server::HandlerResponse::Unhandled;
    if (req.method == "POST" && res.status == 413) {
      Log("rejected report from " + req.remote_addr + " " + Printable(req.path) + ": the body is too long");
      res.set_content(kAnswerDecodeFailed, "text/plain");
    } else {
      res.set_content(std::to_string(res.status) + "\n", "text/plain");
    }
    return httplib::Server::HandlerResponse::Handled;
  }));

  s.Get("/healthz", [](const httplib::Request&, httplib::Response& res) { res.set_content("ok\n", "text/plain"); });

  auto authorised = [this](const httplib::Request& req, httplib::Response& res) {
    if (settings_.token.empty()) {
      res.status = 403;
      res.set_content("no token is set: start the collector with --token or --token-file\n", "text/plain");
      return false;
    }
    std::string given;
    std::string header = req.get_header_value("Authorization");
    if (header.rfind("Bearer ", 0) == 0) given = header.substr(7);
    else if (req.has_param("token")) given = req.get_param_value("token");
    if (SameText(given, settings_.token)) return true;
    res.status = 401;
    res.set_header("WWW-Authenticate", "Bearer");
    res.set_content("a valid token is needed (Authorization: Bearer TOKEN)\n", "text/plain");
    return false;
  };

  // The dashboard behind the token: `make` fills it in, or it answers 500 with the store's error logged.
  auto guarded = [this, authorised](const char* path, const char* what, const char* type,
                                    std::function<std::string(std::string&)> make) {
    server_->Get(path, [=](const httplib::Request& req, httplib::Response& res) {
      if (!authorised(req, res)) return;
      std::string out;
      std::string error = make(out);
      if (!error.empty()) {
        Log(std::string(what) + " failed: " + error);
        res.status = 500;
        res.set_content(std::string("the ") + what + " failed\n", "text/plain");
        return;
      }
      // The page runs no script and loads nothing.
      res.set_header("Content-Security-Policy", "default-src 'none'; style-src 'unsafe-inline'; img-src data:");
      res.set_content(out, type);
    });
  };
  // A CSV export behind the token, sent as the store reads it (chunked), so a large one never sits
  // in memory whole. A store failure midway ends the answer without its last chunk: the reader sees
  // it cut, not complete.
  using Lines = std::function<std::string(const std::function<void(const std::string&)>&)>;
  auto exported = [this, authorised](const char* path, std::string header, Lines lines) {
    server_->Get(path, [=](const httplib::Request& req, httplib::Response& res) {
      if (!authorised(req, res)) return;
      res.set_chunked_content_provider("text/csv; charset=utf-8", [=](std::size_t, httplib::DataSink& sink) {
        std::string buffer = header;
        bool open = true;
        auto flush = [&] {
          if (open && !buffer.empty()) open = sink.write(buffer.data(), buffer.size());
          buffer.clear();
        };
        std::string error = lines([&](const std::string& line) {
          buffer += line;
          if (buffer.size() >= 65536) flush();
        });
        if (!error.empty()) {
          Log("export failed: " + error);
          return false;
        }
        flush();
        if (open) sink.done();
        return open;
      });
    });
  };
  exported("/export.csv", CsvHeader(), [this](const std::function<void(const std::string&)>& emit) {
    return store_.EachReport([&emit](const ReportRow& r) { emit(CsvLine(r)); });
  });
  exported("/forms.csv", "path,data,received_at\r\n", [this](const std::function<void(const std::string&)>& emit) {
    return store_.EachForm([&emit](const FormRow& f) {
      emit(Csv(f.path) + "," + Csv(f.data) + "," + IsoTime(f.received_at_ms) + "\r\n");
    });
  });
  guarded("/", "dashboard", "text/html; charset=utf-8",
          [this](std::string& out) { return DashboardPage(store_, NowMs(), out); });

  s.Post(".*", [this](const httplib::Request& req, httplib::Response& res) {
    std::string type = req.get_header_value("Content-Type");
    if (type.rfind("application/x-www-form-urlencoded", 0) == 0) {
      std::optional<std::string> data = DecodeForm(req.body);
      if (!data || data->find('\0') != std::string::npos) {
        Log("rejected form post from " + req.remote_addr + " " + Printable(req.path) + ": the body is not Base64 of text");
        res.status = 400;
        res.set_content("not a form post\n", "text/plain");
        return;
      }
      FormRow row{req.path, *data, NowMs()};
      std::string error = committer_.Add(std::move(row));
      if (!error.empty()) {
        Log("form post from " + req.remote_addr + " not stored: " + error);
        res.status = 503;
        res.set_content("not stored\n", "text/plain");
        return;
      }
      res.set_content("ok\n", "text/plain");
      return;
    }
    Decoded d = DecodeReport(RawQuery(req), req.body, settings_.limits);
    if (d.verdict != Verdict::Stored) {
      Log("rejected report from " + req.remote_addr + " " + Printable(req.path) + ": " +
          (d.verdict == Verdict::BadChecksum ? "bad checksum (" : "body does not decode (") + d.reason + ")");
      res.set_content(d.verdict == Verdict::BadChecksum ? kAnswerChecksumRejected : kAnswerDecodeFailed, "text/plain");
      return;
    }
    if (!settings_.keepMac) d.row.mac.clear();
    d.row.received_at_ms = NowMs();
    std::string error = committer_.Add(std::move(d.row));
    if (!error.empty()) {
      // Neither answer the sender reads: the report is not counted as delivered.
      Log("report from " + req.remote_addr + " not stored: " + error);
      res.status = 503;
      res.set_content("retmsg=error store", "text/plain");
      return;
    }
    res.set_content(kAnswerSucceeded, "text/plain");
  });
}

}  // namespace collector
