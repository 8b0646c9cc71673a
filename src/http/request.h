#pragma once
// The synchronous request engine shared by the HTTP exports.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/http.h"

namespace quillet {

// Cuts a script's header argument at every comma; each non-empty piece is one header line,
// kept as written (a header value therefore cannot hold a comma).
std::vector<std::u16string> SplitHeaderList(const std::u16string& text);

// One GET or POST (method in any case, sent as given). 0 on success, whatever the status;
// -1 for another method, with nothing sent; otherwise the error of the step that failed,
// with everything it opened closed. `response` holds exactly the body bytes read.
int SendHttpRequest(Http& http, const std::u16string& url, const std::u16string& method,
                    const std::vector<std::u16string>& headers, const std::string& body,
                    std::u16string& rawHeaders, std::string& response);

// Response buffer growth: the capacity that holds `needed` bytes, raised from `capacity` by
// the smallest multiple of 8192; 0 when such a buffer could not be addressed.
std::uint64_t GrowResponseCapacity(std::uint64_t capacity, std::uint64_t needed);

}  // namespace quillet
