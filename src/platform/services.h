#pragma once
// The Service Control Manager of the local machine, as the logic uses it. A failing call
// returns false or the null handle and leaves its reason in LastError(), to be read on the
// same thread before the next call.
#include <cstdint>

#include "platform/errors.h"

namespace quillet {

// A manager or service handle; 0 is none.
using ScHandle = std::uintptr_t;

constexpr std::uint32_t kGenericExecute = 0x20000000;    // GENERIC_EXECUTE
constexpr std::uint32_t kServiceQueryStatus = 0x0004;    // SERVICE_QUERY_STATUS
constexpr std::uint32_t kServiceStart = 0x0010;          // SERVICE_START
constexpr std::uint32_t kServiceStop = 0x0020;           // SERVICE_STOP
constexpr std::uint32_t kDelete = 0x00010000;            // DELETE
constexpr std::uint32_t kServiceControlStop = 1;         // SERVICE_CONTROL_STOP

constexpr std::uint32_t kServiceStopped = 1;             // SERVICE_STOPPED
constexpr std::uint32_t kServiceStartPending = 2;        // SERVICE_START_PENDING
constexpr std::uint32_t kServiceStopPending = 3;         // SERVICE_STOP_PENDING
constexpr std::uint32_t kServiceRunning = 4;             // SERVICE_RUNNING
constexpr std::uint32_t kServiceContinuePending = 5;     // SERVICE_CONTINUE_PENDING
constexpr std::uint32_t kServicePausePending = 6;        // SERVICE_PAUSE_PENDING

// The fields of SERVICE_STATUS the logic reads.
struct ServiceStatus {
  std::uint32_t currentState = 0;
  std::uint32_t checkPoint = 0;
  std::uint32_t waitHint = 0;  // milliseconds
};

class Services {
 public:
  virtual ~Services() = default;
  // OpenSCManagerW(local machine, default database, access).
  virtual ScHandle OpenManager(std::uint32_t access) = 0;
  // OpenServiceW(manager, key name, access).
  virtual ScHandle OpenServiceByName(ScHandle manager, const char16_t* name, std::uint32_t access) = 0;
  virtual bool QueryStatus(ScHandle service, ServiceStatus& status) = 0;  // QueryServiceStatus
  virtual bool Start(ScHandle service) = 0;  // StartServiceW with no arguments
  // ControlService; `status` receives the status the service reports.
  virtual bool Control(ScHandle service, std::uint32_t control, ServiceStatus& status) = 0;
  virtual bool Delete(ScHandle service) = 0;  // DeleteService
  virtual bool Close(ScHandle handle) = 0;    // CloseServiceHandle
  virtual SysError LastError() = 0;           // GetLastError
};

// Owner policy for manager and service handles opened through a Services.
struct ScHandlePolicy {
  using Handle = ScHandle;
  Services* services = nullptr;
  static ScHandle Invalid() { return 0; }
  void Close(ScHandle h) const { services->Close(h); }
};

}  // namespace quillet
