#include "http/form_post.h"

#include <cstdio>
#include <string>

#include "frame/exports.h"
#include "http/exchange.h"

namespace quillet {
namespace {

constexpr std::size_t kFieldUnits = 4096;
// The URL as written; the host in 260 units and the path, query included, in 1300.
constexpr UrlLimits kUrlLimits{0, 0, 260, 1300, 0};

}  // namespace

bool PostForm(Http& http, ProxyConfig& proxies, const std::u16string& url, const std::string& body) {
  ExchangePreset preset(u"MSIE", 0, kUrlLimits);  // WinHTTP's own time-outs
  HttpExchange exchange(http, proxies, preset);
  char headers[128];
  std::snprintf(headers, sizeof headers,
                "Content-Length:%u\r\nContent-Type: application/x-www-form-urlencoded\r\n",
                static_cast<unsigned>(body.size()));
  std::u16string headerText(headers, headers + std::char_traits<char>::length(headers));
  Outgoing request;
  request.verb = u"POST";
  request.headerText = &headerText;
  request.body = body.data();
  request.length = static_cast<std::uint32_t>(body.size());
  // The answer is neither awaited nor read: the post is handed over and the handles close.
  // The URL's own scheme and port (80 or 443 when it names none) are used, never plain HTTP
  // to 80 for every URL: an https address must not go out unencrypted.
  request.awaitAnswer = false;
  return exchange.Start(url, request) == 0;
}

namespace exports {

void PostData(Call& call) {
  char16_t url[kFieldUnits] = {};
  char16_t data[kFieldUnits] = {};
  if (call.stack.popstring(url) != 0) return;
  if (call.stack.popstring(data) != 0) return;
  PostForm(*call.platform.http, *call.platform.proxies, url, FormBody(data));
}

}  // namespace exports
}  // namespace quillet
