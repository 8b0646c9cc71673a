#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "frame/exports.h"
#include "http/download_slot.h"
#include "http/proxy_routes.h"
#include "http/reach.h"
#include "http/request.h"
#include "script_threads.h"
#include "platform/fake/fake_platform.h"
#include "support/test_host.h"
#include "stats/report_delivery.h"

namespace quillet {
namespace {

// Keeps only the low byte of each unit, which is enough for the plain ASCII texts printed when a
// check fails.
std::string Narrow(const std::u16string& s) { return std::string(s.begin(), s.end()); }

TEST(ProxyForScheme, PicksTheSchemesEntryElseTheCommonOne) {
  struct Case {
    std::u16string list;
    // True asks for the https entry, false for the http one.
    bool secure;
    std::u16string server;
  } cases[] = {
      {u"a:1", false, u"a:1"},
      {u"a:1", true, u"a:1"},
      {u"http=a:1;https=b:2", false, u"a:1"},
      {u"http=a:1;https=b:2", true, u"b:2"},
      {u"HTTPS=b:2 ; http=a:1", true, u"b:2"},
      {u"https=b:2;c:3", false, u"c:3"},
      {u"ftp=f:21;socks=s:1080", false, u""},  // nothing for http: direct
      {u"http=;a:1", false, u"a:1"},           // an empty entry serves nobody
      {u"http=http://a:1/", false, u"a:1"},
      {u"a:1;b:2", false, u"a:1"},  // an auto-config list: its first proxy
      {u"", false, u""},
      {u" ;; ", true, u""},
  };
  for (const auto& c : cases) EXPECT_EQ(ProxyForScheme(c.list, c.secure), c.server) << Narrow(c.list);
}

TEST(BypassesProxy, PatternsSchemesPortsAndLocal) {
  struct Case {
    std::u16string bypass;
    bool secure;
    std::u16string host;
    std::uint16_t port;
    bool hit;
  } cases[] = {
      {u"", false, u"a.test", 80, false},
      {u"a.test", false, u"a.test", 80, true},
      {u"a.test", false, u"b.a.test", 80, false},
      {u"*.a.test", false, u"b.a.test", 80, true},
      {u"*.a.test", false, u"a.test", 80, false},
      {u"*.A.Test", false, u"x.a.TEST", 80, true},
      {u"10.*", false, u"10.1.2.3", 80, true},
      {u"10.*", false, u"110.1.2.3", 80, false},
      {u"*mid*", false, u"amidb", 80, true},
      {u"a*b*c", false, u"aXbYbZc", 80, true},
      {u"a*b*c", false, u"aXbYcZ", 80, false},
      {u"x.test;  127.0.0.2 ,y.test", false, u"127.0.0.2", 8080, true},
      {u"<local>", false, u"intranet", 80, true},
      {u"<LOCAL>", false, u"localhost", 80, true},
      {u"<local>", false, u"127.0.0.1", 80, false},
      {u"<local>", false, u"a.test", 80, false},
      {u"https://*.test", true, u"a.test", 443, true},
      {u"https://*.test", false, u"a.test", 80, false},
      {u"ftp://*", false, u"a.test", 80, false},
      {u"a.test:8080", false, u"a.test", 8080, true},
      {u"a.test:8080", false, u"a.test", 80, false},
      {u"http://a.test:81/", false, u"a.test", 81, true},
      {u"<-loopback>", false, u"localhost", 80, false},
      {u"*", true, u"anything", 1, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(BypassesProxy(c.bypass, c.secure, c.host, c.port), c.hit) << Narrow(c.bypass) << " / " << Narrow(c.host);
  }
}

// One row of the decision: the user's settings, what the auto-config lookup answers for the
// URL, and how the request's session must be opened.
struct Row {
  const char* name;
  bool present;  // the user has settings at all
  // The rows brace it as detection flag, script URL, proxy list and bypass list, in that order.
  UserProxySettings settings;
  std::u16string url;
  std::u16string answer;  // the lookup's answer for the URL; "-": none (the lookup fails)
  SysError firstLookup;   // a failure of the first lookup only (0: none)
  std::uint32_t access;
  // The single server picked, not the list it came from: kPerScheme yields a.test:1 for http and
  // b.test:2 for https. Empty for the default and the direct route.
  std::u16string proxy;
  // Lookups made in all. It is 0 where neither detection nor a script is set, and 2 only where the
  // first lookup failed for want of a logon.
  int lookups;
  // Whether the last lookup was allowed to log on by itself, which is expected only on the retry
  // after kErrorHttpLoginFailure.
  bool autoLogonLast;
};

// No script has to exist behind this URL: the answer is planted per request URL, and this text is
// only compared with what the lookup was given.
const std::u16string kScript = u"http://wpad.test/proxy.pac";
const std::u16string kFixed = u"p.test:3128";
// Has no bare entry, so each scheme depends on its own part.
const std::u16string kPerScheme = u"http=a.test:1;https=b.test:2";
constexpr std::uint32_t kDefault = kAccessDefaultProxy, kDirect = kAccessNoProxy, kNamed = kAccessNamedProxy;

// The rows fix an order of precedence. A lookup's answer comes first, even an empty one, which
// means direct and beats a fixed proxy. If the lookup fails, the fixed list is used, and the
// bypass list applies to it. With detection on and nothing else to go by, the route is direct,
// whereas settings that are empty throughout leave the default. A timeout is not retried: that row
// has an answer waiting for a second lookup, yet expects one lookup and the fixed proxy.
const Row kRows[] = {
    {"no settings", false, {}, u"http://o.test/", u"-", 0, kDefault, u"", 0, false},
    {"settings all empty", true, {}, u"http://o.test/", u"-", 0, kDefault, u"", 0, false},
    {"fixed", true, {false, u"", kFixed, u""}, u"http://o.test/", u"-", 0, kNamed, kFixed, 0, false},
    {"fixed for https", true, {false, u"", kFixed, u""}, u"https://o.test/", u"-", 0, kNamed, kFixed, 0, false},
    {"per scheme http", true, {false, u"", kPerScheme, u""}, u"http://o.test/", u"-", 0, kNamed, u"a.test:1", 0,
     false},
    {"per scheme https", true, {false, u"", kPerScheme, u""}, u"https://o.test/", u"-", 0, kNamed, u"b.test:2", 0,
     false},
    {"no entry for the scheme", true, {false, u"", u"http=a.test:1", u""}, u"https://o.test/", u"-", 0, kDirect, u"",
     0, false},
    {"bypass hit", true, {false, u"", kFixed, u"*.lan;o.test"}, u"http://o.test:8080/x", u"-", 0, kDirect, u"", 0,
     false},
    {"bypass miss", true, {false, u"", kFixed, u"*.lan;o.test"}, u"http://other.test/", u"-", 0, kNamed, kFixed, 0,
     false},
    {"<local> hit", true, {false, u"", kFixed, u"<local>"}, u"http://intranet/", u"-", 0, kDirect, u"", 0, false},
    {"<local> miss", true, {false, u"", kFixed, u"<local>"}, u"http://o.test/", u"-", 0, kNamed, kFixed, 0, false},
    {"auto-config answer", true, {false, kScript, u"", u""}, u"http://o.test/", u"s.test:8080", 0, kNamed,
     u"s.test:8080", 1, false},
    {"auto-config answers direct", true, {false, kScript, u"", u""}, u"http://o.test/", u"", 0, kDirect, u"", 1,
     false},
    {"auto-config answer beats fixed", true, {false, kScript, kFixed, u""}, u"http://o.test/", u"", 0, kDirect, u"",
     1, false},
    {"auto-config list", true, {false, kScript, u"", u""}, u"https://o.test/", u"s.test:1;t.test:2", 0, kNamed,
     u"s.test:1", 1, false},
    {"script wants a logon", true, {false, kScript, u"", u""}, u"http://o.test/", u"s.test:8080",
     kErrorHttpLoginFailure, kNamed, u"s.test:8080", 2, true},
    {"script unreachable: fixed", true, {false, kScript, kFixed, u""}, u"http://o.test/", u"-", 0, kNamed, kFixed, 1,
     false},
    {"lookup outlasts its bound: fixed", true, {false, kScript, kFixed, u""}, u"http://o.test/", u"s.test:1",
     kErrorHttpTimeout, kNamed, kFixed, 1, false},
    {"script unreachable: bypass", true, {false, kScript, kFixed, u"o.test"}, u"http://o.test/", u"-", 0, kDirect,
     u"", 1, false},
    {"detection answer", true, {true, u"", u"", u""}, u"http://o.test/", u"d.test:80", 0, kNamed, u"d.test:80", 1,
     false},
    {"detection finds nothing", true, {true, u"", u"", u""}, u"http://o.test/", u"-", 0, kDirect, u"", 1, false},
    {"detection fails: fixed", true, {true, u"", kFixed, u""}, u"http://o.test/", u"-", 0, kNamed, kFixed, 1, false},
};

// The whole decision, through a request and the fake HTTP client: the session is opened with
// the proxy decided (never with a bypass list of its own), and the auto-config lookups go out
// as they should.
TEST(ProxyRoutes, DecisionTableThroughTheSessionOpened) {
  for (const Row& c : kRows) {
    fake::FakeHttp http;
    fake::FakeProxyConfig config;
    if (c.present) config.system.Set(c.settings);
    if (c.answer != u"-") config.system.Answer(c.url, c.answer);
    if (c.firstLookup != 0) config.system.failures.FailNth("ProxyForUrl", 1, c.firstLookup);
    std::u16string rawHeaders;
    std::string response;
    ASSERT_EQ(SendHttpRequest(http, config, c.url, u"GET", {}, "", rawHeaders, response), 0) << c.name;
    auto ex = http.Exchanges();
    ASSERT_EQ(ex.size(), 1u) << c.name;
    EXPECT_EQ(ex[0].reach.accessType, c.access) << c.name;
    EXPECT_EQ(ex[0].reach.proxy, c.proxy) << c.name;
    EXPECT_EQ(ex[0].reach.bypass, u"") << c.name;
    auto queries = config.system.Queries();
    ASSERT_EQ(static_cast<int>(queries.size()), c.lookups) << c.name;
    if (queries.empty()) continue;
    EXPECT_EQ(queries.back().detect, c.settings.autoDetect) << c.name;
    EXPECT_EQ(queries.back().configUrl, c.settings.autoConfigUrl) << c.name;
    EXPECT_EQ(queries.back().autoLogon, c.autoLogonLast) << c.name;
    EXPECT_FALSE(queries.front().autoLogon) << c.name;
    EXPECT_EQ(queries.back().timeoutMs, 5000) << c.name;  // the request's own bound
  }
}

HttpReach ReachOf(fake::FakeProxyConfig& config, const std::u16string& host = u"o.test", bool secure = false,
                  std::uint16_t port = 80, const std::u16string& path = u"/") {
  std::u16string url = (secure ? u"https://" : u"http://") + host + path;
  return config.Reach(url, secure, host, port, 5000);
}

std::string Word(std::uint32_t w) {
  std::string out;
  for (int i = 0; i < 4; ++i) out += static_cast<char>((w >> (8 * i)) & 0xFF);
  return out;
}

// Flags "proxy", then the three texts, each after a length that may lie.
std::string Value(std::uint32_t proxyLength, const std::string& proxy, std::uint32_t bypassLength,
                  const std::string& bypass, std::uint32_t scriptLength, const std::string& script) {
  return Word(0x46) + Word(1) + Word(3) + Word(proxyLength) + proxy + Word(bypassLength) + bypass +
         Word(scriptLength) + script;
}

// A value whose lengths run past its end never reaches the system's reader (the fake's stops
// the test as Wine's faults): it counts as no settings, and the request goes WinHTTP's default.
TEST(ProxyRoutes, ValuesWhoseTextsRunPastTheirEndMeanTheDefault) {
  const std::string p = "p.test:3128";
  const std::uint32_t n = static_cast<std::uint32_t>(p.size());
  const std::string pad(32, '\0');
  struct Case {
    const char* name;
    std::string bytes;
    bool whole;
  } cases[] = {
      {"as the dialog writes it", Value(n, p, 0, "", 0, "") + pad, true},
      {"ends with its last text", Value(n, p, 0, "", 0, ""), true},
      {"proxy length 0xFFFFFFFF", Value(0xFFFFFFFFu, p, 0, "", 0, "") + pad, false},
      {"proxy length 0x80000000", Value(0x80000000u, p, 0, "", 0, "") + pad, false},
      {"proxy text one short", Value(n, p, 0, "", 0, "").substr(0, 16 + n - 1), false},
      {"bypass length past the end", Value(n, p, 64, "a", 0, ""), false},
      {"script length past the end", Value(n, p, 0, "", 0xFFFFFFF0u, "x"), false},
      {"ends inside a length", Value(n, p, 0, "", 0, "").substr(0, 16 + n + 2), false},
      {"ends after the flags", Word(0x46) + Word(1) + Word(3), false},
      {"shorter than its header", std::string("\x46\0\0\0\1", 5), false},
      {"empty", std::string(), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SettingsValueIsWhole(c.bytes), c.whole) << c.name;
    fake::FakeProxyConfig config;
    config.system.SetBytes(c.bytes);
    HttpReach reach = ReachOf(config);
    EXPECT_EQ(reach.accessType, c.whole ? kAccessNamedProxy : kAccessDefaultProxy) << c.name;
    EXPECT_EQ(reach.proxy, c.whole ? kFixed : u"") << c.name;
    EXPECT_EQ(config.system.Reads(), c.whole ? 1 : 0) << c.name;
  }
}

TEST(ProxyRoutes, UnreadableSettingsKeepTheDefault) {
  for (const char* step : {"StoredSettings", "CurrentUser"}) {
    fake::FakeProxyConfig config;
    config.system.Set({false, u"", kFixed, u""});
    config.system.failures.FailAlways(step, kErrorAccessDenied);
    EXPECT_EQ(ReachOf(config).accessType, kAccessDefaultProxy) << step;
  }
}

std::u16string U(const char* text) { return std::u16string(text, text + std::char_traits<char>::length(text)); }

// The system's reading and the script's answers are kept while the stored bytes stay the same:
// one read, and one lookup per scheme, host and port (whatever the path); new bytes start afresh.
TEST(ProxyRoutes, KeepsReadingAndAnswersWhileTheBytesStay) {
  fake::FakeProxyConfig config;
  config.system.Set({false, kScript, kFixed, u""});
  for (const char* url : {"http://o.test/", "https://o.test/", "http://o.test:81/", "http://b.test/"}) {
    config.system.Answer(U(url), u"s.test:1");
  }
  config.system.Answer(u"http://o.test/x?y", u"never:1");  // the kept answer for o.test:80 counts
  EXPECT_EQ(ReachOf(config).proxy, u"s.test:1");
  EXPECT_EQ(ReachOf(config, u"o.test", false, 80, u"/x?y").proxy, u"s.test:1");
  EXPECT_EQ(ReachOf(config, u"O.TEST").proxy, u"s.test:1");
  EXPECT_EQ(config.system.Queries().size(), 1u);
  EXPECT_EQ(ReachOf(config, u"o.test", true, 443).proxy, u"s.test:1");
  EXPECT_EQ(config.Reach(u"http://o.test:81/", false, u"o.test", 81, 5000).proxy, u"s.test:1");
  EXPECT_EQ(ReachOf(config, u"b.test").proxy, u"s.test:1");
  EXPECT_EQ(config.system.Queries().size(), 4u);
  // A failed lookup is not kept: asked again the next time.
  EXPECT_EQ(ReachOf(config, u"none.test").proxy, kFixed);
  EXPECT_EQ(ReachOf(config, u"none.test").proxy, kFixed);
  EXPECT_EQ(config.system.Queries().size(), 6u);
  EXPECT_EQ(config.system.Reads(), 1);
  config.system.Set({false, kScript, kFixed, u""});  // the same settings, stored again
  EXPECT_EQ(ReachOf(config).proxy, u"s.test:1");
  EXPECT_EQ(config.system.Queries().size(), 7u);
  EXPECT_EQ(config.system.Reads(), 2);
}

// Detection that found nothing is not tried again until the stored bytes change.
TEST(ProxyRoutes, NothingDetectedIsKeptUntilTheBytesChange) {
  fake::FakeProxyConfig config;
  config.system.Set({true, u"", kFixed, u""});
  EXPECT_EQ(ReachOf(config).proxy, kFixed);
  EXPECT_EQ(ReachOf(config, u"b.test").proxy, kFixed);
  EXPECT_EQ(config.system.Queries().size(), 1u);
  config.system.Set({true, u"", kFixed, u""});
  EXPECT_EQ(ReachOf(config).proxy, kFixed);
  EXPECT_EQ(config.system.Queries().size(), 2u);
}

// A lookup that outlasts its bound holds back only the settings it was asked under: while it
// hangs those take the fixed proxy at once (no second thread), and new settings naming another
// script get a lookup of their own, up to kMostHangingLookups left hanging; a lookup that has
// ended frees its place.
TEST(ProxyRoutes, AHangingLookupHoldsBackOnlyItsOwnSettings) {
  fake::FakeProxyConfig config;
  const std::u16string url = u"http://o.test/";
  config.system.HoldLookups(url);
  config.sync.SetMaxRealEventWaitMs(0);  // each wait for a lookup ends at once, as when its bound passed
  config.system.Set({false, kScript, kFixed, u""});
  EXPECT_EQ(ReachOf(config).proxy, kFixed);
  EXPECT_EQ(ReachOf(config).proxy, kFixed);
  EXPECT_EQ(config.sync.Started(), 1);
  for (int i = 2; i <= kMostHangingLookups; ++i) {
    config.system.Set({false, kScript + u"?" + static_cast<char16_t>(u'0' + i), kFixed, u""});
    EXPECT_EQ(ReachOf(config).proxy, kFixed) << i;
    EXPECT_EQ(config.sync.Started(), i);
  }
  config.system.Set({false, u"http://wpad.test/other.pac", kFixed, u""});
  EXPECT_EQ(ReachOf(config).proxy, kFixed);
  EXPECT_EQ(config.sync.Started(), kMostHangingLookups);  // the bound: no thread more
  config.system.ReleaseLookups();
  ASSERT_TRUE(config.sync.JoinAll());
  EXPECT_EQ(config.system.Queries().size(), static_cast<std::size_t>(kMostHangingLookups));
  config.sync.SetMaxRealEventWaitMs(kInfinite);
  config.system.Answer(url, u"s.test:8080");
  EXPECT_EQ(ReachOf(config).proxy, u"s.test:8080");
  EXPECT_EQ(config.sync.Started(), kMostHangingLookups + 1);
}

// The case an installer met: a script that never answers, then settings naming another one.
TEST(ProxyRoutes, NewSettingsAreLookedUpWhileAnEarlierScriptHangs) {
  fake::FakeProxyConfig config;
  config.system.HoldLookups(u"http://o.test/");
  config.sync.SetMaxRealEventWaitMs(0);
  config.system.Set({false, kScript, u"", u""});
  EXPECT_EQ(ReachOf(config).accessType, kAccessNoProxy);
  config.sync.SetMaxRealEventWaitMs(kInfinite);
  config.system.Answer(u"http://b.test/", u"s.test:8080");
  config.system.Set({false, u"http://wpad.test/new.pac", u"", u""});
  EXPECT_EQ(ReachOf(config, u"b.test").proxy, u"s.test:8080");
  config.system.ReleaseLookups();
}

// Without an event or a thread for it, the lookup runs on the calling thread.
TEST(ProxyRoutes, LookupOnTheCallingThreadWhenNoThreadCanRun) {
  for (const char* step : {"NewEvent", "StartThreadWithStack"}) {
    fake::FakeProxyConfig config;
    config.sync.failures.FailAlways(step, 0);
    config.system.Set({false, kScript, kFixed, u""});
    config.system.Answer(u"http://o.test/", u"s.test:1");
    EXPECT_EQ(ReachOf(config).proxy, u"s.test:1") << step;
    EXPECT_EQ(config.sync.Started(), 0) << step;
  }
}

// Every network export opens each of its sessions as the settings decide: a per-scheme proxy
// for far hosts, straight for the bypassed ones.
struct Exports {
  // Must stay the first member: platform is taken from it, and th is built from both, in the order
  // of declaration.
  fake::FakePlatform fp;
  Platform platform = fp.platform();
  testing::TestHost th{platform, fp.heap};

  Exports() {
    testing::ResetScriptThreads();
    th.host.Register(9, [this] {
      std::u16string report;
      th.Pop(report);
    });
    fp.proxies.system.Set({false, u"", u"http=p.test:1;https=q.test:2", u"*.near"});
  }
  static fake::FakeResponse Sized(const std::string& body) {
    fake::FakeResponse r;
    r.body = body;
    std::string n = std::to_string(body.size());
    r.contentLength = std::u16string(n.begin(), n.end());
    return r;
  }
};

TEST(ReachFor, EveryExportOpensItsSessionsAsDecided) {
  using Run = std::function<void(Exports&, const std::u16string& base)>;
  struct Case {
    const char* name;
    Run run;
    std::size_t sessions;
  } cases[] = {
      {"HttpRequest", [](Exports& e, const std::u16string& base) {
         e.th.Call(exports::HttpRequest, {base + u"/r", u"GET", u"", u""});
       }, 1},
      {"DownloadFile", [](Exports& e, const std::u16string& base) {
         e.fp.http.Answer(Exports::Sized("file"));
         e.th.Call(exports::DownloadFile, {base + u"/f.bin", u"C:\\f.bin", u"9"});
         ASSERT_TRUE(e.fp.sync.JoinAll());
         testing::DeliverPending(e.fp);
       }, 1},
      {"DownloadMarlin", [](Exports& e, const std::u16string& base) {
         std::string json = "{\"status\":0,\"packetInfo\":{\"url\":\"" + std::string(base.begin(), base.end()) +
                            "/p.bin\"}}";
         e.fp.http.Answer(Exports::Sized(json));
         e.fp.http.Answer(Exports::Sized("package"));
         e.th.Call(exports::DownloadMarlin, {u"C:\\p.bin", u"9", base + u"/where", u"GET", u"", u""});
         ASSERT_TRUE(e.fp.sync.JoinAll());
         testing::DeliverPending(e.fp);
       }, 2},
      {"PostData", [](Exports& e, const std::u16string& base) {
         e.th.Call(exports::PostData, {base + u"/form", u"a=1"});
       }, 1},
      {"statistics", [](Exports& e, const std::u16string& base) {
         std::string record = "lt=inst";
         SendStatsReport(e.platform, "0123456789abcdef0123456789abcdef", std::string(base.begin(), base.end()) + "/r",
                         "key", "seq", record.data(), record.size(), nullptr);
       }, 1},
  };
  struct Where {
    std::u16string base;
    std::uint32_t access;
    std::u16string proxy;
  } wheres[] = {
      {u"http://far.test", kAccessNamedProxy, u"p.test:1"},
      {u"https://far.test", kAccessNamedProxy, u"q.test:2"},
      {u"http://host.near", kAccessNoProxy, u""},
  };
  for (const auto& c : cases) {
    for (const auto& w : wheres) {
      Exports e;
      c.run(e, w.base);
      auto ex = e.fp.http.Exchanges();
      ASSERT_EQ(ex.size(), c.sessions) << c.name << " " << Narrow(w.base);
      for (const auto& x : ex) {
        EXPECT_EQ(x.reach.accessType, w.access) << c.name << " " << Narrow(w.base);
        EXPECT_EQ(x.reach.proxy, w.proxy) << c.name << " " << Narrow(w.base);
      }
      EXPECT_TRUE(e.fp.http.AllClosedOnce()) << c.name;
    }
  }
}

}  // namespace
}  // namespace quillet
