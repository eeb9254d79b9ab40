// GlobalAlloc and GlobalFree: the blocks the settings model hands to its
// callers.  A block remembers its size (GlobalSize); GMEM_ZEROINIT (and
// GPTR) zero it.  Blocks are plain pointers here (fixed memory).
#pragma once

#include <cstddef>

#include "platform/wintypes/WinTypes.h"

constexpr UINT GMEM_FIXED = 0x0000;
constexpr UINT GMEM_MOVEABLE = 0x0002;
constexpr UINT GMEM_ZEROINIT = 0x0040;
constexpr UINT GMEM_MODIFY = 0x0080;
constexpr UINT GPTR = GMEM_FIXED | GMEM_ZEROINIT;

// NULL with ERROR_NOT_ENOUGH_MEMORY when the block cannot be had.
extern "C" void* GlobalAlloc(UINT flags, size_t bytes);
// NULL on success (the system's convention); a NULL block is ignored.
extern "C" void* GlobalFree(void* block);
// 0 for a pointer that is no live block of GlobalAlloc (nothing in front
// of it is read); GlobalFree of one answers it back, ERROR_INVALID_HANDLE.
extern "C" size_t GlobalSize(const void* block);

// The block resized to bytes: in place while it fits the room it has (a
// smaller size always does), elsewhere only with GMEM_MOVEABLE, the
// contents kept up to the smaller size and, with GMEM_ZEROINIT, the growth
// zeroed.  NULL when it cannot be had, the block then unchanged and still
// live (ERROR_NOT_ENOUGH_MEMORY; ERROR_INVALID_HANDLE for a pointer that is
// no live block).  GMEM_MODIFY changes nothing here: the block is answered.
extern "C" void* GlobalReAlloc(void* block, size_t bytes, UINT flags);

// Fault injection for tests: the next GlobalAlloc of exactly bytes fails
// as above; 0 clears a failure not yet met.
void GMEM_FailNextOfSize(size_t bytes);
