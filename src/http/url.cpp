/*
 * Splits a URL through the HTTP client into buffers sized by the caller's limits, then trims them
 * to the lengths reported. The caller's result is written only after the split succeeds, so a
 * failure leaves it as it was.
 */
#include "http/url.h"

#include <limits>

namespace quillet {

SysError SplitUrl(Http& http, const std::u16string& url, const UrlLimits& limits, SplitUrlParts& out) {
  if (url.size() > std::numeric_limits<std::uint32_t>::max()) return kErrorHttpInvalidUrl;
  std::u16string scheme(limits.schemeUnits, u'\0');
  std::u16string host(limits.hostUnits, u'\0');
  std::u16string path(limits.pathUnits, u'\0');
  std::u16string query(limits.queryUnits, u'\0');
  UrlParts parts;
  // A size of 0 passes a null pointer, which marks the part as not asked for. The scheme's text is
  // never handed on; callers get its number.
  parts.scheme = limits.schemeUnits != 0 ? &scheme[0] : nullptr;
  parts.schemeUnits = limits.schemeUnits;
  parts.host = limits.hostUnits != 0 ? &host[0] : nullptr;
  parts.hostUnits = limits.hostUnits;
  parts.path = limits.pathUnits != 0 ? &path[0] : nullptr;
  parts.pathUnits = limits.pathUnits;
  parts.query = limits.queryUnits != 0 ? &query[0] : nullptr;
  parts.queryUnits = limits.queryUnits;
  if (!http.CrackUrl(url.c_str(), static_cast<std::uint32_t>(url.size()), limits.flags, parts)) {
    SysError code = http.LastError();
    return code != 0 ? code : kErrorHttpInternal;
  }
  // On success each size is the part's length without its terminator, inside its buffer.
  auto cut = [](std::u16string& text, std::uint32_t units, std::uint32_t length) {
    // The clamp keeps the length below the buffer's size: with 1024 units, a length of 11 gives 11
    // and one of 1024 gives 1023.
    text.resize(units == 0 ? 0 : (length < units ? length : units - 1));
  };
  cut(host, limits.hostUnits, parts.hostUnits);
  cut(path, limits.pathUnits, parts.pathUnits);
  cut(query, limits.queryUnits, parts.queryUnits);
  out.host.swap(host);
  out.path.swap(path);
  out.query.swap(query);
  out.port = parts.port;
  out.schemeNumber = parts.schemeNumber;
  return 0;
}

}  // namespace quillet
