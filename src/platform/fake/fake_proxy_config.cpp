#include "platform/fake/fake_proxy_config.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace quillet::fake {
namespace {

constexpr std::uint32_t kDirect = 1, kProxy = 2, kAutoConfigUrl = 4, kAutoDetect = 8;

void PutWord(std::string& out, std::uint32_t w) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>((w >> (8 * i)) & 0xFF);
}

void PutText(std::string& out, const std::u16string& text) {
  PutWord(out, static_cast<std::uint32_t>(text.size()));
  for (char16_t c : text) out += static_cast<char>(c);
}

std::uint32_t Word(const std::string& bytes, std::size_t at) {
  std::uint32_t w = 0;
  for (int i = 3; i >= 0; --i) w = (w << 8) | static_cast<unsigned char>(bytes[at + i]);
  return w;
}

// Reads as far as each length says, as the system's reader does; a read past the value is a
// fault there, and a stop here.
std::u16string TakeText(const std::string& bytes, std::size_t& at) {
  if (at + 4 > bytes.size() || Word(bytes, at) > bytes.size() - at - 4) {
    std::fprintf(stderr, "the system's settings reader was handed a value whose texts run past its end\n");
    std::abort();
  }
  std::uint32_t length = Word(bytes, at);
  std::u16string text;
  for (std::uint32_t i = 0; i < length; ++i) text += static_cast<unsigned char>(bytes[at + 4 + i]);
  at += 4 + length;
  return text;
}

}  // namespace

std::string StoredSettingsBytes(const UserProxySettings& settings, std::uint32_t counter) {
  std::uint32_t flags = kDirect;
  if (!settings.proxy.empty()) flags |= kProxy;
  if (!settings.autoConfigUrl.empty()) flags |= kAutoConfigUrl;
  if (settings.autoDetect) flags |= kAutoDetect;
  std::string out;
  PutWord(out, 0x46);
  PutWord(out, counter);
  PutWord(out, flags);
  PutText(out, settings.proxy);
  PutText(out, settings.bypass);
  PutText(out, settings.autoConfigUrl);
  out.append(32, '\0');
  return out;
}

SysError FakeProxySystem::StoredSettings(std::string& bytes) {
  std::lock_guard<std::mutex> hold(lock_);
  std::uint32_t code = 0;
  if (failures.Fails("StoredSettings", code)) return code;
  if (!present_) return kErrorFileNotFound;
  bytes = bytes_;
  return 0;
}

SysError FakeProxySystem::CurrentUser(UserProxySettings& out) {
  std::lock_guard<std::mutex> hold(lock_);
  ++reads_;
  std::uint32_t code = 0;
  if (failures.Fails("CurrentUser", code)) return code;
  if (!present_) return kErrorFileNotFound;
  std::size_t at = 12;
  if (bytes_.size() < at) return kErrorFileNotFound;
  std::uint32_t flags = Word(bytes_, 8);
  std::u16string proxy = TakeText(bytes_, at), bypass = TakeText(bytes_, at), script = TakeText(bytes_, at);
  out = UserProxySettings();
  out.autoDetect = (flags & kAutoDetect) != 0;
  if (flags & kProxy) {
    out.proxy = proxy;
    out.bypass = bypass;
  }
  if (flags & kAutoConfigUrl) out.autoConfigUrl = script;
  return 0;
}

SysError FakeProxySystem::ProxyForUrl(const std::u16string& url, const AutoProxyQuery& query, std::u16string& proxy) {
  std::unique_lock<std::mutex> hold(lock_);
  queries_.push_back(query);
  released_.wait_for(hold, std::chrono::seconds(10), [&] { return held_.count(url) == 0; });
  std::uint32_t code = 0;
  if (failures.Fails("ProxyForUrl", code)) return code;
  auto it = answers_.find(url);
  if (it == answers_.end()) return noAnswer;
  proxy = it->second;
  return 0;
}

void FakeProxySystem::Set(const UserProxySettings& settings) {
  std::lock_guard<std::mutex> hold(lock_);
  present_ = true;
  bytes_ = StoredSettingsBytes(settings, ++counter_);
}

void FakeProxySystem::SetBytes(const std::string& bytes) {
  std::lock_guard<std::mutex> hold(lock_);
  present_ = true;
  bytes_ = bytes;
}

void FakeProxySystem::Answer(const std::u16string& url, const std::u16string& proxy) {
  std::lock_guard<std::mutex> hold(lock_);
  answers_[url] = proxy;
}

void FakeProxySystem::HoldLookups(const std::u16string& url) {
  std::lock_guard<std::mutex> hold(lock_);
  held_.insert(url);
}

void FakeProxySystem::ReleaseLookups() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    held_.clear();
  }
  released_.notify_all();
}

std::vector<AutoProxyQuery> FakeProxySystem::Queries() {
  std::lock_guard<std::mutex> hold(lock_);
  return queries_;
}

int FakeProxySystem::Reads() {
  std::lock_guard<std::mutex> hold(lock_);
  return reads_;
}

}  // namespace quillet::fake
