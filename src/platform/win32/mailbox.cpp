#include "platform/win32/mailbox.h"

#include <new>

namespace quillet::win32 {
namespace {

constexpr UINT kMailMessage = WM_APP + 0x51;
constexpr wchar_t kClassName[] = L"QuilletMailbox";
// Paint messages dispatched per wake at most: a window that never validates cannot hold a wait.
constexpr int kMostPaints = 64;

// The calling thread's mailbox window, for the waits' filter.
thread_local HWND t_mailbox = nullptr;

LRESULT CALLBACK MailboxProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == kMailMessage) {
    auto* receiver = reinterpret_cast<MailReceiver*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    try {
      if (receiver != nullptr) receiver->Deliver();
    } catch (...) {
      // Nothing may leave a window procedure.
    }
    return 0;
  }
  if (message == WM_NCDESTROY && t_mailbox == window) t_mailbox = nullptr;
  return DefWindowProcW(window, message, wparam, lparam);
}

HINSTANCE ThisModule() {
  HMODULE module = nullptr;
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCWSTR>(&MailboxProc), &module);
  return module;
}

bool ClassRegistered(HINSTANCE module) {
  WNDCLASSEXW existing = {};
  existing.cbSize = sizeof(existing);
  if (GetClassInfoExW(module, kClassName, &existing)) return true;
  WNDCLASSEXW wc = {};
  wc.cbSize = sizeof(wc);
  wc.lpfnWndProc = MailboxProc;
  wc.hInstance = module;
  wc.lpszClassName = kClassName;
  // Two threads registering at once: the second finds it there.
  return RegisterClassExW(&wc) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

class WindowMailbox : public Mailbox {
 public:
  explicit WindowMailbox(HWND window) : window_(window) {}
  ~WindowMailbox() override {
    // Only its own thread may destroy it; a window of an ended thread is gone already.
    if (IsWindow(window_) && GetWindowThreadProcessId(window_, nullptr) == GetCurrentThreadId()) {
      DestroyWindow(window_);
    }
  }
  bool Post() override { return PostMessageW(window_, kMailMessage, 0, 0) != FALSE; }
  bool Alive() override { return IsWindow(window_) != FALSE; }

 private:
  HWND window_;
};

struct PageSearch {
  HWND page = nullptr;
};

BOOL CALLBACK FindPage(HWND top, LPARAM arg) {
  // An installer's window holds its page as a dialog inside it; a message box holds none.
  HWND inner = FindWindowExW(top, nullptr, L"#32770", nullptr);
  if (inner == nullptr) return TRUE;
  reinterpret_cast<PageSearch*>(arg)->page = inner;
  return FALSE;
}

}  // namespace

std::unique_ptr<Mailbox> NewWindowMailbox(MailReceiver& receiver) {
  HINSTANCE module = ThisModule();
  if (module == nullptr || !ClassRegistered(module)) return nullptr;
  std::unique_ptr<WindowMailbox> box;
  HWND window = CreateWindowExW(0, kClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, module, nullptr);
  if (window == nullptr) return nullptr;
  SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&receiver));
  box.reset(new (std::nothrow) WindowMailbox(window));
  if (box == nullptr) {
    DestroyWindow(window);
    return nullptr;
  }
  t_mailbox = window;
  return box;
}

DWORD WaitDispatchingHandles(const HANDLE* handles, DWORD count, DWORD ms) {
  DWORD began = GetTickCount();
  for (;;) {
    // Each wake counts against the time from the start (wrap-safe).
    DWORD left = INFINITE;
    if (ms != INFINITE) {
      DWORD spent = GetTickCount() - began;
      left = spent < ms ? ms - spent : 0;
    }
    DWORD woke = MsgWaitForMultipleObjectsEx(count, handles, left, QS_POSTMESSAGE | QS_SENDMESSAGE | QS_PAINT, 0);
    if (woke != WAIT_OBJECT_0 + count) return woke;
    // Every peek also answers messages other threads send to this thread's windows. Input,
    // timers and other posts stay queued for the thread's own loop.
    MSG message;
    HWND box = t_mailbox;
    if (box != nullptr) {
      while (PeekMessageW(&message, box, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
    } else {
      PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
    }
    for (int i = 0; i < kMostPaints && PeekMessageW(&message, nullptr, WM_PAINT, WM_PAINT, PM_REMOVE); ++i) {
      DispatchMessageW(&message);
    }
  }
}

PageId ThreadPage() {
  PageSearch search;
  EnumThreadWindows(GetCurrentThreadId(), FindPage, reinterpret_cast<LPARAM>(&search));
  return reinterpret_cast<PageId>(search.page);
}

bool PageExists(PageId page) { return page != 0 && IsWindow(reinterpret_cast<HWND>(page)) != FALSE; }

void CloseThreadMailbox() {
  HWND box = t_mailbox;
  if (box != nullptr) DestroyWindow(box);
  UnregisterClassW(kClassName, ThisModule());
}

}  // namespace quillet::win32
