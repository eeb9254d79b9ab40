// The store printer a fuzz harness reads through: a store of its own in the
// harness's private folder (removed at exit), one driver
// of the given model file, and printer "Fuzz" on LPT1: opened with full
// access.  Any failure aborts, since every input after it would test
// nothing.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/lasterror/LastError.h"
#include "platform/store/Printers.h"
#include "platform/store/StoreAdmin.h"
#include "platform/tests/TestFolder.h"

inline HANDLE STO_OpenFuzzPrinter(const std::string& harness, const std::string& modelFile,
                                  const char16_t* driverName) {
  static std::string database;
  database = TST_Folder() + "/" + harness + ".db";
  setenv("VOR_STORE_DB", database.c_str(), 1);
  STO_Reset();
  const std::u16string path(modelFile.begin(), modelFile.end());
  STO_DriverSpec d{driverName, nullptr, 3, u"/usr/lib/vor/libvorgfx.so", path.c_str(),
                   u"/usr/lib/vor/libvorui.so", nullptr, nullptr, nullptr, nullptr};
  STO_PrinterSpec p{u"Fuzz", driverName, u"LPT1:", nullptr, nullptr, PRINTER_ATTRIBUTE_LOCAL};
  HANDLE printer = 0;
  PRINTER_DEFAULTSW all{nullptr, nullptr, PRINTER_ALL_ACCESS};
  if (STO_AddDriver(d) != ERROR_SUCCESS || STO_AddPrinter(p) != ERROR_SUCCESS ||
      !OpenPrinterW(u"Fuzz", &printer, &all))
    std::abort();
  return printer;
}
