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

#include <cctype>
#include <cstring>
#include <mutex>
#include <string>
#include <unordered_map>

namespace {

using References = std::unordered_map<void*, long>;

std::mutex g_lock;
References* g_references = nullptr;  // while anything is loaded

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
  if (--it->second == 0) g_references->erase(it);
  if (g_references->empty()) {
    delete g_references;
    g_references = nullptr;
  }
  // One dlclose per successful LoadLibraryA: the loader's count follows ours.
  return ::dlclose(module) == 0 ? 1 : 0;
}
