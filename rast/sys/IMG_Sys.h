// Imager-side services of the raster library: memory pools and temporary
// files for the Imager, the page manager, the renderer and the font
// processor.
//
// The context manages two pools, one over the rest of the display-list area
// and one over the render buffer, each with a store of temporary files in
// the job's directory.  Every call works on the current pool and store,
// chosen with IMG_Sys_UseDLArea and IMG_Sys_UseRenderBuffer.
//
// A pool has two ends.  The low end (IMG_Sys_Alloc) grows upward from the
// bottom of the region, the high end (IMG_Sys_AllocHigh) downward from its
// top; the free middle between them belongs to neither and can be lent
// whole to one user (IMG_Sys_LendFreeArea).  When the low end cannot grow,
// a registered low-memory handler is given one chance to free memory.
//
// Nothing here takes memory from the process heap except IMG_Sys_Malloc.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "rast/sys/SYS_Common.h"

struct IMG_Sys;

// Lays the context at addresses[0], the display-list pool over the
// sizes[0] bytes behind the context and the render-buffer pool over
// addresses[1] / sizes[1], then a store for the directory in each pool.
// kind must be 2 or 3.  The display-list pool and store are selected.
// NULL when the kind is wrong, a region is missing or under 102,400 bytes,
// or the directory is longer than 244 characters.  Nothing needs undoing on
// failure: everything lies in the caller's areas.
IMG_Sys* IMG_Sys_Create(void* const addresses[2], const std::size_t sizes[2], int kind,
                        const char* directory);

// Tears down both stores (display-list store first); NULL is ignored.
// Temporary files still open are closed and deleted.
void IMG_Sys_Destroy(IMG_Sys* sys);

// Low-end allocation from the current pool: an 8-byte aligned payload of at
// least `bytes` bytes, not cleared, or NULL.  NULL while the pool is lent.
void* IMG_Sys_Alloc(IMG_Sys* sys, std::size_t bytes);
// Gives a low-end block back to the current pool; NULL is ignored.
void IMG_Sys_Free(IMG_Sys* sys, void* block);

// High-end allocation from the current pool, or NULL (also while the pool
// is lent or its high end blocked).  No handler is called for the high end.
void* IMG_Sys_AllocHigh(IMG_Sys* sys, std::size_t bytes);
// Gives a high-end block back; a free run at the bottom of the high end
// goes back to the middle.  Does nothing for NULL, or while the pool is
// lent or blocked.
void IMG_Sys_FreeHigh(IMG_Sys* sys, void* block);

// Select the pool and store that every later call works on; both return
// the context.
IMG_Sys* IMG_Sys_UseDLArea(IMG_Sys* sys);
IMG_Sys* IMG_Sys_UseRenderBuffer(IMG_Sys* sys);

// Registers the low-memory handler of the current pool, with a cap of
// limitBytes on its high end; remembers the high end's size at this moment.
// Returns 0.
int IMG_Sys_SetLowMemoryHandler(IMG_Sys* sys, std::size_t limitBytes,
                                SYS_LowMemoryHandler handler, void* object);

// While the current pool's high end is blocked, high-end allocations and
// frees and the low-memory handler do not run.  Both return 0.
int IMG_Sys_BlockHigh(IMG_Sys* sys);
int IMG_Sys_UnblockHigh(IMG_Sys* sys);

// Lends the free middle of the current pool (after giving a free run at the
// top of the low end back to it): its address and size in bytes.  Until
// IMG_Sys_ReturnFreeArea, with the same pool current again, allocations
// from either end give NULL; IMG_Sys_Free still works.  Returns 0, or -1
// for a NULL argument.
int IMG_Sys_LendFreeArea(IMG_Sys* sys, void** address, std::size_t* size);
int IMG_Sys_ReturnFreeArea(IMG_Sys* sys);

// Region size in bytes of the display-list pool, whatever pool is current.
std::size_t IMG_Sys_GetDLAreaSize(IMG_Sys* sys);

// Diagnostic statistics of the current pool.
SYS_PoolStats IMG_Sys_PoolStatistics(IMG_Sys* sys);

// The process heap, for the few users outside the pools.
void* IMG_Sys_Malloc(std::size_t bytes);
void IMG_Sys_MFree(void* block);

// Called after every "ERR:%s,%d\n" report of the page manager and the
// renderer; does nothing and returns 0.
int IMG_Sys_ErrorHook();

// Temporary-file store of the current pool.  Names are "tmpqr_" followed by
// "data" or eight letters from "a" to "m", in the store's directory (which
// ends with its path separator).  At most 19 files of a store are open at
// a time.
//
// Creates a new, uniquely named temporary file for reading and writing;
// closing it through the store deletes it.  NULL on failure.
std::FILE* IMG_Sys_CreateTempFile(IMG_Sys* sys);
// Makes a new, empty file under a unique temporary name and writes that
// name (without the directory) into name[260].  0 or -1.
int IMG_Sys_MakeTempName(IMG_Sys* sys, char* name);
// Opens directory + name with the fopen mode (links are not followed).
// NULL when the path does not fit in 260 bytes, 19 files are open or the
// open fails.
std::FILE* IMG_Sys_OpenFile(IMG_Sys* sys, const char* name, const char* mode);
// Closes a stream; a temporary file of the store is also deleted.  0, or
// the C library's error result.  A stream the store does not know is only
// closed.
int IMG_Sys_CloseFile(IMG_Sys* sys, std::FILE* stream);
// Deletes directory + name (closing it first when the store has it open by
// name).  0 or the C library's error result, -1 for a name that does not
// fit.
int IMG_Sys_RemoveFile(IMG_Sys* sys, const char* name);

// Straight to the C library; the stream need not belong to the store.
std::size_t IMG_Sys_ReadFile(IMG_Sys* sys, void* buffer, std::size_t size, std::size_t count,
                             std::FILE* stream);
std::size_t IMG_Sys_WriteFile(IMG_Sys* sys, const void* buffer, std::size_t size,
                              std::size_t count, std::FILE* stream);
int IMG_Sys_SeekFile(IMG_Sys* sys, std::FILE* stream, long offset, int origin);
long IMG_Sys_TellFile(IMG_Sys* sys, std::FILE* stream);
int IMG_Sys_FileNo(IMG_Sys* sys, std::FILE* stream);
// The current store's directory string.
const char* IMG_Sys_GetStoreDirectory(IMG_Sys* sys);

// Plain fopen / fclose of a path as given: no slot, no directory.  Serves
// the image shape's optional dump file.
std::FILE* IMG_Sys_FOpen(IMG_Sys* sys, const char* path, const char* mode);
int IMG_Sys_FClose(IMG_Sys* sys, std::FILE* stream);
