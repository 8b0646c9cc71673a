#include "http/reach.h"

namespace quillet {

HttpReach ReachFor(const std::u16string&, const SplitUrlParts&) { return HttpReach(); }

}  // namespace quillet
