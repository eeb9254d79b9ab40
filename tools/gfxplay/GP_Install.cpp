#include "tools/gfxplay/GP_Install.h"

#include <cstdlib>

#include "platform/lasterror/LastError.h"
#include "platform/spoolhost/SpoolHost.h"
#include "platform/store/Printers.h"

std::string GP_AbsoluteDir(const std::string& folder) {
  char* real = ::realpath(folder.c_str(), nullptr);
  const std::string dir = real != nullptr ? real : folder;
  std::free(real);
  return dir;
}

DWORD GP_InstallPrinter(const std::u16string& driverName, const std::u16string& printer,
                        const std::u16string& folder, const std::u16string& dataFile, const char** failed) {
  std::u16string dir = folder;
  if (!dir.empty() && dir.back() != u'/') dir += u'/';
  const std::u16string driver = dir + u"libvorgfx.so";
  const std::u16string ui = dir + u"libvorui.so";
  DWORD r = STO_AddDriver({driverName.c_str(), nullptr, 3, driver.c_str(), dataFile.c_str(), ui.c_str(), nullptr,
                           nullptr, nullptr, nullptr});
  if (r != ERROR_SUCCESS) {
    *failed = "driver";
    return r;
  }
  SPH_RemovePrinter(printer.c_str());
  // Through the spooler, which tells the interface of the new printer.
  r = SPH_AddPrinter(printer.c_str(), driverName.c_str(), u"FILE:", PRINTER_ATTRIBUTE_LOCAL);
  if (r != ERROR_SUCCESS) *failed = "printer";
  return r;
}
