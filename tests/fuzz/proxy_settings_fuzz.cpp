// The stored proxy settings value, whatever its bytes, through the routes every network export
// asks: a value whose texts do not all lie inside it must never reach the system's reader (the
// fake's stops the program, as Wine's faults) and must give WinHTTP's default; any other is read
// once however many requests follow, and every request gets a way out.
// Input: the bytes of the DefaultConnectionSettings value.
#include <cstddef>
#include <cstdint>
#include <string>

#include "http/proxy_routes.h"
#include "platform/fake/fake_proxy_config.h"

namespace {

using namespace quillet;

void Require(bool holds) {
  if (!holds) __builtin_trap();
}

bool Known(std::uint32_t access) {
  return access == kAccessDefaultProxy || access == kAccessNoProxy || access == kAccessNamedProxy;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  fake::FakeProxyConfig config;
  // Lookups on the calling thread: answered at once, and no thread per run.
  config.sync.failures.FailAlways("StartThreadWithStack", 0);
  config.system.SetBytes(bytes);
  config.system.Answer(u"http://o.test/", u"s.test:1;t.test:2");
  config.system.Answer(u"https://o.test/", u"");
  const bool whole = SettingsValueIsWhole(bytes);
  for (bool secure : {false, true, false}) {
    const std::u16string url = secure ? u"https://o.test/" : u"http://o.test/";
    HttpReach reach = config.Reach(url, secure, u"o.test", secure ? 443 : 80, 5000);
    Require(Known(reach.accessType));
    Require(reach.bypass.empty());
    Require((reach.accessType == kAccessNamedProxy) == !reach.proxy.empty());
    if (!whole) Require(reach.accessType == kAccessDefaultProxy);
  }
  Require(config.system.Reads() == (whole ? 1 : 0));
  return 0;
}
