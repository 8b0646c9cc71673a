#pragma once
// Group commit: request threads hand their row over and wait; one writer thread commits every row
// that is waiting in one transaction, then wakes their threads. A row is reported committed only
// after the commit that holds it returned.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include "store.h"

namespace collector {

class Committer {
 public:
  Committer(Store& store, std::size_t maxBatch);
  ~Committer();
  Committer(const Committer&) = delete;
  Committer& operator=(const Committer&) = delete;

  // Blocks until the commit that holds the row ended: empty when it was committed, else the
  // store's error. Refused once Stop began.
  std::string Add(ReportRow row);
  std::string Add(FormRow row);
  // Commits what is waiting, then ends the writer. Rows added after it are refused.
  void Stop();
  // Rows handed over and not yet taken into a commit.
  std::size_t Waiting();

 private:
  // Lives on the waiting thread's stack until its commit ended.
  struct Slot {
    bool done = false;
    std::string error;
  };
  struct Item {
    bool form = false;
    ReportRow report;
    FormRow formRow;
    Slot* slot = nullptr;
  };
  std::string Enqueue(Item item);
  void Run();

  Store& store_;
  const std::size_t maxBatch_;
  std::mutex mutex_;
  std::condition_variable work_;
  std::condition_variable done_;
  std::deque<Item> pending_;
  bool stopping_ = false;
  std::thread writer_;
};

}  // namespace collector
