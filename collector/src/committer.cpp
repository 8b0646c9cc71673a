#include "committer.h"

#include <algorithm>
#include <vector>

namespace collector {

Committer::Committer(Store& store, std::size_t maxBatch) : store_(store), maxBatch_(std::max<std::size_t>(maxBatch, 1)) {
  writer_ = std::thread([this] { Run(); });
}

Committer::~Committer() { Stop(); }

std::string Committer::Add(ReportRow row) {
  Item item;
  item.report = std::move(row);
  return Enqueue(std::move(item));
}

std::string Committer::Add(FormRow row) {
  Item item;
  item.form = true;
  item.formRow = std::move(row);
  return Enqueue(std::move(item));
}

std::string Committer::Enqueue(Item item) {
  Slot slot;
  std::unique_lock<std::mutex> lock(mutex_);
  if (stopping_) return "the collector is stopping";
  item.slot = &slot;
  pending_.push_back(std::move(item));
  work_.notify_one();
  done_.wait(lock, [&] { return slot.done; });
  return slot.error;
}

void Committer::Stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
    work_.notify_one();
  }
  if (writer_.joinable()) writer_.join();
}

std::size_t Committer::Waiting() {
  std::lock_guard<std::mutex> lock(mutex_);
  return pending_.size();
}

void Committer::Run() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (true) {
    work_.wait(lock, [&] { return stopping_ || !pending_.empty(); });
    if (pending_.empty()) return;  // stopping, and every row handed over is committed
    Batch batch;
    std::vector<Slot*> slots;
    while (!pending_.empty() && slots.size() < maxBatch_) {
      Item& item = pending_.front();
      if (item.form) batch.forms.push_back(std::move(item.formRow));
      else batch.reports.push_back(std::move(item.report));
      slots.push_back(item.slot);
      pending_.pop_front();
    }
    lock.unlock();
    std::string error = store_.Commit(batch);
    lock.lock();
    for (Slot* slot : slots) {
      slot->done = true;
      slot->error = error;
    }
    done_.notify_all();
  }
}

}  // namespace collector
