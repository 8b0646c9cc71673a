#include "platform/fake/fake_progress_view.h"

namespace quillet::fake {
namespace {

class FakeView : public ProgressView {
 public:
  FakeView(FakeProgressDisplay& display, std::size_t index) : display_(display), index_(index) {}
  ~FakeView() override { Record().closed = true; }
  void Show(const std::u16string& status, int permille) override { Record().updates.push_back({status, permille}); }
  bool CancelRequested() override {
    auto& record = Record();
    ++record.cancelAsks;
    return record.allowCancel && display_.cancelAfterShows > 0 &&
           record.updates.size() >= static_cast<std::size_t>(display_.cancelAfterShows);
  }

 private:
  // By index: the display's list may grow (and move) while a view lives.
  FakeProgressDisplay::Opened& Record() { return display_.opened[index_]; }
  FakeProgressDisplay& display_;
  std::size_t index_;
};

}  // namespace

std::unique_ptr<ProgressView> FakeProgressDisplay::Open(std::uintptr_t window, bool allowCancel) {
  std::uint32_t code = 0;
  if (failures.Fails("Open", code) || window == 0) return nullptr;
  opened.push_back({window, allowCancel, {}, 0, false});
  return std::make_unique<FakeView>(*this, opened.size() - 1);
}

}  // namespace quillet::fake
