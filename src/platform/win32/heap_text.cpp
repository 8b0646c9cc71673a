// Global-heap nodes and code-page conversions over Windows.
#include "platform/win32/win32_common.h"

#include "platform/win32/win32_platform.h"

namespace quillet::win32 {
namespace {

// Supplies global-heap blocks and converts text between UTF-16 and a code page, through two
// stateless objects that live as long as the process.
class GlobalHeap : public NodeHeap {
 public:
  // GPTR gives zeroed, fixed memory, whose handle is the pointer itself; that is why Free can hand
  // the block straight to GlobalFree.
  void* Alloc(std::size_t bytes) override { return GlobalAlloc(GPTR, bytes); }
  void Free(void* block) override { GlobalFree(block); }
};

class WindowsText : public TextCodec {
 public:
  int WideToBytes(CodePage cp, const char16_t* in, int inLen, char* out, int outCap) override {
    // Without best fit: by default a character the page lacks becomes a look-alike it holds
    // (U+FF0F a slash; U+00A5 a backslash under 932), which changes what a path or a command
    // line names; this way it is the page's "?". UTF-8 lacks nothing and takes no such flag.
    DWORD flags = cp == CodePage::Utf8 ? 0 : WC_NO_BEST_FIT_CHARS;
    return WideCharToMultiByte(static_cast<UINT>(cp), flags, W(in), inLen, out, outCap, nullptr, nullptr);
  }
  int BytesToWide(CodePage cp, const char* in, int inLen, char16_t* out, int outCap) override {
    return MultiByteToWideChar(static_cast<UINT>(cp), 0, in, inLen, W(out), outCap);
  }
};

}  // namespace

NodeHeap& Heap() {
  static GlobalHeap heap;
  return heap;
}

TextCodec& Text() {
  static WindowsText text;
  return text;
}

}  // namespace quillet::win32
