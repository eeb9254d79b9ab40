// Output-side services of the raster library: the memory pool and the
// temporary files of the job controller, the output pipeline, the codecs
// and the colour converter.
//
// The same module as IMG_Sys, built without the high end, the loan of the
// free middle and the low-memory handler: one pool over the controller
// area and one store of temporary files in the job's directory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "rast/sys/SYS_Common.h"

struct ES_Sys;

// Lays the context at the start of addresses[0] and the pool over the rest
// of its sizes[0] bytes, with one store for the directory.  kind must be 1.
// NULL when the kind is wrong, the pool region is under 102,400 bytes or
// the directory is longer than 243 characters.
ES_Sys* ES_Sys_Create(void* const addresses[1], const std::size_t sizes[1], int kind,
                      const char* directory);
// Tears the store down; NULL is ignored.  Temporary files still open are
// closed and deleted.
void ES_Sys_Destroy(ES_Sys* sys);

// An 8-byte aligned block of at least `bytes` bytes, not cleared, or NULL.
void* ES_Sys_Alloc(ES_Sys* sys, std::size_t bytes);
// Gives a block back to the pool; NULL is ignored.
void ES_Sys_Free(ES_Sys* sys, void* block);

#ifdef VOR_POOL_HEAP_BLOCKS
// Fuzzing builds only: from now on every ES_Sys_Alloc of every context is a
// heap block of its own (given back by ES_Sys_Free or at ES_Sys_Destroy), so
// that the address sanitizer catches a read or write past a block's end
// that inside one pool would land in the neighbouring block.  The pool's
// statistics then no longer count those blocks.
void ES_Sys_SetHeapBlocks(bool on);
#endif

// Diagnostic statistics of the pool (no high end in this build).
SYS_PoolStats ES_Sys_PoolStatistics(ES_Sys* sys);

// The process heap, for the few users outside the pool.
void* ES_Sys_Malloc(std::size_t bytes);
void ES_Sys_MFree(void* block);

// Whether the processor runs AVX2 code, asked of it once a process: the
// wide steps of the coder and the filters are chosen by it when the
// library loads.
bool ES_Sys_ProcessorHasAVX2();

// Receives the output pipeline's formatted "EdgeSink : %s" message; does
// nothing and returns 0.
int ES_Sys_MessageHook(void* handle, const char* format, const char* text);

// Temporary-file store.  Names are "tmpsif_" followed by "data" or eight
// letters from "a" to "m" in the store's directory.  See IMG_Sys.h for the
// contracts; they are the same.
std::FILE* ES_Sys_CreateTempFile(ES_Sys* sys);
int ES_Sys_MakeTempName(ES_Sys* sys, char* name);
std::FILE* ES_Sys_OpenFile(ES_Sys* sys, const char* name, const char* mode);
int ES_Sys_CloseFile(ES_Sys* sys, std::FILE* stream);
int ES_Sys_RemoveFile(ES_Sys* sys, const char* name);
std::size_t ES_Sys_ReadFile(ES_Sys* sys, void* buffer, std::size_t size, std::size_t count,
                            std::FILE* stream);
std::size_t ES_Sys_WriteFile(ES_Sys* sys, const void* buffer, std::size_t size,
                             std::size_t count, std::FILE* stream);
int ES_Sys_SeekFile(ES_Sys* sys, std::FILE* stream, long offset, int origin);
long ES_Sys_TellFile(ES_Sys* sys, std::FILE* stream);
int ES_Sys_FileNo(ES_Sys* sys, std::FILE* stream);
const char* ES_Sys_GetStoreDirectory(ES_Sys* sys);
