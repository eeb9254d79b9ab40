// Records shared by the two service contexts of the raster library.
//
// The Imager side (IMG_Sys) and the output side (ES_Sys) are one module
// built twice: the pools and the temporary-file stores behind both are the
// same code, the Imager build adding a high end, the loan of the free
// middle and a low-memory handler.  These are the records both builds'
// callers may see.
#pragma once

#include <cstddef>
#include <cstdint>

// Memory is counted in units of 8 bytes; a block is its one header unit
// followed by the caller's payload.
constexpr std::size_t SYS_kUnitBytes = 8;

// The smallest region a pool may be laid over.
constexpr std::size_t SYS_kMinPoolBytes = 102400;

// Room for a store file's path, the directory with the name and its NUL.
constexpr std::size_t SYS_kPathRoom = 260;

// Files of one store that may be open at the same time.
constexpr int SYS_kMaxOpenFiles = 19;

// Called, once per low-end request that cannot be met, with the object it
// was registered with; it may free blocks of the same pool.  Its result is
// not looked at.
using SYS_LowMemoryHandler = int (*)(void* object);

// Diagnostic picture of one free list.
struct SYS_FreeListStats {
  int32_t blocks;         // free blocks on the list
  int64_t sumBytes;       // their total size, headers included
  int64_t largestBytes;   // 0 when the list is empty
  int64_t smallestBytes;  // 0 when the list is empty
  double meanBytes;
  double varianceBytes;   // population variance of the block sizes
};

// Diagnostic picture of the current pool (the high fields stay 0 in the
// output-side build, which has no high end).
struct SYS_PoolStats {
  int64_t totalBytes;     // units of the region that can be handed out
  int64_t lowBytes;       // units given to the low end so far
  int64_t highBytes;      // units given to the high end so far
  int64_t middleBytes;    // units that belong to neither end
  SYS_FreeListStats low;
  SYS_FreeListStats high;
};
