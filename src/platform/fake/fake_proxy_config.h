#pragma once
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/fake/failures.h"
#include "platform/proxy_config.h"

namespace quillet::fake {

// The current user's proxy settings in memory, and scripted auto-config answers by URL.
// Unless `settings` is set, CurrentUser fails with ERROR_FILE_NOT_FOUND, as the system does
// when the user has none. ProxyForUrl answers from `answers` (a URL without one fails with
// `noAnswer`) and records each query. Steps "CurrentUser" and "ProxyForUrl" can be made to
// fail. Safe to use from several threads.
class FakeProxyConfig : public ProxyConfig {
 public:
  SysError CurrentUser(UserProxySettings& out) override;
  SysError ProxyForUrl(const std::u16string& url, const AutoProxyQuery& query, std::u16string& proxy) override;

  void Set(const UserProxySettings& settings);
  void Answer(const std::u16string& url, const std::u16string& proxy);  // "" answers direct
  std::vector<AutoProxyQuery> Queries();

  SysError noAnswer = kErrorHttpAutodetectionFailed;
  FailureScript failures{"CurrentUser", "ProxyForUrl"};  // set up before the calls start

 private:
  std::mutex lock_;
  bool present_ = false;
  UserProxySettings settings_;
  std::map<std::u16string, std::u16string> answers_;
  std::vector<AutoProxyQuery> queries_;
};

}  // namespace quillet::fake
