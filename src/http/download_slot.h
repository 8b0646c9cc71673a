#pragma once
// The download workers that DownloadFile and DownloadMarlin share: who may start, how a stop
// reaches a transfer, and how reports reach the script. A worker only transfers and records
// what it has; its reports run on the thread that started it, from that thread's mailbox
// (frame/mailbox.h), the latest percentage in place of any not yet run, the end always.
#include <atomic>
#include <cstdint>

#include "frame/mailbox.h"
#include "http/exchange.h"
#include "platform/clock.h"
#include "platform/http.h"
#include "platform/platform.h"
#include "platform/sync.h"

namespace quillet {

class DownloadSlot;

// One worker's share of the slot: its stop signal, the exchange it may be blocked in (it is the
// exchange's canceller: a stop closes the request handle, so a WinHTTP call blocked on it
// returns), and the reports it holds for its home.
class DownloadRun : public Cancel {
 public:
  // Set from the start until a stop; the only stop signal the transfer sees.
  const BusyFlag& busy() const { return busy_; }
  bool Stopped() override { return !busy_.IsSet(); }
  bool Opened(Http& http, HttpHandle request) override;
  bool Done() override;
  // Which of the slot's workers it is (for a file name of its own): 0 to kDownloadWorkers - 1.
  int lane() const { return lane_; }

 private:
  friend class DownloadSlot;
  DownloadSlot* slot_ = nullptr;
  int lane_ = 0;
  BusyFlag busy_;
  // The members below are under the slot's lock.
  bool running_ = false;   // its worker started and has not ended
  bool stopping_ = false;  // a stop waits for it
  std::uint32_t start_ = 0;  // which start it is: older ones deliver first
  Home home_;
  Host* host_ = nullptr;
  NodeHeap* heap_ = nullptr;  // its reports' nodes and their text
  TextCodec* text_ = nullptr;
  int callback_ = 0;
  bool hasProgress_ = false;  // a percentage not yet delivered (only the latest is kept)
  std::int32_t progress_ = 0;
  bool hasEnd_ = false;  // the last report (100 or -1), not yet delivered
  std::int32_t end_ = 0;
  bool posted_ = false;  // a post for what it holds is on its way
  Http* http_ = nullptr;  // the open request handle of the exchange in progress, 0 when none
  HttpHandle request_ = 0;
  bool closedByStop_ = false;  // a stop closed that handle: the exchange must not close it again
  MadeOnce<Event> ended_{1};   // set as its worker ends
};

// Workers at most at once: the running one and those that stops let go while the HTTP client
// still held them (they end on their own, reporting nothing).
constexpr int kDownloadWorkers = 4;

class DownloadSlot : public MailSource {
 public:
  // A download runs that no stop has let go. Also true when the slot's lock cannot be made (no
  // memory): nothing can start without it.
  bool Running(Sync& sync);
  // Claims a worker's share for a start from `home`: null when a download runs, every share is
  // taken by a worker still ending, or memory runs out. Followed by Launch.
  DownloadRun* Claim(const Platform& platform, const Home& home, Host& host, int callback);
  // Starts `proc(arg)` as the claimed share's worker; false (the share free again) when the
  // thread cannot start.
  bool Launch(Sync& sync, DownloadRun& run, ThreadProc proc, void* arg);
  // The worker has a report: a percentage, or the last one (100, -1). False once a stop was
  // asked: nothing is recorded then.
  bool Report(Sync& sync, DownloadRun& run, std::int32_t value);
  void End(DownloadRun& run);  // the worker's last act
  // Stops the running download: its reports not yet run are dropped, and the stop waits (the
  // calling thread delivering other pending callbacks and painting) at most `waitMs` for the
  // worker's end. A worker still held in the client is let go: it ends on its own.
  void Stop(Sync& sync, TimeSource& time, std::uint32_t waitMs);
  // The host is unloading the library (the installer ends): as Stop, with a plain wait, so a
  // stopped worker deletes what it wrote.
  void StopAtUnload(std::uint32_t waitMs);

  bool DeliverOne(Sync& sync, Postbox& box, const Here& here) override;
  void Repost() override;
  // Forgets everything, as a new process starts. Only with no worker running.
  void ResetForTests();

 private:
  friend class DownloadRun;
  DownloadRun* AskStop();
  MadeOnce<CriticalSection> lock_{1};
  DownloadRun runs_[kDownloadWorkers];
  DownloadRun* current_ = nullptr;  // the running download that no stop let go
  std::uint32_t starts_ = 0;
  Sync* sync_ = nullptr;
};

// How long StopDownloadFile waits for the worker's end.
constexpr std::uint32_t kStopWaitMs = 1000;
// How long the host's unload waits for a stopped download to delete its partial file.
constexpr std::uint32_t kUnloadStopWaitMs = 2000;

// The process's slot.
DownloadSlot& TheDownloadSlot();

}  // namespace quillet
