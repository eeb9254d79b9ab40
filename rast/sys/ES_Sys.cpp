// Output-side build of the service contexts: one pool over the controller
// area and one store, without high end, loan or low-memory handler.
#include "rast/sys/ES_Sys.h"

#include "rast/sys/SYS_Core.h"

#ifdef VOR_POOL_HEAP_BLOCKS
#include <atomic>
#include <cstdlib>
#include <unordered_set>
#endif

using sys_core::Pool;
using sys_core::Store;

// Hands memory and temporary-file requests on to the sys_core pool and store through a context
// that sits at the start of the caller's own buffer. ES_Sys_Create lays down this record, then the
// pool over the remaining bytes, then the store on top of the pool, so the buffer must outlive the
// context. Reading, writing and seeking ignore the context and go straight to the C stream. With
// heap blocks switched on, allocation bypasses the pool and the context keeps a set of what it
// handed out.
struct ES_Sys {
  Pool<false>* pool;
  Store<false>* store;
#ifdef VOR_POOL_HEAP_BLOCKS
  std::unordered_set<void*>* heapBlocks;  // blocks handed out from the heap
#endif
};

#ifdef VOR_POOL_HEAP_BLOCKS
namespace {
std::atomic<bool> g_heapBlocks{false};
}  // namespace

// The flag is read only in ES_Sys_Create, so a context keeps the mode it was created with.
void ES_Sys_SetHeapBlocks(bool on) { g_heapBlocks = on; }
#endif

ES_Sys* ES_Sys_Create(void* const addresses[1], const std::size_t sizes[1], int kind,
                      const char* directory) {
  if (addresses == nullptr || sizes == nullptr || kind != 1) return nullptr;
  void* rest = nullptr;
  std::size_t restSize = 0;
  auto* sys = static_cast<ES_Sys*>(
      sys_core::PlaceRecord(addresses[0], sizes[0], sizeof(ES_Sys), &rest, &restSize));
  if (sys == nullptr) return nullptr;
  sys->pool = sys_core::CreatePool<false>(rest, restSize);
  if (sys->pool == nullptr) return nullptr;
  sys->store = sys_core::CreateStore(sys->pool, directory);
  if (sys->store == nullptr) return nullptr;
#ifdef VOR_POOL_HEAP_BLOCKS
  // Made last, so none of the failure returns above can leak the set.
  sys->heapBlocks = g_heapBlocks ? new std::unordered_set<void*>() : nullptr;
#endif
  return sys;
}

void ES_Sys_Destroy(ES_Sys* sys) {
  if (sys == nullptr) return;
  sys_core::DestroyStore(sys->store);
  // Cleared so that ES_Sys_GetStoreDirectory returns null afterwards instead of reading a store
  // that was torn down.
  sys->store = nullptr;
#ifdef VOR_POOL_HEAP_BLOCKS
  if (sys->heapBlocks != nullptr) {
    // ES_Sys_Free erases what it frees, so only blocks never given back are still listed here.
    for (void* block : *sys->heapBlocks) std::free(block);
    delete sys->heapBlocks;
    sys->heapBlocks = nullptr;
  }
#endif
}

void* ES_Sys_Alloc(ES_Sys* sys, std::size_t bytes) {
  if (sys == nullptr) return nullptr;
#ifdef VOR_POOL_HEAP_BLOCKS
  if (sys->heapBlocks != nullptr) {
    // A request for 0 bytes becomes 1, since malloc(0) may return null and would look like a
    // failure.
    void* block = std::malloc(bytes == 0 ? 1 : bytes);
    if (block != nullptr) sys->heapBlocks->insert(block);
    return block;
  }
#endif
  return sys_core::AllocLow(sys->pool, bytes);
}

void ES_Sys_Free(ES_Sys* sys, void* block) {
  if (sys == nullptr) return;
#ifdef VOR_POOL_HEAP_BLOCKS
  if (sys->heapBlocks != nullptr) {
    // The block is freed only if it was still listed, so a second free or a foreign pointer does
    // nothing.
    if (block != nullptr && sys->heapBlocks->erase(block) == 1) std::free(block);
    return;
  }
#endif
  sys_core::FreeLow(sys->pool, block);
}

SYS_PoolStats ES_Sys_PoolStatistics(ES_Sys* sys) {
  return sys_core::Statistics<false>(sys == nullptr ? nullptr : sys->pool);
}

// Pairs with ES_Sys_MFree; these blocks are never entered in a context's set, so ES_Sys_Free is
// not their counterpart.
void* ES_Sys_Malloc(std::size_t bytes) { return std::malloc(bytes); }
void ES_Sys_MFree(void* block) { std::free(block); }

bool ES_Sys_ProcessorHasAVX2() {
#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__)
  // Asked from other libraries' constructors too, before the run-time's
  // own has filled in what the processor has.
  static const bool has = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
  }();
  return has;
#else
  // Other compilers and processors are not asked and get the answer false.
  return false;
#endif
}
int ES_Sys_MessageHook(void*, const char*, const char*) { return 0; }

std::FILE* ES_Sys_CreateTempFile(ES_Sys* sys) {
  return sys == nullptr ? nullptr : sys_core::CreateTempFile(sys->store);
}

int ES_Sys_MakeTempName(ES_Sys* sys, char* name) {
  return sys == nullptr ? -1 : sys_core::MakeTempName(sys->store, name);
}

std::FILE* ES_Sys_OpenFile(ES_Sys* sys, const char* name, const char* mode) {
  return sys == nullptr ? nullptr : sys_core::OpenNamed(sys->store, name, mode);
}

int ES_Sys_CloseFile(ES_Sys* sys, std::FILE* stream) {
  // Unlike its neighbours, a null context does not return early here: the stream still reaches
  // CloseFile, with a null store.
  return sys_core::CloseFile(sys == nullptr ? nullptr : sys->store, stream);
}

int ES_Sys_RemoveFile(ES_Sys* sys, const char* name) {
  return sys == nullptr ? -1 : sys_core::RemoveNamed(sys->store, name);
}

std::size_t ES_Sys_ReadFile(ES_Sys*, void* buffer, std::size_t size, std::size_t count,
                            std::FILE* stream) {
  // Returns whole items, not bytes, and a short count can mean end of file as well as an error.
  return std::fread(buffer, size, count, stream);
}

std::size_t ES_Sys_WriteFile(ES_Sys*, const void* buffer, std::size_t size, std::size_t count,
                             std::FILE* stream) {
  return std::fwrite(buffer, size, count, stream);
}

int ES_Sys_SeekFile(ES_Sys*, std::FILE* stream, long offset, int origin) {
  return std::fseek(stream, offset, origin);
}

long ES_Sys_TellFile(ES_Sys*, std::FILE* stream) { return std::ftell(stream); }
int ES_Sys_FileNo(ES_Sys*, std::FILE* stream) { return ::fileno(stream); }

const char* ES_Sys_GetStoreDirectory(ES_Sys* sys) {
  return sys == nullptr || sys->store == nullptr ? nullptr : sys->store->directory;
}
