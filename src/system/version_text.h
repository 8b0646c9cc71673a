#pragma once
#include <string>

#include "platform/os_version.h"

namespace quillet {

// "[major,minor,build]" as signed decimals; "" when the query failed with a non-zero error
// (a failure without an error code formats what the record holds).
std::u16string OsVersionText(OsVersion& os);

// The short name of the reported version ("XP", "Vista", "7", "8", "8.1", "10") or "error".
// The query's result is not looked at: a failed query leaves zeros, which name nothing.
std::u16string SystemVersionName(OsVersion& os);

}  // namespace quillet
