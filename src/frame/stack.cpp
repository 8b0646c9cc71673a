#include "frame/stack.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "frame/node_text.h"

namespace quillet {

namespace {

// Copies `length` units of `text`, at most `keep`, and terminates.
void CopyCut(const NodeText& text, char16_t* out, std::size_t keep) {
  std::size_t n = std::min(text.size(), keep);
  std::copy(text.data(), text.data() + n, out);
  out[n] = 0;
}

// A node of string_size units must be counted in 32 bits, as the 32-bit host counts it. The
// 64-bit plug-in keeps the same bound: 4 GiB is far past any string size an installer uses.
constexpr std::uint64_t kMostNodeBytes = 0xFFFFFFFFu;

// The bytes of one node (the link and string_size units), computed so that it cannot wrap;
// 0 when no block of the host's heap can be that large, so nothing is copied at all.
std::size_t NodeBytes(int stringSize) {
  std::uint64_t units = stringSize > 0 ? static_cast<std::uint64_t>(stringSize) : 1;
  std::uint64_t bytes = sizeof(StackNode) + units * sizeof(HostUnit);
  return bytes <= kMostNodeBytes ? static_cast<std::size_t>(bytes) : 0;
}

}  // namespace

// Host units a node's text may hold before its terminator.
std::size_t ScriptStack::NodeTextUnits() const { return static_cast<std::size_t>(StringSize()) - 1; }

StackNode* ScriptStack::PopNode() {
  StackNode** top = host_.StackTop();
  if (top == nullptr || *top == nullptr) return nullptr;
  StackNode* node = *top;
  *top = node->next;
  return node;
}

int ScriptStack::popstringn(char16_t* out, int maxLen, std::size_t outUnits) {
  StackNode* node = PopNode();
  if (node == nullptr) return 1;
  if (out != nullptr && outUnits > 0) {
    std::size_t keep = NodeTextUnits();
    if (maxLen > 0) keep = std::min(keep, static_cast<std::size_t>(maxLen) - 1);
    CopyCut(NodeText(codec_, *node, NodeTextUnits()), out, std::min(keep, outUnits - 1));
  }
  heap_.Free(node);
  return 0;
}

int ScriptStack::popstring(char16_t* out, std::size_t outUnits) { return popstringn(out, 0, outUnits); }

int ScriptStack::popstringChecked(char16_t* out, std::size_t outUnits, bool (*accept)(char16_t),
                                  bool& allAccepted) {
  allAccepted = true;
  StackNode* node = PopNode();
  if (node == nullptr) return 1;
  {
    NodeText text(codec_, *node, NodeTextUnits());
    allAccepted = std::all_of(text.data(), text.data() + text.size(), accept);
    if (out != nullptr && outUnits > 0) CopyCut(text, out, outUnits - 1);
  }
  heap_.Free(node);
  return 0;
}

int ScriptStack::popstringA(char* out, std::size_t outBytes) {
  if (out != nullptr && outBytes > 0) out[0] = 0;
  StackNode* node = PopNode();
  if (node == nullptr) return 1;
  if (out != nullptr && outBytes > 0) NodeTextToAnsi(codec_, *node, NodeTextUnits(), StringSize(), out, outBytes);
  heap_.Free(node);
  return 0;
}

int ScriptStack::popint() {
  char16_t buffer[128] = {};
  popstringn(buffer, 128, 128);
  return myatoi(buffer);
}

bool ScriptStack::pushstring(const char16_t* text) {
  StackNode** top = host_.StackTop();
  if (top == nullptr) return false;
  const int stringSize = StringSize();
  std::size_t bytes = NodeBytes(stringSize);
  if (bytes == 0) return false;
  std::size_t units = static_cast<std::size_t>(stringSize);
  auto* node = static_cast<StackNode*>(heap_.Alloc(bytes));
  if (node == nullptr) return false;
  PutNodeText(codec_, node->text, units - 1, text);
  node->next = *top;
  *top = node;
  return true;
}

bool ScriptStack::pushint(int value) {
  char digits[16];
  std::snprintf(digits, sizeof digits, "%d", value);
  char16_t wide[16] = {};
  for (std::size_t i = 0; digits[i] != 0; ++i) wide[i] = static_cast<char16_t>(digits[i]);
  return pushstring(wide);
}

int myatoi(const char16_t* s) {
  // 32-bit arithmetic that wraps: the decimal text of 2^32 - 1 reads back as -1.
  std::uint32_t v = 0;
  if (s == nullptr) return 0;
  if (s[0] == u'0' && (s[1] == u'x' || s[1] == u'X')) {
    for (s += 2;; ++s) {
      char16_t c = *s;
      std::uint32_t d;
      if (c >= u'0' && c <= u'9') d = c - u'0';
      else if (c >= u'a' && c <= u'f') d = c - u'a' + 10;
      else if (c >= u'A' && c <= u'F') d = c - u'A' + 10;
      else break;
      v = v * 16 + d;
    }
    return static_cast<int>(v);
  }
  if (s[0] == u'0' && s[1] >= u'0' && s[1] <= u'7') {
    for (s += 1; *s >= u'0' && *s <= u'7'; ++s) v = v * 8 + (*s - u'0');
    return static_cast<int>(v);
  }
  bool negative = false;
  if (*s == u'-') {
    negative = true;
    ++s;
  }
  for (; *s >= u'0' && *s <= u'9'; ++s) v = v * 10 + (*s - u'0');
  if (negative) v = 0u - v;
  return static_cast<int>(v);
}

}  // namespace quillet
