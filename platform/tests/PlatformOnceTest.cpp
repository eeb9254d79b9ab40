// One copy of the platform in a process, whichever package libraries it
// loads and in which order.  This program carries no platform code: it
// loads the rendering driver, the value-access library and the language
// monitor with dlopen, in every order, each order in a child process of its
// own, and reaches the platform only through those libraries.  A printer
// handle opened through one is valid through the others, a registry value
// written through one is read through another, the last-error value set
// through one is the others', and each platform library is mapped once.
// The same holds for a copy of the driver folder put somewhere else: the
// libraries find the platform libraries beside them.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

// For the calls' types only: nothing of these is linked.
#include "platform/lasterror/LastError.h"
#include "platform/store/Printers.h"
#include "platform/store/Registry.h"

namespace {

const char* const kPlatform[] = {"libkernel32.so", "libwinspool.so", "libgdi32.so", "libuser32.so",
                                 "libresmod.so"};

enum Lib { kGfx, kDm, kLm };

// Each platform library's mapped files, by name: the paths of the segments
// mapped from file offset 0, one per load of the file.
std::map<std::string, std::vector<std::string>> PlatformMappings() {
  std::map<std::string, std::vector<std::string>> out;
  std::ifstream maps("/proc/self/maps");
  for (std::string line; std::getline(maps, line);) {
    char range[64], perms[8], offset[32], dev[16];
    unsigned long inode = 0;
    char path[4096] = "";
    if (std::sscanf(line.c_str(), "%63s %7s %31s %15s %lu %4095s", range, perms, offset, dev, &inode, path) < 6)
      continue;
    if (std::strtoul(offset, nullptr, 16) != 0) continue;
    const std::string p = path;
    const std::string base = p.substr(p.rfind('/') + 1);
    for (const char* name : kPlatform)
      if (base == name) out[name].push_back(p);
  }
  return out;
}

template <typename F>
F Find(void* lib, const char* name) {
  return reinterpret_cast<F>(dlsym(lib, name));
}

// The child's checks; its exit status names the first that failed.
int Check(const std::vector<std::string>& paths, const std::vector<Lib>& order, const std::string& folder) {
  void* libs[3] = {};
  for (Lib l : order) {
    libs[l] = dlopen(paths[l].c_str(), RTLD_NOW | RTLD_LOCAL);
    if (libs[l] == nullptr) {
      std::fprintf(stderr, "%s\n", dlerror());
      return 10 + l;
    }
  }
  // The printer calls are the spooler's, which the driver and the monitor
  // link; the value-access library links only the kernel library.
  auto open = Find<decltype(&OpenPrinterW)>(libs[order[0] == kDm ? kGfx : order[0]], "OpenPrinterW");
  auto get = Find<decltype(&GetPrinterW)>(libs[order[0] == kLm ? kGfx : kLm], "GetPrinterW");
  auto close = Find<decltype(&ClosePrinter)>(libs[kLm], "ClosePrinter");
  if (open == nullptr || get == nullptr || close == nullptr) return 20;
  if (Find<void*>(libs[kGfx], "OpenPrinterW") != Find<void*>(libs[kLm], "OpenPrinterW")) return 21;
  HANDLE printer = 0;
  if (!open(u"Colour", &printer, nullptr) || printer == 0) return 22;
  DWORD needed = 0;
  auto lastError = Find<decltype(&GetLastError)>(libs[kDm], "GetLastError");
  auto setLastError = Find<decltype(&SetLastError)>(libs[kGfx], "SetLastError");
  if (lastError == nullptr || setLastError == nullptr) return 23;
  if (get(printer, 2, nullptr, 0, &needed) || lastError() != ERROR_INSUFFICIENT_BUFFER || needed == 0) return 24;
  setLastError(0);
  if (get(printer + 1000, 2, nullptr, 0, &needed) || lastError() != ERROR_INVALID_HANDLE) return 25;

  auto create = Find<decltype(&RegCreateKeyW)>(libs[kLm], "RegCreateKeyW");
  auto set = Find<decltype(&RegSetValueExW)>(libs[kLm], "RegSetValueExW");
  auto query = Find<decltype(&RegQueryValueExW)>(libs[kGfx], "RegQueryValueExW");
  auto closeKey = Find<decltype(&RegCloseKey)>(libs[kGfx], "RegCloseKey");
  if (create == nullptr || set == nullptr || query == nullptr || closeKey == nullptr) return 30;
  HKEY key = 0;
  if (create(HKEY_CURRENT_USER, u"Software\\VorOnce", &key) != ERROR_SUCCESS) return 31;
  const DWORD written = 0x5200 + static_cast<DWORD>(order[0]);
  if (set(key, u"Order", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&written), 4) != ERROR_SUCCESS) return 32;
  DWORD read = 0, type = 0, size = 4;
  if (query(key, u"Order", nullptr, &type, reinterpret_cast<BYTE*>(&read), &size) != ERROR_SUCCESS) return 33;
  if (type != REG_DWORD || read != written) return 34;
  if (closeKey(key) != ERROR_SUCCESS || !close(printer)) return 35;

  const auto mapped = PlatformMappings();
  for (const char* name : {"libkernel32.so", "libwinspool.so"})
    if (mapped.count(name) == 0) return 40;
  for (const auto& [name, files] : mapped) {
    if (files.size() != 1) return 41;
    if (!folder.empty() && files[0].rfind(folder, 0) != 0) return 42;
  }
  return 0;
}

class PlatformOnce : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    char tmpl[] = "/tmp/vor-once-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    setenv("VOR_STORE_DB", (dir_ + "/store.db").c_str(), 1);
    const std::string add = std::string(ADDPRINTER) + " Colour " + PRINTER_DIR + " " + PRINTER_DIR +
                            "/VC5200.DDD > /dev/null";
    ASSERT_EQ(std::system(add.c_str()), 0);
    // A copy of the driver folder and of the monitor, somewhere else, with
    // the files themselves rather than the build's links.
    const std::string copy = "cp -rL " + std::string(PRINTER_DIR) + " " + dir_ + "/driver && cp -L " +
                             VORLM_PATH + " " + dir_ + "/driver/";
    ASSERT_EQ(std::system(copy.c_str()), 0);
  }
  static void TearDownTestSuite() {
    if (!dir_.empty()) std::system(("rm -rf '" + dir_ + "'").c_str());
  }

  static int RunChild(const std::vector<std::string>& paths, const std::vector<Lib>& order,
                      const std::string& folder) {
    const pid_t pid = fork();
    if (pid == 0) _exit(Check(paths, order, folder));
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
  }

  static std::string dir_;
};

std::string PlatformOnce::dir_;

TEST_F(PlatformOnce, OneCopyInEveryLoadOrder) {
  const std::vector<std::string> paths = {std::string(PRINTER_DIR) + "/libvorgfx.so",
                                          std::string(PRINTER_DIR) + "/libvordm.so", VORLM_PATH};
  std::vector<Lib> order = {kGfx, kDm, kLm};
  do {
    EXPECT_EQ(RunChild(paths, order, ""), 0) << "order " << order[0] << order[1] << order[2];
  } while (std::next_permutation(order.begin(), order.end()));
}

TEST_F(PlatformOnce, AMovedDriverFolderUsesThePlatformBesideIt) {
  const std::string folder = dir_ + "/driver/";
  const std::vector<std::string> paths = {folder + "libvorgfx.so", folder + "libvordm.so", folder + "libvorlm.so"};
  EXPECT_EQ(RunChild(paths, {kLm, kDm, kGfx}, folder), 0);
  EXPECT_EQ(RunChild(paths, {kDm, kGfx, kLm}, folder), 0);
}

}  // namespace
