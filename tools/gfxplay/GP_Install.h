// Installing a printer of a driver folder into the settings store, as a
// package's installer does: the folder holds the rendering driver
// (libvorgfx.so) with the libraries it loads from its own folder, and the
// interface (libvorui.so).
#pragma once

#include <string>
#include <vector>

#include "platform/store/StoreAdmin.h"

// A folder as an absolute path: the driver's folder is where it looks for
// the libraries it loads.  The folder as given when it does not exist.
std::string GP_AbsoluteDir(const std::string& folder);

// What a model's data file tells an installer: the model's name, which is
// the driver's, and the files of the driver folder the printer loads: the
// package's drivers and resource module, then the files the model names
// (its linked file, string modules, the colour-correction loader, the
// device-communication library, the raster library, its spool writer and
// the engine resources).
struct GP_MODEL_FILES {
  std::u16string model;
  std::vector<std::u16string> files;
};

// Reads dataFile's model.  ERROR_SUCCESS; ERROR_FILE_NOT_FOUND when the
// file cannot be read; ERROR_UNKNOWN_PRINTER_DRIVER when it is no driver data file
// or names no model.
DWORD GP_ReadModelFiles(const std::u16string& dataFile, GP_MODEL_FILES* out);

// The first of the model's files that folder lacks (not there, or no
// regular file through its links), or "" when it has them all.
std::u16string GP_MissingFile(const std::u16string& folder, const GP_MODEL_FILES& model);

// Adds (or replaces) the driver `driverName` of `folder` with its data file
// and installs `printer` on it at the file port, replacing a printer of
// that name, as the spooler adds one (SPH_AddPrinter: the interface is told
// of it, PRINTER_EVENT_INITIALIZE).  `dependentFiles` (a multi-text, may
// be null) are the other files the driver loads.  ERROR_SUCCESS, or the
// store's error with *failed naming the step ("driver" or "printer").
DWORD GP_InstallPrinter(const std::u16string& driverName, const std::u16string& printer,
                        const std::u16string& folder, const std::u16string& dataFile, const char** failed,
                        const char16_t* dependentFiles = nullptr);

// Installs `printer` of the model of dataFile: the driver is named by the
// model, so printers of different models keep their own drivers in one
// store, and a folder that lacks a file the printer loads is refused
// before the store changes.  ERROR_SUCCESS; ERROR_FILE_NOT_FOUND with
// *missing naming the file (the data file itself when it cannot be read);
// ERROR_UNKNOWN_PRINTER_DRIVER (*failed "model") for a data file without a model;
// else GP_InstallPrinter's error.
DWORD GP_InstallModelPrinter(const std::u16string& printer, const std::u16string& folder,
                             const std::u16string& dataFile, const char** failed, std::u16string* missing);
