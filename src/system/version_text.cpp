/*
 * Asks the system for its version and hands a script one string, either the three numbers or a
 * short name. Each export runs its own query, so nothing is kept between calls.
 */
#include "system/version_text.h"

#include <cstdint>
#include <cstdio>

#include "frame/exports.h"
#include "system/ascii.h"

namespace quillet {

std::u16string OsVersionText(OsVersion& os) {
  OsVersionNumbers numbers;
  SysError error = kErrorSuccess;
  if (!os.Query(numbers, error) && error != kErrorSuccess) return u"";
  char text[48];
  // The longest text, three times "-2147483648" with brackets and commas, is 37 characters, so the
  // buffer cuts nothing.
  std::snprintf(text, sizeof text, "[%d,%d,%d]", static_cast<std::int32_t>(numbers.major),
                static_cast<std::int32_t>(numbers.minor), static_cast<std::int32_t>(numbers.build));
  return AsciiToWide(text);
}

std::u16string SystemVersionName(OsVersion& os) {
  OsVersionNumbers numbers;
  SysError error = kErrorSuccess;
  os.Query(numbers, error);
  switch (numbers.major) {
    case 5: return u"XP";
    // Only major 6 looks at the minor number: 6.1 gives "7", 6.4 gives "error".
    case 6:
      switch (numbers.minor) {
        case 0: return u"Vista";
        case 1: return u"7";
        case 2: return u"8";
        case 3: return u"8.1";
        default: return u"error";
      }
    case 10: return u"10";
    default: return u"error";
  }
}

namespace exports {

void GetOSVersion(Call& call) { call.stack.pushstring(OsVersionText(*call.platform.osVersion)); }

void GetSystemVersion(Call& call) { call.stack.pushstring(SystemVersionName(*call.platform.osVersion)); }

}  // namespace exports
}  // namespace quillet
