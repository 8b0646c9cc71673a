#include "support/test_host.h"

#include <stdexcept>

namespace quillet::testing {

TestHost::~TestHost() { Drain(); }

void TestHost::Push(const std::u16string& text) {
  std::size_t units = stringSize_ > 0 ? static_cast<std::size_t>(stringSize_) : 1;
  auto* node = static_cast<StackNode*>(heap_.Alloc(sizeof(StackNode) + units * sizeof(char16_t)));
  if (node == nullptr) throw std::runtime_error("test host out of nodes");
  std::size_t n = 0;
  for (; n + 1 < units && n < text.size(); ++n) node->text[n] = text[n];
  node->text[n] = 0;
  node->next = top_;
  top_ = node;
}

void TestHost::PushArgs(const std::vector<std::u16string>& args) {
  for (auto it = args.rbegin(); it != args.rend(); ++it) Push(*it);
}

bool TestHost::Pop(std::u16string& text) {
  if (top_ == nullptr) return false;
  StackNode* node = top_;
  top_ = node->next;
  text.assign(node->text);
  heap_.Free(node);
  return true;
}

std::vector<std::u16string> TestHost::Drain() {
  std::vector<std::u16string> out;
  std::u16string text;
  while (Pop(text)) out.push_back(text);
  return out;
}

std::size_t TestHost::Depth() const {
  std::size_t n = 0;
  for (StackNode* p = top_; p != nullptr; p = p->next) ++n;
  return n;
}

void TestHost::Run(ExportLogic logic, EntryKind kind) {
  RunExport(logic, kind, platform_, host, stringSize_, &top_, variables_);
}

std::vector<std::u16string> TestHost::Call(ExportLogic logic, const std::vector<std::u16string>& args) {
  PushArgs(args);
  Run(logic);
  return Drain();
}

std::vector<std::u16string> TestHost::CallBeforeWorkers(fake::FakeSync& sync, ExportLogic logic,
                                                       const std::vector<std::u16string>& args) {
  struct Held {
    fake::FakeSync& sync;
    ~Held() { sync.ReleaseThreads(); }
  };
  sync.HoldThreads();
  Held held{sync};
  return Call(logic, args);
}

}  // namespace quillet::testing
