// The monitor's export, its MONITOR2 table, the port object's life from
// OpenPortEx to ClosePort, and every call into the port monitor below.
#include <algorithm>
#include <cstring>
#include <string>

#include "langmon/LM_Reply.h"
#include "langmon/LM_Snmp.h"
#include "langmon/LM_Hooks.h"
#include "langmon/LM_Pjl.h"
#include "langmon/LM_PortKind.h"
#include "langmon/LM_Query.h"
#include "langmon/LM_Tcp.h"
#include "langmon/LM_Port.h"
#include "langmon/LM_Util.h"
#include "langmon/LM_Write.h"
#include "platform/lasterror/LastError.h"
#include "platform/osver/OsVersion.h"

namespace {

// Routes spooler calls to a linked list of port objects and passes their I/O on to the lower port
// monitor. InitializePrintMonitor2 hands out the function table; LmOpenPortEx builds and links a
// port, opens the lower port and copies the lower table, which the LmLower functions then call
// through. The spooler holds handle numbers instead of pointers, and a list search turns them back
// into ports. Closing stops the port's thread, closes the lower port, then unlinks and frees the
// object. The global lock guards the list and the monitor cell, while a port's own lock keeps its
// data queries and its lower close apart.
struct MonitorCell {
  MONITORINIT* init;
  HANDLE handle;
};

MonitorCell* g_monitor = nullptr;  // guarded by the global lock
LmPort* g_ports = nullptr;         // guarded by the global lock
// One counter serves the monitor and its ports and advances under the global lock, so their
// handles differ: if the monitor takes 0x4C500001, the first port gets 0x4C500002.
HANDLE g_nextPortHandle = 0x4C500001;
// These defaults stand when GetVersionExW fails; 6.1 makes both version tests below answer true.
DWORD g_osMajor = 6, g_osMinor = 1;

constexpr char16_t kOwnDocName[] = u"TQLMON Doc";
constexpr char16_t kNoPortName[] = u"NExx:";
constexpr DWORD kThreadEndWaitMs = 30000;

BOOL GetPrinterDataEntry(HANDLE handle, DWORD controlId, LPWSTR valueName, LPWSTR in, DWORD inSize, LPWSTR out,
                         DWORD outSize, DWORD* returned) {
  LmPort* port = LmPortFromHandle(handle);
  if (port == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE_;
  }
  return LmHooks().getPrinterData(port, controlId, valueName, in, inSize, out, outSize, returned);
}

MONITOR2 g_table = {
    sizeof(MONITOR2),
    nullptr,  // pfnEnumPorts
    nullptr,  // pfnOpenPort
    LmOpenPortEx,
    LmStartDocPort,
    LmWritePort,
    LmReadPort,
    LmEndDocPort,
    LmClosePort,
    nullptr,  // pfnAddPort
    nullptr,  // pfnAddPortEx
    nullptr,  // pfnConfigurePort
    nullptr,  // pfnDeletePort
    GetPrinterDataEntry,
    nullptr,  // pfnSetPortTimeOuts
    nullptr,  // pfnXcvOpenPort
    nullptr,  // pfnXcvDataPort
    nullptr,  // pfnXcvClosePort
    LmShutdown,
};

// The timeout entry is optional in a lower monitor; without it the request is dropped silently and
// the port keeps the timeouts it had.
void SetTimeouts(LmPort* port, DWORD interval, DWORD readMultiplier, DWORD readConstant, DWORD writeMultiplier,
                 DWORD writeConstant) {
  if (port->lowerMonitor.pfnSetPortTimeOuts == nullptr) return;
  COMMTIMEOUTS t{interval, readMultiplier, readConstant, writeMultiplier, writeConstant};
  port->lowerMonitor.pfnSetPortTimeOuts(port->lowerHandle, &t, 0);
}

}  // namespace

// The minor version counts only for major 5: 5.0 fails, 5.1 passes, and 6.0 passes on its major
// number alone.
bool LmIsXpOrLater() { return (g_osMajor == 5 && g_osMinor >= 1) || g_osMajor > 5; }
bool LmIsVistaOrLater() { return g_osMajor > 5; }
void LmSetOsVersion(DWORD major, DWORD minor) {
  g_osMajor = major;
  g_osMinor = minor;
}

// Both the direct and the read-back bit must be set, so comparing against the full mask matters: a
// port with only one of them fails, and so does one that also has the TCP/IP bit.
bool LmIsUsb(const LmPort* port) { return (port->kind & (LM_KIND_DIRECT | LM_KIND_READBACK)) == (LM_KIND_DIRECT | LM_KIND_READBACK) && !(port->kind & LM_KIND_TCPIP); }
bool LmPaced(const LmPort* port) { return (port->portMode & LM_PORTMODE_PACED) != 0; }

MONITORINIT* LmMonitorInit() {
  LmLock(nullptr);
  MONITORINIT* init = g_monitor != nullptr ? g_monitor->init : nullptr;
  LmUnlock(nullptr);
  return init;
}

// Answers null for handle 0 and for a handle that is not in the list. Since handles are numbers
// and not addresses, one from a closed port is simply not found and never dereferenced.
LmPort* LmPortFromHandle(HANDLE handle) {
  if (handle == 0) return nullptr;
  LmLock(nullptr);
  LmPort* p = g_ports;
  while (p != nullptr && p->handle != handle) p = p->next;
  LmUnlock(nullptr);
  return p;
}

// Takes no lock itself; a caller that walks the list has to hold the global lock for as long as it
// follows the next pointers.
LmPort* LmPortListHead() { return g_ports; }

extern "C" MONITOR2* InitializePrintMonitor2(MONITORINIT* init, HANDLE* monitor) {
  if (init == nullptr || init->hSpooler == 0 || init->hckRegistryRoot == 0 || init->pMonitorReg == nullptr ||
      monitor == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto* cell = static_cast<MonitorCell*>(LmAlloc(sizeof(MonitorCell)));
  if (cell == nullptr) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  OSVERSIONINFOEXW v{};
  v.dwOSVersionInfoSize = kOsVersionInfoSize;
  if (GetVersionExW(&v)) LmSetOsVersion(v.dwMajorVersion, v.dwMinorVersion);
  // The spooler's structure is kept by pointer, not copied, so it has to stay valid as long as
  // LmMonitorInit can hand it out.
  cell->init = init;
  LmLock(nullptr);
  cell->handle = g_nextPortHandle++;
  g_monitor = cell;
  LmUnlock(nullptr);
  LmInitJobStatusMask();
  *monitor = cell->handle;
  return &g_table;
}

void LmShutdown(HANDLE monitor) {
  LmLock(nullptr);
  // Only the handle of the current monitor frees the cell; a stale or repeated one changes
  // nothing. The port list is not touched here.
  if (g_monitor != nullptr && g_monitor->handle == monitor) {
    LmFree(g_monitor);
    g_monitor = nullptr;
  }
  LmUnlock(nullptr);
}

// Links the port before it opens the lower one, so the name is reserved while the lower open runs
// without the global lock. If that open fails, LmPortFree undoes everything and the lower error is
// passed on.
BOOL LmOpenPortEx(HANDLE, HANDLE lowerMonitorPort, LPWSTR portName, LPWSTR printerName, HANDLE* portHandle,
                  MONITOR2* lowerMonitor) {
  if (portName == nullptr || portHandle == nullptr || lowerMonitor == nullptr || lowerMonitor->pfnOpenPort == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE_;
  }
  const size_t nameLength = LmStrLenW(portName);
  // Only the exact five-character placeholder name is refused. The length is tested first so that
  // memcmp never reads past a shorter name.
  if (nameLength == 5 && std::memcmp(portName, kNoPortName, 5 * sizeof(char16_t)) == 0) {
    SetLastError(ERROR_INVALID_PRINT_MONITOR);
    return FALSE_;
  }
  // The lock is held from the name check until the port is linked. Released in between, it would
  // let two openers of one name both pass the check.
  LmLock(nullptr);
  if (LmPortNameEquals(g_ports, portName) != nullptr) {
    LmUnlock(nullptr);
    SetLastError(ERROR_BUSY);
    return FALSE_;
  }
  // The name lives in the same block, right behind the object: "LPT1:" adds six char16_t, its
  // terminator included. That is why LmPortFree never frees portName on its own.
  const size_t bytes = sizeof(LmPort) + (nameLength + 1) * sizeof(char16_t);
  auto* port = static_cast<LmPort*>(LmAlloc(bytes));
  if (port == nullptr) {
    LmUnlock(nullptr);
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE_;
  }
  port->tag = kLmPortTag;
  port->size = static_cast<DWORD>(bytes);
  port->portName = reinterpret_cast<char16_t*>(port + 1);
  std::memcpy(port->portName, portName, (nameLength + 1) * sizeof(char16_t));
  if (printerName != nullptr && *printerName != 0) port->printerName = LmStrDupW(printerName);
  port->state = LM_NEWLY_RECOGNISED;
  port->ioMutex = CreateMutexA(nullptr, FALSE_, nullptr);
  // Manual-reset: once LmClosePort sets it, it stays signalled for every waiter.
  port->stopEvent = CreateEventA(nullptr, TRUE_, FALSE_, nullptr);
  port->oneByteTick = 0xFFFFFFFF;
  InitializeCriticalSection(&port->lock);
  port->threadDone = CreateEventA(nullptr, TRUE_, FALSE_, nullptr);
  LmHooks().initValues(port);
  LmResetStreamState(port);
  port->handle = g_nextPortHandle++;
  // Link at the list's end: the name is then taken for any other opener.
  LmPort** tail = &g_ports;
  while (*tail != nullptr) tail = &(*tail)->next;
  *tail = port;
  LmUnlock(nullptr);
  if (port->printerName != nullptr) LmHooks().readDriverModel(port->printerName, port);

  if (!lowerMonitor->pfnOpenPort(lowerMonitorPort, portName, &port->lowerHandle)) {
    // Saved first because the cleanup makes system calls that can overwrite the last error.
    const DWORD error = GetLastError();
    LmPortFree(port);
    SetLastError(error);
    return FALSE_;
  }
  // The table is copied by value, so later calls do not depend on the caller's structure. Before
  // this point the port has no lower entries to call through.
  std::memcpy(&port->lowerMonitor, lowerMonitor, sizeof(MONITOR2));
  LmClassifyPort(port);
  LmHooks().portOpened(port);
  *portHandle = port->handle;
  return TRUE_;
}

// Unlinks the port first, so no new handle lookup can find it during the teardown. A port that is
// no longer in the list is left alone.
void LmPortFree(LmPort* port) {
  LmLock(nullptr);
  LmPort** link = &g_ports;
  while (*link != nullptr && *link != port) link = &(*link)->next;
  if (*link == nullptr) {
    LmUnlock(nullptr);
    return;
  }
  *link = port->next;
  LmUnlock(nullptr);
  // The thread still reads the port: it is joined before anything goes.
  if (port->state & LM_THREAD_ACTIVE) {
    // The run flag is cleared before the event is set; in the other order the thread could wake,
    // still see the flag and go back to waiting.
    port->state &= ~LM_THREAD_RUN;
    if (port->threadWake != 0) SetEvent(port->threadWake);
  }
  if (port->portThread != 0) {
    WaitForSingleObject(port->portThread, kThreadEndWaitMs);
    CloseHandle(port->portThread);
    port->portThread = 0;
  }
  // The bindings' threads go first: they read the port until they end.
  LmHooks().unbindAll(port);
  LmHooks().dropJobs(port);
  LmHooks().freeValues(port);
  LmFreeW(port->printerName);
  LmFreeW(port->hostAddress);
  LmFree(port->docInfo);
  LmDropPending(port);
  LmFreeA(port->replyTail);
  LmReplyStateFree(port);
  LmSnmpClose(static_cast<LmSnmpSession*>(port->snmpObject));
  port->snmpObject = nullptr;
  LmTcpClose(static_cast<LmTcpClient*>(port->tcpClient));
  port->tcpClient = nullptr;
  LmOptionCacheDrop(port);
  if (port->ioMutex != 0) CloseHandle(port->ioMutex);
  if (port->stopEvent != 0) CloseHandle(port->stopEvent);
  if (port->threadWake != 0) CloseHandle(port->threadWake);
  DeleteCriticalSection(&port->lock);
  if (port->threadDone != 0) CloseHandle(port->threadDone);
  port->tag = 0;
  LmFree(port);
}

// An unknown or already closed handle counts as success. For a live port the order matters: queued
// jobs are ended and the thread stopped while the lower port is still open, and the object is
// freed last.
BOOL LmClosePort(HANDLE handle) {
  LmPort* port = LmPortFromHandle(handle);
  if (port == nullptr) return TRUE_;
  port->state |= LM_CLOSING;
  if (LmHooks().jobsQueued(port)) {
    if (!LmHooks().hasDuplexEntry(port) && port->printerName != nullptr) {
      char* printer = LmWideToAnsi(port->printerName);
      if (printer != nullptr) {
        std::string name = std::string("Global\\LMCLOSE:") + printer;
        // The event is opened, never created, so the signal goes out only if some process already
        // holds one under this printer's name. The one-second pause below follows either way.
        HANDLE e = OpenEventA(EVENT_MODIFY_STATE, FALSE_, name.c_str());
        if (e != 0) {
          SetEvent(e);
          CloseHandle(e);
        }
        LmFreeA(printer);
      }
      Sleep(1000);
    }
    LmHooks().endJobValues(port, 1);
  }
  if (port->state & LM_THREAD_ACTIVE) {
    // The loop below checks every 500 ms, so it gives up after 60 rounds, or 30 seconds.
    port->state &= ~LM_THREAD_RUN;
    if (port->threadWake != 0) SetEvent(port->threadWake);
    // The thread clears threadWake as it ends; bounded, then joined below.
    for (DWORD waited = 0; port->threadWake != 0 && waited < kThreadEndWaitMs; waited += 500) Sleep(500);
  }
  SetEvent(port->stopEvent);
  LmLowerClose(port);
  LmHooks().resyncBindings(port);
  LmHooks().portClosing(port);
  Sleep(300);
  LmHooks().closeNetworkStatus(port);
  LmPortFree(port);
  return TRUE_;
}

BOOL LmLowerStartDoc(LmPort* port, const char16_t* printerName, DWORD jobId, DWORD level, void* docInfo) {
  if (port->lowerMonitor.pfnStartDocPort == nullptr) {
    SetLastError(ERROR_INVALID_FUNCTION);
    return FALSE_;
  }
  if (port->kind & LM_KIND_SERIAL) Sleep(100);
  const BOOL ok = port->lowerMonitor.pfnStartDocPort(port->lowerHandle, const_cast<LPWSTR>(printerName), jobId, level,
                                                     static_cast<BYTE*>(docInfo));
  if (LmIsUsb(port)) {
    // Setting timeouts can change the last error, so the result of the start call is put back for
    // the caller.
    const DWORD error = GetLastError();
    // Reads wait at most 10 ms for a first byte and then return what is there. Writes get 10
    // seconds in total whatever their size, since the per-byte multiplier is 0.
    SetTimeouts(port, 0xFFFFFFFF, 0xFFFFFFFF, 10, 0, 10000);
    SetLastError(error);
  }
  if (ok) port->state |= LM_LOWER_OPEN;
  return ok;
}

// TRUE does not mean that bytes went out: a paced port that may not send yet answers TRUE with
// written 0 and writeBlocked 1. Callers have to look at those as well as at the result.
BOOL LmLowerWrite(LmPort* port, const uint8_t* data, DWORD size, DWORD* written) {
  port->lastWriteError = 0;
  port->writeBlocked = 0;
  *written = 0;
  if (LmPaced(port) && !LmCanSendMore(port)) {
    port->writeBlocked = 1;
    port->inFlight = 0;
    SetLastError(0);
    return TRUE_;
  }
  if (port->lowerMonitor.pfnWritePort == nullptr) {
    SetLastError(ERROR_INVALID_FUNCTION);
    return FALSE_;
  }
  const BOOL ok = port->lowerMonitor.pfnWritePort(port->lowerHandle, const_cast<BYTE*>(data), size, written);
  const DWORD error = ok ? 0 : GetLastError();
  // A lower monitor may report more than it was given; the clamp keeps callers from advancing past
  // their buffer.
  if (*written > size) *written = size;
  if (!ok && LmIsUsb(port)) {
    // A failed USB write is recorded as blocked along with its error. Only a cancel during a
    // started document, with the printer not marked as not responding, also ends the job's values.
    port->lastWriteError = error;
    port->writeBlocked = 1;
    if (LmIsXpOrLater() && (port->state & LM_DOC_STARTED) && error == ERROR_CANCELLED &&
        !(port->state & LM_NOT_RESPONDING))
      LmHooks().endJobValues(port, 0);
  }
  if (LmPaced(port) && (port->state & LM_DOC_STARTED)) {
    // A timeout counts as in flight even with no bytes reported, so device ID queries are held
    // back from then on.
    if (*written != 0 || error == ERROR_TIMEOUT) port->inFlight = 1;
    // Without a live binding the free space is counted down here. The min stops the unsigned value
    // from wrapping: 300 free and 512 written leaves 0.
    if (!LmHooks().bindingLive(port)) port->freeBufferBytes -= std::min(port->freeBufferBytes, *written);
  }
  SetLastError(error);
  return ok;
}

BOOL LmLowerRead(LmPort* port, uint8_t* buffer, DWORD size, DWORD* read) {
  *read = 0;
  if (port->lowerMonitor.pfnReadPort == nullptr) {
    SetLastError(ERROR_INVALID_FUNCTION);
    return FALSE_;
  }
  BOOL ok = port->lowerMonitor.pfnReadPort(port->lowerHandle, buffer, size, read);
  // An empty first read is tried once more, even if it succeeded; the second call's result and
  // error are the ones that count.
  if (*read == 0) ok = port->lowerMonitor.pfnReadPort(port->lowerHandle, buffer, size, read);
  if (*read > size) *read = size;
  // A USB port answers a read of nothing with a general failure: that is
  // an empty read, and says nothing of bytes that never came.
  if (!ok && *read == 0 && LmIsXpOrLater() && LmIsUsb(port) && GetLastError() == ERROR_GEN_FAILURE) {
    SetLastError(0);
    return TRUE_;
  }
  return ok;
}

BOOL LmLowerEndDoc(LmPort* port) {
  if (port->lowerMonitor.pfnEndDocPort == nullptr) return FALSE_;
  const BOOL ok = port->lowerMonitor.pfnEndDocPort(port->lowerHandle);
  // Kept across the serial pause and restored, so the caller sees the lower monitor's error.
  const DWORD error = GetLastError();
  if (port->kind & LM_KIND_SERIAL) Sleep(100);
  if (ok) port->state &= ~LM_LOWER_OPEN;
  SetLastError(error);
  return ok;
}

BOOL LmLowerClose(LmPort* port) {
  // LmLowerGetPrinterData holds the same lock while it calls down, so the lower handle is not
  // closed in the middle of a query.
  LmLock(port);
  const BOOL ok = port->lowerMonitor.pfnClosePort != nullptr ? port->lowerMonitor.pfnClosePort(port->lowerHandle) : FALSE_;
  LmUnlock(port);
  return ok;
}

BOOL LmLowerGetPrinterData(LmPort* port, DWORD controlId, const char16_t* valueName, const void* in, DWORD inSize,
                           void* out, DWORD outSize, DWORD* returned) {
  // While paced data is in flight the device ID query is not sent. The caller gets TRUE and a
  // count of 1, but the output buffer is untouched, so deviceIdFromCache must be checked before
  // reading it.
  if (LmPaced(port) && port->inFlight && controlId == LM_CTL_DEVICE_ID) {
    port->deviceIdFromCache = 1;
    if (returned != nullptr) *returned = 1;
    return TRUE_;
  }
  port->deviceIdFromCache = 0;
  // The pause comes before the lock is taken, so other users of the port are not held up for it.
  if (LmPaced(port) && controlId == LM_CTL_DEVICE_ID) Sleep(200);
  BOOL result = FALSE_;
  LmLock(port);
  auto lower = port->lowerMonitor.pfnGetPrinterDataFromPort;
  if (lower == nullptr) {
    LmUnlock(port);
    return FALSE_;
  }
  // End of job and reset are handled here and never reach the lower monitor. A PostScript job
  // first gets its trailer written as ordinary data; the answer is FALSE even then.
  if (controlId == LM_CTL_END_OF_JOB || controlId == LM_CTL_RESET) {
    if (port->postScriptJob) {
      char id[kLmIdChars + 1];
      LmCopyId(id, port->jobIdText);
      const LmPjlOptions o = LmPjlOptionsFor(0, 1, (port->kind & LM_KIND_READBACK) ? 1 : 0, id);
      char block[1024];
      // Set only around the build, so that LmPjlBuildJobTrailer can tell this call from others.
      port->trailerViaControl = 1;
      const size_t n = LmPjlBuildJobTrailer(block, sizeof block, &o, port);
      port->trailerViaControl = 0;
      LmHooks().setJobSecondText(port, port->jobIdText);
      if (n != 0) LmWriteToPrinter(port, reinterpret_cast<const uint8_t*>(block), static_cast<DWORD>(n), nullptr, TRUE_, FALSE_);
    }
    LmHooks().endJobValues(port, 1);
    result = FALSE_;
  } else if (controlId == LM_CTL_DEVICE_ID && LmIsUsb(port) && LmStrEqualIW(port->portName, u"QZUSB", 5) &&
             LmStrLenW(port->portName) >= 5) {
    // This port family answers the device ID with a 2-byte length prefix.
    auto* prefixed = static_cast<uint8_t*>(LmAlloc(size_t{outSize} + 2));
    DWORD got = 0;
    result = prefixed != nullptr &&
             lower(port->lowerHandle, LM_CTL_DEVICE_ID_PREFIXED, const_cast<LPWSTR>(valueName),
                   static_cast<LPWSTR>(const_cast<void*>(in)), inSize, reinterpret_cast<LPWSTR>(prefixed), outSize + 2, &got);
    // Two bytes or fewer are just the prefix, with no ID behind it, so that counts as failure.
    // With 130 bytes received, 128 are copied and reported.
    if (result && got < 3) result = FALSE_;
    if (result) {
      got = std::min(got, outSize + 2);
      std::memcpy(out, prefixed + 2, got - 2);
      if (returned != nullptr) *returned = got - 2;
    }
    LmFree(prefixed);
  } else {
    result = lower(port->lowerHandle, controlId, const_cast<LPWSTR>(valueName), static_cast<LPWSTR>(const_cast<void*>(in)),
                   inSize, static_cast<LPWSTR>(out), outSize, returned);
  }
  LmUnlock(port);
  if (controlId == LM_CTL_RESET && in != nullptr && inSize >= 1 && *static_cast<const uint8_t*>(in) == 1 &&
      (port->kind & LM_KIND_DIRECT))
    port->resetSent = 1;
  return result;
}

// Opens the lower port for the monitor's own traffic, under its own document name and with job ID
// 0xFFFFFFFF in place of a spooler job. LmEndSession is the counterpart.
BOOL LmOpenSession(LmPort* port) {
  DOC_INFO_3W own{const_cast<LPWSTR>(kOwnDocName), nullptr, nullptr, 0};
  if (!LmLowerStartDoc(port, port->printerName, 0xFFFFFFFF, 3, &own)) return FALSE_;
  // USB ports already got their timeouts in LmLowerStartDoc. Others get 10 ms between bytes and
  // 100 ms per read in total, with no limit on writes.
  if (!LmIsUsb(port)) SetTimeouts(port, 10, 0, 100, 0, 0);
  port->state |= LM_LOWER_OPEN;
  return TRUE_;
}

BOOL LmEndSession(LmPort* port) {
  const BOOL ok = LmLowerEndDoc(port);
  if (ok) port->state &= ~LM_LOWER_OPEN;
  return ok;
}
