#include "dashboard.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <vector>

namespace collector {
namespace {

constexpr std::int64_t kDay = 86400000;
constexpr std::int64_t kStart = 1767225600000;  // 2026-01-01T00:00:00Z

ReportRow Event(const std::string& machine, std::int64_t op, const std::string& ver, std::int64_t at,
                const std::string& channel = "web") {
  static int n = 0;
  ReportRow r;
  r.vno = std::to_string(++n);
  r.uuid = machine;
  r.op_type = op;
  r.ver = ver;
  r.received_at_ms = at;
  r.channel_info = channel;
  r.os = "10,0,19045";
  r.task_id = "setup";
  return r;
}

// The row of a table whose first cell is `key`, as its cells' texts.
std::string Row(const std::string& page, const std::string& table, const std::string& key) {
  std::size_t t = page.find("<table id=\"" + table + "\"");
  std::size_t end = page.find("</table>", t);
  std::size_t at = page.find("<tr><td>" + key + "</td>", t);
  if (t == std::string::npos || at == std::string::npos || at > end) return "(no row)";
  std::string row = page.substr(at, page.find("</tr>", at) - at);
  std::string text;
  bool inTag = false;
  for (std::size_t i = 0; i < row.size(); ++i) {
    if (row.compare(i, 4, "<svg") == 0) break;
    if (row[i] == '<') {
      inTag = true;
      if (row.compare(i, 4, "<td>") == 0 || row.compare(i, 4, "<td ") == 0) text += text.empty() ? "" : "|";
    } else if (row[i] == '>') {
      inTag = false;
    } else if (!inTag) {
      text += row[i];
    }
  }
  while (!text.empty() && text.back() == '|') text.pop_back();
  return text;
}

TEST(Dashboard, CountsPerDayDimensionAndTheUninstallsAfterAnInstall) {
  char pattern[] = "/tmp/collector-test-XXXXXX";
  std::string dir = mkdtemp(pattern);
  std::string error;
  auto store = OpenStore("sqlite:" + dir + "/c.db", error);
  ASSERT_TRUE(store) << error;
  Batch batch;
  batch.reports = {
      Event("a", kInstall, "1.0", kStart),
      Event("a", kUninstall, "1.0", kStart + 2 * 3600000),  // within a day
      Event("b", kInstall, "1.0", kStart + 1000),
      Event("b", kInstall, "1.0", kStart + 2 * kDay),       // again: the first install counts
      Event("b", kUninstall, "1.0", kStart + 3 * kDay),     // within 7 days
      Event("c", kInstall, "2.0", kStart + kDay, "<b>"),
      Event("c", kUninstall, "2.0", kStart + 41 * kDay),    // after 30 days
      Event("d", kUninstall, "2.0", kStart + 5 * kDay),     // no install seen
      Event("e", 7, "2.0", kStart + 5 * kDay),              // neither
  };
  ASSERT_EQ(store->Commit(batch), "");
  std::string page;
  ASSERT_EQ(DashboardPage(*store, kStart + 41 * kDay, page), "");
  std::filesystem::remove_all(dir);
  EXPECT_NE(page.find("id=\"installs-total\">4<"), std::string::npos);
  EXPECT_NE(page.find("id=\"uninstalls-total\">4<"), std::string::npos);
  EXPECT_NE(page.find("id=\"events-total\">9<"), std::string::npos);
  EXPECT_EQ(Row(page, "per-day", "2026-01-01"), "2026-01-01|2|1");
  EXPECT_EQ(Row(page, "per-day", "2026-01-06"), "2026-01-06|0|1");
  EXPECT_EQ(Row(page, "by-version", "1.0"), "1.0|3|2");
  EXPECT_EQ(Row(page, "by-version", "2.0"), "2.0|1|2");
  EXPECT_EQ(Row(page, "by-channel", "&lt;b&gt;"), "&lt;b&gt;|1|0");
  EXPECT_EQ(Row(page, "by-os", "10,0,19045"), "10,0,19045|4|4");
  EXPECT_EQ(Row(page, "retention", "1.0"), "1.0|2|1|2|2");
  EXPECT_EQ(Row(page, "retention", "2.0"), "2.0|1|0|0|0");
  EXPECT_EQ(page.find("<b>"), std::string::npos);  // the channel's text is escaped
  EXPECT_NE(page.find("<svg id=\"per-day-chart\""), std::string::npos);
}

}  // namespace
}  // namespace collector
