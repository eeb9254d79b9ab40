// Status-manager bindings: the model table and driver test, binding,
// unbinding and re-opening, and the notification thread of each binding.
#include "langmon/LM_Binding.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <string>

#include "langmon/LM_Hooks.h"
#include "langmon/LM_JobRecords.h"
#include "langmon/LM_Thread.h"
#include "langmon/LM_Util.h"
#include "langmon/LM_Values.h"
#include "platform/kernel/Kernel.h"
#include "platform/lasterror/LastError.h"
#include "platform/store/Printers.h"
#include "platform/store/Registry.h"

namespace {

// Ties a port to the status manager library, with one binding record per printer in a list on the
// port. LmManagerBind loads the library, opens a manager and starts a notification thread; a
// binding whose manager does not open stays listed, and LmManagerRebind tries it again. The thread
// waits on manager, printer and stop events, and either just ends or unbinds its own record. The
// port lock guards the list. LmManagerUnbind unlinks and signals stopEvent under that lock, so the
// thread takes it through LockOrStop and gives up once its binding is going.
const LmModelRow kModels[] = {
    {"Lumitone K2260N", 15, u"KOVAL QZ-T2260N", 15, {0, 2}},
    {"Lumitone K2260W", 15, u"KOVAL QZ-T2260W", 15, {0, 4}},
    {nullptr, 0, nullptr, 0, {0, 0}},
};

constexpr char16_t kPrintersKey[] = u"System\\CurrentControlSet\\control\\Print\\Printers\\";
constexpr char16_t kSuiteKey[] = u"SOFTWARE\\KOVAL_P2\\Status Monitor\\Printers\\";
constexpr char16_t kMakerPrefix[] = u"KOVAL ";
constexpr DWORD kDriverNameBytes = 512;
constexpr DWORD kPortBytes = 516;
constexpr DWORD kPrinterNameBytes = 520;
constexpr size_t kDeletedNameChars = 256;
constexpr size_t kJobEventNameChars = 260;
constexpr size_t kThreadStack = 16 * 1024;
constexpr DWORD kJoinMs = 30000;
constexpr DWORD kLockPollMs = 20;
constexpr DWORD kPortThreadPollMs = 500;
// Same order as the registered array in NotifyThread: the first name signals e.port, the last
// e.extStatus. A name added here needs its handle and a higher count there.
constexpr char kNotifyNames[] = "Port;PrinterName;TerminateManager;PrinterExtStatus";
constexpr char kStartStatusEvent[] = "Global\\GULMSDB:START_STATUS";

LmManagerBinding* Head(LmPort* port) { return static_cast<LmManagerBinding*>(port->bindings); }

// The limit counts code points, not UTF-16 units or bytes. A surrogate pair is joined and counts
// once: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, written as F0 9F 98 80. Looking
// ahead at c[1] reads the terminator at worst. Null text gives an empty string.
std::string Utf8(const char16_t* text, size_t limit) {
  std::string out;
  size_t n = 0;
  for (const char16_t* c = text; c != nullptr && *c != 0 && n < limit; ++c, ++n) {
    uint32_t cp = *c;
    if (cp >= 0xD800 && cp <= 0xDBFF && c[1] >= 0xDC00 && c[1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (c[1] - 0xDC00);
      ++c;
    }
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (cp >> 18));
      out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }
  return out;
}

// The printer's "Printer Driver" from its spooler key, or "".
std::u16string DriverName(const char16_t* printerName) {
  if (printerName == nullptr) return {};
  std::u16string path = kPrintersKey;
  // A registry key name cannot hold a backslash, so the spooler's key has commas instead: \\srv\lp
  // is looked up as ,,srv,lp.
  for (const char16_t* c = printerName; *c != 0; ++c) path += *c == u'\\' ? u',' : *c;
  HKEY key = 0;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return {};
  // Zeroed and one unit longer than the 256 the query may fill, so a value stored without its
  // terminator still ends. A longer value fails the query and counts as no driver.
  char16_t value[kDriverNameBytes / sizeof(char16_t) + 1] = {};
  DWORD type = 0, size = kDriverNameBytes;
  const LONG r = RegQueryValueExW(key, u"Printer Driver", nullptr, &type, reinterpret_cast<BYTE*>(value), &size);
  RegCloseKey(key);
  if (r != ERROR_SUCCESS || type != REG_SZ) return {};
  return std::u16string(value);
}

// The existence of the key is the whole answer; no value in it is read.
bool SuiteWatches(const std::u16string& driver) {
  if (driver.empty() || driver.size() > 512) return false;
  const std::u16string path = std::u16string(kSuiteKey) + driver + u"\\Status Variables";
  HKEY key = 0;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  RegCloseKey(key);
  return true;
}

template <typename Fn>
void Resolve(HMODULE module, const char* name, Fn* slot) {
  *slot = reinterpret_cast<Fn>(GetProcAddress(module, name));
}

void ResolveEntries(LmManagerBinding* b, int count) {
  HMODULE m = b->module;
  Resolve(m, "OpenManagerExW", &b->OpenManagerExW);
  Resolve(m, "CloseManager", &b->CloseManager);
  Resolve(m, "GetPrinterStatusA", &b->GetPrinterStatusA);
  Resolve(m, "GetPrinterStatusW", &b->GetPrinterStatusW);
  Resolve(m, "SetReqPrinterStatusEventA", &b->SetReqPrinterStatusEventA);
  Resolve(m, "ResSetPrinterStatus", &b->ResSetPrinterStatus);
  Resolve(m, "UpdatePrinterStatusA", &b->UpdatePrinterStatusA);
  Resolve(m, "SetNotificationEventA", &b->SetNotificationEventA);
  Resolve(m, "SetNotificationEventExA", &b->SetNotificationEventExA);
  Resolve(m, "KillNotificationEvent", &b->KillNotificationEvent);
  // LmManagerBind asks for 12 entries and LmManagerRebind for 10; with 10 the two callback slots
  // keep what they held.
  if (count < 12) return;
  Resolve(m, "SetNotificationCallbackExA", &b->SetNotificationCallbackExA);
  Resolve(m, "KillNotificationCallback", &b->KillNotificationCallback);
}

// After a failed load the module stays null, which is what makes LmManagerRebind try the load
// again.
bool LoadManager(LmManagerBinding* b, int entries) {
  b->module = LoadLibraryA(kLmManagerLibrary);
  if (b->module == nullptr) return false;
  ResolveEntries(b, entries);
  return true;
}

// Wide-text value of the manager ("Port", "PrinterName"); false when the
// read fails.
bool ReadWide(LmManagerBinding* b, const char16_t* name, DWORD bytes, std::u16string* out) {
  if (b->GetPrinterStatusW == nullptr || b->manager == 0) return false;
  // The extra zero unit ends the text even when the manager fills all the bytes it was offered;
  // the resize below then drops everything from the terminator on.
  std::u16string buffer(bytes / sizeof(char16_t) + 1, u'\0');
  DWORD needed = 0;
  if (b->GetPrinterStatusW(b->manager, name, &buffer[0], bytes, &needed) != 0) return false;
  buffer.resize(LmStrLenW(buffer.c_str()));
  *out = buffer;
  return true;
}

bool ReadWord(LmManagerBinding* b, const char* name, DWORD* out) {
  if (b->GetPrinterStatusA == nullptr || b->manager == 0) return false;
  DWORD needed = 0;
  *out = 0;
  return b->GetPrinterStatusA(b->manager, name, out, sizeof *out, &needed) == 0;
}

// Reads "Port" and "TerminateManager" and tells whether the binding may
// stay (a non-zero TerminateManager also sets the port's flag).
bool ManagerAcceptsPort(LmManagerBinding* b, LmPort* port) {
  std::u16string where;
  DWORD terminate = 0;
  // Both values are read before the verdict, so a terminate request reaches the port's flag even
  // when reading the port name fails.
  const bool readPort = ReadWide(b, u"Port", kPortBytes, &where);
  const bool readTerminate = ReadWord(b, "TerminateManager", &terminate);
  if (terminate != 0) port->state |= LM_TERMINATE_MANAGER;
  return readPort && readTerminate && terminate == 0 && LmManagerPortMatches(where.c_str(), port);
}

// Appends at the tail, so searches from the head meet the oldest binding first. The caller holds
// the port lock.
void Link(LmManagerBinding* b, LmPort* port) {
  LmManagerBinding** tail = reinterpret_cast<LmManagerBinding**>(&port->bindings);
  while (*tail != nullptr) tail = &(*tail)->next;
  *tail = b;
}

void FreeRecord(LmManagerBinding* b) {
  // The manager is closed before its library is unloaded, because CloseManager points into that
  // library.
  if (b->CloseManager != nullptr && b->manager != 0) b->CloseManager(b->manager);
  if (b->module != nullptr) FreeLibrary(b->module);
  LmFreeW(b->printerName);
  LmFree(b);
}

void SetPortStatusFromValues(LmPort* port, LmManagerBinding* b) {
  LmValueRow* row = LmFindValueEntry("PrinterStatus", static_cast<LmValueRow*>(port->values), port);
  LmSetPortStatusLocked(port, b, row != nullptr ? static_cast<const DWORD*>(row->value) : nullptr);
}

// The notification thread takes the port lock only this way: an unbinding
// on another thread may hold the lock while it waits for this thread to
// end, and it signals the stopEvent first.  False when the binding is
// being removed (the lock is then not held).
bool LockOrStop(LmPort* port, LmManagerBinding* b) {
  for (;;) {
    if (WaitForSingleObject(b->stopEvent, 0) == WAIT_OBJECT_0) return false;
    if (WaitForSingleObject(port->lock.mutex, kLockPollMs) == WAIT_OBJECT_0) {
      // The mutex was taken here and not through LmLock, so the entry is counted by hand before
      // LmUnlock can be used.
      ++port->lockEntryCount;
      // The stop may have been signalled while this thread waited for the mutex. LmManagerUnbind
      // signals it under the lock, so once this second check passes, the binding stays linked
      // until the lock is left.
      if (WaitForSingleObject(b->stopEvent, 0) == WAIT_OBJECT_0) {
        LmUnlock(port);
        return false;
      }
      return true;
    }
  }
}

// Allocated by LmManagerStartThread and freed by the thread as soon as it has copied both
// pointers; the starter frees it only when no thread was created.
struct ThreadStart {
  LmPort* port;
  LmManagerBinding* binding;
};

struct NotifyEvents {
  HANDLE port = 0, printerName = 0, terminate = 0, extStatus = 0;
  HANDLE deleted = 0, startStatus = 0, job = 0;
  // Handles are zeroed once closed, so a partly filled set can be closed too. There is no
  // destructor: each way out of NotifyThread has to call this.
  void Close() {
    for (HANDLE* h : {&port, &printerName, &terminate, &extStatus, &deleted, &startStatus, &job}) {
      if (*h != 0) CloseHandle(*h);
      *h = 0;
    }
  }
};

// The name is built from the printer's name, so the event has to be replaced when the printer is
// renamed. If an event of that name exists, CreateEventA opens it.
HANDLE DeletedEvent(const char16_t* printer) {
  const std::string name = "GULMPWD:DEL_PRN:" + Utf8(printer, kDeletedNameChars);
  return CreateEventA(nullptr, FALSE_, FALSE_, name.c_str());
}

// An event that already exists keeps the reset kind its creator gave it. The loop therefore resets
// these events by hand after serving them; a manual-reset one would otherwise wake it again at
// once.
HANDLE OpenOrCreate(const std::string& name) {
  HANDLE h = OpenEventA(EVENT_MODIFY_STATE | SYNCHRONIZE, FALSE_, name.c_str());
  return h != 0 ? h : CreateEventA(nullptr, FALSE_, FALSE_, name.c_str());
}

// What to do after one wake of the wait.
enum class Next { Wait, Unbind, End };

// Follows up a job event while the port itself is idle. Only whether the queue can be listed
// matters: the job records are freed unread, and an empty queue, for which the first call already
// succeeds, counts as listed.
void ServeJobEvent(LmPort* port, LmManagerBinding* b) {
  if (port->state & (LM_DOC_STARTED | LM_THREAD_ACTIVE)) return;
  if (b->printer == 0) return;
  DWORD needed = 0, returned = 0;
  bool listed = EnumJobsW(b->printer, 0, 0xFFFFFFFF, 1, nullptr, 0, &needed, &returned) != 0;
  if (!listed && GetLastError() == ERROR_INSUFFICIENT_BUFFER && needed != 0) {
    auto* jobs = static_cast<BYTE*>(LmAlloc(needed));
    listed = jobs != nullptr && EnumJobsW(b->printer, 0, 0xFFFFFFFF, 1, jobs, needed, &needed, &returned);
    LmFree(jobs);
  }
  if (!listed) return;
  const bool share = (port->kind & LM_KIND_SHARE) != 0;
  if (!share && WaitForSingleObject(port->ioMutex, kLmIoWaitMs) != WAIT_OBJECT_0) return;
  // Checked again because a document may have started during the wait for the I/O mutex.
  if (!(port->state & (LM_DOC_STARTED | LM_THREAD_ACTIVE))) {
    LmHooks().refreshStatus(port);
    // A printer in an error state gets its status followed while jobs wait.
    if (port->lastPortStatusSeverity == 1 && !port->watchRunning) LmStartJobWatch(port);
  }
  if (!share) ReleaseMutex(port->ioMutex);
}

DWORD NotifyThread(void* parameter) {
  auto* start = static_cast<ThreadStart*>(parameter);
  LmPort* port = start->port;
  LmManagerBinding* b = start->binding;
  LmFree(start);
  if (port->kind & LM_KIND_SHARE) return 0;
  if (b->SetNotificationEventExA == nullptr || b->GetPrinterStatusA == nullptr || b->KillNotificationEvent == nullptr)
    return 0;
  NotifyEvents e;
  e.port = CreateEventA(nullptr, FALSE_, FALSE_, nullptr);
  e.printerName = CreateEventA(nullptr, FALSE_, FALSE_, nullptr);
  e.terminate = CreateEventA(nullptr, FALSE_, FALSE_, nullptr);
  e.extStatus = CreateEventA(nullptr, FALSE_, FALSE_, nullptr);
  e.deleted = DeletedEvent(b->printerName);
  e.startStatus = OpenOrCreate(kStartStatusEvent);
  e.job = OpenOrCreate("Global\\PWDJOBEVENT:" + Utf8(b->printerName, kJobEventNameChars));
  // The loop needs the whole set. If one event is missing the thread ends without unbinding, and
  // the record stays in the port's list.
  if (!e.port || !e.printerName || !e.terminate || !e.extStatus || !e.deleted || !e.startStatus || !e.job) {
    e.Close();
    return 0;
  }
  HANDLE notification = 0;
  const HANDLE registered[4] = {e.port, e.printerName, e.terminate, e.extStatus};
  if (b->SetNotificationEventExA(b->manager, 4, kNotifyNames, registered, &notification) != 0) {
    if (notification != 0) b->KillNotificationEvent(b->manager, notification);
    e.Close();
    return 0;
  }

  DWORD waitResult = WAIT_FAILED;
  Next next = Next::Wait;
  {
    // A change made before the registration signals nothing. The values are therefore read once
    // now, and the matching event is set by hand where one differs, so that the loop handles it in
    // its usual case. A failed read goes straight to unbinding.
    std::u16string where, name;
    DWORD terminate = 0;
    if (!ReadWide(b, u"Port", kPortBytes, &where)) {
      next = Next::Unbind;
    } else {
      if (!LmManagerPortMatches(where.c_str(), port)) SetEvent(e.port);
      if (!ReadWide(b, u"PrinterName", kPrinterNameBytes, &name)) {
        next = Next::Unbind;
      } else {
        if (b->printerName == nullptr || name != b->printerName) SetEvent(e.printerName);
        if (!ReadWord(b, "TerminateManager", &terminate)) {
          next = Next::Unbind;
        } else if (terminate != 0) {
          port->state |= LM_TERMINATE_MANAGER;
          SetEvent(e.terminate);
        }
      }
    }
  }
  while (next == Next::Wait) {
    // The positions are the case numbers below and must change together. When several events are
    // signalled the lowest index is reported, so the port's stop comes first and the binding's own
    // stop last; cases that need the lock still notice the latter through LockOrStop.
    const HANDLE handles[9] = {port->stopEvent, e.port,  e.printerName, e.terminate,  e.deleted,
                               e.startStatus,   e.job,   e.extStatus,   b->stopEvent};
    waitResult = WaitForMultipleObjects(9, handles, FALSE_, INFINITE);
    switch (waitResult) {
      case WAIT_OBJECT_0 + 1: {
        std::u16string where;
        if (!ReadWide(b, u"Port", kPortBytes, &where)) {
          next = Next::Unbind;
          break;
        }
        // The port status is mapped through the port's binding list.
        if (!LockOrStop(port, b)) {
          next = Next::End;
          break;
        }
        LmSetPortStatusLocked(port, b, nullptr);
        LmUnlock(port);
        if (!LmManagerPortMatches(where.c_str(), port)) next = Next::Unbind;
        break;
      }
      case WAIT_OBJECT_0 + 2: {
        std::u16string name;
        if (!ReadWide(b, u"PrinterName", kPrinterNameBytes, &name)) {
          next = Next::Unbind;
          break;
        }
        // An empty name is no rename, and neither is the name the binding already has.
        if (name.empty() || (b->printerName != nullptr && name == b->printerName)) break;
        if (!LockOrStop(port, b)) {
          next = Next::End;
          break;
        }
        // Swapped under the lock because LmManagerRebind reads the name under it. If the copy
        // fails, the old name stays.
        char16_t* renamed = LmStrDupW(name.c_str());
        if (renamed != nullptr) {
          LmFreeW(b->printerName);
          b->printerName = renamed;
        }
        LmUnlock(port);
        // The old event belongs to the old name; kept, it would miss the deletion of the renamed
        // printer.
        CloseHandle(e.deleted);
        e.deleted = DeletedEvent(b->printerName);
        if (e.deleted == 0) next = Next::Unbind;
        break;
      }
      case WAIT_OBJECT_0 + 3:
        // While this flag is set, LmManagerBind refuses new bindings and LmManagerRebind stops;
        // the PrinterExtStatus event clears it.
        port->state |= LM_TERMINATE_MANAGER;
        next = Next::Unbind;
        break;
      case WAIT_OBJECT_0 + 4:
        next = Next::Unbind;
        break;
      case WAIT_OBJECT_0 + 5:
        // The suite starts anew: this manager handle is stale.  Deliveries
        // use it under the port lock, so it is closed under the lock.
        if (!LockOrStop(port, b)) {
          next = Next::End;
          break;
        }
        if (b->CloseManager != nullptr && b->manager != 0) b->CloseManager(b->manager);
        // Zero keeps the exit below from using the closed handle to end the notification, and
        // FreeRecord from closing it a second time.
        b->manager = 0;
        LmUnlock(port);
        ResetEvent(e.startStatus);
        next = Next::Unbind;
        break;
      case WAIT_OBJECT_0 + 6:
        ServeJobEvent(port, b);
        ResetEvent(e.job);
        break;
      case WAIT_OBJECT_0 + 7:
        port->state &= ~LM_TERMINATE_MANAGER;
        LmHooks().getPrinterData(port, 0, u"Wake Up", nullptr, 0, nullptr, 0, nullptr);
        break;
      case WAIT_OBJECT_0 + 8:
        next = Next::End;
        break;
      case WAIT_OBJECT_0:
        // The port closes: its closing removes the bindings.
        next = Next::End;
        break;
      default:
        next = Next::Unbind;
        break;
    }
  }
  // Here the binding belongs to whoever signalled the stop: the thread closes only its own events
  // and leaves the record alone.
  if (next == Next::End) {
    e.Close();
    return 1;
  }
  // The unbinding exit.
  if (!LockOrStop(port, b)) {
    e.Close();
    return 1;
  }
  // The registration ends before the events it signals are closed, and only while the manager
  // handle is still open.
  if (waitResult != WAIT_OBJECT_0 && b->manager != 0 && notification != 0)
    b->KillNotificationEvent(b->manager, notification);
  // Worked out before Close, which zeroes e.job.
  const bool stopPortThread = e.job != 0 && !port->watchRunning;
  e.Close();
  // The port thread takes the port lock as it ends: it is waited for with
  // the lock left.
  LmUnlock(port);
  if (stopPortThread && port->threadWake != 0) {
    port->state &= ~LM_THREAD_RUN;
    if (port->threadWake != 0) SetEvent(port->threadWake);
    // The port thread counts as ended when threadWake is zero. Waiting on the binding's stopEvent
    // doubles as the pause between looks, so a removal from another thread ends the wait early.
    // After 60 rounds of 500 ms the unbinding goes ahead anyway.
    for (DWORD waited = 0; port->threadWake != 0 && waited < kJoinMs; waited += kPortThreadPollMs) {
      if (WaitForSingleObject(b->stopEvent, kPortThreadPollMs) == WAIT_OBJECT_0) return 1;
    }
  }
  if (!LockOrStop(port, b)) return 1;
  // Frees the record this thread was started for, so b must not be touched afterwards. The lock is
  // entered a second time inside, which the mutex allows its owner.
  LmManagerUnbind(b, port);
  LmUnlock(port);
  return 1;
}

}  // namespace

const LmModelRow* LmModelTable() { return kModels; }

const LmModelRow* LmDriverModelRow(const char16_t* printerName) {
  const std::u16string driver = DriverName(printerName);
  if (driver.empty()) return nullptr;
  // The row with a null model ends the table.
  for (const LmModelRow* r = kModels; r->model != nullptr; ++r)
    if (LmStrEqualIW(driver.c_str(), r->driver)) return r;
  return nullptr;
}

// Leaves modelVersion as it was when the printer's driver is not in the table.
void LmReadDriverModel(const char16_t* printerName, LmPort* port) {
  const LmModelRow* r = LmDriverModelRow(printerName);
  if (r != nullptr) LmVersionCopy(port->modelVersion, r->version[0], r->version[1]);
}

bool LmUsesStatusManager(const char16_t* printerName) {
  const std::u16string driver = DriverName(printerName);
  if (driver.empty()) return false;
  if (SuiteWatches(driver)) return true;
  // The suite may list the driver without the maker's prefix: for KOVAL QZ-T2260N the key of
  // QZ-T2260N is tried second. A name that is nothing but the prefix is refused.
  const std::u16string prefix = kMakerPrefix;
  return driver.size() > prefix.size() && LmStrEqualIW(driver.c_str(), prefix.c_str(), prefix.size()) &&
         SuiteWatches(driver.substr(prefix.size()));
}

// An empty or null value matches any port. The length test refuses a longer value that merely
// begins with the port's name: for port USB001, USB0012 has 7 characters against 6 and fails.
bool LmManagerPortMatches(const char16_t* value, const LmPort* port) {
  if (value == nullptr || *value == 0) return true;
  const size_t n = LmStrLenW(port->portName);
  return LmStrLenW(value) <= n && LmStrEqualIW(value, port->portName, n);
}

// Compares exactly, case included, and takes no lock. The caller should hold the port lock while
// it uses the result, since an unbinding frees the record.
LmManagerBinding* LmManagerFindByPrinter(const char16_t* printerName, LmPort* port) {
  if (printerName == nullptr || port == nullptr) return nullptr;
  for (LmManagerBinding* b = Head(port); b != nullptr; b = b->next)
    if (b->printerName != nullptr && std::u16string(b->printerName) == printerName) return b;
  return nullptr;
}

LmManagerBinding* LmManagerFindByThread(DWORD threadId, LmPort* port) {
  if (port == nullptr) return nullptr;
  for (LmManagerBinding* b = Head(port); b != nullptr; b = b->next)
    if (b->threadId == threadId) return b;
  return nullptr;
}

int LmIsDriverPrinter(const char16_t* printerName, LmManagerBinding* binding) {
  const LmModelRow* r = LmDriverModelRow(printerName);
  if (r == nullptr) return 0;
  LmVersionCopy(binding->version, r->version[0], r->version[1]);
  return 1;
}

void LmManagerOpenPrinter(LmManagerBinding* b) {
  // Manual reset, so one signal lets through every waiter, including those that come later. After
  // a failed open they find printer 0.
  b->readyEvent = CreateEventA(nullptr, TRUE_, FALSE_, nullptr);
  if (!OpenPrinterW(b->printerName, &b->printer, nullptr)) b->printer = 0;
  // Waiters have no time limit: the event is set whatever the open gave.
  if (b->readyEvent != 0) SetEvent(b->readyEvent);
}

int LmManagerStartThread(LmPort* port, LmManagerBinding* b) {
  auto* start = static_cast<ThreadStart*>(LmAlloc(sizeof(ThreadStart)));
  if (start == nullptr) return 0;
  start->port = port;
  start->binding = b;
  DWORD id = 0;
  // Created suspended so that threadId and thread are stored before it runs. LmManagerUnbind
  // compares threadId to recognise the binding's own thread; unset, the thread could wait for its
  // own end.
  HANDLE t = CreateThread(nullptr, kThreadStack, NotifyThread, start, CREATE_SUSPENDED, &id);
  if (t == 0) {
    LmFree(start);
    return 0;
  }
  b->threadId = id;
  b->thread = t;
  ResumeThread(t);
  return 1;
}

// The steps after a manager was opened and accepted this port.
static void Keep(LmManagerBinding* b, LmPort* port, int pushValues) {
  if (pushValues) LmPushValuesToBinding(port, b);
  // Manual reset, because the signal is looked at repeatedly, by the loop's wait and by
  // LockOrStop, and the first look must not use it up. It has to exist before the thread starts;
  // without it no thread is started.
  b->stopEvent = CreateEventA(nullptr, TRUE_, FALSE_, nullptr);
  if (b->stopEvent != 0) LmManagerStartThread(port, b);
  b->started = 0;
  SetPortStatusFromValues(port, b);
}

// Returns null for a share, a port told to terminate, a driver outside the model table, or a
// manager that refuses the port. A library or manager that does not open is no failure: the
// binding is returned with manager 0.
LmManagerBinding* LmManagerBind(const char16_t* printerName, LmPort* port, int pushValues) {
  if (printerName == nullptr || port == nullptr) return nullptr;
  if ((port->kind & LM_KIND_SHARE) || (port->state & LM_TERMINATE_MANAGER)) return nullptr;
  auto* b = static_cast<LmManagerBinding*>(LmAlloc(sizeof(LmManagerBinding)));
  if (b == nullptr) return nullptr;
  if (!LmIsDriverPrinter(printerName, b)) {
    LmFree(b);
    return nullptr;
  }
  b->printerName = LmStrDupW(printerName);
  if (b->printerName == nullptr) {
    LmFree(b);
    return nullptr;
  }
  if (LmUsesStatusManager(printerName)) LoadManager(b, 12);
  LmLock(port);
  HANDLE manager = 0;
  if (b->OpenManagerExW == nullptr || b->OpenManagerExW(printerName, kLmManagerDevice, 1, &manager) != 0 ||
      manager == 0) {
    // Without a manager the binding gets its printer handle but no thread and no pushed values;
    // LmManagerRebind adds those once a manager opens.
    Link(b, port);
    LmManagerOpenPrinter(b);
    LmUnlock(port);
    return b;
  }
  b->manager = manager;
  if (!ManagerAcceptsPort(b, port)) {
    LmUnlock(port);
    FreeRecord(b);
    return nullptr;
  }
  Link(b, port);
  LmManagerOpenPrinter(b);
  Keep(b, port, pushValues);
  LmUnlock(port);
  return b;
}

// The record is looked up by address before it is read, so a binding that another thread has
// already removed gives 0 instead of a second free. Once it was found the result is 1, even if its
// thread did not end in time.
int LmManagerUnbind(LmManagerBinding* b, LmPort* port) {
  if (b == nullptr || port == nullptr) return 0;
  LmLock(port);
  LmManagerBinding** link = reinterpret_cast<LmManagerBinding**>(&port->bindings);
  while (*link != nullptr && *link != b) link = &(*link)->next;
  if (*link == nullptr) {
    LmUnlock(port);
    return 0;
  }
  *link = b->next;
  // The port's other pointers to the record are cleared under the same lock that unlinks it, so
  // nobody who takes the lock later can reach it.
  if (port->currentBinding == b) port->currentBinding = nullptr;
  if (port->watchBinding == b) port->watchBinding = nullptr;
  // Records keep their job but lose the binding that goes now.
  for (auto* r = static_cast<LmJobRecord*>(port->jobHead); r != nullptr; r = r->next)
    if (r->binding == b) r->binding = nullptr;
  // Signalled while the lock is held, and before the wait below: a caller such as LmManagerRebind
  // may still hold the lock during that wait, and the signal is what stops the thread from waiting
  // for it.
  if (b->stopEvent != 0) SetEvent(b->stopEvent);
  LmUnlock(port);
  if (b->thread != 0) {
    // A thread removing its own binding skips the wait, which could only run out.
    if (b->threadId != GetCurrentThreadId() && WaitForSingleObject(b->thread, kJoinMs) != WAIT_OBJECT_0) {
      // A thread that does not end may still read the binding: it is left
      // to it rather than freed under it.
      return 1;
    }
    CloseHandle(b->thread);
  }
  LmSetPortStatusLocked(port, b, nullptr);
  if (b->readyEvent != 0) CloseHandle(b->readyEvent);
  if (b->stopEvent != 0) CloseHandle(b->stopEvent);
  if (b->printer != 0) ClosePrinter(b->printer);
  FreeRecord(b);
  return 1;
}

void LmManagerUnbindAll(LmPort* port) {
  // The head is read afresh each round because the list can change while the lock is left.
  // LmManagerUnbind unlinks the record even when its thread does not end, so the loop moves on.
  for (;;) {
    LmLock(port);
    LmManagerBinding* b = Head(port);
    LmUnlock(port);
    if (b == nullptr) return;
    LmManagerUnbind(b, port);
  }
}

// The handle stays the binding's property and is closed when the binding is removed; the caller
// must not close it. 0 when there is no current binding.
HANDLE LmCurrentBindingPrinter(LmPort* port) {
  LmLock(port);
  auto* b = static_cast<LmManagerBinding*>(port->currentBinding);
  const HANDLE printer = b != nullptr ? b->printer : 0;
  LmUnlock(port);
  return printer;
}

// Bindings still without a manager count too.
bool LmHasBindings(LmPort* port) {
  LmLock(port);
  const bool any = port->bindings != nullptr;
  LmUnlock(port);
  return any;
}

// Gives each binding without a manager another try. The result is 0 only for a null port or a
// share, and says nothing about how many managers opened.
int LmManagerRebind(LmPort* port) {
  if (port == nullptr || (port->kind & LM_KIND_SHARE)) return 0;
  LmLock(port);
  LmManagerBinding* b = Head(port);
  // The flag is tested every round because ManagerAcceptsPort may set it, which leaves the
  // remaining bindings untried.
  while (b != nullptr && !(port->state & LM_TERMINATE_MANAGER)) {
    // Fetched first, since the record may be freed in this round. The lock held throughout keeps
    // the next one in place.
    LmManagerBinding* next = b->next;
    if (b->manager != 0) {
      b = next;
      continue;
    }
    // A library loaded by an earlier try is used again; otherwise the suite is asked anew, as it
    // may have been installed since.
    if (b->module == nullptr) {
      if (!LmUsesStatusManager(b->printerName) || !LoadManager(b, 10)) {
        b = next;
        continue;
      }
    }
    HANDLE manager = 0;
    if (b->OpenManagerExW != nullptr && b->GetPrinterStatusA != nullptr &&
        b->OpenManagerExW(b->printerName, kLmManagerDevice, 1, &manager) == 0 && manager != 0) {
      b->manager = manager;
      // Both derivations come before Keep, which pushes the port's values to the newly opened
      // manager.
      LmDeriveErrorValues(port, 0);
      LmDeriveDisplayValues(port, 0);
      if (!ManagerAcceptsPort(b, port)) {
        LmManagerUnbind(b, port);
      } else if (b->thread == 0 || WaitForSingleObject(b->thread, 0) == WAIT_OBJECT_0) {
        // Only an absent or ended thread is replaced. One that still runs is waiting on this
        // stopEvent, which must not be closed under it. The old handles go first because Keep
        // stores new ones in the same fields.
        if (b->thread != 0) CloseHandle(b->thread);
        b->thread = 0;
        if (b->stopEvent != 0) CloseHandle(b->stopEvent);
        b->stopEvent = 0;
        Keep(b, port, 1);
      }
    }
    b = next;
  }
  LmUnlock(port);
  return 1;
}
