#include "system/version_compare.h"

#include <cstddef>
#include <cstdint>

#include "frame/exports.h"

namespace quillet {
namespace {

constexpr std::size_t kArgumentUnits = 1024;
constexpr std::size_t kWorkUnits = 64;
constexpr std::int32_t kComponentMax = 2147483647;

bool IsVersionUnit(char16_t c) { return (c >= u'0' && c <= u'9') || c == u'.'; }

bool IsVersionText(const char16_t* s) {
  if (s[0] == 0) return false;
  for (; *s != 0; ++s) {
    if (!IsVersionUnit(*s)) return false;
  }
  return true;
}

// Walks the components of a work copy; empty components separate nothing.
class Components {
 public:
  explicit Components(const char16_t* text) : p_(text) {}
  // Next component's value, saturating at 2^31 - 1; false when none is left.
  bool Next(std::int32_t& value) {
    while (*p_ == u'.') ++p_;
    if (*p_ == 0) return false;
    std::int64_t v = 0;
    for (; *p_ >= u'0' && *p_ <= u'9'; ++p_) {
      v = v * 10 + (*p_ - u'0');
      if (v > kComponentMax) v = kComponentMax;
    }
    value = static_cast<std::int32_t>(v);
    return true;
  }

 private:
  const char16_t* p_;
};

void CopyWork(const char16_t* from, char16_t (&to)[kWorkUnits]) {
  std::size_t n = 0;
  for (; n + 1 < kWorkUnits && from[n] != 0; ++n) to[n] = from[n];
  to[n] = 0;
}

}  // namespace

int CompareVersionTexts(const char16_t* a, const char16_t* b) {
  if (!IsVersionText(a) || !IsVersionText(b)) return 9;
  char16_t workA[kWorkUnits];
  char16_t workB[kWorkUnits];
  CopyWork(a, workA);
  CopyWork(b, workB);
  Components ca(workA), cb(workB);
  for (;;) {
    std::int32_t va = 0, vb = 0;
    bool hasA = ca.Next(va);
    bool hasB = cb.Next(vb);
    if (!hasA && !hasB) return 0;
    if (!hasA) va = 0;
    if (!hasB) vb = 0;
    if (va > vb) return 1;
    if (va < vb) return -1;
  }
}

namespace exports {

void CompareVersion(Call& call) {
  char16_t first[kArgumentUnits] = {};
  char16_t second[kArgumentUnits] = {};
  // A version longer than its buffer is cut, but every unit it arrived with is checked: a bad
  // unit past the cut still makes the result 9.
  bool firstValid = true, secondValid = true;
  call.stack.popstringChecked(first, IsVersionUnit, firstValid);
  call.stack.popstringChecked(second, IsVersionUnit, secondValid);
  call.stack.pushint(firstValid && secondValid ? CompareVersionTexts(first, second) : 9);
}

}  // namespace exports
}  // namespace quillet
