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

struct PLAT_Module;

using HMODULE = PLAT_Module*;
// The address of an exported function; cast it to the function's own type
// (reinterpret_cast<Fn>(proc): a void() pointer casts to any function
// pointer without a -Wcast-function-type warning).
using FARPROC = void (*)();
using BOOL = int;

// The library's handle, or NULL when it cannot be found or loaded (a NULL
// or empty name gives NULL).
extern "C" HMODULE LoadLibraryA(const char* name);
// The exported function of that name, or NULL for a missing symbol, a NULL
// name or a handle that is not loaded.
extern "C" FARPROC GetProcAddress(HMODULE module, const char* name);
// Drops one reference; non-zero on success, 0 for a handle that is not
// loaded (NULL included).
extern "C" BOOL FreeLibrary(HMODULE module);
