#pragma once
// Out-of-memory on demand for the native tests: the test binary replaces the global operator
// new, and a test can make one coming allocation throw std::bad_alloc as an exhausted heap
// would. Only the throwing forms count; nothrow new always goes straight to the C heap.

namespace quillet::testing {

// While it lives, the `nth` throwing allocation from now on (1 = the next one, on any thread)
// throws std::bad_alloc; the allocations after it succeed again.
class FailingAllocation {
 public:
  explicit FailingAllocation(int nth = 1);
  ~FailingAllocation();
  FailingAllocation(const FailingAllocation&) = delete;
  FailingAllocation& operator=(const FailingAllocation&) = delete;

  bool Hit() const;  // whether the chosen allocation has come and failed
};

}  // namespace quillet::testing
