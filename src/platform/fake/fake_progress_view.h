#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/fake/failures.h"
#include "platform/progress_view.h"

namespace quillet::fake {

// An install page in memory: each Open is recorded with what the view then shows and whether
// it was closed (destroyed); `cancelAfterShows` makes a view report a cancel request once it
// has shown that many updates (0: never), as a user's click in the middle would. Step "Open"
// can be made to fail (no view: nothing to draw on).
class FakeProgressDisplay : public ProgressDisplay {
 public:
  struct Update {
    std::u16string status;
    int permille;
  };
  struct Opened {
    std::uintptr_t window = 0;
    bool allowCancel = false;
    std::vector<Update> updates;
    int cancelAsks = 0;
    bool closed = false;
  };

  std::unique_ptr<ProgressView> Open(std::uintptr_t window, bool allowCancel) override;

  std::vector<Opened> opened;  // one per view handed out, in order
  int cancelAfterShows = 0;
  FailureScript failures{"Open"};
};

}  // namespace quillet::fake
