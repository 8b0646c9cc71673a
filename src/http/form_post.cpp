#include "http/form_post.h"

#include <cstdio>
#include <string>
#include <vector>

#include "frame/codec.h"
#include "frame/exports.h"
#include "http/exchange.h"

namespace quillet {
namespace {

constexpr std::size_t kFieldUnits = 4096;
constexpr std::uint32_t kHostUnits = 260;
constexpr std::uint32_t kPathUnits = 1300;

}  // namespace

std::string FormBody(const std::u16string& data) {
  std::vector<std::uint8_t> bytes;
  bytes.reserve(data.size());
  for (char16_t c : data) {
    if (c > 0xFF) return std::string();
    bytes.push_back(static_cast<std::uint8_t>(c) ^ kFormPostKey);
  }
  return Base64Encode(bytes.data(), bytes.size());
}

bool PostForm(Http& http, const std::u16string& url, const std::string& body) {
  ExchangeOptions options;
  options.agent = u"MSIE";
  options.timeoutMs = 0;  // WinHTTP's own time-outs
  HttpExchange exchange(http, options);
  if (exchange.Open() != 0) return false;
  char16_t host[kHostUnits] = {};
  char16_t path[kPathUnits] = {};
  UrlParts parts;
  parts.host = host;
  parts.hostUnits = kHostUnits;
  parts.path = path;
  parts.pathUnits = kPathUnits;
  if (!http.CrackUrl(url.c_str(), static_cast<std::uint32_t>(url.size()), 0, parts)) return false;
  // The URL's own scheme and port (80 or 443 when it names none), never plain HTTP to 80 for
  // every URL: an https address must not go out unencrypted.
  bool secure = parts.schemeNumber == kSchemeHttps;
  if (exchange.Connect(host, parts.port) != 0) return false;
  if (exchange.OpenRequest(u"POST", path, secure ? kHttpFlagSecure : 0) != 0) return false;
  char headers[128];
  std::snprintf(headers, sizeof headers,
                "Content-Length:%u\r\nContent-Type: application/x-www-form-urlencoded\r\n",
                static_cast<unsigned>(body.size()));
  std::u16string headerText(headers, headers + std::char_traits<char>::length(headers));
  std::uint32_t length = static_cast<std::uint32_t>(body.size());
  if (exchange.SendWithHeaders(headerText, length) != 0) return false;
  // The answer is neither awaited nor read: the post is handed over and the handles close.
  return length == 0 || exchange.Write(body.data(), length) == 0;
}

namespace exports {

void PostData(Call& call) {
  char16_t url[kFieldUnits] = {};
  char16_t data[kFieldUnits] = {};
  if (call.stack.popstring(url) != 0) return;
  if (call.stack.popstring(data) != 0) return;
  PostForm(*call.platform.http, url, FormBody(data));
}

}  // namespace exports
}  // namespace quillet
