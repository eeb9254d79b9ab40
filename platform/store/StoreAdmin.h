// The settings store's own side: where the database is, and the set-up of
// printers, drivers and access that an installer (or a test) makes before
// the package's calls of platform/store/Printers.h find anything.
//
// The database is one SQLite file (WAL mode, busy time-out, one transaction
// per change of several values) whose path is the environment variable
// VOR_STORE_DB, or "/var/lib/vor/store.db" when it is not set.  It is opened
// on first use by each process and created with its tables when missing.
#pragma once

#include <string>

#include "platform/wintypes/WinTypes.h"

constexpr char kDefaultStorePath[] = "/var/lib/vor/store.db";

// Closes the database of this process and forgets every open key and
// printer handle, so that the next call opens the database that
// VOR_STORE_DB names then.  For tests that switch databases.
void STO_Reset();

// The database path this process uses (or would use).
std::string STO_DatabasePath();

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
