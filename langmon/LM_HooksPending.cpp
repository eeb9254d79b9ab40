// Placeholders for the routines that later work provides: the
// re-synchronisation of bindings, reply draining, the port thread with its
// queue refresh, and the printer-data commands.  Each answers as nothing
// was asked: jobs still pass through byte for byte.
#include "langmon/LM_Hooks.h"
#include "platform/lasterror/LastError.h"

namespace {

int NoPending(LmPort*) { return 0; }
void NothingPending(LmPort*) {}
BOOL DataPending(LmPort*, DWORD, const char16_t*, const void*, DWORD, void*, DWORD, DWORD* returned) {
  if (returned != nullptr) *returned = 0;
  SetLastError(ERROR_NOT_SUPPORTED);
  return FALSE_;
}

}  // namespace

LmHookTable LmPendingHooks() {
  LmHookTable t{};
  t.resyncBindings = NothingPending;
  t.drainReplies = NothingPending;
  t.startPortThread = NoPending;
  t.refreshQueueValues = NothingPending;
  t.getPrinterData = DataPending;
  return t;
}
