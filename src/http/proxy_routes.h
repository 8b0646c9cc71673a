#pragma once
// How a URL is reached: the one place that decides, for every network export, how the session
// for a URL is opened, from the current user's proxy settings. WinHTTP under Wine ignores a
// proxy set on a request handle and reads a per-scheme list as one server name, so the
// decision names one proxy (or none) and the session is opened with it; on Windows a session
// opened so goes the same way.
//
// - Nothing set, or a stored value whose texts do not all lie inside it, or settings the
//   system cannot read: WinHTTP's default, as the library always did.
// - Automatic detection or an auto-config script: its answer for the URL (asked again with the
//   user's logon when the script's server wants one). When no answer comes, the fixed proxy
//   below, if one is set; else direct.
// - A fixed proxy: the entry for the URL's scheme (or the one for all schemes); direct when
//   the host matches the bypass list or no entry serves the scheme.
// A proxy chosen is never left for a direct connection: when it cannot be reached, the
// exchange fails.
//
// What is kept between requests, while the stored bytes stay the same: the system's reading of
// them (about 20 ms a read under Wine), the script's answer per scheme, host and port, and
// whether detection found nothing. A lookup runs on a thread of its own and is waited for only
// as long as its bound; one that outlasts it is left to end on its own, and while it runs no
// other lookup starts under the same stored bytes (those requests take the no-answer way at
// once). Other bytes get a lookup of their own, up to kMostHangingLookups left running.
#include <cstdint>
#include <string>

#include "platform/proxy_config.h"
#include "platform/sync.h"

namespace quillet {

constexpr int kMostHangingLookups = 4;
constexpr std::size_t kMostKeptAnswers = 256;  // past that the kept answers start afresh

class ProxyRoutes : public ProxyConfig {
 public:
  // `system` and `sync` outlive every lookup thread; the routes themselves may go first.
  ProxyRoutes(ProxySystem& system, Sync& sync);
  ~ProxyRoutes() override;
  ProxyRoutes(const ProxyRoutes&) = delete;
  ProxyRoutes& operator=(const ProxyRoutes&) = delete;
  HttpReach Reach(const std::u16string& url, bool secure, const std::u16string& host, std::uint16_t port,
                  int timeoutMs) override;

  struct State;  // shared with the lookup threads

 private:
  bool AutoConfigAnswer(const std::string& stamp, const UserProxySettings& settings, const std::u16string& url,
                        const std::u16string& key, int timeoutMs, std::u16string& answer);
  SysError LookUp(const std::string& stamp, const std::u16string& url, const AutoProxyQuery& query,
                  std::u16string& proxy);

  ProxySystem& system_;
  Sync& sync_;
  State* state_;  // freed by the last of the routes and their lookup threads
};

// True when the stored settings value holds its three 32-bit words (version, change counter,
// flags) and then the proxy, bypass and auto-config texts, each after its 32-bit length and
// wholly inside the value. What follows them is not looked at.
bool SettingsValueIsWhole(const std::string& bytes);

}  // namespace quillet
