// Placeholders for the routines that later work provides.  Each answers
// as a printer that is not recognised would: no refresh succeeds, no
// binding exists, no reply is understood, so every job passes through
// unmonitored and byte for byte.
#include "langmon/LM_Hooks.h"
#include "platform/lasterror/LastError.h"

namespace {

int RefreshPending(LmPort*) { return 0; }
void DriverModelPending(const char16_t*, LmPort* port) { port->modelKnown = 0; }
int BindPending(LmPort*, const char16_t*) { return 0; }
int NoPending(LmPort*) { return 0; }
HANDLE PrinterPending(LmPort*) { return 0; }
void NothingPending(LmPort*) {}
void JobPending(LmPort*, DWORD) {}
void TextPending(LmPort*, const char*) {}
void EndValuesPending(LmPort*, int) {}
void StatusPending(LmPort*, DWORD, DWORD) {}
void FlagPending(LmPort*, int) {}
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
  t.readDriverModel = DriverModelPending;
  t.bindPrinter = BindPending;
  t.bindingLive = NoPending;
  t.bindingPrinter = PrinterPending;
  t.unbindAll = NothingPending;
  t.resyncBindings = NothingPending;
  t.initValues = NothingPending;
  t.freeValues = NothingPending;
  t.portOpened = NothingPending;
  t.portClosing = NothingPending;
  t.hasDuplexEntry = NoPending;
  t.jobsQueued = NoPending;
  t.queueJob = JobPending;
  t.dropJobs = NothingPending;
  t.ejectQueuedJobs = NoPending;
  t.markLastJobNotified = NothingPending;
  t.setJobDocName = TextPending;
  t.setJobSecondText = TextPending;
  t.endJobValues = EndValuesPending;
  t.changeJobStatus = StatusPending;
  t.sendingJobInfo = FlagPending;
  t.markJobActive = FlagPending;
  t.clearPrinterQueue = NothingPending;
  t.drainReplies = NothingPending;
  t.parseReply = ParsePending;
  t.startPortThread = NoPending;
  t.openNetworkStatus = NothingPending;
  t.closeNetworkStatus = NothingPending;
  t.getPrinterData = DataPending;
  return t;
}

LmHookTable& LmHooks() {
  static LmHookTable table = LmPendingHooks();
  return table;
}
