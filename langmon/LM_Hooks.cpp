// The hook table as the monitor runs it.
#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <string>

#include "langmon/LM_Binding.h"
#include "langmon/LM_Query.h"
#include "langmon/LM_Rebind.h"
#include "langmon/LM_Refresh.h"
#include "langmon/LM_Thread.h"
#include "langmon/LM_Reply.h"
#include "langmon/LM_Snmp.h"
#include "langmon/LM_Hooks.h"
#include "langmon/LM_JobRecords.h"
#include "langmon/LM_Util.h"
#include "langmon/LM_Values.h"

namespace {

// Supplies the functions behind the hook table through which the monitor reaches bindings, jobs,
// values and status. Some entries point straight at functions of other modules; the rest are small
// adapters that fix an argument, cast the port's untyped fields or take the port lock around a
// compound step. LmHooks builds the table on first use and hands out that same object from then
// on. InitValues has to run before the adapters that search the value table, and FreeValues ends
// that table's life.
LmManagerBinding* Current(LmPort* port) { return static_cast<LmManagerBinding*>(port->currentBinding); }

// Reuses the printer's existing binding and makes a new one only if none is found. The result
// becomes current even when it is null, so a failed bind also clears the previous current binding.
int BindPrinter(LmPort* port, const char16_t* printerName) {
  if (port == nullptr || printerName == nullptr) return 0;
  LmLock(port);
  LmManagerBinding* b = LmManagerFindByPrinter(printerName, port);
  if (b == nullptr) b = LmManagerBind(printerName, port, 1);
  port->currentBinding = b;
  LmUnlock(port);
  return b != nullptr;
}

// The current binding is read under the port's lock: another thread may
// unbind it (clearing it under that lock) and free it meanwhile.
int BindingLive(LmPort* port) {
  LmLock(port);
  LmManagerBinding* b = Current(port);
  const int live = b != nullptr && b->module != nullptr && b->manager != 0;
  LmUnlock(port);
  return live;
}

HANDLE BindingPrinter(LmPort* port) { return LmCurrentBindingPrinter(port); }

void InitValues(LmPort* port) { port->values = LmValueTableCopy(); }

void FreeValues(LmPort* port) {
  // The queue's contents are released through the port, so this has to come before the queue
  // object itself is freed and its pointer cleared.
  LmJobValueQueueFree(port);
  LmFree(port->jobValueQueue);
  port->jobValueQueue = nullptr;
  LmValueTableFree(static_cast<LmValueRow*>(port->values));
  port->values = nullptr;
}

void PortOpened(LmPort* port) {
  LmInitPrinterStatus(port, 0);
  LmInitJobStatus(port);
  LmSetPrinterExtStatus(port);
}

// Searches the option list for the key pair 1, 1. The value is a 4-byte count followed by 8-byte
// elements of two DWORDs each; a missing, empty or too short value answers 0.
int HasDuplexEntry(LmPort* port) {
  LmLock(port);
  LmValueRow* row = LmFindValueEntry("PrinterOptConfig", static_cast<LmValueRow*>(port->values), port);
  int found = 0;
  const DWORD size = LmValueSize(row);
  if (row != nullptr && row->value != nullptr && size >= 4) {
    const auto* block = static_cast<const uint8_t*>(row->value);
    DWORD count = 0;
    std::memcpy(&count, block, 4);
    // The stored count is not relied on alone, since each element must also fit the value's size.
    // A 20-byte value holds two (4 + 16), so a count of 3 still stops there, because the third
    // would need 28.
    for (DWORD i = 0; i < count && 4 + 8 * (i + 1) <= size && !found; ++i) {
      DWORD e[2];
      std::memcpy(e, block + 4 + 8 * i, sizeof e);
      found = e[0] == 1 && e[1] == 1;
    }
  }
  LmUnlock(port);
  return found;
}

int JobsQueued(LmPort* port) { return port->jobHead != nullptr; }
void QueueJob(LmPort* port, DWORD jobId) { LmJobRecordAdd(jobId, port); }
void DropJobs(LmPort* port) { LmJobRecordDropAll(port); }

// Removes the oldest records until only the newest is left, and answers whether one remains. Three
// queued jobs lose two and give 1; an empty list gives 0.
int EjectQueuedJobs(LmPort* port) {
  LmLock(port);
  while (port->jobHead != nullptr && port->jobHead != port->jobTail) LmJobRecordPop(port);
  const int last = port->jobHead != nullptr;
  LmUnlock(port);
  return last;
}

void MarkLastJobNotified(LmPort* port) {
  LmLock(port);
  if (port->jobTail != nullptr) static_cast<LmJobRecord*>(port->jobTail)->flags |= LM_JOB_EJECT_NOTIFIED;
  LmUnlock(port);
}

void SetJobDocName(LmPort* port, const char* text) { LmJobRecordSetText(text, 1, port); }
void SetJobSecondText(LmPort* port, const char* text) { LmJobRecordSetText(text, 2, port); }
void EndJobValues(LmPort* port, int cancelled) { LmUpdateJobValues(port, cancelled); }

// Bits are set before others are cleared, and a zero mask skips its call.
void ChangeJobStatus(LmPort* port, DWORD set, DWORD clear) {
  if (set != 0) LmSetJobStatus(port, set, 1);
  if (clear != 0) LmSetJobStatus(port, clear, 0);
}

void SendingJobInfo(LmPort* port, int on) { LmUpdateSendingJobInfo(port, on); }
void MarkJobActive(LmPort* port, int on) { LmSnapshotPrinterStatus(port, on); }

void ClearPrinterQueue(LmPort* port) {
  LmLock(port);
  LmValueRow* row = LmFindValueEntry("PrinterQueue", static_cast<LmValueRow*>(port->values), port);
  const DWORD zero = 0;
  // The row is marked dirty and flushed only when the store reports a change, so a queue that is
  // already zero causes no flush.
  if (row != nullptr && LmStoreValue(row, &zero, 1)) {
    row->dirty = 1;
    LmFlushValues(port);
  }
  LmUnlock(port);
}

// The read-back's view of the parser: one reply per call over a counted
// text.  Text the parser skips is used up.
int ParseReply(LmPort* port, const char* text, size_t length, size_t* used, DWORD* flags, int flush) {
  // LmParseReplies is given no length, so the counted text is copied to gain a terminator.
  const std::string copy(text, length);
  size_t position = 0;
  const int r = LmParseReplies(copy.c_str(), &position, port, flags, flush);
  // Tells the caller how much to drop. With 120 characters, a reply that ends at 48 gives 48 and
  // skipped text gives 120. Any other result gives 0, so the text can be offered again once more
  // has arrived.
  if (used != nullptr) *used = r == kLmParsedOne ? position : r == kLmParseSkipping ? length : 0;
  if (r == kLmParsedOne || r == kLmParseSkipping) return LM_PARSE_DONE;
  return LM_PARSE_UNFINISHED;
}

void ResyncBindings(LmPort* port) { LmRebindManagers(port); }
void DrainReplies(LmPort* port) { LmDrainReplies(0, port); }
// Supplies the thread body, so users of the hook need not know which function the port's thread
// runs.
int StartMonitorThread(LmPort* port) { return LmStartPortThread(port, LmPortMonitorThread); }

}  // namespace

LmHookTable LmDefaultHooks() {
  LmHookTable t{};
  t.resyncBindings = ResyncBindings;
  t.drainReplies = DrainReplies;
  t.startPortThread = StartMonitorThread;
  t.refreshQueueValues = LmUpdateQueueValues;
  t.getPrinterData = LmGetPrinterDataFromPort;
  t.readDriverModel = LmReadDriverModel;
  t.bindPrinter = BindPrinter;
  t.bindingLive = BindingLive;
  t.bindingPrinter = BindingPrinter;
  t.unbindAll = LmManagerUnbindAll;
  t.initValues = InitValues;
  t.freeValues = FreeValues;
  t.portOpened = PortOpened;
  t.portClosing = LmClearPrinterExtStatus;
  t.hasDuplexEntry = HasDuplexEntry;
  t.jobsQueued = JobsQueued;
  t.queueJob = QueueJob;
  t.dropJobs = DropJobs;
  t.ejectQueuedJobs = EjectQueuedJobs;
  t.markLastJobNotified = MarkLastJobNotified;
  t.setJobDocName = SetJobDocName;
  t.setJobSecondText = SetJobSecondText;
  t.endJobValues = EndJobValues;
  t.changeJobStatus = ChangeJobStatus;
  t.sendingJobInfo = SendingJobInfo;
  t.markJobActive = MarkJobActive;
  t.clearPrinterQueue = ClearPrinterQueue;
  t.refreshStatus = LmRefreshStatus;
  t.parseReply = ParseReply;
  t.openNetworkStatus = LmOpenNetworkStatus;
  t.closeNetworkStatus = LmCloseNetworkStatus;
  return t;
}

// The static is initialised once, even if several threads make the first call together. Callers
// get a reference, so replacing an entry changes what every later call through the table reaches.
LmHookTable& LmHooks() {
  static LmHookTable table = LmDefaultHooks();
  return table;
}
