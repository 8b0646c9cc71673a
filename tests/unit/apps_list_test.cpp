/*
 * Runs the exports that read a JSON applist and answer questions about it, on a fake platform and
 * a test host whose stack carries arguments and results. One parse export joins the names found
 * installed and stores nothing. The other stores the entries that are not installed in the
 * process-wide AppLists, which the list and field exports read later. That state outlives a call,
 * so the fixture resets it around each test, and the order of calls within a test matters.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "apps/app_list.h"
#include "frame/exports.h"
#include "platform/fake/fake_platform.h"
#include "support/test_host.h"
#include "failing_new.h"

namespace quillet {
namespace {

using Texts = std::vector<std::u16string>;

const std::u16string kRoot = u"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";

// Makes a UTF-16 text printable for a failure message. A unit outside ASCII becomes "?", so a
// surrogate pair shows as two of them.
std::string Show(const std::u16string& s) {
  std::string out;
  for (char16_t c : s) out += c < 0x80 ? static_cast<char>(c) : '?';
  return out;
}

// Replaces every "LIST" of a document template with an applist.
std::u16string Fill(std::u16string doc, const std::u16string& list) {
  // The search resumes behind the inserted text. Starting over from the front would never end if
  // the list itself contained "LIST".
  for (auto at = doc.find(u"LIST"); at != std::u16string::npos; at = doc.find(u"LIST", at + list.size())) {
    doc.replace(at, 4, list);
  }
  return doc;
}

// `dataExtra` follows the list inside "data" and so must bring its own comma: the list [] with
// ,"show_count":0 gives {"code":0,"data":{"applist":[],"show_count":0}}.
std::u16string Envelope(const std::u16string& list, const std::u16string& dataExtra = u"") {
  return u"{\"code\":0,\"data\":{\"applist\":" + list + dataExtra + u"}}";
}

class AppsTest : public ::testing::Test {
 protected:
  void SetUp() override { ProcessAppLists() = AppLists(); }
  void TearDown() override {
    // Draining comes first: texts a test left on the stack are live heap nodes and would otherwise
    // be counted as leaks by the next check.
    host.Drain();
    EXPECT_EQ(fp.heap.Live(), 0u);
    EXPECT_EQ(fp.registry.OpenKeys(), 0u);
    ProcessAppLists() = AppLists();
  }

  // The lookup asks only whether UninstallString has data, so the text "x" has no meaning of its
  // own.
  void Install(const std::u16string& name) { fp.registry.SetString(kRoot + name, u"UninstallString", u"x"); }

  // Runs an export on args above a sentinel; it must pop its arguments and leave one result.
  std::u16string One(ExportLogic logic, const Texts& args) {
    // The sentinel lies below the arguments. An export that pops one text too many takes it away,
    // and one that pushes twice or leaves an argument makes the count differ from 2.
    host.Push(u"sentinel");
    Texts left = host.Call(logic, args);
    EXPECT_EQ(left.size(), 2u);
    EXPECT_EQ(left.empty() ? u"" : left.back(), u"sentinel");
    // With a wrong count the result becomes a text such as "<3 left>", which shows the count in
    // the caller's failure message and avoids indexing a text that is not there. The single digit
    // is right for up to nine texts.
    return left.size() == 2 ? left[0] : u"<" + std::u16string(1, u'0' + left.size()) + u" left>";
  }
  std::u16string Installed(const std::u16string& doc) { return One(exports::ParseGetInstalledAdd, {doc}); }
  std::u16string Add(const std::u16string& doc) { return One(exports::ParseAddInstall, {doc}); }
  std::u16string Items() { return One(exports::GetItemList, {}); }
  std::u16string Raw() { return One(exports::GetRawItemList, {}); }
  // The position travels as text on the stack, so a test can also pass forms such as "0x1" or
  // "2x".
  std::u16string Field(ExportLogic logic, const std::u16string& position) { return One(logic, {position}); }

  fake::FakePlatform fp;
  Platform platform = fp.platform();
  // The host is built from `platform` and the heap of `fp`, so the three members must stay
  // declared in this order.
  testing::TestHost host{platform, fp.heap};
};

TEST_F(AppsTest, EnvelopeDecidesForBothParseExports) {
  struct Case {
    std::u16string doc;  // "LIST" stands for the applist
    bool holds;
  };
  // Each document goes through both parse exports, and `holds` is the verdict they must share. The
  // rows vary one thing at a time: the form of the code, the place of the list, or the JSON syntax
  // around them.
  const Case cases[] = {
      {u"{\"code\":0,\"data\":{\"applist\":LIST}}", true},
      {u" \t\r\n{\"code\":0,\"data\":{\"applist\":LIST}} \t\r\n", true},
      {u"{\"data\":{\"applist\":LIST},\"code\":0,\"extra\":[1,{}]}", true},
      {u"{\"code\":0,\"code\":1,\"data\":{\"applist\":LIST}}", true},  // the first of duplicates counts
      {u"{\"code\":1,\"code\":0,\"data\":{\"applist\":LIST}}", false},
      {u"{\"code\":1,\"data\":{\"applist\":LIST}}", false},
      {u"{\"code\":0.0,\"data\":{\"applist\":LIST}}", false},
      {u"{\"code\":0e0,\"data\":{\"applist\":LIST}}", false},
      {u"{\"code\":-0,\"data\":{\"applist\":LIST}}", true},  // the reader's integer 0
      {u"{\"code\":00,\"data\":{\"applist\":LIST}}", false},
      {u"{\"code\":4294967296,\"data\":{\"applist\":LIST}}", false},
      {u"{\"code\":18446744073709551616,\"data\":{\"applist\":LIST}}", false},
      // A number too large for a double anywhere fails the whole parse.
      {u"{\"code\":0,\"big\":1e400,\"data\":{\"applist\":LIST}}", false},
      {u"{\"code\":\"0\",\"data\":{\"applist\":LIST}}", false},
      {u"{\"code\":false,\"data\":{\"applist\":LIST}}", false},
      {u"{\"code\":null,\"data\":{\"applist\":LIST}}", false},
      {u"{\"data\":{\"applist\":LIST}}", false},
      {u"{\"Code\":0,\"data\":{\"applist\":LIST}}", false},
      {u"{\"code\":0,\"data\":[LIST]}", false},
      {u"{\"code\":0,\"data\":{\"apps\":LIST}}", false},
      {u"{\"code\":0,\"data\":{\"applist\":{\"0\":LIST}}}", false},
      {u"{\"code\":0}", false},
      {u"[{\"code\":0,\"data\":{\"applist\":LIST}}]", false},
      {u"\"LIST\"", false},
      {u"0", false},
      {u"{\"code\":0,\"data\":{\"applist\":LIST}} x", false},
      {u"{\"code\":0,\"data\":{\"applist\":LIST}}{}", false},
      {u"{\"code\":0,\"data\":{\"applist\":LIST,}}", false},
      {u"/*c*/{\"code\":0,\"data\":{\"applist\":LIST}}", false},
      {u"{'code':0,\"data\":{\"applist\":LIST}}", false},
      {u"{\"code\":0,\"data\":{\"applist\":LIST}", false},
      {u"", false},
  };
  // "Here" is installed and "Gone" is not, so an accepted document gives a visible result from
  // both exports: the name from one and a count of 1 from the other.
  Install(u"Here");
  for (const auto& c : cases) {
    // The raw list grows from call to call. Without this reset the second accepted document would
    // leave "7_7" instead of "7".
    ProcessAppLists() = AppLists();
    EXPECT_EQ(Installed(Fill(c.doc, u"[\"Here\"]")), c.holds ? u"Here" : u"") << Show(c.doc);
    EXPECT_EQ(Add(Fill(c.doc, u"[{\"id\":\"7\",\"reg_key\":\"Gone\"}]")), c.holds ? u"1" : u"0") << Show(c.doc);
    // The raw list shows that a refused document stored nothing, which the count "0" alone would
    // not prove.
    EXPECT_EQ(Raw(), c.holds ? u"7" : u"") << Show(c.doc);
  }
}

TEST_F(AppsTest, EmptyStackGivesTheFailureResult) {
  // With nothing to pop, each export still pushes one result. The two differ in what failure looks
  // like: the empty text here, "0" for the other.
  EXPECT_EQ(host.Call(exports::ParseGetInstalledAdd, {}), Texts{u""});
  EXPECT_EQ(host.Call(exports::ParseAddInstall, {}), Texts{u"0"});
}

TEST_F(AppsTest, InstalledNamesInListOrder) {
  Install(u"A");
  Install(u"B");
  // The list below asks for "c". The registry finds the key C regardless of case, and the result
  // repeats the document's spelling, not the key's.
  Install(u"C");
  // Not installed, empty and non-string elements add nothing; a repeated name comes twice.
  EXPECT_EQ(Installed(Envelope(u"[\"A\",\"nope\",\"B\",\"\",5,null,true,{\"x\":\"A\"},[\"A\"],\"A\",\"c\"]")),
            u"A, B, A, c");
  // A valid list without a hit gives the same empty text as a refused document, so a caller cannot
  // tell the two apart.
  EXPECT_EQ(Installed(Envelope(u"[\"nope\",\"\"]")), u"");
  EXPECT_EQ(Installed(Envelope(u"[]")), u"");
  // Nothing is stored.
  EXPECT_EQ(Items(), u"");
  EXPECT_EQ(Raw(), u"");
}

// A 32-bit installer on 64-bit Windows sees applications of both registry views.
TEST_F(AppsTest, BothParseExportsSeeBothViewsUnderWow64) {
  fp.registry.wow64 = true;
  Install(u"Wide");  // the 64-bit view
  fp.registry.SetString(u"Software\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Narrow",
                        u"UninstallString", u"x");
  EXPECT_EQ(Installed(Envelope(u"[\"Wide\",\"Narrow\",\"None\"]")), u"Wide, Narrow");
  EXPECT_EQ(Add(Envelope(u"[{\"id\":\"1\",\"reg_key\":\"Wide\"},{\"id\":\"2\",\"reg_key\":\"Narrow\"},"
                         u"{\"id\":\"3\",\"reg_key\":\"None\"}]")),
            u"1");
  // Ids 1 and 2 were each found in one of the views, which leaves id 3 as the only entry kept.
  EXPECT_EQ(Items(), u"3");
}

TEST_F(AppsTest, AddInstallKeepsEntriesNotInstalled) {
  Install(u"HasA");
  const std::u16string doc = Envelope(
      u"[{\"id\":\"1\",\"name\":\"One\",\"url\":\"http://one\",\"params\":\"/S\",\"reg_key\":\"HasA\"},"
      u" 17, \"text\", null, [],"
      u" {\"id\":\"2\",\"name\":\"Two\",\"url\":\"http://two\",\"params\":\"/q\",\"reg_key\":\"NotHere\",\"x\":1},"
      u" {\"reg_key\":\"\",\"id\":\"3\",\"name\":\"Three\",\"url\":\"u3\",\"params\":\"p3\"}]");
  // Id 1 is dropped because HasA is installed, and the four elements that are not objects are
  // skipped. Ids 2 and 3 stay: NotHere has no key, and an empty reg_key counts as not installed.
  EXPECT_EQ(Add(doc), u"2");
  EXPECT_EQ(Items(), u"2_3");
  // The raw list takes an id before the installed check, so 1 appears here although Items() does
  // not have it.
  EXPECT_EQ(Raw(), u"1_2_3");
  const struct {
    ExportLogic logic;
    std::u16string first, second;
  } fields[] = {
      {exports::GetAddedId, u"2", u"3"},
      {exports::GetAddedName, u"Two", u"Three"},
      {exports::GetAddedUrl, u"http://two", u"u3"},
      {exports::GetAddedParams, u"/q", u"p3"},
      {exports::GetAddedRegKey, u"NotHere", u""},
  };
  // Positions count from 1 and over the kept entries only. Position 1 is therefore id 2, the
  // second object of the document, and position 3 is already past the end.
  for (const auto& f : fields) {
    EXPECT_EQ(Field(f.logic, u"1"), f.first);
    EXPECT_EQ(Field(f.logic, u"2"), f.second);
    EXPECT_EQ(Field(f.logic, u"3"), u"error");
  }
}

TEST_F(AppsTest, ShowCountCapsOnlyAsAnUnsigned32BitInteger) {
  // None of the entries has a reg_key, so all three are kept and any count below 3 is the work of
  // the cap.
  const std::u16string list = u"[{\"id\":\"a\"},{\"id\":\"b\"},{\"id\":\"c\"}]";
  const struct {
    std::u16string member;  // the show_count member, or empty for none
    std::u16string count, items;
  } cases[] = {
      {u"", u"3", u"a_b_c"},
      {u",\"show_count\":0", u"0", u""},
      {u",\"show_count\":1", u"1", u"a"},
      {u",\"show_count\":2", u"2", u"a_b"},
      {u",\"show_count\":3", u"3", u"a_b_c"},
      {u",\"show_count\":4", u"3", u"a_b_c"},
      {u",\"show_count\":4294967295", u"3", u"a_b_c"},
      {u",\"show_count\":4294967296", u"3", u"a_b_c"},
      {u",\"show_count\":18446744073709551616", u"3", u"a_b_c"},
      {u",\"show_count\":-1", u"3", u"a_b_c"},
      {u",\"show_count\":2.5", u"3", u"a_b_c"},
      {u",\"show_count\":1.0", u"3", u"a_b_c"},
      {u",\"show_count\":1e0", u"3", u"a_b_c"},
      {u",\"show_count\":\"2\"", u"3", u"a_b_c"},
      {u",\"show_count\":true", u"3", u"a_b_c"},
      {u",\"show_count\":null", u"3", u"a_b_c"},
      {u",\"show_count\":1,\"show_count\":0", u"1", u"a"},
  };
  for (const auto& c : cases) {
    // A cap of 2 keeps a and b. 4294967296 is one more than 32 bits can hold, so it is ignored
    // rather than wrapped to 0, and all three entries stay. Each call replaces the kept list, so
    // the cases need no reset.
    EXPECT_EQ(Add(Envelope(list, c.member)), c.count) << Show(c.member);
    EXPECT_EQ(Items(), c.items) << Show(c.member);
  }
  // The cap is looked at after the list, so an empty list stays empty with any cap.
  EXPECT_EQ(Add(Envelope(u"[]", u",\"show_count\":0")), u"0");
  // The cap counts kept entries, not listed ones.
  Install(u"X");
  // Entry a is installed and drops out, b fills the cap of 1 and c is left over. A cap on listed
  // entries would have stopped at a and kept nothing.
  EXPECT_EQ(Add(Envelope(u"[{\"id\":\"a\",\"reg_key\":\"X\"},{\"id\":\"b\"},{\"id\":\"c\"}]", u",\"show_count\":1")),
            u"1");
  EXPECT_EQ(Items(), u"b");
}

TEST_F(AppsTest, RawItemListGrowsAndSurvivesAFailingCall) {
  Install(u"Nine");
  const std::u16string doc = Envelope(u"[{\"id\":\"7\"},{\"id\":\"9\",\"reg_key\":\"Nine\"}]");
  EXPECT_EQ(Add(doc), u"1");
  // The second call replaces the kept list but appends to the raw one, so "7_9" becomes "7_9_7_9"
  // while Items() stays "7". Id 9 is installed and shows only in the raw list.
  EXPECT_EQ(Add(doc), u"1");
  EXPECT_EQ(Raw(), u"7_9_7_9");
  EXPECT_EQ(Items(), u"7");
  // A failing text empties the kept list and leaves the raw list alone.
  EXPECT_EQ(Add(u"{\"code\":1}"), u"0");
  EXPECT_EQ(Items(), u"");
  // Position 1 was valid before the failing call, so "error" shows that the field exports read the
  // emptied list too.
  EXPECT_EQ(Field(exports::GetAddedId, u"1"), u"error");
  EXPECT_EQ(Raw(), u"7_9_7_9");
  // So does an empty stack.
  EXPECT_EQ(Add(doc), u"1");
  // The call above filled the kept list again, so the empty Items() that follows is the effect of
  // this call.
  EXPECT_EQ(host.Call(exports::ParseAddInstall, {}), Texts{u"0"});
  EXPECT_EQ(Items(), u"");
}

TEST_F(AppsTest, JoiningRuleAddsASeparatorOnlyAfterText) {
  // Both entries count although only one id has text. The first id leaves the joined text empty,
  // so "a" gets no separator in front of it.
  EXPECT_EQ(Add(Envelope(u"[{\"id\":\"\"},{\"id\":\"a\"}]")), u"2");
  EXPECT_EQ(Raw(), u"a");
  EXPECT_EQ(Items(), u"a");
  ProcessAppLists() = AppLists();
  EXPECT_EQ(Add(Envelope(u"[{\"id\":\"a\"},{\"id\":\"\"},{\"id\":\"b\"}]")), u"3");
  // Once there is text, an empty id still brings its separator: "a", then "a_", then "a__b".
  EXPECT_EQ(Raw(), u"a__b");
  EXPECT_EQ(Items(), u"a__b");
  // The raw list joins across calls: its text so far is not empty.
  EXPECT_EQ(Add(Envelope(u"[{\"id\":\"\"},{\"id\":\"c\"}]")), u"2");
  // The empty id turns "a__b" into "a__b_" and c adds "_c". The kept list starts afresh with each
  // call, so there the empty id comes first and no separator appears.
  EXPECT_EQ(Raw(), u"a__b__c");
  EXPECT_EQ(Items(), u"c");
}

TEST_F(AppsTest, PositionsOutsideTheListGiveError) {
  ASSERT_EQ(Add(Envelope(u"[{\"id\":\"1\",\"name\":\"First\"},{\"id\":\"2\",\"name\":\"Second\"}]")), u"2");
  // The position is read as a number from its start: "0x1" is hexadecimal 1, and "2x" stops at the
  // x and gives 2. A plus sign or a leading blank gives no valid position. The last row is the
  // smallest 32-bit integer, where turning a position into an index by subtracting 1 would
  // overflow.
  const struct {
    std::u16string position, name;
  } cases[] = {
      {u"0", u"error"}, {u"-1", u"error"}, {u"3", u"error"},  {u"0x1", u"First"}, {u"02", u"Second"},
      {u"2x", u"Second"}, {u"+1", u"error"}, {u" 1", u"error"}, {u"-2147483648", u"error"},
  };
  for (const auto& c : cases) EXPECT_EQ(Field(exports::GetAddedName, c.position), c.name) << Show(c.position);
  // An empty stack reads as position 0.
  EXPECT_EQ(host.Call(exports::GetAddedName, {}), Texts{u"error"});
  // The query exports pop nothing.
  host.Push(u"below");
  // Texts come back from the top down, so the result is first and the text that was already there
  // follows untouched.
  EXPECT_EQ(host.Call(exports::GetItemList, {}), (Texts{u"1_2", u"below"}));
  host.Push(u"below");
  EXPECT_EQ(host.Call(exports::GetRawItemList, {}), (Texts{u"1_2", u"below"}));
}

TEST_F(AppsTest, ItemListOutOfMemoryPushesTheEmptyText) {
  // The joined ids have 28 characters, more than common string implementations store inside the
  // object, so joining them must allocate and the planned failure has something to hit.
  ASSERT_EQ(Add(Envelope(u"[{\"id\":\"first-long-id\"},{\"id\":\"second-long-id\"}]")), u"2");
  host.Push(u"below");
  {
    // The failure is armed after the push and around this one run. Allocations of the test itself
    // would otherwise use it up.
    testing::FailingAllocation failing;
    host.Run(exports::GetItemList);
    ASSERT_TRUE(failing.Hit());
  }
  EXPECT_EQ(host.Drain(), (Texts{u"", u"below"}));
  // The same call succeeds once memory is back, so the failed run left the stored entries alone.
  EXPECT_EQ(Items(), u"first-long-id_second-long-id");
}

TEST_F(AppsTest, MembersThatAreMissingOrNotStringsReadAsEmpty) {
  EXPECT_EQ(Add(Envelope(u"[{\"id\":5,\"name\":null,\"url\":[\"u\"],\"params\":{\"p\":\"q\"}},"
                         u" {\"id\":\"x\",\"name\":\"kept\"}]")),
            u"2");
  // The first entry has a value of the wrong type for four members and no reg_key at all. Each
  // reads as empty, and the number 5 is not turned into the text "5".
  for (ExportLogic logic : {exports::GetAddedId, exports::GetAddedName, exports::GetAddedUrl, exports::GetAddedParams,
                            exports::GetAddedRegKey}) {
    EXPECT_EQ(Field(logic, u"1"), u"");
  }
  EXPECT_EQ(Field(exports::GetAddedName, u"2"), u"kept");
  // An id that is not a string acts like an empty one, so no separator precedes the x.
  EXPECT_EQ(Raw(), u"x");
  EXPECT_EQ(Items(), u"x");
}

TEST_F(AppsTest, NulEscapeEndsAString) {
  Install(u"A");
  EXPECT_EQ(Installed(Envelope(u"[\"A\\u0000B\"]")), u"A");
  // The reg_key is cut to "A", which is installed, so nothing is kept. The raw list still receives
  // the id, cut to "i".
  EXPECT_EQ(Add(Envelope(u"[{\"id\":\"i\\u0000d\",\"name\":\"ab\\u0000cd\",\"reg_key\":\"A\\u0000x\"}]")), u"0");
  EXPECT_EQ(Raw(), u"i");
  EXPECT_EQ(Add(Envelope(u"[{\"id\":\"i\",\"name\":\"ab\\u0000cd\"}]")), u"1");
  EXPECT_EQ(Field(exports::GetAddedName, u"1"), u"ab");
  // A member name with a NUL is another name.
  EXPECT_EQ(Add(u"{\"code\\u0000\":0,\"data\":{\"applist\":[]}}"), u"0");
}

TEST_F(AppsTest, TextOutsideAscii) {
  // Escapes arrive intact whatever the ANSI code page; a surrogate pair becomes one character.
  const std::u16string escaped = u"\u00e9\u4e2d\U0001F600";
  EXPECT_EQ(Add(Envelope(u"[{\"id\":\"\\u00e9\",\"name\":\"\\u00E9\\u4e2d\\ud83d\\ude00\"}]")), u"1");
  EXPECT_EQ(Field(exports::GetAddedName, u"1"), host.ThroughHost(escaped));
  EXPECT_EQ(Raw(), u"\u00e9");
  // Raw text goes through the ANSI code page and is then read as UTF-8: intact only where
  // that code page is UTF-8. Windows-1252 gives the single byte E9, not UTF-8.
  const std::u16string raw = Envelope(u"[{\"name\":\"\u00e9\u4e2d\"}]");
  EXPECT_EQ(Add(raw), u"1");
  // The byte E9 alone is not valid UTF-8 and is read as U+FFFD. The second character is missing
  // from Windows-1252 and was already "?" before parsing.
  EXPECT_EQ(Field(exports::GetAddedName, u"1"), host.ThroughHost(u"\ufffd?"));
  fp.text.ansi = fake::AnsiPage::Utf8;
  EXPECT_EQ(Add(raw), u"1");
  EXPECT_EQ(Field(exports::GetAddedName, u"1"), host.ThroughHost(u"\u00e9\u4e2d"));
  // A non-ASCII entry name reaches the registry as UTF-16.
  Install(u"\u00c9cole");
  // The key was stored with a capital letter and is found through the small one, so case folding
  // also works outside ASCII. The result keeps the document's small letter.
  EXPECT_EQ(Installed(Envelope(u"[\"\\u00e9cole\"]")), u"\u00e9cole");
}

TEST_F(AppsTest, TextThatNeedsMoreThanStringSizeBytesFails) {
  host.setStringSize(64);
  fp.text.ansi = fake::AnsiPage::Utf8;
  Install(u"A");
  // 52 units either way; as UTF-8 the second needs 72 bytes, more than the host's 64.
  const std::u16string fits = Envelope(u"[\"A\",\"" + std::u16string(20, u'e') + u"\"]");
  // Each of these letters takes two bytes in UTF-8 and one in the other text, so this document is
  // 20 bytes longer at the same number of units.
  const std::u16string tooLong = Envelope(u"[\"A\",\"" + std::u16string(20, u'\u00e9') + u"\"]");
  ASSERT_EQ(fits.size(), tooLong.size());
  // One of the 64 units belongs to the terminating zero, so the host's stack itself does not cut
  // either document and the failure must come from the conversion.
  ASSERT_LT(fits.size(), 63u);
  EXPECT_EQ(Installed(fits), u"A");
  EXPECT_EQ(Installed(tooLong), u"");
  EXPECT_EQ(Add(tooLong), u"0");
}

TEST_F(AppsTest, PushedListsAreCutToTheStringSize) {
  std::u16string list = u"[";
  for (int i = 0; i < 40; ++i) list += u"{\"id\":\"id" + std::u16string(1, u'0' + i % 10) + u"\"},";
  // Each element was added with a trailing comma; the last comma is overwritten to become the
  // closing bracket.
  list.back() = u']';
  std::u16string doc = Envelope(list);
  // The extra unit is for the terminating zero, so the document just fits the stack.
  host.setStringSize(static_cast<int>(doc.size()) + 1);
  for (int call = 0; call < 3; ++call) EXPECT_EQ(Add(doc), u"40");
  const std::u16string full = ProcessAppLists().rawItems;
  // Three calls add 40 ids of three characters each. Every id but the last is followed by a
  // separator, which gives 480 - 1 = 479.
  ASSERT_EQ(full.size(), 3u * 40 * 4 - 1);
  host.setStringSize(64);
  EXPECT_EQ(Raw(), full.substr(0, 63));
  // The kept list has only the 40 ids of the last call, 159 characters. Each call repeats the same
  // ids, so its first 63 characters equal those of the raw list.
  EXPECT_EQ(Items(), full.substr(0, 63));
}

TEST_F(AppsTest, DeepNestingIsParsedWithoutExhaustingTheStack) {
  // Half a million open brackets inside the list: a parser that recursed per level would run
  // off the end of the calling thread's stack (8 MiB here; the installer's threads have less).
  const std::size_t depth = 500000;
  // This is valid JSON, but an array is neither a name nor an entry. It has to be parsed through
  // and then ignored, so the element behind it still gives the result.
  const std::u16string nested = std::u16string(depth, u'[') + std::u16string(depth, u']');
  const std::u16string unclosed = std::u16string(depth, u'{') + u"\"";
  Install(u"A");
  for (bool valid : {true, false}) {
    const std::u16string& element = valid ? nested : unclosed;
    std::u16string installed = Envelope(u"[" + element + u",\"A\"]");
    std::u16string added = Envelope(u"[" + element + u",{\"id\":\"k\"}]");
    // `added` is the longer of the two documents, as {"id":"k"} takes more room than "A", so this
    // size serves both calls.
    host.setStringSize(static_cast<int>(added.size()) + 1);
    EXPECT_EQ(Installed(installed), valid ? u"A" : u"");
    EXPECT_EQ(Add(added), valid ? u"1" : u"0");
  }
}

TEST_F(AppsTest, ArgumentIsConsumedAndOneResultLeftWhateverAllocationFails) {
  Install(u"A");
  const std::u16string doc = Envelope(u"[{\"id\":\"1\",\"name\":\"One\",\"reg_key\":\"B\"},\"A\"]");
  for (ExportLogic logic : {exports::ParseAddInstall, exports::ParseGetInstalledAdd}) {
    bool hit = true;
    // Each round moves the failure one allocation further, until a run ends without meeting it and
    // so has passed every allocation it makes. The limit of 200 keeps the loop finite, and the
    // check after it reports if no run got through.
    for (int nth = 1; hit && nth < 200; ++nth) {
      host.Push(u"sentinel");
      host.Push(doc);
      {
        // Armed only after both pushes, so allocation 1 is counted from the start of the export
        // and not from the test's own texts.
        testing::FailingAllocation failing(nth);
        host.Run(logic);
        hit = failing.Hit();
      }
      Texts left = host.Drain();
      ASSERT_EQ(left.size(), 2u) << "allocation " << nth;
      EXPECT_EQ(left[1], u"sentinel") << "allocation " << nth;
      if (hit) {
        // The two exports report failure differently, "0" and the empty text, and the loop body
        // serves both.
        EXPECT_TRUE(left[0] == u"0" || left[0] == u"") << "allocation " << nth << ": " << Show(left[0]);
      }
    }
    EXPECT_FALSE(hit) << "an allocation failed on every run";
  }
  // The failed runs must leave the shared lists usable: the same document still parses, with B
  // kept and the bare string "A" skipped.
  EXPECT_EQ(Add(doc), u"1");
}

}  // namespace
}  // namespace quillet
