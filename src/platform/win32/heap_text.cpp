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
  // Gives the bytes written, 0 on failure; with outCap 0, the bytes needed. An inLen of -1 counts
  // the terminator too, so "ab" gives 3.
  int WideToBytes(CodePage cp, const char16_t* in, int inLen, char* out, int outCap) override {
    return WideCharToMultiByte(static_cast<UINT>(cp), 0, W(in), inLen,
                               out, outCap, nullptr, nullptr);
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
