#pragma once
// The installer's side of an export call, for native tests: a script stack with the host's
// list and ownership rules (nodes come from the fake heap, the export pops and frees its
// arguments and pushes its results, and the driver frees whatever it pops back), handed to
// the export through the entry wrapper as the host hands its own.
#include <string>
#include <vector>

#include "frame/exports.h"
#include "platform/fake/fake_heap.h"
#include "platform/fake/fake_host.h"
#include "platform/fake/fake_sync.h"

namespace quillet::testing {

class TestHost {
 public:
  TestHost(const Platform& platform, fake::FakeHeap& heap, int stringSize = 1024)
      : platform_(platform), heap_(heap), stringSize_(stringSize) {}
  ~TestHost();

  // Pushes as a script would: Call(fn, {"a", "b"}) lets the export pop "a" first. For an ANSI
  // host the text goes on in the system code page (the platform's codec), as the host keeps it.
  void Push(const std::u16string& text);
  // The host's own units as they are (a push cuts them to string_size - 1); a pop is false on
  // an empty stack.
  void PushUnits(const std::basic_string<HostUnit>& units);
  bool PopUnits(std::basic_string<HostUnit>& units);
  void PushArgs(const std::vector<std::u16string>& args);
  // Pops the top text as the host does; false when the stack is empty.
  bool Pop(std::u16string& text);
  std::vector<std::u16string> Drain();  // every text, top first, emptying the stack
  std::size_t Depth() const;
  // `text` as this host hands it back: itself for a Unicode host; for an ANSI one, through the
  // system code page (characters it lacks become "?").
  std::u16string ThroughHost(const std::u16string& text);

  void Run(ExportLogic logic, EntryKind kind = EntryKind::RecordEntry);
  // Pushes args, runs, and returns everything left on the stack, top first.
  std::vector<std::u16string> Call(ExportLogic logic, const std::vector<std::u16string>& args);
  // As Call, for an export that starts a worker pushing on this stack: the threads it starts
  // wait until its results are taken, as a script waits in a plug-in call for callbacks.
  std::vector<std::u16string> CallBeforeWorkers(fake::FakeSync& sync, ExportLogic logic,
                                                const std::vector<std::u16string>& args);

  int stringSize() const { return stringSize_; }
  void setStringSize(int n) { stringSize_ = n; }
  StackNode** top() { return &top_; }
  HostUnit* variables() { return variables_; }

  fake::FakeHost host;  // what the exports get as their Host

 private:
  std::basic_string<HostUnit> ToHost(const std::u16string& text);
  std::u16string FromHost(const std::basic_string<HostUnit>& units);
  const Platform& platform_;
  fake::FakeHeap& heap_;
  int stringSize_;
  StackNode* top_ = nullptr;
  HostUnit variables_[32] = {};
};

}  // namespace quillet::testing
