// Installing a printer of a driver folder into the settings store, as a
// package's installer does: the folder holds the rendering driver
// (libvorgfx.so) with the libraries it loads from its own folder, and the
// interface (libvorui.so).
#pragma once

#include <string>

#include "platform/store/StoreAdmin.h"

// A folder as an absolute path: the driver's folder is where it looks for
// the libraries it loads.  The folder as given when it does not exist.
std::string GP_AbsoluteDir(const std::string& folder);

// Adds (or replaces) the driver `driverName` of `folder` with its data file
// and installs `printer` on it at the file port, replacing a printer of
// that name, as the spooler adds one (SPH_AddPrinter: the interface is told
// of it, PRINTER_EVENT_INITIALIZE).  ERROR_SUCCESS, or the store's error
// with *failed naming the step ("driver" or "printer").
DWORD GP_InstallPrinter(const std::u16string& driverName, const std::u16string& printer,
                        const std::u16string& folder, const std::u16string& dataFile, const char** failed);
