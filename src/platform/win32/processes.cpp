// Toolhelp snapshots, process open and termination, image names, drives and their devices,
// and the own token's privileges.
#include "platform/win32/win32_common.h"

#include <psapi.h>
#include <tlhelp32.h>

#include <cstring>

#include "platform/win32/win32_platform.h"

namespace quillet::win32 {
namespace {

HANDLE AsHandle(ProcHandle h) { return reinterpret_cast<HANDLE>(h); }
ProcHandle AsProc(HANDLE h) { return reinterpret_cast<ProcHandle>(h); }

// The walk's record is the build's own, and dwSize tells the system which: 556 bytes at 32
// bits, 568 at 64 (its heap id is pointer-sized).
static_assert(sizeof(PROCESSENTRY32W) == (sizeof(void*) == 8 ? 568 : 556), "the process record of this build");

// Runs only after a successful walk step, because both callers chain it behind &&. Its constant
// true then becomes their result, and a failed step leaves `entry` untouched.
bool Deliver(const PROCESSENTRY32W& raw, ProcessEntry& entry) {
  entry.processId = raw.th32ProcessID;
  static_assert(sizeof(raw.szExeFile) == sizeof(entry.exeFile), "MAX_PATH units");
  std::memcpy(entry.exeFile, raw.szExeFile, sizeof(entry.exeFile));
  // A name that filled the whole array would have no end, so the last unit is given up for the
  // terminator.
  entry.exeFile[kMaxPathUnits - 1] = 0;
  return true;
}

class WindowsProcesses : public Processes {
 public:
  ProcHandle CreateSnapshot() override {
    HANDLE h = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    // Toolhelp reports failure as INVALID_HANDLE_VALUE, not null. Mapping it to 0 gives snapshots
    // the same "none" as OpenProcess and OpenProcessToken.
    return h == INVALID_HANDLE_VALUE ? 0 : AsProc(h);
  }
  bool FirstProcess(ProcHandle snapshot, ProcessEntry& entry) override {
    PROCESSENTRY32W raw = {};
    raw.dwSize = sizeof(raw);
    return Process32FirstW(AsHandle(snapshot), &raw) && Deliver(raw, entry);
  }
  // False means either the end of the list or a failure; LastError tells them apart
  // (ERROR_NO_MORE_FILES at the end).
  bool NextProcess(ProcHandle snapshot, ProcessEntry& entry) override {
    PROCESSENTRY32W raw = {};
    raw.dwSize = sizeof(raw);
    return Process32NextW(AsHandle(snapshot), &raw) && Deliver(raw, entry);
  }
  std::uint32_t CurrentProcessId() override { return GetCurrentProcessId(); }
  ProcHandle OpenProcess(std::uint32_t access, std::uint32_t processId) override {
    // The leading :: reaches the Windows function, since the bare name would find this member.
    // FALSE keeps child processes from inheriting the handle.
    return AsProc(::OpenProcess(access, FALSE, processId));
  }
  bool TerminateProcess(ProcHandle process, std::uint32_t exitCode) override {
    return ::TerminateProcess(AsHandle(process), exitCode) != FALSE;
  }
  // The path comes in device form, such as \Device\HarddiskVolume1\x.exe, so DosDeviceNames is
  // needed to match it to a drive letter. 0 means failure.
  std::uint32_t ImageFileName(ProcHandle process, char16_t* buffer, std::uint32_t units) override {
    return GetProcessImageFileNameW(AsHandle(process), W(buffer), units);
  }
  // Drives C and D give "C:\" and "D:\", each with its own terminator, then one more: the result
  // is 8 and the buffer needs 9 units. A result above `units` is the size required.
  std::uint32_t LogicalDriveStrings(std::uint32_t units, char16_t* buffer) override {
    return GetLogicalDriveStringsW(units, W(buffer));
  }
  // `drive` must have no trailing backslash: "C:", not the "C:\" that LogicalDriveStrings lists.
  std::uint32_t DosDeviceNames(const char16_t* drive, char16_t* buffer, std::uint32_t units) override {
    return QueryDosDeviceW(W(drive), W(buffer), units);
  }
  ProcHandle OpenProcessToken(std::uint32_t access) override {
    HANDLE token = nullptr;
    return ::OpenProcessToken(GetCurrentProcess(), access, &token) ? AsProc(token) : 0;
  }
  bool LookupPrivilege(const char16_t* name, PrivilegeId& id) override {
    LUID luid = {};
    if (!LookupPrivilegeValueW(nullptr, W(name), &luid)) return false;
    id.low = luid.LowPart;
    id.high = luid.HighPart;
    return true;
  }
  bool AdjustTokenPrivileges(ProcHandle token, PrivilegeId id, std::uint32_t attributes) override {
    TOKEN_PRIVILEGES wanted = {};
    wanted.PrivilegeCount = 1;
    wanted.Privileges[0].Luid.LowPart = id.low;
    wanted.Privileges[0].Luid.HighPart = id.high;
    wanted.Privileges[0].Attributes = attributes;
    // Asking for the previous state means the token must be open with TOKEN_QUERY as well as
    // TOKEN_ADJUST_PRIVILEGES. Room for one entry is enough, as one privilege is changed.
    TOKEN_PRIVILEGES previous = {};
    DWORD previousBytes = sizeof(previous);
    // True does not prove the privilege was granted: the call also succeeds when the token lacks
    // it, and LastError then gives ERROR_NOT_ALL_ASSIGNED.
    return ::AdjustTokenPrivileges(AsHandle(token), FALSE, &wanted, sizeof(previous), &previous, &previousBytes) !=
           FALSE;
  }
  void CloseHandle(ProcHandle handle) override { ::CloseHandle(AsHandle(handle)); }
  SysError LastError() override { return GetLastError(); }
};

}  // namespace

Processes& ProcessesApi() {
  static WindowsProcesses processes;
  return processes;
}

}  // namespace quillet::win32
