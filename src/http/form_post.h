#pragma once
// A piece of script text posted as a scrambled, Base64-encoded form body.
#include <cstdint>
#include <string>

#include "platform/http.h"
#include "platform/proxy_config.h"
#include "report_format/form_format.h"

namespace quillet {

// POSTs `body` to `url` as a URL-encoded form and does not wait for the answer. The URL's
// scheme and port are honoured (TLS for https, with WinHTTP's certificate checks). True when
// the request and the whole body were handed to the HTTP client.
bool PostForm(Http& http, ProxyConfig& proxies, const std::u16string& url, const std::string& body);

}  // namespace quillet
