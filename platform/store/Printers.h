// Spooler-shaped calls over the settings store: printers, their drivers,
// their printer data and the forms.
//
// A printer is a named record (name compared without regard to case) with a
// port, a driver, attributes, a default device mode and an access list; a
// driver is a named record per environment with its files.  Printers and
// drivers are set up with the calls of platform/store/StoreAdmin.h (the
// installer's and the tests' side); the calls here are the ones the package
// itself makes.
//
// Printer handles are 32-bit values from a per-process table (never 0, and in
// a range of their own so that they are never mistaken for the handles of
// platform/spooler).  A handle carries the access it was opened with:
// PRINTER_ACCESS_USE reads (printer information, printer data, forms);
// PRINTER_ACCESS_ADMINISTER is needed to change printer data and forms.
// OpenPrinterW asks for the rights of its defaults (PRINTER_ACCESS_USE when
// none are given) and fails with ERROR_ACCESS_DENIED when the printer's
// access list does not grant them to the calling user.
//
// Printer data lives in a per-printer tree of keys: the plain forms
// (GetPrinterDataW ...) use the key "PrinterDriverData", the Ex forms name
// the key, '\' between its parts.  Types and sizes behave as in
// platform/store/Registry.h.
//
// BOOL calls set the thread's last error on failure; the printer-data calls
// answer the error code directly, as the spooler's do.  Output blocks of the
// information calls hold the record followed by its texts; the record's
// pointers point into the caller's block.  A block that is too small fails
// with ERROR_INSUFFICIENT_BUFFER and *needed receives the size.
#pragma once

#include <cstdint>

#include "platform/store/Registry.h"  // value types of printer data
#include "platform/wintypes/WinTypes.h"

constexpr DWORD PRINTER_ACCESS_ADMINISTER = 0x00000004;
constexpr DWORD PRINTER_ACCESS_USE = 0x00000008;
constexpr DWORD PRINTER_ALL_ACCESS = 0x000F000C;  // standard rights, administer and use
constexpr DWORD READ_CONTROL = 0x00020000;
constexpr DWORD WRITE_DAC = 0x00040000;
constexpr DWORD WRITE_OWNER = 0x00080000;
constexpr DWORD STANDARD_RIGHTS_REQUIRED = 0x000F0000;

constexpr DWORD PRINTER_ATTRIBUTE_QUEUED = 0x00000001;
constexpr DWORD PRINTER_ATTRIBUTE_DEFAULT = 0x00000004;
constexpr DWORD PRINTER_ATTRIBUTE_SHARED = 0x00000008;
constexpr DWORD PRINTER_ATTRIBUTE_NETWORK = 0x00000010;
constexpr DWORD PRINTER_ATTRIBUTE_LOCAL = 0x00000040;
constexpr DWORD PRINTER_ATTRIBUTE_ENABLE_BIDI = 0x00000800;

constexpr DWORD PRINTER_ENUM_LOCAL = 0x00000002;  // flags word of PRINTER_INFO_1W

constexpr DWORD FORM_USER = 0x00000000;
constexpr DWORD FORM_BUILTIN = 0x00000001;
constexpr DWORD FORM_PRINTER = 0x00000002;

// The driver environment this platform reports.
constexpr char16_t kPrinterEnvironment[] = u"Linux x86-64";

// A device mode is opaque here: the store keeps its bytes, dmSize (u16 at
// byte 68) plus dmDriverExtra (u16 at byte 70) of them.
struct DEVMODEW;
constexpr DWORD kDevmodeSizeOffset = 68;
constexpr DWORD kDevmodeExtraOffset = 70;
constexpr DWORD kDevmodeMinSize = 72;
constexpr DWORD kDevmodeMaxStored = 65536;

struct PRINTER_DEFAULTSW {
  LPWSTR pDatatype;    // ignored
  DEVMODEW* pDevMode;  // ignored
  DWORD DesiredAccess;
};

struct PRINTER_INFO_1W {
  DWORD Flags;
  LPWSTR pDescription;  // "name,driver name,location"
  LPWSTR pName;
  LPWSTR pComment;
};

struct PRINTER_INFO_2W {
  LPWSTR pServerName;  // NULL: a local printer
  LPWSTR pPrinterName;
  LPWSTR pShareName;
  LPWSTR pPortName;
  LPWSTR pDriverName;
  LPWSTR pComment;
  LPWSTR pLocation;
  DEVMODEW* pDevMode;  // NULL when none is stored
  LPWSTR pSepFile;
  LPWSTR pPrintProcessor;
  LPWSTR pDatatype;
  LPWSTR pParameters;
  void* pSecurityDescriptor;  // always NULL
  DWORD Attributes;
  DWORD Priority;
  DWORD DefaultPriority;
  DWORD StartTime;
  DWORD UntilTime;
  DWORD Status;
  DWORD cJobs;
  DWORD AveragePPM;
};

// Level 8: the printer's own default device mode (every user's); level 9:
// the calling user's default for the printer, kept in that user's store.
// NULL when none is stored.
struct PRINTER_INFO_8W {
  DEVMODEW* pDevMode;
};
struct PRINTER_INFO_9W {
  DEVMODEW* pDevMode;
};

struct PRINTER_INFO_5W {
  LPWSTR pPrinterName;
  LPWSTR pPortName;
  DWORD Attributes;
  DWORD DeviceNotSelectedTimeout;
  DWORD TransmissionRetryTimeout;
};

struct DRIVER_INFO_1W {
  LPWSTR pName;
};

struct DRIVER_INFO_2W {
  DWORD cVersion;
  LPWSTR pName;
  LPWSTR pEnvironment;
  LPWSTR pDriverPath;
  LPWSTR pDataFile;
  LPWSTR pConfigFile;
};

struct DRIVER_INFO_3W {
  DWORD cVersion;
  LPWSTR pName;
  LPWSTR pEnvironment;
  LPWSTR pDriverPath;
  LPWSTR pDataFile;
  LPWSTR pConfigFile;
  LPWSTR pHelpFile;
  LPWSTR pDependentFiles;  // texts each with a zero, then one more zero
  LPWSTR pMonitorName;
  LPWSTR pDefaultDataType;
};

struct SIZEL {
  LONG cx;
  LONG cy;
};

struct RECTL {
  LONG left;
  LONG top;
  LONG right;
  LONG bottom;
};

// Sizes and areas in thousandths of a millimetre.
struct FORM_INFO_1W {
  DWORD Flags;
  LPWSTR pName;
  SIZEL Size;
  RECTL ImageableArea;
};

// name: the printer's name.  defaults may be NULL.  FALSE with
// ERROR_INVALID_PRINTER_NAME for an unknown printer, ERROR_ACCESS_DENIED
// when the rights are not granted, ERROR_INVALID_PARAMETER for NULL outputs.
extern "C" BOOL OpenPrinterW(LPCWSTR name, HANDLE* printer, PRINTER_DEFAULTSW* defaults);
extern "C" BOOL ClosePrinter(HANDLE printer);

// Levels 1, 2, 5, 8 and 9 (ERROR_INVALID_LEVEL otherwise).  Level 2's
// device mode is the one a print without a mode of its own starts from:
// the calling user's default (level 9) when the user has one, else the
// printer's (level 8), else none.
extern "C" BOOL GetPrinterW(HANDLE printer, DWORD level, BYTE* buffer, DWORD size, DWORD* needed);
// Level 2 changes the port, comment, location, attributes and the
// printer's default device mode (NULL keeps the stored one), level 8 that
// device mode alone (NULL removes it); both need administer rights.
// Level 9 stores the calling user's default device mode for the printer in
// the user's store (NULL removes it) with any handle of the printer.  A
// device mode is its dmSize plus dmDriverExtra bytes, at most
// kDevmodeMaxStored; anything else is ERROR_INVALID_PARAMETER.
extern "C" BOOL SetPrinterW(HANDLE printer, DWORD level, BYTE* info, DWORD command);
// The printer's driver for environment (NULL: kPrinterEnvironment); levels
// 1, 2 and 3.
extern "C" BOOL GetPrinterDriverW(HANDLE printer, LPCWSTR environment, DWORD level, BYTE* buffer,
                                  DWORD size, DWORD* needed);

// What the spooler tells a driver's interface library through its
// DrvPrinterEvent entry (platform/spoolhost: SPH_AddPrinter); the last
// argument is an LPARAM.
constexpr int PRINTER_EVENT_ADD_CONNECTION = 1;
constexpr int PRINTER_EVENT_INITIALIZE = 3;
using PFN_DrvPrinterEvent = BOOL (*)(LPWSTR printerName, int event, DWORD flags, intptr_t lParam);

// Printer data.  GetPrinterDataW: *needed receives the value's size, also
// with ERROR_MORE_DATA; ERROR_FILE_NOT_FOUND when there is no such value.
// Names beginning "LM_" of a printer whose port a language monitor serves
// are that monitor's answers (STO_SetPortServerFinder).
extern "C" DWORD GetPrinterDataW(HANDLE printer, LPCWSTR valueName, DWORD* type, BYTE* data, DWORD size,
                                 DWORD* needed);
extern "C" DWORD SetPrinterDataW(HANDLE printer, LPCWSTR valueName, DWORD type, const BYTE* data,
                                 DWORD size);
extern "C" DWORD DeletePrinterDataW(HANDLE printer, LPCWSTR valueName);
extern "C" DWORD GetPrinterDataExW(HANDLE printer, LPCWSTR keyName, LPCWSTR valueName, DWORD* type,
                                   BYTE* data, DWORD size, DWORD* needed);
// Creates the key when it does not exist.
extern "C" DWORD SetPrinterDataExW(HANDLE printer, LPCWSTR keyName, LPCWSTR valueName, DWORD type,
                                   const BYTE* data, DWORD size);
extern "C" DWORD DeletePrinterDataExW(HANDLE printer, LPCWSTR keyName, LPCWSTR valueName);
// Deletes the key, its values and every key below it.
extern "C" DWORD DeletePrinterKeyW(HANDLE printer, LPCWSTR keyName);

// Forms (level 1).  The machine's forms are FORM_BUILTIN (the standard
// paper sizes, always present) or FORM_USER (added); a form added for one
// printer only is FORM_PRINTER.  EnumFormsW lists the built-in ones first,
// then the others in the order they were added.
extern "C" BOOL EnumFormsW(HANDLE printer, DWORD level, BYTE* buffer, DWORD size, DWORD* needed,
                           DWORD* returned);
// ERROR_INVALID_FORM_NAME when there is no such form.
extern "C" BOOL GetFormW(HANDLE printer, LPCWSTR formName, DWORD level, BYTE* buffer, DWORD size,
                         DWORD* needed);
// Adds a user form (ERROR_FILE_EXISTS when one of that name exists); needs
// administer rights.
extern "C" BOOL AddFormW(HANDLE printer, DWORD level, BYTE* form);
// Changes a user form; a built-in form refuses a change of size or area
// with ERROR_INVALID_PARAMETER but accepts being written back unchanged.
extern "C" BOOL SetFormW(HANDLE printer, LPCWSTR formName, DWORD level, BYTE* form);
// Deletes a user form; built-in ones cannot be deleted (ERROR_INVALID_PARAMETER).
extern "C" BOOL DeleteFormW(HANDLE printer, LPCWSTR formName);
