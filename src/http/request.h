#pragma once
// The synchronous request engine shared by the HTTP exports.
#include <cstdint>
#include <string>
#include <vector>

#include "http/exchange.h"
#include "platform/http.h"
#include "platform/proxy_config.h"

namespace quillet {

// Cuts a script's header argument at every comma; each non-empty piece is one header line,
// kept as written (a header value therefore cannot hold a comma).
std::vector<std::u16string> SplitHeaderList(const std::u16string& text);

// True when a header piece would reach the server as more than one header line.
bool BreaksHeaderLine(const std::u16string& line);

// One GET or POST (method in any case, sent as given). 0 on success, whatever the status;
// -1 for another method, with nothing sent; kErrorInvalidParameter for a header line holding
// CR or LF, with nothing sent; kErrorHttpInvalidServerResponse when the answer ends inside its
// headers, its Content-Length is no clean number (or two differ) or the body ends before it;
// otherwise the error of the step that failed, with everything it opened closed.
// `response` holds the first `keepBytes` bytes of the body; the rest is read and dropped, or
// with PastKeep::EndTheRead, or when the answer announces no length, not read at all (the
// request then ends as a success).
// `cancel`, when given, can end the request from another thread wherever it waits, and is
// asked before each piece of the body; an end it brings is kErrorCancelled.
enum class PastKeep { ReadAndDrop, EndTheRead };
int SendHttpRequest(Http& http, ProxyConfig& proxies, const std::u16string& url, const std::u16string& method,
                    const std::vector<std::u16string>& headers, const std::string& body,
                    std::u16string& rawHeaders, std::string& response, std::uint64_t keepBytes = UINT64_MAX,
                    Cancel* cancel = nullptr, PastKeep past = PastKeep::ReadAndDrop);

}  // namespace quillet
