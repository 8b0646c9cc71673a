#pragma once
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "http/proxy_routes.h"
#include "platform/fake/failures.h"
#include "platform/fake/fake_sync.h"
#include "platform/proxy_config.h"

namespace quillet::fake {

// The stored settings value in memory, the system's reading of it, and scripted auto-config
// answers by URL. Until a value is set, StoredSettings fails with ERROR_FILE_NOT_FOUND, as when
// the user has none. CurrentUser reads the value as the system does, trusting every length in
// it: one that runs past the value stops the test program, as Wine's reader faults. ProxyForUrl
// answers from `Answer` (a URL without one fails with `noAnswer`), records each query, and
// blocks while its URL is held. Steps "StoredSettings", "CurrentUser" and "ProxyForUrl" can be
// made to fail. Safe to use from several threads.
class FakeProxySystem : public ProxySystem {
 public:
  SysError StoredSettings(std::string& bytes) override;
  SysError CurrentUser(UserProxySettings& out) override;
  SysError ProxyForUrl(const std::u16string& url, const AutoProxyQuery& query, std::u16string& proxy) override;

  // Stores the value the proxy dialog writes for `settings` (its change counter raised, so the
  // bytes differ from the last ones even when the settings do not).
  void Set(const UserProxySettings& settings);
  void SetBytes(const std::string& bytes);
  void Answer(const std::u16string& url, const std::u16string& proxy);  // "" answers direct
  // Lookups of `url` wait (at most 10 s) until ReleaseLookups.
  void HoldLookups(const std::u16string& url);
  void ReleaseLookups();
  std::vector<AutoProxyQuery> Queries();
  int Reads();  // CurrentUser calls

  SysError noAnswer = kErrorHttpAutodetectionFailed;
  FailureScript failures{"StoredSettings", "CurrentUser", "ProxyForUrl"};  // set up before the calls start

 private:
  std::mutex lock_;
  std::condition_variable released_;
  bool present_ = false;
  std::string bytes_;
  std::uint32_t counter_ = 0;
  std::set<std::u16string> held_;
  std::map<std::u16string, std::u16string> answers_;
  std::vector<AutoProxyQuery> queries_;
  int reads_ = 0;
};

// The library's routes over a fake system and threads of their own: what a test hands to an
// exchange. `system` and `sync` are there to script and watch.
class FakeProxyConfig : public ProxyConfig {
 public:
  HttpReach Reach(const std::u16string& url, bool secure, const std::u16string& host, std::uint16_t port,
                  int timeoutMs) override {
    return routes_.Reach(url, secure, host, port, timeoutMs);
  }

  FakeProxySystem system;
  FakeSync sync;  // joins the lookup threads before the system goes

 private:
  ProxyRoutes routes_{system, sync};
};

// The DefaultConnectionSettings bytes for `settings`, as the proxy dialog writes them.
std::string StoredSettingsBytes(const UserProxySettings& settings, std::uint32_t counter = 1);

}  // namespace quillet::fake
