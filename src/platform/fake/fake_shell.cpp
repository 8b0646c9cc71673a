/*
 * Answers shell, rich-edit, mutex and GUID calls from memory and scripted failures. For mutexes,
 * one map ties each handle to its name and another counts the users of each name, and the two must
 * change together.
 */
#include "platform/fake/fake_shell.h"

#include "platform/errors.h"

namespace quillet::fake {

std::uintptr_t FakeShell::Execute(const char16_t* file, const char16_t* parameters) {
  requests.push_back({file, parameters});
  std::uint32_t code = 0;
  if (failures.Fails("Execute", code)) return code;
  return executeResult;
}

void FakeShell::StreamRtfIn(WindowHandle window, StreamSource& source) {
  std::uint32_t code = 0;
  if (failures.Fails("StreamRtfIn", code)) return;
  std::string& text = controls[window];
  // New text replaces the old; a scripted failure returns earlier and keeps it.
  text.clear();
  std::string chunk(streamChunk, '\0');
  for (;;) {
    std::uint32_t n = source.Read(&chunk[0], streamChunk);
    // Only a read of zero bytes ends the stream; a short read adds its n bytes and the loop goes
    // on.
    if (n == 0) break;
    text.append(chunk, 0, n);
  }
}

KernelHandle FakeShell::NewMutex(const char16_t* name, SysError& error) {
  std::uint32_t code = 0;
  if (failures.Fails("NewMutex", code)) {
    error = code;
    return 0;
  }
  // What may run out of memory comes first, so a failure changes nothing.
  KernelHandle h = nextHandle;
  int& users = holders_[name];
  open_.emplace(h, name);
  // Tested before counting this caller, so the first user gets success and a second gets
  // kErrorAlreadyExists along with a valid handle.
  error = users > 0 ? kErrorAlreadyExists : kErrorSuccess;
  ++users;
  nextHandle += 4;
  return h;
}

bool FakeShell::CloseKernelHandle(KernelHandle handle) {
  closed.push_back(handle);
  std::uint32_t code = 0;
  if (failures.Fails("CloseKernelHandle", code)) return false;
  auto it = open_.find(handle);
  if (it == open_.end()) {
    ++strayCloses;
    return false;
  }
  // Dropping the name at zero makes its next NewMutex a first use again. This must precede erasing
  // `it`, which holds the name.
  if (--holders_[it->second] == 0) holders_.erase(it->second);
  open_.erase(it);
  return true;
}

bool FakeShell::NewGuid(Guid& out) {
  std::uint32_t code = 0;
  if (failures.Fails("NewGuid", code)) return false;
  out = guid;
  return true;
}

}  // namespace quillet::fake
