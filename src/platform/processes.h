#pragma once
// Running processes as the logic sees them: the Toolhelp process snapshot, opening and ending
// a process, its image name in the system's device form, the drive letters with the devices
// behind them, and the privileges of the installer's own token.
#include <cstdint>

#include "platform/errors.h"

namespace quillet {

// A snapshot, process or token handle; 0 is none.
using ProcHandle = std::uintptr_t;

constexpr std::uint32_t kProcessTerminate = 0x0001;         // PROCESS_TERMINATE
constexpr std::uint32_t kProcessVmRead = 0x0010;            // PROCESS_VM_READ
constexpr std::uint32_t kProcessQueryInformation = 0x0400;  // PROCESS_QUERY_INFORMATION
constexpr std::uint32_t kTokenAdjustPrivileges = 0x0020;    // TOKEN_ADJUST_PRIVILEGES
constexpr std::uint32_t kTokenQuery = 0x0008;               // TOKEN_QUERY
constexpr std::uint32_t kSePrivilegeEnabled = 0x0002;       // SE_PRIVILEGE_ENABLED

// The units of a snapshot entry's file name, an image name, a drive list and a device name.
constexpr std::uint32_t kMaxPathUnits = 260;  // MAX_PATH

// One snapshot entry: the process id and the executable's file name without its directory.
struct ProcessEntry {
  std::uint32_t processId = 0;
  char16_t exeFile[kMaxPathUnits] = {};
};

// A locally unique identifier of a privilege.
struct PrivilegeId {
  std::uint32_t low = 0;
  std::int32_t high = 0;
};

class Processes {
 public:
  virtual ~Processes() = default;

  // CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0); 0 when the system gives no snapshot.
  virtual ProcHandle CreateSnapshot() = 0;
  // Process32FirstW / Process32NextW: false when there is no further entry.
  virtual bool FirstProcess(ProcHandle snapshot, ProcessEntry& entry) = 0;
  virtual bool NextProcess(ProcHandle snapshot, ProcessEntry& entry) = 0;
  virtual std::uint32_t CurrentProcessId() = 0;  // GetCurrentProcessId

  // OpenProcess(access, no inheritance, id); 0 when it cannot be opened, with the reason in
  // LastError(): kErrorInvalidParameter when no process has that id (any more).
  virtual ProcHandle OpenProcess(std::uint32_t access, std::uint32_t processId) = 0;
  virtual bool TerminateProcess(ProcHandle process, std::uint32_t exitCode) = 0;
  // GetProcessImageFileNameW: the units written without the terminator; 0 on failure, also
  // when the name does not fit in `units` with its terminator.
  virtual std::uint32_t ImageFileName(ProcHandle process, char16_t* buffer, std::uint32_t units) = 0;

  // GetLogicalDriveStringsW(units, buffer): the roots ("C:\"), each ended by a zero, the list
  // by an empty entry; the units written without the last terminator, 0 on failure.
  virtual std::uint32_t LogicalDriveStrings(std::uint32_t units, char16_t* buffer) = 0;
  // QueryDosDeviceW(drive, buffer, units) for a drive name such as "C:": the device names,
  // each ended by a zero; the units written, 0 on failure.
  virtual std::uint32_t DosDeviceNames(const char16_t* drive, char16_t* buffer, std::uint32_t units) = 0;

  // OpenProcessToken on the own process; 0 on failure.
  virtual ProcHandle OpenProcessToken(std::uint32_t access) = 0;
  // LookupPrivilegeValueW on the local system.
  virtual bool LookupPrivilege(const char16_t* name, PrivilegeId& id) = 0;
  // AdjustTokenPrivileges(token, not disabling all, one privilege with `attributes`), the
  // previous state read into a record of the same size.
  virtual bool AdjustTokenPrivileges(ProcHandle token, PrivilegeId id, std::uint32_t attributes) = 0;

  virtual void CloseHandle(ProcHandle handle) = 0;
  // GetLastError: the reason of the last failing call, read on the same thread before the next.
  virtual SysError LastError() = 0;
};

// Owner policy for snapshots, processes and tokens opened through a Processes.
struct ProcHandlePolicy {
  using Handle = ProcHandle;
  Processes* processes = nullptr;
  static ProcHandle Invalid() { return 0; }
  void Close(ProcHandle h) const { processes->CloseHandle(h); }
};

}  // namespace quillet
