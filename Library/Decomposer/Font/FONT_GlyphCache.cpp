// The glyph cache.  Everything it keeps lies in the one cache block: a
// header, 109 bucket heads, the entry array and a first-fit heap in 8-byte
// units.  Glyphs are stored as packed spans when that is smaller than their
// bitmap.  Links are 32-bit offsets from the block's start; 0 stands for
// NULL, which is why the header starts one unit into the block.
#include "Library/Decomposer/Font/FONT_GlyphCache.h"

#include <atomic>
#include <cstring>

#include "rast/sys/IMG_Sys.h"

namespace {

// Stores glyph images and hands back views that point into the pool, so an image from a lookup or
// an insert lasts only until its entry is evicted. Both turn the caller's key into a hash and 37
// compare bytes. An insert then takes an entry slot and heap space, and links the entry into its
// bucket and into a list ordered by age. A lookup walks the bucket and tries both stored forms. A
// miss or a refusal shows in the image's kind; the result is nonzero only for null arguments.
// Nothing here locks, so calls on one cache must not overlap.
constexpr uint32_t kBuckets = 109;
// One byte for the stored form (0 packed, 1 bitmap) ahead of the 36 key bytes.
constexpr uint32_t kKeyLength = 37;
constexpr uint32_t kEvictCount = 100;
constexpr uint32_t kUnit = 8;
constexpr uint32_t kHeaderAt = 8;
constexpr uint32_t kBitmapHead = 20;
constexpr uint32_t kPackedHead = 28;

// Heads free and allocated heap blocks alike. The units count includes this header, and the
// caller's bytes start one unit after it.
struct FreeBlock {
  uint32_t next;
  uint32_t units;
};
static_assert(sizeof(FreeBlock) == 8, "heap block header");

// The base block is the free list's sentinel: with 0 units it can never satisfy a request, and the
// circular list always passes through it. The entriesUsed field counts slots ever taken from the
// array and never falls, while liveEntries follows the entries now linked.
struct PoolHeader {
  FreeBlock base;
  uint32_t rover;
  uint32_t buckets;
  uint32_t entries;
  uint32_t freeEntries;
  uint32_t newest;
  uint32_t oldest;
  uint32_t heapUnits;
  uint32_t unitsInUse;
  uint32_t entryCapacity;
  uint32_t entriesUsed;
  uint32_t bucketCount;
  uint32_t liveEntries;
};

struct Entry {
  uint32_t next;  // in the bucket, or in the free-entry list
  // The older and newer links order entries by insertion; a lookup does not move an entry, so
  // eviction goes by age and not by use.
  uint32_t older;
  uint32_t newer;
  uint32_t data;
  uint32_t size;
  uint32_t hash;
  uint8_t key[kKeyLength];
  uint8_t keyLength;
  uint8_t reserved[2];
};
static_assert(sizeof(Entry) == 64, "cache entry");

}  // namespace

struct FONT_GlyphCache {
  IMG_Sys* services;
  // The block belongs to whoever called the create function; destroying the cache leaves it
  // allocated.
  uint8_t* pool;
  IMG_Sys* packing;
  uint8_t* faceNames;  // FONT_FaceSlots x FONT_FaceNameBytes
  uint8_t faceLengths[FONT_FaceSlots];
  uint32_t capacity;
  uint32_t count;
  uint64_t generation;
};

namespace {

template <typename T>
T* At(uint8_t* pool, uint32_t ref) {
  return ref == 0 ? nullptr : reinterpret_cast<T*>(pool + ref);
}
uint32_t RefOf(const uint8_t* pool, const void* p) {
  return p == nullptr ? 0 : static_cast<uint32_t>(static_cast<const uint8_t*>(p) - pool);
}
PoolHeader* Head(uint8_t* pool) { return reinterpret_cast<PoolHeader*>(pool + kHeaderAt); }
uint32_t* Buckets(uint8_t* pool) { return reinterpret_cast<uint32_t*>(pool + Head(pool)->buckets); }

void* HeapAlloc(uint8_t* pool, uint32_t bytes) {
  PoolHeader* h = Head(pool);
  // Rounds up to whole units and adds one for the header: 20 bytes take 3 + 1 = 4 units.
  const uint32_t units = (bytes + kUnit - 1) / kUnit + 1;
  uint32_t prev = h->rover;
  uint32_t cur = At<FreeBlock>(pool, prev)->next;
  // The search starts after the rover and gives up once it has looked at the rover's own block,
  // which is one full turn of the list.
  const uint32_t startPrev = prev;
  for (;;) {
    FreeBlock* b = At<FreeBlock>(pool, cur);
    if (b->units >= units) {
      uint32_t got;
      if (b->units == units) {
        At<FreeBlock>(pool, prev)->next = b->next;
        got = cur;
      } else {
        // A larger block gives away its tail, so its own address and its place in the free list
        // stay as they were and only its size shrinks.
        b->units -= units;
        got = cur + b->units * kUnit;
        At<FreeBlock>(pool, got)->units = units;
      }
      At<FreeBlock>(pool, got)->next = 0;
      h->unitsInUse += units;
      // The rover must name a block still in the free list. The predecessor always is, whereas the
      // block just taken may have left it.
      h->rover = prev;
      return pool + got + kUnit;
    }
    if (cur == startPrev) return nullptr;
    prev = cur;
    cur = b->next;
  }
}

void HeapFree(uint8_t* pool, void* data) {
  PoolHeader* h = Head(pool);
  const uint32_t blk = RefOf(pool, data) - kUnit;
  FreeBlock* b = At<FreeBlock>(pool, blk);
  h->unitsInUse -= b->units;
  const uint32_t base = RefOf(pool, &h->base);
  uint32_t p = base;
  // Free blocks are kept in address order, which lets the neighbours on both sides be found for
  // merging. The walk stops at the last free block below the one being returned.
  while (At<FreeBlock>(pool, p)->next != base && At<FreeBlock>(pool, p)->next < blk) {
    p = At<FreeBlock>(pool, p)->next;
  }
  FreeBlock* pb = At<FreeBlock>(pool, p);
  const uint32_t n = pb->next;
  b->next = n;
  pb->next = blk;
  // The following block is merged first, so that the merge with the preceding one carries the
  // combined size and the right next link.
  if (n != base && blk + b->units * kUnit == n) {
    b->units += At<FreeBlock>(pool, n)->units;
    b->next = At<FreeBlock>(pool, n)->next;
  }
  if (p != base && p + pb->units * kUnit == blk) {
    pb->units += b->units;
    pb->next = b->next;
  }
  // Points the rover at a block that surely survived the merging; the old rover may have been
  // swallowed by its neighbour.
  h->rover = p;
}

// Takes an entry out of its bucket and the age list, returns its bytes to the heap and its slot to
// the free entries. The bucket has to be mended first, because the next field is reused for the
// free-entry list at the end.
void Unlink(uint8_t* pool, Entry* e) {
  PoolHeader* h = Head(pool);
  uint32_t* bucket = Buckets(pool) + e->hash % kBuckets;
  const uint32_t ref = RefOf(pool, e);
  for (uint32_t* link = bucket; *link != 0; link = &At<Entry>(pool, *link)->next) {
    if (*link == ref) {
      *link = e->next;
      break;
    }
  }
  if (e->older) At<Entry>(pool, e->older)->newer = e->newer;
  else h->oldest = e->newer;
  if (e->newer) At<Entry>(pool, e->newer)->older = e->older;
  else h->newest = e->older;
  HeapFree(pool, pool + e->data);
  e->next = h->freeEntries;
  h->freeEntries = ref;
  --h->liveEntries;
}

void Evict(uint8_t* pool) {
  PoolHeader* h = Head(pool);
  // Because entriesUsed never falls, this asks whether more than 100 slots have ever been taken: a
  // cache that has used 100 or fewer evicts nothing, and the insert that ran out of heap is
  // refused.
  if (h->entriesUsed <= kEvictCount) return;
  for (uint32_t k = 0; k < kEvictCount && h->oldest != 0; ++k) Unlink(pool, At<Entry>(pool, h->oldest));
}

Entry* Find(uint8_t* pool, uint32_t hash, const uint8_t* key) {
  for (uint32_t r = Buckets(pool)[hash % kBuckets]; r != 0;) {
    Entry* e = At<Entry>(pool, r);
    // The hash is compared first, as it rules out most other entries of the bucket without
    // touching the key bytes.
    if (e->hash == hash && std::memcmp(e->key, key, kKeyLength) == 0) return e;
    r = e->next;
  }
  return nullptr;
}

// The slot of the key's face, appending a new face; -1 when the face cannot
// be cached (table full, or a name longer than a slot).
int FaceIndex(FONT_GlyphCache* c, const FONT_GlyphKey* key, bool* appended) {
  *appended = false;
  // The name is compared by length and bytes, with no terminator needed. A size of 0 is a face of
  // its own and needs no name pointer.
  const uint8_t size = key->bytes[FONT_KeyFaceSize];
  if (size > FONT_FaceNameBytes || (size != 0 && key->faceName == nullptr)) return -1;
  for (uint32_t k = 0; k < c->count; ++k) {
    if (c->faceLengths[k] == size &&
        (size == 0 || std::memcmp(c->faceNames + k * FONT_FaceNameBytes, key->faceName, size) == 0)) {
      return static_cast<int>(k);
    }
  }
  // A full table leaves the face's glyphs uncached rather than writing past it.
  if (c->count >= c->capacity) return -1;
  if (size != 0) std::memcpy(c->faceNames + c->count * FONT_FaceNameBytes, key->faceName, size);
  // Slots are only ever added, so a slot number stored in an entry's key keeps meaning the same
  // face for the cache's whole life.
  c->faceLengths[c->count] = size;
  *appended = true;
  return static_cast<int>(c->count++);
}

uint32_t ReadU32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

bool HashAndKey(FONT_GlyphCache* c, const FONT_GlyphKey* key, uint32_t* hash, uint8_t* compare,
                bool* appended) {
  // The first four key bytes tell the two key kinds apart: zero means a code font, and anything
  // else is a data font's value, which serves as the hash directly.
  const uint32_t dataFont = ReadU32(key->bytes);
  int face = 0;
  *appended = false;
  if (dataFont == 0) {
    // For a code font the hash covers just face slot and code, so all sizes and weights of a
    // character share a bucket. Slot 2 with code 0x0041 gives 2 * 65536 + 65 = 131137, which is
    // bucket 10 of 109.
    face = FaceIndex(c, key, appended);
    if (face < 0) return false;
    *hash = static_cast<uint32_t>(face) * 65536u + key->bytes[27] * 256u + key->bytes[28];
  } else {
    *hash = dataFont;
  }
  // Byte 0 is left for the caller, who fills in the stored form before searching.
  std::memcpy(compare + 1, key->bytes, 36);
  // A code font's face is compared by its slot, not by the caller's name;
  // a data font's key has no face, and every one of its bytes counts.
  if (dataFont == 0) {
    // Slots run from 0 to 255, so one byte holds them; raising FONT_FaceSlots above 256 would make
    // different faces compare equal.
    compare[1 + FONT_KeyFaceSize] = static_cast<uint8_t>(face);
    std::memset(compare + 1 + 32, 0, 4);
  }
  return true;
}

void PutU16(uint8_t* p, uint16_t v) { std::memcpy(p, &v, 2); }
uint16_t GetU16(const uint8_t* p) {
  uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}

// Rebuilds an image from stored bytes without copying the pixels or spans: the out pointers lead
// into the pool. The field offsets must match those written by FONT_GlyphCache_Insert.
void ReadStored(uint8_t* data, uint8_t kindByte, FONT_GlyphImage* out) {
  std::memset(out, 0, sizeof(*out));
  std::memcpy(&out->yOffset, data, 4);
  std::memcpy(&out->xOffset, data + 4, 4);
  out->rows = GetU16(data + 8);
  out->width = GetU16(data + 10);
  if (kindByte == 0) {
    out->packed = data[12];
    out->rowEntries = GetU16(data + 14);
    out->spanCount = GetU16(data + 16);
    out->rowCounts = reinterpret_cast<const uint16_t*>(data + kPackedHead);
    out->spans = out->rowCounts + out->rowEntries;
    out->kind = FONT_GlyphPacked;
  } else {
    out->bytesPerRow = GetU16(data + 12);
    out->bitmap = data + kBitmapHead;
    out->kind = FONT_GlyphBitmap;
  }
}

}  // namespace

FONT_GlyphKey FONT_CodeFontKey(int32_t rotation, int32_t weight, int32_t width, int32_t height,
                               uint8_t italic, uint8_t fontFlags, uint8_t pitchAndFamily,
                               uint8_t charSet, uint16_t code, const uint8_t* faceName,
                               uint8_t faceNameSize) {
  // Zeroing the key matters twice: the first four bytes stay 0, which marks a code font, and the
  // unused bytes compare equal between keys. The face name is borrowed, so it must outlive the
  // key's use.
  FONT_GlyphKey k{};
  std::memcpy(k.bytes + 4, &rotation, 4);
  std::memcpy(k.bytes + 8, &weight, 4);
  std::memcpy(k.bytes + 12, &width, 4);
  std::memcpy(k.bytes + 16, &height, 4);
  k.bytes[20] = italic;
  k.bytes[24] = fontFlags;
  k.bytes[25] = pitchAndFamily;
  k.bytes[26] = charSet;
  k.bytes[27] = static_cast<uint8_t>(code >> 8);
  k.bytes[28] = static_cast<uint8_t>(code);
  k.bytes[FONT_KeyFaceSize] = faceNameSize;
  k.faceName = faceName;
  return k;
}

namespace {

// One count for every cache, so that no two caches (one made where another
// was) and no two states of one share a generation, and none is 0.
uint64_t NextGeneration() {
  static std::atomic<uint64_t> last{0};
  return last.fetch_add(1, std::memory_order_relaxed) + 1;
}

}  // namespace

FONT_GlyphCache* FONT_GlyphCache_Create(IMG_Sys* services, void* block, std::size_t blockSize) {
  // The upper limit keeps every offset within 32 bits, and the lower one leaves room for the
  // header, the tables and a heap.
  if (services == nullptr || block == nullptr || blockSize < FONT_CacheMinBlock ||
      blockSize > 0x7FFFFFF8u) {
    return nullptr;
  }
  auto* c = static_cast<FONT_GlyphCache*>(IMG_Sys_Alloc(services, sizeof(FONT_GlyphCache)));
  if (c == nullptr) return nullptr;
  std::memset(static_cast<void*>(c), 0, sizeof(*c));
  c->generation = NextGeneration();
  c->faceNames = static_cast<uint8_t*>(IMG_Sys_Alloc(services, FONT_FaceSlots * FONT_FaceNameBytes));
  if (c->faceNames == nullptr) {
    IMG_Sys_Free(services, c);
    return nullptr;
  }
  c->services = services;
  c->packing = services;
  c->capacity = FONT_FaceSlots;
  uint8_t* pool = static_cast<uint8_t*>(block);
  c->pool = pool;
  const uint32_t size = static_cast<uint32_t>(blockSize & ~std::size_t{7});
  PoolHeader* h = Head(pool);
  std::memset(h, 0, sizeof(*h));
  h->bucketCount = kBuckets;
  h->buckets = kHeaderAt + static_cast<uint32_t>(sizeof(PoolHeader));
  std::memset(pool + h->buckets, 0, kBuckets * 4);
  // The tables follow one another, each start rounded up to 8. The header's 56 bytes put the
  // buckets at 64, their 436 bytes end at 500, and the entries start at 504. A block of 819200
  // bytes gets 1807 entries and a heap of 87881 units from offset 116152.
  h->entries = (h->buckets + kBuckets * 4 + 7) & ~7u;
  h->entryCapacity = static_cast<uint32_t>(blockSize * 15 / 6800);
  const uint32_t heap = (h->entries + h->entryCapacity * static_cast<uint32_t>(sizeof(Entry)) + 7) & ~7u;
  h->heapUnits = (size - heap) / kUnit;
  const uint32_t base = RefOf(pool, &h->base);
  FreeBlock* first = At<FreeBlock>(pool, heap);
  // The heap begins as one free block in a ring with the sentinel.
  first->next = base;
  first->units = h->heapUnits;
  h->base.next = heap;
  h->base.units = 0;
  h->rover = base;
  return c;
}

void FONT_GlyphCache_Destroy(FONT_GlyphCache* c) {
  if (c == nullptr) return;
  IMG_Sys_Free(c->services, c->faceNames);
  IMG_Sys_Free(c->services, c);
}

uint32_t FONT_GlyphCache_Entries(const FONT_GlyphCache* c) {
  return c == nullptr ? 0 : Head(c->pool)->liveEntries;
}

int FONT_GlyphCache_Lookup(FONT_GlyphCache* c, const FONT_GlyphKey* key, FONT_GlyphImage* out) {
  if (c == nullptr || key == nullptr || out == nullptr) return 1;
  std::memset(out, 0, sizeof(*out));
  out->kind = FONT_GlyphNone;
  uint8_t compare[kKeyLength];
  uint32_t hash = 0;
  bool appended = false;
  // A face appended by this very call cannot have glyphs yet, so the search is skipped; the face
  // keeps its slot for later inserts.
  if (!HashAndKey(c, key, &hash, compare, &appended) || appended) return 0;
  // The caller does not know which form was stored, so the packed one is tried first and then the
  // bitmap.
  for (uint8_t kind = 0; kind <= 1; ++kind) {
    compare[0] = kind;
    if (Entry* e = Find(c->pool, hash, compare)) {
      ReadStored(c->pool + e->data, kind, out);
      return 0;
    }
  }
  return 0;
}

uint64_t FONT_GlyphCache_Generation(const FONT_GlyphCache* c) { return c == nullptr ? 0 : c->generation; }

// Turns each run of set bits into a pair of first and last column. The result is always 0; success
// has to be read from the out kind, which stays none when memory runs out or there are too many
// runs.
int FONT_PackSpans(IMG_Sys* services, const FONT_GlyphImage* bm, FONT_GlyphImage* out) {
  std::memset(out, 0, sizeof(*out));
  out->kind = FONT_GlyphNone;
  if (bm == nullptr || bm->rows == 0 || bm->width == 0 || bm->bitmap == nullptr) return 0;
  const uint32_t r = bm->rows, w = bm->width, b = (w + 7) / 8;
  // An odd row count gets one padding entry, so the spans start a multiple of four bytes after the
  // counts.
  const uint32_t even = (r + 1) & ~1u;
  // Each span takes 4 bytes. With 10 rows of 2 bytes the limit is 5, so 4 spans pass and the fifth
  // gives up.
  const uint32_t limit = r * b / 4;
  // One allocation holds the counts and the spans, which is why freeing rowCounts frees both. The
  // span limit keeps the pairs inside the b bytes allowed for each row.
  auto* buf = static_cast<uint16_t*>(IMG_Sys_Alloc(services, static_cast<std::size_t>(even) * (b + 2)));
  if (buf == nullptr) return 0;
  uint16_t* counts = buf;
  uint16_t* spans = buf + even;
  uint32_t n = 0;
  const uint32_t stride = bm->bytesPerRow != 0 ? bm->bytesPerRow : b;
  for (uint32_t y = 0; y < r; ++y) {
    const uint8_t* line = bm->bitmap + static_cast<std::size_t>(y) * stride;
    uint16_t inRow = 0;
    for (uint32_t x = 0; x < w;) {
      if (!(line[x >> 3] & (0x80u >> (x & 7)))) {
        ++x;
        continue;
      }
      // Extends the run to its last set bit: a row byte of 0x3C yields the pair 2, 5.
      uint32_t e = x;
      while (e + 1 < w && (line[(e + 1) >> 3] & (0x80u >> ((e + 1) & 7)))) ++e;
      // Packing pays only while it stays below a quarter of the bitmap's
      // bytes in spans.
      if (n + 1 >= limit) {
        IMG_Sys_Free(services, buf);
        return 0;
      }
      spans[2 * n] = static_cast<uint16_t>(x);
      spans[2 * n + 1] = static_cast<uint16_t>(e);
      ++n;
      ++inRow;
      x = e + 1;
    }
    counts[y] = inRow;
  }
  if (even != r) counts[r] = 0;
  out->yOffset = bm->yOffset;
  out->xOffset = bm->xOffset;
  out->rows = bm->rows;
  out->width = bm->width;
  out->packed = 1;
  out->rowEntries = static_cast<uint16_t>(even);
  out->spanCount = static_cast<uint16_t>(n);
  out->rowCounts = counts;
  out->spans = spans;
  out->kind = FONT_GlyphPacked;
  return 0;
}

int FONT_GlyphCache_Insert(FONT_GlyphCache* c, const FONT_GlyphKey* key, const FONT_GlyphImage* image,
                           FONT_GlyphImage* out) {
  if (c == nullptr || key == nullptr || image == nullptr || out == nullptr) return 1;
  // Advances before anything can be refused, so a caller that remembered an earlier answer looks
  // it up again even when nothing was stored.
  c->generation = NextGeneration();
  std::memset(out, 0, sizeof(*out));
  out->kind = FONT_GlyphNone;
  if (image->kind != FONT_GlyphBitmap && image->kind != FONT_GlyphPacked) return 0;
  uint8_t compare[kKeyLength];
  uint32_t hash = 0;
  bool appended = false;
  if (!HashAndKey(c, key, &hash, compare, &appended)) return 0;
  FONT_GlyphImage packed{};
  packed.kind = FONT_GlyphNone;
  const FONT_GlyphImage* src = image;
  if (image->kind == FONT_GlyphBitmap) {
    FONT_PackSpans(c->packing, image, &packed);
    if (packed.kind == FONT_GlyphPacked) src = &packed;
  }
  const bool isPacked = src->kind == FONT_GlyphPacked;
  const uint64_t size = isPacked ? kPackedHead + 2ull * src->rowEntries + 4ull * src->spanCount
                                 : kBitmapHead + static_cast<uint64_t>(src->bytesPerRow) * src->rows;
  compare[0] = isPacked ? 0 : 1;
  // Every exit after packing goes through here, to free the temporary spans. The caller's image is
  // never freed.
  auto done = [&](int result) {
    if (packed.rowCounts != nullptr) IMG_Sys_Free(c->packing, const_cast<uint16_t*>(packed.rowCounts));
    return result;
  };
  uint8_t* pool = c->pool;
  PoolHeader* h = Head(pool);
  // A glyph already stored in the same form is left alone and the out kind stays none, so the
  // caller goes on with its own image.
  if (size > FONT_MaxStoredBytes || Find(pool, hash, compare) != nullptr) return done(0);
  // An image with no rows needs no bitmap and is still stored, as a head without pixel bytes.
  if (!isPacked && src->bitmap == nullptr && src->rows != 0) return done(0);
  Entry* e = nullptr;
  // Slots given back by eviction are reused before untouched ones. When both are gone the glyph is
  // refused; only a shortage of heap leads to eviction.
  if (h->freeEntries != 0) {
    e = At<Entry>(pool, h->freeEntries);
    h->freeEntries = e->next;
  } else if (h->entriesUsed < h->entryCapacity) {
    e = reinterpret_cast<Entry*>(pool + h->entries) + h->entriesUsed++;
  } else {
    return done(0);
  }
  void* data = HeapAlloc(pool, static_cast<uint32_t>(size));
  // The slot taken above is not yet linked anywhere, so the eviction cannot pick it. The second
  // attempt may fail too, as the freed blocks need not adjoin.
  if (data == nullptr) {
    Evict(pool);
    data = HeapAlloc(pool, static_cast<uint32_t>(size));
  }
  if (data == nullptr) {
    e->next = h->freeEntries;
    h->freeEntries = RefOf(pool, e);
    return done(0);
  }
  std::memcpy(e->key, compare, kKeyLength);
  e->keyLength = kKeyLength;
  e->hash = hash;
  e->size = static_cast<uint32_t>(size);
  e->data = RefOf(pool, data);
  uint32_t* bucket = Buckets(pool) + hash % kBuckets;
  e->next = *bucket;
  *bucket = RefOf(pool, e);
  e->newer = 0;
  e->older = h->newest;
  if (h->newest) At<Entry>(pool, h->newest)->newer = RefOf(pool, e);
  else h->oldest = RefOf(pool, e);
  h->newest = RefOf(pool, e);
  ++h->liveEntries;

  auto* d = static_cast<uint8_t*>(data);
  std::memset(d, 0, static_cast<std::size_t>(size));
  std::memcpy(d, &src->yOffset, 4);
  std::memcpy(d + 4, &src->xOffset, 4);
  PutU16(d + 8, src->rows);
  PutU16(d + 10, src->width);
  if (isPacked) {
    d[12] = 1;
    PutU16(d + 14, src->rowEntries);
    PutU16(d + 16, src->spanCount);
    std::memcpy(d + kPackedHead, src->rowCounts, 2ull * src->rowEntries);
    std::memcpy(d + kPackedHead + 2ull * src->rowEntries, src->spans, 4ull * src->spanCount);
  } else {
    PutU16(d + 12, src->bytesPerRow);
    if (src->rows != 0) {
      std::memcpy(d + kBitmapHead, src->bitmap, static_cast<std::size_t>(src->bytesPerRow) * src->rows);
    }
  }
  // The caller receives the stored copy, so its own image and the temporary spans may go away.
  ReadStored(d, compare[0], out);
  return done(0);
}
