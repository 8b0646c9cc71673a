#pragma once
// The hashing context the library keeps for the process. Acquiring one costs milliseconds
// when no other is open (the provider's libraries are loaded, and unloaded again at the
// release), so the checksum export keeps one for all its calls.
#include "platform/hashing.h"
#include "platform/sync.h"

namespace quillet {

class KeptContext {
 public:
  KeptContext() = default;
  ~KeptContext() { once_.ResetForTests(); }  // only a test's own is destroyed; never released
  KeptContext(const KeptContext&) = delete;
  KeptContext& operator=(const KeptContext&) = delete;

  // The context, acquired through `hashing` by the first call that can; 0 while none could
  // be had (hashing.LastError() says why, and the next call tries again).
  CryptProvider Get(Hashing& hashing, Sync& sync);
  // Forgets it, as a new process starts: it belonged to an earlier test's fake.
  void ResetForTests() { once_.ResetForTests(); }

 private:
  struct Held {
    CryptProvider provider;
  };
  MadeOnce<Held> once_{1};
};

// The process's one. Never destroyed: a worker cut off at process end may still use it.
KeptContext& ProcessHashContext();

}  // namespace quillet
