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

  // Pushes as a script would: Call(fn, {"a", "b"}) lets the export pop "a" first.
  void Push(const std::u16string& text);
  void PushArgs(const std::vector<std::u16string>& args);
  // Pops the top text as the host does; false when the stack is empty.
  bool Pop(std::u16string& text);
  std::vector<std::u16string> Drain();  // every text, top first, emptying the stack
  std::size_t Depth() const;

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
  char16_t* variables() { return variables_; }

  fake::FakeHost host;  // what the exports get as their Host

 private:
  const Platform& platform_;
  fake::FakeHeap& heap_;
  int stringSize_;
  StackNode* top_ = nullptr;
  char16_t variables_[32] = {};
};

}  // namespace quillet::testing
