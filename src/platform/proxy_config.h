#pragma once
// The current user's proxy settings, as the system's proxy dialog keeps them, and what an
// auto-config script or automatic detection answers for one URL. Results are Win32 error
// codes (0 = success).
#include <string>

#include "platform/errors.h"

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
  int timeoutMs = 0;          // bounds the lookup (0: 30 s)
};

class ProxyConfig {
 public:
  virtual ~ProxyConfig() = default;
  // WinHttpGetIEProxyConfigForCurrentUser.
  virtual SysError CurrentUser(UserProxySettings& out) = 0;
  // WinHttpGetProxyForUrl, in a session of its own: `proxy` is the answer's proxy list, empty
  // when the answer is to go direct. A lookup that outlasts its bound is left to end on its
  // own and the call fails with kErrorHttpTimeout; while such a lookup still runs, every call
  // fails so at once.
  virtual SysError ProxyForUrl(const std::u16string& url, const AutoProxyQuery& query, std::u16string& proxy) = 0;
};

}  // namespace quillet
