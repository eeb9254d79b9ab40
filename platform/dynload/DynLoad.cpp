// LoadLibraryA, GetProcAddress and FreeLibrary over the dynamic loader.
//
// The loader counts its own references, but a handle that was freed to
// zero may be reused by a later load of another library, so the handles
// given out are also counted here: only a handle that is loaded according
// to this table is used or freed.
//
// Libraries that are themselves loaded and unloaded (the colour-correction
// loader links this module) carry a table of their own, so the table is
// given back as soon as nothing is loaded through it: unloading such a
// library then leaves nothing behind.  Its lock has no destructor to run,
// so a FreeLibrary from another object's static destructor is still safe.
#include "platform/dynload/DynLoad.h"

#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <cctype>
#include <cstring>
#include <mutex>
#include <string>
#include <unordered_map>

#include "platform/codepage/CodePage.h"
#include "platform/lasterror/LastError.h"

namespace {

using References = std::unordered_map<void*, long>;

std::mutex g_lock;
References* g_references = nullptr;  // while anything is loaded

// Named modules by instance and by handle, like the references given back
// as soon as nothing is named.  Instances are odd, so that no handle (an
// aligned pointer) is ever taken for one, and never given twice.
struct Named {
  const void* handle;
  std::string path;
};
struct Names {
  std::unordered_map<uint32_t, Named> byInstance;
  std::unordered_map<const void*, uint32_t> byHandle;
};
Names* g_names = nullptr;  // while anything is named
uint64_t g_nextInstance = 0x10001;

// Under g_lock.
uint32_t NameLocked(const void* module, const std::string& path) {
  if (g_names == nullptr) g_names = new Names;
  Names& n = *g_names;
  auto it = n.byHandle.find(module);
  if (it != n.byHandle.end()) {
    n.byInstance[it->second].path = path;
    return it->second;
  }
  if (g_nextInstance > UINT32_MAX) return 0;
  const auto instance = static_cast<uint32_t>(g_nextInstance);
  g_nextInstance += 2;
  n.byHandle[module] = instance;
  n.byInstance[instance] = Named{module, path};
  return instance;
}

void ForgetLocked(const void* module) {
  if (g_names == nullptr) return;
  auto it = g_names->byHandle.find(module);
  if (it == g_names->byHandle.end()) return;
  g_names->byInstance.erase(it->second);
  g_names->byHandle.erase(it);
  if (g_names->byHandle.empty()) {
    delete g_names;
    g_names = nullptr;
  }
}

// The path of a named module by handle or by instance; under g_lock.
bool NamedPathLocked(const void* module, std::string* path) {
  if (g_names == nullptr) return false;
  const auto value = reinterpret_cast<uintptr_t>(module);
  if ((value & 1) != 0 && value <= UINT32_MAX) {
    auto it = g_names->byInstance.find(static_cast<uint32_t>(value));
    if (it != g_names->byInstance.end()) {
      *path = it->second.path;
      return true;
    }
  }
  auto it = g_names->byHandle.find(module);
  if (it == g_names->byHandle.end()) return false;
  *path = g_names->byInstance[it->second].path;
  return true;
}

bool IsLoadedLocked(const void* module) {
  return g_references != nullptr && g_references->count(const_cast<void*>(module)) != 0;
}

// The file the loader opened for a library handle.
bool LibraryPath(void* handle, std::string* path) {
  struct link_map* map = nullptr;
  if (::dlinfo(handle, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr) return false;
  if (map->l_name != nullptr && map->l_name[0] != '\0') {
    *path = map->l_name;
    return true;
  }
  return false;
}

bool ProgramPath(std::string* path) {
  char self[4096];
  const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return false;
  path->assign(self, static_cast<size_t>(n));
  return true;
}

bool EndsWith(const std::string& s, const char* tail) {
  const std::size_t n = std::strlen(tail);
  return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

// A system library's name ("compstui.dll", "Comdlg32.dll") stands for the
// stand-in built for it: "lib" + the stem in lower case + ".so", in the same
// folder when the name is a path.  A stand-in built under the system's own
// file name (the status manager's "DOBRIM.DLL") is found first, as given.
bool SystemLibraryName(const char* name, std::string* out) {
  const std::string s = name;
  if (s.size() <= 4) return false;
  std::string tail = s.substr(s.size() - 4);
  for (char& c : tail) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (tail != ".dll") return false;
  const std::size_t slash = s.rfind('/');
  const std::size_t stemAt = slash == std::string::npos ? 0 : slash + 1;
  std::string stem = s.substr(stemAt, s.size() - 4 - stemAt);
  if (stem.empty()) return false;
  for (char& c : stem) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  *out = s.substr(0, stemAt) + "lib" + stem + ".so";
  return true;
}

void* Open(const char* name) {
  std::string mapped;
  void* h = ::dlopen(name, RTLD_NOW | RTLD_LOCAL);
  if (h == nullptr && SystemLibraryName(name, &mapped)) return ::dlopen(mapped.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (h != nullptr || std::strchr(name, '/') != nullptr) return h;
  std::string alt = name;
  if (alt.compare(0, 3, "lib") != 0) alt = "lib" + alt;
  if (!EndsWith(alt, ".so")) alt += ".so";
  if (alt == name) return nullptr;
  return ::dlopen(alt.c_str(), RTLD_NOW | RTLD_LOCAL);
}

}  // namespace

HMODULE LoadLibraryA(const char* name) {
  if (name == nullptr || name[0] == '\0') return nullptr;
  void* h = Open(name);
  if (h == nullptr) return nullptr;
  std::lock_guard<std::mutex> g(g_lock);
  if (g_references == nullptr) g_references = new References;
  ++(*g_references)[h];
  return static_cast<HMODULE>(h);
}

FARPROC GetProcAddress(HMODULE module, const char* name) {
  if (module == nullptr || name == nullptr) return nullptr;
  std::lock_guard<std::mutex> g(g_lock);
  if (g_references == nullptr || g_references->find(module) == g_references->end()) return nullptr;
  void* sym = ::dlsym(module, name);
  return reinterpret_cast<FARPROC>(sym);
}

BOOL FreeLibrary(HMODULE module) {
  if (module == nullptr) return 0;
  std::lock_guard<std::mutex> g(g_lock);
  if (g_references == nullptr) return 0;
  auto it = g_references->find(module);
  if (it == g_references->end()) return 0;
  if (--it->second == 0) {
    g_references->erase(it);
    ForgetLocked(module);
  }
  if (g_references->empty()) {
    delete g_references;
    g_references = nullptr;
  }
  // One dlclose per successful LoadLibraryA: the loader's count follows ours.
  return ::dlclose(module) == 0 ? 1 : 0;
}

uint32_t DYN_NameModule(const void* module, const std::string& path) {
  if (module == nullptr || path.empty()) return 0;
  std::lock_guard<std::mutex> g(g_lock);
  return NameLocked(module, path);
}

void DYN_ForgetModule(const void* module) {
  std::lock_guard<std::mutex> g(g_lock);
  ForgetLocked(module);
}

uint32_t DYN_ModuleInstance(const void* module) {
  if (module == nullptr) return 0;
  std::lock_guard<std::mutex> g(g_lock);
  if (g_names != nullptr) {
    auto it = g_names->byHandle.find(module);
    if (it != g_names->byHandle.end()) return it->second;
  }
  std::string path;
  if (!IsLoadedLocked(module) || !LibraryPath(const_cast<void*>(module), &path)) return 0;
  return NameLocked(module, path);
}

DWORD GetModuleFileNameW(HMODULE module, LPWSTR buffer, DWORD chars) {
  if (buffer == nullptr || chars == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::string path;
  bool found = false;
  if (module == nullptr) {
    found = ProgramPath(&path);
  } else {
    std::lock_guard<std::mutex> g(g_lock);
    found = NamedPathLocked(module, &path) || (IsLoadedLocked(module) && LibraryPath(module, &path));
  }
  std::u16string wide;
  if (!found || !CP_Utf8ToUtf16(path, &wide)) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return 0;
  }
  if (wide.size() + 1 > chars) {
    std::memcpy(buffer, wide.data(), (chars - 1) * sizeof(char16_t));
    buffer[chars - 1] = 0;
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return chars;
  }
  std::memcpy(buffer, wide.data(), wide.size() * sizeof(char16_t));
  buffer[wide.size()] = 0;
  return static_cast<DWORD>(wide.size());
}
