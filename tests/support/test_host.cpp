/*
 * Keeps a linked stack of texts and lends it to an export: arguments are pushed as nodes, Run
 * passes the address of the top, and what the export leaves is popped back. Text goes through
 * ToHost on its way in and FromHost on its way out; these convert only when QUILLET_ANSI is
 * defined. Nodes are taken from and returned to the fake heap, so a test can count those still
 * live.
 */
#include "support/test_host.h"

#include <stdexcept>

namespace quillet::testing {

// Frees the nodes nobody popped, so a heap count taken after the host is gone does not include
// them.
TestHost::~TestHost() { Drain(); }

void TestHost::Push(const std::u16string& text) { PushUnits(ToHost(text)); }

void TestHost::PushUnits(const std::basic_string<HostUnit>& units) {
  // A size of zero or less still leaves room for the terminator, so the pushed text is empty.
  std::size_t room = stringSize_ > 0 ? static_cast<std::size_t>(stringSize_) : 1;
  auto* node = static_cast<StackNode*>(heap_.Alloc(sizeof(StackNode) + room * sizeof(HostUnit)));
  if (node == nullptr) throw std::runtime_error("test host out of nodes");
  std::size_t n = 0;
  // With a string size of 4, "abcdef" is kept as "abc" and the terminator.
  for (; n + 1 < room && n < units.size(); ++n) node->text[n] = units[n];
  node->text[n] = 0;
  node->next = top_;
  top_ = node;
}

void TestHost::PushArgs(const std::vector<std::u16string>& args) {
  // Last argument first, so that the first one ends on top.
  for (auto it = args.rbegin(); it != args.rend(); ++it) Push(*it);
}

bool TestHost::PopUnits(std::basic_string<HostUnit>& units) {
  if (top_ == nullptr) return false;
  StackNode* node = top_;
  top_ = node->next;
  units.assign(node->text);
  heap_.Free(node);
  return true;
}

bool TestHost::Pop(std::u16string& text) {
  std::basic_string<HostUnit> units;
  if (!PopUnits(units)) return false;
  text = FromHost(units);
  return true;
}

std::u16string TestHost::ThroughHost(const std::u16string& text) { return FromHost(ToHost(text)); }

#ifdef QUILLET_ANSI

std::string TestHost::ToHost(const std::u16string& text) {
  // UTF-8 takes at most three bytes for a UTF-16 unit, so four leave room to spare until the
  // resize below.
  std::string bytes(text.size() * 4, '\0');
  int n = text.empty() ? 0
                       : platform_.text->WideToBytes(CodePage::Ansi, text.data(), static_cast<int>(text.size()),
                                                     bytes.data(), static_cast<int>(bytes.size()));
  bytes.resize(static_cast<std::size_t>(n));
  return bytes;
}

std::u16string TestHost::FromHost(const std::string& bytes) {
  std::u16string text(bytes.size(), u'\0');
  int n = bytes.empty() ? 0
                        : platform_.text->BytesToWide(CodePage::Ansi, bytes.data(), static_cast<int>(bytes.size()),
                                                      text.data(), static_cast<int>(text.size()));
  text.resize(static_cast<std::size_t>(n));
  return text;
}

#else

std::u16string TestHost::ToHost(const std::u16string& text) { return text; }
std::u16string TestHost::FromHost(const std::u16string& units) { return units; }

#endif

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
  // Threads are held before the export runs. The result is drained before Held's destructor
  // releases them, so no worker's push mixes with it, and they are released even when Call throws.
  sync.HoldThreads();
  Held held{sync};
  return Call(logic, args);
}

}  // namespace quillet::testing
