#include "dashboard.h"

#include <algorithm>
#include <map>
#include <vector>

#include "server.h"

namespace collector {

namespace {

constexpr std::int64_t kDayMs = 86400000;
constexpr std::size_t kLatest = 20;
constexpr std::size_t kChartDays = 30;

std::string Html(const std::string& s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

struct Counts {
  std::int64_t installs = 0, uninstalls = 0;
};

std::string Day(std::int64_t ms) { return IsoTime(ms).substr(0, 10); }

// Two bars, installs over uninstalls, scaled to the largest count of the table.
std::string Bars(const Counts& c, std::int64_t top) {
  auto width = [top](std::int64_t v) { return std::to_string(v * 120 / std::max<std::int64_t>(top, 1)); };
  return "<svg class=\"bars\" xmlns=\"http://www.w3.org/2000/svg\" width=\"122\" height=\"18\">"
         "<rect x=\"0\" y=\"1\" height=\"7\" width=\"" + width(c.installs) + "\" fill=\"#2e7d32\"/>"
         "<rect x=\"0\" y=\"10\" height=\"7\" width=\"" + width(c.uninstalls) + "\" fill=\"#c62828\"/></svg>";
}

// A table of installs and uninstalls by one key, most installs first, with its bars.
std::string CountTable(const std::string& id, const std::string& title, const std::string& column,
                       const std::map<std::string, Counts>& by) {
  std::vector<std::pair<std::string, Counts>> rows(by.begin(), by.end());
  std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.second.installs > b.second.installs; });
  std::int64_t top = 1;
  for (const auto& row : rows) top = std::max({top, row.second.installs, row.second.uninstalls});
  std::string out = "<section><h2>" + Html(title) + "</h2><table id=\"" + id + "\"><tr><th>" + Html(column) +
                    "</th><th>Installs</th><th>Uninstalls</th><th></th></tr>";
  for (const auto& [key, c] : rows) {
    out += "<tr><td>" + Html(key.empty() ? "(none)" : key) + "</td><td class=\"n\">" + std::to_string(c.installs) +
           "</td><td class=\"n\">" + std::to_string(c.uninstalls) + "</td><td>" + Bars(c, top) + "</td></tr>";
  }
  return out + "</table></section>";
}

// Bars of installs and uninstalls for each of the last days up to today.
std::string DayChart(const std::map<std::string, Counts>& byDay, std::int64_t nowMs) {
  std::vector<std::pair<std::string, Counts>> days;
  std::int64_t top = 1;
  for (std::size_t i = kChartDays; i-- > 0;) {
    std::string d = Day(nowMs - static_cast<std::int64_t>(i) * kDayMs);
    auto it = byDay.find(d);
    Counts c = it == byDay.end() ? Counts{} : it->second;
    top = std::max({top, c.installs, c.uninstalls});
    days.emplace_back(d, c);
  }
  const int width = 930, height = 220, base = 190, slot = 900 / static_cast<int>(kChartDays);
  std::string svg = "<svg id=\"per-day-chart\" xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(width) +
                    "\" height=\"" + std::to_string(height) + "\" role=\"img\" aria-label=\"Installs and uninstalls per day\">";
  svg += "<line x1=\"0\" y1=\"" + std::to_string(base) + "\" x2=\"" + std::to_string(width) + "\" y2=\"" +
         std::to_string(base) + "\" stroke=\"#888\"/>";
  svg += "<text x=\"2\" y=\"12\" font-size=\"11\">" + std::to_string(top) + "</text>";
  for (std::size_t i = 0; i < days.size(); ++i) {
    int x = static_cast<int>(i) * slot + 4;
    const Counts& c = days[i].second;
    auto bar = [&](std::int64_t v, int dx, const char* colour, const char* what) {
      int h = static_cast<int>(v * (base - 20) / top);
      svg += "<rect x=\"" + std::to_string(x + dx) + "\" y=\"" + std::to_string(base - h) + "\" width=\"" +
             std::to_string(slot / 2 - 3) + "\" height=\"" + std::to_string(h) + "\" fill=\"" + colour +
             "\"><title>" + days[i].first + ": " + std::to_string(v) + " " + what + "</title></rect>";
    };
    bar(c.installs, 0, "#2e7d32", "installs");
    bar(c.uninstalls, slot / 2 - 2, "#c62828", "uninstalls");
    if (i % 5 == 4 || i + 1 == days.size()) {
      svg += "<text x=\"" + std::to_string(x) + "\" y=\"" + std::to_string(base + 15) + "\" font-size=\"10\">" +
             days[i].first.substr(5) + "</text>";
    }
  }
  return svg + "</svg>";
}

}  // namespace

std::string DashboardPage(Store& store, std::int64_t nowMs, std::string& page) {
  // Counted by the store, so the page costs the same whatever the number of reports.
  using Cells = Store::Cells;
  auto number = [](const std::optional<std::string>& cell) { return cell ? std::stoll(*cell) : 0LL; };
  auto count = [&](std::map<std::string, Counts>& into, const std::string& key, const Cells& c) {
    (number(c[1]) == kInstall ? into[key].installs : into[key].uninstalls) += number(c[2]);
  };
  const std::vector<std::int64_t> ops = {kInstall, kUninstall};
  Counts total;
  std::map<std::string, Counts> byDay, byVersion, byChannel, byOs;
  std::string error = store.Select(
      "SELECT received_at / 86400000, op_type, count(*) FROM reports WHERE op_type IN (?, ?) GROUP BY 1, 2", ops,
      [&](const Cells& c) {
        count(byDay, Day(number(c[0]) * kDayMs), c);
        (number(c[1]) == kInstall ? total.installs : total.uninstalls) += number(c[2]);
      });
  struct Dimension {
    const char* column;
    std::map<std::string, Counts>* into;
  } dimensions[] = {{"ver", &byVersion}, {"channel_info", &byChannel}, {"os", &byOs}};
  for (const Dimension& d : dimensions) {
    if (!error.empty()) break;
    error = store.Select(std::string("SELECT ") + d.column + ", op_type, count(*) FROM reports WHERE op_type IN (?, ?) GROUP BY 1, 2",
                         ops, [&](const Cells& c) { count(*d.into, c[0].value_or(""), c); });
  }
  std::int64_t events = 0;
  if (error.empty()) {
    error = store.Select("SELECT count(*) FROM reports", {}, [&](const Cells& c) { events = number(c[0]); });
  }
  // Per version: the machines installed, and those that uninstalled it within 1, 7 and 30 days of
  // their first install of it.
  std::vector<Cells> retention;
  if (error.empty()) {
    error = store.Select(
        "WITH first AS (SELECT uuid, ver, min(received_at) AS at FROM reports WHERE op_type = ? GROUP BY uuid, ver),"
        " gone AS (SELECT f.uuid, f.ver, min(u.received_at - f.at) AS after FROM first f JOIN reports u"
        " ON u.uuid = f.uuid AND u.ver = f.ver AND u.op_type = ? AND u.received_at >= f.at GROUP BY f.uuid, f.ver)"
        " SELECT f.ver, count(*), sum(CASE WHEN g.after <= ? THEN 1 ELSE 0 END),"
        " sum(CASE WHEN g.after <= ? THEN 1 ELSE 0 END), sum(CASE WHEN g.after <= ? THEN 1 ELSE 0 END)"
        " FROM first f LEFT JOIN gone g ON g.uuid = f.uuid AND g.ver = f.ver GROUP BY f.ver ORDER BY f.ver",
        {kInstall, kUninstall, kDayMs, 7 * kDayMs, 30 * kDayMs}, [&](const Cells& c) { retention.push_back(c); });
  }
  std::vector<Cells> latest;
  if (error.empty()) {
    error = store.Select(
        "SELECT received_at, op_type, ver, channel_info, os, task_id, uuid FROM reports ORDER BY id DESC LIMIT ?",
        {static_cast<std::int64_t>(kLatest)}, [&](const Cells& c) { latest.push_back(c); });
  }
  if (!error.empty()) return error;

  std::string p =
      "<!DOCTYPE html><html lang=\"en\"><head><meta charset=\"utf-8\"><title>Quillet statistics</title><style>"
      "body{font-family:'DejaVu Sans','Liberation Sans',sans-serif;margin:20px;color:#222}"
      "h1{font-size:22px}h2{font-size:16px;margin-top:22px}"
      "table{border-collapse:collapse;font-size:13px}td,th{border:1px solid #ccc;padding:3px 8px;text-align:left}"
      ".n{text-align:right}.totals span{display:inline-block;margin-right:28px;font-size:18px}"
      ".grid{display:flex;flex-wrap:wrap;gap:24px}</style></head><body>"
      "<h1>Quillet statistics</h1><p class=\"totals\">";
  p += "<span>Installs: <b id=\"installs-total\">" + std::to_string(total.installs) + "</b></span>";
  p += "<span>Uninstalls: <b id=\"uninstalls-total\">" + std::to_string(total.uninstalls) + "</b></span>";
  p += "<span>Events: <b id=\"events-total\">" + std::to_string(events) + "</b></span></p>";
  p += "<section><h2>Per day (UTC, last 30 days)</h2>" + DayChart(byDay, nowMs) +
       "<p><span style=\"color:#2e7d32\">&#9632;</span> installs <span style=\"color:#c62828\">&#9632;</span> uninstalls</p>";
  p += "<table id=\"per-day\"><tr><th>Day</th><th>Installs</th><th>Uninstalls</th></tr>";
  for (auto it = byDay.rbegin(); it != byDay.rend(); ++it) {
    p += "<tr><td>" + it->first + "</td><td class=\"n\">" + std::to_string(it->second.installs) + "</td><td class=\"n\">" +
         std::to_string(it->second.uninstalls) + "</td></tr>";
  }
  p += "</table></section><div class=\"grid\">";
  p += CountTable("by-version", "By product version", "Version", byVersion);
  p += CountTable("by-channel", "By channel", "Channel", byChannel);
  p += CountTable("by-os", "By Windows version", "Windows", byOs);
  p += "</div><section><h2>Uninstalled within 1, 7 and 30 days of the install</h2><table id=\"retention\">"
       "<tr><th>Version</th><th>Machines installed</th><th>1 day</th><th>7 days</th><th>30 days</th></tr>";
  for (const Cells& r : retention) {
    std::string ver = r[0].value_or("");
    p += "<tr><td>" + Html(ver.empty() ? "(none)" : ver) + "</td>";
    for (std::size_t i = 1; i < 5; ++i) p += "<td class=\"n\">" + std::to_string(number(r[i])) + "</td>";
    p += "</tr>";
  }
  p += "</table></section><section><h2>Latest events</h2><table id=\"latest\"><tr><th>Received (UTC)</th>"
       "<th>Operation</th><th>Version</th><th>Channel</th><th>Windows</th><th>Task</th><th>Machine</th></tr>";
  for (const Cells& r : latest) {
    std::int64_t op = number(r[1]);
    std::string name = op == kInstall ? "install" : op == kUninstall ? "uninstall" : std::to_string(op);
    p += "<tr><td>" + IsoTime(number(r[0])).substr(0, 19) + "</td><td>" + name + "</td>";
    for (std::size_t i = 2; i < 6; ++i) p += "<td>" + Html(r[i].value_or("")) + "</td>";
    p += "<td>" + Html(r[6].value_or("").substr(0, 8)) + "</td></tr>";
  }
  p += "</table></section></body></html>\n";
  page = std::move(p);
  return {};
}

}  // namespace collector
