#pragma once
// The texts of the user's proxy settings, as the decision in http/proxy_routes.h reads them.
#include <cstdint>
#include <string>

namespace quillet {

// The server of a proxy list ("a:1", "http=a:1;https=b:2", entries split by ";" or blanks)
// for the scheme: its own entry first, else the first entry without a scheme; empty when none.
std::u16string ProxyForScheme(const std::u16string& list, bool secure);

// True when the host (with its scheme and port) matches an entry of the bypass list: "*"
// stands for any run of characters, letter case does not count, an entry may name a scheme
// ("https://*.lan") and a port ("host:8080"), and "<local>" matches a name without a dot.
bool BypassesProxy(const std::u16string& bypass, bool secure, const std::u16string& host, std::uint16_t port);

}  // namespace quillet
