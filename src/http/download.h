#pragma once
// The background file download: one worker at a time (shared with the package download)
// transfers a URL to a file and reports each new percentage to a script function.
#include <cstddef>
#include <cstdint>

#include "http/exchange.h"
#include "platform/files.h"
#include "platform/host.h"
#include "platform/http.h"
#include "platform/proxy_config.h"
#include "platform/platform.h"
#include "platform/sync.h"

namespace quillet {

struct DownloadJob;
class DownloadSlot;

// Called after every chunk with the total (the announced length) and the bytes so far, and
// once with total 0 when the transfer fails; false ends the transfer.
using ProgressRoutine = bool (*)(std::int64_t total, std::int64_t received, std::uint32_t chunk, DownloadJob& job);

constexpr std::size_t kDownloadTextUnits = 1024;  // URL and path, terminator included

// One transfer's record: made by the starting export, released by the worker.
struct DownloadJob {
  Host* host = nullptr;
  int callback = 0;  // the script function's address, as the script gave it
  char16_t url[kDownloadTextUnits] = {};
  char16_t path[kDownloadTextUnits] = {};
  ProgressRoutine progress = nullptr;
  std::int32_t lastPercent = 0;
  // Set while the transfer may go on; a stop clears it (the download slot's busy flag).
  const BusyFlag* busy = nullptr;
  // Ends the transfer's exchange from a stopping thread wherever it waits; null: nothing does.
  Cancel* cancel = nullptr;
  // Lets a report's callback run only while no stop was asked, and tells a stop that one runs;
  // null: reports run ungated.
  DownloadSlot* slot = nullptr;
  Platform platform;  // the interfaces the worker uses, its reports' node heap and codec included
};

// GET `url` into `path`, chunk by chunk, with a progress call after each. 0 when the whole
// announced length arrived; -1 otherwise (failure or stop). On -1 the destination is deleted
// (unless a stop came before this transfer created it) and `progress` gets total 0 once.
int DownloadToFile(Http& http, ProxyConfig& proxies, Files& files, ProgressRoutine progress, DownloadJob& job,
                   const char16_t* url, const char16_t* path);

// Pushes each new percentage (and -1 for total 0) and runs the job's script function;
// reports nothing and returns false once a stop was asked.
bool OnDownloadProgress(std::int64_t total, std::int64_t received, std::uint32_t chunk, DownloadJob& job);

}  // namespace quillet
