#include "platform/fake/fake_processes.h"

#include <stdexcept>

namespace quillet::fake {

FakeProcesses::FakeProcesses() = default;

// The reference points into a vector, so a later Add may leave it dangling; finish changing one
// process before adding the next. Ids are not checked for duplicates, and Find returns the first
// match.
FakeProcess& FakeProcesses::Add(std::uint32_t id, std::u16string exeFile, std::u16string imagePath) {
  FakeProcess p;
  p.id = id;
  p.exeFile = std::move(exeFile);
  p.imagePath = std::move(imagePath);
  list.push_back(std::move(p));
  return list.back();
}

FakeProcess* FakeProcesses::Find(std::uint32_t id) {
  for (auto& p : list) {
    if (p.id == id) return &p;
  }
  return nullptr;
}

std::vector<std::uint32_t> FakeProcesses::Terminated() const { return terminated_; }

// Sets the last error only when the step is scripted to fail; otherwise an earlier error stays in
// place.
bool FakeProcesses::Fails(const char* step) {
  std::uint32_t code = 0;
  if (!failures.Fails(step, code)) return false;
  lastError_ = code;
  return true;
}

// Gives null both for an unknown number and for a handle of another kind. The pointer stays good
// until that handle is erased, since map entries do not move.
FakeProcesses::Handle* FakeProcesses::Get(ProcHandle h, Kind kind) {
  auto it = handles_.find(h);
  return it != handles_.end() && it->second.kind == kind ? &it->second : nullptr;
}

ProcHandle FakeProcesses::CreateSnapshot() {
  if (Fails("CreateSnapshot")) return 0;
  // Numbering starts at 0x100, which leaves 0 free to mean failure.
  handles_[next_] = Handle{Kind::Snapshot, 0};
  return next_++;
}

// The position lives in the handle, so two snapshots advance independently. The list itself is
// read live rather than copied, and exited or terminated processes are still listed.
bool FakeProcesses::Fill(Handle& snapshot, ProcessEntry& entry) {
  if (snapshot.next >= list.size()) return false;
  const FakeProcess& p = list[snapshot.next++];
  if (p.exeFile.size() >= kMaxPathUnits) throw std::logic_error("a snapshot name holds at most 259 units");
  // The copy below adds no terminator, so the entry is reset first; this also clears a longer name
  // left by the previous process.
  entry = ProcessEntry();
  entry.processId = p.id;
  p.exeFile.copy(entry.exeFile, p.exeFile.size());
  return true;
}

bool FakeProcesses::FirstProcess(ProcHandle snapshot, ProcessEntry& entry) {
  Handle* h = Get(snapshot, Kind::Snapshot);
  if (h == nullptr) throw std::logic_error("FirstProcess without a snapshot");
  if (Fails("FirstProcess")) return false;
  h->next = 0;
  if (!Fill(*h, entry)) return false;
  examined.push_back(entry.processId);
  return true;
}

bool FakeProcesses::NextProcess(ProcHandle snapshot, ProcessEntry& entry) {
  Handle* h = Get(snapshot, Kind::Snapshot);
  if (h == nullptr) throw std::logic_error("NextProcess without a snapshot");
  // The scripted failure is tested before Fill, so it does not use up a process: the next call
  // returns the one that was due. The process given by FirstProcess is not in `examined`.
  if (Fails("NextProcess") || !Fill(*h, entry)) return false;
  examined.push_back(entry.processId);
  return true;
}

ProcHandle FakeProcesses::OpenProcess(std::uint32_t access, std::uint32_t processId) {
  openAccess.push_back(access);
  if (Fails("OpenProcess")) return 0;
  FakeProcess* p = Find(processId);
  // Comes before the `openable` test, so an ended process that was also unopenable reports an
  // invalid parameter, not access denied.
  if (p == nullptr || p->exited || p->terminated) {
    lastError_ = kErrorInvalidParameter;
    return 0;
  }
  if (!p->openable) {
    lastError_ = kErrorAccessDenied;
    return 0;
  }
  handles_[next_] = Handle{Kind::Process, processId, 0, access};
  return next_++;
}

bool FakeProcesses::TerminateProcess(ProcHandle process, std::uint32_t exitCode) {
  Handle* h = Get(process, Kind::Process);
  if (h == nullptr) throw std::logic_error("TerminateProcess without a process handle");
  if ((h->access & kProcessTerminate) == 0) throw std::logic_error("TerminateProcess without PROCESS_TERMINATE");
  // Recorded before the scripted failure, so `exitCodes` can hold more entries than Terminated().
  exitCodes.push_back(exitCode);
  if (Fails("TerminateProcess")) return false;
  // Relies on the process still being in `list`; OpenProcess found it there, and nothing may
  // remove it while the handle is open.
  Find(h->id)->terminated = true;
  terminated_.push_back(h->id);
  return true;
}

std::uint32_t FakeProcesses::ImageFileName(ProcHandle process, char16_t* buffer, std::uint32_t units) {
  Handle* h = Get(process, Kind::Process);
  if (h == nullptr) throw std::logic_error("ImageFileName without a process handle");
  if ((h->access & kProcessQueryInformation) == 0) throw std::logic_error("ImageFileName without query access");
  if (Fails("ImageFileName")) return 0;
  const std::u16string& path = Find(h->id)->imagePath;
  // The buffer needs one unit beyond the text: a path of 10 units needs 11, and the call then
  // returns 10.
  if (path.empty() || path.size() + 1 > units) return 0;
  path.copy(buffer, path.size());
  buffer[path.size()] = 0;
  return static_cast<std::uint32_t>(path.size());
}

std::uint32_t FakeProcesses::LogicalDriveStrings(std::uint32_t units, char16_t* buffer) {
  driveListUnits.push_back(units);
  if (Fails("LogicalDriveStrings")) return 0;
  std::u16string listText;
  // The braces keep the 0 as a character, so each drive takes four units. Two drives make 8, and
  // the final zero makes 9: a buffer of 9 gets the text and the result 8, a smaller one gets the
  // result 9.
  for (const auto& d : drives) listText += std::u16string{d.letter, u':', u'\\', 0};
  // As the system does: a list that does not fit gives the length it needs and no text.
  if (listText.size() + 1 > units) return static_cast<std::uint32_t>(listText.size() + 1);
  listText.copy(buffer, listText.size());
  buffer[listText.size()] = 0;
  return static_cast<std::uint32_t>(listText.size());
}

std::uint32_t FakeProcesses::DosDeviceNames(const char16_t* drive, char16_t* buffer, std::uint32_t units) {
  if (Fails("DosDeviceNames")) return 0;
  // Accepts just the form "C:", so a root from LogicalDriveStrings must lose its backslash first.
  // The letter is compared exactly, case included.
  if (drive[0] == 0 || drive[1] != u':' || drive[2] != 0) return 0;
  for (const auto& d : drives) {
    if (d.letter != drive[0]) continue;
    // The device name and the list's final empty entry.
    if (d.device.size() + 2 > units) return 0;
    d.device.copy(buffer, d.device.size());
    buffer[d.device.size()] = 0;
    buffer[d.device.size() + 1] = 0;
    // Unlike ImageFileName, the result counts the closing zeros: a device name of 10 units gives
    // 12.
    return static_cast<std::uint32_t>(d.device.size() + 2);
  }
  return 0;
}

ProcHandle FakeProcesses::OpenProcessToken(std::uint32_t access) {
  // The mask must be exactly these two rights; a wider one throws as well.
  if (access != (kTokenAdjustPrivileges | kTokenQuery)) throw std::logic_error("unexpected token access");
  if (Fails("OpenProcessToken")) return 0;
  handles_[next_] = Handle{Kind::Token, 0, 0, access};
  return next_++;
}

bool FakeProcesses::LookupPrivilege(const char16_t* name, PrivilegeId& id) {
  if (Fails("LookupPrivilege")) return false;
  if (std::u16string(name) != u"SeDebugPrivilege") return false;
  id.low = 20;  // SE_DEBUG_PRIVILEGE
  id.high = 0;
  return true;
}

bool FakeProcesses::AdjustTokenPrivileges(ProcHandle token, PrivilegeId id, std::uint32_t attributes) {
  if (Get(token, Kind::Token) == nullptr) throw std::logic_error("AdjustTokenPrivileges without a token");
  if (Fails("AdjustTokenPrivileges")) return false;
  // Another id or attribute still succeeds but leaves the flag alone, and nothing here clears it
  // again.
  if (id.low == 20 && id.high == 0 && attributes == kSePrivilegeEnabled) debugPrivilegeEnabled = true;
  return true;
}

void FakeProcesses::CloseHandle(ProcHandle handle) {
  // Erased before the scripted failure is looked at, so a failing close still releases the handle
  // and shows just in LastError().
  if (handles_.erase(handle) == 0) throw std::logic_error("closing a handle that is not open");
  Fails("CloseHandle");
}

}  // namespace quillet::fake
