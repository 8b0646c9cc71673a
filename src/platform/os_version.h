#pragma once
// The Windows version the system reports to this process.
#include <cstdint>

#include "platform/errors.h"

namespace quillet {

struct OsVersionNumbers {
  std::uint32_t major = 0;
  std::uint32_t minor = 0;
  std::uint32_t build = 0;
};

class OsVersion {
 public:
  virtual ~OsVersion() = default;
  // GetVersionExW on a zero-filled OSVERSIONINFOW of 276 bytes. `numbers` gets the record's
  // fields whatever the call returned (zero when it filled nothing); on failure `error` gets
  // GetLastError, read right after the call.
  virtual bool Query(OsVersionNumbers& numbers, SysError& error) = 0;
};

}  // namespace quillet
