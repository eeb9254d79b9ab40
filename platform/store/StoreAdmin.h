// The settings store's own side: where its files are, and the set-up of
// printers, drivers and access that an installer (or a test) makes before
// the package's calls of platform/store/Printers.h find anything.
//
// The store is two SQLite files (WAL mode, busy time-out, one transaction
// per change of several values), each opened on first use by each process
// and created with its tables when missing:
// - the machine store (HKEY_LOCAL_MACHINE, HKEY_CLASSES_ROOT, printers and
//   their data, drivers, access lists, forms): VOR_MACHINE_STORE, or
//   "/var/lib/vor/store.db".  Its owner is root, or the spooler's account
//   when VOR_SPOOLER_ACCOUNT names one (a user name or id): only the owner
//   (and root) writes it, everyone else opens it read-only, and a write
//   there answers ERROR_ACCESS_DENIED.  Folder 0755, file 0644.
// - the user's store (HKEY_CURRENT_USER): "vor/store.db" under
//   XDG_DATA_HOME (else ~/.local/share), folder 0700 and file 0600, made
//   exclusively, never through a link, refused when another user could
//   reach it.
// VOR_STORE_DB names one file that holds both parts (tests, one-store
// installations): made 0600 like the user's, written by whoever may open it.
#pragma once

#include <string>

#include "platform/wintypes/WinTypes.h"

constexpr char kDefaultStorePath[] = "/var/lib/vor/store.db";

// Closes the database of this process and forgets every open key and
// printer handle, so that the next call opens the database that
// VOR_STORE_DB names then.  For tests that switch databases.
void STO_Reset();

// The path of the one store VOR_STORE_DB names, else of the machine store.
std::string STO_DatabasePath();
// The machine store's path (VOR_MACHINE_STORE or kDefaultStorePath).
std::string STO_MachineStorePath();
// The calling user's data home: XDG_DATA_HOME when it is absolute, else
// ~/.local/share, without a trailing "/" ("" when there is no home).
std::string STO_UserDataHome();
// The calling user's own store: "vor/store.db" under the data home.
std::string STO_UserStorePath();

struct STO_DriverSpec {
  const char16_t* name;
  const char16_t* environment;  // NULL: kPrinterEnvironment
  DWORD version;
  const char16_t* driverPath;
  const char16_t* dataFile;
  const char16_t* configFile;
  const char16_t* helpFile;         // may be NULL
  const char16_t* dependentFiles;   // multi-text, may be NULL
  const char16_t* monitorName;      // may be NULL
  const char16_t* defaultDataType;  // may be NULL
};

struct STO_PrinterSpec {
  const char16_t* name;
  const char16_t* driverName;
  const char16_t* portName;
  const char16_t* comment;   // may be NULL
  const char16_t* location;  // may be NULL
  DWORD attributes;
};

// Adds or replaces a driver; ERROR_SUCCESS or an error code.
DWORD STO_AddDriver(const STO_DriverSpec& driver);
// The set-up calls write the machine store: ERROR_ACCESS_DENIED for a
// process that may not.
// Adds a printer (ERROR_PRINTER_ALREADY_EXISTS when the name is taken).  Its
// access list grants PRINTER_ALL_ACCESS to the user id 0 and to the calling
// user, and PRINTER_ACCESS_USE to everyone else.
DWORD STO_AddPrinter(const STO_PrinterSpec& printer);
// Deletes the printer with its printer data.
DWORD STO_DeletePrinter(const char16_t* name);
// Sets the rights of one Linux user id on a printer (uid -1: everyone not
// listed).  0 rights remove the user from the list.
DWORD STO_SetPrinterAccess(const char16_t* name, long uid, DWORD rights);

// Makes every store call of this thread up to STO_EndChange one
// transaction: other threads of the process wait, other processes see all
// of it or none of it (also when this process dies in between).  Pairs
// nest; only the outermost STO_EndChange commits (commit non-zero) or
// rolls the whole change back (0).  ERROR_SUCCESS or ERROR_WRITE_FAULT.
DWORD STO_BeginChange();
DWORD STO_EndChange(BOOL commit);

// The user id whose HKEY_CURRENT_USER tree and printer rights the calls of
// this process use: the process's real user id unless a test sets another
// (-1 goes back to the real one).
void STO_SetUserId(long uid);
long STO_UserId();

// ---- printer data answered by a port's monitor ----
// The language monitor answers printer-data names beginning "LM_" for the
// printers on the ports it serves.  The spooler stand-in finds, for a port
// name, the monitor's GetPrinterDataFromPort and its open port; without a
// finder, or for a port no monitor serves, every name stays in the store.
struct STO_PortServer {
  BOOL (*getData)(HANDLE port, DWORD controlId, LPWSTR valueName, LPWSTR in, DWORD inSize, LPWSTR out,
                  DWORD outSize, DWORD* returned);
  HANDLE port;
};
using STO_PortServerFinder = bool (*)(const char16_t* portName, STO_PortServer* out);
void STO_SetPortServerFinder(STO_PortServerFinder finder);
