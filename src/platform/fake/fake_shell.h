#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/fake/failures.h"
#include "platform/shell.h"

namespace quillet::fake {

// A shell that records requests, rich-edit controls that keep what they streamed in, named
// mutexes shared by every caller of this fake (a `HoldElsewhere` name is in use by another
// process), and GUIDs handed out from `guid`. Steps "Execute" (the code is the returned
// value), "StreamRtfIn", "NewMutex" (no handle, the code as the error), "CloseKernelHandle"
// and "NewGuid" can be made to fail.
class FakeShell : public Shell {
 public:
  std::uintptr_t Execute(const char16_t* file, const char16_t* parameters) override;
  void StreamRtfIn(WindowHandle window, StreamSource& source) override;
  KernelHandle NewMutex(const char16_t* name, SysError& error) override;
  bool CloseKernelHandle(KernelHandle handle) override;
  bool NewGuid(Guid& out) override;

  void HoldElsewhere(const std::u16string& name) { ++holders_[name]; }
  std::size_t OpenHandles() const { return open_.size(); }

  struct Request {
    std::u16string file, parameters;
  };
  std::vector<Request> requests;
  std::uintptr_t executeResult = 42;
  std::map<WindowHandle, std::string> controls;  // what each window streamed in
  std::uint32_t streamChunk = 4092;               // bytes the control asks for per read
  std::vector<KernelHandle> closed;               // closed handles, in order (also stray ones)
  int strayCloses = 0;
  KernelHandle nextHandle = 0x40;  // the next mutex's handle; each takes the next multiple of 4
  Guid guid;
  FailureScript failures{"CloseKernelHandle", "Execute", "NewGuid", "NewMutex", "StreamRtfIn"};

 private:
  std::map<std::u16string, int> holders_;
  std::map<KernelHandle, std::u16string> open_;
};

}  // namespace quillet::fake
