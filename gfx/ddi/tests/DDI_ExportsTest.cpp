// libvorgfx.so as the engine loads it: the 28 entry points by name, the
// table they give, and every outside name it calls provided by the run
// time, an outside library or the platform libraries it links.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdio>
#include <set>
#include <string>

#include "platform/gdi/GdiEngine.h"

namespace {

const char* const kExports[] = {
    "DrvEnableDriver", "DrvDisableDriver", "DrvQueryDriverInfo", "DrvEnablePDEV", "DrvCompletePDEV",
    "DrvResetPDEV", "DrvDisablePDEV", "DrvEnableSurface", "DrvDisableSurface", "DrvStartDoc", "DrvStartPage",
    "DrvSendPage", "DrvEndDoc", "DrvEscape", "DrvCopyBits", "DrvBitBlt", "DrvStretchBlt", "DrvStretchBltROP",
    "DrvStrokePath", "DrvFillPath", "DrvStrokeAndFillPath", "DrvTextOut", "DrvGetGlyphMode", "DrvRealizeBrush",
    "DrvQueryFont", "DrvQueryFontData", "DrvQueryFontTree", "DrvQueryAdvanceWidths"};

std::set<std::string> NmSymbols(const char* options) {
  std::set<std::string> out;
  const std::string cmd = std::string(NM_PROGRAM) + " -D " + options + " --format=posix " + VORGFX_PATH;
  FILE* p = popen(cmd.c_str(), "r");
  if (p == nullptr) return out;
  char line[1024];
  while (fgets(line, sizeof line, p) != nullptr) {
    std::string s(line);
    out.insert(s.substr(0, s.find(' ')));
  }
  pclose(p);
  return out;
}

TEST(GfxExports, TheEntryPointsAreThereByName) {
  void* lib = dlopen(VORGFX_PATH, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(lib, nullptr) << dlerror();
  for (const char* name : kExports) EXPECT_NE(dlsym(lib, name), nullptr) << name;
  DRVENABLEDATA table{};
  auto enable = reinterpret_cast<BOOL (*)(ULONG, ULONG, DRVENABLEDATA*)>(dlsym(lib, "DrvEnableDriver"));
  ASSERT_NE(enable, nullptr);
  ASSERT_EQ(enable(0x20000, sizeof table, &table), 1);
  ASSERT_EQ(table.c, 25u);
  EXPECT_EQ(reinterpret_cast<void*>(table.pdrvfn[8].pfn), dlsym(lib, "DrvCopyBits"));
  reinterpret_cast<void (*)()>(dlsym(lib, "DrvDisableDriver"))();
  // Not closed: the library keeps its process-wide state until the process ends.
  // Exactly these driver entry points leave the library.
  std::set<std::string> drv;
  for (const std::string& s : NmSymbols("--defined-only"))
    if (s.rfind("Drv", 0) == 0) drv.insert(s);
  EXPECT_EQ(drv.size(), 28u);
}

TEST(GfxExports, EveryUndefinedNameBelongsToTheRunTimeOrAnOutsideLibraryOrThePlatform) {
  const std::set<std::string> undefined = NmSymbols("--undefined-only");
  ASSERT_FALSE(undefined.empty());
  void* lib = dlopen(VORGFX_PATH, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(lib, nullptr) << dlerror();
  // Versioned names are the C and C++ run time's; the outside libraries the
  // platform layer is built on carry their own prefixes; every other name is
  // one of the platform libraries the driver links, found through them.
  const char* const outside[] = {"sqlite3_", "FT_", "Fc", "jpeg_", "__asan", "__ubsan", "__sanitizer",
                                 "__lsan", "__sancov", "__tsan", "_ITM_", "__gmon_start__", "__cxa_"};
  const std::set<std::string> platform = {"libkernel32.so", "libwinspool.so", "libgdi32.so", "libuser32.so",
                                          "libresmod.so"};
  for (const std::string& s : undefined) {
    if (s.find('@') != std::string::npos) continue;
    bool ok = false;
    for (const char* p : outside) ok = ok || s.rfind(p, 0) == 0;
    if (!ok) {
      Dl_info info{};
      void* address = dlsym(lib, s.c_str());
      if (address != nullptr && dladdr(address, &info) != 0 && info.dli_fname != nullptr) {
        const std::string file = info.dli_fname;
        ok = platform.count(file.substr(file.rfind('/') + 1)) != 0;
      }
    }
    EXPECT_TRUE(ok) << s << " is left for someone else to provide";
  }
}

}  // namespace
