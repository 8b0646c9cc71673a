#include "process/by_path.h"

#include <cstddef>
#include <utility>

#include "frame/exports.h"
#include "platform/owned.h"
#include "process/by_name.h"
#include "process/walk.h"

namespace quillet {
namespace {

constexpr std::uint32_t kImageUnits = 1024;

std::size_t Length(const char16_t* s) {
  std::size_t n = 0;
  while (s[n] != 0) ++n;
  return n;
}

// True when `path` begins with `device`, ASCII letters in any case, and the device name ends
// there: HarddiskVolume1 is not the beginning of HarddiskVolume10\app.exe.
bool StartsWithDevice(const char16_t* path, const char16_t* device, std::size_t deviceUnits) {
  for (std::size_t i = 0; i < deviceUnits; ++i) {
    if (AsciiLower(path[i]) != AsciiLower(device[i])) return false;
  }
  return path[deviceUnits] == 0 || path[deviceUnits] == u'\\';
}

}  // namespace

void EnableDebugPrivilege(Processes& processes) {
  Owned<ProcHandlePolicy> token(processes.OpenProcessToken(kTokenAdjustPrivileges | kTokenQuery),
                                ProcHandlePolicy{&processes});
  if (!token) return;
  PrivilegeId debug;
  if (!processes.LookupPrivilege(u"SeDebugPrivilege", debug)) return;
  processes.AdjustTokenPrivileges(token.get(), debug, kSePrivilegeEnabled);
}

DriveDevices::DriveDevices(Processes& processes) {
  char16_t drives[kMaxPathUnits] = {};
  // One unit short of the buffer, so the list's final empty entry always has its zero.
  if (processes.LogicalDriveStrings(kMaxPathUnits - 1, drives) == 0) return;
  for (const char16_t* root = drives; root < drives + kMaxPathUnits && *root != 0; root += Length(root) + 1) {
    Mapping mapping{{root[0], u':', 0}, {}};
    char16_t device[kMaxPathUnits] = {};
    if (processes.DosDeviceNames(mapping.drive, device, kMaxPathUnits) == 0) continue;
    std::size_t deviceUnits = 0;
    while (deviceUnits < kMaxPathUnits && device[deviceUnits] != 0) ++deviceUnits;
    if (deviceUnits == 0 || deviceUnits >= kMaxPathUnits) continue;
    mapping.device.assign(device, deviceUnits);
    mappings_.push_back(std::move(mapping));
  }
}

std::u16string DriveDevices::ToDrivePath(const char16_t* devicePath) const {
  if (devicePath == nullptr) return {};
  for (const Mapping& m : mappings_) {
    if (!StartsWithDevice(devicePath, m.device.c_str(), m.device.size())) continue;
    std::u16string mapped = std::u16string(m.drive) + (devicePath + m.device.size());
    // A cut path would name another file; one that does not fit names none.
    return mapped.size() < kMaxPathUnits ? mapped : std::u16string();
  }
  return {};
}

ImagePaths::ImagePaths(Processes& processes) : processes_(processes) { EnableDebugPrivilege(processes_); }

ImagePath ImagePaths::Of(std::uint32_t processId) {
  ImagePath found;
  if (!drives_) drives_ = std::make_unique<DriveDevices>(processes_);
  Owned<ProcHandlePolicy> process(processes_.OpenProcess(kProcessQueryInformation | kProcessVmRead, processId),
                                  ProcHandlePolicy{&processes_});
  if (!process) {
    found.gone = processes_.LastError() == kErrorInvalidParameter;
    return found;
  }
  // The device form is longer than the drive form that must fit in 259 units (by 21 units for
  // \Device\HarddiskVolume1 and C:), so it is read into a buffer with room for any device name.
  char16_t image[kImageUnits] = {};
  std::uint32_t units = processes_.ImageFileName(process.get(), image, kImageUnits);
  if (units == 0 || units >= kImageUnits) return found;
  image[units] = 0;
  found.path = drives_->ToDrivePath(image);
  return found;
}

std::u16string ProcessDirectoryByName(Processes& processes, const char16_t* name) {
  if (*name == 0) return {};
  std::u16string directory;
  ImagePaths images(processes);
  WalkProcesses(processes, [&](const ProcessEntry& entry) {
    if (!Equals(entry.exeFile, name)) return true;
    ImagePath image = images.Of(entry.processId);
    // A copy that ended after the snapshot runs nowhere; a later one may still run.
    if (image.gone) return true;
    std::size_t slash = image.path.rfind(u'\\');
    if (slash != std::u16string::npos) directory = image.path.substr(0, slash);
    return false;
  });
  return directory;
}

int KillProcessesByPath(Processes& processes, const char16_t* path) {
  if (*path == 0) return -1;
  const char16_t* name = path;
  for (const char16_t* p = path; *p != 0; ++p) {
    if (*p == u'\\') name = p + 1;
  }
  ImagePaths images(processes);
  return KillMatching(processes, [&](const ProcessEntry& entry) {
    // The snapshot's file name is the image path's last part (both come from the image's own
    // name), so a process named otherwise cannot run from `path` and is not opened: the open and
    // the name query of every process were nearly all of a call's cost.
    if (!EqualsAsciiNoCase(entry.exeFile, name)) return false;
    std::u16string image = images.Of(entry.processId).path;
    return !image.empty() && EqualsAsciiNoCase(image.c_str(), path);
  });
}

namespace exports {

void GetProcFilePath(Call& call) {
  char16_t name[260] = {};
  call.stack.popstring(name);
  call.stack.pushstring(ProcessDirectoryByName(*call.platform.processes, name));
}

void KillProcByFilePath(Call& call) {
  char16_t path[260] = {};
  call.stack.popstring(path);
  call.stack.pushint(KillProcessesByPath(*call.platform.processes, path));
}

}  // namespace exports
}  // namespace quillet
