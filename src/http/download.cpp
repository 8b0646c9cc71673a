#include "http/download.h"

#include <memory>
#include <new>
#include <stdexcept>
#include <string>

#include "frame/exports.h"
#include "frame/text.h"
#include "http/exchange.h"

namespace quillet {

std::atomic<std::int32_t> g_downloadBusy{0};

namespace {

constexpr int kTimeoutMs = 3000;
constexpr std::uint32_t kChunkBytes = 4096;
constexpr std::size_t kArgumentUnits = 4096;
// The URL as written; the host in 256 units, the object (path and query) in the job's field.
constexpr UrlLimits kUrlLimits{0, 0, 256, kDownloadTextUnits, kDownloadTextUnits};

// Made once by whichever thread asks first and never deleted: a worker cut off at process end
// may still hold it. It guards the rest of the worker bookkeeping below.
std::atomic<CriticalSection*> g_downloadLock{nullptr};
bool g_downloadRunning = false;       // a worker started and has not reached its end
Thread* g_downloadThread = nullptr;   // the worker's handle, until its end or a stopper takes it
std::atomic<std::uint32_t> g_downloadWorkerId{0};  // the running worker's thread, 0 before it runs

// Null when it cannot be made (no memory): then no download can have started, and none starts.
CriticalSection* DownloadLock(Sync& sync) {
  CriticalSection* lock = g_downloadLock.load();
  if (lock != nullptr) return lock;
  std::unique_ptr<CriticalSection> made;
  try {
    made = sync.NewCriticalSection();
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  if (made == nullptr) return nullptr;
  CriticalSection* expected = nullptr;
  if (g_downloadLock.compare_exchange_strong(expected, made.get())) return made.release();
  return expected;
}

bool Stopped() { return g_downloadBusy.load() == 0; }

SysError Reason(SysError code) { return code != 0 ? code : kErrorCancelled; }

// Writes the body to the file as it arrives, at most one chunk at a time, and reports after
// each chunk. Nothing is read past a positive announced length, so nothing is ever written
// after the file was closed there.
class FileSink : public ResponseSink {
 public:
  FileSink(Files& files, FileHandle file, ProgressRoutine progress, DownloadJob& job, std::int64_t announced)
      : files_(files), file_(file, FilePolicy{&files}), progress_(progress), job_(job), announced_(announced) {}

  std::uint32_t Room(std::uint32_t available, char*& buffer) override {
    std::uint64_t take = available < kChunkBytes ? available : kChunkBytes;
    if (announced_ > 0) {
      std::uint64_t left = static_cast<std::uint64_t>(announced_ - received_);
      if (left == 0) return 0;  // all that was announced is here: surplus bytes are not read
      if (take > left) take = left;
    }
    if (Stopped()) {
      stopped_ = true;
      return 0;
    }
    buffer = chunk_;
    return static_cast<std::uint32_t>(take);
  }

  SysError Took(std::uint32_t count) override {
    if (!files_.Write(file_.get(), chunk_, count)) return Reason(files_.LastError());
    received_ += count;
    if (announced_ > 0 && received_ >= announced_ && !files_.Close(file_.release())) {
      return Reason(files_.LastError());
    }
    std::int64_t total = announced_ > 0 ? announced_ : received_;
    if (!progress_(total, received_, count, job_)) return kErrorCancelled;
    return 0;
  }

  bool Finish() { return !file_ || files_.Close(file_.release()); }
  bool stopped() const { return stopped_; }
  std::int64_t received() const { return received_; }

 private:
  Files& files_;
  Owned<FilePolicy> file_;
  ProgressRoutine progress_;
  DownloadJob& job_;
  std::int64_t announced_;
  std::int64_t received_ = 0;
  bool stopped_ = false;
  char chunk_[kChunkBytes];
};

// The transfer up to its outcome; `created` tells whether the destination was created here.
int Transfer(Http& http, Files& files, ProgressRoutine progress, DownloadJob& job, const char16_t* url,
             const char16_t* path, bool& created) {
  ExchangePreset preset(u"MSIE", kTimeoutMs, kUrlLimits);
  HttpExchange exchange(http, preset);
  if (exchange.Start(url, Outgoing()) != 0) return -1;
  std::uint32_t status = 0;
  if (exchange.StatusCode(status) != 0 || (status != 200 && status != 206 && status != 416)) return -1;
  // No Content-Length (or one that is no length) fails: progress needs a total.
  std::int64_t announced = exchange.AnnouncedLength();
  if (announced < 0) return -1;
  // A stop that came before the file was touched leaves the destination as it was.
  if (Stopped()) return -1;
  FileHandle file = files.CreateWrite(path);
  if (file == 0) return -1;
  created = true;

  FileSink sink(files, file, progress, job, announced);
  SysError read = exchange.ReadBody(sink, announced);
  if (!sink.Finish() || read != 0 || sink.stopped()) return -1;
  // An empty body is complete at once; it still gets its one report of 100.
  if (sink.received() == 0 && !progress(1, 1, 0, job)) return -1;
  return 0;
}

void Report(DownloadJob& job, int value) {
  ScriptStack stack(job.platform);
  stack.pushint(value);
  job.host->RunFunction(job.callback);
}

void DownloadWorker(void* arg) {
  std::unique_ptr<DownloadJob> job(static_cast<DownloadJob*>(arg));
  Sync& sync = *job->platform.sync;
  EnterDownloadWorker(sync);
  try {
    DownloadToFile(*job->platform.http, *job->platform.files, job->progress, *job, job->url, job->path);
  } catch (...) {
    // Nothing may leave a thread procedure; the worker must still reach its end.
  }
  job.reset();
  EndDownloadWorker(sync);
}

}  // namespace

int DownloadToFile(Http& http, Files& files, ProgressRoutine progress, DownloadJob& job, const char16_t* url,
                   const char16_t* path) {
  bool created = false;
  int result = -1;
  try {
    result = Transfer(http, files, progress, job, url, path, created);
  } catch (const std::bad_alloc&) {
    result = -1;
  } catch (const std::length_error&) {
    result = -1;
  }
  if (result != 0) {
    // A failed transfer leaves no file behind, also none from before; a stopped one removes
    // only what it wrote itself.
    if (created || !Stopped()) files.Delete(path);
    progress(0, 0, 0, job);
  }
  return result;
}

bool OnDownloadProgress(std::int64_t total, std::int64_t received, std::uint32_t, DownloadJob& job) {
  if (Stopped()) return false;
  if (total == 0) {
    Report(job, -1);
    return false;
  }
  auto percent = static_cast<std::int32_t>(received * 100 / total);
  if (percent != job.lastPercent) {
    Report(job, percent);
    job.lastPercent = percent;
  }
  return true;
}

bool DownloadRunning(Sync& sync) {
  CriticalSection* lock = DownloadLock(sync);
  if (lock == nullptr) return true;  // counts as busy: nothing can start without the lock
  ScopedLock hold(*lock);
  return g_downloadBusy.load() != 0 || g_downloadRunning;
}

bool StartDownloadWorker(Sync& sync, ThreadProc proc, void* arg) {
  CriticalSection* lock = DownloadLock(sync);
  if (lock == nullptr) return false;
  // Held until the handle is stored, so the worker's end never runs before it is there.
  ScopedLock hold(*lock);
  if (g_downloadBusy.load() != 0 || g_downloadRunning) return false;
  g_downloadBusy.store(1);
  g_downloadRunning = true;
  std::unique_ptr<Thread> worker;
  try {
    worker = sync.StartThread(proc, arg);
  } catch (const std::bad_alloc&) {
    // Counts as a thread that could not start.
  }
  if (worker == nullptr) {
    g_downloadBusy.store(0);
    g_downloadRunning = false;
    return false;
  }
  g_downloadThread = worker.release();
  return true;
}

void EnterDownloadWorker(Sync& sync) { g_downloadWorkerId.store(sync.CurrentThreadId()); }

void EndDownloadWorker(Sync& sync) {
  std::unique_ptr<Thread> handle;
  {
    ScopedLock hold(*DownloadLock(sync));  // made by the start of this worker
    g_downloadBusy.store(0);
    g_downloadRunning = false;
    g_downloadWorkerId.store(0);
    handle.reset(g_downloadThread);  // null when a stopper took it to wait on
    g_downloadThread = nullptr;
  }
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
  // A URL or path cut to the job's fields would fetch or write the wrong thing.
  if (callback <= 0 || WideLength(url) >= kDownloadTextUnits || WideLength(path) >= kDownloadTextUnits ||
      DownloadRunning(sync)) {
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
  if (!StartDownloadWorker(sync, DownloadWorker, job.get())) {
    call.stack.pushint(-1);
    return;
  }
  job.release();  // the worker owns it now
  call.stack.pushint(0);
}

void StopDownloadFile(Call& call) {
  Sync& sync = *call.platform.sync;
  std::unique_ptr<Thread> worker;
  CriticalSection* lock = DownloadLock(sync);
  if (lock == nullptr) return;  // no lock: no download ever started
  {
    ScopedLock hold(*lock);
    if (!g_downloadRunning) return;
    g_downloadBusy.store(0);
    // Asked from the worker itself (a progress callback): the transfer stops after the
    // callback returns; waiting here for its own end would never return.
    if (g_downloadWorkerId.load() == sync.CurrentThreadId()) return;
    // Taken from the worker: it is closed here, after the wait, and never by the worker.
    worker.reset(g_downloadThread);
    g_downloadThread = nullptr;
  }
  if (worker != nullptr) worker->WaitPumpingMessages();
}

}  // namespace exports
}  // namespace quillet
