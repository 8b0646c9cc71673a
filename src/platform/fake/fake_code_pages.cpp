/*
 * Converts between UTF-16 and three byte encodings without calling the system. Both public methods
 * settle the input length, pick the page and give Deliver a converter, which Deliver runs once to
 * count and, if the output fits, again to write. The converters therefore must produce the same
 * units on both runs and keep no state between them. They only append to a Units, which decides
 * whether a unit is stored or merely counted.
 */
#include "platform/fake/fake_code_pages.h"

#include <cstdint>

namespace quillet::fake {
namespace {

// Entry k is the character of byte 0x80 + k. The five bytes without a printable character, such as
// 0x81, map to the control code of the same value, so they survive a round trip.
const char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

int Length16(const char16_t* in, int inLen) {
  if (inLen >= 0) return inLen;
  int n = 0;
  while (in[n] != 0) ++n;
  return n + 1;  // the terminator is converted too
}

int Length8(const char* in, int inLen) {
  if (inLen >= 0) return inLen;
  int n = 0;
  while (in[n] != 0) ++n;
  return n + 1;
}

// Where a conversion's units go: counted only (capacity 0), or written while they fit. The
// fake takes no memory, as the system's conversions take none from the caller's heap.
template <typename Unit>
class Units {
 public:
  Units(Unit* out, int cap) : out_(out), cap_(cap) {}
  Units& operator+=(Unit u) {
    // Counting goes on past the capacity, so that Result can tell an output that did not fit from
    // one that filled the buffer exactly.
    if (cap_ != 0 && n_ < cap_) out_[n_] = u;
    ++n_;
    return *this;
  }
  // The units written (or needed, for capacity 0); 0 when they did not fit, as
  // ERROR_INSUFFICIENT_BUFFER.
  int Result() const { return cap_ != 0 && n_ > cap_ ? 0 : n_; }

 private:
  Unit* out_;
  int cap_;
  int n_ = 0;
};

void PutUtf8(Units<char>& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

void EncodeUtf8(const char16_t* in, int n, Units<char>& out) {
  for (int i = 0; i < n; ++i) {
    std::uint32_t c = in[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < n && in[i + 1] >= 0xDC00 && in[i + 1] <= 0xDFFF) {
      // Joins a surrogate pair: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The
      // extra step of i skips the low half, which would otherwise be read again as a lone
      // surrogate.
      c = 0x10000 + ((c - 0xD800) << 10) + (in[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    PutUtf8(out, c);
  }
}

void DecodeUtf8(const unsigned char* in, int n, Units<char16_t>& out) {
  int i = 0;
  while (i < n) {
    unsigned char b = in[i];
    // The high bits of the lead byte tell how many bytes follow: 0xE2 >> 4 is 14, so two. A
    // continuation byte, or 0xF8 and above, matches no pattern and gives -1.
    int follow = b < 0x80 ? 0 : (b >> 5) == 6 ? 1 : (b >> 4) == 14 ? 2 : (b >> 3) == 30 ? 3 : -1;
    if (follow == 0) {
      out += static_cast<char16_t>(b);
      ++i;
      continue;
    }
    if (follow < 0 || i + follow >= n) {  // stray or truncated sequence
      out += u'\xFFFD';
      ++i;
      continue;
    }
    // The shifted mask keeps the payload bits of the lead: 0x1F, 0x0F or 0x07 for one, two or
    // three following bytes. E2 82 AC starts as 2, becomes 0x82 and ends as 0x20AC.
    std::uint32_t cp = b & (0x3F >> follow);
    bool ok = true;
    for (int k = 1; k <= follow; ++k) {
      if ((in[i + k] & 0xC0) != 0x80) { ok = false; break; }
      cp = (cp << 6) | (in[i + k] & 0x3F);
    }
    static const std::uint32_t kMin[4] = {0, 0x80, 0x800, 0x10000};
    // The minimum for each length refuses overlong forms, such as C0 80 for U+0000. Only the lead
    // byte is skipped after a refusal, so the next one is judged afresh and C0 80 yields two
    // U+FFFD.
    if (!ok || cp < kMin[follow] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
      out += u'\xFFFD';
      ++i;
      continue;
    }
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (cp >> 10));
      out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
      out += static_cast<char16_t>(cp);
    }
    i += follow + 1;
  }
}

void Encode1252(const char16_t* in, int n, Units<char>& out) {
  for (int i = 0; i < n; ++i) {
    char16_t c = in[i];
    char byte = '?';
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) {
      byte = static_cast<char>(c);
    } else {
      for (int k = 0; k < 32; ++k) {
        if (kCp1252High[k] == c) byte = static_cast<char>(0x80 + k);
      }
    }
    out += byte;
  }
}

void Decode1252(const unsigned char* in, int n, Units<char16_t>& out) {
  for (int i = 0; i < n; ++i) {
    unsigned char b = in[i];
    out += (b >= 0x80 && b < 0xA0) ? kCp1252High[b - 0x80] : static_cast<char16_t>(b);
  }
}

constexpr char16_t kFirstDouble = 0x4E00;
// 126 leads times 128 trails make 16128 characters, which is why the range ends at U+8CFF.
constexpr unsigned kLeads = 0xFE - 0x81 + 1, kTrails = 0xBF - 0x40 + 1;

void EncodeDouble(const char16_t* in, int n, Units<char>& out) {
  for (int i = 0; i < n; ++i) {
    char16_t c = in[i];
    unsigned index = static_cast<unsigned>(c) - kFirstDouble;
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c >= kFirstDouble && index < kLeads * kTrails) {
      // U+4E80 has index 128, so it becomes lead 0x82 and trail 0x40; DecodeDouble reverses this
      // with the same two constants.
      out += static_cast<char>(0x81 + index / kTrails);
      out += static_cast<char>(0x40 + index % kTrails);
    } else {
      out += '?';
    }
  }
}

void DecodeDouble(const unsigned char* in, int n, Units<char16_t>& out) {
  for (int i = 0; i < n; ++i) {
    unsigned char b = in[i];
    if (b < 0x80) {
      out += static_cast<char16_t>(b);
    } else if (b >= 0x81 && b <= 0xFE && i + 1 < n && in[i + 1] >= 0x40 && in[i + 1] <= 0xBF) {
      out += static_cast<char16_t>(kFirstDouble + (b - 0x81) * kTrails + (in[i + 1] - 0x40));
      ++i;
    } else {
      out += u'?';
    }
  }
}

// Counts first, so an output that does not fit is left untouched, then writes.
template <typename Unit, typename Convert>
int Deliver(Unit* out, int outCap, Convert convert) {
  Units<Unit> size(nullptr, 0);
  convert(size);
  if (outCap == 0) return size.Result();
  if (size.Result() > outCap) return 0;  // does not fit: fails, as ERROR_INSUFFICIENT_BUFFER
  Units<Unit> text(out, outCap);
  convert(text);
  return text.Result();
}

}  // namespace

int FakeText::WideToBytes(CodePage cp, const char16_t* in, int inLen, char* out, int outCap) {
  int n = Length16(in, inLen);
  // Only an explicit length of 0 gets here with nothing to convert, because -1 counts at least the
  // terminator. It is answered with 0, the failure result, as the system does.
  if (n == 0) return 0;
  AnsiPage page = cp == CodePage::Utf8 ? AnsiPage::Utf8 : ansi;
  return Deliver(out, outCap, [&](Units<char>& units) {
    if (page == AnsiPage::Utf8) EncodeUtf8(in, n, units);
    else if (page == AnsiPage::DoubleByte) EncodeDouble(in, n, units);
    else Encode1252(in, n, units);
  });
}

int FakeText::BytesToWide(CodePage cp, const char* in, int inLen, char16_t* out, int outCap) {
  int n = Length8(in, inLen);
  if (n == 0) return 0;
  auto bytes = reinterpret_cast<const unsigned char*>(in);
  // The test's choice of page applies to CodePage::Ansi alone; a request for UTF-8 ignores it.
  AnsiPage page = cp == CodePage::Utf8 ? AnsiPage::Utf8 : ansi;
  return Deliver(out, outCap, [&](Units<char16_t>& units) {
    if (page == AnsiPage::Utf8) DecodeUtf8(bytes, n, units);
    else if (page == AnsiPage::DoubleByte) DecodeDouble(bytes, n, units);
    else Decode1252(bytes, n, units);
  });
}

}  // namespace quillet::fake
