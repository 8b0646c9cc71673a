#pragma once
// The edge between a stack node's text and the logic's UTF-16. A Unicode host's nodes hold
// UTF-16 and pass as they are; an ANSI host's nodes (a build with QUILLET_ANSI) hold bytes of
// the system code page and are converted here, and nowhere else.
#include <cstddef>
#include <memory>

#include "platform/code_pages.h"
#include "platform/host.h"

namespace quillet {

// A node's text as UTF-16, up to its terminator and at most `most` host units. An ANSI text
// that cannot be converted (no memory for a long one) reads as the empty text.
class NodeText {
 public:
  NodeText(TextCodec& codec, const StackNode& node, std::size_t most);
  NodeText(const NodeText&) = delete;
  NodeText& operator=(const NodeText&) = delete;
  const char16_t* data() const { return data_; }
  std::size_t size() const { return size_; }

 private:
#ifdef QUILLET_ANSI
  static constexpr std::size_t kLocalUnits = 1024;  // short texts take no memory
  char16_t local_[kLocalUnits];
  std::unique_ptr<char16_t[]> heap_;
#endif
  const char16_t* data_ = u"";
  std::size_t size_ = 0;
};

// Writes `text` as a node's text of at most `room` host units and a terminator. An ANSI text is
// cut on a character boundary, so a double-byte character is never split.
void PutNodeText(TextCodec& codec, HostUnit* out, std::size_t room, const char16_t* text);

// The node's text, at most `most` host units, in the system code page, cut to `outBytes` - 1
// bytes and terminated. A conversion that needs more than `stringSize` bytes gives the empty
// text, as the host's own operation writes no more.
void NodeTextToAnsi(TextCodec& codec, const StackNode& node, std::size_t most, int stringSize, char* out,
                    std::size_t outBytes);

}  // namespace quillet
