/*
 * Carries out service requests for the script: start, stop and delete, each by name. Each
 * operation opens the manager and the service, decides from the status read at opening whether a
 * request is needed, sends it and, where a state change must follow, polls until the target state,
 * a dead end or the time limit. The outcome is folded into 0 or -1, which the shared export
 * wrapper pushes on the script's stack.
 */
#include "process/service_control.h"

#include "frame/exports.h"
#include "platform/owned.h"

namespace quillet {
namespace {

bool IsPending(std::uint32_t state) {
  return state == kServiceStartPending || state == kServiceStopPending || state == kServiceContinuePending ||
         state == kServicePausePending;
}

// A hint of 0 gives 50 ms, 2000 gives 200 and 30000 is held to 1000. The remaining time is applied
// last and beats the minimum, so with 20 ms left the pause is 20 and the wait does not sleep past
// its limit.
std::uint32_t PauseFor(const ServiceStatus& status, std::uint32_t remainingMs) {
  std::uint32_t pause = status.waitHint / 10;
  if (pause < kServicePauseMinMs) pause = kServicePauseMinMs;
  if (pause > kServicePauseMaxMs) pause = kServicePauseMaxMs;
  return pause < remainingMs ? pause : remainingMs;
}

// A wait begins only after the stop or start request was accepted, so a status that can no longer
// be read still counts as success.
int ResultOf(WaitEnd end) { return end == WaitEnd::Reached || end == WaitEnd::QueryFailed ? 0 : -1; }

// The manager and the service, opened with `access`, and the service's status. Members go in
// reverse order: the service handle is closed before the manager's.
struct OpenedService {
  Owned<ScHandlePolicy> manager;
  Owned<ScHandlePolicy> service;
  ServiceStatus status;

  explicit OpenedService(Services& services)
      : manager(ScHandlePolicy{&services}), service(ScHandlePolicy{&services}) {}

  // False when any of the three steps fails; `status` may be used only after true.
  bool Open(Services& services, const char16_t* name, std::uint32_t access) {
    manager.reset(services.OpenManager(kGenericExecute));
    if (!manager) return false;
    service.reset(services.OpenServiceByName(manager.get(), name, access));
    return service && services.QueryStatus(service.get(), status);
  }
};

constexpr std::uint32_t kControlAccess = kServiceQueryStatus | kServiceStart | kServiceStop;

enum class StopRequest { Sent, AlreadyStopped, Refused };

StopRequest RequestStop(Services& services, ScHandle service) {
  // Filled by the control call but not used: the wait queries the status itself.
  ServiceStatus reported;
  if (services.Control(service, kServiceControlStop, reported)) return StopRequest::Sent;
  // It stopped by itself between the status query and the request.
  return services.LastError() == kErrorServiceNotActive ? StopRequest::AlreadyStopped : StopRequest::Refused;
}

}  // namespace

WaitEnd WaitForServiceState(Services& services, Sync& sync, TimeSource& time, ScHandle service,
                            std::uint32_t target) {
  // Times are compared as unsigned differences, which stay right when the tick count wraps.
  const std::uint32_t start = time.TickCount();
  ServiceStatus status;
  if (!services.QueryStatus(service, status)) return WaitEnd::QueryFailed;
  // The last status that showed progress, and below it the time it was seen.
  ServiceStatus seen = status;
  std::uint32_t seenAt = start;
  for (;;) {
    std::uint32_t elapsed = time.TickCount() - start;
    // The status read last still counts when the time is up.
    if (elapsed >= kServiceWaitLimitMs) return status.currentState == target ? WaitEnd::Reached : WaitEnd::TimedOut;
    // The status tested next is the one read before this pause, so a target state found by a query
    // is returned one pause later.
    sync.Sleep(PauseFor(status, kServiceWaitLimitMs - elapsed));
    if (status.currentState == target) return WaitEnd::Reached;
    // A stop has no such dead end: it goes on until the service is stopped, stalls or the limit
    // passes.
    if (target == kServiceRunning && status.currentState == kServiceStopped) return WaitEnd::CannotReach;
    if (!services.QueryStatus(service, status)) return WaitEnd::QueryFailed;
    std::uint32_t now = time.TickCount();
    // A changed wait hint alone is not progress. With a hint of 2000, a pending service counts as
    // hung once more than 5000 ms pass without a new state or check point. With a hint of 0, or in
    // a state that is not pending, only the overall limit applies. The sum is made in 64 bits so
    // that a huge hint cannot wrap to a short one.
    if (status.currentState != seen.currentState || status.checkPoint != seen.checkPoint) {
      seen = status;
      seenAt = now;
    } else if (IsPending(status.currentState) && status.waitHint != 0 &&
               now - seenAt > std::uint64_t{status.waitHint} + kServiceGraceMs) {
      return WaitEnd::NoProgress;
    }
  }
}

int StartServiceByName(Services& services, Sync& sync, TimeSource& time, const char16_t* name) {
  OpenedService opened(services);
  if (!opened.Open(services, name, kControlAccess)) return -1;
  // Start pending and paused count as started here: 0 is returned with no request and no wait.
  if (opened.status.currentState != kServiceStopped) return 0;
  if (!services.Start(opened.service.get())) {
    // Someone else started it between the status query and the request: not stopped, as above.
    return services.LastError() == kErrorServiceAlreadyRunning ? 0 : -1;
  }
  return ResultOf(WaitForServiceState(services, sync, time, opened.service.get(), kServiceRunning));
}

int StopServiceByName(Services& services, Sync& sync, TimeSource& time, const char16_t* name) {
  OpenedService opened(services);
  if (!opened.Open(services, name, kControlAccess)) return -1;
  // A paused or pending service gets no stop request and is left as it is.
  if (opened.status.currentState != kServiceRunning) return 0;
  switch (RequestStop(services, opened.service.get())) {
    case StopRequest::AlreadyStopped: return 0;
    case StopRequest::Refused: return -1;
    case StopRequest::Sent: break;
  }
  return ResultOf(WaitForServiceState(services, sync, time, opened.service.get(), kServiceStopped));
}

int DeleteServiceByName(Services& services, Sync& sync, TimeSource& time, const char16_t* name) {
  OpenedService opened(services);
  // The stop and query rights are needed beside the delete right because a running service is
  // stopped through the same handle.
  if (!opened.Open(services, name, kDelete | kControlAccess)) return -1;
  if (opened.status.currentState == kServiceRunning) {
    StopRequest stop = RequestStop(services, opened.service.get());
    if (stop == StopRequest::Refused) return -1;
    if (stop == StopRequest::Sent &&
        ResultOf(WaitForServiceState(services, sync, time, opened.service.get(), kServiceStopped)) != 0) {
      return -1;
    }
  }
  // Windows only marks the service here; it is removed once it is stopped and its last handle is
  // closed, which includes the one `opened` holds until return.
  services.Delete(opened.service.get());
  return 0;
}

namespace exports {
namespace {

using ServiceAction = int (*)(Services&, Sync&, TimeSource&, const char16_t*);

// Pushes one integer on either path, so the script finds a result even when no name could be
// popped.
void RunServiceExport(Call& call, ServiceAction action) {
  char16_t name[260] = {};
  if (call.stack.popstringn(name, 0) != 0) {
    call.stack.pushint(-1);
    return;
  }
  call.stack.pushint(action(*call.platform.services, *call.platform.sync, *call.platform.time, name));
}

}  // namespace

void _StartService(Call& call) { RunServiceExport(call, StartServiceByName); }
void _StopService(Call& call) { RunServiceExport(call, StopServiceByName); }
void _DeleteService(Call& call) { RunServiceExport(call, DeleteServiceByName); }

}  // namespace exports
}  // namespace quillet
