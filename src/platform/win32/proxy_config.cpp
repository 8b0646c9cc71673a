// The current user's proxy settings and auto-config answers, through WinHTTP.
#include "platform/win32/win32_common.h"
#include <winhttp.h>

#include <atomic>
#include <memory>
#include <string>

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

// The last settings read, by the stored value they were read under, and whether automatic
// detection found nothing under them. One per process, shared by every thread that sends.
class Memo {
 public:
  Memo() : lock_(SyncApi().NewCriticalSection()) {}

  // The settings read under `stamp`, when they are the last ones read.
  bool Recall(const std::string& stamp, UserProxySettings& out, SysError& error) {
    ScopedLock hold(*lock_);
    if (!known_ || stamp != stamp_) return false;
    error = error_;
    if (error == 0) out = settings_;
    return true;
  }
  void Keep(const std::string& stamp, const UserProxySettings& settings, SysError error) {
    ScopedLock hold(*lock_);
    known_ = true;
    stamp_ = stamp;
    settings_ = settings;
    error_ = error;
    ++generation_;
    nothingDetected_ = false;
  }
  // The settings' generation, and whether detection already found nothing under it.
  std::uint64_t Generation(bool& nothingDetected) {
    ScopedLock hold(*lock_);
    nothingDetected = nothingDetected_;
    return generation_;
  }
  void NothingDetected(std::uint64_t generation) {
    ScopedLock hold(*lock_);
    if (generation == generation_) nothingDetected_ = true;
  }

 private:
  std::unique_ptr<CriticalSection> lock_;  // guards what follows
  bool known_ = false;
  std::string stamp_;
  UserProxySettings settings_;
  SysError error_ = 0;
  std::uint64_t generation_ = 0;
  bool nothingDetected_ = false;
};

// One lookup on a thread of its own, held by the caller and by that thread; the last to let
// go frees it. A caller that stops waiting counts it in `abandoned` until the thread ends.
struct Lookup {
  std::u16string url;
  AutoProxyQuery query;
  std::unique_ptr<Event> done;
  SysError error = kErrorHttpTimeout;
  std::u16string proxy;
  std::atomic<int> holders{2};
  std::atomic<bool> gaveUp{false};
  std::atomic<int>* abandoned = nullptr;
  Memo* memo = nullptr;
  std::uint64_t generation = 0;  // of the settings the lookup was asked under
};

// The caller lets go once it has the answer, or when it stops waiting (`gaveUp`).
void CallerLetsGo(Lookup* lookup, bool gaveUp) {
  if (gaveUp) {
    ++*lookup->abandoned;
    lookup->gaveUp = true;
  }
  if (--lookup->holders != 0) return;
  if (gaveUp) --*lookup->abandoned;  // the thread ended meanwhile
  delete lookup;
}

void ThreadLetsGo(Lookup* lookup) {
  if (--lookup->holders != 0) return;
  if (lookup->gaveUp) --*lookup->abandoned;
  delete lookup;
}

void RunLookup(void* arg) {
  auto* lookup = static_cast<Lookup*>(arg);
  try {
    lookup->error = Resolve(lookup->url, lookup->query, lookup->proxy);
    bool detectOnly = lookup->query.detect && lookup->query.configUrl.empty();
    if (detectOnly && lookup->error == kErrorHttpAutodetectionFailed) lookup->memo->NothingDetected(lookup->generation);
  } catch (...) {
    lookup->error = kErrorNotEnoughMemory;  // nothing may leave a thread procedure
  }
  lookup->done->Set();
  ThreadLetsGo(lookup);
}

constexpr std::uint32_t kDefaultLookupMs = 30000;  // WinHTTP's own receive bound
constexpr std::uint32_t kLookupStackBytes = 1 << 20;  // the script engine runs on it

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

struct KeyPolicy {
  using Handle = HKEY;
  static HKEY Invalid() { return nullptr; }
  void Close(HKEY key) const { RegCloseKey(key); }
};

// The bytes of the value the proxy dialog stores the settings in (empty when there is none):
// cheap to read, and it changes whenever the settings do.
std::string StoredSettings() {
  const wchar_t* path = L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\Connections";
  Owned<KeyPolicy> key;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, path, 0, KEY_QUERY_VALUE, key.out()) != ERROR_SUCCESS) return std::string();
  for (int tries = 0; tries < 3; ++tries) {
    DWORD size = 0;
    if (RegQueryValueExW(key.get(), L"DefaultConnectionSettings", nullptr, nullptr, nullptr, &size) != ERROR_SUCCESS) {
      return std::string();
    }
    std::string bytes(size, '\0');
    LONG rc = RegQueryValueExW(key.get(), L"DefaultConnectionSettings", nullptr, nullptr,
                               reinterpret_cast<BYTE*>(&bytes[0]), &size);
    if (rc == ERROR_SUCCESS) {
      bytes.resize(size < bytes.size() ? size : bytes.size());
      return bytes;
    }
    if (rc != ERROR_MORE_DATA) return std::string();  // else it grew meanwhile: again
  }
  return std::string();
}

class WinProxyConfig : public ProxyConfig {
 public:
  // Nothing stored is no settings, as Windows answers; Wine's call would report automatic
  // detection instead. The call costs about 20 ms under Wine (1000 reports took 20 s instead
  // of 2), so its answer is kept while the stored value stays the same.
  SysError CurrentUser(UserProxySettings& out) override {
    std::string stamp = StoredSettings();
    if (stamp.empty()) return kErrorFileNotFound;
    SysError error = 0;
    if (memo_.Recall(stamp, out, error)) return error;
    UserProxySettings fresh;
    error = ReadCurrentUser(fresh);
    memo_.Keep(stamp, fresh, error);
    if (error == 0) out = fresh;
    return error;
  }

  // Wine's client fetches the script without the session's time-outs, so a script server that
  // never answers would hold the export for as long as it likes: the lookup runs on a thread
  // of its own and is waited for only as long as the bound. Detection that found nothing is
  // not tried again until the settings change.
  SysError ProxyForUrl(const std::u16string& url, const AutoProxyQuery& query, std::u16string& proxy) override {
    bool nothingDetected = false;
    std::uint64_t generation = memo_.Generation(nothingDetected);
    if (nothingDetected && query.detect && query.configUrl.empty()) return kErrorHttpAutodetectionFailed;
    if (abandoned_.load() > 0) return kErrorHttpTimeout;  // the last one still hangs: no second
    std::unique_ptr<Lookup> lookup(new Lookup);
    lookup->url = url;
    lookup->query = query;
    lookup->abandoned = &abandoned_;
    lookup->memo = &memo_;
    lookup->generation = generation;
    lookup->done = SyncApi().NewEvent(true, false);
    if (lookup->done == nullptr) return Resolve(url, query, proxy);
    std::unique_ptr<Thread> thread = SyncApi().StartThreadWithStack(RunLookup, lookup.get(), kLookupStackBytes);
    if (thread == nullptr) return Resolve(url, query, proxy);
    Lookup* running = lookup.release();  // held by this call and by the thread now
    std::uint32_t bound = query.timeoutMs > 0 ? static_cast<std::uint32_t>(query.timeoutMs) : kDefaultLookupMs;
    bool answered = running->done->Wait(bound) == kWaitObject0;
    SysError error = kErrorHttpTimeout;
    if (answered) {
      error = running->error;
      try {
        proxy = running->proxy;
      } catch (...) {
        error = kErrorNotEnoughMemory;
      }
    }
    CallerLetsGo(running, !answered);
    return error;
  }

 private:
  Memo memo_;
  std::atomic<int> abandoned_{0};
};

}  // namespace

ProxyConfig& ProxyConfigApi() {
  static WinProxyConfig config;
  return config;
}

}  // namespace quillet::win32
