#pragma once
// The install and uninstall counters: configuration, background reports, and the waits
// around them.
#include <cstdint>

namespace quillet {

// Address space reserved for the sender thread's stack, instead of the host's 2 MiB default.
constexpr std::uint32_t kSenderStackBytes = 256 * 1024;

// Thread procedure of the report sender: sends the queued reports, oldest first, until the
// queue is empty, then ends.
void ReportSender(void* unused);

}  // namespace quillet
