#pragma once
// A URL split by the HTTP client into the fixed buffers both request engines use: 64 units for
// the scheme and 1024 each for host, path and query. A part that does not fit fails the split.
#include <string>

#include "platform/http.h"

namespace quillet {

struct SplitUrlParts {
  char16_t scheme[64] = {};
  char16_t host[1024] = {};
  char16_t path[1024] = {};
  char16_t query[1024] = {};  // "?" included
  int schemeNumber = 0;
  std::uint16_t port = 0;

  bool secure() const { return schemeNumber == kSchemeHttps; }
  std::u16string object() const { return std::u16string(path) + query; }  // path, then query
};

// WinHttpCrackUrl with ICU_ESCAPE; false when the URL is malformed or a part does not fit.
bool SplitUrl(Http& http, const std::u16string& url, SplitUrlParts& out);

}  // namespace quillet
