// Refresh requests, the reset of job-time values, draining and re-binding.
#include "langmon/LM_Rebind.h"

#include <algorithm>
#include <cstring>

#include "langmon/LM_Hooks.h"
#include "langmon/LM_JobRecords.h"
#include "langmon/LM_Reply.h"
#include "langmon/LM_Snmp.h"
#include "langmon/LM_Util.h"
#include "langmon/LM_Values.h"
#include "langmon/LM_Write.h"
#include "platform/lasterror/LastError.h"
#include "platform/spoolhost/SpoolHost.h"
#include "platform/store/Printers.h"
#include "platform/store/Registry.h"

namespace {

// Carries out status refresh requests and keeps a port's manager bindings in step with the
// installed printers. A refresh re-binds first, reads from the named printer's binding which
// values are wanted, and turns those names into group bits that decide what the printer is asked.
// It then takes the port's I/O mutex, runs the refresh hook and, for some groups, drains old
// input, sends one PJL request and reads the replies back. The binding list and the value table
// are changed under LmLock, while the I/O mutex covers the talk with the printer. The reset of
// job-time values comes last and depends on statusRefreshFlag, which has to be set before it.
constexpr char kRebindUel[] = "\x1B%-12345X";
constexpr char16_t kRebindSuiteKey[] = u"SOFTWARE\\KOVAL_P2\\Status Monitor\\Printers";
constexpr DWORD kRebindSuiteNameChars = 512;

// A missing name matches nothing, not even another missing name.
bool RebindSamePort(const char16_t* a, const char16_t* b) {
  return a != nullptr && b != nullptr && LmStrLenW(a) == LmStrLenW(b) && LmStrEqualIW(a, b);
}

// Printer names of the form \\server\share are connections to other
// machines, never printers on this port.
bool RebindIsConnection(const char16_t* name) {
  if (name == nullptr || name[0] != u'\\' || name[1] != u'\\') return false;
  int more = 0;
  // Counts the backslashes after the leading pair. "\\server\share" gives 1 and is a connection;
  // "\\server" gives 0 and "\\a\b\c" gives 2, so neither is.
  for (const char16_t* c = name + 2; *c != 0; ++c) more += *c == u'\\';
  return more == 1;
}

bool RebindPrinterInfo(const char16_t* name, std::vector<uint8_t>* info) {
  HANDLE printer = 0;
  if (!OpenPrinterW(name, &printer, nullptr)) return false;
  DWORD need = 0;
  // This call has no buffer and serves to learn the size. The block filled by the second call
  // holds the structure and also the texts its pointers refer to, so those pointers stay good only
  // as long as this block lives; the vector may be moved, but the pointers in a copy would still
  // refer to the first block.
  GetPrinterW(printer, 2, nullptr, 0, &need);
  info->assign(need, 0);
  const bool ok = need != 0 && GetPrinterW(printer, 2, info->data(), need, &need);
  ClosePrinter(printer);
  return ok;
}

// An empty result stands for a null name, a printer that cannot be opened and a driver without a
// monitor alike. The name is copied into a string because the buffer it lies in ends with this
// function.
std::u16string RebindMonitorNameOf(const char16_t* name) {
  HANDLE printer = 0;
  if (name == nullptr || !OpenPrinterW(name, &printer, nullptr)) return {};
  DWORD need = 0;
  GetPrinterDriverW(printer, nullptr, 3, nullptr, 0, &need);
  std::vector<uint8_t> buf(need);
  std::u16string monitor;
  if (need != 0 && GetPrinterDriverW(printer, nullptr, 3, buf.data(), need, &need)) {
    const auto* d = reinterpret_cast<const DRIVER_INFO_3W*>(buf.data());
    if (d->pMonitorName != nullptr) monitor = d->pMonitorName;
  }
  ClosePrinter(printer);
  return monitor;
}

const PRINTER_INFO_2W* RebindInfo2(const std::vector<uint8_t>& info) {
  return reinterpret_cast<const PRINTER_INFO_2W*>(info.data());
}

// Reads the block without looking at its size, so call it only after RebindPrinterInfo has
// returned true. The port is compared again here because the printer may have been moved to
// another port since it was listed.
bool RebindUsable(const std::vector<uint8_t>& info, const LmPort* port) {
  const PRINTER_INFO_2W* p = RebindInfo2(info);
  return RebindSamePort(p->pPortName, port->portName) && p->pDriverName != nullptr && *p->pDriverName != 0 &&
         p->pPrintProcessor != nullptr && *p->pPrintProcessor != 0;
}

}  // namespace

bool LmTakeIo(LmPort* port, bool* taken) {
  *taken = false;
  if (port->kind & LM_KIND_SHARE) return true;
  if (WaitForSingleObject(port->ioMutex, kLmIoWaitMs) != WAIT_OBJECT_0) return false;
  *taken = true;
  return true;
}

// Does nothing when taken is false, so a caller can release on every way out without asking
// whether the port is a share.
void LmReleaseIo(LmPort* port, bool taken) {
  if (taken) ReleaseMutex(port->ioMutex);
}

std::vector<std::u16string> LmReadStatusVariables() {
  std::vector<std::u16string> list;
  HKEY root = 0;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kRebindSuiteKey, 0, KEY_READ, &root) != ERROR_SUCCESS) return list;
  for (DWORD i = 0;; ++i) {
    char16_t name[kRebindSuiteNameChars + 1];
    // Set again on each turn, because the call replaces it with the length of the name it found.
    DWORD chars = kRebindSuiteNameChars + 1;
    const LONG r = RegEnumKeyExW(root, i, name, &chars, nullptr, nullptr, nullptr, nullptr);
    if (r == ERROR_MORE_DATA) continue;  // longer than a driver name can be
    if (r != ERROR_SUCCESS) break;
    const std::u16string sub = std::u16string(name, chars) + u"\\Status Variables";
    HKEY key = 0;
    // The key is opened just to learn that it exists; a driver without it is left out of the list.
    if (RegOpenKeyExW(root, sub.c_str(), 0, KEY_READ, &key) == ERROR_SUCCESS) {
      RegCloseKey(key);
      list.emplace_back(name, chars);
    }
  }
  RegCloseKey(root);
  return list;
}

bool LmEnumPortPrinters(LmPort* port, std::vector<LmPortPrinter>* list) {
  list->clear();
  DWORD need = 0, count = 0;
  EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 5, nullptr, 0, &need, &count);
  std::vector<uint8_t> buf(need);
  if (need != 0 && !EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 5, buf.data(), need, &need, &count)) count = 0;
  if (need == 0) count = 0;
  // The name is copied under the lock, because LmRebindManagers frees and replaces it. The spooler
  // calls that follow then work on the copy and do not hold the lock.
  LmLock(port);
  const std::u16string current = port->printerName != nullptr ? port->printerName : u"";
  LmUnlock(port);
  // This monitor name is what the other printers must match. Without a current printer, or when
  // its driver names no monitor, the model version picks it: {0, 2} gives the N name and any other
  // version the W name.
  std::u16string monitor = RebindMonitorNameOf(current.empty() ? nullptr : current.c_str());
  if (monitor.empty())
    monitor = port->modelVersion[0] == 0 && port->modelVersion[1] == 2 ? kLmMonitorNameN : kLmMonitorNameW;

  // The current printer goes in first and is not compared by monitor, since the monitor name came
  // from it where it had one. LmRebindManagers relies on the port and driver checks made here: if
  // they fail, the current printer is missing from the list and its binding is dropped.
  if (!current.empty()) {
    LmPortPrinter p{current, {}, 0};
    if (RebindPrinterInfo(current.c_str(), &p.info) && RebindUsable(p.info, port)) {
      p.attributes = RebindInfo2(p.info)->Attributes;
      list->push_back(std::move(p));
    }
  }
  const auto* printers = reinterpret_cast<const PRINTER_INFO_5W*>(buf.data());
  for (DWORD i = 0; i < count; ++i) {
    const char16_t* name = printers[i].pPrinterName;
    // The current printer is passed over even if it was found unusable above, so it cannot come in
    // a second time.
    if (name == nullptr || RebindIsConnection(name) || (!current.empty() && LmStrEqualIW(name, current.c_str())))
      continue;
    if (!RebindSamePort(printers[i].pPortName, port->portName)) continue;
    LmPortPrinter p{name, {}, 0};
    if (!RebindPrinterInfo(name, &p.info) || !RebindUsable(p.info, port)) continue;
    if (RebindMonitorNameOf(name) != monitor) continue;
    p.attributes = RebindInfo2(p.info)->Attributes;
    list->push_back(std::move(p));
  }
  return true;
}

// Works by mark and sweep: each listed printer gets its binding found or made and marked
// LM_BINDING_SEEN, then bindings without the mark are unbound and the marks are cleared for the
// next run. An empty printer list therefore unbinds everything.
int LmRebindManagers(LmPort* port) {
  if (port == nullptr) return 1;
  std::vector<LmPortPrinter> printers;
  LmEnumPortPrinters(port, &printers);
  LmLock(port);
  for (const LmPortPrinter& p : printers) {
    const bool bidi = (p.attributes & PRINTER_ATTRIBUTE_ENABLE_BIDI) != 0;
    LmManagerBinding* b = LmManagerFindByPrinter(p.name.c_str(), port);
    if (b == nullptr) b = LmManagerBind(p.name.c_str(), port, bidi ? 1 : 0);
    if (b == nullptr) continue;
    if (bidi) {
      b->flags &= ~LM_BINDING_BIDI_OFF;
    } else {
      b->flags |= LM_BINDING_BIDI_OFF;
    }
    b->flags |= LM_BINDING_SEEN;
  }
  // The search starts again at the head after each unbind, since b and its next pointer must not
  // be used afterwards. The loop ends because LmManagerUnbind takes b off the list.
  for (;;) {
    auto* b = static_cast<LmManagerBinding*>(port->bindings);
    while (b != nullptr && (b->flags & LM_BINDING_SEEN)) b = b->next;
    if (b == nullptr) break;
    LmManagerUnbind(b, port);
  }
  for (auto* b = static_cast<LmManagerBinding*>(port->bindings); b != nullptr; b = b->next) b->flags &= ~LM_BINDING_SEEN;
  // When the port's printer has no binding left, the first binding takes its place. The new name
  // is duplicated before the old one is freed, so a failed allocation leaves name and
  // currentBinding as they were.
  auto* first = static_cast<LmManagerBinding*>(port->bindings);
  if (first != nullptr && first->printerName != nullptr &&
      (port->printerName == nullptr || LmManagerFindByPrinter(port->printerName, port) == nullptr)) {
    char16_t* name = LmStrDupW(first->printerName);
    if (name != nullptr) {
      LmFreeW(port->printerName);
      port->printerName = name;
      port->currentBinding = first;
    }
  }
  LmUnlock(port);
  return 1;
}

// Splits a list such as "PrinterStatus;PageCount" at the semicolons and joins the refresh groups
// of the rows found: groups 0x1 and 0x8 give 0x9. Empty and unknown names are passed over, and 0
// means there is nothing to refresh. No dirty flag is set here.
DWORD LmMarkNamedValuesDirty(const char* text, LmManagerBinding* binding, LmPort* port) {
  if (text == nullptr || port == nullptr) return 0;
  DWORD groups = 0;
  LmLock(port);
  auto* table = static_cast<LmValueRow*>(port->values);
  const char* at = text;
  while (*at != 0) {
    const char* end = std::strchr(at, ';');
    const std::string name(at, end != nullptr ? static_cast<size_t>(end - at) : std::strlen(at));
    if (!name.empty() && table != nullptr) {
      LmValueRow* row = LmFindValueEntryForNode(name.c_str(), table, binding, port);
      if (row != nullptr) {
        // While a document is started these two rows are moved to the job group, and the change
        // stays in the row after this call.
        if ((name == "PrinterQueue" || name == "PrintingJobInfo2") && (port->state & LM_DOC_STARTED))
          row->refreshGroups = LM_GROUP_JOB;
        groups |= row->refreshGroups;
      }
    }
    if (end == nullptr) break;
    at = end + 1;
  }
  LmUnlock(port);
  return groups;
}

int LmDrainReplies(int pause, LmPort* port) {
  bool opened = false;
  // A session is opened only if none is open, and only a session opened here is closed again, so a
  // caller's own session outlives the drain.
  if (!(port->state & LM_LOWER_OPEN)) {
    if (!LmOpenSession(port)) return 0;
    opened = true;
  }
  const DWORD block = LmIsUsb(port) ? 1025 : 1024;
  auto* buf = static_cast<uint8_t*>(LmAlloc(block));
  if (buf == nullptr) {
    if (opened) LmEndSession(port);
    return 0;
  }
  for (;;) {
    DWORD total = 0;
    for (;;) {
      if (pause) Sleep(kLmDrainPauseMs);
      DWORD got = 0;
      if (!LmLowerRead(port, buf, block, &got)) got = 0;
      if (got == 0) break;
      total += got;
    }
    // A pass ends at the first empty or failed read. If it took in more than 4500 bytes, more may
    // be on its way, so the drain waits 4 seconds and starts another pass: 4500 bytes end it, 4501
    // do not.
    if (total <= kLmDrainMuchBytes) break;
    Sleep(kLmDrainSettleMs);
  }
  LmFree(buf);
  if (opened) LmEndSession(port);
  return 1;
}

void LmResetPortValues(LmPort* port) {
  constexpr DWORD kCleared = LM_DOC_STARTED | LM_HEADER_SENT | LM_HEADER_PHASE | LM_RECOGNISED | LM_CANCEL_REQUESTED |
                             LM_NOT_RESPONDING | LM_NEWLY_RECOGNISED | LM_JOB_REPLY_FINISHED | LM_VALUES_CLEARED |
                             LM_DISCARD | LM_JOB_DELETED;
  port->state &= ~kCleared;
  port->ejectCount = 0;
  port->jobEndCounter = 0;
  port->pageProgress = 0;
  LmDeriveErrorValues(port, 1);
  LmInitJobStatus(port);
  LmDeriveDisplayValues(port, 1);
  LmLock(port);
  LmFreeA(port->replyTail);
  port->replyTail = nullptr;
  LmReplyState* st = LmReplyStateOf(port);
  if (st != nullptr) LmResetPrintingJobInfo(port, st, 1);
  LmJobRecordDropAll(port);
  LmJobValueQueueFree(port);
  // With statusRefreshFlag set the bindings keep the status they show; LmRefreshCommand sets the
  // flag before this call for that reason. Otherwise each binding is given a null status.
  if (!port->statusRefreshFlag)
    for (auto* b = static_cast<LmManagerBinding*>(port->bindings); b != nullptr; b = b->next)
      LmSetPortStatusLocked(port, b, nullptr);
  LmUnlock(port);
  port->jobInProgress = 0;
}

LmManagerBinding* LmReadableBinding(const char16_t* printerName, LmPort* port) {
  LmManagerBinding* b = LmManagerFindByPrinter(printerName, port);
  return b != nullptr && b->GetPrinterStatusA != nullptr && b->manager != 0 ? b : nullptr;
}

bool LmReadManagerValue(LmManagerBinding* b, const char* name, std::vector<uint8_t>* bytes) {
  if (b == nullptr || b->GetPrinterStatusA == nullptr || b->manager == 0) return false;
  DWORD needed = 0;
  const int r = b->GetPrinterStatusA(b->manager, name, nullptr, 0, &needed);
  if (r != kLmManagerMoreData1 && r != kLmManagerMoreData2 && needed == 0) return false;
  // Whatever the first call answered, a size of 0 means there is no value to read.
  if (needed == 0) return false;
  bytes->assign(size_t{needed} + 1, 0);  // a terminator after the text
  DWORD got = 0;
  if (b->GetPrinterStatusA(b->manager, name, bytes->data(), needed, &got) != 0) return false;
  // The spare byte is cut off again: with needed 20, a got of 15 leaves 15 bytes and a got of 0
  // leaves 20. A caller that wants text has to append a terminator, as LmRefreshCommand does.
  bytes->resize(std::min<size_t>(needed, got != 0 ? got : needed));
  return true;
}

int LmPrinterStatusChecks(LmPort* port, LmManagerBinding* b) {
  LmLock(port);
  LmValueRow* row = LmFindValueEntry("PrinterStatus", static_cast<LmValueRow*>(port->values), port);
  DWORD w[3] = {};
  const bool have = row != nullptr && row->value != nullptr;
  if (have) std::memcpy(w, row->value, sizeof w);
  LmUnlock(port);
  if (!have) return kLmCmdRefused;
  // The order decides which code wins when several apply. 0x100 is the same bit as the 256 that a
  // refresh stores when the port below gives no answer, so a silent printer is reported here
  // before version or job are looked at.
  if (w[1] & 0x100) return kLmCmdOtherStatusWord;
  if (b != nullptr && !LmVersionInRange(b->version[0], b->version[1], port->version[0], port->version[1]))
    return kLmCmdOtherGeneration;
  if (w[2] & LM_STATUS_JOB_ACTIVE) return kLmCmdBusy;
  return kLmCmdDone;
}

int LmRefreshCommand(const char16_t* printerName, LmPort* port) {
  if (port != nullptr) port->statusRefreshFlag = 0;
  if (printerName == nullptr || port == nullptr || port->values == nullptr) return kLmCmdRefused;
  LmRebindManagers(port);
  LmManagerRebind(port);
  if (!(port->kind & LM_KIND_READBACK)) return kLmCmdRefused;

  LmLock(port);
  LmManagerBinding* b = LmReadableBinding(printerName, port);
  std::vector<uint8_t> wanted;
  const bool read = LmReadManagerValue(b, "RefreshStatus", &wanted);
  LmUnlock(port);
  if (!read) return kLmCmdRefused;
  wanted.push_back(0);
  const DWORD groups = LmMarkNamedValuesDirty(reinterpret_cast<const char*>(wanted.data()), b, port);
  if (groups == 0) return kLmCmdRefused;

  // A status or job request without the options group is refused while the port's thread is
  // active: groups 0x1 are refused then, 0x5 are not. A job in any form refuses every request.
  auto refused = [port, groups] {
    return ((groups & (LM_GROUP_STATUS | LM_GROUP_JOB)) && !(groups & LM_GROUP_OPTIONS) &&
            (port->state & LM_THREAD_ACTIVE)) ||
           port->jobHead != nullptr || (port->state & LM_DOC_STARTED) || port->jobInProgress;
  };
  if (refused()) return kLmCmdRefused;
  bool taken = false;
  if (!LmTakeIo(port, &taken)) return kLmCmdBusy;
  // Tested again because the wait for the mutex can last up to 30 seconds, and a job may have
  // begun meanwhile.
  if (port->jobHead != nullptr || (port->state & LM_DOC_STARTED) || port->jobInProgress) {
    LmReleaseIo(port, taken);
    return kLmCmdRefused;
  }
  LmHooks().refreshStatus(port);
  // Network ports end here: the language comes by SNMP, and neither the PJL request nor the reset
  // below is made.
  if (port->kind & LM_KIND_TCPIP) {
    LmGetDisplayLangSnmp(port);
    LmReleaseIo(port, taken);
    return kLmCmdDone;
  }

  int answer = kLmCmdDone;
  if (groups & (LM_GROUP_INFO_STATUS | LM_GROUP_SERVICE_TAG | LM_GROUP_DISPLAY_LANG)) {
    LmLock(port);
    b = LmReadableBinding(printerName, port);
    answer = LmPrinterStatusChecks(port, b);
    if (b == nullptr && answer == kLmCmdDone) answer = kLmCmdRefused;  // unbound meanwhile
    LmUnlock(port);
    if (answer == kLmCmdDone) {
      bool opened = false;
      if (!(port->state & LM_LOWER_OPEN)) opened = LmOpenSession(port) != 0;
      // Old replies are read away first, so that the reads below are left with the answers to this
      // request.
      LmDrainReplies(0, port);
      std::string request = kRebindUel;
      if (groups & LM_GROUP_DISPLAY_LANG) request += "@PJL DINQUIRE LANG\r\n";
      if (groups & LM_GROUP_INFO_STATUS) request += "@PJL INFO STATUS\r\n";
      if (groups & LM_GROUP_SERVICE_TAG) request += "@PJL INFO SERVICETAG\r\n";
      request += kRebindUel;
      // Has to be set before the reading: the service tag and language handlers put their values
      // into the table only while this flag is set.
      port->statusRefreshFlag = 1;
      DWORD written = 0;
      LmWriteToPrinter(port, reinterpret_cast<const uint8_t*>(request.data()), static_cast<DWORD>(request.size()),
                       &written, FALSE_, FALSE_);
      // A short write is answered as busy without reading. After a full one there are five reads
      // with four pauses of 300 ms, 1200 ms of waiting in all.
      if (written == request.size()) {
        for (int i = 0; i < kLmRefreshReads; ++i) {
          LmReadBack(port, TRUE_);
          if (i + 1 < kLmRefreshReads) Sleep(kLmRefreshReadPauseMs);
        }
      } else {
        answer = kLmCmdBusy;
      }
      if (opened) LmEndSession(port);
    }
  } else if (groups & LM_GROUP_JOB) {
    LmLock(port);
    LmValueRow* row = LmFindValueEntry("PrinterStatus", static_cast<LmValueRow*>(port->values), port);
    DWORD w[3] = {};
    if (row != nullptr && row->value != nullptr) std::memcpy(w, row->value, sizeof w);
    LmUnlock(port);
    answer = (w[1] & 0x100) ? kLmCmdOtherStatusWord : kLmCmdDone;
  }
  // Left out while the thread is active, because the reset clears state that thread may be using.
  // It runs after a refused or busy answer too.
  if (!(port->state & LM_THREAD_ACTIVE)) {
    if (groups & LM_GROUP_STATUS) port->statusRefreshFlag = 1;
    LmResetPortValues(port);
  }
  LmReleaseIo(port, taken);
  return answer;
}
