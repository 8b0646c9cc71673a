#pragma once
// The background file download: one worker at a time (shared with the package download)
// transfers a URL to a file and reports each new percentage to a script function.
#include <cstddef>
#include <cstdint>
#include <string>

#include "http/exchange.h"
#include "platform/files.h"
#include "platform/host.h"
#include "platform/http.h"
#include "platform/proxy_config.h"
#include "platform/platform.h"
#include "platform/sync.h"

namespace quillet {

struct DownloadJob;
class DownloadRun;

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
  // The worker's share of the download slot: its reports go there, to run on the thread that
  // started it. Null: reports go nowhere (the progress routine alone sees them).
  DownloadRun* run = nullptr;
  Platform platform;  // the interfaces the worker uses, its reports' node heap and codec included
};

// GET `url` into `path`, chunk by chunk, with a progress call after each. The body goes to a
// file of the worker's own beside the destination, which takes the destination's place once
// the whole announced length is in, so a worker never writes a file another one reads or
// writes. 0 when the whole announced length arrived; -1 otherwise (failure or stop). On -1 its
// own file is deleted, and the destination too unless a stop ended it, and `progress` gets
// total 0 once.
// The file a job writes before it takes the destination's place.
std::u16string PartFile(const DownloadJob& job, const char16_t* path);

int DownloadToFile(Http& http, ProxyConfig& proxies, Files& files, ProgressRoutine progress, DownloadJob& job,
                   const char16_t* url, const char16_t* path);

// Hands each new percentage (and -1 for total 0) to the job's share of the slot, for the
// thread that started the download; reports nothing and returns false once a stop was asked.
bool OnDownloadProgress(std::int64_t total, std::int64_t received, std::uint32_t chunk, DownloadJob& job);

}  // namespace quillet
