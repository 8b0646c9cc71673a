#pragma once
// The install page's progress bar, status line and Cancel button, lent to one blocking transfer.
#include <cstdint>
#include <memory>
#include <string>

namespace quillet {

// One transfer's hold on the page. Made, used and destroyed on the thread that runs the export
// (the host's install thread while the page is shown), while the controls belong to the page's
// own thread. Destroying it gives back what it took as it found it: the bar's range and
// position, the status line's text, the Cancel button's state and its window's handling.
class ProgressView {
 public:
  virtual ~ProgressView() = default;
  // Puts `status` on the status line and the bar at `permille` thousandths of its length
  // (0 to 1000); a negative `permille` leaves the bar where it is (the total is unknown).
  virtual void Show(const std::u16string& status, int permille) = 0;
  // True once the user has asked to cancel (the Cancel button, or closing the window) since the
  // view was opened with `allowCancel`; always false otherwise. Cheap: ask it as often as needed.
  virtual bool CancelRequested() = 0;
};

class ProgressDisplay {
 public:
  virtual ~ProgressDisplay() = default;
  // Takes the install page of the installer window `window` (the host's main window, as the
  // export call was handed it): its progress bar and status line and, with `allowCancel`, its
  // Cancel button, enabled for the transfer and watched for a click instead of ending the
  // installer. Null when there is nothing to draw on (no window, no install page in it, or the
  // page cannot be taken): the transfer then runs unseen.
  virtual std::unique_ptr<ProgressView> Open(std::uintptr_t window, bool allowCancel) = 0;
};

}  // namespace quillet
