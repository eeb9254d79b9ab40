// The port's table of named status values, their delivery to the status
// manager and the spooler's port status that follows the printer's status
// words.
//
// Every port carries its own copy of the 54-row template.  A value is
// marked dirty when it changes; a flush walks the table and delivers every
// dirty value by its delivery kind (to all bindings, to one job's binding,
// to the current binding ...).  A value that could not be delivered stays
// dirty and goes at the next flush.
#pragma once

#include <cstddef>
#include <cstdint>

#include "langmon/LM_Binding.h"
#include "langmon/LM_Port.h"

struct LmValueRow {
  const char* name;  // null ends the table
  DWORD versionMask[2];
  void* value;  // heap block or null
  int32_t size; // fixed size, or -1 for a list
  DWORD elementSize;
  DWORD deliveryKind;
  DWORD dirty;
  DWORD spare;
  DWORD refreshGroups;
  DWORD flags;
};

constexpr int32_t kLmListValue = -1;
constexpr size_t kLmValueRows = 54;

// Row flags.
constexpr DWORD LM_VALUE_PUSH = 0x1;          // pushed to a binding when first bound
constexpr DWORD LM_VALUE_KEEP = 0x2;          // the block stays after a delivery
constexpr DWORD LM_VALUE_FORCE = 0x10;        // stored even when unchanged
constexpr DWORD LM_VALUE_JOB_STARTED = 0x100;
constexpr DWORD LM_VALUE_JOB_ENDED = 0x200;

// Delivery kinds.
constexpr DWORD LM_DELIVER_ALL = 1;
constexpr DWORD LM_DELIVER_JOB = 2;
constexpr DWORD LM_DELIVER_NOWHERE = 4;
constexpr DWORD LM_DELIVER_QUEUED_JOBS = 5;
constexpr DWORD LM_DELIVER_CURRENT = 6;
constexpr DWORD LM_DELIVER_WATCH = 7;
constexpr DWORD LM_DELIVER_VERSION_CHECKED = 8;
constexpr DWORD LM_DELIVER_VERSION_CHECKED_ALL = 9;

// The per-job values carry the job id at byte 288, PrintingJobInfo2 its
// page count at byte 292.
constexpr size_t kLmJobIdOffset = 288;
constexpr size_t kLmPageOffset = 292;
constexpr DWORD kLmSendingJobInfoSize = 292;
constexpr DWORD kLmPrintingJobInfo2Size = 320;

// The template (54 rows and the end row).
const LmValueRow* LmValueTemplate();
// A port's copy with no value blocks, or null; its release with the blocks.
LmValueRow* LmValueTableCopy();
void LmValueTableFree(LmValueRow* table);

bool LmVersionInRange(DWORD a0, DWORD a1, DWORD b0, DWORD b1);
bool LmVersionCompare(DWORD a0, DWORD a1, DWORD b0, DWORD b1);
void LmVersionCopy(DWORD* pair, DWORD w0, DWORD w1);

LmValueRow* LmFindValueEntry(const char* name, LmValueRow* table, const LmPort* port);
LmValueRow* LmFindValueEntryForNode(const char* name, LmValueRow* table, const LmManagerBinding* binding,
                                    const LmPort* port);
void* LmGetValue(const char* name, LmValueRow* table, const LmPort* port, int allocate);
DWORD LmValueSize(const LmValueRow* row);
// Copies LmValueSize bytes into the row's block: 1 when stored, 0 when the
// size is 0, memory runs out, or (force 0) the bytes are already held.
int LmStoreValue(LmValueRow* row, const void* bytes, int force);
// Stores bytes in the named row of the port (force from the row's flags)
// and marks it dirty when stored; 1 when stored.
int LmStoreNamedValue(LmPort* port, const char* name, const void* bytes);

int LmFlushValues(LmPort* port);
int LmPushValuesToBinding(LmPort* port, LmManagerBinding* binding);
int LmMarkNetworkValuesDirty(LmValueRow* table);

// The per-job value queue that the reply parser fills.
struct LmJobValueEntry {
  LmJobValueEntry* next;
  void* value;
  DWORD size;
  DWORD flags;  // the job marks
};
struct LmJobValueQueue {
  LmJobValueEntry* head;
};
// Appends a copy of value; false when memory runs out.
bool LmJobValueQueueAdd(LmPort* port, const void* value, DWORD size, DWORD flags);
void LmJobValueQueueFree(LmPort* port);

// ---- the spooler's port status ----
struct LmPortStatusRow {
  DWORD mask[3];
  DWORD printerStatus;
  DWORD portStatus;
  DWORD severity;
};
constexpr size_t kLmPortStatusRows = 55;
// 55 rows and an end row of zero masks.
const LmPortStatusRow* LmPortStatusTable();
constexpr char kLmPortStatusMutex[] = "TPJLMON:OpenPrinterMutex";

int LmSetPortStatus(LmPort* port);
int LmSetPortStatusLocked(LmPort* port, LmManagerBinding* binding, const DWORD* status);
BOOL LmMapPortStatus(LmPort* port, const DWORD* status);
