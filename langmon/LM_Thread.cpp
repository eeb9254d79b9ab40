// Port monitor thread and job watch.
#include "langmon/LM_Thread.h"

#include <cstring>
#include <vector>

#include "langmon/LM_Binding.h"
#include "langmon/LM_Hooks.h"
#include "langmon/LM_JobRecords.h"
#include "langmon/LM_Rebind.h"
#include "langmon/LM_Snmp.h"
#include "langmon/LM_Util.h"
#include "langmon/LM_Values.h"
#include "langmon/LM_Write.h"
#include "platform/lasterror/LastError.h"
#include "platform/store/Printers.h"

namespace {

constexpr size_t kPortThreadStack = 16 * 1024;
constexpr DWORD kPreviousThreadWaitMs = 4010;

// The I/O mutex as the threads take it: never on share ports, nor while
// the port is closing (the closer then owns the port's I/O).  A port open
// below is no reason to go without it: that is a job's session, and the
// job's writes and refreshes run under this mutex, so a thread that went on
// without it would read back and refresh in the middle of them.
bool ThreadTakeIo(LmPort* port, bool* held) {
  *held = false;
  if ((port->kind & LM_KIND_SHARE) || (port->state & LM_CLOSING)) return true;
  if (WaitForSingleObject(port->ioMutex, kLmIoWaitMs) != WAIT_OBJECT_0) return false;
  *held = true;
  return true;
}

void ThreadReleaseIo(LmPort* port, bool* held) {
  if (*held) ReleaseMutex(port->ioMutex);
  *held = false;
}

// The wait between passes: the I/O mutex or the wake event, whichever
// comes first.  True when the mutex was taken (*held then says whether it
// must be released).  While a job is open below the pass still waits for
// the mutex, so that it reads back between the job's writes, not during one.
bool ThreadWaitIoOrWake(LmPort* port, bool* held) {
  *held = false;
  if (port->kind & LM_KIND_SHARE) return true;
  const HANDLE wake = port->threadWake;
  const HANDLE handles[2] = {port->ioMutex, wake};
  const DWORD r = WaitForMultipleObjects(wake != 0 ? 2 : 1, handles, FALSE_, kLmIoWaitMs);
  if (r != WAIT_OBJECT_0) return false;
  *held = true;
  return true;
}

void ThreadPause(LmPort* port, DWORD ms) {
  const HANDLE wake = port->threadWake;
  if (wake != 0) {
    WaitForSingleObject(wake, ms);
  } else {
    Sleep(ms);
  }
}

// What every thread does as it ends: the port is free for the next one.
void ThreadFinish(LmPort* port) {
  port->state &= ~(LM_THREAD_RUN | LM_THREAD_ACTIVE);
  const HANDLE wake = port->threadWake.exchange(0);
  if (wake != 0) CloseHandle(wake);
  SetEvent(port->threadDone);
}

bool ThreadWatchSeesWaitingJob(LmPort* port) {
  bool waiting = false;
  LmLock(port);
  for (auto* b = static_cast<LmManagerBinding*>(port->bindings); b != nullptr && !waiting; b = b->next) {
    if (b->printer == 0) LmManagerOpenPrinter(b);
    if (b->printer == 0) continue;
    DWORD needed = 0, returned = 0;
    if (EnumJobsW(b->printer, 0, 0xFFFFFFFF, 1, nullptr, 0, &needed, &returned)) continue;  // an empty queue
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || needed == 0) continue;
    std::vector<BYTE> jobs(needed);
    if (!EnumJobsW(b->printer, 0, 0xFFFFFFFF, 1, jobs.data(), needed, &needed, &returned)) continue;
    const auto* info = reinterpret_cast<const JOB_INFO_1W*>(jobs.data());
    for (DWORD i = 0; i < returned && !waiting; ++i) waiting = (info[i].Status & LmJobStatusMask()) == 0;
    if (waiting) port->watchBinding = b;
  }
  LmUnlock(port);
  return waiting;
}

// Step 2 of the watch: true when it must stop.  *found notes a suspend
// request that came while no job was open.
bool ThreadWatchStops(LmPort* port, bool* found) {
  if (port->suspendRequest) {
    if (port->state & LM_DOC_STARTED) {
      port->suspendRequest = 0;
      port->displayResetRequest = 0;
      return true;
    }
    *found = true;
  }
  return !(port->state & LM_THREAD_RUN) || (port->state & LM_DOC_STARTED);
}

}  // namespace

int LmStartPortThread(LmPort* port, DWORD (*routine)(void*)) {
  if (port == nullptr || !(port->kind & (LM_KIND_DIRECT | LM_KIND_SERIAL | LM_KIND_TCPIP))) return 0;
  if (port->state & LM_THREAD_ACTIVE) return 0;
  // The thread before this one has cleared threadActive as its last act:
  // it is joined so that its handle goes and only one thread works the port.
  if (port->portThread != 0) {
    WaitForSingleObject(port->portThread, kPreviousThreadWaitMs);
    CloseHandle(port->portThread);
    port->portThread = 0;
  }
  HANDLE wake = CreateEventA(nullptr, FALSE_, FALSE_, nullptr);
  if (wake == 0) return 0;
  port->state |= LM_THREAD_RUN | LM_THREAD_ACTIVE;
  port->threadWake = wake;
  if (WaitForSingleObject(port->threadDone, 0) == WAIT_OBJECT_0) ResetEvent(port->threadDone);
  HANDLE thread = CreateThread(nullptr, kPortThreadStack, routine, port, CREATE_SUSPENDED, nullptr);
  if (thread == 0) {
    port->state &= ~(LM_THREAD_RUN | LM_THREAD_ACTIVE);
    port->threadWake = 0;
    CloseHandle(wake);
    return 0;
  }
  port->portThread = thread;
  SetThreadPriority(thread, LmPaced(port) ? THREAD_PRIORITY_BELOW_NORMAL : THREAD_PRIORITY_LOWEST);
  ResumeThread(thread);
  return 1;
}

int LmStartJobWatch(LmPort* port) {
  if (port == nullptr || port->watchRunning || (port->state & LM_THREAD_ACTIVE)) return 0;
  port->watchRunning = 1;
  if (LmStartPortThread(port, LmJobWatchThread)) return 1;
  port->watchRunning = 0;
  return 0;
}

int LmPortThreadShouldStop(LmPort* port) {
  if (port->suspendRequest) {
    if (port->state & LM_DOC_STARTED) {
      port->suspendRequest = 0;
      port->displayResetRequest = 0;
      return 0;
    }
    if (port->jobHead != nullptr && (port->kind & LM_KIND_READBACK)) port->displayResetRequest = 1;
    port->wokenUp = 0;
    port->bindingStarted = 0;
    std::memset(port->threadWords, 0, sizeof port->threadWords);
    return 1;
  }
  return port->wokenUp || port->bindingStarted ? 0 : 1;
}

void LmSetMonitoringFlag(int on, LmPort* port) {
  LmRebindManagers(port);
  LmLock(port);
  LmValueRow* row = LmFindValueEntry("PrinterExtStatus", static_cast<LmValueRow*>(port->values), port);
  if (row != nullptr) {
    DWORD value = 0;
    if (row->value != nullptr) std::memcpy(&value, row->value, sizeof value);
    value = on ? (value | kLmMonitoringBit) : (value & ~kLmMonitoringBit);
    LmStoreValue(row, &value, 1);
    row->dirty = 1;
    LmFlushValues(port);
  }
  LmUnlock(port);
}

void LmUpdateQueueValues(LmPort* port) {
  LmLock(port);
  HANDLE own = 0;  // the port's printer, for records whose binding went
  for (auto* r = static_cast<LmJobRecord*>(port->jobHead); r != nullptr; r = r->next) {
    HANDLE printer = r->binding != nullptr ? r->binding->printer : LmHooks().bindingPrinter(port);
    if (printer == 0 && own == 0 && port->printerName != nullptr && !OpenPrinterW(port->printerName, &own, nullptr))
      own = 0;
    if (printer == 0) printer = own;
    if (printer != 0) LmSetJob(printer, r->jobId);
  }
  if (own != 0) ClosePrinter(own);
  auto* table = static_cast<LmValueRow*>(port->values);
  bool flush = false;
  LmValueRow* queue = LmFindValueEntry("PrinterQueue", table, port);
  if (queue != nullptr) {
    const DWORD zero = 0;
    LmStoreValue(queue, &zero, 1);
    queue->dirty = 1;
    flush = true;
  }
  LmValueRow* printing = LmFindValueEntry("PrintingJobInfo2", table, port);
  if (printing != nullptr && printing->value != nullptr) {
    LmMarkPrintingJobEnded(port, printing);
    flush = true;
  }
  if (flush) LmFlushValues(port);
  LmUnlock(port);
}

void LmSendUstatusOff(LmPort* port) {
  LmLock(port);
  LmValueRow* row = LmFindValueEntry("PrinterStatus", static_cast<LmValueRow*>(port->values), port);
  DWORD w[3] = {};
  if (row != nullptr && row->value != nullptr) std::memcpy(w, row->value, sizeof w);
  LmUnlock(port);
  if ((w[1] & 0x100) || !(port->state & LM_RECOGNISED) || (w[2] & (0x200 | 0x1000))) return;
  LmWriteToPrinter(port, reinterpret_cast<const uint8_t*>(kLmUstatusOff), kLmUstatusOffLength, nullptr, FALSE_, FALSE_);
  LmDropPending(port);
}

void LmEndMonitoring(LmPort* port) {
  if (port->suspendRequest && port->jobHead != nullptr) LmUpdateQueueValues(port);
  if (port->displayResetRequest && !(port->kind & LM_KIND_TCPIP) && !(port->state & LM_CLOSING))
    LmSendUstatusOff(port);
  LmSetMonitoringFlag(0, port);
  port->suspendRequest = 0;
  port->wokenUp = 0;
  port->bindingStarted = 0;
  std::memset(port->threadWords, 0, sizeof port->threadWords);
  port->displayResetRequest = 0;
}

void LmNetworkReadBack(LmPort* port) {
  if (!(port->kind & LM_KIND_READBACK) || (port->state & LM_LOWER_OPEN)) return;
  if (LmOpenSession(port)) port->networkReadOpened = 1;
}

void LmCheckNetworkJobs(LmPort* port) {
  port->networkReadOpened = 0;
  const bool tcpip = (port->kind & LM_KIND_TCPIP) != 0;
  bool skip = false;
  if (port->oneByteTick != 0xFFFFFFFF) {
    // A write that moved one byte says the printer is taking data again:
    // asking it for its status now would only slow the job down.
    if (GetTickCount() - port->oneByteTick < kLmOneByteHoldOffMs) {
      skip = true;
    } else {
      port->oneByteTick = 0xFFFFFFFF;
    }
  }
  if (!skip) {
    if (tcpip) {
      LmHooks().refreshStatus(port);
      if (!(port->state & LM_HEADER_PHASE)) LmWalkJobTable(port);
      return;
    }
    if (port->kind & LM_KIND_READBACK) {
      LmNetworkReadBack(port);
      LmHooks().refreshStatus(port);
    }
  }
  if (!tcpip) {
    if (port->pendingLength != 0 && !(port->state & (LM_DOC_STARTED | LM_JOB_DELETED))) {
      LmNetworkReadBack(port);
      LmWriteToPrinter(port, nullptr, 0, nullptr, FALSE_, FALSE_);
    }
    if (port->jobHead != nullptr || (port->state & LM_DOC_STARTED)) {
      LmNetworkReadBack(port);
      LmReadBack(port, TRUE_);
      if (port->state & LM_JOB_REPLY_FINISHED) {
        LmFreeA(port->replyTail);
        port->replyTail = nullptr;
        port->state &= ~LM_JOB_REPLY_FINISHED;
        port->state |= LM_NEWLY_RECOGNISED;
        LmHooks().refreshStatus(port);
      }
    }
  }
  if (port->networkReadOpened) {
    LmEndSession(port);
    port->networkReadOpened = 0;
  }
}

DWORD LmPortMonitorThread(void* parameter) {
  auto* port = static_cast<LmPort*>(parameter);
  port->passCounter = 0;
  LmSetMonitoringFlag(1, port);
  bool held = false;
  const bool ranAtStart = (port->state & LM_THREAD_RUN) != 0;
  if (LmPortThreadShouldStop(port)) {
    ThreadTakeIo(port, &held);
    LmEndMonitoring(port);
    LmResetPortValues(port);
    ThreadFinish(port);
    ThreadReleaseIo(port, &held);
    return 0;
  }
  for (;;) {
    bool rebindNow = false;
    if (port->state & LM_THREAD_RUN) {
      if (LmPortThreadShouldStop(port)) break;
      if (port->passCounter > 1) port->passCounter = 0;
      rebindNow = port->passCounter == 0;
      port->passCounter = port->passCounter == 0 ? 1 : 0;
      if (rebindNow) LmRebindManagers(port);
    }
    if (!LmHasBindings(port) || !(port->state & LM_THREAD_RUN)) {
      ThreadTakeIo(port, &held);
      if (port->state & LM_THREAD_RUN) {
        if (LmPortThreadShouldStop(port)) break;
        if (rebindNow) LmRebindManagers(port);
      }
      if (!LmHasBindings(port) || !(port->state & LM_THREAD_RUN)) break;
      ThreadReleaseIo(port, &held);
    }
    if (!ThreadWaitIoOrWake(port, &held)) continue;
    LmManagerRebind(port);
    if (port->state & LM_DOC_STARTED) LmCheckCurrentJob(port);
    if (!(port->state & LM_DOC_STARTED) && port->jobHead == nullptr && port->bindingStarted) port->bindingStarted = 0;
    if ((port->state & LM_THREAD_RUN) && LmPortThreadShouldStop(port)) {
      ThreadReleaseIo(port, &held);
      continue;
    }
    const DWORD start = GetTickCount();
    if (LmHasBindings(port) || port->jobHead != nullptr) LmCheckNetworkJobs(port);
    if ((port->state & LM_NOT_RESPONDING) && !LmIsCurrentJobAlive(port)) LmUpdateJobValues(port, 0);
    if (!(port->state & LM_DOC_STARTED) && port->jobHead == nullptr && port->bindingStarted) {
      if (port->kind & LM_KIND_READBACK) port->displayResetRequest = 1;
      port->bindingStarted = 0;
    }
    const DWORD took = GetTickCount() - start;
    // The job list is read while the I/O mutex is still held: the job's
    // end drops the list under that mutex, so afterwards it may be changing.
    const bool jobsQueued = port->jobHead != nullptr;
    ThreadReleaseIo(port, &held);
    if ((port->state & LM_THREAD_RUN) && !LmPortThreadShouldStop(port) && LmHasBindings(port)) {
      DWORD pause = jobsQueued ? kLmJobPassMs : kLmIdlePassMs;
      if (port->state & LM_DOC_STARTED) pause = took >= kLmJobPassMs ? 0 : kLmJobPassMs - took;
      ThreadPause(port, pause);
    }
  }
  // The final part, under the I/O mutex unless the closer owns the port.
  if (!held) ThreadTakeIo(port, &held);
  LmEndMonitoring(port);
  if (!LmHasBindings(port) && ranAtStart && (port->state & LM_THREAD_RUN)) {
    LmSetPrinterExtStatus(port);
    LmInitPrinterStatus(port, 0);
    LmDeriveErrorValues(port, 1);
  }
  LmResetPortValues(port);
  ThreadFinish(port);
  ThreadReleaseIo(port, &held);
  return 0;
}

DWORD LmJobWatchThread(void* parameter) {
  auto* port = static_cast<LmPort*>(parameter);
  bool found = false;
  LmSetMonitoringFlag(1, port);
  for (;;) {
    ThreadPause(port, kLmWatchPauseMs);
    if (ThreadWatchStops(port, &found)) break;
    if (!ThreadWatchSeesWaitingJob(port)) break;
    bool held = false;
    if (!ThreadWaitIoOrWake(port, &held)) continue;
    if (ThreadWatchStops(port, &found)) {
      ThreadReleaseIo(port, &held);
      break;
    }
    LmManagerRebind(port);
    LmHooks().refreshStatus(port);
    ThreadReleaseIo(port, &held);
  }
  bool held = false;
  ThreadTakeIo(port, &held);
  port->watchRunning = 0;
  LmSetMonitoringFlag(0, port);
  ThreadFinish(port);
  ThreadReleaseIo(port, &held);
  return 0xFFFFFFFF;
}
