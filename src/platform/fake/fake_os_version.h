#pragma once
#include "platform/fake/failures.h"
#include "platform/os_version.h"

namespace quillet::fake {

// Reports `numbers`. The step "Query" can be made to fail: the record then stays zero unless
// `filledOnFailure`, and the step's code is the error (0 is a failure without a code).
class FakeOsVersion : public OsVersion {
 public:
  bool Query(OsVersionNumbers& out, SysError& error) override {
    std::uint32_t code = 0;
    if (failures.Fails("Query", code)) {
      if (filledOnFailure) out = numbers;
      error = code;
      return false;
    }
    out = numbers;
    return true;
  }

  OsVersionNumbers numbers{6, 1, 7601};
  bool filledOnFailure = false;
  FailureScript failures{"Query"};
};

}  // namespace quillet::fake
