#include "store.h"

namespace collector {

namespace detail {
const char* const kReportColumns[] = {"received_at", "app", "vno", "lt", "tm", "uuid", "ver",
                                      "pro_id", "os", "resolution", "mac", "channel_info", "re_type",
                                      "op_type", "pg", "con_ids", "con_1_id", "con_2_id", "con_3_id",
                                      "task_id", "extra"};
const std::size_t kReportColumnCount = sizeof kReportColumns / sizeof kReportColumns[0];
}  // namespace detail

std::unique_ptr<Store> OpenStore(const std::string& url, std::string& error) {
  if (url.rfind("sqlite:", 0) == 0) {
    std::string path = url.substr(7);
    if (path.empty()) {
      error = "sqlite: needs a file path";
      return nullptr;
    }
    return detail::OpenSqlite(path, error);
  }
  if (url.rfind("postgresql://", 0) == 0 || url.rfind("postgres://", 0) == 0) return detail::OpenPostgres(url, error);
  error = "the database address is neither sqlite:PATH nor postgresql://...";
  return nullptr;
}

}  // namespace collector
