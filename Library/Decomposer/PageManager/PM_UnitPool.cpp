// Unit pools: one design for both unit sizes, differing in the end of the
// pool their memory comes from.
#include "Library/Decomposer/PageManager/PM_UnitPool.h"

#include <cstring>

#include "rast/sys/IMG_Sys.h"

namespace {

// Carves fixed-size units out of chunks and reuses returned ones through a free list threaded
// through the units themselves. The node and block pools are thin wrappers that pass Create a unit
// size and a memory end; after that the same Get, Reset and Destroy serve both. Get tries the free
// list first, then the current chunk, then a new chunk, and stops once unitsInUse reaches
// unitLimit. Reset and Destroy invalidate the units handed out before them, so callers must drop
// their pointers first.
void* Take(PM_UnitPool* pool, std::size_t bytes) {
  return pool->high ? IMG_Sys_AllocHigh(pool->services, bytes)
                    : IMG_Sys_Alloc(pool->services, bytes);
}

void Give(PM_UnitPool* pool, void* block) {
  if (pool->high) {
    IMG_Sys_FreeHigh(pool->services, block);
  } else {
    IMG_Sys_Free(pool->services, block);
  }
}

// The units go first, because chunk->units cannot be read once the head is freed. A chunk laid
// over the caller's buffer has owned 0, so only its head is released.
void FreeChunk(PM_UnitPool* pool, PM_PoolChunk* chunk) {
  if (chunk->owned) Give(pool, chunk->units);
  Give(pool, chunk);
}

// A chunk of the pool's chunk size, or NULL with nothing left allocated.
PM_PoolChunk* NewChunk(PM_UnitPool* pool) {
  auto* chunk = static_cast<PM_PoolChunk*>(Take(pool, sizeof(PM_PoolChunk)));
  if (chunk == nullptr) return nullptr;
  chunk->units = static_cast<uint8_t*>(Take(pool, pool->chunkBytes));
  if (chunk->units == nullptr) {
    // The head goes back too, so a failed growth leaves no half-built chunk behind.
    Give(pool, chunk);
    return nullptr;
  }
  chunk->next = nullptr;
  chunk->handedOut = 0;
  chunk->capacity = static_cast<int64_t>(pool->chunkBytes / pool->unitBytes);
  chunk->owned = 1;
  return chunk;
}

template <typename Pool>
Pool* Create(IMG_Sys* services, void* buffer, std::size_t bufferBytes, std::size_t chunkBytes,
             std::size_t limitBytes, std::size_t unitBytes, bool high) {
  if (services == nullptr) return nullptr;
  auto* pool = static_cast<Pool*>(high ? IMG_Sys_AllocHigh(services, sizeof(Pool))
                                       : IMG_Sys_Alloc(services, sizeof(Pool)));
  if (pool == nullptr) return nullptr;
  pool->services = services;
  pool->high = high;
  pool->unitBytes = unitBytes;
  // Rounded down to whole units: with 8-byte units, 100 bytes asked for become 12 units, or 96
  // bytes.
  pool->chunkBytes = chunkBytes / unitBytes * unitBytes;
  pool->unitLimit = static_cast<int64_t>(limitBytes / unitBytes);
  pool->unitsInUse = 0;
  pool->freeList = nullptr;
  pool->buffer = buffer;
  pool->bufferBytes = bufferBytes;
  PM_PoolChunk* first = nullptr;
  if (buffer != nullptr) {
    first = static_cast<PM_PoolChunk*>(Take(pool, sizeof(PM_PoolChunk)));
    if (first != nullptr) {
      first->next = nullptr;
      first->handedOut = 0;
      first->capacity = static_cast<int64_t>(bufferBytes / unitBytes);
      first->owned = 0;
      first->units = static_cast<uint8_t*>(buffer);
    }
    // bytesTaken counts unit memory obtained from the services, so the caller's buffer adds
    // nothing.
    pool->bytesTaken = 0;
  } else {
    // A chunk that holds no unit could never be handed out from.
    first = pool->chunkBytes == 0 ? nullptr : NewChunk(pool);
    pool->bytesTaken = pool->chunkBytes;
  }
  if (first == nullptr) {
    // services and high were set above, so Give can already release the pool through itself.
    Give(pool, pool);
    return nullptr;
  }
  pool->firstChunk = first;
  pool->currentChunk = first;
  pool->unitsPerChunk = first->capacity;
  return pool;
}

void* Get(PM_UnitPool* pool) {
  if (pool == nullptr || pool->unitsInUse >= pool->unitLimit) return nullptr;
  void* unit = pool->freeList;
  if (unit != nullptr) {
    // The free unit's first word is the link to the next one; copying it out moves the head of the
    // list on.
    std::memcpy(&pool->freeList, unit, sizeof(void*));
  } else {
    PM_PoolChunk* chunk = pool->currentChunk;
    if (chunk->handedOut >= chunk->capacity) {
      PM_PoolChunk* grown = NewChunk(pool);
      // No field has changed at this point, so the pool keeps its state after a failed growth.
      if (grown == nullptr) return nullptr;
      chunk->next = grown;
      pool->currentChunk = grown;
      pool->unitsPerChunk = grown->capacity;
      pool->bytesTaken += pool->chunkBytes;
      chunk = grown;
    }
    // Units lie back to back: with 8-byte units and handedOut at 3, the next one starts at byte
    // 24.
    unit = chunk->units + static_cast<std::size_t>(chunk->handedOut) * pool->unitBytes;
    ++chunk->handedOut;
  }
  // Wipes the link left by Put, or whatever the chunk memory held. Bytes beyond the first word
  // keep their old contents.
  std::memset(unit, 0, sizeof(void*) < pool->unitBytes ? sizeof(void*) : pool->unitBytes);
  ++pool->unitsInUse;
  return unit;
}

void Reset(PM_UnitPool* pool) {
  if (pool == nullptr) return;
  PM_PoolChunk* chunk = pool->firstChunk->next;
  while (chunk != nullptr) {
    // Read before FreeChunk releases the head that holds the link.
    PM_PoolChunk* next = chunk->next;
    FreeChunk(pool, chunk);
    chunk = next;
  }
  pool->firstChunk->next = nullptr;
  pool->firstChunk->handedOut = 0;
  pool->currentChunk = pool->firstChunk;
  pool->unitsPerChunk = pool->firstChunk->capacity;
  // Free units may lie in the chunks just released, so the whole list is dropped.
  pool->freeList = nullptr;
  pool->unitsInUse = 0;
  pool->bytesTaken = pool->buffer != nullptr ? 0 : pool->chunkBytes;
}

void Destroy(PM_UnitPool* pool) {
  if (pool == nullptr) return;
  PM_PoolChunk* chunk = pool->firstChunk;
  while (chunk != nullptr) {
    PM_PoolChunk* next = chunk->next;
    FreeChunk(pool, chunk);
    chunk = next;
  }
  // The pool goes last, since each Give above reads its services and its end.
  Give(pool, pool);
}

}  // namespace

PM_NodePool* PM_NodePool_Create(IMG_Sys* services, void* buffer, std::size_t bufferBytes,
                                std::size_t chunkBytes, std::size_t limitBytes) {
  return Create<PM_NodePool>(services, buffer, bufferBytes, chunkBytes, limitBytes,
                             PM_NODE_UNIT_BYTES, false);
}
void* PM_NodePool_Get(PM_NodePool* pool) { return Get(pool); }
void PM_NodePool_Put(PM_NodePool* pool, void* unit) {
  if (pool == nullptr || unit == nullptr) return;
  // The old list head overwrites the unit's first word, so the caller must be done with the unit,
  // and it must have come from this pool.
  std::memcpy(unit, &pool->freeList, sizeof(void*));
  pool->freeList = unit;
  --pool->unitsInUse;
}
int64_t PM_NodePool_Count(const PM_NodePool* pool) {
  return pool == nullptr ? 0 : pool->unitsInUse;
}
void PM_NodePool_Reset(PM_NodePool* pool) { Reset(pool); }
void PM_NodePool_Destroy(PM_NodePool* pool) { Destroy(pool); }

PM_BlockPool* PM_BlockPool_Create(IMG_Sys* services, void* buffer, std::size_t bufferBytes,
                                  std::size_t chunkBytes, std::size_t limitBytes) {
  return Create<PM_BlockPool>(services, buffer, bufferBytes, chunkBytes, limitBytes,
                              PM_BLOCK_UNIT_BYTES, true);
}
void* PM_BlockPool_Get(PM_BlockPool* pool) { return Get(pool); }
void PM_BlockPool_Reset(PM_BlockPool* pool) { Reset(pool); }
void PM_BlockPool_Destroy(PM_BlockPool* pool) { Destroy(pool); }
