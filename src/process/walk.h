#pragma once
// The process walk shared by the name and path exports.
#include "frame/text.h"
#include "platform/owned.h"
#include "platform/processes.h"

namespace quillet {

// Takes a process snapshot and hands `visit` its entries in order, skipping the idle process
// (id 0, Windows's first entry; under Wine the first entry is a real program, so the place of
// an entry says nothing) and the installer's own process, until `visit` returns false or the
// entries end. False when no snapshot was given.
template <typename Visit>
bool WalkProcesses(Processes& processes, Visit visit) {
  Owned<ProcHandlePolicy> snapshot(processes.CreateSnapshot(), ProcHandlePolicy{&processes});
  if (!snapshot) return false;
  const std::uint32_t own = processes.CurrentProcessId();
  ProcessEntry entry;
  for (bool more = processes.FirstProcess(snapshot.get(), entry); more;
       more = processes.NextProcess(snapshot.get(), entry)) {
    if (entry.processId == 0 || entry.processId == own) continue;
    if (!visit(static_cast<const ProcessEntry&>(entry))) break;
  }
  return true;
}

}  // namespace quillet
