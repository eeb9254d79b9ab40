// Pools of fixed-size units for the page manager: 8-byte span nodes of the
// clip regions (PM_NodePool, from the low end of the current pool) and
// 16,384-byte display-list blocks (PM_BlockPool, from the high end of the
// display-list area).  Units are carved from chunks the pool allocates as
// it grows; freed units wait on a free list; a reset drops every chunk but
// the first, so a whole region is let go without walking it.
#pragma once

#include <cstddef>
#include <cstdint>

struct IMG_Sys;

constexpr std::size_t PM_NODE_UNIT_BYTES = 8;
constexpr std::size_t PM_BLOCK_UNIT_BYTES = 16384;

// One chunk of units; the head is allocated apart from its units.
struct PM_PoolChunk {
  PM_PoolChunk* next;
  int64_t handedOut;  // units taken from this chunk so far
  int64_t capacity;   // units
  int32_t owned;      // 1 when the pool allocated the units, 0 for the caller's buffer
  uint8_t* units;
};

struct PM_UnitPool {
  IMG_Sys* services;
  PM_PoolChunk* firstChunk;
  PM_PoolChunk* currentChunk;
  void* freeList;        // a free unit's first word links to the next one
  int64_t unitLimit;
  int64_t unitsInUse;
  int64_t unitsPerChunk;
  std::size_t chunkBytes;
  std::size_t bytesTaken;
  void* buffer;          // the caller's buffer, or NULL
  std::size_t bufferBytes;
  bool high;             // block pool: high-end memory
  std::size_t unitBytes;
};

struct PM_NodePool : PM_UnitPool {};
struct PM_BlockPool : PM_UnitPool {};

// NULL when an allocation fails (nothing is then left allocated).
PM_NodePool* PM_NodePool_Create(IMG_Sys* services, void* buffer, std::size_t bufferBytes,
                                std::size_t chunkBytes, std::size_t limitBytes);
// A unit whose first word is 0, or NULL at the limit or when no chunk can be had.
void* PM_NodePool_Get(PM_NodePool* pool);
// The unit goes to the front of the free list: it is the next one handed out.
void PM_NodePool_Put(PM_NodePool* pool, void* unit);
int64_t PM_NodePool_Count(const PM_NodePool* pool);
void PM_NodePool_Reset(PM_NodePool* pool);
void PM_NodePool_Destroy(PM_NodePool* pool);

PM_BlockPool* PM_BlockPool_Create(IMG_Sys* services, void* buffer, std::size_t bufferBytes,
                                  std::size_t chunkBytes, std::size_t limitBytes);
void* PM_BlockPool_Get(PM_BlockPool* pool);
void PM_BlockPool_Reset(PM_BlockPool* pool);
void PM_BlockPool_Destroy(PM_BlockPool* pool);
