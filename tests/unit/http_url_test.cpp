/*
 * Checks how SplitUrl cuts a URL into host, port, path and query within limits set by the caller.
 * One table runs accepted and refused URLs through the fake client's CrackUrl, and a last test
 * makes that step fail without an error code.
 */
#include <gtest/gtest.h>

#include <string>

#include "http/url.h"
#include "platform/fake/fake_http.h"

namespace quillet {
namespace {

std::string Narrow(const std::u16string& s) { return std::string(s.begin(), s.end()); }

// The limits are the caller's: each part must fit its buffer, terminator included, and a
// query not asked for stays in the path.
TEST(SplitUrl, EachPartMustFitTheLimitsTheClientGives) {
  const UrlLimits withQuery{kIcuEscape, 64, 8, 8, 8};
  // The last three numbers are the room for host, path and query. A query room of 0 means it is
  // not asked for, so path and query share the 12: "/ppppp?qqqqq" has 12 characters and fails for
  // want of the terminator's place.
  const UrlLimits pathOnly{0, 0, 8, 12, 0};
  struct Case {
    const char* name;
    std::u16string url;
    UrlLimits limits;
    SysError error;
    std::u16string host, path, query;
    std::uint16_t port;
    bool secure;
  } cases[] = {
      {"all parts", u"https://h:444/p?q=1", withQuery, 0, u"h", u"/p", u"?q=1", 444, true},
      {"default ports", u"http://h/p", withQuery, 0, u"h", u"/p", u"", 80, false},
      {"query stays in the path", u"http://h/p?q=1", pathOnly, 0, u"h", u"/p?q=1", u"", 80, false},
      {"host of 7 fits", u"http://hhhhhhh/", withQuery, 0, u"hhhhhhh", u"/", u"", 80, false},
      {"host of 8 does not", u"http://hhhhhhhh/", withQuery, kErrorInsufficientBuffer, u"", u"", u"", 0, false},
      {"query of 8 does not", u"http://h/?qqqqqqq", withQuery, kErrorInsufficientBuffer, u"", u"", u"", 0, false},
      {"path and query of 12 do not", u"http://h/ppppp?qqqqq", pathOnly, kErrorInsufficientBuffer, u"", u"", u"", 0,
       false},
      {"no scheme", u"nothing", withQuery, kErrorHttpUnrecognizedScheme, u"", u"", u"", 0, false},
      {"another scheme", u"ftp://h/", withQuery, kErrorHttpUnrecognizedScheme, u"", u"", u"", 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fake::FakeHttp http;
    SplitUrlParts parts;
    ASSERT_EQ(SplitUrl(http, c.url, c.limits, parts), c.error);
    // After a failure the parts are not looked at; the error is the whole result.
    if (c.error != 0) continue;
    EXPECT_EQ(Narrow(parts.host), Narrow(c.host));
    EXPECT_EQ(Narrow(parts.path), Narrow(c.path));
    EXPECT_EQ(Narrow(parts.query), Narrow(c.query));
    // Path and query joined again, the same text whichever way the limits split them.
    EXPECT_EQ(Narrow(parts.object()), Narrow(c.path + c.query));
    EXPECT_EQ(parts.port, c.port);
    EXPECT_EQ(parts.secure(), c.secure);
  }
}

TEST(SplitUrl, AFailureWithoutAReasonIsStillAFailure) {
  fake::FakeHttp http;
  // A failure whose code is 0 must still come out as something else, or callers would go on with
  // empty parts.
  http.failures.FailNth("CrackUrl", 1, 0);
  SplitUrlParts parts;
  EXPECT_NE(SplitUrl(http, u"http://h/", UrlLimits{0, 0, 8, 8, 8}, parts), 0u);
}

}  // namespace
}  // namespace quillet
