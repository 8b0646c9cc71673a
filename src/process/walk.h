#pragma once
// The process walk shared by the name and path exports.
#include "frame/text.h"
#include "platform/owned.h"
#include "platform/processes.h"

namespace quillet {

// Takes a process snapshot and hands `visit` every entry after the first, skipping the
// installer's own process, until `visit` returns false or the entries end. The first entry
// is never examined: on Windows it is the idle process. False when no snapshot was given.
template <typename Visit>
bool WalkProcesses(Processes& processes, Visit visit) {
  Owned<ProcHandlePolicy> snapshot(processes.CreateSnapshot(), ProcHandlePolicy{&processes});
  if (!snapshot) return false;
  const std::uint32_t own = processes.CurrentProcessId();
  ProcessEntry entry;
  processes.FirstProcess(snapshot.get(), entry);
  while (processes.NextProcess(snapshot.get(), entry)) {
    if (entry.processId == own) continue;
    if (!visit(static_cast<const ProcessEntry&>(entry))) break;
  }
  return true;
}

}  // namespace quillet
