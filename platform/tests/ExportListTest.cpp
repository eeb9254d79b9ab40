// Every shared library and module the build makes leaves exactly the names
// of its export lists (cmake/exports): its dynamic symbol table as nm reads
// it from the built file, compared with the lists both ways.  The build
// writes the table of its libraries (exports/libraries.txt), so none is
// left out.  C++ names are demangled here by the C++ run time,
// independently of the linker that applied the lists, and compared whole,
// parameters included.  A library whose list has test controls beside it
// (LIST.tests) leaves those too; its installed twin leaves the system's
// calls alone.
#include <gtest/gtest.h>

#include <cxxabi.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Library {
  std::string target;
  std::string list;   // cmake/exports/<list>.exports; empty: the library has none
  std::string tests;  // cmake/exports/<tests>.tests, or empty
  bool system;        // the installed twin of a library with test controls
  std::string path;
};

std::vector<Library> Libraries() {
  std::vector<Library> out;
  std::ifstream in(EXPORT_TABLE);
  for (std::string line; std::getline(in, line);) {
    std::istringstream row(line);
    Library lib;
    std::string system;
    std::getline(row, lib.target, '\t');
    std::getline(row, lib.list, '\t');
    std::getline(row, lib.tests, '\t');
    std::getline(row, system, '\t');
    std::getline(row, lib.path);
    lib.system = system == "1";
    if (!lib.target.empty()) out.push_back(lib);
  }
  return out;
}

// The names a sanitizer's or the fuzzer's run time may add to a library
// built with them; an optimised build has none of them.
bool RunTimeName(const std::string& name) {
#if defined(VOR_SANITIZED)
  for (const char* p : {"__asan", "__ubsan", "__sanitizer", "__sancov", "__lsan", "__odr_asan", "___asan"})
    if (name.rfind(p, 0) == 0) return true;
#endif
  (void)name;
  return false;
}

// The demangled text, parameters included, for a C++ name; the name itself
// for a C name.
std::string Normalise(const std::string& raw) {
  if (raw.rfind("_Z", 0) != 0) return raw;
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> text(abi::__cxa_demangle(raw.c_str(), nullptr, nullptr, &status),
                                              std::free);
  if (status != 0 || text == nullptr) return raw;
  return text.get();
}

std::set<std::string> Exported(const char* path) {
  std::set<std::string> out;
  const std::string cmd = std::string(NM_PROGRAM) + " -D --defined-only --format=posix '" + path + "'";
  FILE* p = popen(cmd.c_str(), "r");
  if (p == nullptr) return out;
  char line[4096];
  while (fgets(line, sizeof line, p) != nullptr) {
    const std::string s(line);
    const std::string raw = s.substr(0, s.find(' '));
    if (!raw.empty() && !RunTimeName(raw)) out.insert(Normalise(raw));
  }
  if (pclose(p) != 0) out.clear();
  return out;
}

std::set<std::string> Listed(const std::string& file) {
  std::set<std::string> out;
  std::ifstream in(std::string(EXPORTS_DIR) + "/" + file);
  for (std::string line; std::getline(in, line);) {
    line.erase(std::min(line.find('#'), line.size()));
    const size_t begin = line.find_first_not_of(" \t");
    if (begin == std::string::npos) continue;
    out.insert(line.substr(begin, line.find_last_not_of(" \t") - begin + 1));
  }
  return out;
}

TEST(ExportLists, TheBuildsTableHoldsThePackageAndPlatformLibraries) {
  std::set<std::string> targets;
  for (const Library& lib : Libraries()) targets.insert(lib.target);
  for (const char* t : {"vorrast", "vorgfx", "vorui", "vordm", "tincol", "vorlm", "vornet", "kernel32", "gdi32",
                        "user32", "ole32", "vordevcom", "kernel32_system"})
    EXPECT_EQ(targets.count(t), 1u) << t;
}

TEST(ExportLists, EveryLibraryLeavesExactlyTheNamesOfItsLists) {
  for (const Library& lib : Libraries()) {
    SCOPED_TRACE(lib.target + " " + lib.path);
    ASSERT_FALSE(lib.list.empty()) << "has no export list (vor_exports)";
    std::set<std::string> listed = Listed(lib.list + ".exports");
    ASSERT_FALSE(listed.empty()) << "no export list " << lib.list;
    if (!lib.tests.empty()) {
      const std::set<std::string> tests = Listed(lib.tests + ".tests");
      ASSERT_FALSE(tests.empty()) << "an empty list of test controls " << lib.tests;
      for (const std::string& name : tests) EXPECT_EQ(listed.count(name), 0u) << name << " is in both lists";
      listed.insert(tests.begin(), tests.end());
    }
    const std::set<std::string> exported = Exported(lib.path.c_str());
    ASSERT_FALSE(exported.empty()) << "nothing read";
    for (const std::string& name : listed) EXPECT_EQ(exported.count(name), 1u) << name << " is listed, not exported";
    for (const std::string& name : exported) EXPECT_EQ(listed.count(name), 1u) << name << " is exported, not listed";
  }
}

TEST(ExportLists, AnInstalledTwinLeavesNoTestControl) {
  size_t twins = 0;
  for (const Library& lib : Libraries()) {
    if (!lib.system) continue;
    ++twins;
    SCOPED_TRACE(lib.target);
    const std::set<std::string> exported = Exported(lib.path.c_str());
    for (const std::string& name : Listed(lib.list + ".tests"))
      EXPECT_EQ(exported.count(name), 0u) << name << " is a test control";
  }
  EXPECT_GT(twins, 0u);
}

TEST(ExportLists, TheDocumentedInterfacesHaveTheirSizes) {
  // The counts the interfaces are known by; a list that lost or gained a
  // name of its family shows here before any caller meets it.
  const struct {
    const char* list;
    const char* prefix;
    size_t count;
  } families[] = {{"vorrast", "QR_", 62}, {"vorgfx", "Drv", 28}, {"tincol", "DAX_", 13},
                  {"vornet", "PSW", 37},  {"vordm", "DMA_", 21}, {"vorlm", "", 1}, {"vorui", "", 14}};
  for (const auto& f : families) {
    size_t n = 0;
    for (const std::string& name : Listed(std::string(f.list) + ".exports")) n += name.rfind(f.prefix, 0) == 0 ? 1 : 0;
    EXPECT_EQ(n, f.count) << f.list << " " << f.prefix;
  }
}

}  // namespace
