#include <libpq-fe.h>

#include <string>
#include <vector>

#include "store.h"

namespace collector::detail {

namespace {

// Each version's statements, the same versions as the SQLite schema's.
const char* const kMigrations[] = {
    // 1: reports and form posts.
    "CREATE TABLE reports ("
    " id BIGSERIAL PRIMARY KEY, received_at BIGINT NOT NULL, app TEXT NOT NULL, vno TEXT NOT NULL,"
    " lt TEXT NOT NULL, tm BIGINT NOT NULL, uuid TEXT NOT NULL, ver TEXT NOT NULL, pro_id BIGINT NOT NULL,"
    " os TEXT NOT NULL, resolution TEXT NOT NULL, mac TEXT NOT NULL, channel_info TEXT NOT NULL,"
    " re_type BIGINT NOT NULL, op_type BIGINT NOT NULL, pg BIGINT, con_ids TEXT, con_1_id BIGINT,"
    " con_2_id BIGINT, con_3_id BIGINT, task_id TEXT NOT NULL, extra TEXT, UNIQUE (uuid, vno));"
    "CREATE INDEX reports_received ON reports (received_at);"
    "CREATE TABLE forms (id BIGSERIAL PRIMARY KEY, received_at BIGINT NOT NULL, path TEXT NOT NULL,"
    " data TEXT NOT NULL);",
    // 2: the dashboard finds a machine's events of one version.
    "CREATE INDEX reports_machine ON reports (uuid, ver, op_type);",
};
constexpr int kVersions = sizeof kMigrations / sizeof kMigrations[0];
// Rows per INSERT statement: the statement's parameters stay far below the protocol's 65535.
constexpr std::size_t kRowsPerStatement = 500;
// Held by the migrating collector, so several that start at once migrate one after another.
constexpr const char* kMigrationLock = "SELECT pg_advisory_xact_lock(7512093311)";

struct Result {
  PGresult* r;
  explicit Result(PGresult* r) : r(r) {}
  ~Result() { PQclear(r); }
  bool Ok() const {
    ExecStatusType s = PQresultStatus(r);
    return s == PGRES_COMMAND_OK || s == PGRES_TUPLES_OK;
  }
};

std::string Error(PGconn* c, const std::string& what) {
  std::string m = PQerrorMessage(c);
  while (!m.empty() && (m.back() == '\n' || m.back() == ' ')) m.pop_back();
  return what + ": " + m;
}

bool Exec(PGconn* c, const char* sql, std::string& error) {
  Result r(PQexec(c, sql));
  if (r.Ok()) return true;
  error = Error(c, std::string(sql).substr(0, 60));
  return false;
}

PGconn* Connect(const std::string& url, std::string& error) {
  PGconn* c = PQconnectdb(url.c_str());
  if (PQstatus(c) != CONNECTION_OK) {
    error = Error(c, "connecting to PostgreSQL");
    PQfinish(c);
    return nullptr;
  }
  return c;
}

// Values as the text parameters of one statement; null for absent ones.
class Params {
 public:
  void Text(const std::string& v) { Add(v, false); }
  void Num(std::int64_t v) { Add(std::to_string(v), false); }
  void Opt(const std::optional<std::int64_t>& v) { Add(v ? std::to_string(*v) : std::string(), !v); }
  void OptText(const std::optional<std::string>& v) { Add(v ? *v : std::string(), !v); }
  std::size_t Size() const { return values_.size(); }
  std::vector<const char*> Pointers() const {
    std::vector<const char*> p;
    for (std::size_t i = 0; i < values_.size(); ++i) p.push_back(null_[i] ? nullptr : values_[i].c_str());
    return p;
  }

 private:
  void Add(std::string v, bool null) {
    values_.push_back(std::move(v));
    null_.push_back(null);
  }
  std::vector<std::string> values_;
  std::vector<bool> null_;
};

// Reads a result row's columns into the fields, in order.
struct Reader {
  PGresult* res;
  int row;
  int i = 0;
  void Num(std::int64_t& v) { v = std::stoll(PQgetvalue(res, row, i++)); }
  void Opt(std::optional<std::int64_t>& v) {
    if (!PQgetisnull(res, row, i)) v = std::stoll(PQgetvalue(res, row, i));
    ++i;
  }
  void Text(std::string& v) {
    v.assign(PQgetvalue(res, row, i), static_cast<std::size_t>(PQgetlength(res, row, i)));
    ++i;
  }
  void OptText(std::optional<std::string>& v) {
    if (PQgetisnull(res, row, i)) {
      ++i;
      return;
    }
    v.emplace();
    Text(*v);
  }
};

class PostgresStore final : public Store {
 public:
  PostgresStore(PGconn* c, std::string url) : c_(c), url_(std::move(url)) {}
  ~PostgresStore() override { PQfinish(c_); }

  std::string Commit(const Batch& batch) override {
    std::string error;
    if (PQstatus(c_) != CONNECTION_OK) PQreset(c_);
    if (!Exec(c_, "BEGIN", error)) return error;
    for (std::size_t first = 0; first < batch.reports.size(); first += kRowsPerStatement) {
      std::size_t count = std::min(kRowsPerStatement, batch.reports.size() - first);
      Params p;
      std::string sql = "INSERT INTO reports (";
      for (std::size_t i = 0; i < kReportColumnCount; ++i) sql += std::string(i ? ", " : "") + kReportColumns[i];
      sql += ") VALUES ";
      for (std::size_t n = 0; n < count; ++n) {
        const ReportRow& r = batch.reports[first + n];
        sql += n ? ", (" : "(";
        for (std::size_t i = 0; i < kReportColumnCount; ++i) {
          sql += (i ? ", $" : "$") + std::to_string(p.Size() + i + 1);
        }
        sql += ")";
        EachColumn(r, p);
      }
      sql += " ON CONFLICT (uuid, vno) DO NOTHING";
      if (!Run(sql, p, error)) return Rollback(error);
    }
    for (const FormRow& f : batch.forms) {
      Params p;
      p.Num(f.received_at_ms);
      p.Text(f.path);
      p.Text(f.data);
      if (!Run("INSERT INTO forms (received_at, path, data) VALUES ($1, $2, $3)", p, error)) return Rollback(error);
    }
    if (!Exec(c_, "COMMIT", error)) return Rollback(error);
    return {};
  }

  std::string EachReport(const std::function<void(const ReportRow&)>& visit) override {
    std::string sql = "SELECT ";
    for (std::size_t i = 0; i < kReportColumnCount; ++i) sql += std::string(i ? ", " : "") + kReportColumns[i];
    sql += " FROM reports ORDER BY id";
    return Read(sql, [&](PGresult* res, int row) {
      ReportRow r;
      Reader reader{res, row};
      EachColumn(r, reader);
      visit(r);
    });
  }

  std::string Select(const std::string& sql, const std::vector<std::int64_t>& params,
                     const std::function<void(const Cells&)>& visit) override {
    // "?" becomes "$1", "$2", ... in order; the collector's own queries hold no other "?".
    std::string numbered;
    int n = 0;
    for (char c : sql) numbered += c == '?' ? "$" + std::to_string(++n) : std::string(1, c);
    std::vector<std::string> values;
    for (std::int64_t v : params) values.push_back(std::to_string(v));
    return Read(
        numbered,
        [&](PGresult* res, int row) {
          Cells cells;
          for (int i = 0; i < PQnfields(res); ++i) {
            if (PQgetisnull(res, row, i)) cells.emplace_back();
            else cells.emplace_back(std::string(PQgetvalue(res, row, i), static_cast<std::size_t>(PQgetlength(res, row, i))));
          }
          visit(cells);
        },
        values);
  }

  std::string EachForm(const std::function<void(const FormRow&)>& visit) override {
    return Read("SELECT received_at, path, data FROM forms ORDER BY id", [&](PGresult* res, int row) {
      FormRow f;
      f.received_at_ms = std::stoll(PQgetvalue(res, row, 0));
      f.path = PQgetvalue(res, row, 1);
      f.data = PQgetvalue(res, row, 2);
      visit(f);
    });
  }

 private:
  bool Run(const std::string& sql, const Params& p, std::string& error) {
    std::vector<const char*> values = p.Pointers();
    Result r(PQexecParams(c_, sql.c_str(), static_cast<int>(values.size()), nullptr, values.data(), nullptr, nullptr, 0));
    if (r.Ok()) return true;
    error = Error(c_, "storing");
    return false;
  }

  std::string Rollback(std::string error) {
    Result r(PQexec(c_, "ROLLBACK"));
    return error;
  }

  // Row by row (single-row mode), so a large read never sits in memory whole.
  template <class Row>
  std::string Read(const std::string& sql, Row row, const std::vector<std::string>& params = {}) {
    std::string error;
    PGconn* c = Connect(url_, error);
    if (c == nullptr) return error;
    std::vector<const char*> values;
    for (const std::string& v : params) values.push_back(v.c_str());
    if (!PQsendQueryParams(c, sql.c_str(), static_cast<int>(values.size()), nullptr, values.data(), nullptr, nullptr,
                           0) ||
        !PQsetSingleRowMode(c)) {
      error = Error(c, "reading");
    }
    while (PGresult* next = PQgetResult(c)) {
      Result r(next);
      ExecStatusType status = PQresultStatus(next);
      if (status == PGRES_SINGLE_TUPLE) {
        if (error.empty()) row(next, 0);
      } else if (status != PGRES_TUPLES_OK && error.empty()) {
        error = Error(c, "reading");
      }
    }
    PQfinish(c);
    return error;
  }

  PGconn* c_;
  std::string url_;
};

bool Migrate(PGconn* c, std::string& error) {
  if (!Exec(c, "BEGIN", error)) return false;
  auto fail = [&]() {
    Result r(PQexec(c, "ROLLBACK"));
    return false;
  };
  if (!Exec(c, kMigrationLock, error) ||
      !Exec(c, "CREATE TABLE IF NOT EXISTS collector_schema (version INTEGER NOT NULL)", error))
    return fail();
  Result v(PQexec(c, "SELECT coalesce(max(version), 0) FROM collector_schema"));
  if (!v.Ok() || PQntuples(v.r) != 1) {
    error = Error(c, "reading the schema version");
    return fail();
  }
  int version = std::stoi(PQgetvalue(v.r, 0, 0));
  if (version > kVersions) {
    error = "the database has schema version " + std::to_string(version) + ", newer than this collector's " +
            std::to_string(kVersions);
    return fail();
  }
  for (int n = version; n < kVersions; ++n) {
    if (!Exec(c, kMigrations[n], error)) return fail();
    std::string number = std::to_string(n + 1);
    const char* values[] = {number.c_str()};
    Result r(PQexecParams(c, "INSERT INTO collector_schema (version) VALUES ($1)", 1, nullptr, values, nullptr, nullptr, 0));
    if (!r.Ok()) {
      error = Error(c, "recording the schema version");
      return fail();
    }
  }
  return Exec(c, "COMMIT", error) || fail();
}

}  // namespace

std::unique_ptr<Store> OpenPostgres(const std::string& url, std::string& error) {
  PGconn* c = Connect(url, error);
  if (c == nullptr) return nullptr;
  auto store = std::make_unique<PostgresStore>(c, url);
  std::string quiet;
  Exec(c, "SET client_min_messages = warning", quiet);
  if (!Migrate(c, error)) return nullptr;
  return store;
}

}  // namespace collector::detail
