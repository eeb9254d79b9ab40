// The one module behind both service contexts: memory pools laid over a
// caller's region and the temporary-file stores that live in them.
//
// It is a template over the build: kImg = true is the Imager-side build
// (IMG_Sys) with a high end, the loan of the free middle and the low-memory
// handler; kImg = false the output-side build (ES_Sys), which has none of
// these.  IMG_Sys.cpp and ES_Sys.cpp each instantiate their own build.
//
// Internal to rast/sys: other modules use IMG_Sys.h and ES_Sys.h.
#pragma once

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include <fcntl.h>
#include <unistd.h>

#include "rast/sys/SYS_Common.h"
#include "rast/sys/SYS_File.h"

namespace sys_core {

// Block header, one unit.  `next` links free blocks as a unit index from
// the pool's base (the free-list sentinels lie in the pool header, below
// unit 0, so their indexes are negative); keeping 32-bit indexes instead of
// pointers keeps the header at one 8-byte unit.
struct alignas(8) Block {
  int32_t next;
  int32_t size;  // units, header included
};
static_assert(sizeof(Block) == SYS_kUnitBytes, "a block header is one unit");

constexpr int32_t kNoRover = INT32_MIN;  // the list has not been used yet
constexpr int32_t kGrowUnits = 1024;     // least growth of an end, 8 KB

// Fields only the Imager build has.  An empty base in the other build.
template <bool kImg>
struct PoolHighPart {};

template <>
struct PoolHighPart<true> {
  Block highSentinel;
  int32_t highRover;
  int32_t highMark;          // units given to the high end
  std::size_t regionSize;    // bytes passed at creation
  int32_t highBlocked;
  int32_t lent;
  int32_t highLimit;         // units, -1 when none
  int32_t registrationMark;  // high mark when the handler was set, -1 when none
  SYS_LowMemoryHandler handler;
  void* handlerObject;
};

template <bool kImg>
struct Pool : PoolHighPart<kImg> {
  Block* base;  // unit 0
  Block lowSentinel;
  int32_t lowRover;
  int32_t lowMark;     // units given to the low end
  int32_t totalUnits;
};

// One free list: its sentinel and its rover.
struct FreeList {
  Block* sentinel;
  int32_t* rover;
};

template <bool kImg>
inline Block* At(Pool<kImg>* p, int32_t index) {
  return reinterpret_cast<Block*>(reinterpret_cast<char*>(p->base) +
                                  static_cast<std::ptrdiff_t>(index) * 8);
}

template <bool kImg>
inline int32_t IndexOf(Pool<kImg>* p, const Block* b) {
  return static_cast<int32_t>((reinterpret_cast<const char*>(b) -
                               reinterpret_cast<const char*>(p->base)) / 8);
}

template <bool kImg>
inline FreeList LowList(Pool<kImg>* p) {
  return {&p->lowSentinel, &p->lowRover};
}

inline FreeList HighList(Pool<true>* p) { return {&p->highSentinel, &p->highRover}; }

// Makes the sentinel a one-element circle the first time a list is used.
template <bool kImg>
inline void InitList(Pool<kImg>* p, FreeList l) {
  if (*l.rover == kNoRover) {
    l.sentinel->next = IndexOf(p, l.sentinel);
    l.sentinel->size = 0;
    *l.rover = l.sentinel->next;
  }
}

// Units for a request of `bytes`: the payload in whole units plus the
// header; 0 when the request cannot be counted in a 32-bit unit figure.
inline int32_t UnitsFor(std::size_t bytes) {
  if (bytes > static_cast<std::size_t>(INT32_MAX - 2) * 8) return 0;
  return static_cast<int32_t>((bytes + 7) / 8) + 1;
}

// Inserts a block into an address-ordered list, merging it with free
// neighbours; the rover ends on the insertion predecessor.  Returns the
// predecessor's index.
template <bool kImg>
int32_t InsertFree(Pool<kImg>* p, FreeList l, Block* block) {
  InitList(p, l);
  const int32_t b = IndexOf(p, block);
  int32_t q = *l.rover;
  for (;;) {
    const int32_t qn = At(p, q)->next;
    if (q < b && b < qn) break;
    // q is the highest block: the new one lies above it or below the lowest.
    if (q >= qn && (b > q || b < qn)) break;
    q = qn;
  }
  Block* qb = At(p, q);
  const int32_t qn = qb->next;
  if (b + block->size == qn) {
    Block* nb = At(p, qn);
    block->size += nb->size;
    block->next = nb->next;
  } else {
    block->next = qn;
  }
  if (q + qb->size == b) {
    qb->size += block->size;
    qb->next = block->next;
  } else {
    qb->next = b;
  }
  *l.rover = q;
  return q;
}

// Cuts n units off the tail of a larger block and returns the new block.
template <bool kImg>
inline Block* CutTail(Pool<kImg>* p, int32_t index, int32_t n) {
  Block* b = At(p, index);
  b->size -= n;
  Block* tail = At(p, index + b->size);
  tail->size = n;
  return tail;
}

template <bool kImg>
inline void* Payload(Block* b) {
  return b + 1;
}

// Grows the low end by max(n, 1024) units taken from the middle; false when
// the middle is too small.
template <bool kImg>
bool GrowLow(Pool<kImg>* p, int32_t n) {
  const int64_t g = std::max<int64_t>(n, kGrowUnits);
  int64_t high = 0;
  if constexpr (kImg) high = p->highMark;
  if (p->lowMark + high + g > p->totalUnits) return false;
  Block* b = At(p, p->lowMark);
  b->size = static_cast<int32_t>(g);
  p->lowMark += static_cast<int32_t>(g);
  InsertFree(p, LowList(p), b);
  return true;
}

// Low-end allocation: best fit over the whole list (an exact fit ends the
// search at once), growth from the middle, and in the Imager build one call
// of the low-memory handler.
template <bool kImg>
void* AllocLow(Pool<kImg>* p, std::size_t bytes) {
  if constexpr (kImg) {
    if (p->lent) return nullptr;
  }
  const int32_t n = UnitsFor(bytes);
  if (n == 0) return nullptr;
  const FreeList l = LowList(p);
  InitList(p, l);
  bool handlerCalled = false;
  for (;;) {
    const int32_t rover = *l.rover;
    int32_t prev = rover;
    int32_t cur = At(p, rover)->next;
    int32_t best = kNoRover, bestPrev = kNoRover;
    int64_t bestSurplus = INT64_MAX;
    for (;;) {
      Block* b = At(p, cur);
      if (b->size == n) {
        At(p, prev)->next = b->next;
        *l.rover = prev;
        return Payload<kImg>(b);
      }
      if (b->size > n && b->size - n < bestSurplus) {
        bestSurplus = b->size - n;
        best = cur;
        bestPrev = prev;
      }
      if (cur == rover) break;
      prev = cur;
      cur = b->next;
    }
    if (best != kNoRover) {
      *l.rover = bestPrev;
      return Payload<kImg>(CutTail(p, best, n));
    }
    if (GrowLow(p, n)) continue;
    if constexpr (!kImg) {
      return nullptr;
    } else {
      // The handler gets one chance per request to make room, and none when
      // even the high end it was registered against leaves no room.
      if (handlerCalled || p->highBlocked || p->handler == nullptr ||
          p->handlerObject == nullptr)
        return nullptr;
      if (p->registrationMark >= 0 &&
          static_cast<int64_t>(p->registrationMark) + n + p->lowMark >= p->totalUnits)
        return nullptr;
      handlerCalled = true;
      p->handler(p->handlerObject);
      // The handler may have freed low-end blocks as well as high-end ones,
      // so the list is searched again before the middle is asked once more.
      if (p->lent) return nullptr;
    }
  }
}

template <bool kImg>
void FreeLow(Pool<kImg>* p, void* payload) {
  if (payload == nullptr) return;
  InsertFree(p, LowList(p), static_cast<Block*>(payload) - 1);
}

// High-end growth: the new block lies directly below the current high end.
inline bool GrowHigh(Pool<true>* p, int32_t n) {
  const int64_t g = std::max<int64_t>(n, kGrowUnits);
  if (p->lowMark + static_cast<int64_t>(p->highMark) + g > p->totalUnits) return false;
  if (p->highLimit >= 0 && p->highMark + g > p->highLimit) return false;
  p->highMark += static_cast<int32_t>(g);
  Block* b = At(p, p->totalUnits - p->highMark);
  b->size = static_cast<int32_t>(g);
  InsertFree(p, HighList(p), b);
  return true;
}

// High-end allocation: first fit from the rover on.
inline void* AllocHigh(Pool<true>* p, std::size_t bytes) {
  if (p->lent || p->highBlocked) return nullptr;
  const int32_t n = UnitsFor(bytes);
  if (n == 0) return nullptr;
  const FreeList l = HighList(p);
  InitList(p, l);
  int32_t prev = *l.rover;
  int32_t cur = At(p, prev)->next;
  for (;;) {
    Block* b = At(p, cur);
    if (b->size >= n) {
      *l.rover = prev;
      if (b->size == n) {
        At(p, prev)->next = b->next;
        return Payload<true>(b);
      }
      return Payload<true>(CutTail(p, cur, n));
    }
    if (cur == *l.rover) {
      if (!GrowHigh(p, n)) return nullptr;
      prev = *l.rover;
      cur = At(p, prev)->next;
      continue;
    }
    prev = cur;
    cur = b->next;
  }
}

inline void FreeHigh(Pool<true>* p, void* payload) {
  if (payload == nullptr || p->lent || p->highBlocked) return;
  const FreeList l = HighList(p);
  InsertFree(p, l, static_cast<Block*>(payload) - 1);
  // A free run at the bottom of the high end goes back to the middle.
  const int32_t lowest = l.sentinel->next;
  if (lowest != IndexOf(p, l.sentinel) && lowest == p->totalUnits - p->highMark) {
    Block* b = At(p, lowest);
    l.sentinel->next = b->next;
    p->highMark -= b->size;
    *l.rover = b->next;
  }
}

// Gives a free run at the top of the low end back to the middle, then lends
// the whole middle.
inline void LendMiddle(Pool<true>* p, void** address, std::size_t* size) {
  if (p->lowRover != kNoRover) {
    const int32_t s = IndexOf(p, &p->lowSentinel);
    int32_t prev = s;
    int32_t top = p->lowSentinel.next;
    if (top != s) {
      while (At(p, top)->next != s) {
        prev = top;
        top = At(p, top)->next;
      }
      Block* b = At(p, top);
      if (top + b->size == p->lowMark) {
        At(p, prev)->next = b->next;
        p->lowMark -= b->size;
        p->lowRover = prev;
      }
    }
  }
  const int64_t middle = static_cast<int64_t>(p->totalUnits) - p->highMark - p->lowMark;
  *address = At(p, p->lowMark);
  *size = static_cast<std::size_t>(middle) * SYS_kUnitBytes;
  p->lent = 1;
}

// Lays a pool over a region; NULL for a missing or too small region.
template <bool kImg>
Pool<kImg>* CreatePool(void* region, std::size_t size) {
  if (region == nullptr || size < SYS_kMinPoolBytes) return nullptr;
  // The header holds 8-byte fields; a region that starts off that boundary
  // loses its first bytes to the alignment.
  const uintptr_t start = reinterpret_cast<uintptr_t>(region);
  const uintptr_t aligned = (start + 7) & ~static_cast<uintptr_t>(7);
  const std::size_t usable = size - (aligned - start);
  auto* p = reinterpret_cast<Pool<kImg>*>(aligned);
  const uintptr_t end = aligned + sizeof(Pool<kImg>);
  p->base = reinterpret_cast<Block*>((end + 7) & ~static_cast<uintptr_t>(7));
  const std::size_t units = (usable - sizeof(Pool<kImg>)) / SYS_kUnitBytes - 1;
  p->totalUnits = static_cast<int32_t>(std::min<std::size_t>(units, INT32_MAX));
  p->lowSentinel = {0, 0};
  p->lowRover = kNoRover;
  p->lowMark = 0;
  if constexpr (kImg) {
    p->highSentinel = {0, 0};
    p->highRover = kNoRover;
    p->highMark = 0;
    p->regionSize = size;
    p->highBlocked = 0;
    p->lent = 0;
    p->highLimit = -1;
    p->registrationMark = -1;
    p->handler = nullptr;
    p->handlerObject = nullptr;
  }
  return p;
}

inline SYS_FreeListStats ListStats(Block* sentinel, int32_t rover, Block* base) {
  SYS_FreeListStats s{};
  if (rover == kNoRover) return s;
  double sum = 0, sumSq = 0;
  const int32_t self = static_cast<int32_t>((reinterpret_cast<char*>(sentinel) -
                                             reinterpret_cast<char*>(base)) / 8);
  for (int32_t i = sentinel->next; i != self; i = base[i].next) {
    const int64_t bytes = static_cast<int64_t>(base[i].size) * 8;
    s.blocks++;
    s.sumBytes += bytes;
    s.largestBytes = std::max(s.largestBytes, bytes);
    s.smallestBytes = s.blocks == 1 ? bytes : std::min(s.smallestBytes, bytes);
    sum += static_cast<double>(bytes);
    sumSq += static_cast<double>(bytes) * static_cast<double>(bytes);
  }
  if (s.blocks > 0) {
    s.meanBytes = sum / s.blocks;
    s.varianceBytes = std::max(0.0, sumSq / s.blocks - s.meanBytes * s.meanBytes);
  }
  return s;
}

template <bool kImg>
SYS_PoolStats Statistics(Pool<kImg>* p) {
  SYS_PoolStats s{};
  if (p == nullptr) return s;
  s.totalBytes = static_cast<int64_t>(p->totalUnits) * 8;
  s.lowBytes = static_cast<int64_t>(p->lowMark) * 8;
  s.low = ListStats(&p->lowSentinel, p->lowRover, p->base);
  if constexpr (kImg) {
    s.highBytes = static_cast<int64_t>(p->highMark) * 8;
    s.high = ListStats(&p->highSentinel, p->highRover, p->base);
  }
  s.middleBytes = s.totalBytes - s.lowBytes - s.highBytes;
  return s;
}

// ---------------------------------------------------------------------------
// Temporary-file stores.

constexpr int kSlotCount = 20;         // the last one is never handed out
constexpr int kMaxNameTries = 100000;  // random names after the first

template <bool kImg>
struct StoreTraits;
template <>
struct StoreTraits<true> {
  static constexpr const char* kPrefix = "tmpqr_";
  static constexpr std::size_t kDirExtra = 16;
  // The image store's temporary files carry whole images, written a row
  // and read a band at a time: through the run time's own few-kilobyte
  // buffer the file system takes every page of them in a call of its own,
  // several times as slow as in large writes.
  static constexpr std::size_t kStreamBuffer = std::size_t{256} << 10;
};
template <>
struct StoreTraits<false> {
  static constexpr const char* kPrefix = "tmpsif_";
  static constexpr std::size_t kDirExtra = 17;
  static constexpr std::size_t kStreamBuffer = 0;  // its files are written in large pieces already
};

struct FileSlot {
  FileSlot* next;
  char path[SYS_kPathRoom];
  uint8_t temporary;
  uint8_t open;
  std::FILE* file;
};

template <bool kImg>
struct Store {
  Pool<kImg>* owner;
  FileSlot* openList;  // most recent first
  char* directory;
  uint32_t reserved;
  FileSlot* slots;     // kSlotCount records
  FileSlot* freeSlots;
  int32_t slotsUsed;
  // The stream buffers of the open temporary files, by slot, outside the
  // pool (the image store's only: the other store's record stays as it is).
  std::conditional_t<kImg, std::array<char*, kSlotCount>, char> streamBuffers;
};

// The stream buffer of a slot's temporary file, or NULL.
inline char*& StreamBuffer(Store<true>* s, FileSlot* slot) { return s->streamBuffers[slot - s->slots]; }
inline char* StreamBuffer(Store<false>*, FileSlot*) { return nullptr; }
inline void DropStreamBuffer(Store<true>* s, FileSlot* slot) {
  std::free(StreamBuffer(s, slot));
  StreamBuffer(s, slot) = nullptr;
}
inline void DropStreamBuffer(Store<false>*, FileSlot*) {}
// Gives a new temporary stream its large buffer before its first use; a
// stream left without one still works through the run time's own.
inline void GiveStreamBuffer(Store<true>* s, FileSlot* slot, std::FILE* f) {
  constexpr std::size_t size = StoreTraits<true>::kStreamBuffer;
  char* buffer = static_cast<char*>(std::malloc(size));
  if (buffer != nullptr && std::setvbuf(f, buffer, _IOFBF, size) != 0) {
    std::free(buffer);
    buffer = nullptr;
  }
  StreamBuffer(s, slot) = buffer;
}
inline void GiveStreamBuffer(Store<false>*, FileSlot*, std::FILE*) {}

template <bool kImg>
Store<kImg>* CreateStore(Pool<kImg>* pool, const char* directory) {
  if (pool == nullptr || directory == nullptr) return nullptr;
  const std::size_t len = std::strlen(directory);
  // The longest temporary name and its NUL must fit behind the directory.
  if (len + StoreTraits<kImg>::kDirExtra > SYS_kPathRoom) return nullptr;
  auto* s = static_cast<Store<kImg>*>(AllocLow(pool, sizeof(Store<kImg>)));
  if (s == nullptr) return nullptr;
  auto* slots = static_cast<FileSlot*>(AllocLow(pool, sizeof(FileSlot) * kSlotCount));
  if (slots == nullptr) {
    FreeLow(pool, s);
    return nullptr;
  }
  auto* dir = static_cast<char*>(AllocLow(pool, len + StoreTraits<kImg>::kDirExtra));
  if (dir == nullptr) {
    FreeLow(pool, slots);
    FreeLow(pool, s);
    return nullptr;
  }
  std::memcpy(dir, directory, len + 1);
  s->owner = pool;
  s->openList = nullptr;
  s->directory = dir;
  s->reserved = 0;
  s->slots = slots;
  s->freeSlots = nullptr;
  s->slotsUsed = 0;
  s->streamBuffers = {};
  return s;
}

template <bool kImg>
FileSlot* TakeSlot(Store<kImg>* s) {
  if (s->freeSlots != nullptr) {
    FileSlot* slot = s->freeSlots;
    s->freeSlots = slot->next;
    return slot;
  }
  if (s->slotsUsed >= SYS_kMaxOpenFiles) return nullptr;
  return &s->slots[s->slotsUsed++];
}

template <bool kImg>
void ReleaseSlot(Store<kImg>* s, FileSlot* slot) {
  slot->open = 0;
  slot->file = nullptr;
  slot->next = s->freeSlots;
  s->freeSlots = slot;
}

template <bool kImg>
void Unlink(Store<kImg>* s, FileSlot* slot) {
  for (FileSlot** pp = &s->openList; *pp != nullptr; pp = &(*pp)->next) {
    if (*pp == slot) {
      *pp = slot->next;
      return;
    }
  }
}

template <bool kImg>
void PushOpen(Store<kImg>* s, FileSlot* slot, std::FILE* f, bool temporary) {
  slot->temporary = temporary ? 1 : 0;
  slot->open = 1;
  slot->file = f;
  slot->next = s->openList;
  s->openList = slot;
}

// Creates a new file under a unique temporary name, exclusively and with
// mode 0600, so that no other file or link can take its place.  The first
// name is prefix + "data", then prefix + eight letters "a" to "m" from
// rand().  Returns the descriptor (name and path filled) or -1.
template <bool kImg>
int CreateUnique(Store<kImg>* s, char* name, char* path) {
  char candidate[32];
  std::snprintf(candidate, sizeof candidate, "%sdata", StoreTraits<kImg>::kPrefix);
  const std::size_t prefixLen = std::strlen(StoreTraits<kImg>::kPrefix);
  for (int tries = 0;;) {
    char full[SYS_kPathRoom];
    if (!SYS_JoinPath(full, sizeof full, s->directory, candidate)) return -1;
    const int fd = ::open(full, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
      std::memcpy(name, candidate, std::strlen(candidate) + 1);
      std::memcpy(path, full, std::strlen(full) + 1);
      return fd;
    }
    // Only a taken name is worth another try; a missing or unwritable
    // directory fails every name alike.
    if (errno != EEXIST) return -1;
    if (++tries > kMaxNameTries) return -1;
    for (int i = 0; i < 8; ++i)
      candidate[prefixLen + static_cast<std::size_t>(i)] = static_cast<char>('a' + std::rand() % 13);
    candidate[prefixLen + 8] = '\0';
  }
}

template <bool kImg>
int MakeTempName(Store<kImg>* s, char* name) {
  if (s == nullptr || name == nullptr) return -1;
  char path[SYS_kPathRoom];
  const int fd = CreateUnique(s, name, path);
  if (fd < 0) return -1;
  ::close(fd);
  return 0;
}

template <bool kImg>
std::FILE* CreateTempFile(Store<kImg>* s) {
  if (s == nullptr) return nullptr;
  // The slot comes first, so that no file is left behind when none is free.
  FileSlot* slot = TakeSlot(s);
  if (slot == nullptr) return nullptr;
  char name[SYS_kPathRoom];
  const int fd = CreateUnique(s, name, slot->path);
  if (fd < 0) {
    ReleaseSlot(s, slot);
    return nullptr;
  }
  std::FILE* f = ::fdopen(fd, "w+b");
  if (f == nullptr) {
    ::close(fd);
    ::unlink(slot->path);
    ReleaseSlot(s, slot);
    return nullptr;
  }
  GiveStreamBuffer(s, slot, f);
  PushOpen(s, slot, f, true);
  return f;
}

// Room the open-by-name and remove operations leave for directory + name.
template <bool kImg>
bool NameFits(Store<kImg>* s, const char* name) {
  return std::strlen(s->directory) + std::strlen(name) + 2 <= SYS_kPathRoom;
}

template <bool kImg>
std::FILE* OpenNamed(Store<kImg>* s, const char* name, const char* mode) {
  if (s == nullptr || name == nullptr || mode == nullptr) return nullptr;
  if (!NameFits(s, name)) return nullptr;
  FileSlot* slot = TakeSlot(s);
  if (slot == nullptr) return nullptr;
  SYS_JoinPath(slot->path, sizeof slot->path, s->directory, name);
  std::FILE* f = SYS_OpenFile(slot->path, mode);
  if (f == nullptr) {
    ReleaseSlot(s, slot);
    return nullptr;
  }
  PushOpen(s, slot, f, false);
  return f;
}

template <bool kImg>
int CloseFile(Store<kImg>* s, std::FILE* f) {
  if (f == nullptr) return EOF;
  FileSlot* slot = nullptr;
  if (s != nullptr) {
    for (FileSlot* i = s->openList; i != nullptr; i = i->next) {
      if (i->open && i->file == f) {
        slot = i;
        break;
      }
    }
  }
  if (slot == nullptr) return std::fclose(f);
  // Whatever fails, the slot leaves the open list: the stream is gone after
  // fclose either way, and teardown must not close it a second time.
  Unlink(s, slot);
  int result = std::fclose(f);
  DropStreamBuffer(s, slot);
  if (slot->temporary) {
    const int removed = ::unlink(slot->path);
    if (result == 0) result = removed;
  }
  ReleaseSlot(s, slot);
  return result;
}

template <bool kImg>
int RemoveNamed(Store<kImg>* s, const char* name) {
  if (s == nullptr || name == nullptr || !NameFits(s, name)) return -1;
  char path[SYS_kPathRoom];
  SYS_JoinPath(path, sizeof path, s->directory, name);
  for (FileSlot* i = s->openList; i != nullptr; i = i->next) {
    if (!i->temporary && std::strcmp(i->path, path) == 0) {
      Unlink(s, i);
      int result = 0;
      if (i->open) result = std::fclose(i->file);
      ReleaseSlot(s, i);
      if (result != 0) return result;
      return ::unlink(path);
    }
  }
  return ::unlink(path);
}

// Closes what is still open.  Temporary files are deleted too: they hold
// job data and nobody can reach them once the store is gone.
template <bool kImg>
void DestroyStore(Store<kImg>* s) {
  if (s == nullptr) return;
  while (s->openList != nullptr) {
    FileSlot* slot = s->openList;
    s->openList = slot->next;
    if (slot->open && slot->file != nullptr) std::fclose(slot->file);
    DropStreamBuffer(s, slot);
    if (slot->temporary) ::unlink(slot->path);
    ReleaseSlot(s, slot);
  }
  Pool<kImg>* pool = s->owner;
  FreeLow(pool, s->directory);
  FreeLow(pool, s->slots);
  FreeLow(pool, s);
}

// Places a record of `bytes` at the start of a region, 8-byte aligned;
// returns it and leaves the rest of the region in rest/restSize.
inline void* PlaceRecord(void* region, std::size_t size, std::size_t bytes, void** rest,
                         std::size_t* restSize) {
  if (region == nullptr) return nullptr;
  const uintptr_t start = reinterpret_cast<uintptr_t>(region);
  const uintptr_t aligned = (start + 7) & ~static_cast<uintptr_t>(7);
  const std::size_t skip = aligned - start;
  if (size < skip + bytes) return nullptr;
  *rest = reinterpret_cast<void*>(aligned + bytes);
  *restSize = size - skip - bytes;
  return reinterpret_cast<void*>(aligned);
}

}  // namespace sys_core
