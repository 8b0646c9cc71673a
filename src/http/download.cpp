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

// Writes the body to the worker's own file as it arrives, at most one chunk at a time, and
// reports after each chunk; once every announced byte is in, that file becomes the destination
// before the last report. Nothing is read past the announced length (none at all for a length
// of 0), so nothing is ever written after the file was closed there.
class FileSink : public ResponseSink {
 public:
  FileSink(Files& files, FileHandle file, const std::u16string& part, const char16_t* path,
           ProgressRoutine progress, DownloadJob& job, std::int64_t announced)
      : files_(files), file_(file, FilePolicy{&files}), part_(part), path_(path), progress_(progress), job_(job),
        announced_(announced) {}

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
      // A worker let go by a stop never takes the destination: a new start may own it now.
      if (Stopped(job_)) return kErrorCancelled;
      if (!files_.Replace(part_.c_str(), path_)) return Reason(files_.LastError());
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
  const std::u16string& part_;
  const char16_t* path_;
  ProgressRoutine progress_;
  DownloadJob& job_;
  std::int64_t announced_;
  std::int64_t received_ = 0;
  bool stopped_ = false;
  bool whole_ = false;
  char chunk_[kChunkBytes];
};

// The transfer up to its outcome; `created` tells whether the worker's own file was created.
int Transfer(Http& http, ProxyConfig& proxies, Files& files, ProgressRoutine progress, DownloadJob& job,
             const char16_t* url, const char16_t* path, const std::u16string& part, bool& created) {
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
  FileHandle file = files.CreateWrite(part.c_str());
  if (file == 0) return -1;
  created = true;

  FileSink sink(files, file, part, path, progress, job, announced);
  SysError read = exchange.ReadBody(sink, announced);
  if (!sink.Finish() || (read != 0 && !sink.whole()) || sink.stopped()) return -1;
  // An announced length of 0 is complete at once, whatever follows; it still gets its one
  // report of 100.
  if (sink.received() == 0) {
    if (!files.Replace(part.c_str(), path) || !progress(1, 1, 0, job)) return -1;
  }
  return 0;
}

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
  bool created = false;
  int result = -1;
  std::u16string part;
  try {
    part = PartFile(job, path);
    result = Transfer(http, proxies, files, progress, job, url, path, part, created);
  } catch (const std::bad_alloc&) {
    result = -1;
  } catch (const std::length_error&) {
    result = -1;
  }
  if (result != 0) {
    // A failed transfer leaves no file behind, also none from before; a stopped one removes
    // only what it wrote itself (a new start may already be writing the destination).
    if (created) files.Delete(part.c_str());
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
