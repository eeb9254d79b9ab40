// Loading, binding and freeing a small test library by path and by name.
#include <gtest/gtest.h>

#include <string>

#include "platform/dynload/DynLoad.h"

namespace {

using ProbeFn = int (*)(int);

const std::string kProbePath = std::string(PROBE_DIR) + "/libdynload_probe.so";

TEST(DynLoad, LoadsBindsAndCallsByPathAndByName) {
  // The test's run path holds the probe's folder, so bare names are found
  // as the loader would find an installed library.
  for (const std::string& name :
       {kProbePath, std::string("dynload_probe"), std::string("libdynload_probe"),
        std::string("libdynload_probe.so")}) {
    HMODULE m = LoadLibraryA(name.c_str());
    ASSERT_NE(m, nullptr) << name;
    auto fn = reinterpret_cast<ProbeFn>(GetProcAddress(m, "probe_answer"));
    ASSERT_NE(fn, nullptr) << name;
    EXPECT_EQ(fn(20), 41) << name;
    EXPECT_NE(FreeLibrary(m), 0) << name;
  }
}

TEST(DynLoad, SystemLibraryNamesOpenTheirStandIns) {
  struct Case {
    std::string name;
    bool found;
  };
  const Case cases[] = {
      {"dynload_probe.dll", true},
      {"DYNLOAD_PROBE.DLL", true},
      {"Dynload_Probe.Dll", true},
      {std::string(PROBE_DIR) + "/DynLoad_Probe.dll", true},
      // "lib" is always added to the stem.
      {"libdynload_probe.dll", false},
      {"x.dll", false},
      {".dll", false},
  };
  for (const Case& c : cases) {
    HMODULE m = LoadLibraryA(c.name.c_str());
    EXPECT_EQ(m != nullptr, c.found) << c.name;
    if (m == nullptr) continue;
    auto fn = reinterpret_cast<ProbeFn>(GetProcAddress(m, "probe_answer"));
    ASSERT_NE(fn, nullptr) << c.name;
    EXPECT_EQ(fn(2), 5) << c.name;
    EXPECT_NE(FreeLibrary(m), 0) << c.name;
  }
}

TEST(DynLoad, MissingLibrariesAndSymbolsGiveNull) {
  EXPECT_EQ(LoadLibraryA("no_such_library_anywhere"), nullptr);
  EXPECT_EQ(LoadLibraryA("/nonexistent/libx.so"), nullptr);
  EXPECT_EQ(LoadLibraryA(""), nullptr);
  EXPECT_EQ(LoadLibraryA(nullptr), nullptr);
  // A path is taken as it stands: no "lib" or ".so" is added to it.
  EXPECT_EQ(LoadLibraryA((std::string(PROBE_DIR) + "/dynload_probe").c_str()), nullptr);

  HMODULE m = LoadLibraryA(kProbePath.c_str());
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(GetProcAddress(m, "no_such_symbol"), nullptr);
  EXPECT_EQ(GetProcAddress(m, nullptr), nullptr);
  EXPECT_EQ(GetProcAddress(nullptr, "probe_answer"), nullptr);
  EXPECT_NE(FreeLibrary(m), 0);
}

TEST(DynLoad, HandlesAreCountedAndFreedHandlesAreRefused) {
  HMODULE a = LoadLibraryA(kProbePath.c_str());
  HMODULE b = LoadLibraryA("dynload_probe");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a, b);
  EXPECT_NE(FreeLibrary(a), 0);
  // Still loaded once: the entry point still answers.
  auto fn = reinterpret_cast<ProbeFn>(GetProcAddress(b, "probe_answer"));
  ASSERT_NE(fn, nullptr);
  EXPECT_EQ(fn(1), 3);
  EXPECT_NE(FreeLibrary(b), 0);
  EXPECT_EQ(FreeLibrary(b), 0);
  EXPECT_EQ(GetProcAddress(b, "probe_answer"), nullptr);
  EXPECT_EQ(FreeLibrary(nullptr), 0);
}

}  // namespace
