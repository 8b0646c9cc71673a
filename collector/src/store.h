#pragma once
// Where reports and form posts are kept: SQLite (one file) or PostgreSQL, one schema for both,
// brought up to date by version number when the store is opened. Every statement is parameterised.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "decode.h"

namespace collector {

struct FormRow {
  std::string path;
  std::string data;
  std::int64_t received_at_ms = 0;
};

// What one commit adds.
struct Batch {
  std::vector<ReportRow> reports;
  std::vector<FormRow> forms;
};

class Store {
 public:
  virtual ~Store() = default;
  // Adds the batch in one transaction and commits it. A report whose machine id and sequence id
  // are stored already is left out (a sender that resends it got no answer the first time).
  // Empty on success, else the error.
  virtual std::string Commit(const Batch& batch) = 0;
  // Reads every report in the order they were stored (on a connection of its own, so a reader
  // never waits for the writer). Empty on success, else the error.
  virtual std::string EachReport(const std::function<void(const ReportRow&)>& visit) = 0;
  virtual std::string EachForm(const std::function<void(const FormRow&)>& visit) = 0;
  // One of the collector's own read-only queries (the dashboard's), "?" marking its parameters,
  // which are bound as numbers; each row's columns as text, null as none.
  using Cells = std::vector<std::optional<std::string>>;
  virtual std::string Select(const std::string& sql, const std::vector<std::int64_t>& params,
                             const std::function<void(const Cells&)>& row) = 0;
};

// "sqlite:PATH" or "postgresql://..." (also "postgres://..."). Null with `error` set when the
// address is not one of these or the store cannot be opened or migrated.
std::unique_ptr<Store> OpenStore(const std::string& url, std::string& error);

namespace detail {
std::unique_ptr<Store> OpenSqlite(const std::string& path, std::string& error);
std::unique_ptr<Store> OpenPostgres(const std::string& url, std::string& error);
// The report columns in the order the statements bind them.
extern const char* const kReportColumns[];
extern const std::size_t kReportColumnCount;

// Hands every report field to the visitor in the order of kReportColumns, as Num (a number), Opt
// (a number that may be absent), Text or OptText: one list for binding and for reading rows.
template <class Row, class Visitor>
void EachColumn(Row& r, Visitor& v) {
  v.Num(r.received_at_ms);
  v.Text(r.app);
  v.Text(r.vno);
  v.Text(r.lt);
  v.Num(r.tm);
  v.Text(r.uuid);
  v.Text(r.ver);
  v.Num(r.pro_id);
  v.Text(r.os);
  v.Text(r.resolution);
  v.Text(r.mac);
  v.Text(r.channel_info);
  v.Num(r.re_type);
  v.Num(r.op_type);
  v.Opt(r.pg);
  v.OptText(r.con_ids);
  v.Opt(r.con_1_id);
  v.Opt(r.con_2_id);
  v.Opt(r.con_3_id);
  v.Text(r.task_id);
  v.OptText(r.extra);
}
}  // namespace detail

}  // namespace collector
