#pragma once
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <map>
#include <set>
#include <stdexcept>
#include <string>

namespace quillet {

// Failure controls for fakes: make the Nth call (1-based) of a named step fail with a code.
// A fake lists its steps when it makes its script. Any other name is a slip that would otherwise
// plan a failure that never comes: planning or asking about one throws, and a fake method counting
// one stops the test program (its caller may be an export, which swallows exceptions).
class FailureScript {
 public:
  FailureScript(std::initializer_list<const char*> steps) : steps_(steps.begin(), steps.end()) {}

  void FailNth(const std::string& step, int n, std::uint32_t code) { plan_[{Known(step), n}] = code; }
  void FailAlways(const std::string& step, std::uint32_t code) { always_[Known(step)] = code; }

  // Counts a call of the step; returns true and sets `code` when that call must fail.
  bool Fails(const std::string& step, std::uint32_t& code) {
    if (!Lists(step)) {
      std::fprintf(stderr, "a fake counts the step \"%s\", which its failure script does not list\n", step.c_str());
      std::abort();
    }
    int n = ++calls_[step];
    auto it = plan_.find({step, n});
    if (it != plan_.end()) { code = it->second; return true; }
    auto a = always_.find(step);
    if (a != always_.end()) { code = a->second; return true; }
    return false;
  }
  bool Lists(const std::string& step) const { return steps_.count(step) != 0; }
  int Calls(const std::string& step) const {
    auto it = calls_.find(Known(step));
    return it == calls_.end() ? 0 : it->second;
  }

 private:
  const std::string& Known(const std::string& step) const {
    if (!Lists(step)) throw std::invalid_argument("no fake step is named \"" + step + "\"");
    return step;
  }

  std::set<std::string> steps_;
  std::map<std::pair<std::string, int>, std::uint32_t> plan_;
  std::map<std::string, std::uint32_t> always_;
  std::map<std::string, int> calls_;
};

}  // namespace quillet
