#include "http/download.h"

#include <memory>
#include <new>
#include <stdexcept>
#include <string>

#include "frame/exports.h"
#include "frame/text.h"
#include "http/download_slot.h"
#include "http/exchange.h"

namespace quillet {
namespace {

constexpr int kTimeoutMs = 3000;
constexpr std::uint32_t kChunkBytes = 4096;
constexpr std::size_t kArgumentUnits = 4096;
// The URL as written; the host in 256 units, the object (path and query) in the job's field.
constexpr UrlLimits kUrlLimits{0, 0, 256, kDownloadTextUnits, kDownloadTextUnits};

bool Stopped(const DownloadJob& job) { return !job.busy->IsSet(); }

SysError Reason(SysError code) { return code != 0 ? code : kErrorCancelled; }

// Writes the body to the file as it arrives, at most one chunk at a time, and reports after
// each chunk. Nothing is read past the announced length (none at all for a length of 0), so
// nothing is ever written after the file was closed there.
class FileSink : public ResponseSink {
 public:
  FileSink(Files& files, FileHandle file, ProgressRoutine progress, DownloadJob& job, std::int64_t announced)
      : files_(files), file_(file, FilePolicy{&files}), progress_(progress), job_(job), announced_(announced) {}

  std::uint32_t Room(std::uint32_t available, char*& buffer) override {
    std::uint64_t take = available < kChunkBytes ? available : kChunkBytes;
    std::uint64_t left = static_cast<std::uint64_t>(announced_ - received_);
    if (left == 0) return 0;  // all that was announced is here: surplus bytes are not read
    if (take > left) take = left;
    if (Stopped(job_)) {
      stopped_ = true;
      return 0;
    }
    buffer = chunk_;
    return static_cast<std::uint32_t>(take);
  }

  SysError Took(std::uint32_t count) override {
    if (!files_.Write(file_.get(), chunk_, count)) return Reason(files_.LastError());
    received_ += count;
    if (received_ >= announced_) {
      if (!files_.Close(file_.release())) return Reason(files_.LastError());
      whole_ = true;
    }
    if (!progress_(announced_, received_, count, job_)) return kErrorCancelled;
    return 0;
  }

  bool Finish() { return !file_ || files_.Close(file_.release()); }
  bool stopped() const { return stopped_; }
  // Every announced byte is in the closed file: what the client says after that (a stop may
  // have closed its handle) changes nothing.
  bool whole() const { return whole_; }
  std::int64_t received() const { return received_; }

 private:
  Files& files_;
  Owned<FilePolicy> file_;
  ProgressRoutine progress_;
  DownloadJob& job_;
  std::int64_t announced_;
  std::int64_t received_ = 0;
  bool stopped_ = false;
  bool whole_ = false;
  char chunk_[kChunkBytes];
};

// The transfer up to its outcome; `created` tells whether the destination was created here.
int Transfer(Http& http, ProxyConfig& proxies, Files& files, ProgressRoutine progress, DownloadJob& job,
             const char16_t* url, const char16_t* path, bool& created) {
  ExchangePreset preset(u"MSIE", kTimeoutMs, kUrlLimits);
  preset.cancel = job.cancel;
  HttpExchange exchange(http, proxies, preset);
  if (exchange.Start(url, Outgoing()) != 0) return -1;
  std::uint32_t status = 0;
  // Only a whole file completes: no range is ever asked for, so a 206 is part of one and a 416
  // an error page.
  if (exchange.StatusCode(status) != 0 || status != 200) return -1;
  // No Content-Length, or none that is one clean length, fails: progress needs a total.
  std::int64_t announced = -1;
  if (exchange.ContentLength(announced) != 0 || announced < 0) return -1;
  // A stop that came before the file was touched leaves the destination as it was.
  if (Stopped(job)) return -1;
  FileHandle file = files.CreateWrite(path);
  if (file == 0) return -1;
  created = true;

  FileSink sink(files, file, progress, job, announced);
  SysError read = exchange.ReadBody(sink, announced);
  if (!sink.Finish() || (read != 0 && !sink.whole()) || sink.stopped()) return -1;
  // An announced length of 0 is complete at once, whatever follows; it still gets its one
  // report of 100.
  if (sink.received() == 0 && !progress(1, 1, 0, job)) return -1;
  return 0;
}

// Ends the callback's run for the slot on every way out. The script thread wakes from a
// Finished of the callback only now, with no script code left on this thread.
class CallbackRun {
 public:
  explicit CallbackRun(DownloadSlot* slot) : slot_(slot) {}
  ~CallbackRun() {
    if (slot_ == nullptr) return;
    if (Event* finish = slot_->EndCallback()) finish->Set();
  }
  CallbackRun(const CallbackRun&) = delete;
  CallbackRun& operator=(const CallbackRun&) = delete;

 private:
  DownloadSlot* slot_;
};

// A report is a push on the stack of the job's host and a run of the script function there;
// false (nothing pushed or run) once a stop was asked.
bool Report(DownloadJob& job, int value) {
  if (job.slot != nullptr) {
    // Until the script thread waits, it may still be running script code of its own.
    job.slot->AwaitScript(kFirstReportWaitMs);
    if (!job.slot->BeginCallback()) return false;
  }
  CallbackRun run(job.slot);
  ScriptStack(*job.host, *job.platform.heap, *job.platform.text).pushint(value);
  job.host->RunFunction(job.callback);
  return true;
}

void DownloadWorker(void* arg) {
  std::unique_ptr<DownloadJob> job(static_cast<DownloadJob*>(arg));
  Sync& sync = *job->platform.sync;
  TheDownloadSlot().Enter(sync);
  try {
    const Platform& platform = job->platform;
    DownloadToFile(*platform.http, *platform.proxies, *platform.files, job->progress, *job, job->url, job->path);
  } catch (...) {
    // Nothing may leave a thread procedure; the worker must still reach its end.
  }
  job.reset();
  TheDownloadSlot().End();
}

}  // namespace

int DownloadToFile(Http& http, ProxyConfig& proxies, Files& files, ProgressRoutine progress, DownloadJob& job,
                   const char16_t* url, const char16_t* path) {
  bool created = false;
  int result = -1;
  try {
    result = Transfer(http, proxies, files, progress, job, url, path, created);
  } catch (const std::bad_alloc&) {
    result = -1;
  } catch (const std::length_error&) {
    result = -1;
  }
  if (result != 0) {
    // A failed transfer leaves no file behind, also none from before; a stopped one removes
    // only what it wrote itself.
    if (created || !Stopped(job)) files.Delete(path);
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
  job->busy = &slot.busy();
  job->cancel = &slot;
  job->slot = &slot;
  job->platform = call.platform;
  std::char_traits<char16_t>::copy(job->url, url, WideLength(url) + 1);
  std::char_traits<char16_t>::copy(job->path, path, WideLength(path) + 1);
  if (!call.stack.PushZeroThenStart([&] { return slot.Start(sync, DownloadWorker, job.get()); })) return;
  job.release();  // the worker owns it now
}

void StopDownloadFile(Call& call) { TheDownloadSlot().Stop(*call.platform.sync, kStopWaitMs); }

}  // namespace exports
}  // namespace quillet
