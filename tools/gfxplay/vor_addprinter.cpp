// vor-addprinter: installs a printer of a product model into the settings
// store, as a package's installer would, so that vor-gfxplay prints with
// the printer's own settings and vor-uihost opens its sheets.
//
//   vor-addprinter NAME DRIVER-DIRECTORY DATA-FILE
//
// The driver directory holds the rendering driver (libvorgfx.so) with the
// libraries it loads from its own folder (the raster library and the
// engine resources under the names the model gives, the value-access
// library), the interface (libvorui.so) with its resource module, and the
// model's files; the data file is the model's driver data file, whose
// model names the driver, so that printers of different models keep their
// own drivers in one store.  A folder that lacks a file the printer loads
// is refused, naming the file.  The store is the one VOR_STORE_DB names
// (see platform/store/StoreAdmin.h).  An existing printer of that name is
// replaced.  Exit status 0 on success.
#include <cstdio>
#include <string>

#include "platform/codepage/CodePage.h"
#include "platform/lasterror/LastError.h"
#include "platform/store/StoreAdmin.h"
#include "tools/gfxplay/GP_Install.h"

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
  const char* failed = "";
  std::u16string missing;
  const DWORD r = GP_InstallModelPrinter(name, dir, data, &failed, &missing);
  if (r != ERROR_SUCCESS) {
    std::string file;
    CP_Utf16ToUtf8(missing, &file);
    if (std::string(failed) == "driver folder")
      std::fprintf(stderr, "vor-addprinter: %s lacks %s, which the printer loads; the printer was not added\n", argv[2],
                   file.c_str());
    else if (std::string(failed) == "data file")
      std::fprintf(stderr, "vor-addprinter: cannot read the data file %s; the printer was not added\n", argv[3]);
    else if (std::string(failed) == "model")
      std::fprintf(stderr, "vor-addprinter: %s is no driver data file of a model; the printer was not added\n",
                   argv[3]);
    else
      std::fprintf(stderr, "vor-addprinter: the %s was not added (error %lu)\n", failed, static_cast<unsigned long>(r));
    return 1;
  }
  std::printf("printer %s installed in %s\n", argv[1], STO_DatabasePath().c_str());
  return 0;
}
