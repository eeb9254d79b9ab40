// The status-value table, its flush to the status manager by delivery kind,
// the first delivery to a new binding, and the spooler's port status.
#include "langmon/LM_Values.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>

#include "langmon/LM_JobRecords.h"
#include "langmon/LM_Util.h"
#include "platform/kernel/Kernel.h"
#include "platform/lasterror/LastError.h"

namespace {

// In both words of a row's version mask this means every version, and the lookup then accepts the
// row without comparing masks.
constexpr DWORD kAll = 0xFFFFFFFF;
// Held as a DWORD and cast back to int where it is returned, so the callers see -19.
constexpr DWORD kNotUsable = static_cast<DWORD>(-19);
// Waited before a start that is also the end of its job, and again before the next queued value,
// so the manager gets the two messages apart. LmFlushValues holds the port lock during these
// waits.
constexpr DWORD kJobPauseMs = 150;

// Builds a template row without a value. Its arguments are the name, the size in bytes or
// kLmListValue, the size of a list element, the delivery kind, the groups and the flags.
#define LM_ROW(name, size, element, kind, groups, flags) \
  { name, {kAll, kAll}, nullptr, size, element, kind, 0, 0, groups, flags }
// The same with a narrower second version word. A row fits when either word shares a bit with the
// version, so 0xFFFFFFF0 matters only when the first version word is 0: {0, 0x4} misses the row
// and {0, 0x10} finds it.
#define LM_ROW_V(name, v1, size, element, kind, groups, flags) \
  { name, {kAll, v1}, nullptr, size, element, kind, 0, 0, groups, flags }

// The pattern each port's table is copied from. LmFlushValues walks a table from top to bottom, so
// the order here is also the order of delivery. The walks stop at the row with a null name, which
// must therefore stay last.
const LmValueRow kTemplate[kLmValueRows + 1] = {
    LM_ROW("ErrPeriodicChange", 4, 0, 1, 0x0, 3),
    LM_ROW("ErrConsumables", 4, 0, 1, 0x0, 3),
    LM_ROW("TonerRemain", 4, 0, 1, 0x1, 3),
    LM_ROW("DrumRemain", 4, 0, 1, 0x1, 3),
    LM_ROW("CRURemain", 4, 0, 1, 0x1, 3),
    LM_ROW("ErrBinError", 4, 0, 1, 0x0, 3),
    LM_ROW("ErrHWError", 4, 0, 1, 0x2, 3),
    LM_ROW("ErrHWErrorDetail", 4, 0, 1, 0x2, 3),
    LM_ROW("ErrSupplies", 4, 0, 1, 0x0, 3),
    LM_ROW("ErrSupplies2", 4, 0, 1, 0x0, 3),
    LM_ROW("ErrPaperJam", 4, 0, 1, 0x0, 3),
    LM_ROW("ErrJamZone", 4, 0, 1, 0x0, 3),
    LM_ROW("ErrPaperSizeError", 4, 0, 1, 0x0, 3),
    LM_ROW("ErrNoPaper2", 8, 0, 1, 0x0, 3),
    LM_ROW("ErrCoverOpen", 4, 0, 1, 0x1, 3),
    LM_ROW("PowerSaveEnd", 4, 0, 1, 0x2, 3),
    LM_ROW("CurrentFeeder", 4, 0, 1, 0x2, 3),
    LM_ROW("PrinterBinConfig", kLmListValue, 12, 1, 0x2, 3),
    LM_ROW("PrinterExtConfig", 4, 0, 1, 0x1, 3),
    LM_ROW("PrinterStatus", 12, 0, 8, 0x1, 3),
    LM_ROW("FWStatus", 4, 0, 8, 0x1, 3),
    LM_ROW("PrinterDisplay2", 260, 0, 1, 0x8, 3),
    LM_ROW("PrinterDisplay", 132, 0, 1, 0x8, 3),
    LM_ROW("ServiceTag", 32, 0, 9, 0x10, 3),
    LM_ROW("DisplayLang", 4, 0, 9, 0x20, 3),
    LM_ROW("PrinterExtStatus", 4, 0, 1, 0x1, 3),
    LM_ROW("PrinterManufacturer", 32, 0, 1, 0x2, 3),
    LM_ROW("PrinterModel", 64, 0, 1, 0x2, 3),
    LM_ROW("JobStatus", 4, 0, 6, 0x0, 3),
    LM_ROW("SendingJobInfo", 292, 0, 2, 0x0, 0),
    LM_ROW("PrintingJobInfo2", 320, 0, 2, 0x0, 0),
    LM_ROW("PrinterQueue", 4, 0, 5, 0x0, 0),
    LM_ROW("PrinterOptConfig", kLmListValue, 8, 9, 0x2, 3),
    LM_ROW("PrinterMemory", 4, 0, 9, 0x2, 3),
    LM_ROW("EmulationInfo", kLmListValue, 4, 9, 0x2, 3),
    LM_ROW("PageCount", 4, 0, 9, 0x0, 3),
    LM_ROW("PrinterName", 0, 0, 0, 0x0, 0),
    LM_ROW("Port", 0, 0, 0, 0x0, 0),
    LM_ROW("OppPowerSaveTime", 4, 0, 9, 0x4, 3),
    LM_ROW_V("OppPowerSaveTime2", 0xFFFFFFF0, 4, 0, 9, 0x4, 3),
    LM_ROW("OppPaperType", 4, 0, 9, 0x4, 3),
    LM_ROW("OppPaperType1", 4, 0, 9, 0x4, 3),
    LM_ROW("OppPaperType2", 4, 0, 9, 0x4, 3),
    LM_ROW("OppPaperType3", 4, 0, 9, 0x4, 3),
    LM_ROW("OppPaperType4", 4, 0, 9, 0x4, 3),
    LM_ROW_V("OppPaperType5", 0xFFFFFFF0, 4, 0, 9, 0x4, 3),
    LM_ROW("OppIntrayMTDir", 4, 0, 9, 0x4, 3),
    LM_ROW("OppPaperSort", 4, 0, 9, 0x4, 3),
    LM_ROW("OppOuttray", 4, 0, 9, 0x4, 3),
    LM_ROW("SpooledFileInfo", 300, 0, 6, 0x0, 3),
    LM_ROW("CurrentStatus", 0, 0, 0, 0x1, 0),
    LM_ROW("PrinterStatusEx", 0, 0, 0, 0x1, 0),
    LM_ROW("PortEx", 0, 0, 0, 0x1, 0),
    LM_ROW("IconState", 4, 0, 1, 0x2, 3),
    {nullptr, {0, 0}, nullptr, 0, 0, 0, 0, 0, 0, 0},
};

#undef LM_ROW
#undef LM_ROW_V

// Words of PrinterStatus per row: word, bit, printer-status bit, port status, severity.
struct PortStatusEntry {
  // Index of the PrinterStatus word, 0 to 2, that bit is tested in.
  int word;
  DWORD bit, printerStatus, portStatus, severity;
};

constexpr DWORD UI = PRINTER_STATUS_USER_INTERVENTION;
constexpr DWORD PUI = PORT_STATUS_USER_INTERVENTION;
constexpr DWORD ERR = PORT_STATUS_TYPE_ERROR;
constexpr DWORD WARN = PORT_STATUS_TYPE_WARNING;
constexpr DWORD INFO = PORT_STATUS_TYPE_INFO;

// The order carries meaning. LmMapPortStatus takes the port status of the first row that matches,
// while LmSetPortStatusLocked combines the printer-status bits of all matching rows. With 0x8000
// and 0x10000 both set in word 2, the port reports an open door, because that row comes first, but
// the printer status shows both the door and the paper jam.
constexpr PortStatusEntry kPortStatusEntries[kLmPortStatusRows] = {
    {1, 0x100, UI, 0, 0},
    {1, 0x200, PRINTER_STATUS_NOT_AVAILABLE, 0, 0},
    {1, 0x80, UI, PUI, ERR},
    {2, 0x20, PRINTER_STATUS_INITIALIZING, 0, 0},
    {0, 0x80, UI, PUI, ERR},
    {2, 0x8000, PRINTER_STATUS_DOOR_OPEN, PORT_STATUS_DOOR_OPEN, ERR},
    {2, 0x2000, UI, PUI, ERR},
    {0, 0x8000, UI, PUI, ERR},
    {1, 0x80000000, UI, PUI, ERR},
    {1, 0x1000000, UI, PUI, ERR},
    {1, 0x4, UI, PUI, ERR},
    {2, 0x10000, PRINTER_STATUS_PAPER_JAM, PORT_STATUS_PAPER_JAM, ERR},
    {2, 0x1000000, PRINTER_STATUS_OUTPUT_BIN_FULL, PUI, ERR},
    {0, 0x8, UI, PUI, ERR},
    {1, 0x8, PRINTER_STATUS_PAPER_PROBLEM, PORT_STATUS_PAPER_PROBLEM, ERR},
    {1, 0x10, UI, PUI, ERR},
    {2, 0x4000, PRINTER_STATUS_NO_TONER, PORT_STATUS_NO_TONER, WARN},
    {2, 0x40000, PRINTER_STATUS_PAPER_PROBLEM, PORT_STATUS_PAPER_PROBLEM, ERR},
    {2, 0x80000, UI, PUI, WARN},
    {2, 0x100000, PRINTER_STATUS_OUT_OF_MEMORY, PORT_STATUS_OUT_OF_MEMORY, ERR},
    {0, 0x1000, UI, PUI, ERR},
    {2, 0x200000, PRINTER_STATUS_OUT_OF_MEMORY, PORT_STATUS_OUT_OF_MEMORY, ERR},
    {2, 0x400000, PRINTER_STATUS_OUT_OF_MEMORY, PORT_STATUS_OUT_OF_MEMORY, ERR},
    {0, 0x2000, UI, PUI, ERR},
    {2, 0x40000000, PRINTER_STATUS_PAPER_OUT, PORT_STATUS_PAPER_OUT, ERR},
    {2, 0x800000, PRINTER_STATUS_PAPER_OUT, PORT_STATUS_PAPER_OUT, ERR},
    {2, 0x4000000, PRINTER_STATUS_PAPER_PROBLEM, PORT_STATUS_PAPER_PROBLEM, ERR},
    {0, 0x10, UI, PUI, ERR},
    {0, 0x20, UI, PUI, ERR},
    {0, 0x100, UI, PUI, WARN},
    {2, 0x8000000, UI, PUI, ERR},
    {2, 0x20000, PRINTER_STATUS_TONER_LOW, PORT_STATUS_TONER_LOW, WARN},
    {1, 0x40000000, UI, PORT_STATUS_OFFLINE, ERR},
    {2, 0x80000, UI, PUI, WARN},
    {1, 0x200000, UI, PUI, WARN},
    {0, 0x200, UI, PUI, WARN},
    {0, 0x4000, UI, PUI, WARN},
    {2, 0x1000, PRINTER_STATUS_OFFLINE, PORT_STATUS_OFFLINE, ERR},
    {2, 0x100, 0, 0, 0},
    {2, 0x8000000, PRINTER_STATUS_BUSY, 0, 0},
    {2, 0x10000000, PRINTER_STATUS_BUSY, 0, 0},
    {2, 0x200, PRINTER_STATUS_BUSY, 0, 0},
    {2, 0x10, PRINTER_STATUS_WARMING_UP, PORT_STATUS_WARMING_UP, INFO},
    {1, 0x8000, PRINTER_STATUS_WARMING_UP, PORT_STATUS_WARMING_UP, INFO},
    {2, 0x8, PRINTER_STATUS_PRINTING, 0, 0},
    {1, 0x4000, UI, PUI, WARN},
    {2, 0x2, PRINTER_STATUS_TONER_LOW, PORT_STATUS_TONER_LOW, WARN},
    {1, 0x800000, UI, PUI, WARN},
    {1, 0x1000000, 0, 0, WARN},
    {1, 0x20000, UI, PUI, WARN},
    {2, 0x800, UI, PUI, WARN},
    {2, 0x4, 0, 0, 0},
    {2, 0x40, 0, 0, 0},
    {2, 0x1, 0, 0, 0},
    {1, 0x10000, 0, 0, 0},
};

// Expands each entry into a row with three mask words, of which only the chosen one is filled. The
// additional last row stays all zero, and that is where the loops over the table end.
struct PortStatusTable {
  LmPortStatusRow rows[kLmPortStatusRows + 1];
  PortStatusTable() : rows{} {
    for (size_t i = 0; i < kLmPortStatusRows; ++i) {
      const PortStatusEntry& s = kPortStatusEntries[i];
      rows[i].mask[s.word] = s.bit;
      rows[i].printerStatus = s.printerStatus;
      rows[i].portStatus = s.portStatus;
      rows[i].severity = s.severity;
    }
  }
};

const PortStatusTable kPortStatus;

LmValueRow* Table(LmPort* port) { return static_cast<LmValueRow*>(port->values); }
LmManagerBinding* Bindings(LmPort* port) { return static_cast<LmManagerBinding*>(port->bindings); }

// A closed binding is not a failure: deliveries pass it over or count it as having accepted, so it
// does not keep a row dirty.
bool Closed(const LmManagerBinding* b) { return (b->flags & LM_BINDING_BIDI_OFF) != 0; }
bool Usable(const LmManagerBinding* b) { return b != nullptr && b->manager != 0 && b->UpdatePrinterStatusA != nullptr; }

// One delivery to one binding: 0 accepted (a closed binding accepts
// without a call), -19 for a binding that cannot take it, else the
// manager's answer.
int Send(LmManagerBinding* b, const char* name, const void* bytes, DWORD size) {
  if (b == nullptr) return -1;
  if (Closed(b)) return 0;
  if (!Usable(b)) return static_cast<int>(kNotUsable);
  return b->UpdatePrinterStatusA(b->manager, name, bytes, size);
}

bool PortMatches(const LmManagerBinding* b, const LmPort* port) {
  return LmVersionInRange(b->version[0], b->version[1], port->version[0], port->version[1]);
}

// Value blocks are plain bytes, so words are copied out rather than read through a cast pointer,
// which keeps alignment and aliasing out of the matter.
DWORD Word(const void* block, size_t offset) {
  DWORD w = 0;
  std::memcpy(&w, static_cast<const uint8_t*>(block) + offset, sizeof w);
  return w;
}

void SetWord(void* block, size_t offset, DWORD w) { std::memcpy(static_cast<uint8_t*>(block) + offset, &w, sizeof w); }

// The PrinterStatus sent to a binding whose version does not match the port's. Its middle word
// 0x200 is the bit that the table above turns into PRINTER_STATUS_NOT_AVAILABLE.
constexpr DWORD kNotAvailable[3] = {0, 0x200, 0};
// Tested in the second status word, at offset 4. When one of these bits is set, the status goes to
// every open binding as it is, whatever its version.
constexpr DWORD kAnyGenerationBits = 0x11F00;

// The first unusable binding ends the round, while a refusal lets the others still have their
// turn. Either way the result is false and the row stays dirty, so a later flush sends the value
// again, also to bindings that already took it. Without bindings the result is true.
bool DeliverToAll(LmPort* port, LmValueRow* row, const void* bytes, DWORD size) {
  bool ok = true;
  for (LmManagerBinding* b = Bindings(port); b != nullptr; b = b->next) {
    if (Closed(b)) continue;
    if (!Usable(b)) return false;
    if (Send(b, row->name, bytes, size) != 0) ok = false;
  }
  return ok;
}

// Bindings of another version are not left out: they get the fixed not-available status, unless
// the value carries one of the any-generation bits.
bool DeliverVersionChecked(LmPort* port, LmValueRow* row, const void* bytes, DWORD size) {
  const bool anyGeneration = size >= 8 && (Word(bytes, 4) & kAnyGenerationBits) != 0;
  bool ok = true;
  for (LmManagerBinding* b = Bindings(port); b != nullptr; b = b->next) {
    if (Closed(b)) continue;
    if (!Usable(b)) return false;
    const bool mine = anyGeneration || PortMatches(b, port);
    const int r = mine ? Send(b, row->name, bytes, size) : Send(b, row->name, kNotAvailable, sizeof kNotAvailable);
    if (r != 0) ok = false;
  }
  return ok;
}

bool DeliverVersionCheckedAll(LmPort* port, LmValueRow* row, const void* bytes, DWORD size) {
  bool ok = true;
  for (LmManagerBinding* b = Bindings(port); b != nullptr; b = b->next) {
    // The version test comes first, so a binding of another version is skipped even when it is
    // unusable and cannot hold up the delivery.
    if (!PortMatches(b, port) || Closed(b)) continue;
    if (!Usable(b)) return false;
    if (Send(b, row->name, bytes, size) != 0) ok = false;
  }
  return ok;
}

bool DeliverToOne(LmManagerBinding* b, LmValueRow* row, const void* bytes, DWORD size) {
  if (b == nullptr) return false;
  if (Closed(b)) return true;
  return Usable(b) && Send(b, row->name, bytes, size) == 0;
}

// Reaches the bindings through the job records, and several jobs may share one binding. served
// marks a binding that accepted the value, so three jobs on one binding cause one call. A refused
// call is not marked and is tried again at the binding's next job.
bool DeliverToQueuedJobs(LmPort* port, LmValueRow* row, const void* bytes, DWORD size) {
  bool ok = true;
  for (auto* r = static_cast<LmJobRecord*>(port->jobHead); r != nullptr; r = r->next) {
    LmManagerBinding* b = r->binding;
    if (b == nullptr) {
      // A job without a binding keeps the row dirty, and the value is tried again at the next
      // flush.
      ok = false;
      continue;
    }
    if (b->served) continue;
    const int result = Send(b, row->name, bytes, size);
    if (result == 0) {
      b->served = 1;
    } else {
      ok = false;
    }
  }
  // The marks hold for one round only; left set, they would suppress the next delivery.
  for (LmManagerBinding* b = Bindings(port); b != nullptr; b = b->next) b->served = 0;
  return ok;
}

// Sends the records of the jobs ahead of target: each one with its job's
// id, then with id 0, and releases it, so the manager sees every earlier
// job end before the target's start.
void SettleEarlierJobs(LmPort* port, LmValueRow* row, LmJobRecord* target, DWORD size) {
  // One zeroed block of the row's size serves every message; only its job id word changes between
  // them.
  auto* zero = static_cast<uint8_t*>(LmAlloc(size));
  if (zero == nullptr) return;
  const bool ended = (row->flags & LM_VALUE_JOB_ENDED) != 0;
  LmManagerBinding* last = nullptr;
  bool first = true;
  while (port->jobHead != nullptr && port->jobHead != target) {
    auto* r = static_cast<LmJobRecord*>(port->jobHead);
    LmManagerBinding* b = r->binding;
    if (b != nullptr && (Usable(b) || Closed(b))) {
      // Only the record at the head can have its start skipped: either it was delivered before, or
      // the value at hand already carries the end. The message with id 0 follows in both cases.
      const bool skip = first && ((r->flags & LM_JOB_START_DELIVERED) || ended);
      SetWord(zero, kLmJobIdOffset, r->jobId);
      const bool accepted = skip || Send(b, row->name, zero, size) == 0;
      if (accepted) {
        SetWord(zero, kLmJobIdOffset, 0);
        Send(b, row->name, zero, size);
      }
      last = b;
    }
    first = false;
    // The record is gone after this, so its binding was read beforehand. A record without a usable
    // or closed binding is removed without any message.
    LmJobRecordPop(port);
  }
  // When the value also ends the target job, the binding served last is told the target's id
  // first, since the value itself goes out with id 0.
  if (ended && last != nullptr) {
    SetWord(zero, kLmJobIdOffset, target->jobId);
    Send(last, row->name, zero, size);
  }
  LmFree(zero);
}

void ClearPageProgress(LmPort* port) { std::memset(port->pageProgressArea, 0, sizeof port->pageProgressArea); }

// The per-job delivery of SendingJobInfo and PrintingJobInfo2: to the
// binding of the job the value names.  True once the job's record was
// found, whatever the manager answered.
bool DeliverToJobBinding(LmPort* port, LmValueRow* row) {
  const DWORD size = LmValueSize(row);
  // The value must be long enough to hold the job id that is read from it next.
  if (size < kLmJobIdOffset + 4) return false;
  auto* bytes = static_cast<uint8_t*>(row->value);
  const DWORD jobId = Word(bytes, kLmJobIdOffset);
  LmJobRecord* rec = nullptr;
  for (auto* r = static_cast<LmJobRecord*>(port->jobHead); r != nullptr; r = r->next)
    if (r->jobId == jobId) {
      rec = r;
      break;
    }
  if (rec == nullptr) return false;
  const bool started = (row->flags & LM_VALUE_JOB_STARTED) != 0;
  const bool ended = (row->flags & LM_VALUE_JOB_ENDED) != 0;
  // With jobs 5, 6 and 7 queued and a start for 7, jobs 5 and 6 are settled and removed first,
  // which leaves 7 at the head.
  if (started && rec != port->jobHead) SettleEarlierJobs(port, row, rec, size);
  LmManagerBinding* b = rec->binding;
  const bool hasPage = size >= kLmPageOffset + 4;
  if (ended) {
    // The end of a job is announced as job id 0. The real id was saved in jobId above, because the
    // record still has to be found with it below.
    SetWord(bytes, kLmJobIdOffset, 0);
    if (started && hasPage) SetWord(bytes, kLmPageOffset, 0);
  }
  int result = -1;
  if (b != nullptr && (Usable(b) || Closed(b))) {
    if (started) {
      if (ended) {
        Sleep(kJobPauseMs);
      } else if (!hasPage || Word(bytes, kLmPageOffset) == 0) {
        ClearPageProgress(port);
      }
    }
    result = Send(b, row->name, bytes, size);
  } else if (b != nullptr) {
    result = static_cast<int>(kNotUsable);
  }
  // Set even when the manager refused. SettleEarlierJobs reads it to avoid announcing this job's
  // start a second time.
  if (started) rec->flags |= LM_JOB_START_DELIVERED;
  if (!ended) return true;
  row->flags &= ~LM_VALUE_JOB_ENDED;
  // An end without a start in the same value clears just its own flag; the job record and the
  // queued values stay.
  if (!started) return true;
  row->flags &= ~(LM_VALUE_JOB_STARTED | LM_VALUE_JOB_ENDED);
  // The job finished: the parser's next queued value for this row follows.
  auto* q = static_cast<LmJobValueQueue*>(port->jobValueQueue);
  if (q != nullptr && q->head != nullptr) {
    LmJobValueEntry* head = q->head;
    // The head entry belongs to the job that just finished. If another follows, it moves up and
    // its copy becomes the row's value; the entry itself stays at the head until its own job ends.
    if (head->next != nullptr) {
      q->head = head->next;
      LmFree(head->value);
      LmFree(head);
      LmJobValueEntry* e = q->head;
      void* copy = LmAlloc(size);
      if (copy != nullptr) {
        // An entry shorter than the row leaves zeros behind it, and a longer one is cut to the
        // row's size.
        std::memcpy(copy, e->value, e->size < size ? e->size : size);
        LmFree(row->value);
        row->value = copy;
        row->flags = (row->flags & ~(LM_VALUE_JOB_STARTED | LM_VALUE_JOB_ENDED)) |
                     (e->flags & (LM_VALUE_JOB_STARTED | LM_VALUE_JOB_ENDED));
        // The next value is sent at once only when the manager accepted the end of the previous
        // job, and after a pause with the page progress cleared.
        if (result == 0) {
          Sleep(kJobPauseMs);
          ClearPageProgress(port);
          Send(b, row->name, copy, size);
        }
      }
    } else {
      q->head = nullptr;
      LmFree(head->value);
      LmFree(head);
      LmFree(row->value);
      // Set to null because LmFlushValues frees the value of a row without LM_VALUE_KEEP once this
      // method returns true; the block must not be freed twice.
      row->value = nullptr;
      row->flags &= ~(LM_VALUE_JOB_STARTED | LM_VALUE_JOB_ENDED);
      row->dirty = 0;
    }
  }
  // The record is removed only when the finished job is at the head, so the order of the other
  // jobs is untouched.
  if (port->jobHead != nullptr && static_cast<LmJobRecord*>(port->jobHead)->jobId == jobId) {
    LmJobRecordPop(port);
    // A USB port may have recorded one job more than once.
    if (LmIsUsb(port))
      while (port->jobHead != nullptr && static_cast<LmJobRecord*>(port->jobHead)->jobId == jobId) LmJobRecordPop(port);
    // The snapshot is taken when the last job record has gone.
    if (port->jobHead == nullptr) LmSnapshotPrinterStatus(port, 0);
  }
  return true;
}

}  // namespace

const LmValueRow* LmValueTemplate() { return kTemplate; }

// A plain byte copy is enough because no template row holds a value; each table then owns the
// blocks its rows get. Null when memory runs out.
LmValueRow* LmValueTableCopy() {
  auto* table = static_cast<LmValueRow*>(LmAlloc(sizeof kTemplate));
  if (table != nullptr) std::memcpy(table, kTemplate, sizeof kTemplate);
  return table;
}

void LmValueTableFree(LmValueRow* table) {
  if (table == nullptr) return;
  for (LmValueRow* r = table; r->name != nullptr; ++r) LmFree(r->value);
  LmFree(table);
}

// Versions are sets of bits, and one shared bit in either word is a match: {0x3, 0} and {0x2, 0}
// share 0x2. LmVersionCompare answers another question and is true when the pairs differ.
bool LmVersionInRange(DWORD a0, DWORD a1, DWORD b0, DWORD b1) { return (a0 & b0) != 0 || (a1 & b1) != 0; }
bool LmVersionCompare(DWORD a0, DWORD a1, DWORD b0, DWORD b1) { return a0 != b0 || a1 != b1; }
void LmVersionCopy(DWORD* pair, DWORD w0, DWORD w1) {
  pair[0] = w0;
  pair[1] = w1;
}

// The version comes from the binding when there is one, otherwise from the port. A row with the
// right name but a mask that does not fit is passed over and the search goes on, so rows of one
// name with different masks can stand side by side.
LmValueRow* LmFindValueEntryForNode(const char* name, LmValueRow* table, const LmManagerBinding* binding,
                                    const LmPort* port) {
  if (port == nullptr || table == nullptr || name == nullptr) return nullptr;
  const DWORD* mask = binding != nullptr ? binding->version : port->version;
  for (LmValueRow* r = table; r->name != nullptr; ++r) {
    if (std::strcmp(r->name, name) != 0) continue;
    const bool all = r->versionMask[0] == kAll && r->versionMask[1] == kAll;
    if (all || LmVersionInRange(r->versionMask[0], r->versionMask[1], mask[0], mask[1])) return r;
  }
  return nullptr;
}

LmValueRow* LmFindValueEntry(const char* name, LmValueRow* table, const LmPort* port) {
  return LmFindValueEntryForNode(name, table, nullptr, port);
}

DWORD LmValueSize(const LmValueRow* row) {
  if (row == nullptr) return 0;
  if (row->size != kLmListValue) return row->size > 0 ? static_cast<DWORD>(row->size) : 0;
  if (row->value == nullptr) return 0;
  // A list value starts with its element count. Three entries of PrinterBinConfig, at 12 bytes
  // each, make 3 * 12 + 4 = 40 bytes.
  return Word(row->value, 0) * row->elementSize + 4;
}

// The block returned still belongs to the row. With allocate set, a missing value is created
// zero-filled, but not for a list row: its size is 0 until it has a value. No lock is taken here.
void* LmGetValue(const char* name, LmValueRow* table, const LmPort* port, int allocate) {
  LmValueRow* row = LmFindValueEntry(name, table, port);
  if (row == nullptr) return nullptr;
  if (row->value == nullptr && allocate) {
    const DWORD size = LmValueSize(row);
    if (size != 0) row->value = LmAlloc(size);
  }
  return row->value;
}

// The result tells whether there is something to deliver: 1 for a first value, a changed one or a
// forced one, and 0 for a repeat or a failure. List rows are refused, since their size comes from
// the value already held and not from the new bytes.
int LmStoreValue(LmValueRow* row, const void* bytes, int force) {
  if (row == nullptr || bytes == nullptr || row->size == kLmListValue) return 0;
  const DWORD size = LmValueSize(row);
  if (size == 0) return 0;
  if (row->value == nullptr) {
    row->value = LmAlloc(size);
    if (row->value == nullptr) return 0;
  } else if (!force && std::memcmp(row->value, bytes, size) == 0) {
    return 0;
  }
  std::memcpy(row->value, bytes, size);
  return 1;
}

int LmStoreNamedValue(LmPort* port, const char* name, const void* bytes) {
  LmLock(port);
  LmValueRow* row = LmFindValueEntry(name, Table(port), port);
  const int stored = row != nullptr ? LmStoreValue(row, bytes, (row->flags & LM_VALUE_FORCE) != 0) : 0;
  // Marked only after a real store, so reporting the same value again causes no delivery unless
  // the row has LM_VALUE_FORCE.
  if (stored) row->dirty = 1;
  LmUnlock(port);
  return stored;
}

// Sends each dirty row by its delivery kind and returns how many were delivered. The port lock is
// held for the whole pass, including the pauses of the job delivery, so the bindings, job records
// and values cannot change under it through code that takes the lock.
int LmFlushValues(LmPort* port) {
  if (port == nullptr) return 0;
  LmLock(port);
  int delivered = 0;
  LmValueRow* table = Table(port);
  for (LmValueRow* row = table; row != nullptr && row->name != nullptr; ++row) {
    if (!row->dirty || row->value == nullptr) continue;
    const DWORD size = LmValueSize(row);
    if (size == 0) continue;
    bool done = false;
    switch (row->deliveryKind) {
      case LM_DELIVER_ALL: done = DeliverToAll(port, row, row->value, size); break;
      case LM_DELIVER_JOB: done = DeliverToJobBinding(port, row); break;
      case LM_DELIVER_NOWHERE: done = true; break;
      case LM_DELIVER_QUEUED_JOBS: done = DeliverToQueuedJobs(port, row, row->value, size); break;
      case LM_DELIVER_CURRENT:
        done = DeliverToOne(static_cast<LmManagerBinding*>(port->currentBinding), row, row->value, size);
        break;
      case LM_DELIVER_WATCH:
        done = DeliverToOne(static_cast<LmManagerBinding*>(port->watchBinding), row, row->value, size);
        break;
      case LM_DELIVER_VERSION_CHECKED: done = DeliverVersionChecked(port, row, row->value, size); break;
      case LM_DELIVER_VERSION_CHECKED_ALL: done = DeliverVersionCheckedAll(port, row, row->value, size); break;
      // An unknown kind leaves done false, and the row stays dirty.
      default: break;
    }
    if (!done) continue;
    row->dirty = 0;
    ++delivered;
    // Rows without LM_VALUE_KEEP serve for one delivery. The kept values are what LmStoreValue
    // compares with, and what a new binding can be given later.
    if (!(row->flags & LM_VALUE_KEEP)) {
      LmFree(row->value);
      row->value = nullptr;
    }
  }
  LmUnlock(port);
  return delivered;
}

// Gives a new binding the values already known. It returns the number accepted, 0 for a binding
// that cannot be called and -1 for missing arguments or a port without a table. The dirty marks
// are left as they are, so pending deliveries to the other bindings still take place.
int LmPushValuesToBinding(LmPort* port, LmManagerBinding* binding) {
  if (port == nullptr || binding == nullptr || port->values == nullptr) return -1;
  if (binding->UpdatePrinterStatusA == nullptr || binding->manager == 0) return 0;
  LmLock(port);
  int accepted = 0;
  for (LmValueRow* row = Table(port); row->name != nullptr; ++row) {
    if (!(row->flags & LM_VALUE_PUSH) || row->value == nullptr) continue;
    const DWORD size = LmValueSize(row);
    if (size == 0 || std::strcmp(row->name, "SpooledFileInfo") == 0) continue;
    const void* bytes = row->value;
    DWORD n = size;
    switch (row->deliveryKind) {
      case LM_DELIVER_ALL:
      case LM_DELIVER_CURRENT:
        break;
      case LM_DELIVER_VERSION_CHECKED:
        // The same rule as in DeliverVersionChecked; the two must agree, or a binding would get a
        // different status at its start than at the next flush.
        if (!(size >= 8 && (Word(bytes, 4) & kAnyGenerationBits)) && !PortMatches(binding, port)) {
          bytes = kNotAvailable;
          n = sizeof kNotAvailable;
        }
        break;
      case LM_DELIVER_VERSION_CHECKED_ALL:
        if (!PortMatches(binding, port)) continue;
        break;
      // The kinds tied to jobs or to the watch have no meaning for a binding that has just been
      // added.
      default:
        continue;
    }
    if (binding->UpdatePrinterStatusA(binding->manager, row->name, bytes, n) == 0) ++accepted;
  }
  LmUnlock(port);
  return accepted;
}

int LmMarkNetworkValuesDirty(LmValueRow* table) {
  if (table == nullptr) return 0;
  // The test is on bits, not on equality: of the kinds used in the template, 1, 5, 8 and 9 pass,
  // while 0, 2 and 6 do not. Rows without a value are left alone.
  for (LmValueRow* r = table; r->name != nullptr; ++r)
    if (r->value != nullptr && (r->deliveryKind & 0x9) != 0) r->dirty = 1;
  return 1;
}

// Stores a copy, so the caller keeps its own block. Entries are used in the order they were added:
// DeliverToJobBinding removes the head when its job ends and continues with the one behind it.
bool LmJobValueQueueAdd(LmPort* port, const void* value, DWORD size, DWORD flags) {
  if (port == nullptr || value == nullptr || size == 0) return false;
  LmLock(port);
  auto* q = static_cast<LmJobValueQueue*>(port->jobValueQueue);
  if (q == nullptr) {
    q = static_cast<LmJobValueQueue*>(LmAlloc(sizeof(LmJobValueQueue)));
    port->jobValueQueue = q;
  }
  auto* e = static_cast<LmJobValueEntry*>(LmAlloc(sizeof(LmJobValueEntry)));
  void* copy = LmAlloc(size);
  // All three allocations are checked together, so a failure frees whatever was obtained. A queue
  // created just now stays on the port, empty.
  if (q == nullptr || e == nullptr || copy == nullptr) {
    LmFree(e);
    LmFree(copy);
    LmUnlock(port);
    return false;
  }
  std::memcpy(copy, value, size);
  e->value = copy;
  e->size = size;
  e->flags = flags;
  // tail points at the link to be filled, so an empty queue, where that link is q->head itself,
  // needs no special case.
  LmJobValueEntry** tail = &q->head;
  while (*tail != nullptr) tail = &(*tail)->next;
  *tail = e;
  LmUnlock(port);
  return true;
}

// Frees the entries but not the queue object, which stays on the port and can be filled again.
void LmJobValueQueueFree(LmPort* port) {
  if (port == nullptr) return;
  LmLock(port);
  auto* q = static_cast<LmJobValueQueue*>(port->jobValueQueue);
  if (q != nullptr) {
    for (LmJobValueEntry* e = q->head; e != nullptr;) {
      LmJobValueEntry* next = e->next;
      LmFree(e->value);
      LmFree(e);
      e = next;
    }
    q->head = nullptr;
  }
  LmUnlock(port);
}

const LmPortStatusRow* LmPortStatusTable() { return kPortStatus.rows; }

// Applies the stored PrinterStatus to each binding. The result is 1 only when all of them
// succeeded, which includes a port without bindings, and 0 when no status has been stored yet.
int LmSetPortStatus(LmPort* port) {
  if (port == nullptr) return 0;
  LmLock(port);
  LmValueRow* row = LmFindValueEntry("PrinterStatus", Table(port), port);
  if (row == nullptr || row->value == nullptr) {
    LmUnlock(port);
    return 0;
  }
  DWORD words[3];
  std::memcpy(words, row->value, sizeof words);
  int all = 1;
  for (LmManagerBinding* b = Bindings(port); b != nullptr; b = b->next)
    if (!LmSetPortStatusLocked(port, b, words)) all = 0;
  LmUnlock(port);
  return all;
}

// Runs with the port lock held by the caller. A null status is treated as three zero words, which
// match no row and so clear the status.
int LmSetPortStatusLocked(LmPort* port, LmManagerBinding* binding, const DWORD* status) {
  if (port == nullptr || binding == nullptr || binding->manager == 0 || binding->module == nullptr) return 0;
  DWORD w[3] = {0, 0, 0};
  if (status != nullptr) std::memcpy(w, status, sizeof w);
  // Each of these substitutions replaces the whole third word, so its other bits are lost. With
  // statusFlag1 clear, 0x20008 becomes 0x800, and the rows for 0x20000 and 0x8 no longer match.
  if ((w[2] & 0x2) || (w[2] & 0x20000)) {
    if (!port->statusFlag1) w[2] = 0x800;
  } else if ((w[2] & 0x4000) && !port->statusFlag1) {
    w[2] = 0x80000;
  }
  // With statusFlag2 set, the row for 0x800000 applies instead, which turns a paper problem into
  // paper out.
  if ((w[2] & 0x4000000) && port->statusFlag2) w[2] = 0x800000;
  DWORD bits = 0;
  for (const LmPortStatusRow* r = kPortStatus.rows; r->mask[0] | r->mask[1] | r->mask[2]; ++r)
    if ((r->mask[0] & w[0]) || (r->mask[1] & w[1]) || (r->mask[2] & w[2])) bits |= r->printerStatus;
  // For a port of another version the collected bits are replaced altogether, unless the second
  // word has one of the bits in 0xF00.
  if (status != nullptr && !(w[1] & 0xF00) && !PortMatches(binding, port)) bits = PRINTER_STATUS_NOT_AVAILABLE;
  // Several spoolers' threads (and processes) share the port status: a
  // zero wait means none of them ever blocks on another.
  HANDLE mutex = CreateMutexA(nullptr, FALSE_, kLmPortStatusMutex);
  if (mutex == 0) return 0;
  BOOL set = FALSE_;
  // When another thread or process holds the mutex, nothing is set and the result is 0, so the
  // caller can try again later.
  if (WaitForSingleObject(mutex, 0) == WAIT_OBJECT_0) {
    set = LmMapPortStatus(port, w);
    ReleaseMutex(mutex);
  }
  CloseHandle(mutex);
  if (!set) return 0;
  // Recorded only after the spooler took the port status, so the field keeps its last value after
  // a failure.
  binding->portStatusBits = bits;
  return set;
}

// The first binding in the list decides for the port. If it is missing or of another version, the
// zero status and severity are sent, which clears whatever the port showed before.
BOOL LmMapPortStatus(LmPort* port, const DWORD* status) {
  PORT_INFO_3W info{0, nullptr, 0};
  const LmManagerBinding* first = Bindings(port);
  if (first != nullptr && PortMatches(first, port)) {
    for (const LmPortStatusRow* r = kPortStatus.rows; r->mask[0] | r->mask[1] | r->mask[2]; ++r) {
      if ((r->mask[0] & status[0]) || (r->mask[1] & status[1]) || (r->mask[2] & status[2])) {
        // The search ends at the first match even when that row has no port status. A status with
        // 0x100 in word 1 therefore sends 0, whatever later rows would have given.
        info.dwStatus = r->portStatus;
        info.dwSeverity = r->severity;
        break;
      }
    }
  }
  // Stored before the call, so it shows the severity last attempted, not necessarily one that
  // SetPortW accepted.
  port->lastPortStatusSeverity = info.dwSeverity;
  return SetPortW(nullptr, port->portName, 3, reinterpret_cast<BYTE*>(&info));
}
