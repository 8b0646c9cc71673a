#include "process/by_name.h"

#include "frame/exports.h"
#include "platform/owned.h"
#include "process/walk.h"

namespace quillet {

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
  char16_t name[200] = {};
  call.stack.popstring(name);
  call.stack.pushint(FindProcessByName(*call.platform.processes, name));
}

void KillProc(Call& call) {
  char16_t name[260] = {};
  call.stack.popstring(name);
  call.stack.pushint(KillProcessesByName(*call.platform.processes, name));
}

}  // namespace exports
}  // namespace quillet
