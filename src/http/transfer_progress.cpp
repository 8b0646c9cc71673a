#include "http/transfer_progress.h"

#include <cstdint>
#include <initializer_list>
#include <utility>

namespace quillet {
namespace {

std::u16string Number(std::uint64_t value) {
  std::u16string digits;
  do {
    digits.insert(digits.begin(), static_cast<char16_t>(u'0' + value % 10));
    value /= 10;
  } while (value != 0);
  return digits;
}

const char16_t* const kUnits[] = {u"B", u"KiB", u"MiB", u"GiB", u"TiB", u"PiB", u"EiB"};

// The binary unit a size is shown in: the largest whose value is at least 1.
int UnitOf(std::uint64_t bytes) {
  int unit = 0;
  while (unit < 6 && bytes >= (std::uint64_t{1} << (10 * (unit + 1)))) ++unit;
  return unit;
}

// The size in `unit`: whole bytes, or one decimal cut (not rounded).
std::u16string InUnit(std::uint64_t bytes, int unit) {
  if (unit == 0) return Number(bytes);
  int shift = 10 * unit;
  std::uint64_t whole = bytes >> shift;
  std::uint64_t rest = bytes & ((std::uint64_t{1} << shift) - 1);
  // rest < 2^60, so rest * 10 stays within 64 bits.
  std::uint64_t tenth = (rest * 10) >> shift;
  return Number(whole) + u"." + Number(tenth);
}

bool SameIgnoringCase(const std::u16string& a, const char16_t* b) {
  std::size_t i = 0;
  for (; i < a.size() && b[i] != 0; ++i) {
    char16_t x = a[i] >= u'a' && a[i] <= u'z' ? static_cast<char16_t>(a[i] - 32) : a[i];
    if (x != b[i]) return false;
  }
  return i == a.size() && b[i] == 0;
}

struct Field {
  const char16_t* name;  // without its braces
  const std::u16string& value;
};

// The template with each {name} of `fields` replaced; the values are not searched again.
std::u16string FillIn(const std::u16string& text, std::initializer_list<Field> fields) {
  std::u16string out;
  std::size_t i = 0;
  while (i < text.size()) {
    bool replaced = false;
    if (text[i] == u'{') {
      for (const Field& field : fields) {
        std::u16string name = std::u16string(u"{") + field.name + u"}";
        if (text.compare(i, name.size(), name) == 0) {
          out += field.value;
          i += name.size();
          replaced = true;
          break;
        }
      }
    }
    if (!replaced) out += text[i++];
  }
  return out;
}

std::u16string FileNameOf(const std::u16string& path) {
  std::size_t slash = path.find_last_of(u"\\/");
  return slash == std::u16string::npos ? path : path.substr(slash + 1);
}

}  // namespace

bool TakeProgressText(ProgressTexts& texts, const std::u16string& option, const std::u16string& value) {
  if (SameIgnoringCase(option, u"/CAPTION")) {
    texts.caption = value;
  } else if (SameIgnoringCase(option, u"/STATUS")) {
    texts.sized = value;
  } else if (SameIgnoringCase(option, u"/STATUSNOTOTAL")) {
    texts.unsized = value;
  } else {
    return false;
  }
  return true;
}

std::u16string SizeText(std::uint64_t bytes) {
  int unit = UnitOf(bytes);
  return InUnit(bytes, unit) + u" " + kUnits[unit];
}

std::pair<std::u16string, std::u16string> SizePairText(std::uint64_t received, std::uint64_t total) {
  int unit = UnitOf(total);
  return {InUnit(received, unit), InUnit(total, unit) + u" " + kUnits[unit]};
}

std::u16string TimeLeftText(std::uint64_t seconds) {
  if (seconds < 60) return Number(seconds) + u" s";
  if (seconds < 600) {
    std::u16string text = Number(seconds / 60) + u" min";
    return seconds % 60 == 0 ? text : text + u" " + Number(seconds % 60) + u" s";
  }
  std::uint64_t minutes = (seconds + 59) / 60;
  if (minutes < 60) return Number(minutes) + u" min";
  std::u16string text = Number(minutes / 60) + u" h";
  return minutes % 60 == 0 ? text : text + u" " + Number(minutes % 60) + u" min";
}

std::unique_ptr<ProgressView> TransferProgress::OpenPage(ProgressDisplay* display, const Host& host, bool silent,
                                                         bool allowCancel) {
  if (display == nullptr || silent || host.Silent() || host.Window() == 0) return nullptr;
  return display->Open(host.Window(), allowCancel);
}

TransferProgress::TransferProgress(std::unique_ptr<ProgressView> view, TimeSource& time, const ProgressTexts& texts,
                                   const std::u16string& destination)
    : view_(std::move(view)), time_(time), texts_(texts) {
  std::u16string file = FileNameOf(destination);
  caption_ = FillIn(texts_.caption, {{u"file", file}});
}

void TransferProgress::Report(std::uint64_t received, std::int64_t total) {
  if (!view_) return;
  std::uint32_t now = time_.TickCount();
  if (received < lastReceived_) samples_.clear();
  lastReceived_ = received;
  bool last = total >= 0 && received >= static_cast<std::uint64_t>(total);
  if (shown_ && !last && now - lastShown_ < kShowEveryMs) return;
  Show(now, received, total);
}

bool TransferProgress::CancelRequested() { return view_ && view_->CancelRequested(); }

void TransferProgress::Show(std::uint32_t now, std::uint64_t received, std::int64_t total) {
  shown_ = true;
  lastShown_ = now;
  // The oldest sample within the window measures the speed; one older than it is dropped
  // only once a younger one can take its place.
  std::size_t old = 0;
  while (samples_.size() - old > 1 && now - samples_[old + 1].ms >= kSpeedWindowMs) ++old;
  samples_.erase(samples_.begin(), samples_.begin() + static_cast<std::ptrdiff_t>(old));
  samples_.push_back({now, received});
  const Sample& first = samples_.front();
  std::uint32_t span = now - first.ms;

  int permille = -1;
  if (total > 0) {
    std::uint64_t whole = static_cast<std::uint64_t>(total);
    std::uint64_t part = received < whole ? received : whole;
    // Exact while the product fits 64 bits; past 16 PiB a thousandth of the total is the unit.
    std::uint64_t value = whole <= UINT64_MAX / 1000 ? part * 1000 / whole : part / (whole / 1000);
    permille = static_cast<int>(value > 1000 ? 1000 : value);
  } else if (total == 0) {
    permille = 1000;
  }

  if (span < kFirstSpeedMs || received < first.bytes) {
    view_->Show(caption_, permille);
    return;
  }
  std::uint64_t moved = received - first.bytes;
  std::uint64_t perSecond = moved / span * 1000 + moved % span * 1000 / span;
  std::u16string speed = SizeText(perSecond) + u"/s";
  if (total < 0) {
    view_->Show(FillIn(texts_.unsized, {{u"caption", caption_}, {u"received", SizeText(received)}, {u"speed", speed}}),
                permille);
    return;
  }
  std::uint64_t whole = static_cast<std::uint64_t>(total);
  std::uint64_t rest = received < whole ? whole - received : 0;
  std::u16string left = perSecond == 0 ? std::u16string(u"?") : TimeLeftText((rest + perSecond - 1) / perSecond);
  auto sizes = SizePairText(received, whole);
  view_->Show(FillIn(texts_.sized, {{u"caption", caption_},
                                    {u"received", sizes.first},
                                    {u"total", sizes.second},
                                    {u"speed", speed},
                                    {u"left", left}}),
              permille);
}

}  // namespace quillet
