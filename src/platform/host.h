#pragma once
// The installer that called the library, as script callbacks need it: a way to run one of
// the script's functions, and the string size and stack that the callback's texts travel on.
namespace quillet {

struct StackNode;

class Host {
 public:
  virtual ~Host() = default;
  // Runs the script function at `address` (as scripts hold it: counting from 1, 0 is none)
  // on the calling thread and returns when it returns. False when the host cannot run it.
  virtual bool RunFunction(int address) = 0;
  // The most recent export call's string size and stack, which every push uses.
  virtual int StringSize() const = 0;
  virtual StackNode** StackTop() const = 0;
};

}  // namespace quillet
