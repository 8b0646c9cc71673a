#pragma once
// The one URL split of every HTTP client. What differs by client (the split's flags and the
// size of each part's buffer) is an argument; a part that does not fit its buffer fails the
// split, as it does in the HTTP client itself.
#include <cstdint>
#include <string>

#include "platform/errors.h"
#include "platform/http.h"

namespace quillet {

// Each size is in UTF-16 units, terminator included.
struct UrlLimits {
  std::uint32_t flags = 0;        // kIcuEscape, or 0 for the URL as written
  std::uint32_t schemeUnits = 0;  // 0: the scheme's text is not asked for
  std::uint32_t hostUnits = 0;
  std::uint32_t pathUnits = 0;
  std::uint32_t queryUnits = 0;   // 0: the query is not asked for and stays in the path
};

struct SplitUrlParts {
  std::u16string host;
  std::u16string path;   // with the query when it was not asked for on its own
  std::u16string query;  // "?" included
  std::uint16_t port = 0;  // the scheme's default when the URL names none
  int schemeNumber = 0;

  bool secure() const { return schemeNumber == kSchemeHttps; }
  std::u16string object() const { return path + query; }  // what the request line carries
};

// 0, or the reason the URL does not split (never 0 for a failure).
SysError SplitUrl(Http& http, const std::u16string& url, const UrlLimits& limits, SplitUrlParts& out);

}  // namespace quillet
