#pragma once
// A piece of script text posted as a scrambled, Base64-encoded form body.
#include <cstdint>
#include <string>

#include "platform/http.h"
#include "platform/proxy_config.h"

namespace quillet {

// The key every byte of a form post is combined with; it must equal the receiving server's.
constexpr std::uint8_t kFormPostKey = QUILLET_FORM_POST_KEY;

// The form body for `data`: one byte per character (empty when any character is above
// U+00FF), each combined with the key by exclusive-or, then Base64 with "=" padding.
std::string FormBody(const std::u16string& data);

// POSTs `body` to `url` as a URL-encoded form and does not wait for the answer. The URL's
// scheme and port are honoured (TLS for https, with WinHTTP's certificate checks). True when
// the request and the whole body were handed to the HTTP client.
bool PostForm(Http& http, ProxyConfig& proxies, const std::u16string& url, const std::string& body);

}  // namespace quillet
