// The clip tracker and the flat copies of paths it remembers.
#include "gfx/drw/DRW_Clip.h"

#include <algorithm>
#include <cstring>

#include "gfx/drw/DRW_Brush.h"
#include "gfx/drw/DRW_Path.h"
#include "gfx/drw/DRW_State.h"
#include "gfx/pdev/PDEV_Heap.h"
#include "gfx/pdev/PDEV_Record.h"
#include "platform/globalmem/GlobalMem.h"

namespace {

constexpr uint64_t kClipHeaderBytes = sizeof(DRWPATHREC);
constexpr uint64_t kClipPointBytes = sizeof(POINTFIX);

// Walks the engine's records from the first; a record with neither flags
// nor points carries nothing and is left out (the engine ends an empty
// path with one).
template <typename Visit>
void ClipEachRecord(PATHOBJ* path, Visit visit) {
  PATHDATA pd{};
  PATHOBJ_vEnumStart(path);
  BOOL more;
  do {
    more = PATHOBJ_bEnum(path, &pd);
    if (pd.flags != 0 || pd.count != 0) visit(pd);
  } while (more);
}

// Where the points of a flat copy begin.
const uint8_t* ClipPoints(const DRWPATHREC* block, uint32_t count) {
  return reinterpret_cast<const uint8_t*>(block) + kClipHeaderBytes * count;
}

// Whether the records' counts add up to the block's size.
bool ClipLayoutOk(const DRWPATHREC* block, uint32_t size, uint32_t count) {
  if (block == nullptr || kClipHeaderBytes * count > size) return false;
  uint64_t points = 0;
  for (uint32_t i = 0; i < count; ++i) points += block[i].count;
  return kClipHeaderBytes * count + kClipPointBytes * points == size;
}

enum ClipCacheResult { kClipCacheSame, kClipCacheChanged, kClipCacheNoMemory, kClipCacheError };

void ClipForget(GFXPDEV* pdev) {
  PDEVCLIP& c = pdev->clip;
  if (c.path != nullptr) pdh_Free(pdev->heap, c.path);
  c.path = nullptr;
  c.pathSize = c.pathCount = 0;
}

// The remembered block when it has this size already (so a run of clips of
// one size allocates once), else a new one in place of it.
DRWPATHREC* ClipRoom(GFXPDEV* pdev, uint32_t size) {
  if (pdev->clip.path != nullptr && pdev->clip.pathSize == size) return static_cast<DRWPATHREC*>(pdev->clip.path);
  ClipForget(pdev);
  return static_cast<DRWPATHREC*>(pdh_Alloc(pdev->heap, size));
}

void ClipRemember(GFXPDEV* pdev, DRWPATHREC* block, uint32_t size, uint32_t count) {
  pdev->clip.path = block;
  pdev->clip.pathSize = size;
  pdev->clip.pathCount = count;
}

// Compares the clip path with the one remembered and remembers the new one.
// A remembered path is only the clip in force in state 2, so only there can
// the two be equal.  An engine path is copied for the comparison only when
// its size and record count match, which most different paths do not.
ClipCacheResult ClipCacheEngine(GFXPDEV* pdev, PATHOBJ* path) {
  uint32_t size = 0, count = 0;
  if (drw_PathSize(path, &size, &count) != 0) {
    ClipForget(pdev);
    return kClipCacheNoMemory;  // too large to remember; it is still sent
  }
  if (count == 0) return kClipCacheError;
  PDEVCLIP& c = pdev->clip;
  auto* kept = static_cast<DRWPATHREC*>(c.path);
  if (c.state == kClipPath && kept != nullptr && c.pathSize == size && c.pathCount == count) {
    auto* temp = static_cast<DRWPATHREC*>(pdh_Alloc(pdev->heap, size));
    if (temp == nullptr || drw_FlattenPath(path, temp, size, count) != 0) {
      if (temp != nullptr) pdh_Free(pdev->heap, temp);
      ClipForget(pdev);
      return kClipCacheNoMemory;
    }
    const bool same = drw_SameClipPath(temp, size, count, kept, size, count);
    if (!same) drw_CopyClipPath(kept, temp, size, count);
    pdh_Free(pdev->heap, temp);
    return same ? kClipCacheSame : kClipCacheChanged;
  }
  DRWPATHREC* block = ClipRoom(pdev, size);
  if (block == nullptr) return kClipCacheNoMemory;
  if (drw_FlattenPath(path, block, size, count) != 0) {
    pdh_Free(pdev->heap, block);
    ClipRemember(pdev, nullptr, 0, 0);
    return kClipCacheNoMemory;
  }
  ClipRemember(pdev, block, size, count);
  return kClipCacheChanged;
}

ClipCacheResult ClipCacheSaved(GFXPDEV* pdev, const DRWSAVEDCLIP& saved) {
  if (saved.count == 0 || !ClipLayoutOk(saved.path, saved.size, saved.count)) return kClipCacheError;
  const PDEVCLIP& c = pdev->clip;
  if (c.state == kClipPath && drw_SameClipPath(saved.path, saved.size, saved.count,
                                               static_cast<const DRWPATHREC*>(c.path), c.pathSize, c.pathCount))
    return kClipCacheSame;
  DRWPATHREC* block = ClipRoom(pdev, saved.size);
  if (block == nullptr) return kClipCacheNoMemory;
  drw_CopyClipPath(block, saved.path, saved.size, saved.count);
  ClipRemember(pdev, block, saved.size, saved.count);
  return kClipCacheChanged;
}

ClipCacheResult drw_CacheClipPath(GFXPDEV* pdev, PATHOBJ* path, const DRWSAVEDCLIP* saved) {
  return saved != nullptr ? ClipCacheSaved(pdev, *saved) : ClipCacheEngine(pdev, path);
}

// After a clip command that failed the library's clip is not known, so the
// next clip operation starts again from InitClip.
int ClipFailed(GFXPDEV* pdev) {
  pdev->clip.state = kClipUnknown;
  return 0;
}

// No clip in force.  Where the Part of the call lets it, a failed InitClip
// is passed over and the state is none all the same.
int ClipToPage(GFXPDEV* pdev, bool mustSucceed) {
  PDEVCLIP& c = pdev->clip;
  if (c.state == kClipNone) return 1;
  const int r = drw_InitClip(pdev->drawState);
  if (r != 0 && mustSucceed) return ClipFailed(pdev);
  c.state = kClipNone;
  return 1;
}

int ClipRectangle(GFXPDEV* pdev, const RECTL& clipBounds, const RECTL* bounds) {
  const RECTL r = drw_NormalizeRect(clipBounds);
  if (bounds != nullptr && drw_RectInside(drw_NormalizeRect(*bounds), r)) return ClipToPage(pdev, true);
  PDEVCLIP& c = pdev->clip;
  const bool same = c.rect.left == r.left && c.rect.top == r.top && c.rect.right == r.right &&
                    c.rect.bottom == r.bottom;
  if (c.state == kClipRectangle && same) return 1;
  // A rectangle inside the one in force narrows it; any other replaces it.
  if (c.state == kClipRectangle && !drw_RectInside(r, c.rect)) {
    drw_InitClip(pdev->drawState);
    c.state = kClipNone;
  } else if (c.state == kClipPath && !ClipToPage(pdev, true)) {
    return 0;
  }
  if (drw_SetRectangleClip(pdev->drawState, &r) != 0) return ClipFailed(pdev);
  c.rect = r;
  c.state = kClipRectangle;
  return 1;
}

int ClipSendPath(GFXPDEV* pdev, PATHOBJ* path, const DRWPATHREC* records, uint32_t count) {
  DRAWSTATE* ds = pdev->drawState;
  if (drw_EmitPath(ds, path, records, count) != 1 || drw_SetDrawMode(ds, kDrwDrawFill) != 0 || drw_ClipPath(ds) != 0)
    return ClipFailed(pdev);
  pdev->clip.state = kClipPath;
  return 1;
}

int ClipComplex(GFXPDEV* pdev, PATHOBJ* path, const DRWSAVEDCLIP* saved) {
  PDEVCLIP& c = pdev->clip;
  switch (drw_CacheClipPath(pdev, path, saved)) {
    case kClipCacheSame:
      return 1;
    case kClipCacheChanged:
      if (!ClipToPage(pdev, true)) return 0;
      return ClipSendPath(pdev, nullptr, static_cast<const DRWPATHREC*>(c.path), c.pathCount);
    case kClipCacheNoMemory:
      // Nothing is remembered: sent from where it is, and again next time.
      ClipToPage(pdev, false);
      return saved != nullptr ? ClipSendPath(pdev, nullptr, saved->path, saved->count) : ClipSendPath(pdev, path, nullptr, 0);
    default:
      return 0;
  }
}

}  // namespace

RECTL drw_NormalizeRect(const RECTL& r) {
  return RECTL{std::min(r.left, r.right), std::min(r.top, r.bottom), std::max(r.left, r.right),
               std::max(r.top, r.bottom)};
}

bool drw_RectInside(const RECTL& inner, const RECTL& outer) {
  return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
         inner.bottom <= outer.bottom;
}

int drw_PathSize(PATHOBJ* path, uint32_t* size, uint32_t* count) {
  if (path == nullptr || size == nullptr || count == nullptr) return -1;
  uint64_t records = 0, points = 0;
  ClipEachRecord(path, [&](const PATHDATA& pd) {
    ++records;
    points += pd.count;
  });
  const uint64_t bytes = kClipHeaderBytes * records + kClipPointBytes * points;
  if (bytes > UINT32_MAX) return -1;
  *size = static_cast<uint32_t>(bytes);
  *count = static_cast<uint32_t>(records);
  return 0;
}

int drw_FlattenPath(PATHOBJ* path, DRWPATHREC* block, uint32_t size, uint32_t count) {
  if (path == nullptr || block == nullptr || kClipHeaderBytes * count > size) return -1;
  auto* points = reinterpret_cast<POINTFIX*>(reinterpret_cast<uint8_t*>(block) + kClipHeaderBytes * count);
  const uint64_t room = (size - kClipHeaderBytes * count) / kClipPointBytes;
  uint64_t used = 0;
  uint32_t n = 0;
  bool fits = true;
  ClipEachRecord(path, [&](const PATHDATA& pd) {
    if (!fits || n == count || used + pd.count > room || (pd.count != 0 && pd.pptfx == nullptr)) {
      fits = false;
      return;
    }
    block[n] = DRWPATHREC{pd.flags, pd.count, points + used};
    if (pd.count != 0) std::memcpy(points + used, pd.pptfx, kClipPointBytes * pd.count);
    used += pd.count;
    ++n;
  });
  return fits && n == count && kClipHeaderBytes * count + kClipPointBytes * used == size ? 0 : -1;
}

int drw_CopyClipPath(DRWPATHREC* destination, const DRWPATHREC* source, uint32_t size, uint32_t count) {
  if (destination == nullptr || !ClipLayoutOk(source, size, count)) return -1;
  // The points are found by the counts, not by the source's pointers, and
  // the block may be copied onto itself.
  std::memmove(destination, source, size);
  auto* points = reinterpret_cast<POINTFIX*>(reinterpret_cast<uint8_t*>(destination) + kClipHeaderBytes * count);
  for (uint32_t i = 0; i < count; ++i) {
    destination[i].points = points;
    points += destination[i].count;
  }
  return 0;
}

bool drw_SameClipPath(const DRWPATHREC* a, uint32_t sizeA, uint32_t countA, const DRWPATHREC* b, uint32_t sizeB,
                      uint32_t countB) {
  if (sizeA != sizeB || countA != countB || !ClipLayoutOk(a, sizeA, countA) || !ClipLayoutOk(b, sizeB, countB))
    return false;
  for (uint32_t i = 0; i < countA; ++i)
    if (a[i].flags != b[i].flags || a[i].count != b[i].count) return false;
  return std::memcmp(ClipPoints(a, countA), ClipPoints(b, countB), sizeA - kClipHeaderBytes * countA) == 0;
}

int drw_SaveClipPath(PATHOBJ* path, DRWPATHREC** copy, uint32_t* size, uint32_t* count) {
  if (copy == nullptr || size == nullptr || count == nullptr) return kClipSaveEmpty;
  *copy = nullptr;
  *size = *count = 0;
  uint32_t bytes = 0, records = 0;
  if (path == nullptr) return kClipSaveEmpty;
  if (drw_PathSize(path, &bytes, &records) != 0) return kClipSaveNoMemory;
  if (records == 0) return kClipSaveEmpty;
  auto* block = static_cast<DRWPATHREC*>(GlobalAlloc(GMEM_FIXED, bytes));
  if (block == nullptr) return kClipSaveNoMemory;
  if (drw_FlattenPath(path, block, bytes, records) != 0) {
    GlobalFree(block);
    return kClipSaveNoMemory;
  }
  *copy = block;
  *size = bytes;
  *count = records;
  return kClipSaveMade;
}

int drw_EmitClip(GFXPDEV* pdev, CLIPOBJ* clip, const RECTL* bounds, const DRWSAVEDCLIP* saved) {
  if (pdev == nullptr || pdev->drawState == nullptr) return 0;
  PDEVCLIP& c = pdev->clip;
  // The first clip operation of a page starts from a known state.
  if (c.state == kClipUnknown) {
    if (drw_InitClip(pdev->drawState) != 0) return 0;
    c.state = kClipNone;
  }
  if (clip == nullptr) return ClipToPage(pdev, true);
  switch (clip->iDComplexity) {
    case DC_TRIVIAL:
      return ClipToPage(pdev, false);
    case DC_RECT:
      return ClipRectangle(pdev, clip->rclBounds, bounds);
    case DC_COMPLEX: {
      PATHOBJ* path = nullptr;
      if (saved == nullptr) {
        path = CLIPOBJ_ppoGetPath(clip);
        if (path == nullptr) return 0;
      }
      const int r = ClipComplex(pdev, path, saved);
      // The engine's path is the caller's to give back, whatever happened.
      if (path != nullptr) EngDeletePath(path);
      return r;
    }
    default:
      return 0;
  }
}

int drw_EmitClipOnly(GFXPDEV* pdev, CLIPOBJ* clip, const RECTL* bounds) {
  return drw_EmitClip(pdev, clip, bounds, nullptr);
}

void drw_ClipUndetermined(GFXPDEV* pdev) {
  // A remembered path is only compared in the path state, so it may stay
  // for its memory.
  if (pdev != nullptr) pdev->clip.state = kClipUnknown;
}

void drw_ResetPageState(GFXPDEV* pdev) {
  if (pdev == nullptr) return;
  ClipForget(pdev);
  pdev->clip.rect = RECTL{0, 0, 0, 0};
  pdev->clip.state = kClipUnknown;
}
