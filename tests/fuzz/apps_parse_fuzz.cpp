// The two parse exports from popped text to results, through the test host and the fakes.
// Input: one option byte (string size and ANSI code page), then the bytes of the JSON text.
// The text is pushed as the characters those bytes spell in the fake's ANSI code page, so the
// parser is handed these very bytes (up to a NUL). After each export exactly one result must be
// left, no longer than the string size, every node freed and every key closed.
#include <cstddef>
#include <cstdint>
#include <string>

#include "apps/app_list.h"
#include "frame/exports.h"
#include "frame/text.h"
#include "platform/fake/fake_platform.h"
#include "support/test_host.h"

namespace {

using namespace quillet;

const std::u16string kRoot = u"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";
const std::u16string kRoot32 = u"Software\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";

void Require(bool holds) {
  if (!holds) __builtin_trap();
}

std::u16string Decimal(std::size_t n) {
  std::u16string out;
  for (char c : std::to_string(n)) out += static_cast<char16_t>(c);
  return out;
}

// What the host's string size leaves of a pushed text.
std::u16string Cut(const std::u16string& text, const testing::TestHost& host) {
  return text.substr(0, static_cast<std::size_t>(host.stringSize()) - 1);
}

std::u16string RunOne(testing::TestHost& host, ExportLogic logic, const std::u16string* arg) {
  if (arg != nullptr) host.Push(*arg);
  host.Run(logic);
  Require(host.Depth() == 1);
  std::u16string result;
  host.Pop(result);
  Require(result.size() < static_cast<std::size_t>(host.stringSize()));
  return result;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  static const int kStringSizes[] = {1024, 8192, 2, 40};
  fake::FakePlatform fp;
  fp.text.ansi = (data[0] & 4) != 0 ? fake::AnsiPage::Utf8 : fake::AnsiPage::Windows1252;
  fp.registry.SetString(kRoot + u"a", u"UninstallString", u"x");
  fp.registry.SetString(kRoot + u"A\\B", u"UninstallString", u"x");
  fp.registry.SetValue(kRoot + u"zero", u"UninstallString", kRegBinary, "");
  fp.registry.SetString(kRoot32 + u"w", u"UninstallString", u"x");
  fp.registry.AddKey(kRoot + u"shadow");
  fp.registry.SetString(kRoot32 + u"shadow", u"UninstallString", u"x");
  Platform platform = fp.platform();
  ProcessAppLists() = AppLists();
  {
    testing::TestHost host(platform, fp.heap, kStringSizes[data[0] & 3]);
    const std::u16string text =
        BytesToWide(fp.text, CodePage::Ansi, reinterpret_cast<const char*>(data + 1), size - 1);

    RunOne(host, exports::ParseGetInstalledAdd, &text);
    Require(ProcessAppLists().added.empty() && ProcessAppLists().rawItems.empty());

    std::u16string count = RunOne(host, exports::ParseAddInstall, &text);
    std::size_t kept = ProcessAppLists().added.size();
    Require(count == Cut(Decimal(kept), host));
    RunOne(host, exports::GetItemList, nullptr);
    RunOne(host, exports::GetRawItemList, nullptr);
    const ExportLogic fields[] = {exports::GetAddedId, exports::GetAddedName, exports::GetAddedUrl,
                                  exports::GetAddedParams, exports::GetAddedRegKey};
    for (std::size_t position = 0; position <= kept + 1 && position < 8; ++position) {
      const std::u16string arg = Decimal(position);
      for (ExportLogic field : fields) {
        std::u16string got = RunOne(host, field, &arg);
        if (position == 0 || position > kept) Require(got == Cut(u"error", host));
      }
    }
  }
  Require(fp.heap.Live() == 0);
  Require(fp.registry.OpenKeys() == 0);
  ProcessAppLists() = AppLists();
  return 0;
}
