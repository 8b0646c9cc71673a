#pragma once
// How a URL is reached: the one place that decides, for every network export, how the session
// for a URL is opened, from the current user's proxy settings. WinHTTP under Wine ignores a
// proxy set on a request handle and reads a per-scheme list as one server name, so the
// decision names one proxy (or none) and the session is opened with it; on Windows a session
// opened so goes the same way.
//
// - Nothing set, or the settings cannot be read: WinHTTP's default, as the library always did.
// - Automatic detection or an auto-config script: its answer for the URL (asked again with the
//   user's logon when the script's server wants one). When no answer comes, the fixed proxy
//   below, if one is set; else direct.
// - A fixed proxy: the entry for the URL's scheme (or the one for all schemes); direct when
//   the host matches the bypass list or no entry serves the scheme.
// A proxy chosen is never left for a direct connection: when it cannot be reached, the
// exchange fails.
#include <cstdint>
#include <string>

#include "http/url.h"
#include "platform/http.h"
#include "platform/proxy_config.h"

namespace quillet {

// `timeoutMs` bounds an auto-config lookup (0: 30 s).
HttpReach ReachFor(ProxyConfig& config, const std::u16string& url, const SplitUrlParts& parts, int timeoutMs);

// The server of a proxy list ("a:1", "http=a:1;https=b:2", entries split by ";" or blanks)
// for the scheme: its own entry first, else the first entry without a scheme; empty when none.
std::u16string ProxyForScheme(const std::u16string& list, bool secure);

// True when the host (with its scheme and port) matches an entry of the bypass list: "*"
// stands for any run of characters, letter case does not count, an entry may name a scheme
// ("https://*.lan") and a port ("host:8080"), and "<local>" matches a name without a dot.
bool BypassesProxy(const std::u16string& bypass, bool secure, const std::u16string& host, std::uint16_t port);

}  // namespace quillet
