#pragma once
#include "platform/code_pages.h"

namespace quillet::fake {

// The system code pages a test can choose. DoubleByte is this fake's own, shaped as the East
// Asian ones are: ASCII as itself, U+4E00 to U+8CFF as a lead byte 0x81-0xFE and a trail byte
// 0x40-0xBF (so a trail byte can look like '\\' or a letter), anything else "?"; a lead byte
// without its trail reads as "?".
enum class AnsiPage { Windows1252, Utf8, DoubleByte };

// Code pages without Windows: UTF-8 as Windows converts it (ill-formed input and lone
// surrogates become U+FFFD) and, as the ANSI code page, `ansi` (Windows-1252 unless a test
// chooses another; characters a page lacks become "?").
class FakeText : public TextCodec {
 public:
  int WideToBytes(CodePage cp, const char16_t* in, int inLen, char* out, int outCap) override;
  int BytesToWide(CodePage cp, const char* in, int inLen, char16_t* out, int outCap) override;
  AnsiPage ansi = AnsiPage::Windows1252;
};

}  // namespace quillet::fake
