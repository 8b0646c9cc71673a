// Every export of the table, as a hostile or careless script calls it: with an empty stack, with
// arguments far longer than any buffer, and at string sizes from 1 unit up. Whatever the
// export, no copy may leave its block (the sanitizer build watches), every node left on the
// stack must end inside its string size, nothing below the arguments may be taken, and no
// node may leak.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frame/exports.h"
#include "script_threads.h"
#include "platform/fake/fake_platform.h"
#include "support/test_host.h"
#include "stats/stats_state.h"

namespace quillet {
namespace {

struct ExportRow {
  const char* name;
  ExportLogic logic;
  EntryKind kind;
};

const std::vector<ExportRow>& Table() {
  static const std::vector<ExportRow> rows = {
#define QUILLET_EXPORT(name, entry) {#name, exports::name, EntryKind::entry},
#include "frame/exports.def"
#undef QUILLET_EXPORT
  };
  return rows;
}

// More arguments than any export takes, so the sentinel below them must survive.
constexpr std::size_t kArguments = 8;

std::vector<std::u16string> Arguments(const std::u16string& each) {
  return std::vector<std::u16string>(kArguments, each);
}

TEST(EveryExport, EmptyStacksAndOverlongArgumentsAtEveryStringSize) {
  const std::u16string sentinel = u"sentinel";
  const std::vector<std::vector<std::u16string>> argumentSets = {
      {},
      Arguments(std::u16string(20000, u'A')),
      Arguments(std::u16string(20000, u'9')),
      Arguments(u"1"),
      Arguments(std::u16string(u"C:\\") + std::u16string(5000, u'\xD83D')),
  };
  for (int stringSize : {1, 2, 3, 64, 1024, 8192}) {
    for (const ExportRow& row : Table()) {
      for (std::size_t set = 0; set < argumentSets.size(); ++set) {
        SCOPED_TRACE(std::string(row.name) + " at string size " + std::to_string(stringSize) + ", arguments " +
                     std::to_string(set));
        {
          testing::ResetScriptThreads();
          fake::FakePlatform fp;
          Platform platform = fp.platform();
          testing::TestHost th{platform, fp.heap, stringSize};
          // A finish already signalled, so WaitForFinish after an InstUnInstInit returns.
          th.Run(exports::Finished, EntryKind::SkipEntry);
          bool empty = argumentSets[set].empty();
          if (!empty) th.Push(sentinel);
          th.PushArgs(argumentSets[set]);
          th.Run(row.logic, row.kind);
          // The script waits: an async call's function runs, a download's reports are delivered.
          th.Run(exports::Finished, EntryKind::SkipEntry);
          th.Run(exports::WaitForFinish, EntryKind::SkipEntry);
          EXPECT_TRUE(fp.sync.JoinAll());
          th.Run(exports::Finished, EntryKind::SkipEntry);
          th.Run(exports::WaitForFinish, EntryKind::SkipEntry);
          std::vector<std::u16string> left = th.Drain();
          for (const std::u16string& text : left) {
            EXPECT_LT(text.size(), static_cast<std::size_t>(stringSize));
          }
          if (empty) {
            EXPECT_LE(left.size(), 1u);
          } else {
            ASSERT_FALSE(left.empty());
            EXPECT_EQ(left.back(), stringSize > 8 ? sentinel : sentinel.substr(0, stringSize - 1));
            EXPECT_LE(left.size(), kArguments + 2);  // the arguments, the sentinel, one result
          }
          EXPECT_EQ(fp.heap.Live(), 0u);
        }
        TheStatsState().ResetForTests();
      }
    }
  }
}

}  // namespace
}  // namespace quillet
