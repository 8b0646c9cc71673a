#include <gtest/gtest.h>

#include <string>

#include "frame/exports.h"
#include "frame/stack.h"
#include "frame/text.h"
#include "platform/fake/fake_platform.h"
#include "support/test_host.h"
#include "failing_new.h"

namespace quillet {
namespace {

struct MyatoiCase {
  std::u16string text;
  int value;
};

TEST(Myatoi, HostIntegerSyntax) {
  const MyatoiCase cases[] = {
      {u"0x1F", 31},   {u"0X1f", 31}, {u"017", 15},     {u"08", 8},          {u"0x", 0},
      {u"-12abc", -12}, {u"-0x10", 0}, {u"+5", 0},       {u" 5", 0},          {u"", 0},
      {u"4294967295", -1}, {u"-1", -1}, {u"2147483647", 2147483647}, {u"0", 0}, {u"123", 123},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(myatoi(c.text.c_str()), c.value) << std::string(c.text.begin(), c.text.end());
  }
}

class StackOps : public ::testing::Test {
 protected:
  fake::FakePlatform fp;
  Platform platform = fp.platform();
  fake::FakeHost entry;
  ScriptStack stack{entry, fp.heap, fp.text};

  // Makes `host`'s stack the current one, as the entry step does.
  void Enter(testing::TestHost& host) { entry.RecordEntry(host.stringSize(), host.top(), nullptr); }
};

TEST_F(StackOps, PopsAndPushesStayInsideEveryBufferForEveryStringSize) {
  for (int size : {1, 2, 1024, 8192, 65536}) {
    testing::TestHost host(platform, fp.heap, size);
    Enter(host);
    std::u16string longText(70000, u'a');
    std::size_t kept = static_cast<std::size_t>(size - 1);

    // popstring into a buffer larger and smaller than string_size: cut, node consumed.
    host.Push(longText);
    host.Push(longText);
    char16_t big[70001];
    std::fill(std::begin(big), std::end(big), u'#');
    ASSERT_EQ(stack.popstring(big), 0);
    EXPECT_EQ(std::u16string(big), longText.substr(0, kept)) << size;
    EXPECT_EQ(big[kept + 1], u'#') << "wrote past the text at size " << size;
    char16_t small[8];
    ASSERT_EQ(stack.popstring(small), 0);
    EXPECT_EQ(std::u16string(small), longText.substr(0, std::min<std::size_t>(kept, 7)));
    EXPECT_EQ(host.Depth(), 0u);

    // popstringn with 0 means string_size; with a maximum it keeps maximum - 1.
    host.Push(u"abcdef");
    host.Push(u"abcdef");
    ASSERT_EQ(stack.popstringn(big, 0), 0);
    EXPECT_EQ(std::u16string(big), std::u16string(u"abcdef").substr(0, kept));
    ASSERT_EQ(stack.popstringn(big, 4), 0);
    EXPECT_EQ(std::u16string(big), std::u16string(u"abc").substr(0, kept));

    // pushstring cuts at string_size - 1 and allocates the host's node size.
    stack.pushstring(longText);
    std::size_t nodeBytes = fp.heap.LastSize();
    EXPECT_EQ(nodeBytes, sizeof(StackNode) + sizeof(HostUnit) * static_cast<std::size_t>(size));
    std::u16string top;
    ASSERT_TRUE(host.Pop(top));
    EXPECT_EQ(top, longText.substr(0, kept));
    EXPECT_EQ(fp.heap.Live(), 0u);
  }
}

TEST_F(StackOps, EmptyStackAndMissingStack) {
  testing::TestHost host(platform, fp.heap);
  Enter(host);
  char16_t buf[4] = {u'x', u'y', 0, 0};
  EXPECT_EQ(stack.popstring(buf), 1);
  EXPECT_EQ(buf[0], u'x') << "a failed pop leaves the buffer untouched";
  EXPECT_EQ(stack.popint(), 0);

  entry.RecordEntry(1024, nullptr, nullptr);
  EXPECT_EQ(stack.popstring(buf), 1);
  stack.pushstring(u"ignored");
  EXPECT_EQ(fp.heap.Live(), 0u);
}

TEST_F(StackOps, PushWithoutMemoryPushesNothing) {
  testing::TestHost host(platform, fp.heap);
  Enter(host);
  fp.heap.failures.FailNth("Alloc", 1, 8);
  stack.pushstring(u"x");
  EXPECT_EQ(host.Depth(), 0u);
}

TEST_F(StackOps, PushRefusesAStringSizeWhoseNodeCannotBeCounted) {
#ifndef QUILLET_ANSI  // an ANSI node of string_size bytes always counts within 32 bits
  // 2 x string_size + the link wraps the host's 32-bit sizes: no block could hold the node, so
  // nothing is allocated or copied; the sizes just below still count as usual.
  for (int size : {2147483647, 2147483644, 2147483640}) {
    StackNode* top = nullptr;
    entry.RecordEntry(size, &top, nullptr);
    stack.pushstring(u"text");
    stack.pushint(7);
    EXPECT_EQ(top, nullptr) << size;
  }
  EXPECT_EQ(fp.heap.failures.Calls("Alloc"), 0);
#endif
  testing::TestHost host(platform, fp.heap, 8);
  Enter(host);
  stack.pushstring(u"text");
  EXPECT_EQ(host.Drain(), std::vector<std::u16string>{u"text"});
}

TEST_F(StackOps, CheckedPopSeesEveryUnitPastTheCut) {
  testing::TestHost host(platform, fp.heap, 64);
  Enter(host);
  auto digit = [](char16_t c) { return c >= u'0' && c <= u'9'; };
  struct Case {
    std::u16string text, kept;
    bool accepted;
  };
  const Case cases[] = {{u"0123456789", u"0123", true}, {u"0123456x", u"0123", false}, {u"x", u"x", false},
                        {u"", u"", true}};
  for (const auto& c : cases) {
    host.Push(c.text);
    char16_t out[5];
    bool accepted = !c.accepted;
    ASSERT_EQ(stack.popstringChecked(out, digit, accepted), 0);
    EXPECT_EQ(std::u16string(out), c.kept);
    EXPECT_EQ(accepted, c.accepted) << std::string(c.text.begin(), c.text.end());
  }
  bool accepted = false;
  EXPECT_EQ(stack.popstringChecked(nullptr, 0, digit, accepted), 1);
  EXPECT_EQ(fp.heap.Live(), 0u);
}

TEST_F(StackOps, PopintReadsOnly127UnitsAndConsumesTheNode) {
  testing::TestHost host(platform, fp.heap);
  Enter(host);
  host.Push(u"below");
  host.Push(std::u16string(200, u'1'));
  EXPECT_EQ(stack.popint(), myatoi(std::u16string(127, u'1').c_str()));
  std::u16string rest;
  ASSERT_TRUE(host.Pop(rest));
  EXPECT_EQ(rest, u"below");
}

TEST_F(StackOps, PushintFormatsDecimal) {
  testing::TestHost host(platform, fp.heap);
  Enter(host);
  for (int v : {-1, 0, 2147483647, -2147483647 - 1}) stack.pushint(v);
  EXPECT_EQ(host.Drain(), (std::vector<std::u16string>{u"-2147483648", u"2147483647", u"0", u"-1"}));
}

TEST_F(StackOps, PopstringAConvertsToTheAnsiCodePage) {
  testing::TestHost host(platform, fp.heap);
  Enter(host);
  char out[16];
  std::fill(std::begin(out), std::end(out), 'x');
  EXPECT_EQ(stack.popstringA(out), 1);
  EXPECT_EQ(out[0], 0) << "an empty stack gives the empty text";

  host.Push(u"\u20ac\u00e9\u4e2d!");  // euro and e-acute exist in 1252, the CJK unit does not
  ASSERT_EQ(stack.popstringA(out), 0);
  EXPECT_EQ(std::string(out), "\x80\xe9?!");

  host.Push(u"0123456789abcdefXYZ");
  ASSERT_EQ(stack.popstringA(out), 0);
  EXPECT_EQ(std::string(out), "0123456789abcde") << "cut to the buffer";
}

#ifndef QUILLET_ANSI  // an ANSI node holds the code page's bytes already, within string_size
TEST_F(StackOps, PopstringADropsATextThatNeedsMoreThanStringSizeBytes) {
  fp.text.ansi = fake::AnsiPage::Utf8;
  testing::TestHost host(platform, fp.heap, 4);
  Enter(host);
  host.Push(u"\u00e9\u00e9\u00e9");  // 3 units fit the node; 6 bytes + terminator do not fit 4
  char out[64] = {'x'};
  ASSERT_EQ(stack.popstringA(out), 0);
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(host.Depth(), 0u);
}
#endif

TEST_F(StackOps, PopstringAConsumesItsArgumentWhenMemoryRunsOut) {
  // Even with every allocation failing the argument leaves the stack: a pop that gave up
  // before taking it would hand the script its own argument back as a later result. (The texts
  // are short enough for the fake's conversion to need no heap, as the system's never does.)
  testing::TestHost host(platform, fp.heap, 64);
  Enter(host);
  host.Push(u"below");
  host.Push(u"long text, cut");
  host.Push(u"short");
  char small[8];
  char wide[16];
  {
    testing::FailingAllocation failing;
    ASSERT_EQ(stack.popstringA(wide), 0);
    EXPECT_EQ(std::string(wide), "short");
    ASSERT_EQ(stack.popstringA(small), 0);
    EXPECT_EQ(std::string(small), "long te");
    EXPECT_FALSE(failing.Hit()) << "a pop took memory by the string size";
  }
  EXPECT_EQ(host.Drain(), std::vector<std::u16string>{u"below"});
  EXPECT_EQ(fp.heap.Live(), 0u);
}

TEST(EntryStep, TheHostKeepsTheLatestCallsValuesAndWorkersPushOnThem) {
  fake::FakePlatform fp;
  Platform platform = fp.platform();
  testing::TestHost a(platform, fp.heap, 64);
  testing::TestHost b(platform, fp.heap, 8);
  a.Run(exports::UnLoad);
  b.Run(exports::UnLoad);
  EXPECT_EQ(a.host.StringSize(), 64);
  EXPECT_EQ(a.host.StackTop(), a.top());
  EXPECT_EQ(a.host.Variables(), a.variables());
  EXPECT_EQ(b.host.StackTop(), b.top()) << "each host keeps its own stack";

  // The two exports that skip the entry step leave the values of the call before.
  a.setStringSize(4);
  a.Run(exports::Finished, EntryKind::SkipEntry);
  EXPECT_EQ(a.host.StringSize(), 64);
  a.Run(exports::UnLoad);
  EXPECT_EQ(a.host.StringSize(), 4);

  // A worker's report: a push on the host's recorded stack, cut to its string size.
  ScriptStack(a.host, fp.heap, fp.text).pushstring(u"12345");
  EXPECT_EQ(a.Drain(), std::vector<std::u16string>{u"123"});
  EXPECT_EQ(b.Depth(), 0u);
}

TEST(Utf8Conversions, RoundTripsAndSubstitutes) {
  fake::FakeText text;
  EXPECT_EQ(WideToUtf8(text, u""), "");
  EXPECT_EQ(Utf8ToWide(text, ""), u"");
  EXPECT_EQ(WideToUtf8(text, u"\u00e9"), "\xC3\xA9");
  EXPECT_EQ(Utf8ToWide(text, "\xC3\xA9"), u"\u00e9");
  EXPECT_EQ(WideToUtf8(text, u"\U0001F600"), "\xF0\x9F\x98\x80");
  EXPECT_EQ(Utf8ToWide(text, "\xF0\x9F\x98\x80"), u"\U0001F600");
  EXPECT_EQ(WideToUtf8(text, std::u16string(u"a\0b", 3)), std::string("a\0b", 3));
  EXPECT_EQ(Utf8ToWide(text, "a\xFF" "b"), u"a\uFFFDb");
  EXPECT_EQ(Utf8ToWide(text, "\xC3"), u"\uFFFD");
  EXPECT_EQ(WideToUtf8(text, std::u16string(1, u'\xD800')), "\xEF\xBF\xBD");
}

}  // namespace
}  // namespace quillet
