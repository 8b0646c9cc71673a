#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/fake/failures.h"
#include "platform/services.h"

namespace quillet::fake {

// One service: its current status and what it reports after a start or a stop request. Each
// status query after a request takes the next entry of that request's script; the last entry
// then repeats. An empty script leaves the status as it is.
struct FakeService {
  std::u16string displayName;
  ServiceStatus status{kServiceStopped, 0, 0};
  std::vector<ServiceStatus> afterStart{{kServiceStartPending, 1, 2000}, {kServiceRunning, 0, 0}};
  std::vector<ServiceStatus> afterStop{{kServiceStopPending, 1, 2000}, {kServiceStopped, 0, 0}};
  bool refusesStart = false;
  bool refusesStop = false;
  bool deleted = false;
  int starts = 0;
  int stops = 0;
};

// A service manager holding services by key name (any letter case, as the manager matches
// them; display names never open a service). Every method can be made to fail by its own name
// ("OpenManager", "OpenServiceByName", "QueryStatus", "Start", "Control", "Delete", "Close"),
// the code then being what LastError() gives. A start of a service that is not stopped fails
// with kErrorServiceAlreadyRunning, a stop of a stopped one with kErrorServiceNotActive.
class FakeServices : public Services {
 public:
  FakeService& Add(const std::u16string& name, std::uint32_t state = kServiceStopped);
  FakeService* Find(const std::u16string& name);

  ScHandle OpenManager(std::uint32_t access) override;
  ScHandle OpenServiceByName(ScHandle manager, const char16_t* name, std::uint32_t access) override;
  bool QueryStatus(ScHandle service, ServiceStatus& status) override;
  bool Start(ScHandle service) override;
  bool Control(ScHandle service, std::uint32_t control, ServiceStatus& status) override;
  bool Delete(ScHandle service) override;
  bool Close(ScHandle handle) override;
  SysError LastError() override { return lastError_; }

  std::size_t OpenHandles() const { return handles_.size(); }
  std::vector<std::string> closes;  // "service" or "manager", in the order closed
  std::vector<std::uint32_t> serviceAccess;  // the access of every OpenServiceByName, in order
  std::uint32_t managerAccess = 0;
  FailureScript failures{"Close", "Control", "Delete", "OpenManager", "OpenServiceByName", "QueryStatus",
                         "Start"};

 private:
  struct Handle {
    bool isManager;
    std::u16string key;
    std::uint32_t access;
  };
  struct Entry {
    FakeService service;
    const std::vector<ServiceStatus>* script = nullptr;
    std::size_t played = 0;
  };
  bool Fails(const char* step);
  bool Error(SysError code);
  Entry* EntryFor(ScHandle service, std::uint32_t needs);
  std::map<std::u16string, Entry> services_;  // by upper-cased key name
  std::map<ScHandle, Handle> handles_;
  SysError lastError_ = kErrorSuccess;
  ScHandle next_ = 0x200;
};

}  // namespace quillet::fake
