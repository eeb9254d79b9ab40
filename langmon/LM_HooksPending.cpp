// Placeholders for the routines that later work provides: the status
// refresh, the re-synchronisation of bindings, reply draining and parsing,
// the port thread, the SNMP session and the printer-data commands.  Each
// answers as a printer that is not recognised would: no refresh succeeds,
// no reply is understood, so every job passes through unmonitored and
// byte for byte.
#include "langmon/LM_Hooks.h"
#include "platform/lasterror/LastError.h"

namespace {

int RefreshPending(LmPort*) { return 0; }
int NoPending(LmPort*) { return 0; }
void NothingPending(LmPort*) {}
// A reply nobody parses yet is taken whole, so read-back never stalls.
int ParsePending(LmPort*, const char*, size_t length, size_t* used, DWORD*) {
  if (used != nullptr) *used = length;
  return LM_PARSE_DONE;
}
BOOL DataPending(LmPort*, DWORD, const char16_t*, const void*, DWORD, void*, DWORD, DWORD* returned) {
  if (returned != nullptr) *returned = 0;
  SetLastError(ERROR_NOT_SUPPORTED);
  return FALSE_;
}

}  // namespace

LmHookTable LmPendingHooks() {
  LmHookTable t{};
  t.refreshStatus = RefreshPending;
  t.resyncBindings = NothingPending;
  t.drainReplies = NothingPending;
  t.parseReply = ParsePending;
  t.startPortThread = NoPending;
  t.openNetworkStatus = NothingPending;
  t.closeNetworkStatus = NothingPending;
  t.getPrinterData = DataPending;
  return t;
}
