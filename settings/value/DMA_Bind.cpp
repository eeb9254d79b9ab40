// The rendering driver's dma_GetValue and dma_SetValue: forwarded to the
// value-access library, bound by name at first use.
#include "settings/value/DMA_Bind.h"

#include <dlfcn.h>

#include <mutex>
#include <string>

#include "platform/dynload/DynLoad.h"
#include "settings/value/DMA_Value.h"

namespace {

// Forwards each read and write of a setting to a library opened through the loader, and keeps one
// shared record of that library and its two entry points. Binding, unbinding and both forwarders
// take the record's lock first. The two pointers are set and cleared together, so a non-null get
// stands for a complete binding. A forwarder binds on demand, copies its pointer under the lock
// and makes the call after releasing it.
struct Binding {
  std::mutex lock;
  HMODULE module = nullptr;
  DMA_GetValueFn get = nullptr;
  DMA_SetValueFn set = nullptr;
};

Binding& binding() {
  static Binding b;
  return b;
}

// The folder of the shared object this code is linked into.
std::string OwnDirectory() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&OwnDirectory), &info) == 0 || info.dli_fname == nullptr)
    return std::string();
  std::string path = info.dli_fname;
  const size_t slash = path.rfind('/');
  // Keeps the trailing slash so that a file name can be appended: "/opt/drv/libx.so" gives
  // "/opt/drv/". Without a slash the result is empty, and BindLocked skips the folder attempt.
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

bool BindLocked(Binding& b, const char* path) {
  // An existing binding wins and path is ignored; another library can be bound only after
  // dma_UnbindValueAccess.
  if (b.get != nullptr) return true;
  HMODULE m = nullptr;
  if (path != nullptr) {
    m = LoadLibraryA(path);
  } else {
    const std::string dir = OwnDirectory();
    if (!dir.empty()) m = LoadLibraryA((dir + "libvordm.so").c_str());
    if (m == nullptr) m = LoadLibraryA("vordm");
  }
  if (m == nullptr) return false;
  auto get = reinterpret_cast<DMA_GetValueFn>(GetProcAddress(m, "dma_GetValue"));
  auto set = reinterpret_cast<DMA_SetValueFn>(GetProcAddress(m, "dma_SetValue"));
  // Nothing has been stored in b yet, so dropping the module leaves the record unbound and a later
  // call tries again.
  if (get == nullptr || set == nullptr) {
    FreeLibrary(m);
    return false;
  }
  b.module = m;
  b.get = get;
  b.set = set;
  return true;
}

}  // namespace

bool dma_BindValueAccess(const char* path) {
  Binding& b = binding();
  std::lock_guard<std::mutex> g(b.lock);
  return BindLocked(b, path);
}

void dma_UnbindValueAccess() {
  Binding& b = binding();
  std::lock_guard<std::mutex> g(b.lock);
  if (b.module != nullptr) FreeLibrary(b.module);
  b.module = nullptr;
  b.get = nullptr;
  b.set = nullptr;
}

bool dma_IsValueAccessBound() {
  Binding& b = binding();
  std::lock_guard<std::mutex> g(b.lock);
  return b.get != nullptr;
}

DMA_API uint16_t dma_GetValue(DDMID id, DRV_DEVMODE* devmode, DRV_PRINTER_SETTINGS* settings,
                              uint16_t* type, uint32_t* size, void* value, uint16_t* location) {
  DMA_GetValueFn fn;
  {
    Binding& b = binding();
    std::lock_guard<std::mutex> g(b.lock);
    // A failed binding is reported as DMA_ERR_PARAM, with none of the caller's outputs written.
    if (!BindLocked(b, nullptr)) return DMA_ERR_PARAM;
    fn = b.get;
  }
  return fn(id, devmode, settings, type, size, value, location);
}

DMA_API uint16_t dma_SetValue(DDMID id, DRV_DEVMODE* devmode, DRV_PRINTER_SETTINGS* settings,
                              uint16_t type, uint32_t size, const void* value) {
  DMA_SetValueFn fn;
  {
    Binding& b = binding();
    std::lock_guard<std::mutex> g(b.lock);
    if (!BindLocked(b, nullptr)) return DMA_ERR_PARAM;
    fn = b.set;
  }
  return fn(id, devmode, settings, type, size, value);
}
