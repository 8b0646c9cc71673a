#include <sqlite3.h>

#include <string>

#include "store.h"

namespace collector::detail {

namespace {

// Each version's statements, applied in order inside the migration's transaction.
const char* const kMigrations[] = {
    // 1: reports and form posts.
    "CREATE TABLE reports ("
    " id INTEGER PRIMARY KEY, received_at BIGINT NOT NULL, app TEXT NOT NULL, vno TEXT NOT NULL,"
    " lt TEXT NOT NULL, tm BIGINT NOT NULL, uuid TEXT NOT NULL, ver TEXT NOT NULL, pro_id BIGINT NOT NULL,"
    " os TEXT NOT NULL, resolution TEXT NOT NULL, mac TEXT NOT NULL, channel_info TEXT NOT NULL,"
    " re_type BIGINT NOT NULL, op_type BIGINT NOT NULL, pg BIGINT, con_ids TEXT, con_1_id BIGINT,"
    " con_2_id BIGINT, con_3_id BIGINT, task_id TEXT NOT NULL, extra TEXT, UNIQUE (uuid, vno));"
    "CREATE INDEX reports_received ON reports (received_at);"
    "CREATE TABLE forms (id INTEGER PRIMARY KEY, received_at BIGINT NOT NULL, path TEXT NOT NULL,"
    " data TEXT NOT NULL);",
    // 2: the dashboard finds a machine's events of one version.
    "CREATE INDEX reports_machine ON reports (uuid, ver, op_type);",
};
constexpr int kVersions = sizeof kMigrations / sizeof kMigrations[0];

std::string Error(sqlite3* db, const std::string& what) { return what + ": " + sqlite3_errmsg(db); }

bool Exec(sqlite3* db, const char* sql, std::string& error) {
  char* message = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &message) == SQLITE_OK) return true;
  error = std::string(sql).substr(0, 60) + ": " + (message ? message : "failed");
  sqlite3_free(message);
  return false;
}

// Binds a row's fields to the insert's parameters, in order.
struct Binder {
  sqlite3_stmt* s;
  int i = 0;
  void Num(std::int64_t v) { sqlite3_bind_int64(s, ++i, v); }
  void Opt(const std::optional<std::int64_t>& v) {
    if (v) Num(*v);
    else sqlite3_bind_null(s, ++i);
  }
  void Text(const std::string& v) { sqlite3_bind_text(s, ++i, v.data(), static_cast<int>(v.size()), SQLITE_STATIC); }
  void OptText(const std::optional<std::string>& v) {
    if (v) Text(*v);
    else sqlite3_bind_null(s, ++i);
  }
};

// Reads a selected row's columns into the fields, in order.
struct Reader {
  sqlite3_stmt* s;
  int i = 0;
  void Num(std::int64_t& v) { v = sqlite3_column_int64(s, i++); }
  void Opt(std::optional<std::int64_t>& v) {
    if (sqlite3_column_type(s, i) != SQLITE_NULL) v = sqlite3_column_int64(s, i);
    ++i;
  }
  void Text(std::string& v) {
    const unsigned char* t = sqlite3_column_text(s, i);
    v.assign(t ? reinterpret_cast<const char*>(t) : "", static_cast<std::size_t>(sqlite3_column_bytes(s, i)));
    ++i;
  }
  void OptText(std::optional<std::string>& v) {
    if (sqlite3_column_type(s, i) == SQLITE_NULL) {
      ++i;
      return;
    }
    v.emplace();
    Text(*v);
  }
};

struct Statement {
  sqlite3_stmt* s = nullptr;
  ~Statement() { sqlite3_finalize(s); }
};

class SqliteStore final : public Store {
 public:
  SqliteStore(sqlite3* db, std::string path) : db_(db), path_(std::move(path)) {}
  ~SqliteStore() override {
    sqlite3_finalize(insertReport_);
    sqlite3_finalize(insertForm_);
    sqlite3_close(db_);
  }

  bool Prepare(std::string& error) {
    std::string sql = "INSERT INTO reports (";
    std::string marks;
    for (std::size_t i = 0; i < kReportColumnCount; ++i) {
      sql += std::string(i ? ", " : "") + kReportColumns[i];
      marks += i ? ", ?" : "?";
    }
    sql += ") VALUES (" + marks + ") ON CONFLICT (uuid, vno) DO NOTHING";
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &insertReport_, nullptr) != SQLITE_OK ||
        sqlite3_prepare_v2(db_, "INSERT INTO forms (received_at, path, data) VALUES (?, ?, ?)", -1, &insertForm_,
                           nullptr) != SQLITE_OK) {
      error = Error(db_, "preparing the inserts");
      return false;
    }
    return true;
  }

  std::string Commit(const Batch& batch) override {
    std::string error;
    if (!Exec(db_, "BEGIN IMMEDIATE", error)) return error;
    for (const ReportRow& r : batch.reports) {
      sqlite3_stmt* s = insertReport_;
      Binder binder{s};
      EachColumn(r, binder);
      int rc = sqlite3_step(s);
      sqlite3_reset(s);
      sqlite3_clear_bindings(s);
      if (rc != SQLITE_DONE) return Rollback(Error(db_, "storing a report"));
    }
    for (const FormRow& f : batch.forms) {
      sqlite3_stmt* s = insertForm_;
      sqlite3_bind_int64(s, 1, f.received_at_ms);
      sqlite3_bind_text(s, 2, f.path.data(), static_cast<int>(f.path.size()), SQLITE_STATIC);
      sqlite3_bind_text(s, 3, f.data.data(), static_cast<int>(f.data.size()), SQLITE_STATIC);
      int rc = sqlite3_step(s);
      sqlite3_reset(s);
      sqlite3_clear_bindings(s);
      if (rc != SQLITE_DONE) return Rollback(Error(db_, "storing a form post"));
    }
    if (!Exec(db_, "COMMIT", error)) return Rollback(error);
    return {};
  }

  std::string EachReport(const std::function<void(const ReportRow&)>& visit) override {
    std::string sql = "SELECT ";
    for (std::size_t i = 0; i < kReportColumnCount; ++i) sql += std::string(i ? ", " : "") + kReportColumns[i];
    sql += " FROM reports ORDER BY id";
    return Read(sql, [&](sqlite3_stmt* s) {
      ReportRow r;
      Reader reader{s};
      EachColumn(r, reader);
      visit(r);
    });
  }

  std::string Select(const std::string& sql, const std::vector<std::int64_t>& params,
                     const std::function<void(const Cells&)>& visit) override {
    return Read(
        sql,
        [&](sqlite3_stmt* s) {
          Cells cells;
          for (int i = 0; i < sqlite3_column_count(s); ++i) {
            if (sqlite3_column_type(s, i) == SQLITE_NULL) {
              cells.emplace_back();
            } else {
              cells.emplace_back(std::string(reinterpret_cast<const char*>(sqlite3_column_text(s, i)),
                                             static_cast<std::size_t>(sqlite3_column_bytes(s, i))));
            }
          }
          visit(cells);
        },
        params);
  }

  std::string EachForm(const std::function<void(const FormRow&)>& visit) override {
    return Read("SELECT received_at, path, data FROM forms ORDER BY id", [&](sqlite3_stmt* s) {
      FormRow f;
      f.received_at_ms = sqlite3_column_int64(s, 0);
      f.path.assign(reinterpret_cast<const char*>(sqlite3_column_text(s, 1)), static_cast<std::size_t>(sqlite3_column_bytes(s, 1)));
      f.data.assign(reinterpret_cast<const char*>(sqlite3_column_text(s, 2)), static_cast<std::size_t>(sqlite3_column_bytes(s, 2)));
      visit(f);
    });
  }

 private:
  std::string Rollback(std::string error) {
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    return error;
  }

  // Reads on a connection of its own, so a long read holds no lock the writer needs (WAL).
  template <class Row>
  std::string Read(const std::string& sql, Row row, const std::vector<std::int64_t>& params = {}) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path_.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
      std::string error = Error(db, "opening " + path_);
      sqlite3_close(db);
      return error;
    }
    sqlite3_busy_timeout(db, 5000);
    std::string error;
    Statement st;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st.s, nullptr) != SQLITE_OK) {
      error = Error(db, "reading");
    } else {
      for (std::size_t i = 0; i < params.size(); ++i) sqlite3_bind_int64(st.s, static_cast<int>(i + 1), params[i]);
      int rc;
      while ((rc = sqlite3_step(st.s)) == SQLITE_ROW) row(st.s);
      if (rc != SQLITE_DONE) error = Error(db, "reading");
    }
    sqlite3_finalize(st.s);
    st.s = nullptr;
    sqlite3_close(db);
    return error;
  }

  sqlite3* db_;
  std::string path_;
  sqlite3_stmt* insertReport_ = nullptr;
  sqlite3_stmt* insertForm_ = nullptr;
};

bool Migrate(sqlite3* db, std::string& error) {
  if (!Exec(db, "BEGIN IMMEDIATE", error)) return false;
  auto fail = [&]() {
    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    return false;
  };
  if (!Exec(db, "CREATE TABLE IF NOT EXISTS collector_schema (version INTEGER NOT NULL)", error)) return fail();
  int version = 0;
  {
    Statement st;
    if (sqlite3_prepare_v2(db, "SELECT coalesce(max(version), 0) FROM collector_schema", -1, &st.s, nullptr) !=
            SQLITE_OK ||
        sqlite3_step(st.s) != SQLITE_ROW) {
      error = Error(db, "reading the schema version");
      return fail();
    }
    version = sqlite3_column_int(st.s, 0);
  }
  if (version > kVersions) {
    error = "the database has schema version " + std::to_string(version) + ", newer than this collector's " +
            std::to_string(kVersions);
    return fail();
  }
  for (int v = version; v < kVersions; ++v) {
    if (!Exec(db, kMigrations[v], error)) return fail();
    Statement st;
    if (sqlite3_prepare_v2(db, "INSERT INTO collector_schema (version) VALUES (?)", -1, &st.s, nullptr) != SQLITE_OK ||
        sqlite3_bind_int(st.s, 1, v + 1) != SQLITE_OK || sqlite3_step(st.s) != SQLITE_DONE) {
      error = Error(db, "recording the schema version");
      return fail();
    }
  }
  return Exec(db, "COMMIT", error) || fail();
}

}  // namespace

std::unique_ptr<Store> OpenSqlite(const std::string& path, std::string& error) {
  static_assert(kVersions >= 1, "one migration at least");
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                      nullptr) != SQLITE_OK) {
    error = Error(db, "opening " + path);
    sqlite3_close(db);
    return nullptr;
  }
  auto store = std::make_unique<SqliteStore>(db, path);
  sqlite3_busy_timeout(db, 5000);
  // WAL with a full sync at every commit: an answered report survives a crash of the machine too.
  if (!Exec(db, "PRAGMA journal_mode=WAL", error) || !Exec(db, "PRAGMA synchronous=FULL", error) ||
      !Migrate(db, error) || !store->Prepare(error)) {
    error = path + ": " + error;
    return nullptr;
  }
  return store;
}

}  // namespace collector::detail
