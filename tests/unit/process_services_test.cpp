/*
 * Checks starting, stopping and deleting a service by name against a fake service manager, with no
 * real waiting. In the tests that call these functions directly, a fresh Manager gets a service
 * "QSvc" in a chosen state, and a script of later statuses or a planned failure is set before the
 * call. The result is then compared with what the fakes recorded, such as requests sent, handles
 * closed and time passed. ClockedSync ties the last of these together: a pause requested by the
 * code under test moves the clock by which it measures its limits. The final test goes through the
 * exported functions and their string stack instead.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frame/exports.h"
#include "platform/fake/fake_platform.h"
#include "support/test_host.h"
#include "process/service_control.h"

namespace quillet {
namespace {

using Strings = std::vector<std::u16string>;
using Script = std::vector<ServiceStatus>;

// Sleeps move the fake clock on, so the waits' time limits can be followed without waiting.
class ClockedSync : public fake::FakeSync {
 public:
  explicit ClockedSync(fake::FakeTime& time) : time_(time) { maxRealSleepMs = 0; }
  void Sleep(std::uint32_t ms) override {
    // The base call keeps SleepCalls() and SleptMs() counting; the pause test below reads both.
    FakeSync::Sleep(ms);
    time_.tick += ms;
  }

 private:
  // Held by reference, so the FakeTime has to outlive this object.
  fake::FakeTime& time_;
};

// Member order matters: sync keeps a reference to time, so time is declared first and destroyed
// after it.
struct Manager {
  fake::FakeServices services;
  fake::FakeTime time;
  ClockedSync sync{time};
  Manager() { time.tick = 0xFFFFF000u; }  // the tick count wraps during the waits
  // Unsigned subtraction stays right across the wrap, which comes 4096 ms after the start. At tick
  // 0x404, for example, the result is 0x404 + 0x1000 = 5124 ms.
  std::uint32_t Elapsed() const { return time.tick - 0xFFFFF000u; }
};

const ServiceStatus kRunning{kServiceRunning, 0, 0};
const ServiceStatus kStopped{kServiceStopped, 0, 0};

// Pending with a new check point at every query, for as long as anyone asks.
Script EndlessProgress(std::uint32_t state, std::uint32_t hint) {
  // Gives 1999 entries with check points 1 to 1999. No two neighbours are equal, so a wait that
  // gives up only on a standing check point would not end within the script; the overall limit has
  // to end it.
  Script s;
  for (std::uint32_t i = 1; i < 2000; ++i) s.push_back({state, i, hint});
  return s;
}

// Pending with a wait hint of 0 (so looked at every kServicePauseMinMs) for `looks` status
// reads, running from the next one on.
Script RunsAfter(std::uint32_t looks) {
  Script s(looks, ServiceStatus{kServiceStartPending, 0, 0});
  s.push_back(kRunning);
  return s;
}

constexpr std::uint32_t kNoLimit = 0xFFFFFFFF;
// This many pauses of kServicePauseMinMs add up to kServiceWaitLimitMs. A service that runs after
// kLastLook pending reads is therefore seen running exactly at the limit and succeeds, while one
// needing a further read fails.
constexpr std::uint32_t kLastLook = kServiceWaitLimitMs / kServicePauseMinMs;

struct WaitCase {
  const char* label;
  std::uint32_t state;  // before the call
  // Each entry is state, check point and wait hint. The last one stays in force, which is how a
  // script with a single pending entry plays a hang. It is left empty where no request is
  // expected.
  Script script;        // after the request
  int result;
  int requests;                    // starts or stops sent
  // Equal bounds demand an exact time; a range leaves room for the length of the pauses.
  std::uint32_t minMs, maxMs;      // how long the call waited, on the fake clock
};

TEST(StartServiceByName, StatesAndBoundedWaits) {
  // The check point decides which limit applies. Standing still at 1 with a hint of 2000, the call
  // gives up once 2000 + kServiceGraceMs have passed; moving at every read, it goes on to
  // kServiceWaitLimitMs. "Slow but steady" reads 1, 1, 2, 3, so one repeated value within its hint
  // must not end the wait. With kNoLimit as the hint, a 32-bit sum with the grace time would wrap
  // to kServiceGraceMs - 1; the expected minimum catches that. Falling back to stopped fails
  // early, without using up the hint.
  const WaitCase cases[] = {
      {"stopped, starts and runs", kServiceStopped, {{kServiceStartPending, 1, 2000}, kRunning}, 0, 1, 0, 1000},
      {"running already: nothing sent", kServiceRunning, {}, 0, 0, 0, 0},
      {"start pending: nothing sent", kServiceStartPending, {}, 0, 0, 0, 0},
      {"paused: nothing sent", 7, {}, 0, 0, 0, 0},
      {"fails while starting", kServiceStopped, {{kServiceStartPending, 1, 2000}, kStopped}, -1, 1, 0, 1000},
      {"hangs in start pending", kServiceStopped, {{kServiceStartPending, 1, 2000}}, -1, 1,
       2000 + kServiceGraceMs, 2000 + kServiceGraceMs + 1000},
      {"hangs with a wait hint of 0", kServiceStopped, {{kServiceStartPending, 0, 0}}, -1, 1,
       kServiceWaitLimitMs, kServiceWaitLimitMs},
      {"progresses without end", kServiceStopped, EndlessProgress(kServiceStartPending, 3000), -1, 1,
       kServiceWaitLimitMs, kServiceWaitLimitMs},
      {"wait hint beyond the limit", kServiceStopped, {{kServiceStartPending, 1, kNoLimit}}, -1, 1,
       kServiceWaitLimitMs, kServiceWaitLimitMs},
      {"runs at the last look before the limit", kServiceStopped, RunsAfter(kLastLook), 0, 1, kServiceWaitLimitMs,
       kServiceWaitLimitMs},
      {"runs just after the limit", kServiceStopped, RunsAfter(kLastLook + 1), -1, 1, kServiceWaitLimitMs,
       kServiceWaitLimitMs},
      {"slow but steady", kServiceStopped,
       {{kServiceStartPending, 1, 4000}, {kServiceStartPending, 1, 4000}, {kServiceStartPending, 2, 4000},
        {kServiceStartPending, 3, 4000}, kRunning},
       0, 1, 1200, 2400},
  };
  for (const auto& c : cases) {
    Manager m;
    auto& svc = m.services.Add(u"QSvc", c.state);
    svc.afterStart = c.script;
    EXPECT_EQ(StartServiceByName(m.services, m.sync, m.time, u"QSvc"), c.result) << c.label;
    EXPECT_EQ(svc.starts, c.requests) << c.label;
    EXPECT_GE(m.Elapsed(), c.minMs) << c.label;
    EXPECT_LE(m.Elapsed(), c.maxMs) << c.label;
    EXPECT_EQ(m.services.OpenHandles(), 0u) << c.label;
    // The service handle has to be closed before the manager handle it was opened from.
    EXPECT_EQ(m.services.closes, (std::vector<std::string>{"service", "manager"})) << c.label;
    EXPECT_EQ(m.services.managerAccess, kGenericExecute) << c.label;
    // A single entry means the service was opened once, with the stop right requested even for a
    // start.
    EXPECT_EQ(m.services.serviceAccess,
              (std::vector<std::uint32_t>{kServiceQueryStatus | kServiceStart | kServiceStop}))
        << c.label;
  }
}

TEST(StopServiceByName, StatesAndBoundedWaits) {
  // Only a running service is sent a stop. For the other states 0 means that nothing had to be
  // sent, not that the service is stopped: a start-pending one also gives 0. Still running after
  // the request is not taken as a failure at once, unlike stopped after a start; the wait goes on
  // to the full limit.
  const WaitCase cases[] = {
      {"running, stops", kServiceRunning, {{kServiceStopPending, 1, 2000}, kStopped}, 0, 1, 0, 1000},
      {"stopped already: nothing sent", kServiceStopped, {}, 0, 0, 0, 0},
      {"start pending: nothing sent", kServiceStartPending, {}, 0, 0, 0, 0},
      {"paused: nothing sent", 7, {}, 0, 0, 0, 0},
      {"hangs in stop pending", kServiceRunning, {{kServiceStopPending, 4, 1000}}, -1, 1,
       1000 + kServiceGraceMs, 1000 + kServiceGraceMs + 1000},
      {"stays running after the request", kServiceRunning, {kRunning}, -1, 1, kServiceWaitLimitMs,
       kServiceWaitLimitMs},
      {"progresses without end", kServiceRunning, EndlessProgress(kServiceStopPending, 1000), -1, 1,
       kServiceWaitLimitMs, kServiceWaitLimitMs},
  };
  for (const auto& c : cases) {
    Manager m;
    auto& svc = m.services.Add(u"QSvc", c.state);
    svc.afterStop = c.script;
    EXPECT_EQ(StopServiceByName(m.services, m.sync, m.time, u"QSvc"), c.result) << c.label;
    EXPECT_EQ(svc.stops, c.requests) << c.label;
    EXPECT_GE(m.Elapsed(), c.minMs) << c.label;
    EXPECT_LE(m.Elapsed(), c.maxMs) << c.label;
    EXPECT_EQ(m.services.OpenHandles(), 0u) << c.label;
    EXPECT_EQ(m.services.closes, (std::vector<std::string>{"service", "manager"})) << c.label;
  }
}

TEST(DeleteServiceByName, StopsFirstAndDeletesOnlyWhenStopped) {
  struct Case {
    const char* label;
    std::uint32_t state;
    Script afterStop;
    bool refusesStop;
    int result;
    // Counts requests sent, so a refused stop is 1 as well.
    int stops;
    bool deleted;
  } cases[] = {
      {"stopped: deleted at once", kServiceStopped, {}, false, 0, 0, true},
      {"start pending: deleted at once", kServiceStartPending, {}, false, 0, 0, true},
      {"running: stopped, then deleted", kServiceRunning, {{kServiceStopPending, 1, 500}, kStopped}, false, 0, 1,
       true},
      {"running, refuses the stop: stays", kServiceRunning, {}, true, -1, 1, false},
      {"running, hangs while stopping: stays", kServiceRunning, {{kServiceStopPending, 1, 500}}, false, -1, 1,
       false},
  };
  for (const auto& c : cases) {
    Manager m;
    // The name is the same in every case, which is possible because each has its own Manager.
    auto& svc = m.services.Add(u"QSvc", c.state);
    svc.afterStop = c.afterStop;
    svc.refusesStop = c.refusesStop;
    EXPECT_EQ(DeleteServiceByName(m.services, m.sync, m.time, u"QSvc"), c.result) << c.label;
    EXPECT_EQ(svc.stops, c.stops) << c.label;
    EXPECT_EQ(svc.deleted, c.deleted) << c.label;
    EXPECT_EQ(m.services.OpenHandles(), 0u) << c.label;
    // One entry again: the stop and the deletion share one handle, so the delete right has to be
    // requested at the opening, before the state is known.
    EXPECT_EQ(m.services.serviceAccess,
              (std::vector<std::uint32_t>{kDelete | kServiceQueryStatus | kServiceStart | kServiceStop}))
        << c.label;
  }
}

TEST(ServiceControl, FailedSteps) {
  using Action = int (*)(Services&, Sync&, TimeSource&, const char16_t*);
  struct Case {
    const char* label;
    Action action;
    std::uint32_t state;
    const char* step;
    // Which call of the step fails, counted from 1. The first QueryStatus is the state check
    // before the request, so numbers 2 and 3 here fall after it.
    int nth;
    int result;
    // Only what was opened may be closed: nothing without a manager, just the manager without a
    // service. A failing close of the service must not keep the manager from being closed.
    std::vector<std::string> closes;
  } cases[] = {
      {"start: no manager", StartServiceByName, kServiceStopped, "OpenManager", 1, -1, {}},
      {"start: no service", StartServiceByName, kServiceStopped, "OpenServiceByName", 1, -1, {"manager"}},
      {"start: first query", StartServiceByName, kServiceStopped, "QueryStatus", 1, -1, {"service", "manager"}},
      {"start: refused", StartServiceByName, kServiceStopped, "Start", 1, -1, {"service", "manager"}},
      // A status that can no longer be read ends the wait as reaching it does.
      {"start: query in the wait", StartServiceByName, kServiceStopped, "QueryStatus", 3, 0, {"service", "manager"}},
      {"start: closing fails", StartServiceByName, kServiceStopped, "Close", 1, 0, {"service", "manager"}},
      {"stop: no service", StopServiceByName, kServiceRunning, "OpenServiceByName", 1, -1, {"manager"}},
      {"stop: refused", StopServiceByName, kServiceRunning, "Control", 1, -1, {"service", "manager"}},
      {"stop: query in the wait", StopServiceByName, kServiceRunning, "QueryStatus", 2, 0, {"service", "manager"}},
      {"delete: first query", DeleteServiceByName, kServiceStopped, "QueryStatus", 1, -1, {"service", "manager"}},
      {"delete: stop refused", DeleteServiceByName, kServiceRunning, "Control", 1, -1, {"service", "manager"}},
      // The deletion's own answer is not looked at.
      {"delete: deletion fails", DeleteServiceByName, kServiceStopped, "Delete", 1, 0, {"service", "manager"}},
  };
  for (const auto& c : cases) {
    Manager m;
    auto& svc = m.services.Add(u"QSvc", c.state);
    m.services.failures.FailNth(c.step, c.nth, 5);
    EXPECT_EQ(c.action(m.services, m.sync, m.time, u"QSvc"), c.result) << c.label;
    EXPECT_EQ(m.services.closes, c.closes) << c.label;
    EXPECT_EQ(m.services.OpenHandles(), 0u) << c.label;
    // A stop that was not accepted must never lead on to the deletion.
    if (std::string(c.step) == "Control") {
      EXPECT_FALSE(svc.deleted) << c.label;
    }
  }
}

// The state changes between the first status query and the request: started by someone else,
// or stopped by itself. The request then fails for that reason only, and the service is where
// the call wanted it; any other refusal still fails the call.
TEST(ServiceControl, StateChangedBeforeTheRequest) {
  using Action = int (*)(Services&, Sync&, TimeSource&, const char16_t*);
  // The error code alone plays the change of state. With kErrorServiceNotActive the delete goes on
  // and removes the service; with kErrorAccessDenied, from the same starting state, it returns -1
  // and leaves the service in place.
  struct Case {
    const char* label;
    Action action;
    std::uint32_t state;
    const char* step;
    std::uint32_t code;
    int result;
    bool deleted;
  } cases[] = {
      {"start: started meanwhile", StartServiceByName, kServiceStopped, "Start", kErrorServiceAlreadyRunning, 0, false},
      {"start: refused", StartServiceByName, kServiceStopped, "Start", kErrorAccessDenied, -1, false},
      {"stop: stopped meanwhile", StopServiceByName, kServiceRunning, "Control", kErrorServiceNotActive, 0, false},
      {"stop: refused", StopServiceByName, kServiceRunning, "Control", kErrorAccessDenied, -1, false},
      {"delete: stopped meanwhile", DeleteServiceByName, kServiceRunning, "Control", kErrorServiceNotActive, 0, true},
      {"delete: stop refused", DeleteServiceByName, kServiceRunning, "Control", kErrorAccessDenied, -1, false},
  };
  for (const auto& c : cases) {
    Manager m;
    auto& svc = m.services.Add(u"QSvc", c.state);
    m.services.failures.FailNth(c.step, 1, c.code);
    EXPECT_EQ(c.action(m.services, m.sync, m.time, u"QSvc"), c.result) << c.label;
    EXPECT_EQ(svc.deleted, c.deleted) << c.label;
    EXPECT_EQ(m.sync.SleepCalls(), 0u) << c.label;  // nothing to wait for
    EXPECT_EQ(m.services.OpenHandles(), 0u) << c.label;
    EXPECT_EQ(m.services.closes, (std::vector<std::string>{"service", "manager"})) << c.label;
  }
}

TEST(ServiceControl, WaitPausesOnceBeforeItLooks) {
  Manager m;
  // Running is the only status in the script, so the one pause counted below is made even though
  // there is nothing left to wait for.
  m.services.Add(u"QSvc").afterStart = {kRunning};
  EXPECT_EQ(StartServiceByName(m.services, m.sync, m.time, u"QSvc"), 0);
  EXPECT_EQ(m.sync.SleepCalls(), 1u);
  EXPECT_EQ(m.sync.SleptMs(), kServicePauseMinMs);
}

TEST(ServiceExports, NamesAndStack) {
  fake::FakePlatform fp;
  Platform p = fp.platform();
  // This is the plain fake sync, which does not move the clock; the zero only keeps its sleeps
  // from taking real time.
  fp.sync.maxRealSleepMs = 0;
  testing::TestHost host(p, fp.heap);
  auto& svc = fp.services.Add(u"QSvc");
  svc.displayName = u"Quillet Service";

  for (ExportLogic action : {exports::_StartService, exports::_StopService, exports::_DeleteService}) {
    // Call returns what is left on the stack, top first. An empty stack still yields "-1".
    EXPECT_EQ(host.Call(action, {}), (Strings{u"-1"}));
    // The display name does not identify the service. "below" staying in place shows that exactly
    // one argument was taken, even on failure.
    EXPECT_EQ(host.Call(action, {u"Quillet Service", u"below"}), (Strings{u"-1", u"below"}));
    // A 5004-character name that begins with the real one must fail without matching it or
    // disturbing the entry underneath.
    EXPECT_EQ(host.Call(action, {u"QSvc" + std::u16string(5000, u'x'), u"below"}), (Strings{u"-1", u"below"}));
  }
  // The name matches whatever its case. From here the order counts, as each call starts from the
  // state the previous one left.
  EXPECT_EQ(host.Call(exports::_StartService, {u"qsvc", u"below"}), (Strings{u"0", u"below"}));
  EXPECT_EQ(svc.status.currentState, kServiceRunning);
  EXPECT_EQ(host.Call(exports::_StopService, {u"QSvc"}), (Strings{u"0"}));
  EXPECT_EQ(svc.status.currentState, kServiceStopped);
  EXPECT_EQ(host.Call(exports::_DeleteService, {u"QSvc"}), (Strings{u"0"}));
  EXPECT_TRUE(svc.deleted);
  // Once deleted, the service can no longer be found by its name.
  EXPECT_EQ(host.Call(exports::_StartService, {u"QSvc"}), (Strings{u"-1"}));
  // Every stack entry taken or drained must have been freed by now.
  EXPECT_EQ(fp.heap.Live(), 0u);
}

}  // namespace
}  // namespace quillet
