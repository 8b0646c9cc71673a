#pragma once
// The one download worker that DownloadFile and DownloadMarlin share: who may start, how a
// stop reaches the transfer, and who releases the worker's thread handle. The host's
// interpreter runs on one thread at a time only, so the first report's callback runs once the
// script thread waits inside WaitForFinish (or stops the download), and a Finished from a
// callback wakes that thread only once the callback has returned.
#include <atomic>
#include <cstdint>
#include <memory>

#include "http/exchange.h"
#include "platform/http.h"
#include "platform/sync.h"

namespace quillet {

// It is also the transfer's canceller: a stop from another thread closes the request handle of
// the exchange in progress, so a WinHTTP call blocked on it returns at once.
class DownloadSlot : public Cancel {
 public:
  // A download runs, or its worker has not ended yet. Also true when the slot's lock cannot be
  // made (no memory): nothing can start without it.
  bool Running(Sync& sync);
  // Starts `proc(arg)` as the worker; false (arg not taken) when one runs or the thread cannot
  // start.
  bool Start(Sync& sync, ThreadProc proc, void* arg);
  void Enter(Sync& sync);  // the worker's first act
  void End();              // its last act: the slot is free again
  // Asks the running transfer to stop. From any thread but the worker's own (a progress
  // callback), it then waits for the worker's end, dispatching the thread's window messages,
  // for at most `waitMs` (longer only while a callback still runs: that is script code, and the
  // script thread must not run beside it). A worker still running then ends on its own: it
  // runs no more callbacks, deletes what it wrote and frees the slot; until then nothing starts.
  void Stop(Sync& sync, std::uint32_t waitMs);
  // The worker, before a report: the first one of this start waits at most `ms` for the script
  // thread to wait (ScriptWaits) or to stop the download; later ones go on at once.
  void AwaitScript(std::uint32_t ms);
  // The script thread is about to block in WaitForFinish: the first report may run.
  void ScriptWaits();
  // A report's callback may run (false once a stop was asked: then none does); the stop that
  // comes while it runs waits for EndCallback.
  bool BeginCallback();
  // Finished asked on the worker while it runs a callback: true when `finish` is kept for
  // EndCallback to hand back; false on any other thread, which sets it itself.
  bool DeferFinish(Sync& sync, Event* finish);
  // The callback has returned: gives the finish event it asked for, which the worker then sets
  // (null when none).
  Event* EndCallback();
  // Set from a start until the worker ends; cleared early by a stop, which is the only stop
  // signal the transfer sees.
  const BusyFlag& busy() const { return busy_; }
  bool Stopped() override { return !busy_.IsSet(); }
  bool Opened(Http& http, HttpHandle request) override;
  bool Done() override;
  // The host is unloading the library (the installer ends): as Stop from another thread, but
  // the wait for the worker, which then deletes what it wrote, lasts at most `waitMs`.
  void StopAtUnload(Sync& sync, std::uint32_t waitMs);
  // Forgets everything, as a new process starts. Only with no worker running.
  void ResetForTests();

 private:
  // Asks for the stop; the worker's handle to wait on when the caller is not the worker, and
  // which start it belongs to.
  std::unique_ptr<Thread> AskStop(Sync& sync, std::uint32_t& start);
  // After a wait that did not see the worker end: false to wait on (a callback runs); else the
  // handle goes back to the slot for the worker's end (or is released here when it has ended).
  bool LetGo(std::unique_ptr<Thread>& worker, std::uint32_t start, std::uint32_t waited);

  MadeOnce<CriticalSection> lock_{1};  // guards the members below but busy_
  BusyFlag busy_;
  bool running_ = false;       // a worker started and has not reached its end
  Thread* worker_ = nullptr;   // its handle, until its end or a stopper takes it to wait on
  std::uint32_t starts_ = 0;    // workers started: tells a worker from the one before it
  bool inCallback_ = false;     // the worker runs a report's callback
  std::atomic<std::uint32_t> workerId_{0};  // the running worker's thread, 0 before it runs
  Http* http_ = nullptr;      // the open request handle of the exchange in progress, 0 when none
  HttpHandle request_ = 0;
  bool closedByStop_ = false;  // a stop closed that handle: its exchange must not close it again
  Event* deferredFinish_ = nullptr;  // the running callback's Finished
  MadeOnce<Event> scriptWaits_{1};   // set as the script thread waits or stops the download
  bool awaited_ = false;  // this start's first report has waited for the script (worker only)
};

// How long a download's first report waits for the script thread to wait in WaitForFinish: a
// script that goes on instead (a page's message loop) gets its first report this much later.
constexpr std::uint32_t kFirstReportWaitMs = 2000;
// How long StopDownloadFile waits for the worker's end.
constexpr std::uint32_t kStopWaitMs = 1000;
// How long the host's unload waits for a stopped download to delete its partial file.
constexpr std::uint32_t kUnloadStopWaitMs = 2000;

// The process's slot.
DownloadSlot& TheDownloadSlot();

}  // namespace quillet
