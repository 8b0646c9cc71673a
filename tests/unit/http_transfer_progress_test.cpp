#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "http/transfer_progress.h"
#include "platform/fake/fake_clock.h"
#include "platform/fake/fake_host.h"
#include "platform/fake/fake_progress_view.h"

namespace quillet {
namespace {

constexpr std::uint64_t kMiB = 1048576;

std::string Narrow(const std::u16string& text) { return std::string(text.begin(), text.end()); }

TEST(ProgressTexts, SizesAndTimesLeft) {
  struct SizeCase {
    std::uint64_t bytes;
    const char* text;
  };
  const SizeCase sizes[] = {
      {0, "0 B"},          {1023, "1023 B"},           {1024, "1.0 KiB"},
      {1535, "1.4 KiB"},   {kMiB - 1, "1023.9 KiB"},   {40 * kMiB, "40.0 MiB"},
      {5ull << 30, "5.0 GiB"}, {~std::uint64_t{0}, "15.9 EiB"},
  };
  for (const auto& c : sizes) EXPECT_EQ(Narrow(SizeText(c.bytes)), c.text) << c.bytes;

  struct PairCase {
    std::uint64_t received, total;
    const char *first, *second;
  };
  const PairCase pairs[] = {
      {500, 900, "500", "900 B"},
      {1000, 2048, "0.9", "2.0 KiB"},                  // the total's unit for both
      {40 * kMiB - 1, 40 * kMiB, "39.9", "40.0 MiB"},  // cut: 40.0 only with the last byte
      {0, 0, "0", "0 B"},
  };
  for (const auto& c : pairs) {
    auto texts = SizePairText(c.received, c.total);
    EXPECT_EQ(Narrow(texts.first), c.first) << c.received << " of " << c.total;
    EXPECT_EQ(Narrow(texts.second), c.second) << c.received << " of " << c.total;
  }

  struct TimeCase {
    std::uint64_t seconds;
    const char* text;
  };
  const TimeCase times[] = {
      {0, "0 s"},        {13, "13 s"},         {59, "59 s"},      {60, "1 min"},
      {125, "2 min 5 s"}, {599, "9 min 59 s"}, {600, "10 min"},   {601, "11 min"},
      {3600, "1 h"},     {3780, "1 h 3 min"},  {100000, "27 h 47 min"},
  };
  for (const auto& c : times) EXPECT_EQ(Narrow(TimeLeftText(c.seconds)), c.text) << c.seconds;
}

TEST(ProgressTexts, OptionsAndTheirFields) {
  ProgressTexts texts;
  EXPECT_TRUE(TakeProgressText(texts, u"/caption", u"Fetching {file} {x}"));
  EXPECT_TRUE(TakeProgressText(texts, u"/Status", u"{caption} - {received}/{total} {speed} {left} {{file}}"));
  EXPECT_TRUE(TakeProgressText(texts, u"/STATUSNOTOTAL", u"{caption} {received} {total}"));
  for (const char16_t* other : {u"/CAPTIONS", u"/STATU", u"/RETRY", u"CAPTION", u""})
    EXPECT_FALSE(TakeProgressText(texts, other, u"x")) << Narrow(other);

  fake::FakeProgressDisplay display;
  fake::FakeTime time;
  {
    TransferProgress progress(display.Open(7, false), time, texts, u"C:\\dl/sub\\lang{total}.pak");
    progress.Report(0, 2048);
    time.tick = 1000;
    progress.Report(1024, 2048);
    progress.Report(2048, 2048);
    time.tick = 2000;
    progress.Report(10, -1);
  }
  ASSERT_EQ(display.opened.size(), 1u);
  const auto& shown = display.opened[0].updates;
  ASSERT_EQ(shown.size(), 4u);
  // A file name is not searched for fields again; unknown braces, and {file} outside the caption,
  // stay; a restart drops the speed.
  EXPECT_EQ(Narrow(shown[0].status), "Fetching lang{total}.pak {x}");
  EXPECT_EQ(Narrow(shown[1].status),
            "Fetching lang{total}.pak {x} - 1.0/2.0 KiB 1.0 KiB/s 1 s {{file}}");
  EXPECT_EQ(Narrow(shown[2].status),
            "Fetching lang{total}.pak {x} - 2.0/2.0 KiB 2.0 KiB/s 0 s {{file}}");
  EXPECT_EQ(Narrow(shown[3].status), "Fetching lang{total}.pak {x}");
  EXPECT_EQ(shown[3].permille, -1);
  EXPECT_TRUE(display.opened[0].closed);
}

TEST(TransferProgress, StatusLineWithAndWithoutTotal) {
  fake::FakeProgressDisplay display;
  fake::FakeTime time;
  TransferProgress progress(display.Open(7, false), time, ProgressTexts{}, u"C:\\Temp\\data.bin");
  progress.Report(0, 40 * kMiB);
  time.tick = 5620;
  progress.Report(12949913, 40 * kMiB);
  time.tick = 5700;
  progress.Report(40 * kMiB, 40 * kMiB);

  fake::FakeTime other;
  TransferProgress unsized(display.Open(8, false), other, ProgressTexts{}, u"pack.zip");
  unsized.Report(0, -1);
  other.tick = 3000;
  unsized.Report(3 * kMiB, -1);
  unsized.Report(3 * kMiB + 1, -1);  // too soon: not shown

  ASSERT_EQ(display.opened.size(), 2u);
  const auto& sized = display.opened[0].updates;
  ASSERT_EQ(sized.size(), 3u);
  EXPECT_EQ(Narrow(sized[0].status), "Downloading data.bin");
  EXPECT_EQ(sized[0].permille, 0);
  EXPECT_EQ(Narrow(sized[1].status), "Downloading data.bin: 12.3 of 40.0 MiB (2.1 MiB/s, 13 s left)");
  EXPECT_EQ(sized[1].permille, 308);
  // The last byte is shown at once, however soon it comes.
  EXPECT_EQ(Narrow(sized[2].status), "Downloading data.bin: 40.0 of 40.0 MiB (7.0 MiB/s, 0 s left)");
  EXPECT_EQ(sized[2].permille, 1000);

  const auto& open = display.opened[1].updates;
  ASSERT_EQ(open.size(), 2u);
  EXPECT_EQ(Narrow(open[1].status), "Downloading pack.zip: 3.0 MiB (1.0 MiB/s)");
  EXPECT_EQ(open[1].permille, -1);
}

TEST(TransferProgress, ShowsAtMostFourTimesASecondAndMeasuresTheLastSeconds) {
  fake::FakeProgressDisplay display;
  fake::FakeTime time;
  TransferProgress progress(display.Open(7, false), time, ProgressTexts{}, u"big.bin");
  const std::int64_t total = 1000 * kMiB;
  // A report every 2 ms: 1 MiB/s for 10 s, then 3 MiB/s for 6 s.
  std::uint64_t received = 0;
  for (int ms = 0; ms <= 10000; ms += 2) {
    time.tick = static_cast<std::uint32_t>(ms);
    received = static_cast<std::uint64_t>(ms) * kMiB / 1000;
    progress.Report(received, total);
  }
  std::size_t slow = display.opened[0].updates.size();
  EXPECT_EQ(slow, 10000 / TransferProgress::kShowEveryMs + 1);
  EXPECT_NE(Narrow(display.opened[0].updates.back().status).find("(1.0 MiB/s, 17 min left)"), std::string::npos)
      << Narrow(display.opened[0].updates.back().status);
  for (int ms = 10002; ms <= 16000; ms += 2) {
    time.tick = static_cast<std::uint32_t>(ms);
    progress.Report(received + static_cast<std::uint64_t>(ms - 10000) * 3 * kMiB / 1000, total);
  }
  // After more than the speed window at the new rate, the old rate no longer counts.
  EXPECT_NE(Narrow(display.opened[0].updates.back().status).find("(3.0 MiB/s"), std::string::npos)
      << Narrow(display.opened[0].updates.back().status);
}

TEST(TransferProgress, AContinuedTransferMeasuresOnlyWhatThisTryMoves) {
  fake::FakeProgressDisplay display;
  fake::FakeTime time;
  TransferProgress progress(display.Open(7, false), time, ProgressTexts{}, u"data.bin");
  progress.Report(20 * kMiB, 40 * kMiB);  // half was written by an earlier try
  time.tick = 1000;
  progress.Report(21 * kMiB, 40 * kMiB);
  const auto& shown = display.opened[0].updates;
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0].permille, 500);
  EXPECT_EQ(Narrow(shown[1].status), "Downloading data.bin: 21.0 of 40.0 MiB (1.0 MiB/s, 19 s left)");
}

TEST(TransferProgress, StalledAndEmptyTransfers) {
  fake::FakeProgressDisplay display;
  fake::FakeTime time;
  {
    TransferProgress stalled(display.Open(7, false), time, ProgressTexts{}, u"x.bin");
    stalled.Report(100, 1000);
    time.tick = 6000;
    stalled.Report(100, 1000);
    time.tick = 12000;
    stalled.Report(100, 1000);
  }
  EXPECT_EQ(Narrow(display.opened[0].updates.back().status), "Downloading x.bin: 100 of 1000 B (0 B/s, ? left)");
  {
    TransferProgress empty(display.Open(7, false), time, ProgressTexts{}, u"empty.bin");
    empty.Report(0, 0);
  }
  EXPECT_EQ(display.opened[1].updates.at(0).permille, 1000);
  {
    TransferProgress huge(display.Open(7, false), time, ProgressTexts{}, u"huge.bin");
    huge.Report(std::uint64_t{1} << 62, INT64_MAX);
  }
  EXPECT_EQ(display.opened[2].updates.at(0).permille, 500);
}

TEST(TransferProgress, PageOnlyWhenShownAndCancelFromTheView) {
  struct Case {
    const char* label;
    std::uintptr_t window;
    bool hostSilent, silentOption, openFails, opens;
  };
  const Case cases[] = {
      {"shown", 0x100, false, false, false, true},
      {"no window", 0, false, false, false, false},
      {"silent installer", 0x100, true, false, false, false},
      {"silent option", 0x100, false, true, false, false},
      {"no page to take", 0x100, false, false, true, false},
  };
  for (const auto& c : cases) {
    fake::FakeProgressDisplay display;
    fake::FakeHost host;
    host.window = c.window;
    host.silent = c.hostSilent;
    if (c.openFails) display.failures.FailAlways("Open", 1);
    auto view = TransferProgress::OpenPage(&display, host, c.silentOption, true);
    EXPECT_EQ(view != nullptr, c.opens) << c.label;
    if (c.opens) {
      EXPECT_EQ(display.opened.at(0).window, c.window) << c.label;
      EXPECT_TRUE(display.opened.at(0).allowCancel) << c.label;
    }
  }
  fake::FakeHost host;
  EXPECT_EQ(TransferProgress::OpenPage(nullptr, host, false, false), nullptr);

  fake::FakeTime time;
  TransferProgress unseen(nullptr, time, ProgressTexts{}, u"x.bin");
  unseen.Report(1, 2);
  EXPECT_FALSE(unseen.CancelRequested());

  fake::FakeProgressDisplay display;
  display.cancelAfterShows = 2;
  TransferProgress watched(display.Open(7, true), time, ProgressTexts{}, u"x.bin");
  watched.Report(1, 10);
  EXPECT_FALSE(watched.CancelRequested());
  time.tick = 1000;
  watched.Report(2, 10);
  EXPECT_TRUE(watched.CancelRequested());
}

}  // namespace
}  // namespace quillet
