#include "http/proxy_routes.h"

#include <atomic>
#include <memory>
#include <vector>

#include "frame/text.h"
#include "http/reach.h"

namespace quillet {

struct ProxyRoutes::State {
  std::atomic<int> holders{1};  // the routes, and each lookup thread still running
  std::unique_ptr<CriticalSection> lock;  // guards what follows; null when it could not be made
  bool known = false;
  std::string stamp;  // the stored bytes the rest was learnt under
  UserProxySettings settings;
  SysError readError = 0;
  bool nothingDetected = false;
  struct Kept {
    std::u16string key;  // scheme, host and port
    std::u16string proxy;
  };
  std::vector<Kept> answers;
  std::vector<std::string> hanging;  // the stored bytes of each lookup left running
};

namespace {

constexpr std::uint32_t kDefaultLookupMs = 30000;     // WinHTTP's own receive bound
constexpr std::uint32_t kLookupStackBytes = 1 << 20;  // the script engine runs on it

void Release(ProxyRoutes::State* state) {
  if (--state->holders == 0) delete state;
}

// One lookup, held by its caller and by its thread; the last to let go frees it.
struct Lookup {
  ProxyRoutes::State* state = nullptr;
  ProxySystem* system = nullptr;
  std::string stamp;
  std::u16string url;
  AutoProxyQuery query;
  std::unique_ptr<Event> done;
  std::atomic<int> holders{2};
  // Under the state's lock:
  bool finished = false;
  bool abandoned = false;  // the caller stopped waiting: counted in the state's `hanging`
  SysError error = kErrorHttpTimeout;
  std::u16string proxy;
};

void LetGo(Lookup* lookup) {
  if (--lookup->holders == 0) delete lookup;
}

// The caller's hold, let go on every way out.
struct CallerHold {
  Lookup* lookup;
  ~CallerHold() { LetGo(lookup); }
};

bool DetectOnly(const AutoProxyQuery& query) { return query.detect && query.configUrl.empty(); }

void Forget(std::vector<std::string>& hanging, const std::string& stamp) {
  for (auto it = hanging.begin(); it != hanging.end(); ++it) {
    if (*it == stamp) {
      hanging.erase(it);
      return;
    }
  }
}

bool Holds(const std::vector<std::string>& hanging, const std::string& stamp) {
  for (const auto& held : hanging) {
    if (held == stamp) return true;
  }
  return false;
}

void RunLookup(void* arg) {
  auto* lookup = static_cast<Lookup*>(arg);
  std::u16string proxy;
  SysError error = 0;
  try {
    error = lookup->system->ProxyForUrl(lookup->url, lookup->query, proxy);
  } catch (...) {
    error = kErrorNotEnoughMemory;  // nothing may leave a thread procedure
  }
  ProxyRoutes::State* state = lookup->state;
  {
    ScopedLock hold(*state->lock);
    lookup->finished = true;
    lookup->error = error;
    lookup->proxy.swap(proxy);
    if (lookup->abandoned) Forget(state->hanging, lookup->stamp);
    if (DetectOnly(lookup->query) && error == kErrorHttpAutodetectionFailed && state->known &&
        state->stamp == lookup->stamp) {
      state->nothingDetected = true;
    }
  }
  lookup->done->Set();
  LetGo(lookup);
  Release(state);
}

HttpReach Through(const std::u16string& server) {
  HttpReach reach;
  reach.accessType = server.empty() ? kAccessNoProxy : kAccessNamedProxy;
  reach.proxy = server;
  return reach;
}

std::uint32_t Word(const std::string& bytes, std::size_t at) {
  std::uint32_t w = 0;
  for (int i = 3; i >= 0; --i) w = (w << 8) | static_cast<unsigned char>(bytes[at + i]);
  return w;
}

}  // namespace

bool SettingsValueIsWhole(const std::string& bytes) {
  std::size_t at = 12;
  if (bytes.size() < at) return false;
  for (int text = 0; text < 3; ++text) {
    if (bytes.size() - at < 4) return false;
    std::uint32_t length = Word(bytes, at);
    at += 4;
    if (length > bytes.size() - at) return false;
    at += length;
  }
  return true;
}

ProxyRoutes::ProxyRoutes(ProxySystem& system, Sync& sync) : system_(system), sync_(sync), state_(new State) {
  state_->lock = sync.NewCriticalSection();
}

ProxyRoutes::~ProxyRoutes() { Release(state_); }

HttpReach ProxyRoutes::Reach(const std::u16string& url, bool secure, const std::u16string& host,
                             std::uint16_t port, int timeoutMs) {
  std::string stamp;
  if (system_.StoredSettings(stamp) != 0 || !SettingsValueIsWhole(stamp)) return HttpReach();
  CriticalSection* lock = state_->lock.get();
  if (lock == nullptr) return HttpReach();
  State& state = *state_;
  UserProxySettings settings;
  SysError error = 0;
  bool recalled = false;
  {
    ScopedLock hold(*lock);
    if (state.known && state.stamp == stamp) {
      recalled = true;
      error = state.readError;
      settings = state.settings;
    }
  }
  if (!recalled) {
    error = system_.CurrentUser(settings);
    ScopedLock hold(*lock);
    state.known = true;
    state.stamp = stamp;
    state.settings = settings;
    state.readError = error;
    state.nothingDetected = false;
    state.answers.clear();
  }
  if (error != 0) return HttpReach();
  bool automatic = settings.autoDetect || !settings.autoConfigUrl.empty();
  if (!automatic && settings.proxy.empty()) return HttpReach();
  if (automatic) {
    std::u16string key = secure ? u"https://" : u"http://";
    for (char16_t c : host) key += AsciiLower(c);
    key += u':';
    char16_t digits[5];
    int n = 0;
    do digits[n++] = static_cast<char16_t>(u'0' + port % 10); while ((port /= 10) != 0 && n < 5);
    while (n > 0) key += digits[--n];
    std::u16string answer;
    if (AutoConfigAnswer(stamp, settings, url, key, timeoutMs, answer)) return Through(ProxyForScheme(answer, secure));
  }
  if (settings.proxy.empty() || BypassesProxy(settings.bypass, secure, host, port)) return Through(std::u16string());
  return Through(ProxyForScheme(settings.proxy, secure));
}

bool ProxyRoutes::AutoConfigAnswer(const std::string& stamp, const UserProxySettings& settings,
                                   const std::u16string& url, const std::u16string& key, int timeoutMs,
                                   std::u16string& answer) {
  AutoProxyQuery query;
  query.detect = settings.autoDetect;
  query.configUrl = settings.autoConfigUrl;
  query.timeoutMs = timeoutMs;
  State& state = *state_;
  {
    ScopedLock hold(*state.lock);
    if (state.stamp == stamp) {
      for (const auto& kept : state.answers) {
        if (kept.key == key) {
          answer = kept.proxy;
          return true;
        }
      }
      if (DetectOnly(query) && state.nothingDetected) return false;
    }
  }
  SysError e = LookUp(stamp, url, query, answer);
  if (e == kErrorHttpLoginFailure) {
    // The script's server wants a logon: asked once more with the user's own.
    query.autoLogon = true;
    answer.clear();
    e = LookUp(stamp, url, query, answer);
  }
  if (e != 0) return false;
  ScopedLock hold(*state.lock);
  if (state.stamp == stamp) {
    if (state.answers.size() >= kMostKeptAnswers) state.answers.clear();
    state.answers.push_back({key, answer});
  }
  return true;
}

// Wine's client fetches the script without the session's time-outs, and a script may loop for
// ever, so the lookup runs on a thread of its own and is waited for only as long as the bound.
SysError ProxyRoutes::LookUp(const std::string& stamp, const std::u16string& url, const AutoProxyQuery& query,
                             std::u16string& proxy) {
  CriticalSection& lock = *state_->lock;
  {
    ScopedLock hold(lock);
    const auto& hanging = state_->hanging;
    if (hanging.size() >= static_cast<std::size_t>(kMostHangingLookups) || Holds(hanging, stamp)) {
      return kErrorHttpTimeout;  // one of these settings still hangs: no second
    }
  }
  std::unique_ptr<Lookup> made(new Lookup);
  made->state = state_;
  made->system = &system_;
  made->stamp = stamp;
  made->url = url;
  made->query = query;
  made->done = sync_.NewEvent(true, false);
  if (made->done == nullptr) return system_.ProxyForUrl(url, query, proxy);
  ++state_->holders;  // the thread's
  std::unique_ptr<Thread> thread = sync_.StartThreadWithStack(RunLookup, made.get(), kLookupStackBytes);
  if (thread == nullptr) {
    --state_->holders;
    return system_.ProxyForUrl(url, query, proxy);
  }
  CallerHold held{made.release()};  // held by the thread too now
  Lookup& lookup = *held.lookup;
  std::uint32_t bound = query.timeoutMs > 0 ? static_cast<std::uint32_t>(query.timeoutMs) : kDefaultLookupMs;
  lookup.done->Wait(bound);
  ScopedLock hold(lock);
  if (!lookup.finished) {
    state_->hanging.push_back(stamp);
    lookup.abandoned = true;
    return kErrorHttpTimeout;
  }
  proxy = lookup.proxy;
  return lookup.error;
}

}  // namespace quillet
