// vor-addprinter: installs a printer of the colour model into the settings
// store, as a package's installer would, so that vor-gfxplay prints with
// the printer's own settings.
//
//   vor-addprinter NAME DRIVER-DIRECTORY DATA-FILE
//
// The driver directory holds the rendering driver (libvorgfx.so) with the
// libraries it loads from its own folder (the raster library and the
// engine resources under the names the model gives, the value-access
// library) and the model's settings file; the data file is the model's
// driver data file.  The store is the one VOR_STORE_DB names (see
// platform/store/StoreAdmin.h).  An existing printer of that name is
// replaced.  Exit status 0 on success.
#include <cstdio>
#include <string>

#include "platform/codepage/CodePage.h"
#include "platform/lasterror/LastError.h"
#include "platform/store/Printers.h"
#include "platform/store/StoreAdmin.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: vor-addprinter NAME DRIVER-DIRECTORY DATA-FILE\n");
    return 2;
  }
  std::u16string name, dir, data;
  if (!CP_Utf8ToUtf16(argv[1], &name) || !CP_Utf8ToUtf16(argv[2], &dir) || !CP_Utf8ToUtf16(argv[3], &data)) {
    std::fprintf(stderr, "vor-addprinter: the arguments must be UTF-8\n");
    return 2;
  }
  if (!dir.empty() && dir.back() != u'/') dir += u'/';
  const std::u16string driver = dir + u"libvorgfx.so";
  const std::u16string ui = dir + u"libvorui.so";
  const STO_DriverSpec d{u"Vor Colour 5200", nullptr, 3, driver.c_str(), data.c_str(), ui.c_str(),
                         nullptr, nullptr, nullptr, nullptr};
  DWORD r = STO_AddDriver(d);
  if (r != ERROR_SUCCESS) {
    std::fprintf(stderr, "vor-addprinter: the driver was not added (error %lu)\n", static_cast<unsigned long>(r));
    return 1;
  }
  STO_DeletePrinter(name.c_str());
  r = STO_AddPrinter({name.c_str(), u"Vor Colour 5200", u"FILE:", nullptr, nullptr, PRINTER_ATTRIBUTE_LOCAL});
  if (r != ERROR_SUCCESS) {
    std::fprintf(stderr, "vor-addprinter: the printer was not added (error %lu)\n", static_cast<unsigned long>(r));
    return 1;
  }
  std::printf("printer %s installed in %s\n", argv[1], STO_DatabasePath().c_str());
  return 0;
}
