// Sized blocks over malloc: a header in front of each block keeps its size
// and the room behind it.  Every live block is in a registry, so that
// GlobalSize and GlobalFree of a pointer that is no block of ours (a
// caller's malloc'd or stack record) answer without reading in front of
// it.  Large blocks given back are kept for the next
// large request they fit: the driver takes the rows of every image band and
// their copy anew, and memory fresh from the system costs a page fault for
// every 4 KB of it, several times what clearing reused memory costs.
#include "platform/globalmem/GlobalMem.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_set>

#include "platform/lasterror/LastError.h"

namespace {
// The header keeps the block's alignment at that of max_align_t: the size
// asked for, then the room the block has.
constexpr size_t kHeader = alignof(std::max_align_t) > 2 * sizeof(size_t) ? alignof(std::max_align_t)
                                                                           : 2 * sizeof(size_t);
std::atomic<size_t> g_failSize{0};

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kKeeps = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kKeeps = false;
#else
constexpr bool kKeeps = true;
#endif
#else
constexpr bool kKeeps = true;
#endif

// Blocks from 1 MB are kept, two at most; a request takes a kept block
// with at least its room and at most half as much again.  The address
// sanitizer keeps none, so that it still sees every block given back.
constexpr size_t kKeptFrom = size_t{1} << 20;
struct Kept {
  unsigned char* raw;
  size_t room;
};
std::mutex g_keptLock;
Kept g_kept[2] = {};

unsigned char* TakeKept(size_t bytes) {
  if (!kKeeps || bytes < kKeptFrom) return nullptr;
  std::lock_guard<std::mutex> hold(g_keptLock);
  for (Kept& k : g_kept) {
    if (k.raw == nullptr || k.room < bytes || k.room - bytes > bytes / 2) continue;
    unsigned char* raw = k.raw;
    k = Kept{};
    return raw;
  }
  return nullptr;
}

// True when the block is kept (and must not be freed).
bool Keep(unsigned char* raw, size_t room) {
  if (!kKeeps || room < kKeptFrom) return false;
  unsigned char* drop = nullptr;
  {
    std::lock_guard<std::mutex> hold(g_keptLock);
    Kept* slot = &g_kept[0];
    for (Kept& k : g_kept)
      if (k.raw == nullptr || k.room < slot->room) slot = &k;
    if (slot->raw != nullptr && slot->room > room) return false;
    drop = slot->raw;
    *slot = Kept{raw, room};
  }
  std::free(drop);
  return true;
}

// The live blocks, in shards by address so that threads allocating at once
// seldom meet on one lock.
constexpr size_t kShards = 64;
struct Shard {
  std::mutex lock;
  std::unordered_set<const void*> blocks;
};
Shard& ShardOf(const void* block) {
  static Shard shards[kShards];
  const auto a = reinterpret_cast<uintptr_t>(block);
  return shards[(a >> 4 ^ a >> 12) % kShards];
}
void Register(const void* block) {
  Shard& s = ShardOf(block);
  std::lock_guard<std::mutex> hold(s.lock);
  s.blocks.insert(block);
}
bool IsLive(const void* block) {
  Shard& s = ShardOf(block);
  std::lock_guard<std::mutex> hold(s.lock);
  return s.blocks.count(block) != 0;
}
bool Unregister(const void* block) {
  Shard& s = ShardOf(block);
  std::lock_guard<std::mutex> hold(s.lock);
  return s.blocks.erase(block) != 0;
}
}  // namespace

void GMEM_FailNextOfSize(size_t bytes) { g_failSize = bytes; }

void* GlobalAlloc(UINT flags, size_t bytes) {
  size_t failing = bytes;
  if (bytes > (size_t{1} << 40) || (bytes != 0 && g_failSize.compare_exchange_strong(failing, 0))) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  size_t room = bytes;
  unsigned char* raw = TakeKept(bytes);
  if (raw != nullptr) {
    std::memcpy(&room, raw + sizeof(size_t), sizeof room);
    if ((flags & GMEM_ZEROINIT) != 0) std::memset(raw + kHeader, 0, bytes);
  } else {
    raw = static_cast<unsigned char*>((flags & GMEM_ZEROINIT) != 0 ? std::calloc(1, kHeader + bytes)
                                                                   : std::malloc(kHeader + bytes));
  }
  if (raw == nullptr) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  std::memcpy(raw, &bytes, sizeof bytes);
  std::memcpy(raw + sizeof(size_t), &room, sizeof room);
  Register(raw + kHeader);
  return raw + kHeader;
}

void* GlobalFree(void* block) {
  if (block == nullptr) return nullptr;
  // Not ours: the system answers the block back as the sign of failure.
  if (!Unregister(block)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return block;
  }
  unsigned char* raw = static_cast<unsigned char*>(block) - kHeader;
  size_t room;
  std::memcpy(&room, raw + sizeof(size_t), sizeof room);
  if (!Keep(raw, room)) std::free(raw);
  return nullptr;
}

size_t GlobalSize(const void* block) {
  if (block == nullptr || !IsLive(block)) return 0;
  size_t n;
  std::memcpy(&n, static_cast<const unsigned char*>(block) - kHeader, sizeof n);
  return n;
}

void* GlobalReAlloc(void* block, size_t bytes, UINT flags) {
  if (block == nullptr || !IsLive(block)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  if ((flags & GMEM_MODIFY) != 0) return block;
  unsigned char* raw = static_cast<unsigned char*>(block) - kHeader;
  size_t size, room;
  std::memcpy(&size, raw, sizeof size);
  std::memcpy(&room, raw + sizeof(size_t), sizeof room);
  if (bytes <= room) {
    if ((flags & GMEM_ZEROINIT) != 0 && bytes > size) std::memset(raw + kHeader + size, 0, bytes - size);
    std::memcpy(raw, &bytes, sizeof bytes);
    return block;
  }
  // A fixed block that must grow beyond its room can only move, and the
  // caller has not allowed that.
  if ((flags & GMEM_MOVEABLE) == 0) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  void* moved = GlobalAlloc(flags & GMEM_ZEROINIT, bytes);
  if (moved == nullptr) return nullptr;
  std::memcpy(moved, block, size);
  GlobalFree(block);
  return moved;
}
