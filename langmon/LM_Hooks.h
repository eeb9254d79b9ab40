// The monitor's routines that the entry points and the job path reach
// across modules (status refresh and model check, status-manager bindings,
// job records and status values, the PJL reply parser, refresh requests,
// the port thread, SNMP, the printer-data commands) go through this one
// table, so that tests can replace single entries with doubles and
// restore the table afterwards.
#pragma once

#include <cstddef>

#include "langmon/LM_Port.h"

// Reply-parser results.
constexpr int LM_PARSE_DONE = 0;        // one reply used up
constexpr int LM_PARSE_UNFINISHED = 1;  // the rest is an unfinished reply
constexpr int LM_PARSE_FAILED = -1;
// Bits of the caller flags word the parser reports.
constexpr DWORD LM_REPLY_JOB_FINISHED = 0x1;
constexpr DWORD LM_REPLY_OPEN = 0x4;
constexpr DWORD LM_REPLY_CONTINUES = 0x40;

struct LmHookTable {
  // Status refresh: 1 when a known model answered (sets recognised,
  // notResponding, newlyRecognised and the buffer fields), else 0.
  int (*refreshStatus)(LmPort* port);
  // modelVersion and modelKnown from the printer's driver name.
  void (*readDriverModel)(const char16_t* printerName, LmPort* port);
  // Finds or makes the binding of printerName; 1 when the port then has a
  // current binding.
  int (*bindPrinter)(LmPort* port, const char16_t* printerName);
  // 1 when the current binding's status manager is loaded and opened.
  int (*bindingLive)(LmPort* port);
  // The current binding's printer handle, or 0.
  HANDLE (*bindingPrinter)(LmPort* port);
  void (*unbindAll)(LmPort* port);
  void (*resyncBindings)(LmPort* port);
  // Status-value table: a port's copy of the template, and its release.
  void (*initValues)(LmPort* port);
  void (*freeValues)(LmPort* port);
  // PrinterExtStatus from the port kind; clearing its low three bits at close.
  void (*portOpened)(LmPort* port);
  void (*portClosing)(LmPort* port);
  // 1 when PrinterOptConfig holds the duplex entry (1, 1).
  int (*hasDuplexEntry)(LmPort* port);
  // Job records.
  int (*jobsQueued)(LmPort* port);
  void (*queueJob)(LmPort* port, DWORD jobId);
  void (*dropJobs)(LmPort* port);
  // Every queued record but the last gets its two eject notices; returns 1
  // when a last record was there (the caller owes it 255 more).
  int (*ejectQueuedJobs)(LmPort* port);
  void (*markLastJobNotified)(LmPort* port);
  void (*setJobDocName)(LmPort* port, const char* text);
  void (*setJobSecondText)(LmPort* port, const char* text);
  // Job values and status words.
  void (*endJobValues)(LmPort* port, int cancelled);
  void (*changeJobStatus)(LmPort* port, DWORD set, DWORD clear);
  void (*sendingJobInfo)(LmPort* port, int on);
  void (*markJobActive)(LmPort* port, int on);
  void (*clearPrinterQueue)(LmPort* port);
  // Drains replies the printer still holds (refresh requests).
  void (*drainReplies)(LmPort* port);
  // Parses one reply of text: LM_PARSE_*, *used the bytes taken, flags the
  // caller flags word.
  int (*parseReply)(LmPort* port, const char* text, size_t length, size_t* used, DWORD* flags, int flush);
  // The queue values after a job's end (the port thread's refresh).
  void (*refreshQueueValues)(LmPort* port);
  // Starts the port monitor thread (1) or not (0).
  int (*startPortThread)(LmPort* port);
  // The SNMP session of a TCP/IP port, and its release.
  void (*openNetworkStatus)(LmPort* port);
  void (*closeNetworkStatus)(LmPort* port);
  // GetPrinterDataFromPort.
  BOOL (*getPrinterData)(LmPort* port, DWORD controlId, const char16_t* valueName, const void* in,
                         DWORD inSize, void* out, DWORD outSize, DWORD* returned);
};

LmHookTable& LmHooks();
// The table as the monitor starts with it.
LmHookTable LmDefaultHooks();
