#pragma once
#include <utility>

namespace quillet {

// One owner for every handle, key and buffer. The policy knows its invalid value and how to
// close; it may carry state (for instance the interface that opened the handle).
//   struct Policy { using Handle = ...; static Handle Invalid(); void Close(Handle) const; };
template <typename Policy>
class Owned {
 public:
  using Handle = typename Policy::Handle;

  Owned() : handle_(Policy::Invalid()) {}
  explicit Owned(Handle h, Policy policy = Policy()) : handle_(h), policy_(std::move(policy)) {}
  explicit Owned(Policy policy) : handle_(Policy::Invalid()), policy_(std::move(policy)) {}
  Owned(const Owned&) = delete;
  Owned& operator=(const Owned&) = delete;
  Owned(Owned&& o) noexcept : handle_(o.release()), policy_(std::move(o.policy_)) {}
  Owned& operator=(Owned&& o) noexcept {
    if (this != &o) {
      reset(o.release());
      policy_ = std::move(o.policy_);
    }
    return *this;
  }
  ~Owned() { reset(); }

  Handle get() const { return handle_; }
  bool valid() const { return !(handle_ == Policy::Invalid()); }
  explicit operator bool() const { return valid(); }

  Handle release() {
    Handle h = handle_;
    handle_ = Policy::Invalid();
    return h;
  }
  void reset(Handle h = Policy::Invalid()) {
    if (valid()) policy_.Close(handle_);
    handle_ = h;
  }
  // For out-parameters: closes what is held, then lets the callee fill the slot.
  Handle* out() {
    reset();
    return &handle_;
  }

 private:
  Handle handle_;
  Policy policy_;
};

}  // namespace quillet
