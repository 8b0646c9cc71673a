#pragma once
// The installer that called the library: its script stack, as the most recent export call
// handed it over, and a way to run one of the script's functions.
#include <cstdint>

namespace quillet {

// The host's text unit: a UTF-16 unit for Unicode installers; for ANSI installers (a build with
// QUILLET_ANSI) a byte of the system code page. The logic sees UTF-16 either way.
#ifdef QUILLET_ANSI
using HostUnit = char;
#else
using HostUnit = char16_t;
#endif

// The host's node layout: the next node (the one below), then string_size host units.
// One zero-filled global-heap block; whoever pops a node frees it.
struct StackNode {
  StackNode* next;
  HostUnit text[1];
};

class Host {
 public:
  virtual ~Host() = default;
  // The entry step: the string size, stack and variables of the export call that is starting.
  // They stay until the next call records its own and are shared by every thread.
  virtual void RecordEntry(int stringSize, StackNode** stackTop, HostUnit* variables) = 0;
  virtual int StringSize() const = 0;
  virtual StackNode** StackTop() const = 0;
  virtual HostUnit* Variables() const = 0;
  // Runs the script function at `address` (as scripts hold it: counting from 1, 0 is none)
  // on the calling thread and returns when it returns. False when the host cannot run it.
  virtual bool RunFunction(int address) = 0;
  // The installer's main window as the latest export call was handed it, 0 when it has none
  // (a silent installer), and whether the installer runs silently.
  virtual std::uintptr_t Window() const = 0;
  virtual bool Silent() const = 0;
};

}  // namespace quillet
