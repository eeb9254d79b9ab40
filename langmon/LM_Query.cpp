// GetPrinterDataFromPort, the "LM_" option cache and the PJL queries.
#include "langmon/LM_Query.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>

#include "langmon/LM_Hooks.h"
#include "langmon/LM_JobRecords.h"
#include "langmon/LM_Rebind.h"
#include "langmon/LM_Reply.h"
#include "langmon/LM_Snmp.h"
#include "langmon/LM_Tcp.h"
#include "langmon/LM_Thread.h"
#include "langmon/LM_ToolBox.h"
#include "langmon/LM_Util.h"
#include "langmon/LM_Values.h"
#include "langmon/LM_Write.h"
#include "platform/lasterror/LastError.h"

namespace {

// Answers GetPrinterDataFromPort. A nonzero control id is passed to the monitor below under the
// I/O mutex; id 0 sends the value name through a chain of matches in QueryCommand. Option values
// come from one cache shared by the ports, guarded by its own lock and refreshed from the printer
// when stale. The service tag, display language and PJL queries talk to the printer instead: they
// take the I/O mutex, refresh the status, exchange data and release the mutex. The result usually
// travels in the last error, so the order in which it is set matters.
constexpr char kServiceTagQuery[] = "\x1B%-12345X@PJL INFO SERVICETAG\r\n\x1B%-12345X";
constexpr char kDisplayLangQuery[] = "\x1B%-12345X@PJL DINQUIRE LANG\r\n\x1B%-12345X";
constexpr size_t kTrayRecordBytes = 32;
constexpr size_t kMaxTrays = 5;

// The cache keeps its own copies: a port that decodes a status block
// replaces them under the lock, and a port that goes away takes them with
// it, so no reader follows a pointer into a freed port or reads one
// port's values half replaced by another's.
struct OptionCache {
  std::mutex lock;
  // False until the first update and again after the source port is dropped; while it is false no
  // row has a value to copy.
  bool stamped = false;
  DWORD tick = 0;
  // Serves only for comparison in LmOptionCacheDrop and is never followed, so it may outlive the
  // port it names.
  const LmPort* source = nullptr;
  char sysName[32] = {};
  DWORD memoryKBytes = 0, memoryMBytes = 0;
  WORD hardDisk = 0, ramDisk = 0, duplexModule = 0, finisher = 0;
  DWORD trayCount = 0;
  // A 4-byte count followed by 32-byte records. Five trays take 4 + 5 * 32 = 164 bytes, the same
  // size that is reported before the first update.
  uint8_t trays[4 + kTrayRecordBytes * kMaxTrays] = {};
};

OptionCache& Cache() {
  static OptionCache c;
  return c;
}

struct OptionView {
  const void* value;
  DWORD size;
};

// The row of name as the cache holds it now (callers hold the lock);
// false for a name that is not in the table.
bool CachedRow(OptionCache& c, const char* name, OptionView* v) {
  // The view points into the cache itself, so its bytes must be copied before the lock is
  // released. Without a stamp the value is null but a size is still given. With a stamp and two
  // trays, "LM_InputTray" is 4 + 2 * 32 = 68 bytes.
  const bool s = c.stamped;
  if (std::strcmp(name, "GetTime") == 0) {
    *v = {s ? &c.tick : nullptr, s ? 4u : 0xFFFFFFFFu};
  } else if (std::strcmp(name, "LM_SysName") == 0) {
    *v = {s ? c.sysName : nullptr, 32};
  } else if (std::strcmp(name, "LM_MemorySizeInKByte") == 0) {
    *v = {s ? &c.memoryKBytes : nullptr, 4};
  } else if (std::strcmp(name, "LM_MemorySizeInMByte") == 0) {
    *v = {s ? &c.memoryMBytes : nullptr, 4};
  } else if (std::strcmp(name, "LM_HardDisk") == 0) {
    *v = {s ? &c.hardDisk : nullptr, 2};
  } else if (std::strcmp(name, "LM_RamDisk") == 0) {
    *v = {s ? &c.ramDisk : nullptr, 2};
  } else if (std::strcmp(name, "LM_DuplexModule") == 0) {
    *v = {s ? &c.duplexModule : nullptr, 2};
  } else if (std::strcmp(name, "LM_Finisher") == 0) {
    *v = {s ? &c.finisher : nullptr, 2};
  } else if (std::strcmp(name, "LM_InputTray") == 0) {
    *v = {s ? c.trays : nullptr, s ? static_cast<DWORD>(4 + kTrayRecordBytes * c.trayCount) : kLmTrayListDefaultSize};
  } else {
    return false;
  }
  return true;
}

// ---- replies ----
BOOL QueryFail(DWORD error) {
  // Returning FALSE from here lets callers set the outcome and leave in one statement; nothing may
  // change the last error after it.
  SetLastError(error);
  return FALSE_;
}

bool QueryRoom4(const void* out, DWORD outSize) { return out != nullptr && outSize >= 4; }

// A 4-byte reply: 87 with it written, or 122 without room.
BOOL QueryReply4(void* out, DWORD outSize, DWORD* returned, int32_t value) {
  // The room is checked before anything is written, so on 122 both the buffer and *returned stay
  // as the caller left them.
  if (!QueryRoom4(out, outSize)) return QueryFail(ERROR_INSUFFICIENT_BUFFER);
  std::memcpy(out, &value, 4);
  if (returned != nullptr) *returned = 4;
  return QueryFail(ERROR_INVALID_PARAMETER);
}

// ---- names ----
// Wide text against ASCII: the length of text when name begins with it (or,
// exact, equals it), else 0.
size_t QueryMatch(const char16_t* name, const char* text, bool exact) {
  size_t i = 0;
  // The end of name differs from any character still expected, so a short name stops the walk at
  // its own NUL. The returned length doubles as the offset of the text after the command:
  // "Refresh:" gives 8.
  for (; text[i] != 0; ++i)
    if (name[i] != static_cast<unsigned char>(text[i])) return 0;
  return exact && name[i] != 0 ? 0 : i;
}

std::string QueryAscii(const char16_t* name) {
  std::string out;
  // A character outside ASCII becomes '?', which occurs in no table name, so such a name cannot
  // match a cache row by accident.
  for (const char16_t* c = name; *c != 0; ++c) out += *c < 0x80 ? static_cast<char>(*c) : '?';
  return out;
}

// The 8-bit text the caller packed into the wide name after its command:
// it ends at its own NUL or at the end of the wide name, whichever comes
// first, so a text without a terminator is never read past the name.
std::string QueryPackedText(const char16_t* rest) {
  const size_t units = LmStrLenW(rest);
  const auto* bytes = reinterpret_cast<const char*>(rest);
  // Two bytes are counted for each wide unit: a rest of 3 units yields at most 6 bytes, or fewer
  // if a zero byte comes first.
  return std::string(bytes, strnlen(bytes, units * sizeof(char16_t)));
}

// A started document and a ToolBox conversation both count as busy; QueryConversation sets
// jobInProgress for the latter.
bool QueryBusy(const LmPort* port) { return (port->state & LM_DOC_STARTED) || port->jobInProgress; }

// ---- PJL exchanges ----
// Writes a query; a partial write is retried once after a pause.  False
// when the query did not go out.
bool QueryWrite(LmPort* port, const char* text, DWORD length) {
  DWORD written = 0;
  const BOOL ok = LmWriteToPrinter(port, reinterpret_cast<const uint8_t*>(text), length, &written, FALSE_, FALSE_);
  if (ok && written == length) return true;
  // With nothing written there is no partial write to continue, so the query fails at once without
  // the 3000 ms pause.
  if (written == 0) return false;
  Sleep(kLmQueryRetryMs);
  // The second call brings no new text, and its return value alone decides whether the query
  // counts as sent.
  return LmWriteToPrinter(port, nullptr, 0, nullptr, FALSE_, FALSE_) != 0;
}

// What differs between the two queries that share QueryExchange. The length leaves out the
// terminating NUL, and status points into the port. The answered test looks at a port field, so
// the caller must clear that field first, or an old value would pass for the new answer.
struct QuerySpec {
  const char* text;
  DWORD length;
  DWORD* status;
  bool (*answered)(LmPort*);
  void (*copy)(LmPort*, void*, DWORD);
};

bool QueryTagAnswered(LmPort* port) { return port->serviceTag[0] != 0; }
bool QueryLangAnswered(LmPort* port) { return port->displayLang != 0; }
void QueryCopyTag(LmPort* port, void* out, DWORD size) {
  // The copy is cut to the smaller of the buffer and the field, so a full-length tag may arrive
  // without a NUL.
  if (out != nullptr && size != 0) std::memcpy(out, port->serviceTag, std::min<DWORD>(size, sizeof port->serviceTag));
}
void QueryCopyLang(LmPort* port, void* out, DWORD size) {
  if (out != nullptr && size != 0) std::memcpy(out, &port->displayLang, std::min<DWORD>(size, sizeof port->displayLang));
}

// The shared steps of the service-tag and display-language queries, from
// the refresh on, under the I/O mutex.
void QueryExchange(LmPort* port, const QuerySpec& q, void* out, DWORD size) {
  // Remembers whether the session was opened here; one that was already open belongs to someone
  // else and is left open at the end.
  bool opened = false;
  if (!(port->state & LM_LOWER_OPEN)) {
    if (!LmOpenSession(port)) {
      *q.status = kLmQueryUnavailable;
      return;
    }
    opened = true;
  }
  // Draining comes before the write, so that earlier replies are dealt with before the answer to
  // this query is awaited.
  LmDrainReplies(0, port);
  if (!QueryWrite(port, q.text, q.length)) {
    *q.status = kLmQueryNoReply;
  } else {
    *q.status = kLmQueryNoReply;
    // Up to 10 rounds with 300 ms pauses, about 3 seconds besides the reads themselves. The status
    // already says no reply, so a failed read or running out of rounds needs no further step.
    for (DWORD round = 0; round < kLmQueryRounds; ++round) {
      if (!LmReadBack(port, TRUE_)) break;
      if (q.answered(port)) {
        q.copy(port, out, size);
        *q.status = kLmQueryAnswered;
        break;
      }
      Sleep(kLmQueryRoundMs);
    }
  }
  if (opened) LmEndSession(port);
}

// ---- the I/O-control path ----
BOOL QueryIoControl(LmPort* port, DWORD controlId, const char16_t* valueName, const void* in, DWORD inSize, void* out,
                    DWORD outSize, DWORD* returned) {
  bool taken = false;
  LmTakeIo(port, &taken);
  // Without this entry point below there is nobody to ask; FALSE is returned and no last error is
  // set here.
  if (port->lowerMonitor.pfnGetPrinterDataFromPort == nullptr) {
    LmReleaseIo(port, taken);
    return FALSE_;
  }
  const bool endOfJob = controlId == LM_CTL_END_OF_JOB || controlId == LM_CTL_RESET;
  if (endOfJob) {
    // The job is marked cancelled only while a document is started and job information is
    // available, but the cancel request below is set for both controls in either case.
    if ((port->state & LM_DOC_STARTED) && !(port->state & LM_NO_JOB_INFO))
      LmHooks().changeJobStatus(port, LM_JOBSTATUS_CANCELLED, 0);
    port->state |= LM_CANCEL_REQUESTED;
  }
  if (!(port->state & LM_LOWER_OPEN) && !LmOpenSession(port)) {
    LmReleaseIo(port, taken);
    return FALSE_;
  }
  if (controlId == LM_CTL_END_OF_JOB && LmIsUsb(port)) {
    // The printer still holds the job's last bytes back: they are sent
    // again until it takes them or stops answering.
    const DWORD start = GetTickCount();
    bool cleared = false;
    // Runs while the write stays blocked, and ends when the user has cancelled or the printer
    // stops responding. These fields are read again on each pass because others may change them
    // during the pause.
    while (port->writeBlocked && port->lastWriteError != kLmQueryCancelledByUser &&
           !(port->state & LM_NOT_RESPONDING)) {
      // After 60000 ms the cancelled status is taken off the job, once, as the flag prevents a
      // repeat. The unsigned difference stays right when the tick count wraps.
      if (!cleared && GetTickCount() - start >= kLmUsbResendClearMs) {
        LmHooks().changeJobStatus(port, 0, LM_JOBSTATUS_CANCELLED);
        cleared = true;
      }
      // The mutex is given up for the 4000 ms pause so that other threads can use the port, and it
      // is held again before the status or the held bytes are touched.
      LmReleaseIo(port, taken);
      Sleep(kLmUsbResendPauseMs);
      LmTakeIo(port, &taken);
      LmHooks().refreshStatus(port);
      // The refresh may just have found the printer silent, so this is tested before another write
      // is tried.
      if (port->state & LM_NOT_RESPONDING) break;
      DWORD written = 0;
      LmLowerWrite(port, reinterpret_cast<const uint8_t*>(port->lastBytes), port->lastBytesLength, &written);
    }
  }
  const BOOL result = LmLowerGetPrinterData(port, controlId, valueName, in, inSize, out, outSize, returned);
  // The caller needs the error of the call below; it is kept here because the pause and the
  // release may change it.
  const DWORD error = GetLastError();
  if (controlId == LM_CTL_END_OF_JOB && (port->state & LM_DOC_STARTED)) Sleep(kLmEndOfJobSettleMs);
  LmReleaseIo(port, taken);
  SetLastError(error);
  return result;
}

BOOL QueryOption(LmPort* port, const char16_t* valueName, void* out, DWORD outSize, DWORD* returned) {
  // Stale values are refreshed from the printer first. If the I/O mutex cannot be had, the refresh
  // is skipped and the answer comes from what the cache holds.
  if (LmFindCachedOption()) {
    port->state &= ~LM_TERMINATE_MANAGER;
    LmRebindManagers(port);
    bool taken = false;
    if (LmTakeIo(port, &taken)) {
      LmHooks().refreshStatus(port);
      LmReleaseIo(port, taken);
    }
  }
  if (port->state & LM_NOT_RESPONDING) {
    if (QueryRoom4(out, outSize)) {
      // A silent printer is reported as -1 in the first four bytes, whatever the option's own
      // size, and the last error is still 87.
      const int32_t silent = -1;
      std::memcpy(out, &silent, 4);
    }
    return QueryFail(ERROR_INVALID_PARAMETER);
  }
  DWORD got = 0;
  const std::string name = QueryAscii(valueName);
  // The command was matched by prefix but the cache wants the whole name, so "LM_SysNameX" gets
  // this far and finds no row. A size of 0 asks for the value's length: *returned receives it, for
  // example 32 for "LM_SysName", and the last error is 122.
  if (LmGetCachedOption(name.c_str(), outSize != 0 ? out : nullptr, outSize, &got)) {
    if (returned != nullptr) *returned = got;
    if (outSize == 0) return QueryFail(ERROR_INSUFFICIENT_BUFFER);
  }
  return QueryFail(ERROR_INVALID_PARAMETER);
}

// The conversation and single-exchange commands: the printer's name is
// what follows the command.
BOOL QueryToolBox(LmPort* port, const char16_t* rest, int kind, void* out, DWORD outSize, DWORD* returned) {
  switch (kind) {
    case 0:  // "ToolBox2:"
    case 1: {  // "ToolBox:"
      int preset = 0;
      // Room is checked before business, so a caller with a missing or short buffer hears 122 even
      // while the port is busy.
      if (!QueryRoom4(out, outSize)) {
        preset = ERROR_INSUFFICIENT_BUFFER;
      } else if (QueryBusy(port)) {
        preset = kLmCmdBusy;
      }
      // The command is called even when preset holds a failure, and is handed that code. Only
      // afterwards is the reply written, or 122 returned when there is no place for it.
      const int32_t code = LmToolBoxCommand(rest, port, kind, preset);
      if (preset == static_cast<int>(ERROR_INSUFFICIENT_BUFFER)) return QueryFail(ERROR_INSUFFICIENT_BUFFER);
      return QueryReply4(out, outSize, returned, code);
    }
    default:
      return QueryFail(ERROR_INVALID_PARAMETER);
  }
}

BOOL QueryConversation(LmPort* port, const char16_t* rest, int step, int wait) {
  // FALSE is returned for success and failure alike, so the last error is the caller's only sign
  // and must start out clean.
  SetLastError(ERROR_SUCCESS);
  int result = 0;
  if (step == 0) {
    // A second start while a job or a conversation holds the port.
    const int preset = QueryBusy(port) ? kLmConversationBusy : 0;
    if (preset != 0) SetLastError(ERROR_INVALID_PARAMETER);
    result = LmToolBoxUstatusStart(rest, port, preset, wait);
    // Set only after a successful start. From then on reads are accepted and other commands see
    // the port as busy, until "ToolBoxUstatusEnd:" clears it.
    if (result == 0) port->jobInProgress = 1;
  } else {
    // A read without a running conversation is still passed on, but with 87 as its preset.
    const int preset = port->jobInProgress ? 0 : static_cast<int>(ERROR_INVALID_PARAMETER);
    result = LmToolBoxUstatusRead(rest, port, preset);
  }
  if (result != 0) SetLastError(ERROR_INVALID_PARAMETER);
  return FALSE_;
}

BOOL QueryCommand(LmPort* port, const char16_t* name, void* out, DWORD outSize, DWORD* returned) {
  size_t n = 0;
  if (QueryMatch(name, "IsWakeup", true)) return QueryReply4(out, outSize, returned, kLmWakeupAnswer);
  const bool keepsTerminate = QueryMatch(name, "Stop Polling", true) || QueryMatch(name, "Suspend", true) ||
                              QueryMatch(name, "ToolBoxUstatusRead:", false) ||
                              QueryMatch(name, "ToolBoxUstatusEnd:", false) || QueryMatch(name, "LM_", false);
  // Other commands, even unknown ones, withdraw a pending terminate request. The "LM_" names are
  // left out here because QueryOption withdraws it itself, and only when the cache is stale.
  if (!keepsTerminate) port->state &= ~LM_TERMINATE_MANAGER;

  if ((n = QueryMatch(name, "Refresh:", false)) != 0) {
    if (!QueryRoom4(out, outSize)) return QueryFail(ERROR_INSUFFICIENT_BUFFER);
    // The refusal is put in the buffer first, so it holds a defined answer while the refresh runs;
    // the final code then replaces it.
    int32_t code = kLmCmdRefused;
    std::memcpy(out, &code, 4);
    if (QueryBusy(port)) {
      code = kLmCmdBusy;
    } else {
      if (port->kind & LM_KIND_TCPIP) LmSetPrinterExtStatus(port);
      code = LmRefreshCommand(name + n, port);
    }
    return QueryReply4(out, outSize, returned, code);
  }
  if (QueryMatch(name, "Wake Up", true)) {
    int32_t code = kLmCmdRefused;
    // A second "Wake Up" is refused until "Stop Polling" resets the flag. An other-local port
    // resets it at once after rebinding, so there the command can be repeated.
    if (!port->wokenUp) {
      port->wokenUp = 1;
      if (!(port->state & LM_THREAD_ACTIVE)) LmHooks().startPortThread(port);
      if (port->kind & LM_KIND_OTHER_LOCAL) {
        LmRebindManagers(port);
        port->wokenUp = 0;
      }
      code = kLmCmdDone;
    }
    return QueryReply4(out, outSize, returned, code);
  }
  if (QueryMatch(name, "Stop Polling", true)) {
    int32_t code = kLmCmdRefused;
    if (port->wokenUp) {
      port->wokenUp = 0;
      code = kLmCmdDone;
    }
    return QueryReply4(out, outSize, returned, code);
  }
  if (QueryMatch(name, "Suspend", true)) {
    // Suspending is refused during a document, before the thread is disturbed.
    if (port->state & LM_DOC_STARTED) return QueryReply4(out, outSize, returned, kLmCmdRefused);
    if (port->state & LM_THREAD_ACTIVE) {
      // The request is set before the event, so that the woken thread finds it. The handle is read
      // once, so the one tested is the one signalled, and the wait for the thread ends after 4000
      // ms at the latest.
      port->suspendRequest = 1;
      const HANDLE wake = port->threadWake;
      if (wake != 0) SetEvent(wake);
      WaitForSingleObject(port->threadDone, kLmSuspendWaitMs);
    }
    return QueryReply4(out, outSize, returned, kLmCmdDone);
  }
  for (const char* option : {"LM_InputTray", "LM_SysName", "LM_MemorySizeInKByte", "LM_MemorySizeInMByte",
                             "LM_RamDisk", "LM_DuplexModule", "LM_HardDisk", "LM_Finisher"})
    if (QueryMatch(name, option, false)) return QueryOption(port, name, out, outSize, returned);
  // The two status names must be tested before "LM_DisplayLang" and "LM_ServiceTag": these match
  // by prefix and would otherwise swallow them.
  if (QueryMatch(name, "LM_ServiceTagStatus", false))
    return QueryReply4(out, outSize, returned, static_cast<int32_t>(port->serviceTagStatus));
  if (QueryMatch(name, "LM_DisplayLangStatus", false))
    return QueryReply4(out, outSize, returned, static_cast<int32_t>(port->displayLangStatus));
  if (QueryMatch(name, "LM_DisplayLang", false)) {
    if (!QueryRoom4(out, outSize)) return QueryFail(ERROR_INSUFFICIENT_BUFFER);
    // The query can end early without touching the buffer; the caller then reads 0 rather than old
    // bytes.
    std::memset(out, 0, 4);
    LmQueryDisplayLang(port, out, outSize);
    if (returned != nullptr) *returned = 4;
    return QueryFail(ERROR_INVALID_PARAMETER);
  }
  if (QueryMatch(name, "LM_ServiceTag", false)) {
    if (!QueryRoom4(out, outSize)) return QueryFail(ERROR_INSUFFICIENT_BUFFER);
    LmQueryServiceTag(port, out, outSize);
    // Bounded by outSize, because a tag that fills the buffer has no NUL to stop at.
    if (returned != nullptr) *returned = static_cast<DWORD>(strnlen(static_cast<const char*>(out), outSize));
    return QueryFail(ERROR_INVALID_PARAMETER);
  }
  if ((n = QueryMatch(name, "ToolBoxUstatusStart_MachineCheck:", false)) != 0) return QueryConversation(port, name + n, 0, 1);
  if ((n = QueryMatch(name, "ToolBoxUstatusStart_Send:", false)) != 0) return QueryConversation(port, name + n, 0, 0);
  if ((n = QueryMatch(name, "ToolBoxUstatusStart:", false)) != 0) return QueryConversation(port, name + n, 0, 1);
  if ((n = QueryMatch(name, "ToolBoxUstatusRead:", false)) != 0) return QueryConversation(port, name + n, 1, 0);
  if ((n = QueryMatch(name, "ToolBoxUstatusEnd:", false)) != 0) {
    LmToolBoxUstatusEnd(name + n, port);
    // Clearing this ends the conversation's hold on the port, so that a new start or a refresh is
    // accepted again.
    port->jobInProgress = 0;
    return TRUE_;
  }
  if ((n = QueryMatch(name, "ToolBox2:", false)) != 0) return QueryToolBox(port, name + n, 0, out, outSize, returned);
  if ((n = QueryMatch(name, "ToolBox:", false)) != 0) return QueryToolBox(port, name + n, 1, out, outSize, returned);
  if ((n = QueryMatch(name, "GetPJL:", false)) != 0) {
    if (!QueryRoom4(out, outSize)) return QueryFail(ERROR_INSUFFICIENT_BUFFER);
    // The copy gives the text a NUL of its own, which LmQueryPjl needs because it measures the
    // text with strlen.
    const std::string text = QueryPackedText(name + n);
    DWORD copied = 0;
    LmQueryPjl(port, text.c_str(), out, outSize, &copied);
    if (returned != nullptr) *returned = copied;
    return QueryFail(ERROR_INVALID_PARAMETER);
  }
  return QueryFail(ERROR_INVALID_PARAMETER);
}

}  // namespace

int LmFindCachedOption() {
  OptionCache& c = Cache();
  std::lock_guard<std::mutex> g(c.lock);
  if (!c.stamped) return 1;
  const DWORD now = GetTickCount();
  // A tick below the stamp means the counter has wrapped, which counts as stale. Stamped at 5000,
  // the cache is fresh at 5999 and stale at 6000.
  return now < c.tick || now - c.tick >= kLmOptionFreshMs ? 1 : 0;
}

int LmGetCachedOption(const char* name, void* out, DWORD size, DWORD* returned) {
  if (name == nullptr) return 0;
  OptionCache& c = Cache();
  std::lock_guard<std::mutex> g(c.lock);
  OptionView v{};
  if (!CachedRow(c, name, &v)) return 0;
  // The size is answered before the value is looked at, so this works even when the cache has
  // never been filled.
  if (size == 0) {
    if (returned != nullptr) *returned = v.size;
    return 1;
  }
  if (v.value == nullptr || out == nullptr) return 0;
  // A short buffer gets the first bytes only: 10 bytes asked of the 32-byte system name are copied
  // with no NUL added.
  const DWORD copied = std::min(size, v.size);
  std::memcpy(out, v.value, copied);
  if (returned != nullptr) *returned = copied;
  return 1;
}

void LmUpdateOptionCache(LmPort* port) {
  if (port == nullptr) return;
  OptionCache& c = Cache();
  std::lock_guard<std::mutex> g(c.lock);
  c.stamped = true;
  c.tick = GetTickCount();
  c.source = port;
  std::memcpy(c.sysName, port->sysName, sizeof c.sysName);
  // The port's name may fill its field, so the last byte is forced to NUL.
  c.sysName[sizeof c.sysName - 1] = 0;
  c.memoryKBytes = port->memoryKBytes;
  c.memoryMBytes = port->memoryMBytes;
  c.hardDisk = port->hardDisk;
  c.ramDisk = port->ramDisk;
  c.duplexModule = port->duplexModule;
  c.finisher = port->finisher;
  // Capped at five, so the records below cannot run past the array and the stored count agrees
  // with the records present.
  c.trayCount = std::min<DWORD>(port->trayCount, kMaxTrays);
  std::memset(c.trays, 0, sizeof c.trays);
  std::memcpy(c.trays, &c.trayCount, 4);
  // Record i starts at 4 + 32 * i, so the third tray begins at byte 68.
  for (DWORD i = 0; i < c.trayCount; ++i) std::memcpy(c.trays + 4 + i * kTrayRecordBytes, port->trays[i].words, kTrayRecordBytes);
}

void LmOptionCacheDrop(const LmPort* port) {
  OptionCache& c = Cache();
  std::lock_guard<std::mutex> g(c.lock);
  // When another port has updated the cache since, the values are that port's and stay.
  if (c.source != port) return;
  c.stamped = false;
  c.source = nullptr;
  c.trayCount = 0;
}

void LmQueryServiceTag(LmPort* port, void* out, DWORD size) {
  // A nonempty tag is what QueryTagAnswered takes for the reply, so the old one must go before the
  // query is sent.
  std::memset(port->serviceTag, 0, sizeof port->serviceTag);
  port->serviceTagStatus = kLmQueryUnavailable;
  if (out != nullptr && size != 0) std::memset(out, 0, std::min<DWORD>(size, sizeof port->serviceTag));
  if (port->values == nullptr || !(port->kind & LM_KIND_READBACK)) return;
  // While jobs are queued the printer is not asked, so that no query lands between their data; the
  // status becomes 1906.
  if (port->jobHead != nullptr) {
    port->serviceTagStatus = kLmQueryNoReply;
    return;
  }
  bool taken = false;
  // Failing to get the I/O mutex leaves the status at unavailable, as set above.
  if (!LmTakeIo(port, &taken)) return;
  LmHooks().refreshStatus(port);
  if (port->state & LM_NOT_RESPONDING) {
    port->serviceTagStatus = kLmQuerySilent;
  } else {
    const QuerySpec q{kServiceTagQuery, sizeof kServiceTagQuery - 1, &port->serviceTagStatus, QueryTagAnswered,
                      QueryCopyTag};
    QueryExchange(port, q, out, size);
  }
  LmReleaseIo(port, taken);
}

void LmQueryDisplayLang(LmPort* port, void* out, DWORD size) {
  // Zero means not answered yet, just as an empty string does for the service tag.
  port->displayLang = 0;
  port->displayLangStatus = kLmQueryUnavailable;
  if (port->values == nullptr || !(port->kind & LM_KIND_READBACK)) return;
  if (port->jobHead != nullptr) {
    port->displayLangStatus = kLmQueryNoReply;
    return;
  }
  bool taken = false;
  if (!LmTakeIo(port, &taken)) return;
  LmHooks().refreshStatus(port);
  if (port->state & LM_NOT_RESPONDING) {
    port->displayLangStatus = kLmQuerySilent;
  } else if (port->kind & LM_KIND_TCPIP) {
    LmGetDisplayLangSnmp(port);
  } else {
    const QuerySpec q{kDisplayLangQuery, sizeof kDisplayLangQuery - 1, &port->displayLangStatus, QueryLangAnswered,
                      QueryCopyLang};
    QueryExchange(port, q, out, size);
  }
  LmReleaseIo(port, taken);
}

int LmReadReply(LmPort* port, std::vector<uint8_t>* reply) {
  // A port without read-back has nothing to collect, which counts as success with the reply left
  // unchanged.
  if (!(port->kind & LM_KIND_READBACK)) return 1;
  bool opened = false;
  if (!LmOpenForReadBack(port, &opened)) return 0;
  const DWORD block = LmIsUsb(port) ? 1025 : 1024;
  std::vector<uint8_t> piece(block);
  for (;;) {
    DWORD got = 0;
    if (!LmLowerRead(port, piece.data(), block, &got) || got == 0) break;
    // The reported count is not relied on beyond the block, so the insert below stays inside
    // piece.
    got = std::min(got, block);
    // A reply longer than a held reply may be is not followed further: a
    // printer that never stops must not grow the spooler without bound.
    if (reply->size() + got > kLmHeldReplyCap) break;
    // The extra 4096 bytes save reallocations: a first piece of 1024 reserves 5120, which holds
    // five such pieces before the next growth.
    if (reply->capacity() < reply->size() + got) reply->reserve(reply->size() + got + kLmReplyGrowth);
    reply->insert(reply->end(), piece.begin(), piece.begin() + got);
  }
  if (opened) LmEndSession(port);
  return 1;
}

int LmQueryPjl(LmPort* port, const char* text, void* out, DWORD size, DWORD* copied) {
  *copied = 0;
  // The count was zeroed first, so each early exit reports an empty answer.
  if (port->values == nullptr || !(port->kind & LM_KIND_READBACK) || port->jobHead != nullptr) return 0;
  bool taken = false;
  if (!LmTakeIo(port, &taken)) return 0;
  LmHooks().refreshStatus(port);
  if (port->state & LM_NOT_RESPONDING) {
    LmReleaseIo(port, taken);
    return 0;
  }
  const DWORD length = static_cast<DWORD>(std::strlen(text));
  int result = 0;
  if (port->kind & LM_KIND_TCPIP) {
    char* host = LmGetPortHostAddress(port->portName);
    // Sized to the caller's buffer, so the received bytes always fit in out after the clamp below.
    std::vector<uint8_t> reply(size);
    DWORD got = 0;
    if (host != nullptr &&
        LmTcpSendReceive(host, reinterpret_cast<const uint8_t*>(text), length, reply.data(), size, &got)) {
      *copied = std::min(got, size);
      std::memcpy(out, reply.data(), *copied);
      result = 1;
    }
    LmFreeA(host);
  } else {
    bool opened = false;
    if (!(port->state & LM_LOWER_OPEN)) {
      if (!LmOpenSession(port)) {
        LmReleaseIo(port, taken);
        return 0;
      }
      opened = true;
    }
    LmDrainReplies(0, port);
    if (QueryWrite(port, text, length)) {
      // LmReadReply stops at the first read that brings nothing, so the printer gets 1000 ms to
      // begin its answer.
      Sleep(kLmPjlSettleMs);
      std::vector<uint8_t> reply;
      if (LmReadReply(port, &reply)) {
        *copied = std::min(static_cast<DWORD>(reply.size()), size);
        // Bytes beyond the caller's buffer are dropped. An empty reply still gives result 1, with
        // *copied at 0.
        if (*copied != 0) std::memcpy(out, reply.data(), *copied);
        result = 1;
      }
    }
    if (opened) LmEndSession(port);
  }
  LmReleaseIo(port, taken);
  return result;
}

BOOL LmGetPrinterDataFromPort(LmPort* port, DWORD controlId, const char16_t* valueName, const void* in, DWORD inSize,
                              void* out, DWORD outSize, DWORD* returned) {
  if (port == nullptr) return QueryFail(ERROR_INVALID_PARAMETER);
  // Tested before the value name, so an I/O-control request may come without a name; only the
  // named commands need one.
  if (controlId != 0) return QueryIoControl(port, controlId, valueName, in, inSize, out, outSize, returned);
  if (valueName == nullptr) return QueryFail(ERROR_INVALID_PARAMETER);
  return QueryCommand(port, valueName, out, outSize, returned);
}
