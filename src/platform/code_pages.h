#pragma once
#include <cstdint>

namespace quillet {

enum class CodePage : std::uint32_t {
  Ansi = 0,      // the system ANSI code page (CP_ACP)
  Utf8 = 65001,  // CP_UTF8
};

// Code-page conversions shaped like WideCharToMultiByte / MultiByteToWideChar: a length of -1
// converts up to and including the terminator; a capacity of 0 asks for the size only. The
// result is the number of units written (or needed), 0 on failure, including an output that
// does not fit; it never throws. Ill-formed input is substituted, not refused. A character the
// ANSI page lacks becomes the page's default character ("?"), never a look-alike it holds
// (no best fit: U+FF0F is no "/").
class TextCodec {
 public:
  virtual ~TextCodec() = default;
  virtual int WideToBytes(CodePage cp, const char16_t* in, int inLen, char* out, int outCap) = 0;
  virtual int BytesToWide(CodePage cp, const char* in, int inLen, char16_t* out, int outCap) = 0;
};

}  // namespace quillet
