// Fuzzes the import of a saved-settings file: the input is the file, read
// for a printer of the sheet model with its presets installed.  Whatever
// it holds, the import answers 1 or 0, and an imported entry keeps the
// printer's device name and never takes the settings file's path.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/store/Printers.h"
#include "platform/store/StoreAdmin.h"
#include "platform/sysinfo/SysInfo.h"
#include "platform/tests/TestFolder.h"
#include "settings/fav/USR_Favorite.h"
#include "settings/model/DDD_Model.h"
#include "settings/store/DMD_DefaultsConvert.h"
#include "settings/store/fuzz/STO_FuzzPrinter.h"
#include "settings/value/DMA_Wrap.h"
#include "ui/pages/FAV_File.h"
#include "ui/pages/FAV_Store.h"

namespace {

// Each run writes the input over one file in the test folder and hands its path to
// FAV_ReadEntryFile, with a printer, model and default settings that Printer() builds on the first
// call and later runs share. A failed setup or file write ends in abort, so a trap stands for a
// broken rule of the reader. The outcome is judged by reading settings back through TextOf and
// comparing them with the shared working settings, which therefore have to stay as the defaults
// left them.
struct FuzzPrinter {
  HANDLE printer = 0;
  DDD_MODEL* model = nullptr;
  std::vector<uint8_t> working = std::vector<uint8_t>(kDevmodeFullSize, 0);
  uint32_t limit = 0;
};

std::string FuzzFile(const char* suffix) {
  return TST_Folder() + "/favorite_file" + suffix;
}

FuzzPrinter& Printer() {
  static FuzzPrinter p = [] {
    FuzzPrinter f;
    SYSI_SetModuleDirectory(VORRES_DIR);
    f.printer =
        STO_OpenFuzzPrinter("fuzz_favorite_file", std::string(DDD_FIXTURES) + "/VS1000.DDD", u"Vor Sheet 1000");
    f.model = ddd_OpenPrinterModel(f.printer);
    if (f.model == nullptr ||
        dmd_BuildDefaults(f.model, reinterpret_cast<DRV_DEVMODE*>(f.working.data()), nullptr, u"Fuzz") != 1)
      std::abort();
    // The same number sizes the index and is passed on as its capacity, so the two must change
    // together.
    f.limit = usr_CountPresets(f.model) + kFavUserEntries;
    std::vector<uint16_t> index(f.limit, 0);
    if (usr_InstallPresetFavorites(f.printer, f.model, u"Fuzz", index.data(), f.limit) != 1) std::abort();
    atexit([] {
      unlink(FuzzFile(".ini").c_str());
    });
    return f;
  }();
  return p;
}

std::u16string TextOf(DRV_DEVMODE* mode, DDMID id) { return FAV_TextSetting(mode, nullptr, id); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzPrinter& p = Printer();
  const std::string file = FuzzFile(".ini");
  FILE* f = std::fopen(file.c_str(), "wb");
  if (f == nullptr) std::abort();
  // An empty input still gives an empty file, since opening with "wb" cuts off what the previous
  // run wrote.
  if (size != 0 && std::fwrite(data, 1, size, f) != size) std::abort();
  std::fclose(f);
  const std::u16string path(file.begin(), file.end());
  auto* working = reinterpret_cast<DRV_DEVMODE*>(p.working.data());
  FAV_FILEJOB job{p.printer, p.model, working, nullptr, p.limit};
  std::vector<uint8_t> out(kDevmodeFullSize, 0);
  auto* imported = reinterpret_cast<DRV_DEVMODE*>(out.data());
  char16_t name[kFavNameChars], comment[kFavCommentChars];
  uint16_t number = 0;
  // With 1, 3 and 4 taken the import must answer 5, not the free 2, because entry 2 holds the
  // last-used settings and stays out of the list.
  const uint32_t used[] = {1, 3, 4};
  const int r = FAV_ReadEntryFile(job, used, 3, path.c_str(), imported, name, comment, &number);
  if (r != 0 && r != 1) __builtin_trap();
  // The outputs are judged only after a 1.
  if (r == 1 && (TextOf(imported, 1) != u"Fuzz" || TextOf(imported, 374) != TextOf(working, 374) || number != 5))
    __builtin_trap();
  return 0;
}
