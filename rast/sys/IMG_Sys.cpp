// Imager-side build of the service contexts: two pools (display-list area
// and render buffer) with a store each, and a current-pool selection.
#include "rast/sys/IMG_Sys.h"

#include "rast/sys/SYS_Core.h"

using sys_core::Pool;
using sys_core::Store;

// Routes memory and temporary-file calls to the sys_core templates through a small context that
// lies in the caller's own memory. Creation places the context, lays the pools, then builds the
// stores inside them. Pool and store are selected as a pair, and later calls follow that selection
// until it changes, so blocks and streams must be given back under the selection they came from.
// Destroying ends the stores but leaves the pools in place.
struct IMG_Sys {
  Pool<true>* renderPool;
  Pool<true>* dlPool;
  Pool<true>* current;
  Store<true>* renderStore;
  Store<true>* dlStore;
  Store<true>* currentStore;
};

IMG_Sys* IMG_Sys_Create(void* const addresses[2], const std::size_t sizes[2], int kind,
                        const char* directory) {
  if (addresses == nullptr || sizes == nullptr || (kind != 2 && kind != 3)) return nullptr;
  void* rest = nullptr;
  std::size_t restSize = 0;
  // The context takes the head of the first region, so the display-list pool gets what is left
  // behind it.
  auto* sys = static_cast<IMG_Sys*>(
      sys_core::PlaceRecord(addresses[0], sizes[0], sizeof(IMG_Sys), &rest, &restSize));
  if (sys == nullptr) return nullptr;
  sys->dlPool = sys_core::CreatePool<true>(rest, restSize);
  if (sys->dlPool == nullptr) return nullptr;
  sys->renderPool = sys_core::CreatePool<true>(addresses[1], sizes[1]);
  if (sys->renderPool == nullptr) return nullptr;
  // CreateStore takes its record, slots and directory copy from the low end of the given pool, so
  // the pool must exist first.
  sys->dlStore = sys_core::CreateStore(sys->dlPool, directory);
  if (sys->dlStore == nullptr) return nullptr;
  sys->renderStore = sys_core::CreateStore(sys->renderPool, directory);
  if (sys->renderStore == nullptr) return nullptr;
  sys->current = sys->dlPool;
  sys->currentStore = sys->dlStore;
  return sys;
}

void IMG_Sys_Destroy(IMG_Sys* sys) {
  if (sys == nullptr) return;
  sys_core::DestroyStore(sys->dlStore);
  sys_core::DestroyStore(sys->renderStore);
  // With the pointers cleared, a second call does nothing and later opens return null.
  sys->dlStore = sys->renderStore = sys->currentStore = nullptr;
}

void* IMG_Sys_Alloc(IMG_Sys* sys, std::size_t bytes) {
  // A request of 20 bytes takes 3 payload units plus the header, 32 bytes in total.
  return sys == nullptr ? nullptr : sys_core::AllocLow(sys->current, bytes);
}

void IMG_Sys_Free(IMG_Sys* sys, void* block) {
  // The block's index is computed from the current pool's base, so a block of the other pool would
  // corrupt this list.
  if (sys != nullptr) sys_core::FreeLow(sys->current, block);
}

void* IMG_Sys_AllocHigh(IMG_Sys* sys, std::size_t bytes) {
  return sys == nullptr ? nullptr : sys_core::AllocHigh(sys->current, bytes);
}

void IMG_Sys_FreeHigh(IMG_Sys* sys, void* block) {
  if (sys != nullptr) sys_core::FreeHigh(sys->current, block);
}

IMG_Sys* IMG_Sys_UseDLArea(IMG_Sys* sys) {
  if (sys != nullptr) {
    sys->current = sys->dlPool;
    // CloseFile searches the current store alone; a stream closed under the other selection would
    // stay on its own store's open list and be closed again at teardown.
    sys->currentStore = sys->dlStore;
  }
  return sys;
}

IMG_Sys* IMG_Sys_UseRenderBuffer(IMG_Sys* sys) {
  if (sys != nullptr) {
    sys->current = sys->renderPool;
    sys->currentStore = sys->renderStore;
  }
  return sys;
}

int IMG_Sys_SetLowMemoryHandler(IMG_Sys* sys, std::size_t limitBytes, SYS_LowMemoryHandler handler,
                                void* object) {
  if (sys == nullptr) return -1;
  Pool<true>* p = sys->current;
  // Bytes become units: 100,000 gives 12,500. The clamp keeps a huge limit from turning negative,
  // which would mean no limit.
  p->highLimit = static_cast<int32_t>(std::min<std::size_t>(limitBytes >> 3, INT32_MAX));
  // AllocLow skips the handler when this mark, the request and the low mark together reach
  // totalUnits: with 2048 + 8192 of 12800 units, a request of 2560 units gets no call.
  p->registrationMark = p->highMark;
  p->handler = handler;
  p->handlerObject = object;
  return 0;
}

int IMG_Sys_BlockHigh(IMG_Sys* sys) {
  if (sys == nullptr) return -1;
  // This is a flag, not a count, so one unblock ends any number of blocks.
  sys->current->highBlocked = 1;
  return 0;
}

int IMG_Sys_UnblockHigh(IMG_Sys* sys) {
  if (sys == nullptr) return -1;
  sys->current->highBlocked = 0;
  return 0;
}

int IMG_Sys_LendFreeArea(IMG_Sys* sys, void** address, std::size_t* size) {
  if (sys == nullptr || address == nullptr || size == nullptr) return -1;
  sys_core::LendMiddle(sys->current, address, size);
  return 0;
}

int IMG_Sys_ReturnFreeArea(IMG_Sys* sys) {
  if (sys == nullptr) return -1;
  // The borrower must be finished by now, because the next low-end growth writes a block header at
  // the start of the lent area.
  sys->current->lent = 0;
  return 0;
}

std::size_t IMG_Sys_GetDLAreaSize(IMG_Sys* sys) {
  return sys == nullptr ? 0 : sys->dlPool->regionSize;
}

SYS_PoolStats IMG_Sys_PoolStatistics(IMG_Sys* sys) {
  return sys_core::Statistics<true>(sys == nullptr ? nullptr : sys->current);
}

void* IMG_Sys_Malloc(std::size_t bytes) { return std::malloc(bytes); }
void IMG_Sys_MFree(void* block) { std::free(block); }
int IMG_Sys_ErrorHook() { return 0; }

std::FILE* IMG_Sys_CreateTempFile(IMG_Sys* sys) {
  return sys == nullptr ? nullptr : sys_core::CreateTempFile(sys->currentStore);
}

int IMG_Sys_MakeTempName(IMG_Sys* sys, char* name) {
  // The new file is closed again and holds no slot; opened later by name, it is not deleted on
  // closing.
  return sys == nullptr ? -1 : sys_core::MakeTempName(sys->currentStore, name);
}

std::FILE* IMG_Sys_OpenFile(IMG_Sys* sys, const char* name, const char* mode) {
  return sys == nullptr ? nullptr : sys_core::OpenNamed(sys->currentStore, name, mode);
}

int IMG_Sys_CloseFile(IMG_Sys* sys, std::FILE* stream) {
  return sys_core::CloseFile(sys == nullptr ? nullptr : sys->currentStore, stream);
}

int IMG_Sys_RemoveFile(IMG_Sys* sys, const char* name) {
  return sys == nullptr ? -1 : sys_core::RemoveNamed(sys->currentStore, name);
}

std::size_t IMG_Sys_ReadFile(IMG_Sys*, void* buffer, std::size_t size, std::size_t count,
                             std::FILE* stream) {
  return std::fread(buffer, size, count, stream);
}

std::size_t IMG_Sys_WriteFile(IMG_Sys*, const void* buffer, std::size_t size, std::size_t count,
                              std::FILE* stream) {
  return std::fwrite(buffer, size, count, stream);
}

int IMG_Sys_SeekFile(IMG_Sys*, std::FILE* stream, long offset, int origin) {
  return std::fseek(stream, offset, origin);
}

long IMG_Sys_TellFile(IMG_Sys*, std::FILE* stream) { return std::ftell(stream); }
int IMG_Sys_FileNo(IMG_Sys*, std::FILE* stream) { return ::fileno(stream); }

const char* IMG_Sys_GetStoreDirectory(IMG_Sys* sys) {
  // This is the store's own copy, which goes back to the pool when the context is destroyed.
  return sys == nullptr || sys->currentStore == nullptr ? nullptr : sys->currentStore->directory;
}

std::FILE* IMG_Sys_FOpen(IMG_Sys*, const char* path, const char* mode) {
  return SYS_OpenFile(path, mode);
}

int IMG_Sys_FClose(IMG_Sys*, std::FILE* stream) {
  return stream == nullptr ? EOF : std::fclose(stream);
}
