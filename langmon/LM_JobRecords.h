// The port's job records and the values the monitor derives itself: the
// job values taken from the spooler, the start values of a port, and the
// error and display values that follow PrinterStatus.
#pragma once

#include <cstdint>

#include "langmon/LM_Binding.h"
#include "langmon/LM_Port.h"

struct LmValueRow;

struct LmJobRecord {
  DWORD jobId;
  char documentText[kLmIdChars + 1];
  char secondText[kLmIdChars + 1];
  LmManagerBinding* binding;
  DWORD flags;
  LmJobRecord* next;
};

constexpr DWORD LM_JOB_START_DELIVERED = 0x1;
constexpr DWORD LM_JOB_FINISHED_BY_PRINTER = 0x8;  // the printer's job table shows it done
constexpr DWORD LM_JOB_EJECT_NOTIFIED = 0x10;

// JobStatus bits.
constexpr DWORD LM_JOBSTATUS_OPEN = 0x1;
constexpr DWORD LM_JOBSTATUS_PAUSED = 0x2;
constexpr DWORD LM_JOBSTATUS_CANCELLED = 0x4;

// PrinterStatus word 2's mark of a job in progress.
constexpr DWORD LM_STATUS_JOB_ACTIVE = 0x8;

// The 76-byte tray list a port shows while nothing better is known.
constexpr DWORD kLmBinConfigSize = 76;
void LmDefaultBinConfig(uint8_t out[kLmBinConfigSize]);

LmJobRecord* LmJobRecordAdd(DWORD jobId, LmPort* port);
// Removes the first record, telling the spooler once per record that its
// last page was ejected; 0 when the queue is empty.
int LmJobRecordPop(LmPort* port);
// which: bit 0 documentText, bit 1 secondText of the last record.
int LmJobRecordSetText(const char* text, DWORD which, LmPort* port);
LmJobRecord* LmJobRecordFind(const char* text, DWORD which, LmPort* port);
// Frees every record without telling the spooler anything.
void LmJobRecordDropAll(LmPort* port);
int LmCountInputBins(LmPort* port, LmManagerBinding* binding);

void LmInitPrinterStatus(LmPort* port, int deliver);
void LmInitJobStatus(LmPort* port);
// Status-block mode: the printer answers, word 1 has no 0x100 and its
// generation sends the binary status block.
bool LmStatusBlockMode(LmPort* port);
void LmDeriveErrorValues(LmPort* port, int markDirty);
void LmDeriveDisplayValues(LmPort* port, int flush);
// The printing-job row names the next waiting job (or none) at page 0 and
// says its job has ended; the caller flushes.
void LmMarkPrintingJobEnded(LmPort* port, LmValueRow* printing);
void LmUpdateSendingJobInfo(LmPort* port, int fromSpooler);
void LmSnapshotPrinterStatus(LmPort* port, int active);
int LmSetJobStatus(LmPort* port, DWORD bits, int set);
void LmSetPrinterExtStatus(LmPort* port);
void LmClearPrinterExtStatus(LmPort* port);
int LmUpdateJobValues(LmPort* port, int cancel);
void LmCheckCurrentJob(LmPort* port);
int LmIsCurrentJobAlive(LmPort* port);
