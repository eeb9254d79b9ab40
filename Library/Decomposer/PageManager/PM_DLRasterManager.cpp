// Display-list raster manager: image and pattern entries, band budgets,
// the page's image store, and the save and restore of one object's raster
// across a fallback.
#include "Library/Decomposer/PageManager/PM_DLRasterManager.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "Library/Decomposer/PageManager/PM_Error.h"
#include "Library/Decomposer/PageManager/PM_PoolRef.h"
#include "rast/sys/IMG_Sys.h"

namespace {

// Reserves space for the rasters of one page's objects and keeps an entry for each, linked by
// 32-bit references in which 0 means none. StartPage opens the temporary store and the band table,
// AddImage and AddPattern put entries at the head of two lists, and EndPage or Reset frees both
// lists. AddImage copies no pixels: it tells the caller through the image record where to put
// them. To carry an object over a Reset, call the Save function before it and the Restore function
// after it, since Reset frees the entry itself. A return of 0 with a null entry means that room
// ran out, not that the input was bad.
constexpr const char* kModule = "PM_DLRasterManager";
constexpr int kIdSlots = PM_DL_PATTERN_CACHE_SLOTS - 1;
// The last cache slot is set apart for patterns with id -1, so they never push out a pattern that
// has an id.
constexpr int kAnonymousSlot = PM_DL_PATTERN_CACHE_SLOTS - 1;
// Destination sizes must stay below this, positions within +-32766.
constexpr int32_t kSizeLimit = 0xFFFF;
// Entries keep positions in 16 signed bits and sizes in 16 unsigned bits, so AddImage must check
// these limits before it narrows the values.
constexpr int32_t kPositionMin = -32766;
constexpr int32_t kPositionMax = 0x7FFE;
// Pieces of the copy buffer never go below this, whatever the capacity.
constexpr std::size_t kLeastCopyBytes = 1024;

template <typename T>
T* Ptr(const PM_DLRasterManager* rm, uint32_t ref) {
  return PM_PtrOf<T>(rm->services, ref);
}
uint32_t Ref(const PM_DLRasterManager* rm, const void* p) { return PM_RefOf(rm->services, p); }

// Sizes arrive as 64-bit values, and a zero or negative one gives null, which callers handle in
// the same way as exhausted memory.
void* AllocHigh(PM_DLRasterManager* rm, int64_t bytes) {
  if (bytes <= 0) return nullptr;
  return IMG_Sys_AllocHigh(rm->services, static_cast<std::size_t>(bytes));
}

// A tile takes four bytes per pixel and the other kinds one, so an 8 by 8 pattern needs 256 or 64
// bytes. Pass the kind held in the entry when sizing stored data, because ReduceTile may have
// changed it.
int64_t PatternDataBytes(uint8_t kind, int64_t w, int64_t h) {
  return kind == PM_PATTERN_TILE ? w * h * 4 : w * h;
}

// Shifting puts the high byte first whatever the byte order of the machine: 0x11223344 becomes 11
// 22 33 44.
void PackColour(uint32_t colour, uint8_t out[4]) {
  out[0] = static_cast<uint8_t>(colour >> 24);
  out[1] = static_cast<uint8_t>(colour >> 16);
  out[2] = static_cast<uint8_t>(colour >> 8);
  out[3] = static_cast<uint8_t>(colour);
}

// An offset of -1 marks an image whose rows are in memory; otherwise the rows are in the store and
// only the palette has a block. The pattern an image refers to is left alone, because it belongs
// to the pattern list and is freed there.
void FreeImage(PM_DLRasterManager* rm, PM_DLImageEntry* e) {
  // In memory, palette and rows are one block that starts at the palette.
  if (e->offset == -1) {
    IMG_Sys_FreeHigh(rm->services, e->palette != 0 ? Ptr<void>(rm, e->palette)
                                                   : Ptr<void>(rm, e->data));
  } else {
    IMG_Sys_FreeHigh(rm->services, Ptr<void>(rm, e->palette));
  }
  IMG_Sys_FreeHigh(rm->services, e);
}

void FreeEntries(PM_DLRasterManager* rm) {
  for (PM_DLImageEntry* e = rm->images; e != nullptr;) {
    // The link has to be read before the entry that holds it is freed.
    PM_DLImageEntry* next = Ptr<PM_DLImageEntry>(rm, e->next);
    FreeImage(rm, e);
    e = next;
  }
  rm->images = nullptr;
  for (PM_DLPatternEntry* e = rm->patterns; e != nullptr;) {
    PM_DLPatternEntry* next = Ptr<PM_DLPatternEntry>(rm, e->next);
    IMG_Sys_FreeHigh(rm->services, Ptr<void>(rm, e->data));
    IMG_Sys_FreeHigh(rm->services, e);
    e = next;
  }
  rm->patterns = nullptr;
  // The cache slots point at the entries just freed, so they must be emptied together with the
  // lists.
  std::fill(std::begin(rm->cache), std::end(rm->cache), nullptr);
}

// The store is passed by reference so that the manager's own field becomes null and a second call
// does nothing.
void CloseStore(PM_DLRasterManager* rm, std::FILE*& store) {
  if (store != nullptr) IMG_Sys_CloseFile(rm->services, store);
  store = nullptr;
}

void ClearBands(PM_DLRasterManager* rm) {
  if (rm->bands == nullptr) return;
  for (int32_t b = 0; b < rm->bandCount; ++b) rm->bands[b] = PM_DLBand{0, 0, 0};
}

// Succeeds only when the full count was written. Zero bytes count as success, which lets images
// without a palette take the same path.
bool WriteAll(PM_DLRasterManager* rm, const void* data, int64_t bytes, std::FILE* f) {
  if (bytes <= 0) return true;
  return IMG_Sys_WriteFile(rm->services, data, 1, static_cast<std::size_t>(bytes), f) ==
         static_cast<std::size_t>(bytes);
}

bool ReadAll(PM_DLRasterManager* rm, void* data, int64_t bytes, std::FILE* f) {
  if (bytes <= 0) return true;
  return IMG_Sys_ReadFile(rm->services, data, 1, static_cast<std::size_t>(bytes), f) ==
         static_cast<std::size_t>(bytes);
}

// Moves bytes from one store to another through the copy buffer.
bool CopyFile(PM_DLRasterManager* rm, std::FILE* from, std::FILE* to, int64_t bytes) {
  while (bytes > 0) {
    const int64_t piece = std::min<int64_t>(bytes, static_cast<int64_t>(rm->copyBytes));
    if (!ReadAll(rm, rm->copyBuffer, piece, from) || !WriteAll(rm, rm->copyBuffer, piece, to)) {
      return false;
    }
    bytes -= piece;
  }
  return true;
}

// Source row a destination row of the image needs (r counted from the top).
int64_t SourceRow(int64_t r, uint64_t step, int64_t sourceHeight) {
  const float v = static_cast<float>((static_cast<double>(r) + 0.5) * static_cast<double>(step) /
                                     65536.0);
  return std::min<int64_t>(static_cast<int64_t>(v), sourceHeight - 1);
}

// Band accounting of an image that touches the page: true when every band
// it covers takes it.
bool AdmitToBands(PM_DLRasterManager* rm, const PM_ImageRecord* im) {
  const int64_t y = im->y;
  const int64_t bottom = y + im->height;  // one past, as the budget has always counted it
  const int64_t first = std::max<int64_t>(y, 0) / PM_DL_BAND_ROWS;
  // The last term caps the result at the final index of the band table. Because bottom is one past
  // the image, an image that ends exactly on a band boundary also counts as an entry in the next
  // band, if the page reaches that far, with a share of zero bytes.
  const int64_t last =
      std::min<int64_t>({bottom, rm->pageHeight - 1, int64_t{rm->bandCount - 1} * 16}) /
      PM_DL_BAND_ROWS;
  const bool oneBand = first == last;
  const uint64_t step = (static_cast<uint64_t>(im->sourceHeight) << 16) /
                        static_cast<uint64_t>(im->height);
  for (int64_t b = first; b <= last; ++b) {
    PM_DLBand& band = rm->bands[b];
    if (band.entries >= rm->capacityWidth - 1) return false;
    // r0 and r1 are the first and last page rows that the image, the band and the page have in
    // common; r1 falls below r0 when there are none.
    const int64_t r0 = std::max<int64_t>({b * PM_DL_BAND_ROWS, y, 0});
    const int64_t r1 = std::min<int64_t>({b * PM_DL_BAND_ROWS + PM_DL_BAND_ROWS - 1,
                                          y + im->height - 1, int64_t{rm->pageHeight} - 1});
    int64_t share = 0;
    if (r1 >= r0) {
      const int64_t s0 = SourceRow(r0 - y, step, im->sourceHeight);
      const int64_t s1 = SourceRow(r1 - y, step, im->sourceHeight);
      // The charge is for the source rows needed, at four bytes per pixel whatever the image type.
      // Source rows 2 to 5 of an image 100 pixels wide cost 4 * 100 * 4 = 1600 bytes.
      share = (s1 - s0 + 1) * im->sourceWidth * 4;
    }
    band.pending = band.committed + share;
    // An image within one band may fill the budget exactly, while one that spans several bands
    // must stay below it in each.
    const bool over = oneBand ? band.pending > rm->bandBudget : band.pending >= rm->bandBudget;
    if (over) {
      // A band without entries takes even an image that is over budget, since emptying the list
      // could not make more room for it. Its total is then set to the full budget, so a later
      // image that adds bytes there is refused.
      if (band.entries > 0) return false;
      band.pending = rm->bandBudget;
    }
  }
  for (int64_t b = first; b <= last; ++b) {
    rm->bands[b].committed = rm->bands[b].pending;
    rm->bands[b].entries++;
  }
  return true;
}

// Kind and sizes are compared before the pixels, so when memcmp runs both buffers are known to
// hold the given number of bytes.
bool SamePattern(const PM_DLRasterManager* rm, const PM_DLPatternEntry* e,
                 const PM_DLPatternEntry& probe, const uint8_t* data, int64_t bytes) {
  return e->patternKind == probe.patternKind && e->rop == probe.rop &&
         e->xOrigin == probe.xOrigin && e->yOrigin == probe.yOrigin &&
         e->width == probe.width && e->height == probe.height &&
         std::memcmp(e->colour1, probe.colour1, 4) == 0 &&
         std::memcmp(e->colour2, probe.colour2, 4) == 0 &&
         std::memcmp(Ptr<uint8_t>(rm, e->data), data, static_cast<std::size_t>(bytes)) == 0;
}

// A full-colour tile of at most two pixel values (first three bytes) is
// kept as a two-colour mask: a quarter of the memory, and the renderer's
// cheaper painter.
bool ReduceTile(const uint8_t* tile, int64_t pixels, uint8_t* mask, PM_DLPatternEntry* e) {
  const uint8_t* a = tile;
  const uint8_t* b = nullptr;
  for (int64_t i = 0; i < pixels; ++i) {
    const uint8_t* p = tile + i * 4;
    if (std::memcmp(p, a, 3) == 0) continue;
    if (b == nullptr) {
      b = p;
    } else if (std::memcmp(p, b, 3) != 0) {
      return false;
    }
  }
  for (int64_t i = 0; i < pixels; ++i) mask[i] = std::memcmp(tile + i * 4, a, 3) == 0 ? 255 : 0;
  std::memcpy(e->colour1, a, 4);
  std::memcpy(e->colour2, b != nullptr ? b : a, 4);
  e->patternKind = PM_PATTERN_TWO_COLOUR;
  return true;
}

}  // namespace

// The one place where raster sizes are worked out; saving and restoring rely on it to find the
// same lengths again. For an unknown type it returns false and leaves both outputs unset.
bool PM_DLRasterManager_ImageBytes(uint8_t type, int64_t w, int64_t h, int64_t* paletteBytes,
                                   int64_t* dataBytes) {
  switch (type) {
    case PM_IMAGE_RGB:
      *paletteBytes = 0;
      *dataBytes = w * h * 3;
      return true;
    // Each row is padded to whole bytes: 9 pixels take 2 bytes, so 9 by 2 pixels take 4.
    case PM_IMAGE_MONO:
      *paletteBytes = 6;
      *dataBytes = (w + 7) / 8 * h;
      return true;
    case PM_IMAGE_INDEXED:
      *paletteBytes = 768;
      *dataBytes = w * h;
      return true;
    case PM_IMAGE_RGBX:
      *paletteBytes = 0;
      *dataBytes = w * h * 4;
      return true;
    default:
      return false;
  }
}

PM_DLRasterManager* PM_DLRasterManager_Create(IMG_Sys* services, int32_t capacityWidth,
                                              int32_t capacityHeight) {
  if (services == nullptr || capacityWidth < 0 || capacityHeight < 0) return nullptr;
  auto* rm = static_cast<PM_DLRasterManager*>(
      IMG_Sys_AllocHigh(services, sizeof(PM_DLRasterManager)));
  if (rm == nullptr) {
    PM_ERR(kModule);
    return nullptr;
  }
  // Zeroing makes the lists, stores and band table null, which lets EndPage run on a manager that
  // never started a page.
  std::memset(static_cast<void*>(rm), 0, sizeof *rm);
  rm->services = services;
  rm->capacityWidth = capacityWidth;
  rm->capacityHeight = capacityHeight;
  rm->bandHeight = PM_DL_BAND_ROWS;
  rm->bandBudget = static_cast<int64_t>(capacityWidth) * PM_DL_BAND_BYTES_PER_COLUMN;
  rm->memoryLimit = PM_DL_RASTER_MEMORY_LIMIT;
  rm->fileLimit = PM_DL_RASTER_FILE_LIMIT;
  rm->copyBytes = std::max<std::size_t>(static_cast<std::size_t>(capacityWidth), kLeastCopyBytes);
  rm->copyBuffer = static_cast<uint8_t*>(IMG_Sys_AllocHigh(services, rm->copyBytes));
  if (rm->copyBuffer == nullptr) {
    IMG_Sys_FreeHigh(services, rm);
    PM_ERR(kModule);
    return nullptr;
  }
  return rm;
}

void PM_DLRasterManager_Destroy(PM_DLRasterManager* rm) {
  if (rm == nullptr) return;
  PM_DLRasterManager_EndPage(rm);
  // EndPage leaves the saved stores open because they have to outlive the page's entries, so they
  // are closed here.
  CloseStore(rm, rm->savedImageStore);
  CloseStore(rm, rm->savedPatternStore);
  IMG_Sys_FreeHigh(rm->services, rm->copyBuffer);
  IMG_Sys_FreeHigh(rm->services, rm);
}

int PM_DLRasterManager_StartPage(PM_DLRasterManager* rm, int32_t pageWidth, int32_t pageHeight) {
  if (rm == nullptr || pageWidth < 0 || pageHeight < 0) return PM_ERR(kModule);
  PM_DLRasterManager_EndPage(rm);  // a page left open is let go first
  rm->pageWidth = pageWidth;
  rm->pageHeight = pageHeight;
  rm->written = 0;
  // Rounds up to whole bands and adds one more. With 16 rows to a band, a page of 33 rows gets 3 +
  // 1 = 4.
  rm->bandCount = (pageHeight + PM_DL_BAND_ROWS - 1) / PM_DL_BAND_ROWS + 1;
  rm->imageStore = IMG_Sys_CreateTempFile(rm->services);
  if (rm->imageStore == nullptr) return PM_ERR(kModule);
  rm->bands = static_cast<PM_DLBand*>(
      IMG_Sys_AllocHigh(rm->services, sizeof(PM_DLBand) * static_cast<std::size_t>(rm->bandCount)));
  if (rm->bands == nullptr) {
    CloseStore(rm, rm->imageStore);
    return PM_ERR(kModule);
  }
  ClearBands(rm);
  return 0;
}

// The manager keeps ownership. Reset, EndPage and StartPage close this file, so the pointer must
// not be held across them.
std::FILE* PM_DLRasterManager_GetStore(PM_DLRasterManager* rm) {
  return rm != nullptr ? rm->imageStore : nullptr;
}

int PM_DLRasterManager_AddImage(PM_DLRasterManager* rm, PM_ImageRecord* im,
                                PM_DLImageEntry** entry, uint8_t rop,
                                PM_DLPatternEntry* pattern) {
  if (rm == nullptr || im == nullptr || entry == nullptr) return PM_ERR(kModule);
  *entry = nullptr;
  // Images are only ever enlarged, so the source sizes are bounded by the
  // destination's.
  if (im->sourceWidth <= 0 || im->sourceHeight <= 0 || im->width < im->sourceWidth ||
      im->height < im->sourceHeight || im->width >= kSizeLimit || im->height >= kSizeLimit ||
      im->x < kPositionMin || im->x > kPositionMax || im->y < kPositionMin ||
      im->y > kPositionMax) {
    return PM_ERR(kModule);
  }
  // An image wholly off the page still gets an entry but costs no band budget. The sums are
  // widened to 64 bits before they are compared.
  const bool touches = int64_t{im->x} + im->width > 0 && im->x < rm->pageWidth &&
                       int64_t{im->y} + im->height > 0 && im->y < rm->pageHeight;
  if (touches && rm->bands != nullptr && !AdmitToBands(rm, im)) {
    PM_Log("PM : DLRaster [Lack of RND Memory (Image)] \n");
    return 0;
  }
  int64_t paletteBytes = 0;
  int64_t dataBytes = 0;
  if (!PM_DLRasterManager_ImageBytes(im->imageType, im->sourceWidth, im->sourceHeight,
                                     &paletteBytes, &dataBytes)) {
    return PM_ERR(kModule);
  }
  uint8_t* palette = nullptr;
  uint8_t* data = nullptr;
  // Large rasters go to the store at once; smaller ones go there only when no memory block can be
  // had.
  bool toFile = dataBytes >= rm->memoryLimit;
  if (!toFile) {
    auto* block = static_cast<uint8_t*>(AllocHigh(rm, paletteBytes + dataBytes));
    if (block != nullptr) {
      palette = paletteBytes > 0 ? block : nullptr;
      data = block + paletteBytes;
    } else {
      toFile = true;
    }
  }
  if (toFile) {
    // An image that is too big even for an empty store is an error, because a Reset could not
    // help. In the next check only the sum with the earlier images is too big, so the result is 0
    // with a null entry.
    if (dataBytes >= rm->fileLimit) {
      PM_Log("PM : DLRaster [Overflow Image File Size] \n");
      return PM_ERR(kModule);
    }
    if (rm->written + dataBytes >= rm->fileLimit) {
      PM_Log("PM : DLRaster [Overflow Image File Size] \n");
      return 0;
    }
    // The palette stays in memory even when the rows go to the store.
    if (paletteBytes > 0) {
      palette = static_cast<uint8_t*>(AllocHigh(rm, paletteBytes));
      if (palette == nullptr) {
        PM_Log("PM : DLRaster [Lack of Heap Memory(Image)] \n");
        return 0;
      }
    }
    if (rm->imageStore == nullptr) {
      IMG_Sys_FreeHigh(rm->services, palette);
      return PM_ERR(kModule);
    }
  }
  auto* e = static_cast<PM_DLImageEntry*>(AllocHigh(rm, sizeof(PM_DLImageEntry)));
  if (e == nullptr) {
    PM_Log("PM : DLRaster [Lack of Heap Memory (Image)] \n");
    // Palette and rows share one block, so it is freed by its start: the palette if there is one,
    // otherwise the rows.
    IMG_Sys_FreeHigh(rm->services, palette != nullptr ? palette : data);
    return 0;
  }
  std::memset(static_cast<void*>(e), 0, sizeof *e);
  e->kind = PM_DL_ENTRY_IMAGE;
  e->imageType = im->imageType;
  e->rop = rop;
  e->x = static_cast<int16_t>(im->x);
  e->y = static_cast<int16_t>(im->y);
  e->width = static_cast<uint16_t>(im->width);
  e->height = static_cast<uint16_t>(im->height);
  e->sourceWidth = static_cast<uint16_t>(im->sourceWidth);
  e->sourceHeight = static_cast<uint16_t>(im->sourceHeight);
  e->pattern = Ref(rm, pattern);
  e->palette = Ref(rm, palette);
  if (toFile) {
    // Space is claimed here, before the rows are written, so the caller must write exactly
    // dataBytes at the store's current position. Images of 3000 and 500 bytes in a fresh store get
    // offsets 0 and 3000.
    e->offset = static_cast<int32_t>(rm->written);
    rm->written += dataBytes;
    im->stored = 1;
    im->buffer = palette;
    im->store = rm->imageStore;
  } else {
    e->data = Ref(rm, data);
    e->offset = -1;
    im->stored = 0;
    // Points at the start of the memory block: for images with a palette the caller finds the
    // palette first and the rows right behind it.
    im->buffer = palette != nullptr ? palette : data;
    im->store = nullptr;
  }
  e->next = Ref(rm, rm->images);
  rm->images = e;
  *entry = e;
  return 0;
}

int PM_DLRasterManager_AddPattern(PM_DLRasterManager* rm, const PM_Pattern* p,
                                  PM_DLPatternEntry** entry, uint8_t rop) {
  if (rm == nullptr || p == nullptr || entry == nullptr) return PM_ERR(kModule);
  *entry = nullptr;
  if (p->width <= 0 || p->height <= 0 || p->x < 0 || p->y < 0 || p->width > rm->pageWidth ||
      p->height > rm->pageHeight || p->width > 0xFFFF || p->height > 0xFFFF ||
      p->handle == nullptr || p->transparencyMode < 0 || p->transparencyMode > 2) {
    return PM_ERR(kModule);
  }
  PM_DLPatternEntry probe{};
  probe.kind = PM_DL_ENTRY_PATTERN;
  probe.patternKind = static_cast<uint8_t>(p->transparencyMode);
  probe.rop = rop;
  // Only the phase within one repeat matters, so an x of 19 with a width of 8 is stored as 3. This
  // also makes equal patterns compare equal.
  probe.xOrigin = static_cast<uint16_t>(p->x % p->width);
  probe.yOrigin = static_cast<uint16_t>(p->y % p->height);
  probe.width = static_cast<uint16_t>(p->width);
  probe.height = static_cast<uint16_t>(p->height);
  PackColour(p->foreground, probe.colour1);
  PackColour(p->background, probe.colour2);
  probe.id = p->id;
  const int64_t bytes = PatternDataBytes(probe.patternKind, p->width, p->height);
  const auto* source = static_cast<const uint8_t*>(p->handle);

  // The remainder of a negative id is negative in C++, so the slot count is added and the
  // remainder taken again. With 7 slots, id -3 gives slot 4.
  const int slot = p->id == -1 ? kAnonymousSlot : ((p->id % kIdSlots) + kIdSlots) % kIdSlots;
  if (PM_DLPatternEntry* c = rm->cache[slot]; c != nullptr) {
    // Patterns with an id match on id and rop alone, without a look at the pixels. An id must
    // therefore stand for the same pattern until the cache is emptied.
    const bool hit = p->id == -1 ? c->id == -1 && SamePattern(rm, c, probe, source, bytes)
                                 : c->id == p->id && c->rop == rop;
    if (hit) {
      *entry = c;
      return 0;
    }
  }
  auto* e = static_cast<PM_DLPatternEntry*>(AllocHigh(rm, sizeof(PM_DLPatternEntry)));
  // Lack of memory returns 0 with a null entry, here and when the data block cannot be had.
  if (e == nullptr) return 0;
  *e = probe;
  uint8_t* data = nullptr;
  if (probe.patternKind == PM_PATTERN_TILE) {
    // Try the quarter-size mask first; the full copy only when it fails.
    const int64_t pixels = bytes / 4;
    data = static_cast<uint8_t*>(AllocHigh(rm, pixels));
    if (data != nullptr && !ReduceTile(source, pixels, data, e)) {
      IMG_Sys_FreeHigh(rm->services, data);
      data = nullptr;
    }
    if (data == nullptr) {
      data = static_cast<uint8_t*>(AllocHigh(rm, bytes));
      if (data != nullptr) std::memcpy(data, source, static_cast<std::size_t>(bytes));
    }
  } else {
    data = static_cast<uint8_t*>(AllocHigh(rm, bytes));
    if (data != nullptr) std::memcpy(data, source, static_cast<std::size_t>(bytes));
  }
  if (data == nullptr) {
    IMG_Sys_FreeHigh(rm->services, e);
    return 0;
  }
  e->data = Ref(rm, data);
  e->next = Ref(rm, rm->patterns);
  rm->patterns = e;
  // The entry that held this slot before stays in the pattern list, so references to it hold until
  // the lists are freed.
  rm->cache[slot] = e;
  *entry = e;
  return 0;
}

int PM_DLRasterManager_SavePattern(PM_DLRasterManager* rm, const PM_DLPatternEntry* e) {
  if (rm == nullptr || e == nullptr) return PM_ERR(kModule);
  CloseStore(rm, rm->savedPatternStore);
  // The entry is copied by value because the original does not survive a Reset. Its data reference
  // goes stale with it, and RestorePattern sets a new one.
  rm->savedPattern = *e;
  rm->patternSaved = 0;
  rm->savedPatternStore = IMG_Sys_CreateTempFile(rm->services);
  if (rm->savedPatternStore == nullptr) return PM_ERR(kModule);
  const int64_t bytes = PatternDataBytes(e->patternKind, e->width, e->height);
  if (!WriteAll(rm, Ptr<uint8_t>(rm, e->data), bytes, rm->savedPatternStore)) {
    CloseStore(rm, rm->savedPatternStore);
    return PM_ERR(kModule);
  }
  // Set only after all the data is written, so a failed save cannot be restored.
  rm->patternSaved = 1;
  PM_Log("PM : SavePattern is succeeded \n");
  return 0;
}

int PM_DLRasterManager_RestorePattern(PM_DLRasterManager* rm, PM_DLPatternEntry** entry) {
  if (rm == nullptr || entry == nullptr) return PM_ERR(kModule);
  *entry = nullptr;
  if (!rm->patternSaved || rm->savedPatternStore == nullptr) return PM_ERR(kModule);
  // A save can be restored once: the flag is cleared before any step that can fail.
  rm->patternSaved = 0;
  const PM_DLPatternEntry& s = rm->savedPattern;
  const int64_t bytes = PatternDataBytes(s.patternKind, s.width, s.height);
  auto* e = static_cast<PM_DLPatternEntry*>(AllocHigh(rm, sizeof(PM_DLPatternEntry)));
  auto* data = static_cast<uint8_t*>(AllocHigh(rm, bytes));
  if (e == nullptr || data == nullptr ||
      IMG_Sys_SeekFile(rm->services, rm->savedPatternStore, 0, SEEK_SET) != 0 ||
      !ReadAll(rm, data, bytes, rm->savedPatternStore)) {
    IMG_Sys_FreeHigh(rm->services, data);
    IMG_Sys_FreeHigh(rm->services, e);
    CloseStore(rm, rm->savedPatternStore);
    return PM_ERR(kModule);
  }
  *e = s;
  // The copy is the object's own now: no later pattern may share it by id.
  e->id = -1;
  e->prepared = 0;
  e->data = Ref(rm, data);
  e->next = Ref(rm, rm->patterns);
  rm->patterns = e;
  CloseStore(rm, rm->savedPatternStore);
  PM_Log("PM : RestorePattern is succeeded \n");
  *entry = e;
  return 0;
}

int PM_DLRasterManager_SaveImage(PM_DLRasterManager* rm, const PM_DLImageEntry* e) {
  if (rm == nullptr || e == nullptr) return PM_ERR(kModule);
  CloseStore(rm, rm->savedImageStore);
  rm->imageSaved = 0;
  // The store gets the palette and then the rows, with no header. RestoreImage works out the
  // lengths from this copied entry and reads them in the same order.
  rm->savedImage = *e;
  rm->savedImageStore = IMG_Sys_CreateTempFile(rm->services);
  if (rm->savedImageStore == nullptr) return PM_ERR(kModule);
  std::FILE* out = rm->savedImageStore;
  if (e->pattern != 0 && PM_DLRasterManager_SavePattern(rm, Ptr<PM_DLPatternEntry>(rm, e->pattern)) != 0) {
    CloseStore(rm, rm->savedImageStore);
    return PM_ERR(kModule);
  }
  int64_t paletteBytes = 0;
  int64_t dataBytes = 0;
  bool ok = PM_DLRasterManager_ImageBytes(e->imageType, e->sourceWidth, e->sourceHeight,
                                          &paletteBytes, &dataBytes);
  if (ok && paletteBytes > 0) ok = WriteAll(rm, Ptr<uint8_t>(rm, e->palette), paletteBytes, out);
  if (ok && e->offset == -1) {
    ok = WriteAll(rm, Ptr<uint8_t>(rm, e->data), dataBytes, out);
  } else if (ok) {
    // Reading the rows back moves the position that the page's images are written at. It is
    // therefore put back to written afterwards, even if the copy failed.
    ok = rm->imageStore != nullptr &&
         IMG_Sys_SeekFile(rm->services, rm->imageStore, e->offset, SEEK_SET) == 0 &&
         CopyFile(rm, rm->imageStore, out, dataBytes);
    // Later images of the page are written behind what the store holds.
    if (rm->imageStore != nullptr &&
        IMG_Sys_SeekFile(rm->services, rm->imageStore, static_cast<long>(rm->written),
                         SEEK_SET) != 0) {
      ok = false;
    }
  }
  if (!ok) {
    CloseStore(rm, rm->savedImageStore);
    return PM_ERR(kModule);
  }
  rm->imageSaved = 1;
  PM_Log("PM : SaveImage is succeeded \n");
  return 0;
}

// Call this on a store that was just reset, before other images are added: the rows are written at
// offset 0 and would overwrite what is there. The image always comes back in the store, even if
// its rows were in memory when saved.
int PM_DLRasterManager_RestoreImage(PM_DLRasterManager* rm, PM_DLImageEntry** entry) {
  if (rm == nullptr || entry == nullptr) return PM_ERR(kModule);
  *entry = nullptr;
  if (!rm->imageSaved || rm->savedImageStore == nullptr || rm->imageStore == nullptr) {
    return PM_ERR(kModule);
  }
  rm->imageSaved = 0;
  const PM_DLImageEntry s = rm->savedImage;
  PM_DLPatternEntry* pattern = nullptr;
  // The restored pattern is in the pattern list already, so the failure paths below need not free
  // it.
  if (s.pattern != 0 && PM_DLRasterManager_RestorePattern(rm, &pattern) != 0) {
    CloseStore(rm, rm->savedImageStore);
    return PM_ERR(kModule);
  }
  int64_t paletteBytes = 0;
  int64_t dataBytes = 0;
  // The result needs no check, since SaveImage succeeds only for a type that this function knows.
  PM_DLRasterManager_ImageBytes(s.imageType, s.sourceWidth, s.sourceHeight, &paletteBytes,
                                &dataBytes);
  auto* e = static_cast<PM_DLImageEntry*>(AllocHigh(rm, sizeof(PM_DLImageEntry)));
  uint8_t* palette = paletteBytes > 0 ? static_cast<uint8_t*>(AllocHigh(rm, paletteBytes)) : nullptr;
  std::FILE* in = rm->savedImageStore;
  bool ok = e != nullptr && (paletteBytes == 0 || palette != nullptr) &&
            IMG_Sys_SeekFile(rm->services, in, 0, SEEK_SET) == 0 &&
            IMG_Sys_SeekFile(rm->services, rm->imageStore, 0, SEEK_SET) == 0 &&
            ReadAll(rm, palette, paletteBytes, in) && CopyFile(rm, in, rm->imageStore, dataBytes);
  CloseStore(rm, rm->savedImageStore);
  if (!ok) {
    IMG_Sys_FreeHigh(rm->services, palette);
    IMG_Sys_FreeHigh(rm->services, e);
    return PM_ERR(kModule);
  }
  *e = s;
  e->pattern = Ref(rm, pattern);
  e->palette = Ref(rm, palette);
  e->data = 0;
  // Any offset but -1 makes FreeImage treat the palette as a block of its own, which is how it was
  // allocated above.
  e->offset = 0;
  e->bandImage = nullptr;
  // Matches the file position after the copy, so the next image in the store follows directly
  // behind this one.
  rm->written = dataBytes;
  e->next = Ref(rm, rm->images);
  rm->images = e;
  PM_Log("PM : RestoreImage is succeeded \n");
  *entry = e;
  return 0;
}

// Empties the page but keeps it open: the page size and the band table stay, with the budgets back
// at zero. Saved rasters are not touched, which is what allows a restore afterwards. If no new
// store can be made, imageStore stays null and AddImage fails for images that need it.
int PM_DLRasterManager_Reset(PM_DLRasterManager* rm) {
  if (rm == nullptr) return PM_ERR(kModule);
  FreeEntries(rm);
  CloseStore(rm, rm->imageStore);
  rm->written = 0;
  ClearBands(rm);
  rm->imageStore = IMG_Sys_CreateTempFile(rm->services);
  return rm->imageStore == nullptr ? PM_ERR(kModule) : 0;
}

// Can be called again or without an open page, since the lists, the store and the band table are
// null after the first call.
int PM_DLRasterManager_EndPage(PM_DLRasterManager* rm) {
  if (rm == nullptr) return PM_ERR(kModule);
  FreeEntries(rm);
  CloseStore(rm, rm->imageStore);
  IMG_Sys_FreeHigh(rm->services, rm->bands);
  rm->bands = nullptr;
  rm->written = 0;
  return 0;
}
