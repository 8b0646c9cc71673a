#pragma once
// Starting, stopping and deleting a service by its key name, with a bounded wait for the
// state asked for.
#include <cstdint>

#include "platform/clock.h"
#include "platform/services.h"
#include "platform/sync.h"

namespace quillet {

// The longest a start or stop waits for its target state, in all.
constexpr std::uint32_t kServiceWaitLimitMs = 60000;
// How long a pending service may show neither a new state nor a new check point beyond
// the wait hint it gave before it counts as hung.
constexpr std::uint32_t kServiceGraceMs = 3000;
// The pause between two status queries: a tenth of the wait hint, within these bounds.
constexpr std::uint32_t kServicePauseMinMs = 50;
constexpr std::uint32_t kServicePauseMaxMs = 1000;

enum class WaitEnd {
  Reached,      // the service reports the target state
  QueryFailed,  // the status can no longer be read
  CannotReach,  // a state from which the target cannot follow (stopped while starting)
  NoProgress,   // pending, with no new state or check point for longer than its wait hint
  TimedOut,     // kServiceWaitLimitMs passed
};

// Waits for `target` after a start or stop request: always pauses once before the first test.
WaitEnd WaitForServiceState(Services& services, Sync& sync, TimeSource& time, ScHandle service,
                            std::uint32_t target);

// 0 when the service was already out of the stopped state (also when it was started by
// someone else between the query and the request), or was started and reached running (or
// its status could no longer be read); -1 when it cannot be opened or queried, the start is
// refused, or the service stops again, hangs or is not running within the limit.
int StartServiceByName(Services& services, Sync& sync, TimeSource& time, const char16_t* name);
// 0 when the service was not running (also when it stopped by itself between the query and
// the request), or was asked to stop and stopped (or its status could no longer be read); -1
// when it cannot be opened or queried, refuses the stop, hangs or is not stopped within the
// limit.
int StopServiceByName(Services& services, Sync& sync, TimeSource& time, const char16_t* name);
// Deletes a service that is not running at once; a running one is stopped first and deleted
// once stopped (at once when it stopped by itself before the request). 0 when the deletion was asked for (its own answer is not looked at); -1 when
// the service cannot be opened or queried, refuses the stop, or does not stop in time (it is
// then left registered).
int DeleteServiceByName(Services& services, Sync& sync, TimeSource& time, const char16_t* name);

}  // namespace quillet
