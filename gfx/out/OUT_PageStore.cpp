// The page store of recorded pages: a temporary store with an index of
// pages in memory and segment headers between the commands of a page.
#include <algorithm>
#include <cstring>

#include "gfx/out/OUT_Output.h"
#include "platform/globalmem/GlobalMem.h"

namespace {

// Keeps recorded pages in a temporary store, with two parallel arrays in memory: descriptors of a
// size the caller sets, and start, end and first-header offsets, both indexed by page number minus
// firstPage. A store is begun, pages are recorded one at a time in rising order, and finished
// pages can then be opened and read back. Writer and reader share ctx->segment, so recording one
// page must end before another is opened. The headers of a page form a chain of forward distances,
// which the writer patches in as it goes and the reader follows to tell commands from segment
// data.
constexpr uint32_t kPsNone = 0xFFFFFFFFu;

void PsPut32(uint8_t* b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[i] = static_cast<uint8_t>(v >> (8 * i));
}
uint32_t PsGet32(const uint8_t* b) {
  return uint32_t{b[0]} | uint32_t{b[1]} << 8 | uint32_t{b[2]} << 16 | uint32_t{b[3]} << 24;
}

// Zeroing alone is not enough: 0 is a possible offset, so both header fields need kPsNone to mean
// that no header has been seen.
void PsResetSegments(SEGSTATE* s) {
  *s = SEGSTATE{};
  s->firstHeader = kPsNone;
  s->lastHeader = kPsNone;
}

// pageCount grows only when pst_EndPage succeeds, so a page still being recorded is out of range.
// With firstPage 1 and pageCount 2, pages 1 and 2 pass and 3 fails.
bool PsInRange(const CMDCTX* ctx, uint16_t page) {
  return page >= ctx->firstPage && page - ctx->firstPage < ctx->pageCount;
}

// Callers check PsInRange first, because the array can hold spare slots beyond pageCount that a
// plain index check would accept.
bool PsIndexEntry(const CMDCTX* ctx, uint16_t page, PSTINDEX* e) {
  return pst_ArrayGet(&ctx->pageIndex, static_cast<uint16_t>(page - ctx->firstPage), e) == 0;
}

}  // namespace

// ---- growable arrays -------------------------------------------------------

void pst_ArrayInit(PSTARRAY* a) {
  // Drops the pointer without freeing it, so this is for an array that owns no memory yet.
  if (a != nullptr) *a = PSTARRAY{};
}

int pst_ArrayCreate(PSTARRAY* a, uint16_t count, uint16_t entrySize) {
  if (a == nullptr || entrySize == 0) return -1;
  // The old entries are released here, so the struct must have been initialised before its first
  // create.
  pst_ArrayFree(a);
  const size_t bytes = size_t{count} * entrySize;
  a->entries = bytes != 0 ? static_cast<uint8_t*>(GlobalAlloc(GPTR, bytes)) : nullptr;
  if (bytes != 0 && a->entries == nullptr) return -1;
  a->count = count;
  a->entrySize = entrySize;
  // A count of 0 allocates nothing but still sets a growth of 1, so pst_ArrayGrow can make
  // progress. A count of 4 gives sizes 4, 8, 12 and so on.
  a->growth = count != 0 ? count : 1;
  return 0;
}

// Copies into a larger block and swaps it in last, so a failed call leaves the array and its
// entries as they were.
int pst_ArrayGrow(PSTARRAY* a) {
  if (a == nullptr || a->entrySize == 0) return -1;
  const uint32_t n = uint32_t{a->count} + a->growth;
  // Counts are 16 bits wide: 65535 entries plus a growth of 1 is refused rather than wrapping to
  // 0.
  if (n > 0xFFFF) return -1;
  // GPTR memory comes zeroed, so the added entries read as zeros until they are put.
  auto* fresh = static_cast<uint8_t*>(GlobalAlloc(GPTR, size_t{n} * a->entrySize));
  if (fresh == nullptr) return -1;
  if (a->entries != nullptr) std::memcpy(fresh, a->entries, size_t{a->count} * a->entrySize);
  GlobalFree(a->entries);
  a->entries = fresh;
  a->count = static_cast<uint16_t>(n);
  return 0;
}

uint16_t pst_ArrayCount(const PSTARRAY* a) { return a != nullptr ? a->count : 0; }
uint16_t pst_ArrayEntrySize(const PSTARRAY* a) { return a != nullptr ? a->entrySize : 0; }

int pst_ArrayPut(PSTARRAY* a, uint16_t index, const void* entry) {
  if (a == nullptr || entry == nullptr || index >= a->count) return -1;
  std::memcpy(a->entries + size_t{index} * a->entrySize, entry, a->entrySize);
  return 0;
}

int pst_ArrayGet(const PSTARRAY* a, uint16_t index, void* entry) {
  if (a == nullptr || entry == nullptr || index >= a->count) return -1;
  std::memcpy(entry, a->entries + size_t{index} * a->entrySize, a->entrySize);
  return 0;
}

int pst_ArrayFill(PSTARRAY* a, uint16_t index, uint8_t value) {
  if (a == nullptr || index >= a->count) return -1;
  std::memset(a->entries + size_t{index} * a->entrySize, value, a->entrySize);
  return 0;
}

void pst_ArrayFree(PSTARRAY* a) {
  if (a == nullptr) return;
  GlobalFree(a->entries);
  *a = PSTARRAY{};
}

// ---- the store -------------------------------------------------------------

int pst_ResetStore(CMDCTX* ctx) {
  if (ctx == nullptr) return -1;
  ctx->firstPage = 0;
  ctx->pageCount = 0;
  pst_ArrayInit(&ctx->descriptors);
  pst_ArrayInit(&ctx->pageIndex);
  PsResetSegments(&ctx->segment);
  return tmp_InitStore(&ctx->store, 0, ctx->resources);
}

int pst_FreeStore(CMDCTX* ctx) {
  if (ctx == nullptr) return -1;
  pst_ArrayFree(&ctx->descriptors);
  pst_ArrayFree(&ctx->pageIndex);
  PsResetSegments(&ctx->segment);
  ctx->pageCount = 0;
  // A negative file means there is no store to delete, so a repeated call succeeds.
  if (ctx->store.file < 0) return 0;
  return tmp_DeleteStore(&ctx->store);
}

int pst_BeginStore(CMDCTX* ctx, uint16_t firstPage, uint16_t descriptorSize, uint16_t growth) {
  if (ctx == nullptr) return -1;
  ctx->firstPage = firstPage;
  ctx->pageCount = 0;
  PsResetSegments(&ctx->segment);
  // The temporary store is created last, so a failure at any of the three steps leaves only the
  // arrays to release.
  if (pst_ArrayCreate(&ctx->descriptors, growth, descriptorSize) != 0 ||
      pst_ArrayCreate(&ctx->pageIndex, growth, sizeof(PSTINDEX)) != 0 || tmp_CreateStore(&ctx->store) != 0) {
    pst_ArrayFree(&ctx->descriptors);
    pst_ArrayFree(&ctx->pageIndex);
    return -1;
  }
  return 0;
}

int pst_BeginPage(CMDCTX* ctx, uint16_t page) {
  if (ctx == nullptr || tmp_IsOpen(&ctx->store) != 1) return -1;
  // Compared in 32 bits so that the sum cannot wrap; the only page accepted is the one right after
  // the last finished page.
  if (uint32_t{page} != uint32_t{ctx->firstPage} + ctx->pageCount) return -1;
  // Bytes buffered under the old mode must leave before mode becomes 2, or they would end up in
  // the page. Mode 0 is skipped because pst_FlushOutput refuses it.
  if (ctx->mode != 0 && pst_FlushOutput(ctx) != 0) return -1;
  const uint16_t index = ctx->pageCount;
  while (pst_ArrayCount(&ctx->descriptors) <= index)
    if (pst_ArrayGrow(&ctx->descriptors) != 0) return -1;
  while (pst_ArrayCount(&ctx->pageIndex) <= index)
    if (pst_ArrayGrow(&ctx->pageIndex) != 0) return -1;
  // A page whose descriptor is never put reads back as zeros.
  pst_ArrayFill(&ctx->descriptors, index, 0);
  const int64_t end = tmp_SeekEnd(&ctx->store);
  if (end < 0) return -1;
  // The entry describes an empty page without headers until pst_EndPage fills in the real end and
  // first header.
  const PSTINDEX e{static_cast<uint32_t>(end), static_cast<uint32_t>(end), kPsNone};
  pst_ArrayPut(&ctx->pageIndex, index, &e);
  PsResetSegments(&ctx->segment);
  ctx->segment.state = 2;
  ctx->segment.position = static_cast<uint32_t>(end);
  ctx->mode = 2;
  return 0;
}

// Flushes before seeking, so that the recorded end covers the buffered commands too. The entry
// lies at index pageCount, and raising the count afterwards is what makes the page visible to
// readers.
int pst_EndPage(CMDCTX* ctx) {
  if (ctx == nullptr || ctx->mode != 2) return -1;
  if (pst_FlushOutput(ctx) != 0) return -1;
  PSTINDEX e{};
  const int64_t end = tmp_SeekEnd(&ctx->store);
  if (end < 0 || pst_ArrayGet(&ctx->pageIndex, ctx->pageCount, &e) != 0) return -1;
  e.end = static_cast<uint32_t>(end);
  e.firstHeader = ctx->segment.firstHeader;
  pst_ArrayPut(&ctx->pageIndex, ctx->pageCount, &e);
  PsResetSegments(&ctx->segment);
  ctx->mode = 1;
  ++ctx->pageCount;
  return 0;
}

// Appends a header with distance 0 and its data, then goes back to store the distance in the
// previous header of the page. A header at 100 with 56 data bytes and 5 command bytes after them
// puts the next one at 100 + 8 + 56 + 5 = 169, so 69 is patched in at 104.
int pst_WriteSegment(CMDCTX* ctx, uint16_t kind, uint16_t length, const void* data) {
  if (ctx == nullptr || tmp_IsOpen(&ctx->store) != 1 || (length != 0 && data == nullptr)) return -1;
  // Buffered commands were issued before this segment, so they have to reach the store ahead of
  // its header.
  if (ctx->mode != 0 && pst_FlushOutput(ctx) != 0) return -1;
  const int64_t at = tmp_SeekEnd(&ctx->store);
  if (at < 0) return -1;
  uint8_t header[kSegHeaderSize] = {static_cast<uint8_t>(kind), static_cast<uint8_t>(kind >> 8),
                                    static_cast<uint8_t>(length), static_cast<uint8_t>(length >> 8), 0, 0, 0, 0};
  if (tmp_Write(&ctx->store, header, kSegHeaderSize) != kSegHeaderSize) return -1;
  if (length != 0 && tmp_Write(&ctx->store, data, length) != length) return -1;
  SEGSTATE& s = ctx->segment;
  if (s.lastHeader != kPsNone) {
    uint8_t distance[4];
    PsPut32(distance, static_cast<uint32_t>(at) - s.lastHeader);
    if (tmp_Seek(&ctx->store, s.lastHeader + 4) < 0 || tmp_Write(&ctx->store, distance, 4) != 4) return -1;
  }
  if (s.firstHeader == kPsNone) s.firstHeader = static_cast<uint32_t>(at);
  s.lastHeader = static_cast<uint32_t>(at);
  // Patching moved the file position back, so it returns to the end, which must lie exactly one
  // header and length bytes past the start.
  const int64_t end = tmp_SeekEnd(&ctx->store);
  s.position = static_cast<uint32_t>(end);
  return end == at + kSegHeaderSize + length ? 0 : -1;
}

int pst_PutPageDesc(CMDCTX* ctx, uint16_t page, uint16_t size, const void* descriptor) {
  if (ctx == nullptr || !PsInRange(ctx, page) || size != pst_ArrayEntrySize(&ctx->descriptors)) return -1;
  return pst_ArrayPut(&ctx->descriptors, static_cast<uint16_t>(page - ctx->firstPage), descriptor);
}

int pst_GetPageDesc(CMDCTX* ctx, uint16_t page, uint16_t size, void* descriptor) {
  if (ctx == nullptr || !PsInRange(ctx, page) || size != pst_ArrayEntrySize(&ctx->descriptors)) return -1;
  return pst_ArrayGet(&ctx->descriptors, static_cast<uint16_t>(page - ctx->firstPage), descriptor);
}

int pst_OpenStoredPage(CMDCTX* ctx, uint16_t page) {
  PSTINDEX e{};
  if (ctx == nullptr || !PsInRange(ctx, page) || !PsIndexEntry(ctx, page, &e)) return -1;
  if (tmp_Seek(&ctx->store, e.start) < 0) return -1;
  PsResetSegments(&ctx->segment);
  SEGSTATE& s = ctx->segment;
  s.state = 1;
  s.position = e.start;
  s.pageEnd = e.end;
  s.firstHeader = e.firstHeader;
  // boundary is where command bytes stop: at the first header, or at the page end if there is
  // none.
  s.boundary = e.firstHeader == kPsNone ? e.end : e.firstHeader;
  return 0;
}

// Never reads past the boundary, so a large count gives a short result. Returning 0 for a nonzero
// count means the caller should go on with pst_NextSegment.
int64_t pst_ReadStoredBytes(CMDCTX* ctx, uint32_t count, void* buffer) {
  if (ctx == nullptr || ctx->segment.state != 1 || buffer == nullptr) return -1;
  SEGSTATE& s = ctx->segment;
  const uint32_t n = std::min(count, s.boundary > s.position ? s.boundary - s.position : 0u);
  if (n == 0) return 0;
  const int64_t r = tmp_Read(&ctx->store, buffer, n);
  if (r != n) return -1;
  s.position += n;
  return n;
}

// Returns 0 with a header, 3 at the end of the page, or -1. Everything up to the boundary, segment
// data and commands alike, must have been read first.
int pst_NextSegment(CMDCTX* ctx, uint8_t header[8]) {
  if (ctx == nullptr || ctx->segment.state != 1 || header == nullptr) return -1;
  SEGSTATE& s = ctx->segment;
  if (s.position != s.boundary) return -1;
  if (s.position >= s.pageEnd) {
    s.state = 0;
    return 3;
  }
  const uint32_t start = s.position;
  if (uint64_t{start} + kSegHeaderSize > s.pageEnd || tmp_Read(&ctx->store, header, kSegHeaderSize) != kSegHeaderSize)
    return -1;
  s.position += kSegHeaderSize;
  const uint32_t length = uint32_t{header[2]} | uint32_t{header[3]} << 8;
  const uint32_t distance = PsGet32(header + 4);
  // Distance 0 marks the last header, whose data and trailing commands run to the page end. For a
  // start of 100, length 56 and distance 69, position is 108 and next is 169, leaving 5 command
  // bytes after the data.
  const uint64_t next = distance != 0 ? uint64_t{start} + distance : s.pageEnd;
  // A header that points backwards or past its page, or whose data would
  // cross the next boundary, is not one the writer made.
  if (next > s.pageEnd || next < uint64_t{s.position} + length) return -1;
  s.boundary = static_cast<uint32_t>(next);
  return 0;
}

// Unlike pst_ReadStoredBytes this is all or nothing. It checks the boundary, not the segment's
// length, so the caller must pass the length from the header or it will take commands as data.
int64_t pst_ReadSegmentData(CMDCTX* ctx, uint32_t count, void* buffer) {
  if (ctx == nullptr || ctx->segment.state != 1 || (buffer == nullptr && count != 0)) return -1;
  SEGSTATE& s = ctx->segment;
  if (uint64_t{s.position} + count > s.boundary) return -1;
  if (count == 0) return 0;
  if (tmp_Read(&ctx->store, buffer, count) != count) return -1;
  s.position += count;
  return count;
}

int pst_EndStore(CMDCTX* ctx) {
  if (ctx == nullptr) return -1;
  ctx->pageCount = 0;
  ctx->firstPage = 0;
  pst_ArrayFree(&ctx->descriptors);
  pst_ArrayFree(&ctx->pageIndex);
  PsResetSegments(&ctx->segment);
  return ctx->store.file >= 0 ? tmp_DeleteStore(&ctx->store) : 0;
}
