#pragma once
// Asynchronous script calls: one script function at a time run on a worker thread.
#include <cstdint>

namespace quillet {

// 1 while a started call has not finished, else 0; claimed and cleared with interlocked
// exchanges, so two threads asking at once never both start.
extern std::int32_t g_asyncBusy;

}  // namespace quillet
