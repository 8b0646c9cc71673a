#pragma once
// The mutex handles _CreateMutex gave the script that are still open. _CloseHandle closes only
// these: any other number (a stale handle closed already, a FileOpen handle, a typo) may name
// another open object of the process, whose loss the script would not see.
#include <vector>

#include "platform/shell.h"
#include "platform/sync.h"

namespace quillet {

class GivenMutexes {
 public:
  GivenMutexes() = default;
  ~GivenMutexes() { lock_.ResetForTests(); }  // only a test's own book is ever destroyed
  GivenMutexes(const GivenMutexes&) = delete;
  GivenMutexes& operator=(const GivenMutexes&) = delete;

  // Records a handle given to the script; false when it cannot be recorded (no lock or no
  // memory), and the caller then must not give it.
  bool Add(Sync& sync, KernelHandle handle);
  // True, and forgotten, when the handle was given and not yet taken back.
  bool Take(Sync& sync, KernelHandle handle);
  // Forgets everything, as a new process starts.
  void ResetForTests();

 private:
  MadeOnce<CriticalSection> lock_{1};  // guards open_
  std::vector<KernelHandle> open_;  // each once; a script holds few (a tree costs the DLL 3 KB)
};

// The process's book.
GivenMutexes& TheGivenMutexes();

}  // namespace quillet
