// Every library of the package and of the platform leaves exactly the names
// of its export list (cmake/exports): its dynamic symbol table as nm reads
// it from the built file, compared with the list both ways.  C++ names are
// demangled here by the C++ run time, independently of the linker that
// applied the list; a function is compared by its qualified name.
#include <gtest/gtest.h>

#include <cxxabi.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <set>
#include <string>

namespace {

struct Library {
  const char* list;  // cmake/exports/<list>.exports
  const char* path;
};

const Library kLibraries[] = {
    {"vorrast", LIB_VORRAST},     {"vorgfx", LIB_VORGFX},       {"vorui", LIB_VORUI},
    {"vordm", LIB_VORDM},         {"tincol", LIB_TINCOL},       {"vorlm", LIB_VORLM},
    {"vornet", LIB_VORNET},       {"kernel32", LIB_KERNEL32},   {"winspool", LIB_WINSPOOL},
    {"gdi32", LIB_GDI32},         {"user32", LIB_USER32},       {"resmod", LIB_RESMOD},
    {"advapi32", LIB_ADVAPI32},   {"ws2_32", LIB_WS2_32},       {"wsock32", LIB_WSOCK32},
    {"iphlpapi", LIB_IPHLPAPI},   {"inetmib1", LIB_INETMIB1},   {"vorstat", LIB_VORSTAT},
    {"dobrim", LIB_DOBRIM},       {"vorengres", LIB_VORENGRES}, {"vorspoolwriter", LIB_VORSPOOLWRITER},
    {"comctl32", LIB_COMCTL32},   {"compstui", LIB_COMPSTUI},   {"comdlg32", LIB_COMDLG32},
    {"hhctrl", LIB_HHCTRL},       {"shell32", LIB_SHELL32},
};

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

// "NAME(...)" for a function, the demangled text for the tables and type
// records, the name itself for a C name.
std::string Normalise(const std::string& raw) {
  if (raw.rfind("_Z", 0) != 0) return raw;
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> text(abi::__cxa_demangle(raw.c_str(), nullptr, nullptr, &status),
                                              std::free);
  if (status != 0 || text == nullptr) return raw;
  std::string s = text.get();
  const size_t open = s.find('(');
  if (open == std::string::npos) return s;
  s.erase(open);
  for (size_t tag; (tag = s.find("[abi:")) != std::string::npos;) s.erase(tag, s.find(']', tag) - tag + 1);
  return s + "(...)";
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

std::set<std::string> Listed(const char* name) {
  std::set<std::string> out;
  std::ifstream in(std::string(EXPORTS_DIR) + "/" + name + ".exports");
  for (std::string line; std::getline(in, line);) {
    line.erase(std::min(line.find('#'), line.size()));
    const size_t begin = line.find_first_not_of(" \t");
    if (begin == std::string::npos) continue;
    out.insert(line.substr(begin, line.find_last_not_of(" \t") - begin + 1));
  }
  return out;
}

TEST(ExportLists, EveryLibraryLeavesExactlyTheNamesOfItsList) {
  for (const Library& lib : kLibraries) {
    SCOPED_TRACE(lib.list);
    const std::set<std::string> listed = Listed(lib.list);
    const std::set<std::string> exported = Exported(lib.path);
    ASSERT_FALSE(listed.empty()) << "no export list";
    ASSERT_FALSE(exported.empty()) << "nothing read from " << lib.path;
    for (const std::string& name : listed) EXPECT_EQ(exported.count(name), 1u) << name << " is listed, not exported";
    for (const std::string& name : exported) EXPECT_EQ(listed.count(name), 1u) << name << " is exported, not listed";
  }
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
    for (const std::string& name : Listed(f.list)) n += name.rfind(f.prefix, 0) == 0 ? 1 : 0;
    EXPECT_EQ(n, f.count) << f.list << " " << f.prefix;
  }
}

}  // namespace
