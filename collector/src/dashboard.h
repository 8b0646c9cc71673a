#pragma once
// The dashboard: one HTML page with server-drawn SVG charts, made from the stored reports.
#include <cstdint>
#include <string>

#include "store.h"

namespace collector {

// Operation types the page counts (the plug-in's examples send these).
constexpr std::int64_t kInstall = 1;
constexpr std::int64_t kUninstall = 2;

// Empty on success with `page` set, else the store's error.
std::string DashboardPage(Store& store, std::int64_t nowMs, std::string& page);

}  // namespace collector
