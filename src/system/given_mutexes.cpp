#include "system/given_mutexes.h"

#include <algorithm>
#include <new>

namespace quillet {

bool GivenMutexes::Add(Sync& sync, KernelHandle handle) {
  CriticalSection* lock = MadeLock(lock_, sync);
  if (lock == nullptr) return false;
  ScopedLock hold(*lock);
  if (std::find(open_.begin(), open_.end(), handle) != open_.end()) return true;
  try {
    open_.push_back(handle);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

bool GivenMutexes::Take(Sync& sync, KernelHandle handle) {
  CriticalSection* lock = MadeLock(lock_, sync);
  if (lock == nullptr) return false;
  ScopedLock hold(*lock);
  auto given = std::find(open_.begin(), open_.end(), handle);
  if (given == open_.end()) return false;
  *given = open_.back();
  open_.pop_back();
  return true;
}

void GivenMutexes::ResetForTests() {
  lock_.ResetForTests();
  open_.clear();
}

GivenMutexes& TheGivenMutexes() {
  static GivenMutexes* mutexes = new GivenMutexes;
  return *mutexes;
}

}  // namespace quillet
