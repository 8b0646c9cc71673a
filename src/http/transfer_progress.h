#pragma once
// What a blocking download shows on the install page while it works: the status line
// ("Downloading data.bin: 12.3 of 40.0 MiB (2.1 MiB/s, 13 s left)"), the bar, and how often
// they change; and whether the user asked to cancel.
#include <cstdint>
#include <vector>
#include <memory>
#include <string>

#include "platform/clock.h"
#include "platform/host.h"
#include "platform/progress_view.h"

namespace quillet {

// The status line's texts, as a script gives them (download options, so a script can pass its
// language strings). Each names what it shows in braces: {file} (the destination's file
// name), {caption}, {received}, {total}, {speed} and {left}; other text, other braces
// included, stays as written.
struct ProgressTexts {
  std::u16string caption = u"Downloading {file}";                             // {file}
  std::u16string sized = u"{caption}: {received} of {total} ({speed}, {left} left)";
  std::u16string unsized = u"{caption}: {received} ({speed})";                // the total unknown
};

// Takes one text option of the download export: /CAPTION, /STATUS (the line with a known
// total) or /STATUSNOTOTAL, in any letter case. False for every other option.
bool TakeProgressText(ProgressTexts& texts, const std::u16string& option, const std::u16string& value);

// A size in binary units, one decimal, cut rather than rounded (no "40.0 MiB" before the
// last byte): "900 B", "12.3 KiB", "1.0 GiB".
std::u16string SizeText(std::uint64_t bytes);
// Received and total in the total's unit, the unit once: {"12.3", "40.0 MiB"}.
std::pair<std::u16string, std::u16string> SizePairText(std::uint64_t received, std::uint64_t total);
// Seconds left, rounded up: "13 s", "2 min 5 s", "12 min", "1 h 3 min".
std::u16string TimeLeftText(std::uint64_t seconds);

// One download's status line and bar. Shows the first report and the last byte at once and
// anything between at most every kShowEveryMs, since each change costs the installer's
// window thread a few milliseconds; the speed is measured over the last few seconds.
class TransferProgress {
 public:
  static constexpr std::uint32_t kShowEveryMs = 250;
  static constexpr std::uint32_t kSpeedWindowMs = 5000;
  // A speed needs this much time measured; before it, the line shows the caption alone.
  static constexpr std::uint32_t kFirstSpeedMs = 200;

  // The install page's view for a download, or null when nothing is to be shown: the script
  // asked for a silent download, the installer runs silently or has no window, or the page
  // cannot be taken.
  static std::unique_ptr<ProgressView> OpenPage(ProgressDisplay* display, const Host& host, bool silent,
                                                bool allowCancel);

  // `view` may be null: then nothing is shown and no cancel is ever asked. `destination` is the
  // path whose file name {file} shows.
  TransferProgress(std::unique_ptr<ProgressView> view, TimeSource& time, const ProgressTexts& texts,
                   const std::u16string& destination);

  // Bytes of this try so far, and the total (negative: unknown). A new try that starts below
  // the last report (a restart) measures its speed afresh.
  void Report(std::uint64_t received, std::int64_t total);
  // Asks the view; cheap enough for every chunk.
  bool CancelRequested();

 private:
  struct Sample {
    std::uint32_t ms;
    std::uint64_t bytes;
  };
  void Show(std::uint32_t now, std::uint64_t received, std::int64_t total);

  std::unique_ptr<ProgressView> view_;
  TimeSource& time_;
  ProgressTexts texts_;
  std::u16string caption_;
  std::vector<Sample> samples_;  // at most one per shown update of the speed window
  bool shown_ = false;
  std::uint32_t lastShown_ = 0;
  std::uint64_t lastReceived_ = 0;
};

}  // namespace quillet
