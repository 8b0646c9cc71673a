#include "frame/node_text.h"

#include <climits>
#include <cstdint>
#include <cstring>
#include <new>

namespace quillet {
namespace {

std::size_t Length(const HostUnit* text, std::size_t most) {
  std::size_t n = 0;
  while (n < most && text[n] != 0) ++n;
  return n;
}

}  // namespace

#ifdef QUILLET_ANSI

// Every character of a code page takes at least one byte, so as many units as there are bytes
// hold the conversion.
NodeText::NodeText(TextCodec& codec, const StackNode& node, std::size_t most) {
  std::size_t bytes = Length(node.text, most);
  if (bytes == 0 || bytes > static_cast<std::size_t>(INT_MAX)) return;
  char16_t* into = local_;
  if (bytes > kLocalUnits) {
    try {
      heap_.reset(new char16_t[bytes]);
    } catch (const std::bad_alloc&) {
      return;
    }
    into = heap_.get();
  }
  int length = static_cast<int>(bytes);
  int units = codec.BytesToWide(CodePage::Ansi, node.text, length, into, length);
  if (units <= 0) return;
  data_ = into;
  size_ = static_cast<std::size_t>(units);
}

namespace {

bool HighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool LowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// The bytes the first `units` units of `text` take in the code page (0 for none or a failure).
std::size_t AnsiBytes(TextCodec& codec, const char16_t* text, std::size_t units) {
  if (units == 0) return 0;
  int bytes = codec.WideToBytes(CodePage::Ansi, text, static_cast<int>(units), nullptr, 0);
  return bytes > 0 ? static_cast<std::size_t>(bytes) : 0;
}

// The most units of `text` whose conversion fits `room` bytes, never ending inside a surrogate
// pair. Conversions grow with the units converted, so a binary search finds it; no byte is cut.
std::size_t UnitsThatFit(TextCodec& codec, const char16_t* text, std::size_t length, std::size_t room) {
  if (AnsiBytes(codec, text, length) <= room) return length;
  std::size_t fits = 0, fails = length;  // AnsiBytes(fits) <= room < AnsiBytes(fails)
  while (fails - fits > 1) {
    std::size_t mid = fits + (fails - fits) / 2;
    if (AnsiBytes(codec, text, mid) <= room) fits = mid;
    else fails = mid;
  }
  if (fits > 0 && HighSurrogate(text[fits - 1]) && LowSurrogate(text[fits])) --fits;
  return fits;
}

}  // namespace

void PutNodeText(TextCodec& codec, HostUnit* out, std::size_t room, const char16_t* text) {
  std::size_t length = 0;
  // Two units take at least one byte (a pair that becomes one '?'): nothing past this can fit.
  const std::size_t most = room < static_cast<std::size_t>(INT_MAX) / 2 ? 2 * room + 2 : INT_MAX;
  while (text != nullptr && length < most && text[length] != 0) ++length;
  std::size_t units = length > 0 ? UnitsThatFit(codec, text, length, room) : 0;
  int written = 0;
  if (units > 0) {
    written = codec.WideToBytes(CodePage::Ansi, text, static_cast<int>(units), out, static_cast<int>(room));
  }
  out[written > 0 ? written : 0] = 0;
}

// The node holds the code page's bytes already: they are copied as they are.
void NodeTextToAnsi(TextCodec&, const StackNode& node, std::size_t most, int, char* out, std::size_t outBytes) {
  std::size_t bytes = Length(node.text, most);
  if (bytes > outBytes - 1) bytes = outBytes - 1;
  std::memcpy(out, node.text, bytes);
  out[bytes] = 0;
}

#else

NodeText::NodeText(TextCodec&, const StackNode& node, std::size_t most)
    : data_(node.text), size_(Length(node.text, most)) {}

void PutNodeText(TextCodec&, HostUnit* out, std::size_t room, const char16_t* text) {
  std::size_t n = 0;
  while (text != nullptr && n < room && text[n] != 0) {
    out[n] = text[n];
    ++n;
  }
  out[n] = 0;
}

// Memory is taken by the text's own length, never by string_size, and its lack gives the empty
// text: the argument is consumed whatever happens.
void NodeTextToAnsi(TextCodec& codec, const StackNode& node, std::size_t most, int stringSize, char* out,
                    std::size_t outBytes) {
  std::size_t units = Length(node.text, most);
  if (units == 0 || units > static_cast<std::size_t>(INT_MAX)) return;
  const int length = static_cast<int>(units);
  int needed = codec.WideToBytes(CodePage::Ansi, node.text, length, nullptr, 0);
  if (needed <= 0 || static_cast<std::uint64_t>(needed) + 1 > static_cast<std::uint64_t>(stringSize)) return;
  std::size_t bytes = static_cast<std::size_t>(needed);
  if (bytes < outBytes) {
    int written = codec.WideToBytes(CodePage::Ansi, node.text, length, out, needed);
    out[written == needed ? bytes : 0] = 0;
    return;
  }
  std::unique_ptr<char[]> whole(new (std::nothrow) char[bytes]);
  if (!whole || codec.WideToBytes(CodePage::Ansi, node.text, length, whole.get(), needed) != needed) return;
  std::memcpy(out, whole.get(), outBytes - 1);
  out[outBytes - 1] = 0;
}

#endif

}  // namespace quillet
