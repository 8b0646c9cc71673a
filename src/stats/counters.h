#pragma once
// The install and uninstall counters: configuration, background reports, and the waits
// around them.
#include <atomic>
#include <cstdint>

#include "platform/sync.h"

namespace quillet {

// Counted events whose report is queued or being sent; changed only through interlocked
// operations.
extern std::int32_t g_reportsInFlight;
// Held while one report is made and sent. Created once and deliberately never deleted: a sender
// cut off at process end may still hold it.
extern CriticalSection* g_reportLock;
// The finish event of the latest InstUnInstInit; null before the first.
extern std::atomic<Event*> g_finishEvent;

// Address space reserved for the sender thread's stack, instead of the host's 2 MiB default.
constexpr std::uint32_t kSenderStackBytes = 256 * 1024;

// Thread procedure of the report sender: sends the queued reports, oldest first, until the
// queue is empty, then ends.
void ReportSender(void* unused);

// Forgets the finish event, the in-flight count, the report queue and the locks, as a new
// process starts. Only with no sender running.
void ResetCountersForTests();

}  // namespace quillet
