// The entry points of the outside adaptive colour-correction library that
// tincol drives.  The library is not part of the package; this is the
// calling convention tincol expects of it: a nonzero handle from
// cil_Create_Handle, 0 for success from every other function, and 1 from a
// parameter finish when no correction is to be applied.
#pragma once

#include <cstdint>

using CIL_HANDLE = void*;

extern "C" {
using CIL_CreateHandleFn = CIL_HANDLE (*)();
using CIL_HandleFn = int (*)(CIL_HANDLE handle);
// Image data with the caller's count and value (the driver passes a band's
// width and rows).
using CIL_ParamFn = int (*)(CIL_HANDLE handle, const uint8_t* data, uint16_t count, uint16_t value);
using CIL_CorrectFn = int (*)(CIL_HANDLE handle, const uint8_t* source, uint8_t* destination, uint16_t count,
                              uint16_t value);
using CIL_SetModeFn = int (*)(CIL_HANDLE handle, int subMode);
}
