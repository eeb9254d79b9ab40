// Job records, the job values taken from the spooler, the port's start
// values and the error and display values derived from PrinterStatus.
#include "langmon/LM_JobRecords.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>

#include "langmon/LM_Util.h"
#include "langmon/LM_Values.h"
#include "platform/kernel/Kernel.h"
#include "platform/lasterror/LastError.h"
#include "platform/store/Printers.h"

namespace {

// Keeps the port's queue of job records and rewrites rows of its value table from PrinterStatus,
// the spooler's job data and the manager's answers. Records join at jobTail and leave at jobHead,
// where the spooler is given its notice. The value functions look a row up by name, change its
// bytes, mark it dirty and let LmFlushValues deliver it. LmUpdateJobValues ties the two halves
// together when a job ends or is cancelled. Functions holding the port lock call others that take
// it again, so the lock must be re-entrant.
constexpr DWORD kStatusBlockGenerations[2] = {0, 6};
constexpr DWORD kQueueSettleMs = 200;
// Both limits leave room for a terminator: 255 characters and a NUL fill bytes 0 to 255, so the
// user name can start at 256, and its 31 characters and NUL end at byte 287.
constexpr size_t kDocumentChars = 255;
constexpr size_t kUserChars = 31;
constexpr size_t kUserOffset = 256;

LmValueRow* Table(LmPort* port) { return static_cast<LmValueRow*>(port->values); }
LmValueRow* Row(LmPort* port, const char* name) { return LmFindValueEntry(name, Table(port), port); }
LmManagerBinding* Current(LmPort* port) { return static_cast<LmManagerBinding*>(port->currentBinding); }

// Each mask applies to the PrinterStatus word of the same index, and one matching bit in one word
// is enough. ErrPaperJam, for example, is met by 0x8 in word 1 or by 0x10000 in word 2.
struct ErrorMask {
  const char* name;
  DWORD mask[3];
};

const ErrorMask kErrorMasks[] = {
    {"ErrPaperJam", {0, 0x8, 0x1010000}},
    {"ErrJamZone", {0, 0x8, 0x1010000}},
    {"ErrPaperSizeError", {0, 0, 0x40000}},
    {"ErrNoPaper2", {0, 0, 0x4840000}},
    {"ErrCoverOpen", {0, 0, 0x8000}},
    {"ErrHWError", {0, 0x80, 0}},
    {"ErrHWErrorDetail", {0, 0x80, 0}},
    {"ErrSupplies", {0, 0x80000000, 0x26002}},
    {"ErrSupplies2", {0, 0x80000000, 0x26002}},
    {"ErrBinError", {0, 0x40004010, 0}},
    {"ErrPeriodicChange", {0, 0, 0x80800}},
    {"ErrConsumables", {0, 0, 0x80800}},
};

bool Named(const char* a, const char* b) { return std::strcmp(a, b) == 0; }

// LmDeriveErrorValues passes over these rows in status-block mode, so what they hold then survives
// a change of PrinterStatus.
bool SetByStatusBlock(const char* name) {
  for (const char* n : {"ErrSupplies", "ErrSupplies2", "ErrPeriodicChange", "ErrConsumables", "ErrHWError",
                        "ErrHWErrorDetail"})
    if (Named(n, name)) return true;
  return false;
}

// A missing row or value leaves all three words zero, which callers read as no error condition and
// no 0x100 bit.
void StatusWords(LmPort* port, DWORD w[3]) {
  w[0] = w[1] = w[2] = 0;
  LmValueRow* row = Row(port, "PrinterStatus");
  if (row != nullptr && row->value != nullptr) std::memcpy(w, row->value, 3 * sizeof(DWORD));
}

// Copies at most limit characters of text into the field (terminated).
void PutText(uint8_t* field, const char* text, size_t limit) {
  if (text == nullptr) return;
  // The field must have limit + 1 bytes. A 300-character document name with limit 255 gives n =
  // 255 and puts the terminator in byte 255, just short of the user name.
  const size_t n = std::min(std::strlen(text), limit);
  std::memcpy(field, text, n);
  field[n] = 0;
}

void Notify(LmPort* port, LmJobRecord* r) {
  if (r->flags & LM_JOB_EJECT_NOTIFIED) return;
  // Marked before the attempt, so the notice is tried once per record even if no printer handle
  // can be had.
  r->flags |= LM_JOB_EJECT_NOTIFIED;
  HANDLE printer = r->binding != nullptr ? r->binding->printer : 0;
  bool opened = false;
  // A record whose binding went still owes the spooler its notice.
  if (printer == 0 && port->printerName != nullptr && OpenPrinterW(port->printerName, &printer, nullptr)) opened = true;
  if (printer != 0) LmSetJob(printer, r->jobId);
  // Only a handle opened here is closed; the binding's own handle stays open for its other users.
  if (opened) ClosePrinter(printer);
}

// Needs the port lock and a non-empty queue. Clearing jobTail with the last record matters because
// LmJobRecordAdd would otherwise link the next job to freed memory.
void Unlink(LmPort* port) {
  auto* r = static_cast<LmJobRecord*>(port->jobHead);
  port->jobHead = r->next;
  if (port->jobHead == nullptr) port->jobTail = nullptr;
  LmFree(r);
}

}  // namespace

// Builds a four-byte count followed by six 12-byte entries, 4 + 6 * 12 = 76 bytes. Entry 5 starts
// at offset 64 and ends exactly at the end of the block; bytes 7 to 11 of an entry stay zero from
// the memset.
void LmDefaultBinConfig(uint8_t out[kLmBinConfigSize]) {
  std::memset(out, 0, kLmBinConfigSize);
  const DWORD count = 6;
  std::memcpy(out, &count, 4);
  auto put = [&](int i, uint16_t tray, uint16_t kind, uint16_t level, uint8_t media) {
    uint8_t* e = out + 4 + 12 * i;
    std::memcpy(e, &tray, 2);
    std::memcpy(e + 2, &kind, 2);
    std::memcpy(e + 4, &level, 2);
    e[6] = media;
  };
  // With a tray number of 2001 this entry is not counted by LmCountInputBins, so the default list
  // yields five input bins.
  put(0, 2001, 2001, 0xFFFF, 0xFF);
  for (int t = 1; t <= 5; ++t) put(t, static_cast<uint16_t>(t), 3, 9, 0xF9);
}

// The list owns the returned record, and LmJobRecordPop or LmJobRecordDropAll frees it. Only jobId
// and binding are assigned here, so next, flags and the texts start as LmAlloc leaves them.
LmJobRecord* LmJobRecordAdd(DWORD jobId, LmPort* port) {
  if (port == nullptr) return nullptr;
  auto* r = static_cast<LmJobRecord*>(LmAlloc(sizeof(LmJobRecord)));
  if (r == nullptr) return nullptr;
  r->jobId = jobId;
  LmLock(port);
  // The record keeps the binding that is current now, so a later change of currentBinding does not
  // redirect its spooler calls.
  r->binding = Current(port);
  if (port->jobTail != nullptr) {
    static_cast<LmJobRecord*>(port->jobTail)->next = r;
  } else {
    port->jobHead = r;
  }
  port->jobTail = r;
  LmUnlock(port);
  return r;
}

int LmJobRecordPop(LmPort* port) {
  if (port == nullptr) return 0;
  LmLock(port);
  auto* r = static_cast<LmJobRecord*>(port->jobHead);
  if (r == nullptr) {
    LmUnlock(port);
    return 0;
  }
  // Must come before Unlink, which frees the record that Notify reads.
  Notify(port, r);
  Unlink(port);
  LmUnlock(port);
  return 1;
}

// Works on the newest record. The result is 1 when there is such a record, even if neither bit of
// which is set; which = 3 stores the same text in both fields.
int LmJobRecordSetText(const char* text, DWORD which, LmPort* port) {
  if (port == nullptr || text == nullptr) return 0;
  LmLock(port);
  auto* r = static_cast<LmJobRecord*>(port->jobTail);
  if (r != nullptr) {
    if (which & 1) LmCopyId(r->documentText, text);
    if (which & 2) LmCopyId(r->secondText, text);
  }
  LmUnlock(port);
  return r != nullptr;
}

// Returns the oldest match. It takes no lock and hands out a pointer into the list, so the caller
// has to hold the port lock while it uses the record.
LmJobRecord* LmJobRecordFind(const char* text, DWORD which, LmPort* port) {
  if (port == nullptr || text == nullptr) return nullptr;
  for (auto* r = static_cast<LmJobRecord*>(port->jobHead); r != nullptr; r = r->next)
    if (((which & 1) && std::strcmp(r->documentText, text) == 0) || ((which & 2) && std::strcmp(r->secondText, text) == 0))
      return r;
  return nullptr;
}

void LmJobRecordDropAll(LmPort* port) {
  LmLock(port);
  while (port->jobHead != nullptr) Unlink(port);
  LmUnlock(port);
}

// Counts from the port's own row when that has a value and asks the manager only when it has none.
// No usable block from either gives 0.
int LmCountInputBins(LmPort* port, LmManagerBinding* binding) {
  if (port == nullptr) return 0;
  LmLock(port);
  LmValueRow* row = Row(port, "PrinterBinConfig");
  const uint8_t* block = row != nullptr ? static_cast<const uint8_t*>(row->value) : nullptr;
  DWORD size = row != nullptr ? LmValueSize(row) : 0;
  uint8_t* read = nullptr;
  if (block == nullptr && binding != nullptr && binding->manager != 0 && binding->GetPrinterStatusA != nullptr) {
    DWORD needed = 0;
    // The call without a buffer only learns the size, so the two more-data codes are as good as
    // success here. Fewer than four bytes could not even hold the entry count.
    const int r = binding->GetPrinterStatusA(binding->manager, "PrinterBinConfig", nullptr, 0, &needed);
    if ((r == 0 || r == kLmManagerMoreData1 || r == kLmManagerMoreData2) && needed >= 4) {
      read = static_cast<uint8_t*>(LmAlloc(needed));
      if (read != nullptr && binding->GetPrinterStatusA(binding->manager, "PrinterBinConfig", read, needed, &needed) == 0) {
        block = read;
        size = needed;
      }
    }
  }
  int count = 0;
  if (block != nullptr && size >= 4) {
    DWORD n = 0;
    std::memcpy(&n, block, 4);
    // A count larger than the block holds is read no further than the block.
    for (DWORD i = 0; i < n && 4 + 12 * (i + 1) <= size; ++i) {
      uint16_t tray = 0;
      std::memcpy(&tray, block + 4 + 12 * i, 2);
      // Entries numbered 1000 or above are left out. In the default list, trays 1 to 5 count and
      // 2001 does not.
      if (tray < 1000) ++count;
    }
  }
  LmFree(read);
  LmUnlock(port);
  return count;
}

void LmInitPrinterStatus(LmPort* port, int deliver) {
  const DWORD words[3] = {0, (port->kind & LM_KIND_READBACK) ? 2048u : 1024u, 0};
  LmLock(port);
  LmValueRow* row = Row(port, "PrinterStatus");
  if (row != nullptr) {
    LmStoreValue(row, words, 1);
    // Without deliver the start value is only stored: this function neither marks the row dirty
    // nor flushes it.
    if (deliver) {
      row->dirty = 1;
      LmFlushValues(port);
      LmSetPortStatus(port);
    }
  }
  LmUnlock(port);
}

void LmInitJobStatus(LmPort* port) {
  const DWORD zero = 0;
  LmLock(port);
  LmStoreValue(Row(port, "JobStatus"), &zero, 1);
  LmUnlock(port);
}

// When PrinterStatus has no value its words read as zero, so the not-responding flag and the
// version decide alone.
bool LmStatusBlockMode(LmPort* port) {
  DWORD w[3];
  StatusWords(port, w);
  return !(port->state & LM_NOT_RESPONDING) && !(w[1] & 0x100) &&
         LmVersionInRange(port->version[0], port->version[1], kStatusBlockGenerations[0], kStatusBlockGenerations[1]);
}

// Goes through the mask table and resets rows whose condition no longer holds. A row whose
// condition is met keeps its present content, because the masks tell only that an error exists and
// not its details.
void LmDeriveErrorValues(LmPort* port, int markDirty) {
  LmLock(port);
  DWORD w[3];
  StatusWords(port, w);
  const bool blockMode = LmStatusBlockMode(port);
  bool forced = false;
  for (const ErrorMask& m : kErrorMasks) {
    LmValueRow* row = Row(port, m.name);
    if (row == nullptr) continue;
    if (blockMode && SetByStatusBlock(m.name)) continue;
    const DWORD size = LmValueSize(row);
    if (size == 0) continue;
    if (row->value == nullptr) row->value = LmAlloc(size);
    if (row->value == nullptr) continue;
    const bool met = (m.mask[0] & w[0]) || (m.mask[1] & w[1]) || (m.mask[2] & w[2]);
    if (!met && !Named(m.name, "ErrCoverOpen")) {
      uint8_t clear[8];
      std::memset(clear, 0xFF, sizeof clear);
      // The comparison keeps a row that is already all ones from being marked and delivered again.
      if (std::memcmp(row->value, clear, size) != 0) {
        std::memcpy(row->value, clear, size);
        if (markDirty) row->dirty = 1;
      }
    }
    // Outside status-block mode these three rows get all ones in their first four bytes whatever
    // the masks said. They are marked dirty regardless of markDirty, and forced makes sure the
    // flush below happens.
    if (!blockMode && (Named(m.name, "ErrCoverOpen") || Named(m.name, "ErrSupplies") || Named(m.name, "ErrSupplies2"))) {
      const DWORD none = 0xFFFFFFFF;
      std::memcpy(row->value, &none, 4);
      row->dirty = 1;
      forced = true;
    }
  }
  if (markDirty || forced) LmFlushValues(port);
  LmUnlock(port);
}

// Resets the display rows only outside status-block mode. In that mode they are left untouched,
// and the call does no more than flush if asked to.
void LmDeriveDisplayValues(LmPort* port, int flush) {
  LmLock(port);
  const bool reset = !LmStatusBlockMode(port);
  bool changed = false;
  for (const char* name : {"IconState", "TonerRemain", "DrumRemain", "CRURemain"}) {
    LmValueRow* row = Row(port, name);
    if (row == nullptr || !reset) continue;
    if (row->value == nullptr) row->value = LmAlloc(LmValueSize(row));
    if (row->value == nullptr) continue;
    const DWORD none = 0xFFFFFFFF;
    std::memcpy(row->value, &none, 4);
    row->dirty = 1;
    changed = true;
  }
  uint8_t bins[kLmBinConfigSize];
  LmDefaultBinConfig(bins);
  struct Replacement {
    const char* name;
    DWORD size;
    const uint8_t* bytes;
  } const replacements[] = {{"PrinterDisplay2", 260, nullptr}, {"PrinterDisplay", 132, nullptr},
                            {"PrinterBinConfig", kLmBinConfigSize, bins}};
  for (const Replacement& r : replacements) {
    LmValueRow* row = Row(port, r.name);
    if (row == nullptr || !reset) continue;
    // The new block is allocated before the old one is freed, so a failed allocation leaves the
    // row with its previous value.
    auto* block = static_cast<uint8_t*>(LmAlloc(r.size));
    if (block == nullptr) continue;
    if (r.bytes != nullptr) std::memcpy(block, r.bytes, r.size);
    LmFree(row->value);
    row->value = block;
    row->dirty = 1;
    changed = true;
  }
  if (changed || flush) LmFlushValues(port);
  LmUnlock(port);
}

// The caller must have checked that printing->value is set. The id comes from whichever record
// heads the queue at this moment, or is 0 for an empty queue, so LmUpdateJobValues calls this
// before it pops records.
void LmMarkPrintingJobEnded(LmPort* port, LmValueRow* printing) {
  const DWORD id = port->jobHead != nullptr ? static_cast<LmJobRecord*>(port->jobHead)->jobId : 0;
  const DWORD page = 0;
  std::memcpy(static_cast<uint8_t*>(printing->value) + kLmJobIdOffset, &id, 4);
  std::memcpy(static_cast<uint8_t*>(printing->value) + kLmPageOffset, &page, 4);
  printing->flags = (printing->flags | LM_VALUE_JOB_ENDED) & ~LM_VALUE_KEEP;
  printing->dirty = 1;
}

// With fromSpooler the row gets a new block filled from the spooler's job entry; without it the
// existing texts are wiped and the job is marked ended. Both ways end by writing port->jobId and
// flushing.
void LmUpdateSendingJobInfo(LmPort* port, int fromSpooler) {
  LmLock(port);
  LmManagerBinding* b = Current(port);
  LmValueRow* row = b != nullptr ? LmFindValueEntryForNode("SendingJobInfo", Table(port), b, port) : nullptr;
  if (row == nullptr) {
    LmUnlock(port);
    return;
  }
  if (fromSpooler) {
    auto* block = static_cast<uint8_t*>(LmAlloc(kLmSendingJobInfoSize));
    if (block == nullptr) {
      LmUnlock(port);
      return;
    }
    LmFree(row->value);
    row->value = block;
    // The binding's printer handle is opened right after it is linked;
    // the event is set whether or not that open succeeded.
    if (b->readyEvent != 0) WaitForSingleObject(b->readyEvent, INFINITE);
    // A handle gained by this second attempt is stored in the binding, so later calls use it too.
    if (b->printer == 0 && b->printerName != nullptr) OpenPrinterW(b->printerName, &b->printer, nullptr);
    bool answered = false;
    if (b->printer != 0) {
      BYTE probe[4];
      DWORD needed = 0;
      // The four-byte probe is too small on purpose: the call fails but reports the size needed. A
      // size below JOB_INFO_1W means that there is nothing to read.
      GetJobW(b->printer, port->jobId, 1, probe, sizeof probe, &needed);
      auto* info = needed >= sizeof(JOB_INFO_1W) ? static_cast<BYTE*>(LmAlloc(needed)) : nullptr;
      if (info != nullptr && GetJobW(b->printer, port->jobId, 1, info, needed, &needed)) {
        const auto* job = reinterpret_cast<const JOB_INFO_1W*>(info);
        if (job->JobId != 0) {
          answered = true;
          char* doc = job->pDocument != nullptr ? LmWideToAnsi(job->pDocument) : nullptr;
          char* user = job->pUserName != nullptr ? LmWideToAnsi(job->pUserName) : nullptr;
          PutText(block, doc, kDocumentChars);
          PutText(block + kUserOffset, user, kUserChars);
          LmFreeA(doc);
          LmFreeA(user);
        }
      }
      LmFree(info);
    }
    // The row is still delivered in this case, with the job id but without document or user name.
    if (!answered) port->state |= LM_NO_JOB_INFO;
    row->flags = (row->flags | LM_VALUE_KEEP) & ~LM_VALUE_JOB_ENDED;
  } else {
    if (row->value == nullptr) row->value = LmAlloc(kLmSendingJobInfoSize);
    if (row->value == nullptr) {
      LmUnlock(port);
      return;
    }
    // Clears just the bytes ahead of the job id, which is written separately below.
    std::memset(row->value, 0, kLmJobIdOffset);
    row->flags = (row->flags | LM_VALUE_JOB_ENDED) & ~LM_VALUE_KEEP;
  }
  std::memcpy(static_cast<uint8_t*>(row->value) + kLmJobIdOffset, &port->jobId, 4);
  row->dirty = 1;
  LmFlushValues(port);
  LmUnlock(port);
}

// Changes one bit of word 2 and keeps the others: with active = 0, 0x8008 becomes 0x8000. When the
// bit already has the wanted state nothing is delivered.
void LmSnapshotPrinterStatus(LmPort* port, int active) {
  LmLock(port);
  LmValueRow* row = Row(port, "PrinterStatus");
  if (row != nullptr && row->value == nullptr) row->value = LmAlloc(LmValueSize(row));
  if (row != nullptr && row->value != nullptr) {
    DWORD w[3];
    std::memcpy(w, row->value, sizeof w);
    const DWORD before = w[2];
    w[2] = active ? (w[2] | LM_STATUS_JOB_ACTIVE) : (w[2] & ~LM_STATUS_JOB_ACTIVE);
    if (w[2] != before) {
      std::memcpy(row->value, w, sizeof w);
      row->dirty = 1;
      LmFlushValues(port);
      LmSetPortStatus(port);
    }
  }
  LmUnlock(port);
}

// Reads the manager's current word, changes only the given bits and sends the result. Setting 0x4
// on 0x1 delivers 0x5. The result is 0 when the bits already stand as wanted, as well as on
// failure.
int LmSetJobStatus(LmPort* port, DWORD bits, int set) {
  if (port == nullptr || bits == 0) return 0;
  LmLock(port);
  LmManagerBinding* b = Current(port);
  LmValueRow* row = Row(port, "JobStatus");
  int delivered = 0;
  if (b != nullptr && row != nullptr && row->value != nullptr && b->GetPrinterStatusA != nullptr && b->manager != 0) {
    DWORD old = 0, needed = 0;
    if (b->GetPrinterStatusA(b->manager, "JobStatus", &old, sizeof old, &needed) == 0) {
      DWORD now = set ? (old | bits) : (old & ~bits);
      if (now != old) {
        // The manager's word, not the port's own, is what changes: the
        // row points at it for this one flush.
        void* own = row->value;
        const DWORD ownFlags = row->flags;
        row->value = &now;
        row->flags |= LM_VALUE_KEEP;
        row->dirty = 1;
        delivered = LmFlushValues(port) > 0 && row->dirty == 0;
        // Has to be undone before returning, since now lives on this stack frame.
        row->value = own;
        row->flags = ownFlags;
        // Cleared even after a failed delivery; otherwise a later flush would send the port's own
        // word in place of the manager's.
        row->dirty = 0;
      }
    }
  }
  LmUnlock(port);
  return delivered;
}

void LmSetPrinterExtStatus(LmPort* port) {
  const DWORD value = (port->kind & LM_KIND_READBACK) ? 7 : 1;
  LmLock(port);
  LmValueRow* row = Row(port, "PrinterExtStatus");
  if (row != nullptr && LmStoreValue(row, &value, 1)) {
    row->dirty = 1;
    // With no binding the row simply stays dirty.
    if (port->bindings != nullptr) LmFlushValues(port);
  }
  LmUnlock(port);
}

void LmClearPrinterExtStatus(LmPort* port) {
  LmLock(port);
  LmValueRow* row = Row(port, "PrinterExtStatus");
  if (row != nullptr && row->value != nullptr) {
    DWORD value = 0;
    std::memcpy(&value, row->value, 4);
    // Covers both values LmSetPrinterExtStatus can store, 7 and 1, and preserves the higher bits.
    value &= ~7u;
    std::memcpy(row->value, &value, 4);
    row->dirty = 1;
    if (port->bindings != nullptr) LmFlushValues(port);
  }
  LmUnlock(port);
}

// Closes the job values in a fixed order: sending row, printing row, queue row, then the records
// themselves. Returns 1 only if cancel was asked for while a document was started, its header sent
// and a record queued.
int LmUpdateJobValues(LmPort* port, int cancel) {
  LmLock(port);
  int cancelled = 0;
  bool sendingEnded = false;
  auto* last = static_cast<LmJobRecord*>(port->jobTail);
  if ((port->state & LM_DOC_STARTED) && (port->state & LM_HEADER_SENT) && last != nullptr) {
    if (cancel) {
      port->state |= LM_VALUES_CLEARED | LM_DISCARD;
      if (last->binding != nullptr && last->binding->printer != 0)
        SetJobW(last->binding->printer, last->jobId, 0, nullptr, JOB_CONTROL_DELETE);
      LmSetJobStatus(port, LM_JOBSTATUS_CANCELLED, 1);
      cancelled = 1;
    }
    LmValueRow* sending = Row(port, "SendingJobInfo");
    // Noted before the next call, because LmUpdateSendingJobInfo allocates a value for a row that
    // has none and the difference would be lost.
    sendingEnded = sending != nullptr && sending->value != nullptr;
    LmUpdateSendingJobInfo(port, 0);
  }
  LmJobValueQueueFree(port);
  LmValueRow* printing = Row(port, "PrintingJobInfo2");
  if (printing != nullptr && printing->value != nullptr) {
    LmMarkPrintingJobEnded(port, printing);
    LmFlushValues(port);
    LmSetPortStatus(port);
    port->state |= LM_VALUES_CLEARED;
  }
  LmValueRow* queue = Row(port, "PrinterQueue");
  if (queue != nullptr) {
    const DWORD zero = 0;
    LmStoreValue(queue, &zero, 1);
    queue->dirty = 1;
    Sleep(kQueueSettleMs);
    LmFlushValues(port);
  }
  // Pops everything but the newest record. With jobs 5, 6 and 7 queued, 5 and 6 leave with their
  // notices and 7 is left to the test below.
  while (port->jobHead != nullptr && port->jobHead != port->jobTail) {
    LmJobRecordPop(port);
    port->state |= LM_VALUES_CLEARED;
  }
  // The newest record stays while its document is still open, unless its sending row was ended
  // above.
  if (port->jobHead != nullptr && (!(port->state & LM_DOC_STARTED) || sendingEnded)) {
    if (port->state & LM_DOC_STARTED) {
      // EndDocPort tells the spooler itself, counting this one.
      ++port->ejectCount;
      // Set before the pop so that Notify returns at once; otherwise the spooler would be told
      // twice about the same job.
      static_cast<LmJobRecord*>(port->jobHead)->flags |= LM_JOB_EJECT_NOTIFIED;
    }
    LmJobRecordPop(port);
  }
  // A record still queued keeps the job-active bit set.
  if (port->jobHead == nullptr) LmSnapshotPrinterStatus(port, 0);
  if (LmPaced(port)) port->inFlight = 0;
  LmUnlock(port);
  return cancelled;
}

void LmCheckCurrentJob(LmPort* port) {
  DWORD status = 0;
  bool known = false;
  const HANDLE printer = LmCurrentBindingPrinter(port);
  if (printer != 0) {
    DWORD needed = 0;
    GetJobW(printer, port->jobId, 1, nullptr, 0, &needed);
    auto* info = needed >= sizeof(JOB_INFO_1W) ? static_cast<BYTE*>(LmAlloc(needed)) : nullptr;
    if (info != nullptr && GetJobW(printer, port->jobId, 1, info, needed, &needed)) {
      status = reinterpret_cast<const JOB_INFO_1W*>(info)->Status;
      known = true;
    }
    LmFree(info);
  }
  // A job that cannot be read counts as not paused, so the paused bit is then cleared rather than
  // left standing.
  const bool paused = known && (status & JOB_STATUS_PAUSED) && (port->state & LM_DOC_STARTED);
  LmSetJobStatus(port, LM_JOBSTATUS_PAUSED, paused ? 1 : 0);
}

// Alive means that the spooler still returns an entry for the job; its status is not looked at, so
// a paused job counts too. Without a printer handle the answer is 0.
int LmIsCurrentJobAlive(LmPort* port) {
  HANDLE printer = LmCurrentBindingPrinter(port);
  bool opened = false;
  if (printer == 0 && port->printerName != nullptr && OpenPrinterW(port->printerName, &printer, nullptr)) opened = true;
  if (printer == 0) return 0;
  DWORD needed = 0;
  GetJobW(printer, port->jobId, 1, nullptr, 0, &needed);
  int alive = 0;
  auto* info = needed >= sizeof(JOB_INFO_1W) ? static_cast<BYTE*>(LmAlloc(needed)) : nullptr;
  if (info != nullptr && GetJobW(printer, port->jobId, 1, info, needed, &needed)) alive = 1;
  LmFree(info);
  if (opened) ClosePrinter(printer);
  return alive;
}
