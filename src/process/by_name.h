#pragma once
// Processes found and ended by their executable's file name (app.exe, no directory).
#include "platform/processes.h"
#include "process/walk.h"

namespace quillet {

// 0 when another process's file name equals `name` (ASCII letters in any case), -1 when none
// does, the name is empty or no snapshot is given.
int FindProcessByName(Processes& processes, const char16_t* name);

// Asks every other process whose file name equals `name` exactly to end (exit code 0), and
// does not wait for them. 0 when at least one matched and every match could be opened for
// termination or had ended before it was opened; -1 when none matched, one could not be
// opened while it still ran, the name is empty or no snapshot is given.
int KillProcessesByName(Processes& processes, const char16_t* name);

enum class Termination {
  Asked,    // opened for termination and told to end
  Gone,     // no process has the id any more: it ended after the snapshot was taken
  Refused,  // it could not be opened (access denied): it keeps running
};

// Opens the process for termination and ends it.
Termination TerminateById(Processes& processes, std::uint32_t processId);

// Asks every process that `matches` picks to end. 0 when one matched at least and none refused;
// -1 otherwise, also when the process list cannot be read.
template <typename Matches>
int KillMatching(Processes& processes, Matches matches) {
  bool matched = false;
  bool allOpened = true;
  WalkProcesses(processes, [&](const ProcessEntry& entry) {
    if (matches(entry)) {
      matched = true;
      if (TerminateById(processes, entry.processId) == Termination::Refused) allOpened = false;
    }
    return true;
  });
  return matched && allOpened ? 0 : -1;
}

}  // namespace quillet
