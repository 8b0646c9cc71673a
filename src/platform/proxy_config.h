#pragma once
// The current user's proxy settings, as the system's proxy dialog keeps them, and what an
// auto-config script or automatic detection answers for one URL. Results are Win32 error
// codes (0 = success).
#include <cstdint>
#include <string>

#include "platform/errors.h"
#include "platform/http.h"

namespace quillet {

struct UserProxySettings {
  bool autoDetect = false;
  std::u16string autoConfigUrl;  // empty: none
  std::u16string proxy;          // "host:port", or per scheme: "http=a:1;https=b:2"; empty: none
  std::u16string bypass;         // host patterns joined by ";", "<local>" for names without a dot
};

// What an auto-config lookup is asked to do.
struct AutoProxyQuery {
  bool detect = false;        // find the script by automatic detection
  std::u16string configUrl;   // or fetch it from here (empty: none)
  bool autoLogon = false;     // answer an authentication challenge with the user's logon
  int timeoutMs = 0;          // bounds the lookup's own session (0: WinHTTP's own)
};

// The system calls behind the settings, each on the calling thread and without memory of its
// own.
class ProxySystem {
 public:
  virtual ~ProxySystem() = default;
  // The bytes of the value the proxy dialog stores the settings in
  // (HKCU\...\Internet Settings\Connections\DefaultConnectionSettings); kErrorFileNotFound
  // when there is none. Cheap, and it changes whenever the settings do.
  virtual SysError StoredSettings(std::string& bytes) = 0;
  // WinHttpGetIEProxyConfigForCurrentUser: the system's reading of that value. It trusts the
  // value's lengths (Wine's faults on one that runs past its end): hand it only a value whose
  // every text lies inside it.
  virtual SysError CurrentUser(UserProxySettings& out) = 0;
  // WinHttpGetProxyForUrl in a session of its own, for as long as it takes: `proxy` is the
  // answer's proxy list, empty when the answer is to go direct.
  virtual SysError ProxyForUrl(const std::u16string& url, const AutoProxyQuery& query, std::u16string& proxy) = 0;
};

// How every network export's session reaches a URL (http/proxy_routes.h decides it).
class ProxyConfig {
 public:
  virtual ~ProxyConfig() = default;
  // For the URL with its scheme (`secure`: https), host and port; `timeoutMs` bounds an
  // auto-config lookup (0: 30 s).
  virtual HttpReach Reach(const std::u16string& url, bool secure, const std::u16string& host, std::uint16_t port,
                          int timeoutMs) = 0;
};

}  // namespace quillet
