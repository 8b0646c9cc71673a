#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/fake/failures.h"
#include "platform/processes.h"

namespace quillet::fake {

struct FakeProcess {
  std::uint32_t id = 0;
  std::u16string exeFile;    // the snapshot's file name
  std::u16string imagePath;  // device form, as the image name query gives it
  bool openable = true;      // any open of it fails with access denied when false
  bool exited = false;       // listed in the snapshot, gone before anyone opens it
  bool terminated = false;
};

// Processes listed in the order they were added (Windows lists the idle process, id 0, first;
// Wine a real program); drives in the order added, each with its device name. Every method can be made to
// fail by its own name ("CreateSnapshot", "OpenProcess", "ImageFileName", ...); the code is
// what LastError() then gives. Opening an id that no process has (or an exited or ended one)
// fails with kErrorInvalidParameter, as the system's does.
class FakeProcesses : public Processes {
 public:
  FakeProcesses();
  FakeProcess& Add(std::uint32_t id, std::u16string exeFile, std::u16string imagePath = {});
  void AddDrive(char16_t letter, std::u16string device) { drives.push_back({letter, std::move(device)}); }
  FakeProcess* Find(std::uint32_t id);
  std::vector<std::uint32_t> Terminated() const;  // ids, in the order they were ended

  ProcHandle CreateSnapshot() override;
  bool FirstProcess(ProcHandle snapshot, ProcessEntry& entry) override;
  bool NextProcess(ProcHandle snapshot, ProcessEntry& entry) override;
  std::uint32_t CurrentProcessId() override { return ownId; }
  ProcHandle OpenProcess(std::uint32_t access, std::uint32_t processId) override;
  bool TerminateProcess(ProcHandle process, std::uint32_t exitCode) override;
  std::uint32_t ImageFileName(ProcHandle process, char16_t* buffer, std::uint32_t units) override;
  std::uint32_t LogicalDriveStrings(std::uint32_t units, char16_t* buffer) override;
  std::uint32_t DosDeviceNames(const char16_t* drive, char16_t* buffer, std::uint32_t units) override;
  ProcHandle OpenProcessToken(std::uint32_t access) override;
  bool LookupPrivilege(const char16_t* name, PrivilegeId& id) override;
  bool AdjustTokenPrivileges(ProcHandle token, PrivilegeId id, std::uint32_t attributes) override;
  void CloseHandle(ProcHandle handle) override;
  SysError LastError() override { return lastError_; }

  std::size_t OpenHandles() const { return handles_.size(); }

  struct Drive {
    char16_t letter;
    std::u16string device;
  };
  std::vector<FakeProcess> list;
  std::vector<Drive> drives;
  std::uint32_t ownId = 4242;
  std::vector<std::uint32_t> openAccess;   // the access of every OpenProcess, in order
  std::vector<std::uint32_t> examined;     // ids handed out by FirstProcess and NextProcess, in order
  std::vector<std::uint32_t> exitCodes;    // of every TerminateProcess, in order
  std::vector<std::uint32_t> driveListUnits;  // the length given to each LogicalDriveStrings
  bool debugPrivilegeEnabled = false;
  FailureScript failures{"AdjustTokenPrivileges", "CloseHandle", "CreateSnapshot", "DosDeviceNames",
                         "FirstProcess", "ImageFileName", "LogicalDriveStrings", "LookupPrivilege",
                         "NextProcess", "OpenProcess", "OpenProcessToken", "TerminateProcess"};

 private:
  enum class Kind { Snapshot, Process, Token };
  struct Handle {
    Kind kind;
    std::uint32_t id;      // process id for processes
    std::size_t next = 0;  // the snapshot's position
    std::uint32_t access = 0;
  };
  bool Fails(const char* step);
  Handle* Get(ProcHandle h, Kind kind);
  bool Fill(Handle& snapshot, ProcessEntry& entry);
  std::map<ProcHandle, Handle> handles_;
  std::vector<std::uint32_t> terminated_;
  SysError lastError_ = kErrorSuccess;
  ProcHandle next_ = 0x100;
};

}  // namespace quillet::fake
