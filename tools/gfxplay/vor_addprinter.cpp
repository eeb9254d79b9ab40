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
  const DWORD r = GP_InstallPrinter(u"Vor Colour 5200", name, dir, data, &failed);
  if (r != ERROR_SUCCESS) {
    std::fprintf(stderr, "vor-addprinter: the %s was not added (error %lu)\n", failed, static_cast<unsigned long>(r));
    return 1;
  }
  std::printf("printer %s installed in %s\n", argv[1], STO_DatabasePath().c_str());
  return 0;
}
