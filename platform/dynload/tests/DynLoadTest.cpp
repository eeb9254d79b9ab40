// Loading, binding and freeing a small test library by path and by name.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/codepage/CodePage.h"
#include "platform/lasterror/LastError.h"

#include "platform/dynload/DynLoad.h"

namespace {

using ProbeFn = int (*)(int);

const std::string kProbePath = std::string(PROBE_DIR) + "/libdynload_probe.so";

std::string Real(const std::string& path) {
  char real[4096];
  return ::realpath(path.c_str(), real) != nullptr ? real : path;
}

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

std::string FileName(HMODULE module, DWORD room = 1024) {
  std::u16string buffer(room, u'\0');
  const DWORD n = GetModuleFileNameW(module, buffer.data(), room);
  if (n == 0) return "";
  buffer.resize(std::char_traits<char16_t>::length(buffer.data()));
  std::string out;
  CP_Utf16ToUtf8(buffer, &out);
  return out;
}

// The program, a loaded library by handle and by instance, a module named
// by a stand-in; a freed or unknown one is no module.
TEST(DynLoad, ModuleFileNames) {
  const std::string program = FileName(nullptr);
  EXPECT_EQ(program.substr(program.rfind('/') + 1), "platform_dynload_test");

  HMODULE m = LoadLibraryA("dynload_probe.dll");
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(FileName(m), Real(kProbePath)) << "the file the loader opened";
  const uint32_t instance = DYN_ModuleInstance(m);
  EXPECT_EQ(instance & 1u, 1u);
  EXPECT_EQ(DYN_ModuleInstance(m), instance) << "one instance a module";
  EXPECT_EQ(FileName(DYN_InstanceHandle(instance)), Real(kProbePath));

  // Too small: what fits, terminated, the room as the answer.
  char16_t small[6];
  EXPECT_EQ(GetModuleFileNameW(m, small, 6), 6u);
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(std::u16string(small).size(), 5u);
  EXPECT_EQ(GetModuleFileNameW(m, nullptr, 6), 0u);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);

  EXPECT_NE(FreeLibrary(m), 0);
  EXPECT_EQ(FileName(m), "");
  EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
  EXPECT_EQ(FileName(DYN_InstanceHandle(instance)), "") << "a freed library's instance names nothing";

  int object = 0;
  const uint32_t named = DYN_NameModule(&object, "/opt/vor/lib/vorres.krs");
  EXPECT_NE(named, 0u);
  EXPECT_NE(named, instance) << "instances are never given twice";
  EXPECT_EQ(FileName(reinterpret_cast<HMODULE>(&object)), "/opt/vor/lib/vorres.krs");
  EXPECT_EQ(FileName(DYN_InstanceHandle(named)), "/opt/vor/lib/vorres.krs");
  DYN_ForgetModule(&object);
  EXPECT_EQ(FileName(DYN_InstanceHandle(named)), "");
  EXPECT_EQ(DYN_ModuleInstance(&object), 0u) << "an object nobody named";
  EXPECT_EQ(FileName(DYN_InstanceHandle(2)), "") << "an even number is no instance";
}

}  // namespace
