// Download [options] URL PATH: the blocking download for sections. Options are taken while the
// text on top starts with "/" (a URL never does), then the URL and the path; one result text
// is pushed. No script code runs meanwhile, so it has no thread rules of its own.
#include <string>
#include <vector>

#include "frame/exports.h"
#include "frame/text.h"
#include "http/transfer.h"
#include "http/transfer_progress.h"
#include "integrity/stream_digest.h"

namespace quillet {
namespace {

// Longer than any text the host's strings hold (8192 units with their terminator at most): a
// text that fills it was cut.
constexpr std::size_t kTextUnits = 8193;
constexpr std::uint32_t kMostRetries = 100;
constexpr std::uint32_t kMostTimeoutSeconds = 3600;

// In the order of kOptionNames; those before Resume take a value.
enum class Option : std::uint8_t {
  Retry, Timeout, Header, Agent, Caption, Status, StatusNoTotal, Md5, Sha1, Sha256, Resume, Silent, Cancel, None,
};
// After their "/", in capitals, each after the one before its zero.
constexpr char kOptionNames[] =
    "RETRY\0TIMEOUT\0HEADER\0UA\0CAPTION\0STATUS\0STATUSNOTOTAL\0MD5\0SHA1\0SHA256\0RESUME\0SILENT\0CANCEL";

// The option `text` ("/" and its name in any letter case) names.
Option OptionOf(const std::u16string& text) {
  const char* name = kOptionNames;
  for (int n = 0; n < static_cast<int>(Option::None); ++n, name += std::char_traits<char>::length(name) + 1) {
    std::size_t i = 0;
    while (name[i] != 0 && AsciiLower(text[i + 1]) == AsciiLower(static_cast<char16_t>(name[i]))) ++i;
    if (name[i] == 0 && i + 1 == text.size()) return static_cast<Option>(n);
  }
  return Option::None;
}

bool HasLineBreak(const std::u16string& s) {
  for (char16_t c : s) {
    if (c == u'\r' || c == u'\n') return true;
  }
  return false;
}

// Up to nine decimal digits; -1 for anything else.
std::int32_t Count(const std::u16string& s) {
  if (s.empty() || s.size() > 9) return -1;
  std::int32_t v = 0;
  for (char16_t c : s) {
    if (c < u'0' || c > u'9') return -1;
    v = v * 10 + (c - u'0');
  }
  return v;
}

// `digits` hexadecimal digits, any case, into lowercase `hex`.
bool TakeHex(const std::u16string& text, std::size_t digits, std::string& hex) {
  if (text.size() != digits) return false;
  hex.clear();
  for (char16_t c : text) {
    c = AsciiLower(c);
    if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f'))) return false;
    hex += static_cast<char>(c);
  }
  return true;
}

// What the script asked for, as the pops found it; `error` is the first refusal.
struct Asked {
  TransferOptions options;  // pointing at the texts below
  std::vector<std::u16string> headers;
  std::u16string agent;
  std::string digests[kDigestKinds];
  ProgressTexts texts;  // /CAPTION, /STATUS, /STATUSNOTOTAL
  bool silent = false;  // nothing shown on the install page
  bool cancel = false;  // the page's Cancel button ends the download
  std::u16string url;
  std::u16string path;
  std::u16string error;  // then the result

  void Refuse(const char16_t* lead, const std::u16string* option = nullptr) {
    if (!error.empty()) return;
    error = lead;
    if (option != nullptr) error += *option;
  }
};

// Applies an option's value; false when it does not do.
bool TakeValue(Option option, const std::u16string& name, const std::u16string& value, Asked& a) {
  TransferOptions& o = a.options;
  std::int32_t n = Count(value);
  bool breaks = HasLineBreak(value);
  // Tests in a row, not a switch: its jump table would cost a relocation an entry.
  if (option == Option::Retry) {
    o.retries = static_cast<std::uint32_t>(n);
    return n >= 0 && n <= static_cast<std::int32_t>(kMostRetries);
  }
  if (option == Option::Timeout) {
    o.timeoutMs = static_cast<std::uint32_t>(n) * 1000;
    return n > 0 && n <= static_cast<std::int32_t>(kMostTimeoutSeconds);
  }
  if (option == Option::Header) {
    std::size_t colon = value.find(u':');
    a.headers.push_back(std::u16string(value));
    o.headers = &a.headers;
    // A name of blanks only is no name: the client would refuse the line later, unnamed.
    return !breaks && colon != std::u16string::npos && value.find_first_not_of(u" \t") < colon;
  }
  if (option == Option::Agent) {
    a.agent = value;
    o.agent = a.agent.c_str();
    return !breaks;
  }
  if (option < Option::Md5) return TakeProgressText(a.texts, name, value);
  int kind = static_cast<int>(option) - static_cast<int>(Option::Md5);
  o.digests = a.digests;
  return TakeHex(value, DigestBytes(static_cast<DigestKind>(kind)) * 2, a.digests[kind]);
}

// Takes every argument off the stack, whatever it finds wrong on the way.
void PopArguments(ScriptStack& stack, Asked& a) {
  std::u16string buffer(kTextUnits, u'\0');
  std::u16string text;
  bool cut = false;
  auto pop = [&](std::u16string& out) {
    if (stack.popstring(&buffer[0], kTextUnits) != 0) return false;
    out.assign(buffer.c_str(), WideLength(buffer.c_str()));
    cut = out.size() >= kTextUnits - 1;
    return true;
  };
  bool have = pop(text);
  while (have && !text.empty() && text[0] == u'/') {
    Option known = OptionOf(text);
    if (known == Option::None) {
      a.Refuse(u"unknown option ", &text);
      // Its value, if it has one, is no option and no URL: it is taken with it.
      have = pop(text);
      if (have && !text.empty() && text[0] != u'/' && text.find(u"://") == std::u16string::npos) have = pop(text);
      continue;
    }
    if (known == Option::Resume) {
      a.options.resume = true;
    } else if (known == Option::Silent) {
      a.silent = true;
    } else if (known == Option::Cancel) {
      a.cancel = true;
    } else {
      std::u16string value;
      if (!pop(value)) {
        a.Refuse(u"bad value for ", &text);
        return;
      }
      if (cut || !TakeValue(known, text, value, a)) a.Refuse(u"bad value for ", &text);
    }
    have = pop(text);
  }
  bool urlCut = cut;
  if (have) a.url.swap(text);
  if (!have || !pop(a.path) || a.url.empty() || a.path.empty()) a.Refuse(u"missing URL or path");
  if (urlCut || cut) a.Refuse(u"argument too long");
}

// The engine's reports go to the install page's status line and bar.
class PageObserver : public TransferObserver {
 public:
  explicit PageObserver(TransferProgress& page) : page_(page) {}
  bool Report(std::uint64_t received, std::int64_t total, std::uint32_t) override {
    page_.Report(received, total);
    return true;
  }
  bool CancelRequested() override { return page_.CancelRequested(); }

 private:
  TransferProgress& page_;
};

}  // namespace

namespace exports {

void Download(Call& call) {
  Asked asked;
  PopArguments(call.stack, asked);
  if (asked.error.empty()) {
    const Platform& p = call.platform;
    TransferProgress page(TransferProgress::OpenPage(p.progress, call.host, asked.silent, asked.cancel), *p.time,
                          asked.texts, asked.path);
    PageObserver observer(page);
    DigestTools digests = ProcessDigestTools(p);
    TransferPlatform tp{*p.http, *p.proxies, *p.files, p.sync, &digests};
    asked.error = ResultText(RunTransfer(tp, asked.url, asked.path, asked.options, observer));
  }
  call.stack.pushstring(asked.error);
}

}  // namespace exports
}  // namespace quillet
