// The spooler stand-in: the job queue and port list that a monitor asks
// about (GetJobW, SetJobW with its call log, EnumJobsW, EnumPortsW), the
// registry callbacks it is given, the loader of a language monitor, and the
// spooler's way of driving one job through it.
//
// The spooler repeats a WritePort that reports 0 bytes written with
// success (the monitor's "not yet"); here those repeats are bounded and
// counted, so a monitor that never takes the data fails the job instead of
// hanging the host.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/dynload/DynLoad.h"
#include "platform/spoolhost/Winspool.h"

// ---- the queue ----
// Forgets every job, port and logged call.
void SPH_Reset();
// A job of printer (name compared without case) with status 0.
void SPH_AddJob(const char16_t* printer, DWORD jobId, const char16_t* document, const char16_t* user);
void SPH_SetJobStatus(DWORD jobId, DWORD status);
void SPH_RemoveJob(DWORD jobId);
// The next n GetJobW calls fail with ERROR_INVALID_HANDLE and no size (a
// stale printer handle, as after a spooler restart).
void SPH_FailGetJob(int n);

struct SPH_SetJobCall {
  std::u16string printer;  // the printer the handle was opened for
  DWORD jobId, level, command;
};
std::vector<SPH_SetJobCall> SPH_SetJobLog();

struct SPH_SetPortCall {
  std::u16string port;
  DWORD level, status, severity;
  bool hasText;  // pszStatus was not NULL
};
std::vector<SPH_SetPortCall> SPH_SetPortLog();
// The next n SetPortW calls fail with ERROR_ACCESS_DENIED (still logged).
void SPH_FailSetPort(int n);

// The printer's key under the spooler's printers key of HKLM (its name with
// each backslash as a comma), with its "Printer Driver" value, as the
// spooler keeps it for every printer.
bool SPH_SetPrinterDriverKey(const char16_t* printer, const char16_t* driver);

// ---- printers as the spooler lists them ----
// A printer of the store with its spooler key (the driver name in it), so
// that EnumPrintersW lists it; ERROR_SUCCESS or the store's error.  As the
// spooler does for a printer it adds, the driver's interface library (its
// configuration file) is then loaded and told PRINTER_EVENT_INITIALIZE
// through its DrvPrinterEvent: that is where the interface gives a new
// printer its identity and printer-data defaults.  A driver without an
// interface library, or one without that entry, is told nothing; an
// interface that answers FALSE refuses the printer, which is removed again
// (the interface's last error, else ERROR_GEN_FAILURE).
DWORD SPH_AddPrinter(const char16_t* name, const char16_t* driver, const char16_t* port, DWORD attributes);
// Replaces the printer's attributes (PRINTER_ATTRIBUTE_ENABLE_BIDI ...).
bool SPH_SetPrinterAttributes(const char16_t* name, DWORD attributes);
// Deletes the printer from the store and its spooler key.
bool SPH_RemovePrinter(const char16_t* name);
// PRINTER_ENUM_LOCAL printers (every printer with a spooler key that the
// store still holds), level 5; name must be NULL or empty.  The
// block holds the records, then their texts.
extern "C" BOOL EnumPrintersW(DWORD flags, LPWSTR name, DWORD level, BYTE* buffer, DWORD size, DWORD* needed,
                              DWORD* returned);

// A port of the port list, as a port monitor would have added it.
void SPH_AddPort(const char16_t* name, const char16_t* monitorName, const char16_t* description);

// ---- registry callbacks ----
// The MONITORREG table over the registry; keys are below the monitor's root
// HKLM "SYSTEM\CurrentControlSet\Control\Print\Monitors\<name>".
MONITORREG* SPH_MonitorReg();
// A handle for the root key of the named monitor (created when missing), or 0.
HANDLE SPH_MonitorRoot(const char16_t* monitorName);

// ---- a loaded language monitor ----
struct SPH_Monitor {
  HMODULE module = nullptr;  // null when the monitor was given by its entry point
  MONITORINIT init{};
  MONITOR2* table = nullptr;
  HANDLE handle = 0;
};
// Loads the library by name or path and initialises it; false with the
// last error when the library, its InitializePrintMonitor2 or the
// initialisation fails.
bool SPH_LoadMonitor(const char* library, const char16_t* monitorName, SPH_Monitor* out);
// The same for a monitor linked into the host.
bool SPH_StartMonitor(PFN_InitializePrintMonitor2 entry, const char16_t* monitorName, SPH_Monitor* out);
// Shutdown, then the library is freed; its ports are no longer served.
void SPH_StopMonitor(SPH_Monitor* m);

// Opens a port of the monitor (OpenPortEx over the port monitor below) for
// printer, as the spooler does for a printer on that port.  While it is
// open, GetPrinterDataW of platform/store hands every name beginning "LM_"
// of a printer on that port (compared without case) to the monitor's
// GetPrinterDataFromPort.  False with the monitor's last error.
bool SPH_OpenServedPort(const SPH_Monitor& m, HANDLE lowerMonitor, MONITOR2* lower, const char16_t* portName,
                        const char16_t* printer, HANDLE* port);
// Stops serving the port and closes it (ClosePort's result).
bool SPH_CloseServedPort(const SPH_Monitor& m, HANDLE port);

// One job as the spooler sends it: StartDocPort (level 1, document name),
// WritePort in pieces of chunk bytes, repeating each piece while the
// monitor reports 0 bytes with success (at most maxIdleWrites times in a
// row), then EndDocPort.  The port stays open.
struct SPH_JobResult {
  bool started = false, written = false, ended = false;
  uint64_t accepted = 0;   // bytes the monitor reported written
  uint64_t idleWrites = 0; // writes answered with 0 bytes and success
  DWORD error = 0;         // last error of the failing call
};
SPH_JobResult SPH_PrintJob(const SPH_Monitor& m, HANDLE port, const char16_t* printer, DWORD jobId,
                           const char16_t* document, const uint8_t* data, size_t size,
                           size_t chunk = 4096, uint64_t maxIdleWrites = 1000);
// The same, calling halfway() once, between two pieces, when half of the
// data has gone (before any of it for an empty job).
SPH_JobResult SPH_PrintJob(const SPH_Monitor& m, HANDLE port, const char16_t* printer, DWORD jobId,
                           const char16_t* document, const uint8_t* data, size_t size, size_t chunk,
                           uint64_t maxIdleWrites, const std::function<void()>& halfway);

// ---- the printer-driver directory ----
// Where the spooler keeps the drivers' files (and the outside libraries a
// monitor loads from there): the directory last set, else
// $VOR_DRIVER_DIR, else "/usr/lib/vor/drivers".
std::string SPH_DriverDirectory();
void SPH_SetDriverDirectory(const std::string& directory);
