// Loading of outside libraries by name, in the manner the raster library
// expects of its platform: LoadLibraryA, GetProcAddress and FreeLibrary.
//
// Name lookup.  A name that contains a '/' is a path and is opened as it
// stands.  A name without one is first handed to the dynamic loader as
// given (which searches LD_LIBRARY_PATH, the run path and the system's
// library directories); when that fails, it is tried once more as
// "lib" + name + ".so" (no "lib" is added to a name that starts with "lib",
// no ".so" to one that ends with ".so").  So "sowrite", "libsowrite" and
// "libsowrite.so" all find libsowrite.so on the search path.
//
// A name ending in ".dll" (in any case) names a system library, whose
// stand-in is "lib" + the stem in lower case + ".so": after the name as
// given, only that is tried ("compstui.dll" opens libcompstui.so,
// "Comdlg32.DLL" libcomdlg32.so, "dir/X.dll" dir/libx.so).
//
// Handles are reference counted: loading the same library twice gives the
// same handle, and it stays loaded until it has been freed as often as it
// was loaded.  All three are safe to call from several threads.
#pragma once

#include <cstdint>
#include <string>

#include "platform/wintypes/WinTypes.h"

struct PLAT_Module;

using HMODULE = PLAT_Module*;
// The address of an exported function; cast it to the function's own type
// (reinterpret_cast<Fn>(proc): a void() pointer casts to any function
// pointer without a -Wcast-function-type warning).
using FARPROC = void (*)();

// The library's handle, or NULL when it cannot be found or loaded (a NULL
// or empty name gives NULL).
extern "C" HMODULE LoadLibraryA(const char* name);
// The exported function of that name, or NULL for a missing symbol, a NULL
// name or a handle that is not loaded.
extern "C" FARPROC GetProcAddress(HMODULE module, const char* name);
// Drops one reference; non-zero on success, 0 for a handle that is not
// loaded (NULL included).
extern "C" BOOL FreeLibrary(HMODULE module);

// Module names.  A module is named by its handle (a loaded library's, or
// any module object a stand-in names, such as a resource module) or by
// its instance: the odd 32-bit number a window keeps as its GWLP_HINSTANCE
// (a window's instance cast to HMODULE names the same module).  Instance
// 0 and a NULL handle are the program.
//
// GetModuleFileNameW: the module's file path, UTF-16, terminated.  The
// characters written without the terminator; when the path does not fit,
// as much as fits with a terminator, the room given as the answer and
// ERROR_INSUFFICIENT_BUFFER.  0 and ERROR_MOD_NOT_FOUND for a handle or
// instance that names no loaded module, ERROR_INVALID_PARAMETER for a NULL
// buffer or no room.
extern "C" DWORD GetModuleFileNameW(HMODULE module, LPWSTR buffer, DWORD chars);

// Names a module object by its file (a stand-in's own kind of module: the
// resource modules register here when loaded from a file).  The answer is
// its instance (the same one for the same object until it is forgotten).
uint32_t DYN_NameModule(const void* module, const std::string& path);
// Forgets the name when the object goes; its instance is never given again.
void DYN_ForgetModule(const void* module);
// The instance of a named module or of a library loaded with LoadLibraryA
// (numbered on first use); 0 for anything else, NULL included.
uint32_t DYN_ModuleInstance(const void* module);
// The module an instance names, as a handle GetModuleFileNameW takes.
inline HMODULE DYN_InstanceHandle(uint32_t instance) {
  return reinterpret_cast<HMODULE>(static_cast<uintptr_t>(instance));
}
