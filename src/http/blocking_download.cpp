// Download [options] URL PATH: the blocking download for sections. Options are taken while the
// text on top starts with "/" (a URL never does), then the URL and the path; one result text
// is pushed. No script code runs meanwhile, so it has no thread rules of its own.
#include <memory>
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
constexpr std::size_t kShownOptionUnits = 64;

bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }
bool IsHex(char16_t c) {
  return IsDigit(c) || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}
bool HasLineBreak(const std::u16string& s) { return s.find_first_of(u"\r\n") != std::u16string::npos; }

// 1 to `most`, decimal digits only; 0 otherwise.
std::uint32_t Count(const std::u16string& s, std::uint32_t most) {
  if (s.empty() || s.size() > 9) return 0;
  std::uint32_t v = 0;
  for (char16_t c : s) {
    if (!IsDigit(c)) return 0;
    v = v * 10 + (c - u'0');
  }
  return v <= most ? v : 0;
}

bool ParseDigest(DigestKind kind, const std::u16string& text, std::string& hex) {
  std::size_t digits = kind == DigestKind::Md5 ? 32 : kind == DigestKind::Sha1 ? 40 : 64;
  if (text.size() != digits) return false;
  hex.clear();
  for (char16_t c : text) {
    if (!IsHex(c)) return false;
    hex += static_cast<char>(AsciiLower(c));
  }
  return true;
}

// How the install page shows the download.
struct DownloadShow {
  ProgressTexts texts;  // /CAPTION, /STATUS, /STATUSNOTOTAL
  bool silent = false;  // nothing shown
  bool cancel = false;  // the page's Cancel button ends the download
};

// What the script asked for, as the pops found it; `error` is the first refusal.
struct Asked {
  TransferOptions options;
  DownloadShow show;
  std::u16string url;
  std::u16string path;
  std::u16string error;
};

class Popper {
 public:
  explicit Popper(ScriptStack& stack) : stack_(stack), buffer_(kTextUnits) {}
  // False on an empty stack. `cut` tells that the text did not fit.
  bool Pop(std::u16string& text, bool& cut) {
    if (stack_.popstring(buffer_.data(), buffer_.size()) != 0) return false;
    text.assign(buffer_.data(), WideLength(buffer_.data()));
    cut = text.size() >= kTextUnits - 1;
    return true;
  }

 private:
  ScriptStack& stack_;
  std::vector<char16_t> buffer_;
};

std::u16string Upper(const std::u16string& s) {
  std::u16string u = s;
  for (char16_t& c : u) {
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
  }
  return u;
}

// Applies one option whose value is `value`; false when the value does not do.
bool TakeValue(const std::u16string& name, const std::u16string& value, Asked& a) {
  TransferOptions& o = a.options;
  if (name == u"/RETRY") {
    if (value == u"0") {
      o.retries = 0;
      return true;
    }
    o.retries = Count(value, kMostRetries);
    return o.retries != 0;
  }
  if (name == u"/TIMEOUT") {
    std::uint32_t seconds = Count(value, kMostTimeoutSeconds);
    o.timeoutMs = seconds * 1000;
    return seconds != 0;
  }
  if (name == u"/HEADER") {
    std::size_t colon = value.find(u':');
    if (HasLineBreak(value) || colon == 0 || colon == std::u16string::npos) return false;
    o.headers.push_back(value);
    return true;
  }
  if (name == u"/UA") {
    o.agent = value;
    return !HasLineBreak(value);
  }
  if (TakeProgressText(a.show.texts, name, value)) return true;
  DigestKind kind = name == u"/MD5" ? DigestKind::Md5 : name == u"/SHA1" ? DigestKind::Sha1 : DigestKind::Sha256;
  std::string hex;
  if (!ParseDigest(kind, value, hex)) return false;
  for (auto& d : o.digests) {
    if (d.kind == kind) {
      d.hex = hex;
      return true;
    }
  }
  o.digests.push_back({kind, hex});
  return true;
}

bool TakesValue(const std::u16string& name) {
  return name == u"/RETRY" || name == u"/TIMEOUT" || name == u"/HEADER" || name == u"/UA" || name == u"/CAPTION" ||
         name == u"/STATUS" || name == u"/STATUSNOTOTAL" || name == u"/SHA256" || name == u"/SHA1" || name == u"/MD5";
}

void Refuse(Asked& a, const std::u16string& text) {
  if (a.error.empty()) a.error = text;
}

// Takes every argument off the stack, whatever it finds wrong on the way.
void PopArguments(ScriptStack& stack, Asked& a) {
  Popper popper(stack);
  std::u16string text;
  bool cut = false;
  bool have = popper.Pop(text, cut);
  while (have && !text.empty() && text[0] == u'/') {
    std::u16string name = Upper(text);
    std::u16string shown = text.substr(0, kShownOptionUnits);
    if (name == u"/RESUME") {
      a.options.resume = true;
    } else if (name == u"/SILENT") {
      a.show.silent = true;
    } else if (name == u"/CANCEL") {
      a.show.cancel = true;
    } else if (TakesValue(name)) {
      std::u16string value;
      if (!popper.Pop(value, cut)) {
        Refuse(a, u"missing value for " + shown);
        have = false;
        break;
      }
      if (cut || !TakeValue(name, value, a)) Refuse(a, u"bad value for " + shown);
    } else {
      Refuse(a, u"unknown option " + shown);
      // Its value, if it has one, is no option and no URL: it is taken with it.
      have = popper.Pop(text, cut);
      if (have && !text.empty() && text[0] != u'/' && text.find(u"://") == std::u16string::npos) {
        have = popper.Pop(text, cut);
      }
      continue;
    }
    have = popper.Pop(text, cut);
  }
  if (!have) {
    Refuse(a, u"missing URL or path");
    return;
  }
  a.url = text;
  if (cut) Refuse(a, u"URL too long");
  if (!popper.Pop(a.path, cut)) {
    Refuse(a, u"missing URL or path");
    return;
  }
  if (cut) Refuse(a, u"path too long");
  if (a.url.empty() || a.path.empty()) Refuse(a, u"missing URL or path");
}

// The engine's reports go to the install page's status line and bar.
class PageObserver : public TransferObserver {
 public:
  explicit PageObserver(TransferProgress& page) : page_(page) {}
  void Report(std::uint64_t received, std::int64_t total) override { page_.Report(received, total); }
  bool CancelRequested() override { return page_.CancelRequested(); }

 private:
  TransferProgress& page_;
};

}  // namespace

namespace exports {

void Download(Call& call) {
  Asked asked;
  PopArguments(call.stack, asked);
  if (!asked.error.empty()) {
    call.stack.pushstring(asked.error);
    return;
  }
  const Platform& p = call.platform;
  TransferProgress page(TransferProgress::OpenPage(p.progress, call.host, asked.show.silent, asked.show.cancel),
                        *p.time, asked.show.texts, asked.path);
  PageObserver observer(page);
  TransferPlatform tp{*p.http, *p.proxies, *p.files, *p.sync, ProcessDigestTools(p)};
  TransferResult result = RunTransfer(tp, asked.url, asked.path, asked.options, &observer);
  call.stack.pushstring(ResultText(result));
}

}  // namespace exports
}  // namespace quillet
