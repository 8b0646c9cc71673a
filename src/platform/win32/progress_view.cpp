// The install page of a shown installer, driven from the host's install thread. The page's
// controls belong to the installer's window thread, which answers the messages sent here from
// its own message loop; nothing here waits for it otherwise. Driven from the window thread itself
// (a custom page's own functions), the view keeps the page painted and Cancel clickable between
// reports, and nothing else: other input and timers wait until the download has returned.
#include "platform/win32/win32_common.h"
#include <commctrl.h>

#include <atomic>
#include <new>
#include <vector>

#include "platform/win32/win32_platform.h"

namespace quillet::win32 {
namespace {

// The install page's progress bar and status line, by the ids the host gives them.
constexpr int kProgressBarId = 1004;
constexpr int kStatusTextId = 1006;
constexpr int kBarRange = 1000;

// The watched window's own procedure is replaced by WatchProc while a view allows a cancel.
// This record outlives every view (the library stays loaded to the end of the process): the
// window thread may still be inside WatchProc, or call it once more, as a view ends, and a
// procedure that someone else put in after ours keeps calling ours.
struct CancelWatch {
  std::atomic<HWND> window{nullptr};
  std::atomic<LONG_PTR> previous{0};
  std::atomic<bool> active{false};
  std::atomic<bool> requested{false};
};
CancelWatch g_watch;

LRESULT CALLBACK WatchProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // The host's own handling of Cancel, Escape or the close box would end the installer while
  // the install thread is in the middle of the transfer: while watched, they only ask to cancel.
  bool cancels = (message == WM_COMMAND && LOWORD(wParam) == IDCANCEL) || message == WM_CLOSE ||
                 (message == WM_SYSCOMMAND && (wParam & 0xFFF0) == SC_CLOSE);
  if (cancels && g_watch.active.load() && g_watch.window.load() == window) {
    g_watch.requested.store(true);
    return 0;
  }
  auto previous = reinterpret_cast<WNDPROC>(g_watch.previous.load());
  if (previous == nullptr) return DefWindowProcW(window, message, wParam, lParam);
  return CallWindowProcW(previous, window, message, wParam, lParam);
}

bool OfThisProcess(HWND window) {
  DWORD process = 0;
  return window != nullptr && IsWindow(window) && GetWindowThreadProcessId(window, &process) != 0 &&
         process == GetCurrentProcessId();
}

bool HasClass(HWND window, const wchar_t* name) {
  wchar_t found[64];
  return GetClassNameW(window, found, 64) > 0 && lstrcmpiW(found, name) == 0;
}

BOOL CALLBACK TakeProgressBar(HWND child, LPARAM out) {
  if (!HasClass(child, PROGRESS_CLASSW) || !IsWindowVisible(child)) return TRUE;
  *reinterpret_cast<HWND*>(out) = child;
  return FALSE;
}

// The bar of the install page: a child dialog of the installer's window holding the host's
// bar by its id; failing that, any progress bar inside the window.
HWND FindBar(HWND window) {
  for (HWND page = FindWindowExW(window, nullptr, L"#32770", nullptr); page != nullptr;
       page = FindWindowExW(window, page, L"#32770", nullptr)) {
    HWND bar = GetDlgItem(page, kProgressBarId);
    if (bar != nullptr && HasClass(bar, PROGRESS_CLASSW) && IsWindowVisible(bar)) return bar;
  }
  HWND found = nullptr;
  EnumChildWindows(window, TakeProgressBar, reinterpret_cast<LPARAM>(&found));
  return found;
}

std::vector<wchar_t> TextOf(HWND control) {
  int length = GetWindowTextLengthW(control);
  std::vector<wchar_t> text(static_cast<std::size_t>(length > 0 ? length : 0) + 1, L'\0');
  GetWindowTextW(control, text.data(), static_cast<int>(text.size()));
  return text;
}

class PageView : public ProgressView {
 public:
  PageView(HWND window, HWND bar, HWND status, bool allowCancel)
      : window_(window), bar_(bar), status_(status),
        ownThread_(GetWindowThreadProcessId(window, nullptr) == GetCurrentThreadId()) {
    low_ = static_cast<int>(SendMessageW(bar_, PBM_GETRANGE, TRUE, 0));
    high_ = static_cast<int>(SendMessageW(bar_, PBM_GETRANGE, FALSE, 0));
    position_ = static_cast<int>(SendMessageW(bar_, PBM_GETPOS, 0, 0));
    if (status_ != nullptr) statusText_ = TextOf(status_);
    SendMessageW(bar_, PBM_SETRANGE32, 0, kBarRange);
    if (allowCancel) WatchCancel();
  }

  ~PageView() override {
    if (watching_) EndWatch();
    SendMessageW(bar_, PBM_SETRANGE32, static_cast<WPARAM>(low_), static_cast<LPARAM>(high_));
    SendMessageW(bar_, PBM_SETPOS, static_cast<WPARAM>(position_), 0);
    if (status_ != nullptr) SetWindowTextW(status_, statusText_.data());
  }

  void Show(const std::u16string& status, int permille) override {
    if (ownThread_) Pump();
    if (status_ != nullptr && status != shown_) {
      SetWindowTextW(status_, W(status.c_str()));
      shown_ = status;
    }
    if (permille >= 0 && permille != shownPermille_) {
      SendMessageW(bar_, PBM_SETPOS, static_cast<WPARAM>(permille > kBarRange ? kBarRange : permille), 0);
      shownPermille_ = permille;
    }
  }

  bool CancelRequested() override {
    if (ownThread_) Pump();
    return watching_ && g_watch.requested.load();
  }

 private:
  // Takes the messages `id` at the head of those of that kind (of `window`, null: the thread's)
  // while their wParam is `value`; true when it took one.
  static bool Take(HWND window, UINT id, WPARAM value) {
    MSG message;
    bool took = false;
    while (PeekMessageW(&message, window, id, id, PM_NOREMOVE) && message.wParam == value) {
      PeekMessageW(&message, window, id, id, PM_REMOVE);
      took = true;
    }
    return took;
  }

  // What the window thread's own loop would do for the page while the download holds it: paint,
  // answer sent messages (PeekMessage does), and take clicks on Cancel and a posted Cancel. Escape,
  // Alt+F4 and a click on the close box ask for the cancel here: left queued, they would reach the
  // host's loop after the download and end the installer.
  void Pump() {
    MSG message;
    while (PeekMessageW(&message, nullptr, WM_PAINT, WM_PAINT, PM_REMOVE)) DispatchMessageW(&message);
    if (!watching_) return;
    if (cancel_ != nullptr) {
      while (PeekMessageW(&message, cancel_, WM_MOUSEFIRST, WM_MOUSELAST, PM_REMOVE)) DispatchMessageW(&message);
    }
    if (Take(nullptr, WM_KEYDOWN, VK_ESCAPE) | Take(nullptr, WM_SYSKEYDOWN, VK_F4) |
        Take(window_, WM_NCLBUTTONDOWN, HTCLOSE)) {
      g_watch.requested.store(true);
    }
    // Only a Cancel; any other command (a posted Next among them) waits for the host's loop.
    while (PeekMessageW(&message, window_, WM_COMMAND, WM_COMMAND, PM_NOREMOVE) &&
           LOWORD(message.wParam) == IDCANCEL) {
      PeekMessageW(&message, window_, WM_COMMAND, WM_COMMAND, PM_REMOVE);
      DispatchMessageW(&message);
    }
  }

  void WatchCancel() {
    if (g_watch.active.load()) return;  // one watch at a time
    HWND watched = g_watch.window.load();
    if (watched != window_) {
      // Our procedure stays in a window it could not leave; it watches that one only.
      if (watched != nullptr) return;
      // The previous procedure is known before WatchProc can be called.
      g_watch.previous.store(GetWindowLongPtrW(window_, GWLP_WNDPROC));
      g_watch.window.store(window_);
      LONG_PTR replaced = SetWindowLongPtrW(window_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(WatchProc));
      if (replaced == 0) {
        g_watch.window.store(nullptr);
        return;
      }
      g_watch.previous.store(replaced);
    }
    g_watch.requested.store(false);
    g_watch.active.store(true);
    watching_ = true;
    cancel_ = GetDlgItem(window_, IDCANCEL);
    if (cancel_ != nullptr) {
      cancelWasEnabled_ = IsWindowEnabled(cancel_) != FALSE;
      EnableWindow(cancel_, TRUE);
    }
  }

  void EndWatch() {
    g_watch.active.store(false);
    if (cancel_ != nullptr) EnableWindow(cancel_, cancelWasEnabled_ ? TRUE : FALSE);
    // Only our own procedure is taken out; one put in after it keeps calling it, as a pass-through.
    if (reinterpret_cast<WNDPROC>(GetWindowLongPtrW(window_, GWLP_WNDPROC)) == WatchProc &&
        SetWindowLongPtrW(window_, GWLP_WNDPROC, g_watch.previous.load()) != 0) {
      g_watch.window.store(nullptr);
    }
  }

  HWND window_, bar_, status_;
  bool ownThread_;
  HWND cancel_ = nullptr;
  int low_ = 0, high_ = 0, position_ = 0;
  std::vector<wchar_t> statusText_;
  std::u16string shown_;
  int shownPermille_ = -1;
  bool watching_ = false;
  bool cancelWasEnabled_ = false;
};

class WindowsProgressDisplay : public ProgressDisplay {
 public:
  std::unique_ptr<ProgressView> Open(std::uintptr_t window, bool allowCancel) override {
    HWND main = reinterpret_cast<HWND>(window);
    if (!OfThisProcess(main)) return nullptr;
    HWND bar = FindBar(main);
    if (bar == nullptr) return nullptr;
    HWND status = GetDlgItem(GetParent(bar), kStatusTextId);
    if (status != nullptr && !HasClass(status, L"Static")) status = nullptr;
    return std::unique_ptr<ProgressView>(new (std::nothrow) PageView(main, bar, status, allowCancel));
  }
};

}  // namespace

ProgressDisplay& ProgressDisplayApi() {
  static WindowsProgressDisplay display;
  return display;
}

}  // namespace quillet::win32
