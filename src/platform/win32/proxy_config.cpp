// The current user's proxy settings and auto-config answers, through WinHTTP.
#include "platform/win32/win32_common.h"
#include <winhttp.h>

#include "platform/win32/win32_platform.h"

namespace quillet::win32 {
namespace {

// Strings WinHTTP hands over for the caller to free with GlobalFree.
struct GlobalTextPolicy {
  using Handle = LPWSTR;
  static LPWSTR Invalid() { return nullptr; }
  void Close(LPWSTR text) const { GlobalFree(text); }
};
using OwnedGlobalText = Owned<GlobalTextPolicy>;

struct SessionPolicy {
  using Handle = HINTERNET;
  static HINTERNET Invalid() { return nullptr; }
  void Close(HINTERNET h) const { WinHttpCloseHandle(h); }
};

std::u16string Text(const OwnedGlobalText& text) { return text ? std::u16string(U16(text.get())) : std::u16string(); }

class WinProxyConfig : public ProxyConfig {
 public:
  SysError CurrentUser(UserProxySettings& out) override {
    WINHTTP_CURRENT_USER_IE_PROXY_CONFIG config = {};
    BOOL ok = WinHttpGetIEProxyConfigForCurrentUser(&config);
    SysError error = ok ? 0 : GetLastError();
    // Owned at once, so a failing copy below still frees them.
    OwnedGlobalText configUrl(config.lpszAutoConfigUrl), proxy(config.lpszProxy), bypass(config.lpszProxyBypass);
    if (!ok) return error != 0 ? error : kErrorHttpInternal;
    out.autoDetect = config.fAutoDetect != FALSE;
    out.autoConfigUrl = Text(configUrl);
    out.proxy = Text(proxy);
    out.bypass = Text(bypass);
    return 0;
  }

  SysError ProxyForUrl(const std::u16string& url, const AutoProxyQuery& query, std::u16string& proxy) override {
    // The lookup's own session goes direct: the script is fetched from where the settings say.
    Owned<SessionPolicy> session(
        WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
    if (!session) return Failure();
    if (query.timeoutMs > 0) {
      int t = query.timeoutMs;
      if (!WinHttpSetTimeouts(session.get(), t, t, t, t)) return Failure();
    }
    WINHTTP_AUTOPROXY_OPTIONS options = {};
    if (query.detect) {
      options.dwFlags |= WINHTTP_AUTOPROXY_AUTO_DETECT;
      options.dwAutoDetectFlags = WINHTTP_AUTO_DETECT_TYPE_DHCP | WINHTTP_AUTO_DETECT_TYPE_DNS_A;
    }
    if (!query.configUrl.empty()) {
      options.dwFlags |= WINHTTP_AUTOPROXY_CONFIG_URL;
      options.lpszAutoConfigUrl = W(query.configUrl.c_str());
    }
    options.fAutoLogonIfChallenged = query.autoLogon ? TRUE : FALSE;
    WINHTTP_PROXY_INFO info = {};
    BOOL ok = WinHttpGetProxyForUrl(session.get(), W(url.c_str()), &options, &info);
    SysError error = ok ? 0 : GetLastError();
    OwnedGlobalText server(info.lpszProxy), bypass(info.lpszProxyBypass);
    if (!ok) return error != 0 ? error : kErrorHttpInternal;
    proxy = info.dwAccessType == WINHTTP_ACCESS_TYPE_NAMED_PROXY ? Text(server) : std::u16string();
    return 0;
  }

 private:
  static SysError Failure() {
    SysError error = GetLastError();
    return error != 0 ? error : kErrorHttpInternal;
  }
};

}  // namespace

ProxyConfig& ProxyConfigApi() {
  static WinProxyConfig config;
  return config;
}

}  // namespace quillet::win32
