/*
 * Keeps the set of open mutex handles under a lock made on first use, which Add and Take share.
 */
#include "system/given_mutexes.h"

#include <new>

namespace quillet {

bool GivenMutexes::Add(Sync& sync, KernelHandle handle) {
  CriticalSection* lock = MadeLock(lock_, sync);
  if (lock == nullptr) return false;
  ScopedLock hold(*lock);
  try {
    open_.insert(handle);
  } catch (const std::bad_alloc&) {
    return false;
  }
  // A handle already in the set counts as recorded too.
  return true;
}

bool GivenMutexes::Take(Sync& sync, KernelHandle handle) {
  CriticalSection* lock = MadeLock(lock_, sync);
  if (lock == nullptr) return false;
  ScopedLock hold(*lock);
  // Test and removal are one step under the lock, so of two threads taking the same handle only
  // one gets true.
  return open_.erase(handle) != 0;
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
