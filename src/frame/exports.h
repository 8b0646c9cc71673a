#pragma once
// Every export is one line of exports.def, one logic function in its subsystem and one
// generated entry point in src/dll. The logic pops its own arguments, in its own order.
#include "frame/stack.h"
#include "platform/host.h"
#include "platform/platform.h"

namespace quillet {

struct Call {
  const Platform& platform;
  ScriptStack& stack;
  Host& host;
};

enum class EntryKind { RecordEntry, SkipEntry };
using ExportLogic = void (*)(Call&);

namespace exports {
#define QUILLET_EXPORT(name, entry) void name(Call& call);
#include "frame/exports.def"
#undef QUILLET_EXPORT
}  // namespace exports

// The one entry wrapper: the entry step, then the logic; nothing thrown gets past it.
void RunExport(ExportLogic logic, EntryKind kind, const Platform& platform, Host& host, int stringSize,
               StackNode** stacktop, HostUnit* variables) noexcept;

}  // namespace quillet
