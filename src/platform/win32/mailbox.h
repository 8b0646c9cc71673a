#pragma once
// The mailbox windows and the wait that dispatches them, for the real Sync.
#include <memory>

#include "platform/sync.h"
#include "platform/win32/win32_common.h"

namespace quillet::win32 {

// A message-only window on the calling thread; null when it cannot be made.
std::unique_ptr<Mailbox> NewWindowMailbox(MailReceiver& receiver);
// MsgWaitForMultipleObjectsEx on `handles`, dispatching only the calling thread's mailbox,
// sent messages and paint. WAIT_OBJECT_0 + index, WAIT_TIMEOUT or WAIT_FAILED.
DWORD WaitDispatchingHandles(const HANDLE* handles, DWORD count, DWORD ms);
// The inner dialog of an installer window of the calling thread, or none.
PageId ThreadPage();
bool PageExists(PageId page);
// At the host's unload, on its thread: that thread's mailbox goes with its window procedure.
void CloseThreadMailbox();

}  // namespace quillet::win32
