#pragma once
// The install and uninstall counters: configuration, background reports, and the waits
// around them.
#include <atomic>
#include <cstdint>

#include "platform/sync.h"

namespace quillet {

// Events handed to a worker and not finished yet; changed only through interlocked operations.
extern std::int32_t g_reportsInFlight;
// Serialises report workers. Created once and deliberately never deleted: a worker cut off at
// process end may still hold it.
extern CriticalSection* g_reportLock;
// The finish event of the latest InstUnInstInit; null before the first.
extern std::atomic<Event*> g_finishEvent;

// Thread procedure of one report; takes ownership of its job.
void ReportWorker(void* job);

// Forgets the finish event and the in-flight count, as a new process starts. Only with no
// worker running.
void ResetCountersForTests();

}  // namespace quillet
