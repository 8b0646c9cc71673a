/*
 * Serves proxy settings and per-URL answers from memory, with each method holding the one mutex
 * throughout and a scripted failure taking precedence over stored data.
 */
#include "platform/fake/fake_proxy_config.h"

namespace quillet::fake {

SysError FakeProxyConfig::CurrentUser(UserProxySettings& out) {
  std::lock_guard<std::mutex> hold(lock_);
  std::uint32_t code = 0;
  if (failures.Fails("CurrentUser", code)) return code;
  if (!present_) return kErrorFileNotFound;
  out = settings_;
  return 0;
}

SysError FakeProxyConfig::ProxyForUrl(const std::u16string& url, const AutoProxyQuery& query,
                                      std::u16string& proxy) {
  std::lock_guard<std::mutex> hold(lock_);
  // Recorded first, so failed and unanswered lookups show up in Queries() too.
  queries_.push_back(query);
  std::uint32_t code = 0;
  if (failures.Fails("ProxyForUrl", code)) return code;
  // The whole URL must match exactly. An empty stored answer still counts as found and succeeds.
  auto it = answers_.find(url);
  if (it == answers_.end()) return noAnswer;
  proxy = it->second;
  return 0;
}

void FakeProxyConfig::Set(const UserProxySettings& settings) {
  std::lock_guard<std::mutex> hold(lock_);
  present_ = true;
  settings_ = settings;
}

void FakeProxyConfig::Answer(const std::u16string& url, const std::u16string& proxy) {
  std::lock_guard<std::mutex> hold(lock_);
  answers_[url] = proxy;
}

std::vector<AutoProxyQuery> FakeProxyConfig::Queries() {
  std::lock_guard<std::mutex> hold(lock_);
  return queries_;
}

}  // namespace quillet::fake
