#include "http/proxy_routes.h"

#include <algorithm>
#include <map>
#include <vector>

#include "frame/text.h"
#include "http/reach.h"

namespace quillet {

struct ProxyRoutes::State {
  std::unique_ptr<CriticalSection> lock;  // guards what follows; null when it could not be made
  bool known = false;
  std::string stamp;  // the stored bytes the rest was learnt under
  UserProxySettings settings;
  SysError readError = 0;
  bool nothingDetected = false;
  std::map<std::u16string, std::u16string> answers;  // by scheme, host and port
  std::vector<std::string> hanging;  // the stored bytes of each lookup left running
};

namespace {

constexpr std::uint32_t kDefaultLookupMs = 30000;     // WinHTTP's own receive bound
constexpr std::uint32_t kLookupStackBytes = 1 << 20;  // the script engine runs on it

// One lookup, held by its caller and by its thread.
struct Lookup {
  ProxySystem* system = nullptr;
  std::shared_ptr<ProxyRoutes::State> state;
  std::string stamp;
  std::u16string url;
  AutoProxyQuery query;
  std::unique_ptr<Event> done;
  // Under the state's lock:
  bool finished = false;
  bool abandoned = false;  // the caller stopped waiting: counted in the state's `hanging`
  SysError error = kErrorHttpTimeout;
  std::u16string proxy;
};

bool DetectOnly(const AutoProxyQuery& query) { return query.detect && query.configUrl.empty(); }

void RunLookup(void* arg) {
  std::shared_ptr<Lookup> lookup = std::move(*static_cast<std::shared_ptr<Lookup>*>(arg));
  delete static_cast<std::shared_ptr<Lookup>*>(arg);
  std::u16string proxy;
  SysError error = 0;
  try {
    error = lookup->system->ProxyForUrl(lookup->url, lookup->query, proxy);
  } catch (...) {
    error = kErrorNotEnoughMemory;  // nothing may leave a thread procedure
  }
  ProxyRoutes::State& state = *lookup->state;
  {
    ScopedLock hold(*state.lock);
    lookup->finished = true;
    lookup->error = error;
    lookup->proxy.swap(proxy);
    if (lookup->abandoned) {
      auto it = std::find(state.hanging.begin(), state.hanging.end(), lookup->stamp);
      if (it != state.hanging.end()) state.hanging.erase(it);
    }
    if (DetectOnly(lookup->query) && error == kErrorHttpAutodetectionFailed && state.known &&
        state.stamp == lookup->stamp) {
      state.nothingDetected = true;
    }
  }
  lookup->done->Set();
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

ProxyRoutes::ProxyRoutes(ProxySystem& system, Sync& sync)
    : system_(system), sync_(sync), state_(std::make_shared<State>()) {
  state_->lock = sync.NewCriticalSection();
}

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
    for (char c : std::to_string(port)) key += static_cast<char16_t>(c);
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
      auto kept = state.answers.find(key);
      if (kept != state.answers.end()) {
        answer = kept->second;
        return true;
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
    state.answers[key] = answer;
  }
  return true;
}

// Wine's client fetches the script without the session's time-outs, and a script may loop for
// ever, so the lookup runs on a thread of its own and is waited for only as long as the bound.
SysError ProxyRoutes::LookUp(const std::string& stamp, const std::u16string& url, const AutoProxyQuery& query,
                             std::u16string& proxy) {
  CriticalSection& lock = *state_->lock;
  auto lookup = std::make_shared<Lookup>();
  {
    ScopedLock hold(lock);
    const auto& hanging = state_->hanging;
    if (hanging.size() >= static_cast<std::size_t>(kMostHangingLookups) ||
        std::find(hanging.begin(), hanging.end(), stamp) != hanging.end()) {
      return kErrorHttpTimeout;  // one of these settings still hangs: no second
    }
  }
  lookup->system = &system_;
  lookup->state = state_;
  lookup->stamp = stamp;
  lookup->url = url;
  lookup->query = query;
  lookup->done = sync_.NewEvent(true, false);
  if (lookup->done == nullptr) return system_.ProxyForUrl(url, query, proxy);
  auto* held = new std::shared_ptr<Lookup>(lookup);  // the thread's hold, which it frees
  std::unique_ptr<Thread> thread = sync_.StartThreadWithStack(RunLookup, held, kLookupStackBytes);
  if (thread == nullptr) {
    delete held;
    return system_.ProxyForUrl(url, query, proxy);
  }
  std::uint32_t bound = query.timeoutMs > 0 ? static_cast<std::uint32_t>(query.timeoutMs) : kDefaultLookupMs;
  lookup->done->Wait(bound);
  ScopedLock hold(lock);
  if (!lookup->finished) {
    state_->hanging.push_back(stamp);
    lookup->abandoned = true;
    return kErrorHttpTimeout;
  }
  proxy = lookup->proxy;
  return lookup->error;
}

}  // namespace quillet
