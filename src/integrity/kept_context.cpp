/*
 * Hands out one hashing context, made by the first call that can acquire it and reused after that,
 * with 0 standing for none.
 */
#include "integrity/kept_context.h"

#include <memory>

namespace quillet {

CryptProvider KeptContext::Get(Hashing& hashing, Sync& sync) {
  Held* held = once_.Get(sync, [&hashing] {
    CryptProvider provider = 0;
    return hashing.AcquireContext(provider) ? std::make_unique<Held>(Held{provider}) : nullptr;
  });
  return held != nullptr ? held->provider : 0;
}

KeptContext& ProcessHashContext() {
  static KeptContext* context = new KeptContext;
  return *context;
}

}  // namespace quillet
