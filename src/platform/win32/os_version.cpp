// The Windows version as GetVersionExW reports it to this process (the host's manifest
// decides what a newer system admits to).
#include "platform/win32/win32_common.h"
#include "platform/win32/win32_platform.h"

namespace quillet::win32 {
namespace {

static_assert(sizeof(OSVERSIONINFOW) == 276, "the version record callers expect");

class WindowsOsVersion : public OsVersion {
 public:
  bool Query(OsVersionNumbers& numbers, SysError& error) override {
    OSVERSIONINFOW info;
    ZeroMemory(&info, sizeof info);
    info.dwOSVersionInfoSize = sizeof info;
    BOOL ok = GetVersionExW(&info);
    error = ok ? kErrorSuccess : GetLastError();
    numbers.major = info.dwMajorVersion;
    numbers.minor = info.dwMinorVersion;
    numbers.build = info.dwBuildNumber;
    return ok != FALSE;
  }
};

}  // namespace

OsVersion& OsVersionApi() {
  static WindowsOsVersion os;
  return os;
}

}  // namespace quillet::win32
