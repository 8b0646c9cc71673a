#pragma once
// The host's script stack and the plug-in operations on it. Every argument and result of an
// export travels here; the logic sees each as UTF-16 text, whatever the host's own text is.
#include <cstddef>
#include <string>

#include "platform/heap.h"
#include "platform/host.h"
#include "platform/code_pages.h"

namespace quillet {

int myatoi(const char16_t* text);

// The stack operations on the host's stack, as its most recent export call recorded it. Nodes
// come from and go back to `heap`. Every copy is bounded by its destination, whatever
// string_size is: a longer text is cut and its whole node is still consumed.
class ScriptStack {
 public:
  ScriptStack(const Host& host, NodeHeap& heap, TextCodec& codec) : host_(host), heap_(heap), codec_(codec) {}

  // 0 on success, 1 when there is no stack or it is empty (the buffer is then untouched).
  int popstring(char16_t* out, std::size_t outUnits);
  // As popstring, keeping at most maxLen - 1 units; maxLen 0 means string_size.
  int popstringn(char16_t* out, int maxLen, std::size_t outUnits);
  // As popstring, also telling whether every unit of the whole popped text satisfies `accept`,
  // the units past the cut included, so a check of the text cannot be fooled by the cut.
  int popstringChecked(char16_t* out, std::size_t outUnits, bool (*accept)(char16_t), bool& allAccepted);
  // Pops the text in the system code page, cut to the buffer. A conversion that needs more than
  // string_size bytes leaves the empty text; so does an empty stack.
  int popstringA(char* out, std::size_t outBytes);
  // popstringn into 128 units, then myatoi; an empty stack gives 0.
  int popint();

  // Cut to string_size - 1 host units (bytes for an ANSI host, never inside a character). A no-op
  // without a stack, when no node can be allocated, or when string_size is too large for a
  // node's size to be counted in 32 bits. True when a node went on the stack.
  bool pushstring(const char16_t* text);
  bool pushstring(const std::u16string& text) { return pushstring(text.c_str()); }
  bool pushint(int value);

  // For an export that starts a worker which pushes on this stack too: its result "0" goes on
  // first, so the worker's first push never meets it (two pushes at once break the host's
  // list); when `start()` fails, the "0" becomes "-1". Returns what `start()` returned.
  template <class Start>
  bool PushZeroThenStart(Start start) {
    bool pushed = pushint(0);
    if (start()) return true;
    if (pushed) popstring(nullptr, 0);
    pushint(-1);
    return false;
  }

  // The string size every pop and push of this stack is bounded by (at least 1).
  int StringSize() const {
    int size = host_.StringSize();
    return size > 0 ? size : 1;
  }

  template <std::size_t N>
  int popstring(char16_t (&out)[N]) { return popstring(out, N); }
  template <std::size_t N>
  int popstringn(char16_t (&out)[N], int maxLen) { return popstringn(out, maxLen, N); }
  template <std::size_t N>
  int popstringChecked(char16_t (&out)[N], bool (*accept)(char16_t), bool& allAccepted) {
    return popstringChecked(out, N, accept, allAccepted);
  }
  template <std::size_t N>
  int popstringA(char (&out)[N]) { return popstringA(out, N); }

 private:
  StackNode* PopNode();
  std::size_t NodeTextUnits() const;
  const Host& host_;
  NodeHeap& heap_;
  TextCodec& codec_;
};

}  // namespace quillet
