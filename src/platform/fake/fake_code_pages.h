#pragma once
#include "platform/code_pages.h"

namespace quillet::fake {

// Code pages without Windows: UTF-8 as Windows converts it (ill-formed input and lone
// surrogates become U+FFFD) and, as the ANSI code page, Windows-1252 (characters it lacks
// become "?"). Tests that need another ANSI behaviour can set `ansiIsUtf8`.
class FakeText : public TextCodec {
 public:
  int WideToBytes(CodePage cp, const char16_t* in, int inLen, char* out, int outCap) override;
  int BytesToWide(CodePage cp, const char* in, int inLen, char16_t* out, int outCap) override;
  bool ansiIsUtf8 = false;
};

}  // namespace quillet::fake
