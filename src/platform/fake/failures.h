#pragma once
#include <cstdint>
#include <map>
#include <string>

namespace quillet {

// Failure controls for fakes: make the Nth call (1-based) of a named step fail with a code.
class FailureScript {
 public:
  void FailNth(const std::string& step, int n, std::uint32_t code) { plan_[{step, n}] = code; }
  void FailAlways(const std::string& step, std::uint32_t code) { always_[step] = code; }

  // Counts a call of the step; returns true and sets `code` when that call must fail.
  bool Fails(const std::string& step, std::uint32_t& code) {
    int n = ++calls_[step];
    auto it = plan_.find({step, n});
    if (it != plan_.end()) { code = it->second; return true; }
    auto a = always_.find(step);
    if (a != always_.end()) { code = a->second; return true; }
    return false;
  }
  int Calls(const std::string& step) const {
    auto it = calls_.find(step);
    return it == calls_.end() ? 0 : it->second;
  }

 private:
  std::map<std::pair<std::string, int>, std::uint32_t> plan_;
  std::map<std::string, std::uint32_t> always_;
  std::map<std::string, int> calls_;
};

}  // namespace quillet
