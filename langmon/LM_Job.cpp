// The job entry points: StartDocPort, WritePort, ReadPort and EndDocPort.
// A monitored job (a known printer on a read-back port) is framed in the
// monitor's PJL header and trailer; any other job passes byte for byte.
#include <algorithm>
#include <cstring>
#include <string>

#include "langmon/LM_Binding.h"
#include "langmon/LM_Hooks.h"
#include "langmon/LM_Pjl.h"
#include "langmon/LM_Port.h"
#include "langmon/LM_Util.h"
#include "langmon/LM_Write.h"
#include "platform/store/Printers.h"
#include "platform/store/Registry.h"
#include "platform/store/StoreAdmin.h"
#include "platform/lasterror/LastError.h"

namespace {

// Step between looks at the printer's free room in LmEndDocPort. The loop there adds this step to
// its count until it reaches kLmIoWaitMs, so the step sets how many status refreshes one job's end
// can cost.
constexpr DWORD kBufferPollMs = 3000;


constexpr char16_t kPortModeKey[] = u"SOFTWARE\\KOVAL_P2\\Status Monitor\\Printers";
constexpr DWORD kJobStatusSending = 0x1;
constexpr DWORD kJobStatusDeleting = 0x4;
constexpr DWORD kOneByteBusyMs = 20000;
constexpr DWORD kPendingRetryMs = 60000;

// The last spooler job's thread priority before "PrintingPriority" changed
// it; restored at the end of the job.
thread_local int t_savedPriority = THREAD_PRIORITY_NORMAL;
thread_local bool t_prioritySet = false;

// Decides whether a job gets the PJL framing. It is asked again on each write and at the job's
// end, so the answer can change within one job when the model, the binding or the duplex entry
// changes. The port must read back and have a known model in either case.
bool Monitored(LmPort* port) {
  if (!(port->kind & LM_KIND_READBACK) || !port->modelKnown) return false;
  // Without a duplex entry, a port that is not TCP/IP needs no binding. A TCP/IP port also needs
  // firstRefresh, which LmStartDocPort sets from the job's first status refresh; if that returned
  // 0, only a live binding below makes the job monitored.
  if (!LmHooks().hasDuplexEntry(port) && (!(port->kind & LM_KIND_TCPIP) || port->firstRefresh)) return true;
  return port->currentBinding != nullptr && LmHooks().bindingLive(port);
}

// A share port has no use of the mutex here, so its take succeeds at once. ReleaseIo must keep the
// same test, or it would release a mutex that was not taken.
bool TakeIo(LmPort* port) {
  if (port->kind & LM_KIND_SHARE) return true;
  return WaitForSingleObject(port->ioMutex, kLmIoWaitMs) == WAIT_OBJECT_0;
}

void ReleaseIo(LmPort* port) {
  if (!(port->kind & LM_KIND_SHARE)) ReleaseMutex(port->ioMutex);
}

// The job's hold on the I/O mutex.  A take that times out lets the job go
// on without it, so a release must know whether there is anything to give
// back: the mutex then belongs to whoever kept it.
struct IoHold {
  explicit IoHold(LmPort* p) : port(p) {}
  // Safe to repeat: a hold that is already there is kept without a second wait, so one Release
  // still balances it. The result says whether the mutex is held now, not whether this call took
  // it.
  bool Take() {
    if (!held) held = TakeIo(port);
    return held;
  }
  void Release() {
    if (held) ReleaseIo(port);
    held = false;
  }
  LmPort* port;
  bool held = false;
};

// Replaces the port's own copy of the printer name. A null name or one that compares equal leaves
// the old copy in place, so pointers to it stay valid. The swap runs under the port lock because
// the old text is freed before the new one is stored.
void TakePrinterName(LmPort* port, const char16_t* printerName) {
  if (printerName == nullptr || LmStrEqualIW(port->printerName, printerName)) return;
  LmLock(port);
  LmFreeW(port->printerName);
  port->printerName = LmStrDupW(printerName);
  LmUnlock(port);
}

// Reads the port mode, first from the printer's own subkey and then from the shared key above it.
// 0 means no setting, and LmStartDocPort then keeps the mode it has. A DWORD of 0 in the printer's
// subkey ends the search, so the shared key is not consulted in that case.
DWORD PortModeSetting(const char16_t* printerName) {
  HKEY key = 0;
  DWORD value = 0;
  std::u16string path = kPortModeKey;
  if (printerName != nullptr) path += std::u16string(u"\\") + printerName;
  for (const std::u16string& p : {path, std::u16string(kPortModeKey)}) {
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, p.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) continue;
    DWORD type = 0, size = sizeof value;
    const LONG r = RegQueryValueExW(key, u"MyPortMode", nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
    RegCloseKey(key);
    if (r == ERROR_SUCCESS && type == REG_DWORD) return value;
    // A failed query or a value of another type may have left bytes here, so the next key starts
    // from 0 again.
    value = 0;
  }
  return 0;
}

// Sets the priority of the calling thread from the monitor's registry root, read through the
// spooler's own registry functions. If the functions, the key or a DWORD value are absent, the
// priority stays as it is.
void ApplyPrintingPriority() {
  MONITORINIT* init = LmMonitorInit();
  if (init == nullptr || init->pMonitorReg == nullptr || init->pMonitorReg->fnOpenKey == nullptr) return;
  HANDLE key = 0;
  if (init->pMonitorReg->fnOpenKey(init->hckRegistryRoot, u"", KEY_READ, &key, init->hSpooler) != ERROR_SUCCESS) return;
  DWORD type = 0, value = 0, size = sizeof value;
  if (init->pMonitorReg->fnQueryValue != nullptr &&
      init->pMonitorReg->fnQueryValue(key, u"PrintingPriority", &type, reinterpret_cast<BYTE*>(&value), &size,
                                      init->hSpooler) == ERROR_SUCCESS &&
      type == REG_DWORD) {
    // Only the first change is remembered. A second job start on this thread without a restore in
    // between would otherwise save the changed priority as the original one.
    if (!t_prioritySet) {
      t_savedPriority = GetThreadPriority(GetCurrentThread());
      t_prioritySet = true;
    }
    SetThreadPriority(GetCurrentThread(), static_cast<int>(value));
  }
  if (init->pMonitorReg->fnCloseKey != nullptr) init->pMonitorReg->fnCloseKey(key, init->hSpooler);
}

// Works on the calling thread's own saved value, so it has an effect only on the thread that ran
// ApplyPrintingPriority. Other threads find t_prioritySet false and return.
void RestorePrintingPriority() {
  if (!t_prioritySet) return;
  SetThreadPriority(GetCurrentThread(), t_savedPriority);
  t_prioritySet = false;
}

// A printer handle for the job: the binding's, else one opened here
// (*opened tells the caller to close it).
HANDLE JobPrinter(LmPort* port, bool* opened) {
  *opened = false;
  // This handle stays the binding's property: *opened is false, and the caller must not close it.
  HANDLE printer = LmHooks().bindingPrinter(port);
  if (printer != 0) return printer;
  if (port->printerName != nullptr && OpenPrinterW(port->printerName, &printer, nullptr)) {
    *opened = true;
    return printer;
  }
  return 0;
}

// The spooler's status word of the current job; false when unknown.  A
// first call that fails with no size means a stale handle: reopen, ask again.
bool JobStatus(LmPort* port, DWORD* status) {
  bool opened = false;
  HANDLE printer = JobPrinter(port, &opened);
  if (printer == 0) return false;
  bool known = false;
  for (int attempt = 0; attempt < 2 && !known; ++attempt) {
    DWORD needed = 0;
    // The sizing call is expected to fail while reporting a size. Only a failure with needed still
    // 0 leads to the reopen, and only once, since the second attempt returns false.
    if (!GetJobW(printer, port->jobId, 1, nullptr, 0, &needed) && needed == 0) {
      if (opened) ClosePrinter(printer);
      opened = false;
      if (attempt == 0 && port->printerName != nullptr && OpenPrinterW(port->printerName, &printer, nullptr)) {
        opened = true;
        continue;
      }
      return false;
    }
    auto* buf = static_cast<BYTE*>(LmAlloc(needed));
    // The record can grow between the two calls. The second call then fails and the status is
    // reported as unknown, without another try.
    if (buf != nullptr && GetJobW(printer, port->jobId, 1, buf, needed, &needed)) {
      *status = reinterpret_cast<JOB_INFO_1W*>(buf)->Status;
      known = true;
    }
    LmFree(buf);
    break;
  }
  if (opened) ClosePrinter(printer);
  return known;
}

// Sends the notice for port->jobId the given number of times over one handle. Without a printer
// handle the notices are dropped silently.
void EjectNotice(LmPort* port, int times) {
  bool opened = false;
  HANDLE printer = JobPrinter(port, &opened);
  if (printer == 0) return;
  for (int i = 0; i < times; ++i) LmSetJob(printer, port->jobId);
  if (opened) ClosePrinter(printer);
}

// Copies the document info so that the lower document can be started later, after the spooler's
// buffer is gone. Levels 1 and 2 begin with the same three text pointers, which is why one view
// serves both. The result is a single block, so one LmFree releases the record and its texts; null
// means another level, no info or no memory.
void* CopyDocInfo(DWORD level, const BYTE* docInfo) {
  if (docInfo == nullptr || (level != 1 && level != 2)) return nullptr;
  // One block: the record, then its three texts.
  const auto* d1 = reinterpret_cast<const DOC_INFO_1W*>(docInfo);
  const char16_t* texts[3] = {d1->pDocName, d1->pOutputFile, d1->pDatatype};
  const size_t head = level == 2 ? sizeof(DOC_INFO_2W) : sizeof(DOC_INFO_1W);
  // Each text that is present adds its length plus a terminator, in two-byte units. A document
  // name "Doc" with the other two texts null adds (3 + 1) * 2 = 8 bytes to the record.
  size_t bytes = head;
  for (const char16_t* t : texts)
    if (t != nullptr) bytes += (LmStrLenW(t) + 1) * sizeof(char16_t);
  auto* block = static_cast<BYTE*>(LmAlloc(bytes));
  if (block == nullptr) return nullptr;
  // This also copies the caller's text pointers. The loop below must redirect the ones that are
  // not null into the block; null ones are already right.
  std::memcpy(block, docInfo, head);
  auto* copy = reinterpret_cast<DOC_INFO_1W*>(block);
  LPWSTR* slots[3] = {&copy->pDocName, &copy->pOutputFile, &copy->pDatatype};
  BYTE* at = block + head;
  for (int i = 0; i < 3; ++i) {
    if (texts[i] == nullptr) continue;
    const size_t n = (LmStrLenW(texts[i]) + 1) * sizeof(char16_t);
    std::memcpy(at, texts[i], n);
    *slots[i] = reinterpret_cast<LPWSTR>(at);
    at += n;
  }
  return block;
}

// Opens the lower document from what LmStartDocPort saved, for writes and job ends that find it
// closed. A docInfoLevel of 0 marks a level that was not copied; it goes down as level 1 with a
// null record.
BOOL StartLowerForJob(LmPort* port) {
  return LmLowerStartDoc(port, port->printerName, port->jobId, port->docInfoLevel != 0 ? port->docInfoLevel : 1,
                         port->docInfo);
}

// Reports success with nothing taken, so that the spooler offers the same data again instead of
// failing the job. The last error is cleared to match.
BOOL ZeroWritten(DWORD* written) {
  *written = 0;
  SetLastError(0);
  return TRUE_;
}

}  // namespace

// Claims the port for one job, starts the lower document and, for a monitored job, prepares the
// state that the header needs. The header itself waits for the first LmWritePort call.
// jobInProgress and LM_DOC_STARTED both guard against a second job, and each failure return after
// they are set must undo what this call claimed.
BOOL LmStartDocPort(HANDLE handle, LPWSTR printerName, DWORD jobId, DWORD level, BYTE* docInfo) {
  LmPort* port = LmPortFromHandle(handle);
  if (port == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE_;
  }
  if (port->jobInProgress) {
    SetLastError(ERROR_BUSY);
    return FALSE_;
  }
  // A start above level 1 without a document name is accepted but prints nothing. LM_IGNORED_DOC
  // makes the matching LmEndDocPort return before it touches the lower port, and jobInProgress
  // stays clear.
  if (level != 1 && (docInfo == nullptr || reinterpret_cast<DOC_INFO_1W*>(docInfo)->pDocName == nullptr)) {
    port->state |= LM_IGNORED_DOC;
    TakePrinterName(port, printerName);
    return TRUE_;
  }
  port->state &= ~LM_TERMINATE_MANAGER;
  IoHold io(port);
  if (port->kind & LM_KIND_SHARE) {
    io.held = true;
  } else {
    // A direct port waits again after each time-out, so it goes on only when the wait ends in
    // another way. Other ports wait once.
    DWORD w = WaitForSingleObject(port->ioMutex, kLmIoWaitMs);
    while (w == WAIT_TIMEOUT && (port->kind & LM_KIND_DIRECT)) w = WaitForSingleObject(port->ioMutex, kLmIoWaitMs);
    io.held = w == WAIT_OBJECT_0;  // the job goes on after a time-out
  }
  port->jobInProgress = 1;
  TakePrinterName(port, printerName);
  if (port->state & LM_DOC_STARTED) {
    io.Release();
    port->jobInProgress = 0;
    SetLastError(ERROR_BUSY);
    return FALSE_;
  }
  port->state |= LM_DOC_STARTED;
  // A registry setting wins over the mode already on the port, and 1 is the fallback when neither
  // is set. It is read for each job because LmEndDocPort clears the paced bit.
  const DWORD mode = PortModeSetting(port->printerName);
  if (mode != 0) {
    port->portMode = mode;
  } else if (port->portMode == 0) {
    port->portMode = 1;
  }
  // A lower document may still be open from work between jobs. It has to end before this job
  // starts its own.
  if (port->state & LM_LOWER_OPEN) {
    port->state &= ~LM_LOWER_OPEN;
    LmLowerEndDoc(port);
  }
  if (port->watchRunning) {
    // The mutex is given up during the wait so that the watching thread can take it and finish.
    // The wait ends after four seconds even if threadDone was not signalled, and the job then goes
    // on.
    io.Release();
    port->state &= ~LM_THREAD_RUN;
    if (port->threadWake != 0) SetEvent(port->threadWake);
    WaitForSingleObject(port->threadDone, 4000);
    io.Take();
  }
  LmFree(port->docInfo);
  port->docInfoLevel = (level == 1 || level == 2) ? level : 0;
  port->docInfo = CopyDocInfo(level, docInfo);
  port->jobId = jobId;
  if (!LmLowerStartDoc(port, port->printerName, jobId, level, docInfo)) {
    // On USB a failed start is not an error yet: LM_LOWER_OPEN stays clear, and LmWritePort tries
    // again from the saved copy. On other ports the job is refused, and the error is kept across
    // the clean-up.
    if (!LmIsUsb(port)) {
      const DWORD error = GetLastError();
      port->state &= ~LM_DOC_STARTED;
      io.Release();
      port->jobInProgress = 0;
      SetLastError(error);
      return FALSE_;
    }
  } else {
    if (!LmIsUsb(port) && port->lowerMonitor.pfnSetPortTimeOuts != nullptr) {
      // Reads end after a 10 ms gap between bytes or 100 ms in total. The zeros for writing mean
      // no total write time-out.
      COMMTIMEOUTS t{10, 0, 100, 0, 0};
      port->lowerMonitor.pfnSetPortTimeOuts(port->lowerHandle, &t, 0);
    }
    port->state |= LM_LOWER_OPEN;
  }
  port->state &= ~(LM_HEADER_SENT | LM_CANCEL_REQUESTED | LM_JOB_DELETED | LM_DISCARD);
  if (!(port->kind & LM_KIND_READBACK)) {
    io.Release();
    SetLastError(0);
    return TRUE_;
  }
  // Must come before Monitored, which reads firstRefresh for TCP/IP ports and the model state of
  // the port.
  port->firstRefresh = static_cast<DWORD>(LmHooks().refreshStatus(port));
  LmLock(port);
  const bool bound = LmHooks().bindPrinter(port, port->printerName) != 0;
  if (!Monitored(port)) {
    char* printer = LmWideToAnsi(port->printerName);
    if (printer != nullptr) {
      // An unmonitored job signals the event named after its printer, if some process has created
      // it. When there is none, OpenEventA returns 0 and nothing happens.
      const std::string name = std::string("Global\\LMCLOSE:") + printer;
      HANDLE e = OpenEventA(EVENT_MODIFY_STATE, FALSE_, name.c_str());
      if (e != 0) {
        SetEvent(e);
        CloseHandle(e);
      }
      LmFreeA(printer);
    }
    LmUnlock(port);
    io.Release();
    SetLastError(0);
    return TRUE_;
  }
  // A monitored job.  Without a binding the header still goes out: the
  // wrapper is what the printer's job accounting needs.
  port->state |= LM_HEADER_PHASE;
  // Old replies are drained only when no job is queued, because otherwise they may belong to an
  // earlier job that is still being followed.
  if (!LmHooks().jobsQueued(port) && !(port->kind & LM_KIND_TCPIP)) LmHooks().drainReplies(port);
  if (bound) {
    port->bindingStarted = 1;
    if (!(port->state & LM_THREAD_ACTIVE)) LmHooks().startPortThread(port);
  }
  if (!LmHooks().jobsQueued(port)) LmHooks().markJobActive(port, 1);
  if (bound) LmHooks().queueJob(port, jobId);
  if (port->kind & LM_KIND_TCPIP) {
    LmMakeJobIdFromGuid(port->jobIdText);
  } else {
    LmMakeJobIdFromHost(port->jobIdText);
  }
  LmHooks().sendingJobInfo(port, 1);
  LmHooks().changeJobStatus(port, kJobStatusSending, 0);
  // Runs on the spooler's thread that carries the job; LmEndDocPort restores the old priority.
  ApplyPrintingPriority();
  LmUnlock(port);
  io.Release();
  port->state &= ~LM_VALUES_CLEARED;
  LmResetStreamState(port);
  port->trailerDone = 0;
  port->monitoredWrite = 0;
  port->partialWrite = 0;
  port->partialByte = 0;
  port->partialRemaining = 0;
  port->ejectCount = 0;
  port->trailerViaControl = 0;
  port->deviceIdFromCache = 0;
  port->jobEndSeen = 0;
  port->lastBytesLength = 0;
  port->lastBytes[0] = 0;
  SetLastError(0);
  return TRUE_;
}

// Passes unmonitored data straight down. For a monitored job it first gets the header out, then
// output still pending, then the data. Steps that cannot go on yet return through ZeroWritten, so
// the same buffer comes back and each step must be fit to run again.
BOOL LmWritePort(HANDLE handle, BYTE* buffer, DWORD size, DWORD* written) {
  LmPort* port = LmPortFromHandle(handle);
  if (port == nullptr || written == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE_;
  }
  *written = 0;
  if (!(port->kind & LM_KIND_READBACK) || !Monitored(port) || !(port->state & (LM_HEADER_PHASE | LM_HEADER_SENT))) {
    // Unmonitored: byte for byte.  (A job whose header phase was given up
    // because the printer is not recognised also lands here.)
    if (!(port->state & LM_LOWER_OPEN)) {
      if (!StartLowerForJob(port)) return FALSE_;
      port->state |= LM_LOWER_OPEN;
    }
    const BOOL ok = LmLowerWrite(port, buffer, size, written);
    if (LmPaced(port) && (port->state & LM_DOC_STARTED)) port->inFlight = 1;
    return ok;
  }
  if (!TakeIo(port)) return ZeroWritten(written);
  port->monitoredWrite = 1;
  const bool usb = LmIsUsb(port);

  // After a short USB write the rest should be offered again. An offer smaller than that rest
  // means the spooler went on to something else, so the job is checked for deletion. With 3096
  // bytes left, an offer of 512 leads here and one of 3096 does not.
  if (LmIsXpOrLater() && usb && port->partialWrite && port->partialRemaining > size) {
    DWORD status = 0;
    if (JobStatus(port, &status) && (status & JOB_STATUS_DELETING)) port->state |= LM_DISCARD;
    port->partialWrite = 0;
    port->partialByte = 0;
    port->partialRemaining = 0;
  }
  // A silent USB printer gets one refresh per call, and the spooler's thread is held about 14
  // seconds in all. The longer sleep comes after the release, so other users of the port can work
  // meanwhile.
  if (usb && (port->state & LM_NOT_RESPONDING) && !(port->state & LM_DISCARD)) {
    Sleep(4000);
    LmHooks().refreshStatus(port);
    ReleaseIo(port);
    Sleep(10000);
    return ZeroWritten(written);
  }
  if (usb && !(port->state & LM_LOWER_OPEN)) {
    if (!StartLowerForJob(port)) {
      ReleaseIo(port);
      Sleep(4000);
      return ZeroWritten(written);
    }
    port->state |= LM_LOWER_OPEN;
  }
  // Runs until a language has been found, on the buffer as the spooler gave it and before anything
  // is sent. The header below depends on it through jcidInStream and jobIdText.
  if (port->streamLanguage == 0) {
    LmScanJobStream(port, buffer, size);
    LmHooks().setJobDocName(port, port->jobIdText);
  }

  if (port->state & LM_HEADER_PHASE) {
    const bool wasSilent = (port->state & LM_NOT_RESPONDING) != 0;
    const bool busyByOneByte = (port->state & LM_HEADER_SENT) && port->oneByteTick != 0xFFFFFFFF &&
                               GetTickCount() - port->oneByteTick <= kOneByteBusyMs;
    if (!busyByOneByte) {
      LmHooks().refreshStatus(port);
      port->oneByteTick = 0xFFFFFFFF;
    }
    // The printer has just come back. It gets two seconds before the header, which goes out on a
    // later call.
    if (wasSilent && !(port->state & LM_NOT_RESPONDING)) {
      ReleaseIo(port);
      Sleep(2000);
      return ZeroWritten(written);
    }
    if (port->state & LM_RECOGNISED) {
      port->state &= ~LM_NEWLY_RECOGNISED;
      if (!(port->state & LM_HEADER_SENT)) {
        const bool tcp = (port->kind & LM_KIND_TCPIP) != 0;
        const LmPjlOptions o = tcp ? LmPjlOptionsFor(0, port->jcidInStream ? 0 : 1, 0, port->jobIdText)
                                   : LmPjlOptionsFor(1, 1, 1, port->jobIdText);
        char header[1024];
        const size_t n = LmPjlBuildJobHeader(header, sizeof header, &o, port);
        DWORD moved = 0;
        const BOOL ok = n == 0 || LmWriteToPrinter(port, reinterpret_cast<const uint8_t*>(header),
                                                   static_cast<DWORD>(n), &moved, FALSE_, FALSE_);
        if (!ok && moved < n && port->pendingLength != 0) {
          port->oneByteTick = (moved == 1 && n > 1) ? GetTickCount() : 0xFFFFFFFF;
          ReleaseIo(port);
          return ZeroWritten(written);
        }
        if (LmPaced(port) && (port->state & LM_DOC_STARTED)) port->inFlight = 1;
        port->state &= ~LM_VALUES_CLEARED;
        port->state |= LM_HEADER_SENT;
        if (n != 0) port->oneByteTick = (moved == 1 && n > 1) ? GetTickCount() : 0xFFFFFFFF;
        if (n != 0 && moved < n && port->pendingLength == 0) {
          // Part of the header went and the rest is lost to the port:
          // the job cannot be matched, so it goes on unmonitored.
          port->state &= ~LM_HEADER_PHASE;
          ReleaseIo(port);
          return ZeroWritten(written);
        }
      }
      port->state &= ~LM_HEADER_PHASE;
    } else if (!(port->state & LM_NOT_RESPONDING)) {
      port->state &= ~LM_HEADER_PHASE;  // answers, but not a model of ours: unmonitored
    } else {
      ReleaseIo(port);
      return ZeroWritten(written);
    }
    if (port->streamUel && (port->state & LM_HEADER_SENT) && size >= kLmUelLength &&
        std::memcmp(buffer, kLmUel, kLmUelLength) == 0) {
      // The stream's own leading UEL is not sent: the header began with one.
      port->streamUel = 0;
      *written = kLmUelLength;
      ReleaseIo(port);
      SetLastError(0);
      return TRUE_;
    }
  }

  // Job data never overtakes output still pending (the rest of a header
  // the printer took only in part): that goes first, and until it has, the
  // spooler is told nothing was written.
  if (port->pendingLength != 0 && !(port->state & LM_DISCARD)) {
    LmWriteToPrinter(port, nullptr, 0, nullptr, FALSE_, FALSE_);
    if (port->pendingLength != 0) {
      ReleaseIo(port);
      return ZeroWritten(written);
    }
  }
  DWORD error = 0;
  BOOL ok = TRUE_;
  // A discarded job is reported as fully written, so the spooler runs through the rest of it
  // without a byte reaching the printer.
  if (port->state & LM_DISCARD) {
    *written = size;
  } else if (LmPaced(port)) {
    ok = LmWriteCopied(port, buffer, size, written);
  } else {
    ok = LmWritePlain(port, buffer, size, written);
  }
  if (!ok) error = GetLastError();
  port->jobInProgress = 1;
  ReleaseIo(port);
  // These pauses come after the release, so they slow the spooler's next write without keeping the
  // mutex from others.
  if (port->lastWriteError == ERROR_TIMEOUT && ((LmPaced(port) && port->inFlight) || usb)) Sleep(1000);
  if (LmPaced(port) && port->writeBlocked) Sleep(1000);
  if (usb) {
    // Records what the next call should bring. With a size of 4096 and 1000 written,
    // partialRemaining becomes 3096 and partialByte is buffer[1000], the first byte not taken.
    if (*written < size) {
      port->partialWrite = 1;
      port->partialByte = buffer[*written];
      port->partialRemaining = size - *written;
    } else {
      port->partialWrite = 0;
      port->partialByte = 0;
      port->partialRemaining = 0;
    }
  }
  SetLastError(error);
  return error != 0 ? FALSE_ : TRUE_;
}

BOOL LmReadPort(HANDLE handle, BYTE* buffer, DWORD size, DWORD* read) {
  LmPort* port = LmPortFromHandle(handle);
  if (port == nullptr || read == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE_;
  }
  // The read goes on even if the mutex could not be had in time, so took decides whether there is
  // anything to release.
  const bool took = TakeIo(port);
  if (!LmOpenSession(port)) {
    if (took) ReleaseIo(port);
    SetLastError(ERROR_BUSY);
    return FALSE_;
  }
  const BOOL ok = LmLowerRead(port, buffer, size, read);
  // Saved at once, because ending the session and releasing the mutex can change the last error.
  const DWORD error = GetLastError();
  LmEndSession(port);
  if (took) ReleaseIo(port);
  SetLastError(error);
  return ok;
}

// Closes the job along one of three paths: an ignored start only drops its flag, an unmonitored
// job ends the lower document and sends its notice, and a monitored job sends the trailer, lets
// output drain and settles the job values. Failures on the way do not reach the spooler; only a
// bad handle returns an error.
BOOL LmEndDocPort(HANDLE handle) {
  LmPort* port = LmPortFromHandle(handle);
  if (port == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE_;
  }
  if (port->state & LM_IGNORED_DOC) {
    port->state &= ~LM_IGNORED_DOC;
    return TRUE_;
  }
  if (!(port->kind & LM_KIND_READBACK) || !Monitored(port)) {
    bool openFailed = false;
    // A job without data may not have opened the lower document yet. It is opened here just to be
    // ended, and if that fails the job gets two eject notices instead of one.
    if (!(port->state & LM_LOWER_OPEN)) openFailed = !StartLowerForJob(port);
    if (!openFailed) LmLowerEndDoc(port);
    port->state &= ~(LM_LOWER_OPEN | LM_DOC_STARTED);
    if (LmPaced(port)) {
      port->inFlight = 0;
      port->portMode &= ~LM_PORTMODE_PACED;
    }
    EjectNotice(port, openFailed ? 2 : 1);
    LmFree(port->docInfo);
    port->docInfo = nullptr;
    RestorePrintingPriority();
    port->jobInProgress = 0;
    SetLastError(0);
    return TRUE_;
  }
  IoHold io(port);
  io.Take();
  port->state &= ~LM_NO_JOB_INFO;
  if (!(port->state & LM_LOWER_OPEN)) LmOpenSession(port);

  DWORD status = 0;
  if (JobStatus(port, &status) && (status & JOB_STATUS_DELETING)) {
    LmHooks().changeJobStatus(port, kJobStatusDeleting, 0);
    const uint8_t reset = 1;
    LmLowerGetPrinterData(port, LM_CTL_RESET, nullptr, &reset, 1, nullptr, 0, nullptr);
    Sleep(1000);
    port->jobEndSeen = 0;
    port->state |= LM_CANCEL_REQUESTED | LM_JOB_DELETED;
    // Until the status path sees the job end, the printer stops answering,
    // or the port thread is told to stop; each step gives the path a turn.
    do {
      io.Release();
      Sleep(4000);
      io.Take();
    } while (!port->jobEndSeen && !(port->state & LM_NOT_RESPONDING) && (port->state & LM_THREAD_RUN));
  } else {
    // A job that the port thread can follow to its end gets no notice from here. If one of these
    // conditions is missing, ejectCount makes this routine send it below.
    const bool watched = LmHasBindings(port) && (port->kind & LM_KIND_READBACK) && !(port->kind & LM_KIND_SHARE) &&
                         (port->state & LM_THREAD_ACTIVE) && port->monitoredWrite && (port->state & LM_HEADER_SENT) &&
                         (port->state & LM_RECOGNISED);
    if (!watched) port->ejectCount += 1;
  }

  // Read after the wait above, so that a cancellation seen by the status path during that time
  // counts.
  const bool cancelled = (port->state & LM_CANCELLED) != 0;
  if (!port->trailerDone) {
    if (LmPaced(port)) {
      port->inFlight = 0;
      LmHooks().refreshStatus(port);
      port->inFlight = 1;
    }
    // The trailer goes out when the header did and the printer answers, or when the stream has one
    // of the listed languages, even without a header. A cancelled job gets none in either case.
    const bool send = ((port->state & LM_HEADER_SENT) && !cancelled && !(port->state & LM_NOT_RESPONDING)) ||
                      ((port->streamLanguage == 1 || port->streamLanguage == 2 || port->streamLanguage == -1) && !cancelled);
    if (send && (port->kind & LM_KIND_TCPIP)) {
      LmHooks().setJobSecondText(port, port->jobIdText);
    } else if (send) {
      if (port->trailerIdText[0] == 0) LmMakeJobIdFromHost(port->trailerIdText);
      const LmPjlOptions o = LmPjlOptionsFor(0, 1, 1, port->trailerIdText);
      // Sized from the identifier: one taken from the stream may be longer
      // than the 24 characters of the monitor's own.
      std::string block(kLmIdChars + LmPjlTrailerRoom(port->trailerIdText), '\0');
      size_t at = 0;
      const bool withLast = (LmPaced(port) && cancelled) ||
                            (!LmPaced(port) && !(port->kind & LM_KIND_DIRECT) && !LmIsUsb(port));
      if (withLast) {
        std::memcpy(&block[0], port->lastBytes, port->lastBytesLength);
        at = port->lastBytesLength;
      }
      const size_t n = LmPjlBuildJobTrailer(&block[at], block.size() - at, &o, port);
      LmHooks().setJobSecondText(port, port->jobIdText);
      if (n != 0)
        LmWriteToPrinter(port, reinterpret_cast<const uint8_t*>(block.data()), static_cast<DWORD>(at + n), nullptr,
                         TRUE_, FALSE_);
    }
  }

  // TCP/IP ports skip this wait and keep their session open, because the block further down still
  // sends their pending output over it.
  if (!(port->kind & LM_KIND_TCPIP) && (port->state & LM_LOWER_OPEN)) {
    if (LmHooks().refreshStatus(port)) {
      // A printer that never reports free room (or sends no status block)
      // must not hold the spooler's thread for ever: the wait is bounded
      // like every other wait on the port.
      for (DWORD waited = 0; port->freeBlocks == 0 && waited < kLmIoWaitMs; waited += kBufferPollMs) {
        io.Release();
        Sleep(kBufferPollMs);
        // Without the mutex the port is another path's: no refresh, and no
        // further 30 s waits on top of this bound.
        if (!io.Take() || !LmHooks().refreshStatus(port)) break;
      }
    }
    LmEndSession(port);
  }
  LmFree(port->docInfo);
  port->docInfo = nullptr;
  if (!(port->state & LM_VALUES_CLEARED)) LmHooks().sendingJobInfo(port, 0);
  // The mask covers both kJobStatusSending and kJobStatusDeleting, so either way of ending leaves
  // neither bit set.
  LmHooks().changeJobStatus(port, 0, 0x11000107);
  if (!(port->state & LM_HEADER_SENT) || !port->monitoredWrite) LmHooks().clearPrinterQueue(port);
  if (!port->monitoredWrite) {
    // The 255 lifts the count over the threshold used below. An unwatched job already has 1, which
    // gives 256 and so two notices; without a last record it stays at 1 and gets one.
    if (LmHooks().ejectQueuedJobs(port)) port->ejectCount += 255;
    LmHooks().dropJobs(port);
    LmHooks().markJobActive(port, 0);
  }
  if ((port->state & LM_VALUES_CLEARED) || !(port->state & LM_HEADER_SENT)) {
    if (!(port->kind & LM_KIND_TCPIP)) {
      if (!(port->state & LM_VALUES_CLEARED)) LmHooks().endJobValues(port, 0);
      LmHooks().markJobActive(port, 0);
    }
    port->state &= ~LM_VALUES_CLEARED;
    port->state |= LM_NEWLY_RECOGNISED;
    if (!(port->state & LM_HEADER_SENT) && !(port->kind & LM_KIND_TCPIP)) LmHooks().dropJobs(port);
  }
  port->state &= ~LM_DOC_STARTED;
  if (LmCountJobs(port) == 0) port->inFlight = 0;
  io.Release();
  port->jobInProgress = 0;

  // With no port thread to send the rest, this call has to do it. Unsigned subtraction keeps the
  // 60 second limit right when the tick count wraps.
  if (!(port->state & LM_THREAD_ACTIVE) && port->pendingLength != 0) {
    const DWORD start = GetTickCount();
    io.Take();
    while (port->pendingLength != 0 && GetTickCount() - start < kPendingRetryMs)
      LmWriteToPrinter(port, nullptr, 0, nullptr, FALSE_, FALSE_);
    // What is still left is given up here, so that it cannot come out in front of the next job.
    LmDropPending(port);
    io.Release();
  }
  if (port->kind & LM_KIND_TCPIP) {
    io.Take();
    if (cancelled) {
      LmDropPending(port);
      LmHooks().clearPrinterQueue(port);
      LmHooks().endJobValues(port, 1);
    } else {
      bool endedByWait = false;
      // Has no time limit of its own: it ends when the output is gone, the values were cleared or
      // the job was cancelled. The mutex is released for a second in each pass so that another
      // path can bring about the last two.
      while (port->pendingLength != 0) {
        if (port->state & LM_VALUES_CLEARED) {
          endedByWait = true;
          break;
        }
        if (port->state & LM_CANCELLED) {
          LmDropPending(port);
          endedByWait = true;
          break;
        }
        io.Release();
        Sleep(1000);
        io.Take();
        LmWriteToPrinter(port, nullptr, 0, nullptr, FALSE_, FALSE_);
      }
      if (endedByWait) LmHooks().endJobValues(port, 1);
    }
    port->state &= ~LM_REPLY_IN_PROGRESS;
    if (port->state & LM_LOWER_OPEN) LmEndSession(port);
    LmHooks().changeJobStatus(port, 0, 0x11000103);
    io.Release();
  }
  if (port->ejectCount != 0) {
    EjectNotice(port, port->ejectCount < 255 ? 1 : 2);
    LmHooks().markLastJobNotified(port);
  }
  port->state &= ~(LM_CANCEL_REQUESTED | LM_JOB_DELETED);
  port->portMode &= ~LM_PORTMODE_PACED;
  port->endStampFresh = 1;
  port->endStamp = GetTickCount();
  // Keeps 0 out of endStamp when the tick count happens to be 0 at this moment.
  if (port->endStamp == 0) port->endStamp = 1;
  // Set last, so a further LmEndDocPort without a new start does not send a second trailer.
  // LmStartDocPort clears it for the next monitored job.
  port->trailerDone = 1;
  RestorePrintingPriority();
  SetLastError(0);
  return TRUE_;
}
