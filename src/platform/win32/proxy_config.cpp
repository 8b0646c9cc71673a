// The current user's proxy settings and auto-config answers, through WinHTTP and the registry.
#include "platform/win32/win32_common.h"
#include <winhttp.h>

#include <atomic>
#include <cstdint>
#include <string>

#include "http/proxy_routes.h"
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

SysError Failure() {
  SysError error = GetLastError();
  return error != 0 ? error : kErrorHttpInternal;
}

// WinHttpGetProxyForUrl in a session of its own, on the calling thread.
SysError Resolve(const std::u16string& url, const AutoProxyQuery& query, std::u16string& proxy) {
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

// What WinHttpGetIEProxyConfigForCurrentUser gives, as the settings' owner copies it.
SysError ReadCurrentUser(UserProxySettings& out) {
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

const wchar_t kConnectionsKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\Connections";
const wchar_t kSettingsValue[] = L"DefaultConnectionSettings";

struct KeyPolicy {
  using Handle = HKEY;
  static HKEY Invalid() { return nullptr; }
  void Close(HKEY key) const { RegCloseKey(key); }
};

// The value's bytes through `key`, into a buffer of `expected` bytes first.
LONG ReadValue(HKEY key, std::atomic<std::uint32_t>& expected, std::string& bytes) {
  for (int tries = 0; tries < 4; ++tries) {
    std::string got(expected.load(), '\0');
    DWORD size = static_cast<DWORD>(got.size());
    LONG rc = RegQueryValueExW(key, kSettingsValue, nullptr, nullptr, reinterpret_cast<BYTE*>(&got[0]), &size);
    if (rc == ERROR_SUCCESS) {
      got.resize(size < got.size() ? size : got.size());
      bytes.swap(got);
      return rc;
    }
    if (rc != ERROR_MORE_DATA) return rc;
    expected = size;  // it is larger (or grew meanwhile): again
  }
  return ERROR_FILE_NOT_FOUND;
}

class WinProxySystem : public ProxySystem {
 public:
  // Read for every request, so the key stays open for the process (one call instead of three)
  // and the value is read into a buffer of the size it had last time. Once the key was
  // deleted, that handle names nothing: each read then opens the key afresh.
  SysError StoredSettings(std::string& bytes) override {
    LONG rc = ERROR_KEY_DELETED;
    if (HKEY key = KeptKey()) rc = ReadValue(key, expected_, bytes);
    if (rc == ERROR_KEY_DELETED) {
      Owned<KeyPolicy> fresh;
      if (RegOpenKeyExW(HKEY_CURRENT_USER, kConnectionsKey, 0, KEY_QUERY_VALUE, fresh.out()) != ERROR_SUCCESS) {
        return kErrorFileNotFound;
      }
      rc = ReadValue(fresh.get(), expected_, bytes);
    }
    return rc == ERROR_SUCCESS ? 0 : kErrorFileNotFound;
  }

  // Nothing stored is no settings, as Windows answers; Wine's call would report automatic
  // detection instead.
  SysError CurrentUser(UserProxySettings& out) override { return ReadCurrentUser(out); }

  SysError ProxyForUrl(const std::u16string& url, const AutoProxyQuery& query, std::u16string& proxy) override {
    return Resolve(url, query, proxy);
  }

 private:
  // The key kept open, opened by whichever thread comes first; null while it does not exist.
  HKEY KeptKey() {
    if (HKEY key = key_.get()) return key;
    Owned<KeyPolicy> opened;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, kConnectionsKey, 0, KEY_QUERY_VALUE, opened.out()) != ERROR_SUCCESS) {
      return nullptr;
    }
    return key_.Keep(std::move(opened));
  }

  // One handle for the process, set once.
  class OnceKey {
   public:
    ~OnceKey() {
      if (HKEY key = key_.load()) RegCloseKey(key);
    }
    HKEY get() const { return key_.load(); }
    HKEY Keep(Owned<KeyPolicy> opened) {
      HKEY none = nullptr;
      if (key_.compare_exchange_strong(none, opened.get())) return opened.release();
      return none;  // another thread kept one first; ours closes
    }

   private:
    std::atomic<HKEY> key_{nullptr};
  };

  OnceKey key_;
  std::atomic<std::uint32_t> expected_{1024};
};

}  // namespace

ProxyConfig& ProxyConfigApi() {
  static WinProxySystem system;
  static ProxyRoutes routes(system, SyncApi());
  return routes;
}

}  // namespace quillet::win32
