#include "frame/exports.h"

namespace quillet {

void RunExport(ExportLogic logic, EntryKind kind, const Platform& platform, Host& host, int stringSize,
               StackNode** stacktop, HostUnit* variables) noexcept {
  try {
    if (kind == EntryKind::RecordEntry) host.RecordEntry(stringSize, stacktop, variables);
    ScriptStack stack(host, *platform.heap, *platform.text);
    Call call{platform, stack, host};
    logic(call);
  } catch (...) {
    // A failure inside an export must never unwind into the host; the logic has already
    // pushed whatever result its path had reached.
  }
}

namespace exports {

// The host calls this before it frees the library; nothing is stopped or released here.
void UnLoad(Call&) {}

}  // namespace exports
}  // namespace quillet
