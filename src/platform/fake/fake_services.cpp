/*
 * Plays a service manager from memory. A manager handle opens service handles, and each of these
 * carries the access it was opened with, which later calls are checked against. Start and Control
 * only choose a script of statuses; QueryStatus then steps through it and stores each one as the
 * current status. Misused handles or access throw std::logic_error, while other failures return
 * zero or false.
 */
#include "platform/fake/fake_services.h"

#include <stdexcept>

namespace quillet::fake {
namespace {

// Changes ASCII letters only, so other letters in a service name must match exactly.
std::u16string Upper(std::u16string s) {
  for (auto& c : s) {
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - 32);
  }
  return s;
}

}  // namespace

FakeService& FakeServices::Add(const std::u16string& name, std::uint32_t state) {
  Entry& e = services_[Upper(name)];
  // Adding a name again starts it afresh, dropping counts, a deleted mark and any running script.
  // The returned reference survives later Adds because map entries do not move.
  e = Entry();
  e.service.status.currentState = state;
  return e.service;
}

FakeService* FakeServices::Find(const std::u16string& name) {
  auto it = services_.find(Upper(name));
  return it == services_.end() ? nullptr : &it->second.service;
}

bool FakeServices::Fails(const char* step) {
  std::uint32_t code = 0;
  if (!failures.Fails(step, code)) return false;
  lastError_ = code;
  return true;
}

bool FakeServices::Error(SysError code) {
  lastError_ = code;
  return false;
}

// Callers run this before testing for a scripted failure, so misuse throws even then. All bits of
// `needs` must have been granted. Null means the service has been deleted, which callers report as
// false.
FakeServices::Entry* FakeServices::EntryFor(ScHandle service, std::uint32_t needs) {
  auto h = handles_.find(service);
  if (h == handles_.end() || h->second.isManager) throw std::logic_error("not a service handle");
  if ((h->second.access & needs) != needs) throw std::logic_error("service opened without the access used");
  auto it = services_.find(h->second.key);
  return it == services_.end() || it->second.service.deleted ? nullptr : &it->second;
}

ScHandle FakeServices::OpenManager(std::uint32_t access) {
  managerAccess = access;
  if (Fails("OpenManager")) return 0;
  handles_[next_] = Handle{true, {}, access};
  return next_++;
}

ScHandle FakeServices::OpenServiceByName(ScHandle manager, const char16_t* name, std::uint32_t access) {
  auto m = handles_.find(manager);
  if (m == handles_.end() || !m->second.isManager) throw std::logic_error("not a manager handle");
  serviceAccess.push_back(access);
  if (Fails("OpenServiceByName")) return 0;
  auto it = services_.find(Upper(name));
  if (it == services_.end() || it->second.service.deleted) return 0;
  // Keeps the upper-cased key rather than a pointer, so each use looks the service up again and
  // notices a deletion made through another handle.
  handles_[next_] = Handle{false, it->first, access};
  return next_++;
}

bool FakeServices::QueryStatus(ScHandle service, ServiceStatus& status) {
  Entry* e = EntryFor(service, kServiceQueryStatus);
  if (Fails("QueryStatus") || e == nullptr) return false;
  if (e->script != nullptr && !e->script->empty()) {
    // With a script of two entries, successive queries take index 0, 1, 1 and so on. The test for
    // an empty script above keeps size() - 1 from wrapping round.
    std::size_t i = e->played < e->script->size() ? e->played++ : e->script->size() - 1;
    e->service.status = (*e->script)[i];
  }
  status = e->service.status;
  return true;
}

bool FakeServices::Start(ScHandle service) {
  Entry* e = EntryFor(service, kServiceStart);
  if (Fails("Start") || e == nullptr) return false;
  // Counted before the refusals below, so refused starts are included, but scripted failures are
  // not.
  ++e->service.starts;
  if (e->service.status.currentState != kServiceStopped) return Error(kErrorServiceAlreadyRunning);
  if (e->service.refusesStart) return Error(kErrorAccessDenied);
  // The status itself is still stopped until the next QueryStatus, so another Start before that is
  // accepted and rewinds the script.
  e->script = &e->service.afterStart;
  e->played = 0;
  return true;
}

bool FakeServices::Control(ScHandle service, std::uint32_t control, ServiceStatus& status) {
  if (control != kServiceControlStop) throw std::logic_error("only the stop control is used");
  Entry* e = EntryFor(service, kServiceStop);
  if (Fails("Control") || e == nullptr) return false;
  ++e->service.stops;
  if (e->service.status.currentState == kServiceStopped) return Error(kErrorServiceNotActive);
  if (e->service.refusesStop) return Error(kErrorAccessDenied);
  e->script = &e->service.afterStop;
  e->played = 0;
  // This is the status from before the stop, for instance still running; the first entry of
  // `afterStop` appears at the next query.
  status = e->service.status;
  return true;
}

bool FakeServices::Delete(ScHandle service) {
  Entry* e = EntryFor(service, kDelete);
  if (Fails("Delete") || e == nullptr) return false;
  // Only marked, not erased: Find still returns the service, while opening it or using an open
  // handle fails.
  e->service.deleted = true;
  return true;
}

bool FakeServices::Close(ScHandle handle) {
  auto h = handles_.find(handle);
  if (h == handles_.end()) throw std::logic_error("closing a handle that is not open");
  closes.push_back(h->second.isManager ? "manager" : "service");
  // The handle goes before the scripted failure is tested, so it is released even when Close
  // returns false.
  handles_.erase(h);
  return !Fails("Close");
}

}  // namespace quillet::fake
