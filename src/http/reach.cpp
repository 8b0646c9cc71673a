#include "http/reach.h"

#include <vector>

#include "frame/text.h"

namespace quillet {
namespace {

// Runs of separators yield no empty entries: "a; b" split at ";" and blanks gives "a" and "b". An
// empty or all-separator list gives an empty vector.
std::vector<std::u16string> Entries(const std::u16string& list, const char16_t* separators) {
  std::vector<std::u16string> out;
  std::size_t at = 0;
  while (at < list.size()) {
    std::size_t end = list.find_first_of(separators, at);
    if (end == std::u16string::npos) end = list.size();
    if (end > at) out.push_back(list.substr(at, end - at));
    at = end + 1;
  }
  return out;
}

bool SameNoCase(const std::u16string& a, const char16_t* b) { return EqualsAsciiNoCase(a.c_str(), b); }

// "*" matches any run of characters; letter case does not count. Backtracks only to the last
// star, so a long pattern against a long host stays linear in practice.
bool Matches(const std::u16string& pattern, const std::u16string& text) {
  std::size_t p = 0, t = 0, star = std::u16string::npos, mark = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == u'*') {
      star = p++;
      mark = t;
    } else if (p < pattern.size() && AsciiLower(pattern[p]) == AsciiLower(text[t])) {
      ++p;
      ++t;
    } else if (star != std::u16string::npos) {
      // Mismatch after a star: let that star swallow one more character and retry the rest of the
      // pattern. With "*.lan" against "a.b.lan", the first dot matches but "b" is not "l", so the
      // star grows until ".lan" lines up at the end.
      p = star + 1;
      t = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == u'*') ++p;
  return p == pattern.size();
}

bool AllDigits(const std::u16string& text) {
  // Five digits at most, so the number built from them stays within 99999 and cannot overflow.
  if (text.empty() || text.size() > 5) return false;
  for (char16_t c : text) {
    if (c < u'0' || c > u'9') return false;
  }
  return true;
}

bool EntryMatches(std::u16string entry, bool secure, const std::u16string& host, std::uint16_t port) {
  if (SameNoCase(entry, u"<local>")) return host.find_first_of(u".:") == std::u16string::npos;
  std::size_t mark = entry.find(u"://");
  if (mark != std::u16string::npos) {
    // An entry that names a scheme applies to that scheme alone; one without a scheme serves both.
    if (!SameNoCase(entry.substr(0, mark), secure ? u"https" : u"http")) return false;
    entry.erase(0, mark + 3);
  }
  while (!entry.empty() && entry.back() == u'/') entry.pop_back();
  std::size_t colon = entry.rfind(u':');
  // Only a tail of digits counts as a port, so "host:8080" is cut to "host" once the port agrees,
  // while "[::1]" stays whole because "1]" is not a number.
  if (colon != std::u16string::npos && AllDigits(entry.substr(colon + 1))) {
    unsigned wanted = 0;
    for (char16_t c : entry.substr(colon + 1)) wanted = wanted * 10 + (c - u'0');
    if (wanted != port) return false;
    entry.resize(colon);
  }
  return !entry.empty() && Matches(entry, host);
}

}  // namespace

std::u16string ProxyForScheme(const std::u16string& list, bool secure) {
  const char16_t* scheme = secure ? u"https" : u"http";
  std::u16string forAll;
  bool found = false;
  std::u16string server;
  for (const auto& entry : Entries(list, u"; \t\r\n")) {
    std::size_t equals = entry.find(u'=');
    if (equals == std::u16string::npos) {
      if (forAll.empty()) forAll = entry;
    } else if (!found && SameNoCase(entry.substr(0, equals), scheme)) {
      // An entry with nothing after "=" leaves found false, so a later entry for the scheme, or
      // the one for all schemes, can still serve. For https, "a:1;https=b:2" gives "b:2"; for http
      // it gives "a:1".
      server = entry.substr(equals + 1);
      found = !server.empty();
    }
  }
  if (!found) server = forAll;
  // "http://a:1" names the same proxy as "a:1"; WinHTTP's session takes the plain form.
  if (server.size() > 7 && SameNoCase(server.substr(0, 7), u"http://")) server.erase(0, 7);
  while (!server.empty() && server.back() == u'/') server.pop_back();
  return server;
}

bool BypassesProxy(const std::u16string& bypass, bool secure, const std::u16string& host, std::uint16_t port) {
  for (const auto& entry : Entries(bypass, u";, \t\r\n")) {
    if (EntryMatches(entry, secure, host, port)) return true;
  }
  return false;
}

}  // namespace quillet
