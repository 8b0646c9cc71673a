#pragma once
// Processes found and ended by their executable's file name (app.exe, no directory).
#include "platform/processes.h"

namespace quillet {

// 0 when another process's file name equals `name` (ASCII letters in any case), -1 when none
// does, the name is empty or no snapshot is given.
int FindProcessByName(Processes& processes, const char16_t* name);

// Asks every other process whose file name equals `name` exactly to end (exit code 0), and
// does not wait for them. 0 when at least one matched and every match could be opened for
// termination; -1 when none matched, one could not be opened, the name is empty or no
// snapshot is given.
int KillProcessesByName(Processes& processes, const char16_t* name);

// Opens the process for termination and ends it; false when it cannot be opened.
bool TerminateById(Processes& processes, std::uint32_t processId);

}  // namespace quillet
