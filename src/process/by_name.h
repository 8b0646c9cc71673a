#pragma once
// Processes found and ended by their executable's file name (app.exe, no directory).
#include "platform/processes.h"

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

}  // namespace quillet
