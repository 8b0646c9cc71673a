#pragma once

namespace quillet {

// 1 when a > b, -1 when a < b, 0 when equal, 9 when either is empty or holds a unit other
// than a digit or a full stop. Components are compared as numbers, on the first 63 units.
int CompareVersionTexts(const char16_t* a, const char16_t* b);

}  // namespace quillet
