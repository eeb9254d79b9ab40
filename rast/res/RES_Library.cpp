// Binding of the engine resource library.
#include "rast/res/RES_Library.h"

#include "platform/dynload/DynLoad.h"

// Binds a library found by path to two function pointers, all or nothing: RES_Load clears the
// struct first and fills it only once both names resolve, so after a failure the fetch functions
// find null entries and answer NULL or 0.
int RES_Load(const char* path, RES_Library* lib) {
  lib->module = nullptr;
  lib->getBuffer = nullptr;
  lib->getNumber = nullptr;
  if (path == nullptr || path[0] == '\0') return -1;
  HMODULE module = LoadLibraryA(path);
  if (module == nullptr) return -1;
  FARPROC buffer = GetProcAddress(module, "RES_GetBuffer");
  FARPROC number = GetProcAddress(module, "RES_GetNumber");
  if (buffer == nullptr || number == nullptr) {
    FreeLibrary(module);
    return -1;
  }
  lib->module = module;
  lib->getBuffer = reinterpret_cast<RES_GetBufferFn>(buffer);
  lib->getNumber = reinterpret_cast<RES_GetNumberFn>(number);
  return 0;
}

// Needs a struct that RES_Load has filled or cleared, because module is read first; a second call
// finds it null and frees nothing.
void RES_Unload(RES_Library* lib) {
  if (lib->module != nullptr) FreeLibrary(static_cast<HMODULE>(lib->module));
  lib->module = nullptr;
  lib->getBuffer = nullptr;
  lib->getNumber = nullptr;
}

const void* RES_FetchBuffer(const RES_Library* lib, int32_t kind, int32_t id) {
  if (lib == nullptr || lib->getBuffer == nullptr) return nullptr;
  return lib->getBuffer(kind, id);
}

uint32_t RES_FetchNumber(const RES_Library* lib, int32_t kind, int32_t id) {
  if (lib == nullptr || lib->getNumber == nullptr) return 0;
  return lib->getNumber(kind, id);
}
