#pragma once
// The installer that called the library: its script stack, as the most recent export call
// handed it over, and a way to run one of the script's functions.
namespace quillet {

// The host's node layout: the next node (the one below), then string_size UTF-16 units.
// One zero-filled global-heap block; whoever pops a node frees it.
struct StackNode {
  StackNode* next;
  char16_t text[1];
};

class Host {
 public:
  virtual ~Host() = default;
  // The entry step: the string size, stack and variables of the export call that is starting.
  // They stay until the next call records its own and are shared by every thread.
  virtual void RecordEntry(int stringSize, StackNode** stackTop, char16_t* variables) = 0;
  virtual int StringSize() const = 0;
  virtual StackNode** StackTop() const = 0;
  virtual char16_t* Variables() const = 0;
  // Runs the script function at `address` (as scripts hold it: counting from 1, 0 is none)
  // on the calling thread and returns when it returns. False when the host cannot run it.
  virtual bool RunFunction(int address) = 0;
};

}  // namespace quillet
