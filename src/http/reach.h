#pragma once
// How a URL is reached: the one place that decides, for every network export, the access
// type, proxy and bypass list a session is opened with.
#include <string>

#include "http/url.h"
#include "platform/http.h"

namespace quillet {

// Every URL goes the HTTP client's default way (its own proxy setting).
HttpReach ReachFor(const std::u16string& url, const SplitUrlParts& parts);

}  // namespace quillet
