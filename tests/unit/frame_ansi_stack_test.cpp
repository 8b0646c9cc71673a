// The stack's edge for ANSI installers: nodes hold bytes of the system code page, string_size
// counts bytes, and the logic still pops and pushes UTF-16. Built by the native-ansi preset.
#ifdef QUILLET_ANSI

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frame/stack.h"
#include "platform/fake/fake_platform.h"
#include "support/test_host.h"
#include "failing_new.h"

namespace quillet {
namespace {

// Characters of the fake double-byte page and their bytes; the second's trail byte is '\'.
const std::u16string kWide = u"\u4e00";        // 81 40
const std::u16string kBackslashed = u"\u4e1c";  // 81 5C
const std::string kWideBytes = "\x81\x40";
const std::string kBackslashedBytes = "\x81\x5c";

struct AnsiStack : ::testing::Test {
  fake::FakePlatform fp;
  Platform platform = fp.platform();
  // Stands for the state an export receives on entry. `stack` works on what Enter records here.
  fake::FakeHost entry;
  ScriptStack stack{entry, fp.heap, fp.text};

  // Selects the double-byte page before any test body runs, so conversions in both directions use
  // it.
  AnsiStack() { fp.text.ansi = fake::AnsiPage::DoubleByte; }
  // Hands the stack the string size and stack top of this host. It must run for each new host
  // before `stack` is used, or the stack would work on the previous host's values.
  void Enter(testing::TestHost& host) { entry.RecordEntry(host.stringSize(), host.top(), nullptr); }
  // Takes the node's bytes without converting them, so a test can see exactly where a push was
  // cut.
  std::string PopBytes(testing::TestHost& host) {
    std::string bytes;
    EXPECT_TRUE(host.PopUnits(bytes));
    return bytes;
  }
};

TEST_F(AnsiStack, APushIsCutToStringSizeBytesOnACharacterBoundary) {
  struct Case {
    const char* name;
    int stringSize;
    std::u16string text;
    std::string bytes;
  };
  // The size includes the terminating zero, so 6 leaves room for 5 bytes. In the first case 1 + 2
  // + 2 bytes fit; in the second 2 + 2 are used and the last character would need a sixth byte, so
  // it is dropped whole.
  const Case cases[] = {
      {"fits exactly", 6, u"a" + kWide + kBackslashed, "a" + kWideBytes + kBackslashedBytes},
      {"the second character does not fit", 6, u"ab" + kWide + kBackslashed, "ab" + kWideBytes},
      {"a lead byte is never left without its trail", 4, u"ab" + kBackslashed, "ab"},
      {"no room for the first character", 2, kWide, ""},
      {"single bytes cut anywhere", 4, u"abcdef", "abc"},
      {"outside the code page", 8, u"\u00e9\u20ac!", "?" "?!"},
      {"a surrogate pair is not split", 4, u"ab\U0001F600", "ab"},
      {"string size 1", 1, u"abc", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TestHost host(platform, fp.heap, c.stringSize);
    Enter(host);
    ASSERT_TRUE(stack.pushstring(c.text));
    // The node gets room for a full string size however short the text is.
    EXPECT_EQ(fp.heap.LastSize(), sizeof(StackNode) + static_cast<std::size_t>(c.stringSize));
    EXPECT_EQ(PopBytes(host), c.bytes);
  }
  EXPECT_EQ(fp.heap.Live(), 0u);
}

TEST_F(AnsiStack, PopsConvertTheWholeNodeAndCutInUtf16Units) {
  testing::TestHost host(platform, fp.heap, 8);
  Enter(host);
  // Seven bytes fit a node of eight: a, two double-byte characters, b, c.
  const std::string bytes = "a" + kWideBytes + kBackslashedBytes + "bc";
  // The same text is five UTF-16 units but seven bytes, so a cut counted in the wrong measure
  // gives a different result below.
  const std::u16string text = u"a" + kWide + kBackslashed + u"bc";

  host.PushUnits(bytes);
  char16_t big[32];
  ASSERT_EQ(stack.popstring(big), 0);
  EXPECT_EQ(std::u16string(big), text);

  host.PushUnits(bytes);
  // Room for two units and the terminating zero. The two characters kept take three bytes in the
  // node, so the limit cannot have been applied to bytes.
  char16_t small[3];
  ASSERT_EQ(stack.popstring(small), 0);
  EXPECT_EQ(std::u16string(small), text.substr(0, 2)) << "cut to the buffer's units";

  host.PushUnits(bytes);
  // The count passed here includes the terminating zero, so 4 gives three units although the
  // buffer has room for more.
  ASSERT_EQ(stack.popstringn(big, 4), 0);
  EXPECT_EQ(std::u16string(big), text.substr(0, 3));

  // A check sees every character, the ones past the cut too.
  host.PushUnits(bytes);
  // Starts as true, so the false expected below has to come from the check.
  bool ascii = true;
  ASSERT_EQ(stack.popstringChecked(small, [](char16_t c) { return c < 0x80; }, ascii), 0);
  EXPECT_FALSE(ascii);

  // A lead byte without its trail, and a byte the page lacks, become "?".
  host.PushUnits("x\x81");
  ASSERT_EQ(stack.popstring(big), 0);
  EXPECT_EQ(std::u16string(big), u"x?");
  host.PushUnits("12");
  EXPECT_EQ(stack.popint(), 12);
  // Each pop also frees its node, so an empty stack and a heap without live blocks belong
  // together.
  EXPECT_EQ(host.Depth(), 0u);
  EXPECT_EQ(fp.heap.Live(), 0u);
}

TEST_F(AnsiStack, PopstringAHandsOverTheBytesAsTheyAre) {
  testing::TestHost host(platform, fp.heap, 16);
  Enter(host);
  // The two-byte character and the byte FF must arrive unchanged, since this pop makes no
  // conversion.
  const std::string bytes = "a" + kWideBytes + "b\xff";
  host.PushUnits(bytes);
  char out[16];
  ASSERT_EQ(stack.popstringA(out), 0);
  EXPECT_EQ(std::string(out), bytes);
  host.PushUnits("0123456789");
  // Three bytes and the terminating zero fit, and the rest of the text is dropped with its node.
  char small[4];
  ASSERT_EQ(stack.popstringA(small), 0);
  EXPECT_EQ(std::string(small), "012");
}

TEST_F(AnsiStack, ALongTextPopsWithoutMemoryAsTheEmptyTextAndIsConsumed) {
  testing::TestHost host(platform, fp.heap, 8192);
  Enter(host);
  const std::string longBytes(5000, 'z');
  host.PushUnits("below");
  host.PushUnits(longBytes);
  host.PushUnits("short");
  // Static storage keeps these 16 KiB off the thread's stack.
  static char16_t out[8192];
  {
    testing::FailingAllocation failing;
    ASSERT_EQ(stack.popstring(out), 0);
    EXPECT_EQ(std::u16string(out), u"short") << "a short text takes no memory";
    EXPECT_FALSE(failing.Hit());
  }
  {
    testing::FailingAllocation failing;
    // The pop still reports success when memory runs out; only the empty text tells that the
    // content was lost.
    ASSERT_EQ(stack.popstring(out), 0);
    EXPECT_TRUE(failing.Hit());
    EXPECT_EQ(std::u16string(out), u"");
  }
  std::u16string rest;
  // Finding "below" next shows that the long text was consumed and not left for a later pop.
  ASSERT_TRUE(host.Pop(rest));
  EXPECT_EQ(rest, u"below");
  host.PushUnits(longBytes);
  // With memory available, the same 5000 bytes arrive whole, so the empty text above came from the
  // failed allocation and not from the length.
  ASSERT_EQ(stack.popstring(out), 0);
  EXPECT_EQ(std::u16string(out), std::u16string(5000, u'z'));
}

}  // namespace
}  // namespace quillet

#endif
