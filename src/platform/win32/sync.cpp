#include "platform/win32/win32_common.h"

#include <new>

#include "platform/owned.h"
#include "platform/win32/mailbox.h"
#include "platform/win32/win32_platform.h"

namespace quillet::win32 {
namespace {

class WindowsCriticalSection : public CriticalSection {
 public:
  WindowsCriticalSection() { InitializeCriticalSection(&section_); }
  ~WindowsCriticalSection() override { DeleteCriticalSection(&section_); }
  void Enter() override { EnterCriticalSection(&section_); }
  void Leave() override { LeaveCriticalSection(&section_); }

 private:
  CRITICAL_SECTION section_;
};

class WindowsEvent : public Event {
 public:
  explicit WindowsEvent(HANDLE h) : handle_(h) {}
  void Set() override { SetEvent(handle_.get()); }
  std::uint32_t Wait(std::uint32_t ms) override { return WaitForSingleObject(handle_.get(), ms); }
  HANDLE handle() const { return handle_.get(); }

 private:
  OwnedHandle handle_;
};

class WindowsThread : public Thread {
 public:
  void Adopt(HANDLE h) { handle_.reset(h); }
  std::uint32_t Wait(std::uint32_t ms) override { return WaitForSingleObject(handle_.get(), ms); }

 private:
  OwnedHandle handle_;
};

struct Start {
  ThreadProc proc;
  void* arg;
  HMODULE module;
};

// Each worker holds a reference to this library while it runs: the host frees its plug-ins
// when the script ends, and a worker still running must not find its code unmapped.
DWORD WINAPI Trampoline(LPVOID p) {
  Start start = *static_cast<Start*>(p);
  delete static_cast<Start*>(p);
  start.proc(start.arg);
  FreeLibraryAndExitThread(start.module, 0);
}

class WindowsSync : public Sync {
 public:
  static constexpr std::uint32_t kMostWaited = 4;
  std::unique_ptr<CriticalSection> NewCriticalSection() override {
    return std::make_unique<WindowsCriticalSection>();
  }
  std::unique_ptr<Event> NewEvent(bool manualReset, bool initiallySet) override {
    HANDLE h = CreateEventW(nullptr, manualReset, initiallySet, nullptr);
    if (h == nullptr) return nullptr;
    return std::make_unique<WindowsEvent>(h);
  }
  std::unique_ptr<Thread> StartThread(ThreadProc proc, void* arg) override { return Launch(proc, arg, 0, 0); }
  std::unique_ptr<Thread> StartThreadWithStack(ThreadProc proc, void* arg, std::uint32_t stackBytes) override {
    return Launch(proc, arg, stackBytes, STACK_SIZE_PARAM_IS_A_RESERVATION);
  }
  void Sleep(std::uint32_t ms) override { ::Sleep(ms); }
  std::uint32_t CurrentThreadId() override { return GetCurrentThreadId(); }
  std::unique_ptr<Mailbox> NewMailbox(MailReceiver& receiver) override { return NewWindowMailbox(receiver); }
  std::uint32_t WaitDispatching(Event* const* events, std::uint32_t count, std::uint32_t ms) override {
    HANDLE handles[kMostWaited];
    if (count == 0 || count > kMostWaited) return WAIT_FAILED;
    // Every event of this process comes from NewEvent below.
    for (std::uint32_t i = 0; i < count; ++i) handles[i] = static_cast<WindowsEvent*>(events[i])->handle();
    return WaitDispatchingHandles(handles, count, ms);
  }
  PageId CurrentPage() override { return ThreadPage(); }
  bool PageAlive(PageId page) override { return PageExists(page); }

 private:
  std::unique_ptr<Thread> Launch(ThreadProc proc, void* arg, SIZE_T stackBytes, DWORD flags) {
    HMODULE module = nullptr;
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCWSTR>(&Trampoline),
                            &module)) {
      return nullptr;
    }
    // Everything that can fail comes before the thread starts: once running it owns `arg`.
    std::unique_ptr<WindowsThread> thread(new (std::nothrow) WindowsThread);
    auto* start = new (std::nothrow) Start{proc, arg, module};
    if (thread == nullptr || start == nullptr) {
      delete start;
      FreeLibrary(module);
      return nullptr;
    }
    HANDLE h = CreateThread(nullptr, stackBytes, Trampoline, start, flags, nullptr);
    if (h == nullptr) {
      delete start;
      FreeLibrary(module);
      return nullptr;
    }
    thread->Adopt(h);
    return thread;
  }
};

}  // namespace

Sync& SyncApi() {
  static WindowsSync sync;
  return sync;
}

}  // namespace quillet::win32
