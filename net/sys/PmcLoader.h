// Loading of the system libraries the network library binds at run time.
//
// The libraries are named as the platform names them ("ws2_32.dll"); here
// a name "x.dll" stands for the shared library libx.so.  Mode 1 searches
// the way the dynamic loader does (LD_LIBRARY_PATH, run paths, system
// folders); mode 2 is the altered search path: the folder that holds the
// network library itself, where the package installs its stand-ins; mode
// 0 tries 1 and then 2.
#pragma once

#include <cstdint>

#include "platform/dynload/DynLoad.h"

namespace pmc {

constexpr int kLoadAny = 0;
constexpr int kLoadPlain = 1;
constexpr int kLoadAltered = 2;

// The module, or NULL with the last error 126 (module not found).
HMODULE pmc_load_library(const char* name, int mode);
void pmc_free_library(HMODULE module);
// The entry point, or NULL with the last error 127 (procedure not found).
FARPROC pmc_get_proc(HMODULE module, const char* name);

}  // namespace pmc
