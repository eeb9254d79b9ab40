// Loading of the run-time bound system libraries.
#include "net/sys/PmcLoader.h"

#include <dlfcn.h>
#include <link.h>
#include <strings.h>

#include <cstring>
#include <string>

#include "platform/lasterror/LastError.h"

namespace pmc {

namespace {

std::string BaseName(const char* name) {
  std::string base = name;
  if (base.size() > 4 && strcasecmp(base.c_str() + base.size() - 4, ".dll") == 0)
    base.resize(base.size() - 4);
  return base;
}

// The folder of the file that holds this code: libvornet.so, or the test
// program that links the network library's modules.
std::string OwnFolder() {
  Dl_info info;
  if (::dladdr(reinterpret_cast<void*>(&pmc_load_library), &info) == 0 || info.dli_fname == nullptr)
    return "";
  std::string path = info.dli_fname;
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : path.substr(0, slash);
}

}  // namespace

HMODULE pmc_load_library(const char* name, int mode) {
  if (name == nullptr || name[0] == '\0') {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  const std::string base = BaseName(name);
  HMODULE m = nullptr;
  // A path is opened as it stands; only bare names are searched for.
  if (mode == kLoadAny || mode == kLoadPlain || base.find('/') != std::string::npos)
    m = LoadLibraryA(base.c_str());
  if (m == nullptr && (mode == kLoadAny || mode == kLoadAltered) &&
      base.find('/') == std::string::npos) {
    const std::string folder = OwnFolder();
    if (!folder.empty()) m = LoadLibraryA((folder + "/lib" + base + ".so").c_str());
  }
  if (m == nullptr) SetLastError(ERROR_MOD_NOT_FOUND);
  return m;
}

void pmc_free_library(HMODULE module) {
  if (module != nullptr) FreeLibrary(module);
}

FARPROC pmc_get_proc(HMODULE module, const char* name) {
  FARPROC p = GetProcAddress(module, name);
  // The dynamic loader also finds a name in the libraries the module
  // itself depends on (the C library's getaddrinfo behind an older socket
  // library); only an entry point of the module itself counts.
  struct link_map* map = nullptr;
  Dl_info info;
  if (p != nullptr && ::dlinfo(module, RTLD_DI_LINKMAP, &map) == 0 && map != nullptr &&
      ::dladdr(reinterpret_cast<void*>(p), &info) != 0 && info.dli_fname != nullptr &&
      std::strcmp(info.dli_fname, map->l_name) != 0)
    p = nullptr;
  if (p == nullptr) SetLastError(module == nullptr ? ERROR_INVALID_HANDLE : ERROR_PROC_NOT_FOUND);
  return p;
}

}  // namespace pmc
