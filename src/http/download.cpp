#include "http/download.h"

#include <memory>
#include <new>
#include <stdexcept>
#include <string>

#include "frame/exports.h"
#include "frame/text.h"
#include "http/download_slot.h"
#include "http/exchange.h"
#include "http/transfer.h"

namespace quillet {
namespace {

constexpr int kTimeoutMs = 3000;
constexpr std::uint32_t kChunkBytes = 4096;
constexpr std::size_t kArgumentUnits = 4096;

bool Stopped(const DownloadJob& job) { return !job.busy->IsSet(); }

// The engine's reports as the job's progress routine takes them: after each chunk the announced
// length and the bytes so far; an empty file is complete at once and gets its one report of 100.
class JobObserver : public TransferObserver {
 public:
  JobObserver(ProgressRoutine progress, DownloadJob& job) : progress_(progress), job_(job) {}
  bool Report(std::uint64_t received, std::int64_t total, std::uint32_t piece) override {
    if (total == 0) return progress_(1, 1, 0, job_);
    return progress_(total, static_cast<std::int64_t>(received), piece, job_);
  }
  bool CancelRequested() override { return Stopped(job_); }

 private:
  ProgressRoutine progress_;
  DownloadJob& job_;
};

// A report goes to the job's share of the slot, to run on the thread that started it; false
// (nothing recorded) once a stop was asked.
bool Report(DownloadJob& job, int value) {
  if (job.run == nullptr) return !Stopped(job);
  return TheDownloadSlot().Report(*job.platform.sync, *job.run, value);
}

void DownloadWorker(void* arg) {
  std::unique_ptr<DownloadJob> job(static_cast<DownloadJob*>(arg));
  DownloadRun& run = *job->run;
  try {
    const Platform& platform = job->platform;
    DownloadToFile(*platform.http, *platform.proxies, *platform.files, job->progress, *job, job->url, job->path);
  } catch (...) {
    // Nothing may leave a thread procedure; the worker must still reach its end.
  }
  job.reset();
  TheDownloadSlot().End(run);
}

}  // namespace

std::u16string PartFile(const DownloadJob& job, const char16_t* path) {
  // Unique among the workers alive at once, each of which has its own share.
  int lane = job.run != nullptr ? job.run->lane() : 0;
  return std::u16string(path) + u".~q" + static_cast<char16_t>(u'0' + lane);
}

int DownloadToFile(Http& http, ProxyConfig& proxies, Files& files, ProgressRoutine progress, DownloadJob& job,
                   const char16_t* url, const char16_t* path) {
  int result = -1;
  try {
    std::u16string part = PartFile(job, path);
    // One try of a whole file with a clean announced length (progress needs a total), in chunks
    // of at most 4096 bytes; only a 200 completes, since no range is ever asked for. A stop ends
    // it wherever it waits, and a worker let go by one never takes the destination.
    TransferOptions options;
    options.timeoutMs = kTimeoutMs;
    options.agent = u"MSIE";
    options.requireLength = true;
    options.pieceBytes = kChunkBytes;
    options.part = &part;
    options.cancel = job.cancel;
    JobObserver observer(progress, job);
    TransferPlatform platform{http, proxies, files, nullptr, nullptr};
    result = RunTransfer(platform, url, path, options, observer).end == TransferEnd::Ok ? 0 : -1;
  } catch (const std::bad_alloc&) {
    result = -1;
  } catch (const std::length_error&) {
    result = -1;
  }
  if (result != 0) {
    // A failed transfer leaves no file behind, also none from before; a stopped one removes
    // only what it wrote itself (a new start may already be writing the destination).
    if (!Stopped(job)) files.Delete(path);
    progress(0, 0, 0, job);
  }
  return result;
}

bool OnDownloadProgress(std::int64_t total, std::int64_t received, std::uint32_t, DownloadJob& job) {
  if (Stopped(job)) return false;
  if (total == 0) {
    Report(job, -1);
    return false;
  }
  auto percent = static_cast<std::int32_t>(received * 100 / total);
  if (percent != job.lastPercent) {
    if (!Report(job, percent)) return false;
    job.lastPercent = percent;
  }
  return true;
}

namespace exports {

void DownloadFile(Call& call) {
  char16_t url[kArgumentUnits] = {};
  char16_t path[kArgumentUnits] = {};
  if (call.stack.popstring(url) != 0 || call.stack.popstring(path) != 0) {
    call.stack.pushint(-1);
    return;
  }
  int callback = call.stack.popint();
  Sync& sync = *call.platform.sync;
  DownloadSlot& slot = TheDownloadSlot();
  // A URL or path cut to the job's fields would fetch or write the wrong thing.
  if (callback <= 0 || WideLength(url) >= kDownloadTextUnits || WideLength(path) >= kDownloadTextUnits ||
      slot.Running(sync)) {
    call.stack.pushint(-1);
    return;
  }
  std::unique_ptr<DownloadJob> job(new (std::nothrow) DownloadJob);
  if (job == nullptr) {
    call.stack.pushint(-1);
    return;
  }
  job->host = &call.host;
  job->callback = callback;
  job->progress = OnDownloadProgress;
  job->platform = call.platform;
  std::char_traits<char16_t>::copy(job->url, url, WideLength(url) + 1);
  std::char_traits<char16_t>::copy(job->path, path, WideLength(path) + 1);
  DownloadRun* run = slot.Claim(call.platform, ThePostbox().HomeHere(sync), call.host, callback);
  if (run == nullptr) {
    call.stack.pushint(-1);
    return;
  }
  job->run = run;
  job->busy = &run->busy();
  job->cancel = run;
  if (!call.stack.PushZeroThenStart([&] { return slot.Launch(sync, *run, DownloadWorker, job.get()); })) return;
  job.release();  // the worker owns it now
}

void StopDownloadFile(Call& call) {
  TheDownloadSlot().Stop(*call.platform.sync, *call.platform.time, kStopWaitMs);
}

}  // namespace exports
}  // namespace quillet
