#pragma once
// Processes found and ended by the full path of their executable, in drive-letter form.
#include <memory>
#include <string>
#include <vector>

#include "platform/processes.h"

namespace quillet {

// Turns on the debug privilege of the own token, so that other users' processes can be
// looked at; it stays on for the rest of the process. Failures are ignored: the lookups then
// see only the processes the installer may open anyway.
void EnableDebugPrivilege(Processes& processes);

// The drive list and the device name of each drive, read when made: one call that maps many
// paths asks the system once, not once per path.
class DriveDevices {
 public:
  explicit DriveDevices(Processes& processes);
  // Maps a path in device form (\Device\HarddiskVolume2\dir\app.exe) to drive-letter form
  // (D:\dir\app.exe) through the first drive, in drive list order, whose device name is the
  // path's beginning (ASCII letters in any case) up to a backslash or the path's end. Empty
  // when no drive matches or the result would not fit in 259 units. A drive whose device name
  // could not be read maps nothing.
  std::u16string ToDrivePath(const char16_t* devicePath) const;

 private:
  struct Mapping {
    char16_t drive[3];
    std::u16string device;
  };
  std::vector<Mapping> mappings_;
};

// The process's full image path in drive-letter form; empty when the process cannot be
// opened, its image name cannot be read, no drive maps it or the drive form is longer than 259
// units.
struct ImagePath {
  std::u16string path;
  bool gone = false;  // it could not be opened because no process has the id any more
};

// The image paths one call looks up. Making it turns on the debug privilege; the first lookup
// reads the drives, and the later ones reuse them (each cost milliseconds per process).
class ImagePaths {
 public:
  explicit ImagePaths(Processes& processes);
  ImagePath Of(std::uint32_t processId);

 private:
  Processes& processes_;
  std::unique_ptr<DriveDevices> drives_;
};

// The directory (no trailing backslash) of the first other process whose file name equals
// `name` exactly, passing over copies that ended after the snapshot was taken; empty when the
// name is empty, nothing matches, no snapshot is given or that process's image path cannot be
// determined.
std::u16string ProcessDirectoryByName(Processes& processes, const char16_t* name);

// Asks every other process whose image path equals `path` (ASCII letters in any case) to
// end; only processes whose file name is the path's last part are opened to read their path. 0 when at least one matched and every match could be opened for termination or had
// ended before it was opened; -1 otherwise (none matched, one could not be opened while it
// still ran, the path is empty, no snapshot).
int KillProcessesByPath(Processes& processes, const char16_t* path);

}  // namespace quillet
