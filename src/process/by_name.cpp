#include "process/by_name.h"

#include <cstddef>

#include "frame/exports.h"
#include "frame/text.h"
#include "platform/owned.h"
#include "process/walk.h"

namespace quillet {
namespace {

constexpr std::size_t kFindNameUnits = 200;
constexpr std::size_t kWideNameUnits = 4096;

}  // namespace

int FindProcessByName(Processes& processes, const char16_t* name) {
  if (*name == 0) return -1;
  bool found = false;
  bool walked = WalkProcesses(processes, [&](const ProcessEntry& entry) {
    found = EqualsAsciiNoCase(entry.exeFile, name);
    return !found;
  });
  return walked && found ? 0 : -1;
}

Termination TerminateById(Processes& processes, std::uint32_t processId) {
  Owned<ProcHandlePolicy> process(processes.OpenProcess(kProcessTerminate, processId),
                                  ProcHandlePolicy{&processes});
  if (!process) {
    return processes.LastError() == kErrorInvalidParameter ? Termination::Gone : Termination::Refused;
  }
  // A process that is already ending refuses; it goes anyway, so the answer is not looked at.
  processes.TerminateProcess(process.get(), 0);
  return Termination::Asked;
}

int KillProcessesByName(Processes& processes, const char16_t* name) {
  if (*name == 0) return -1;
  return KillMatching(processes, [&](const ProcessEntry& entry) { return Equals(entry.exeFile, name); });
}

namespace exports {

void FindProc(Call& call) {
  // Popped wider than a name may be so that a longer one is seen: cut, it would match another
  // process whose name begins the same.
  char16_t name[kWideNameUnits] = {};
  call.stack.popstring(name);
  if (WideLength(name) >= kFindNameUnits) {
    call.stack.pushint(-1);
    return;
  }
  call.stack.pushint(FindProcessByName(*call.platform.processes, name));
}

void KillProc(Call& call) {
  char16_t name[260] = {};
  call.stack.popstring(name);
  call.stack.pushint(KillProcessesByName(*call.platform.processes, name));
}

}  // namespace exports
}  // namespace quillet
