// The local Service Control Manager.
#include "platform/win32/win32_common.h"

#include "platform/win32/win32_platform.h"

namespace quillet::win32 {
namespace {

SC_HANDLE AsSc(ScHandle h) { return reinterpret_cast<SC_HANDLE>(h); }
ScHandle AsHandle(SC_HANDLE h) { return reinterpret_cast<ScHandle>(h); }

// The check point and wait hint let a caller judge whether a pending start or stop is still making
// progress.
void Copy(const SERVICE_STATUS& raw, ServiceStatus& status) {
  status.currentState = raw.dwCurrentState;
  status.checkPoint = raw.dwCheckPoint;
  status.waitHint = raw.dwWaitHint;
}

class WindowsServices : public Services {
 public:
  ScHandle OpenManager(std::uint32_t access) override {
    // The two nulls select the local machine and its active service database. A null handle on
    // failure becomes 0.
    return AsHandle(OpenSCManagerW(nullptr, nullptr, access));
  }
  ScHandle OpenServiceByName(ScHandle manager, const char16_t* name, std::uint32_t access) override {
    return AsHandle(OpenServiceW(AsSc(manager), W(name), access));
  }
  bool QueryStatus(ScHandle service, ServiceStatus& status) override {
    SERVICE_STATUS raw = {};
    if (!QueryServiceStatus(AsSc(service), &raw)) return false;
    Copy(raw, status);
    return true;
  }
  // Success means the start was accepted, not that the service is running; QueryStatus shows when
  // it leaves the pending state.
  bool Start(ScHandle service) override { return StartServiceW(AsSc(service), 0, nullptr) != FALSE; }
  bool Control(ScHandle service, std::uint32_t control, ServiceStatus& status) override {
    SERVICE_STATUS raw = {};
    if (!ControlService(AsSc(service), control, &raw)) return false;
    Copy(raw, status);
    return true;
  }
  // This only marks the service for deletion. It disappears once it has stopped and all open
  // handles to it are closed.
  bool Delete(ScHandle service) override { return DeleteService(AsSc(service)) != FALSE; }
  // Serves both manager and service handles, which CloseHandle cannot close.
  bool Close(ScHandle handle) override { return CloseServiceHandle(AsSc(handle)) != FALSE; }
  SysError LastError() override { return GetLastError(); }
};

}  // namespace

Services& ServicesApi() {
  static WindowsServices services;
  return services;
}

}  // namespace quillet::win32
