// The spooler's side of the monitor interface and the job and port calls a
// monitor makes back into the spooler.
//
// The records are those of the spooler's monitor interface, in their
// 64-bit layout: a MONITOR2 table of entry points whose size word is its
// sizeof here, handles of 32 bits (port handles are values a monitor
// issues; a monitor maps them to its own objects), wide text in char16_t.
//
// GetJobW, SetJobW, EnumJobsW and EnumPortsW are served by the spooler host
// (platform/spoolhost/SpoolHost.h), which also keeps the log of SetJobW
// calls.  Printer handles are those of OpenPrinterW.
#pragma once

#include "platform/wintypes/WinTypes.h"

struct COMMTIMEOUTS {
  DWORD ReadIntervalTimeout;
  DWORD ReadTotalTimeoutMultiplier;
  DWORD ReadTotalTimeoutConstant;
  DWORD WriteTotalTimeoutMultiplier;
  DWORD WriteTotalTimeoutConstant;
};

struct DOC_INFO_1W {
  LPWSTR pDocName;
  LPWSTR pOutputFile;
  LPWSTR pDatatype;
};

struct DOC_INFO_2W {
  LPWSTR pDocName;
  LPWSTR pOutputFile;
  LPWSTR pDatatype;
  DWORD dwMode;
  DWORD JobId;
};

struct DOC_INFO_3W {
  LPWSTR pDocName;
  LPWSTR pOutputFile;
  LPWSTR pDatatype;
  DWORD dwFlags;
};

struct SYSTEMTIME {
  WORD wYear, wMonth, wDayOfWeek, wDay, wHour, wMinute, wSecond, wMilliseconds;
};

struct JOB_INFO_1W {
  DWORD JobId;
  LPWSTR pPrinterName;
  LPWSTR pMachineName;
  LPWSTR pUserName;
  LPWSTR pDocument;
  LPWSTR pDatatype;
  LPWSTR pStatus;
  DWORD Status;
  DWORD Priority;
  DWORD Position;
  DWORD TotalPages;
  DWORD PagesPrinted;
  SYSTEMTIME Submitted;
};

struct PORT_INFO_2W {
  LPWSTR pPortName;
  LPWSTR pMonitorName;
  LPWSTR pDescription;
  DWORD fPortType;
  DWORD Reserved;
};

constexpr DWORD JOB_STATUS_PAUSED = 0x00000001;
constexpr DWORD JOB_STATUS_ERROR = 0x00000002;
constexpr DWORD JOB_STATUS_DELETING = 0x00000004;
constexpr DWORD JOB_STATUS_SPOOLING = 0x00000008;
constexpr DWORD JOB_STATUS_PRINTING = 0x00000010;
constexpr DWORD JOB_STATUS_OFFLINE = 0x00000020;
constexpr DWORD JOB_STATUS_PAPEROUT = 0x00000040;
constexpr DWORD JOB_STATUS_PRINTED = 0x00000080;
constexpr DWORD JOB_STATUS_DELETED = 0x00000100;
constexpr DWORD JOB_STATUS_COMPLETE = 0x00001000;

constexpr DWORD JOB_CONTROL_PAUSE = 1;
constexpr DWORD JOB_CONTROL_RESUME = 2;
constexpr DWORD JOB_CONTROL_CANCEL = 3;
constexpr DWORD JOB_CONTROL_RESTART = 4;
constexpr DWORD JOB_CONTROL_DELETE = 5;
constexpr DWORD JOB_CONTROL_SENT_TO_PRINTER = 6;
constexpr DWORD JOB_CONTROL_LAST_PAGE_EJECTED = 7;

// The spooler's port status (SetPortW level 3).
struct PORT_INFO_3W {
  DWORD dwStatus;
  LPWSTR pszStatus;
  DWORD dwSeverity;
};

constexpr DWORD PORT_STATUS_OFFLINE = 1;
constexpr DWORD PORT_STATUS_PAPER_JAM = 2;
constexpr DWORD PORT_STATUS_PAPER_OUT = 3;
constexpr DWORD PORT_STATUS_OUTPUT_BIN_FULL = 4;
constexpr DWORD PORT_STATUS_PAPER_PROBLEM = 5;
constexpr DWORD PORT_STATUS_NO_TONER = 6;
constexpr DWORD PORT_STATUS_DOOR_OPEN = 7;
constexpr DWORD PORT_STATUS_USER_INTERVENTION = 8;
constexpr DWORD PORT_STATUS_OUT_OF_MEMORY = 9;
constexpr DWORD PORT_STATUS_TONER_LOW = 10;
constexpr DWORD PORT_STATUS_WARMING_UP = 11;
constexpr DWORD PORT_STATUS_POWER_SAVE = 12;
constexpr DWORD PORT_STATUS_TYPE_ERROR = 1;
constexpr DWORD PORT_STATUS_TYPE_WARNING = 2;
constexpr DWORD PORT_STATUS_TYPE_INFO = 3;

constexpr DWORD PRINTER_STATUS_PAUSED = 0x00000001;
constexpr DWORD PRINTER_STATUS_ERROR = 0x00000002;
constexpr DWORD PRINTER_STATUS_PENDING_DELETION = 0x00000004;
constexpr DWORD PRINTER_STATUS_PAPER_JAM = 0x00000008;
constexpr DWORD PRINTER_STATUS_PAPER_OUT = 0x00000010;
constexpr DWORD PRINTER_STATUS_MANUAL_FEED = 0x00000020;
constexpr DWORD PRINTER_STATUS_PAPER_PROBLEM = 0x00000040;
constexpr DWORD PRINTER_STATUS_OFFLINE = 0x00000080;
constexpr DWORD PRINTER_STATUS_IO_ACTIVE = 0x00000100;
constexpr DWORD PRINTER_STATUS_BUSY = 0x00000200;
constexpr DWORD PRINTER_STATUS_PRINTING = 0x00000400;
constexpr DWORD PRINTER_STATUS_OUTPUT_BIN_FULL = 0x00000800;
constexpr DWORD PRINTER_STATUS_NOT_AVAILABLE = 0x00001000;
constexpr DWORD PRINTER_STATUS_WAITING = 0x00002000;
constexpr DWORD PRINTER_STATUS_PROCESSING = 0x00004000;
constexpr DWORD PRINTER_STATUS_INITIALIZING = 0x00008000;
constexpr DWORD PRINTER_STATUS_WARMING_UP = 0x00010000;
constexpr DWORD PRINTER_STATUS_TONER_LOW = 0x00020000;
constexpr DWORD PRINTER_STATUS_NO_TONER = 0x00040000;
constexpr DWORD PRINTER_STATUS_PAGE_PUNT = 0x00080000;
constexpr DWORD PRINTER_STATUS_USER_INTERVENTION = 0x00100000;
constexpr DWORD PRINTER_STATUS_OUT_OF_MEMORY = 0x00200000;
constexpr DWORD PRINTER_STATUS_DOOR_OPEN = 0x00400000;
constexpr DWORD PRINTER_STATUS_SERVER_UNKNOWN = 0x00800000;
constexpr DWORD PRINTER_STATUS_POWER_SAVE = 0x01000000;

constexpr DWORD PORT_TYPE_WRITE = 0x0001;
constexpr DWORD PORT_TYPE_READ = 0x0002;

// The registry callbacks the spooler hands a monitor: its own key under the
// monitor's registry root.  Results are registry error codes.
struct MONITORREG {
  DWORD cbSize;
  LONG (*fnCreateKey)(HANDLE hcKey, LPCWSTR subKey, DWORD options, DWORD desired, void* security,
                      HANDLE* result, DWORD* disposition, HANDLE spooler);
  LONG (*fnOpenKey)(HANDLE hcKey, LPCWSTR subKey, DWORD desired, HANDLE* result, HANDLE spooler);
  LONG (*fnCloseKey)(HANDLE hcKey, HANDLE spooler);
  LONG (*fnDeleteKey)(HANDLE hcKey, LPCWSTR subKey, HANDLE spooler);
  LONG (*fnEnumKey)(HANDLE hcKey, DWORD index, LPWSTR name, DWORD* nameChars, void* lastWrite,
                    HANDLE spooler);
  LONG (*fnQueryInfoKey)(HANDLE hcKey, DWORD* subKeys, DWORD* maxSubKeyChars, DWORD* values,
                         DWORD* maxValueNameChars, DWORD* maxValueBytes, DWORD* securityBytes,
                         void* lastWrite, HANDLE spooler);
  LONG (*fnSetValue)(HANDLE hcKey, LPCWSTR name, DWORD type, const BYTE* data, DWORD size,
                     HANDLE spooler);
  LONG (*fnDeleteValue)(HANDLE hcKey, LPCWSTR name, HANDLE spooler);
  LONG (*fnEnumValue)(HANDLE hcKey, DWORD index, LPWSTR name, DWORD* nameChars, DWORD* type,
                      BYTE* data, DWORD* size, HANDLE spooler);
  LONG (*fnQueryValue)(HANDLE hcKey, LPCWSTR name, DWORD* type, BYTE* data, DWORD* size,
                       HANDLE spooler);
};

struct MONITORINIT {
  DWORD cbSize;
  HANDLE hSpooler;
  HANDLE hckRegistryRoot;
  MONITORREG* pMonitorReg;
  BOOL bLocal;
  LPCWSTR pszServerName;
};

struct MONITOR2 {
  DWORD cbSize;
  BOOL (*pfnEnumPorts)(HANDLE monitor, LPWSTR name, DWORD level, BYTE* ports, DWORD size,
                       DWORD* needed, DWORD* returned);
  BOOL (*pfnOpenPort)(HANDLE monitor, LPWSTR name, HANDLE* port);
  BOOL (*pfnOpenPortEx)(HANDLE monitor, HANDLE lowerMonitor, LPWSTR portName, LPWSTR printerName,
                        HANDLE* port, MONITOR2* lowerTable);
  BOOL (*pfnStartDocPort)(HANDLE port, LPWSTR printerName, DWORD jobId, DWORD level, BYTE* docInfo);
  BOOL (*pfnWritePort)(HANDLE port, BYTE* buffer, DWORD size, DWORD* written);
  BOOL (*pfnReadPort)(HANDLE port, BYTE* buffer, DWORD size, DWORD* read);
  BOOL (*pfnEndDocPort)(HANDLE port);
  BOOL (*pfnClosePort)(HANDLE port);
  BOOL (*pfnAddPort)(HANDLE monitor, LPWSTR name, HANDLE window, LPWSTR monitorName);
  BOOL (*pfnAddPortEx)(HANDLE monitor, LPWSTR name, DWORD level, BYTE* buffer, LPWSTR monitorName);
  BOOL (*pfnConfigurePort)(HANDLE monitor, LPWSTR name, HANDLE window, LPWSTR portName);
  BOOL (*pfnDeletePort)(HANDLE monitor, LPWSTR name, HANDLE window, LPWSTR portName);
  BOOL (*pfnGetPrinterDataFromPort)(HANDLE port, DWORD controlId, LPWSTR valueName, LPWSTR in,
                                    DWORD inSize, LPWSTR out, DWORD outSize, DWORD* returned);
  BOOL (*pfnSetPortTimeOuts)(HANDLE port, COMMTIMEOUTS* timeouts, DWORD reserved);
  BOOL (*pfnXcvOpenPort)(HANDLE monitor, LPCWSTR object, DWORD access, HANDLE* xcv);
  DWORD (*pfnXcvDataPort)(HANDLE xcv, LPCWSTR dataName, BYTE* in, DWORD inSize, BYTE* out,
                          DWORD outSize, DWORD* needed);
  BOOL (*pfnXcvClosePort)(HANDLE xcv);
  void (*pfnShutdown)(HANDLE monitor);
};

using PFN_InitializePrintMonitor2 = MONITOR2* (*)(MONITORINIT* init, HANDLE* monitor);

// Job calls.  GetJobW level 1: the record followed by its texts in buffer;
// too small a buffer gives FALSE, ERROR_INSUFFICIENT_BUFFER and *needed.  An
// unknown job gives ERROR_INVALID_PARAMETER, an unknown printer handle
// ERROR_INVALID_HANDLE.
extern "C" BOOL GetJobW(HANDLE printer, DWORD jobId, DWORD level, BYTE* buffer, DWORD size, DWORD* needed);
// Level 0 with a command (JOB_CONTROL_*) only; every call is logged.
extern "C" BOOL SetJobW(HANDLE printer, DWORD jobId, DWORD level, BYTE* job, DWORD command);
// Level 1: the printer's jobs from firstJob, at most count of them.
extern "C" BOOL EnumJobsW(HANDLE printer, DWORD firstJob, DWORD count, DWORD level, BYTE* buffer, DWORD size,
                          DWORD* needed, DWORD* returned);
// Level 3 only, serverName NULL or empty; every call is logged.
extern "C" BOOL SetPortW(LPWSTR serverName, LPWSTR portName, DWORD level, BYTE* portInfo);
// Level 2 (level 1 gives only the names); serverName must be NULL or empty.
extern "C" BOOL EnumPortsW(LPWSTR serverName, DWORD level, BYTE* buffer, DWORD size, DWORD* needed,
                           DWORD* returned);
