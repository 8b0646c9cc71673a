// Prints throughput figures of the hot paths: the script stack round trip, version
// comparison and report compression. Not a test: nothing here is asserted.
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "frame/exports.h"
#include "platform/fake/fake_platform.h"
#include "support/test_host.h"
#include "stats/encoding.h"

namespace {

// Times each hot path by calling it a fixed number of times in a row and printing calls per second
// from the steady clock's elapsed time. The script-stack cases run against a fake platform and its
// heap, so no real host is involved. There is no warm-up round, so first-call costs count in the
// average.
template <typename Fn>
void Measure(const char* what, int rounds, Fn fn) {
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < rounds; ++i) fn();
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%-44s %10.0f per second (%d rounds, %.3f s)\n", what, rounds / seconds, rounds, seconds);
}

}  // namespace

int main() {
  using namespace quillet;
  fake::FakePlatform fp;
  Platform platform = fp.platform();
  testing::TestHost host(platform, fp.heap, 1024);

  Measure("CompareVersion through the stack", 200000, [&] {
    host.Call(exports::CompareVersion, {u"10.2.30.4", u"10.2.30.5"});
  });

  // The 60000-unit arguments exceed the first host's 1024, hence a second host with 65536.
  testing::TestHost bigHost(platform, fp.heap, 65536);
  std::u16string longText(60000, u'x');
  Measure("CompareVersion, 60000-unit arguments", 2000, [&] {
    bigHost.Call(exports::CompareVersion, {longText, longText});
  });

  std::string record = "lt=install`tm=1766400000`uuid=0123456789abcdef0123456789abcdef`ver=2.4.0`pro_id=1001"
                       "`os=10,0,18362`resolution=1024 x 768`mac=00:1a:2b:3c:4d:5e`channel_info=web"
                       "`re_type=2`op_type=1`pg=42`con_ids=42`con_1_id=42`task_id=setup";
  // One vector serves every round of both compression measurements.
  std::vector<std::uint8_t> out;
  Measure("GzipCompress of a typical record", 20000, [&] { GzipCompress(record.data(), record.size(), out); });
  // 1 << 20 bytes is 1 MiB, so calls per second also reads as MiB per second; a single repeated
  // letter is unusually compressible input.
  std::string large(1 << 20, 'a');
  Measure("GzipCompress of 1 MiB", 50, [&] { GzipCompress(large.data(), large.size(), out); });
  return 0;
}
