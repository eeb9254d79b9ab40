// GlobalAlloc and GlobalFree: the blocks the settings model hands to its
// callers.  A block remembers its size (GlobalSize); GMEM_ZEROINIT (and
// GPTR) zero it.  Blocks are plain pointers here (fixed memory).
#pragma once

#include <cstddef>

#include "platform/wintypes/WinTypes.h"

constexpr UINT GMEM_FIXED = 0x0000;
constexpr UINT GMEM_ZEROINIT = 0x0040;
constexpr UINT GPTR = GMEM_FIXED | GMEM_ZEROINIT;

// NULL with ERROR_NOT_ENOUGH_MEMORY when the block cannot be had.
extern "C" void* GlobalAlloc(UINT flags, size_t bytes);
// NULL on success (the system's convention); a NULL block is ignored.
extern "C" void* GlobalFree(void* block);
// 0 for a pointer that is no live block of GlobalAlloc (nothing in front
// of it is read); GlobalFree of one answers it back, ERROR_INVALID_HANDLE.
extern "C" size_t GlobalSize(const void* block);

// Fault injection for tests: the next GlobalAlloc of exactly bytes fails
// as above; 0 clears a failure not yet met.
void GMEM_FailNextOfSize(size_t bytes);
