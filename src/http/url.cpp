#include "http/url.h"

#include <limits>

namespace quillet {

bool SplitUrl(Http& http, const std::u16string& url, SplitUrlParts& out) {
  if (url.size() > std::numeric_limits<std::uint32_t>::max()) return false;
  UrlParts parts;
  parts.scheme = out.scheme;
  parts.schemeUnits = sizeof out.scheme / sizeof out.scheme[0];
  parts.host = out.host;
  parts.hostUnits = sizeof out.host / sizeof out.host[0];
  parts.path = out.path;
  parts.pathUnits = sizeof out.path / sizeof out.path[0];
  parts.query = out.query;
  parts.queryUnits = sizeof out.query / sizeof out.query[0];
  if (!http.CrackUrl(url.c_str(), static_cast<std::uint32_t>(url.size()), kIcuEscape, parts)) return false;
  out.schemeNumber = parts.schemeNumber;
  out.port = parts.port;
  return true;
}

}  // namespace quillet
