// The direct raster manager.
#include "Library/Decomposer/PageManager/PM_VBRasterManager.h"

#include <cstring>

#include "Library/Decomposer/PageManager/PM_DLRasterManager.h"
#include "Library/Decomposer/PageManager/PM_Error.h"
#include "rast/sys/IMG_Sys.h"

namespace {

// Keeps the one image or mask and the one pattern of the current object, and serves image rows
// ready for painting. AddImage checks the record and lets Place decide between a memory block and
// the page's temporary file, then tells the caller where to write the rows. Row later reads a
// stored row from either place and expands it to three bytes per pixel, or keeps one coverage byte
// for a mask. EndObject drops image and pattern; EndPage also closes the file, so a page must be
// started before images can be stored there.
constexpr const char* kModule = "PM_VBRasterManager";
constexpr size_t kSmallBytes = 1024;

int64_t StoredRowBytes(uint8_t type, int64_t w) {
  switch (type) {
    case PM_IMAGE_RGB: return w * 3;
    case PM_IMAGE_RGBX: return w * 4;
    // One bit per pixel, rounded up to whole bytes: 9 pixels take 2 bytes.
    case PM_IMAGE_MONO: return (w + 7) / 8;
    case PM_IMAGE_INDEXED:
    case PM_IMAGE_MASK: return w;
    default: return -1;
  }
}

void FreeImage(PM_VBRasterManager* rm) {
  if (rm->image == nullptr) return;
  // The palette is an allocation of its own only when the rows are in the store. With a block it
  // points into that block and goes with it.
  if (rm->image->block == nullptr) IMG_Sys_FreeHigh(rm->services, rm->image->palette);
  IMG_Sys_FreeHigh(rm->services, rm->image->block);
  IMG_Sys_FreeHigh(rm->services, rm->image);
  rm->image = nullptr;
}

void FreePattern(PM_VBRasterManager* rm) {
  if (rm->pattern == nullptr) return;
  IMG_Sys_FreeHigh(rm->services, rm->pattern->data);
  IMG_Sys_FreeHigh(rm->services, rm->pattern);
  rm->pattern = nullptr;
}

void ColourBytes(uint32_t c, uint8_t out[3]) {
  out[0] = static_cast<uint8_t>(c >> 24);
  out[1] = static_cast<uint8_t>(c >> 16);
  out[2] = static_cast<uint8_t>(c >> 8);
}

// The new image's rows and palette: memory when a block can be had, else
// the store (rewound: it holds the current image only).
int Place(PM_VBRasterManager* rm, PM_VBImage* e, int64_t paletteBytes, int64_t dataBytes,
          PM_ImageRecord* record) {
  if (dataBytes >= rm->fileLimit) return PM_ERR(kModule);
  // At or above this limit memory is not tried. Below it, a failed allocation is no error yet:
  // block stays NULL and the store is used instead.
  if (dataBytes < rm->memoryLimit) {
    e->block = static_cast<uint8_t*>(
        IMG_Sys_AllocHigh(rm->services, static_cast<size_t>(paletteBytes + dataBytes)));
  }
  if (e->block != nullptr) {
    e->palette = paletteBytes > 0 ? e->block : nullptr;
    // The palette comes first and the rows follow it, so the caller fills buffer in that order.
    // With no palette the rows start at the block itself.
    e->rows = e->block + paletteBytes;
    record->stored = 0;
    record->buffer = e->block;
    record->store = nullptr;
    return 0;
  }
  if (rm->store == nullptr) return PM_ERR(kModule);
  if (paletteBytes > 0) {
    e->palette =
        static_cast<uint8_t*>(IMG_Sys_AllocHigh(rm->services, static_cast<size_t>(paletteBytes)));
    if (e->palette == nullptr) return PM_ERR(kModule);
  }
  // Every image starts at offset 0, which is what Row assumes when it seeks to bytes * row.
  if (IMG_Sys_SeekFile(rm->services, rm->store, 0, SEEK_SET) != 0) return PM_ERR(kModule);
  record->stored = 1;
  // Only the palette is written to memory in this case; the rows go to the store.
  record->buffer = e->palette;
  record->store = rm->store;
  return 0;
}

}  // namespace

PM_VBRasterManager* PM_VBRasterManager_Create(IMG_Sys* services, int32_t capacityWidth,
                                              int32_t capacityHeight) {
  auto* rm = static_cast<PM_VBRasterManager*>(IMG_Sys_AllocHigh(services, sizeof(PM_VBRasterManager)));
  if (rm == nullptr) return nullptr;
  // Zeroed so that Destroy can run on a manager whose buffers were only partly allocated.
  std::memset(rm, 0, sizeof *rm);
  rm->services = services;
  rm->capacityWidth = capacityWidth;
  rm->capacityHeight = capacityHeight;
  rm->memoryLimit = PM_VB_MEMORY_LIMIT;
  rm->fileLimit = PM_VB_FILE_LIMIT;
  rm->rowBuffer = static_cast<uint8_t*>(IMG_Sys_AllocHigh(services, PM_VB_ROW_BUFFER_BYTES));
  rm->readBuffer = static_cast<uint8_t*>(IMG_Sys_AllocHigh(services, PM_VB_ROW_BUFFER_BYTES));
  rm->small = static_cast<uint8_t*>(IMG_Sys_AllocHigh(services, kSmallBytes));
  if (rm->rowBuffer == nullptr || rm->readBuffer == nullptr || rm->small == nullptr) {
    PM_VBRasterManager_Destroy(rm);
    return nullptr;
  }
  return rm;
}

void PM_VBRasterManager_Destroy(PM_VBRasterManager* rm) {
  if (rm == nullptr) return;
  PM_VBRasterManager_EndPage(rm);
  IMG_Sys_FreeHigh(rm->services, rm->small);
  IMG_Sys_FreeHigh(rm->services, rm->readBuffer);
  IMG_Sys_FreeHigh(rm->services, rm->rowBuffer);
  IMG_Sys_FreeHigh(rm->services, rm);
}

// Ends any earlier page first, so its image, pattern and file are released. The temporary file is
// opened even if no image will need it, and failing to get one fails the page.
int PM_VBRasterManager_StartPage(PM_VBRasterManager* rm, int32_t width, int32_t height) {
  PM_VBRasterManager_EndPage(rm);
  rm->pageWidth = width;
  rm->pageHeight = height;
  rm->store = IMG_Sys_CreateTempFile(rm->services);
  return rm->store == nullptr ? PM_ERR(kModule) : 0;
}

int PM_VBRasterManager_AddImage(PM_VBRasterManager* rm, PM_ImageRecord* r, uint8_t rop) {
  // The source may not be larger than the target, which keeps both scales at 1 or below. The
  // generator's column stepping then moves on by at most one source pixel at a time.
  if (r == nullptr || r->sourceWidth <= 0 || r->sourceHeight <= 0 ||
      r->width < r->sourceWidth || r->height < r->sourceHeight || r->width >= 0x7FFF ||
      r->height >= 0x7FFF || r->x < -32766 || r->x > 0x7FFE || r->y < -32766 || r->y > 0x7FFE) {
    return PM_ERR(kModule);
  }
  int64_t paletteBytes = 0, dataBytes = 0;
  if (r->imageType == PM_IMAGE_MASK) {
    dataBytes = int64_t{r->sourceWidth} * r->sourceHeight;
  } else if (!PM_DLRasterManager_ImageBytes(r->imageType, r->sourceWidth, r->sourceHeight,
                                            &paletteBytes, &dataBytes)) {
    return PM_ERR(kModule);
  }
  // A row must fit the row buffers once expanded to three bytes per pixel.
  if (int64_t{r->sourceWidth} * 4 > static_cast<int64_t>(PM_VB_ROW_BUFFER_BYTES)) {
    return PM_ERR(kModule);
  }
  // Done only after the checks, so a rejected record leaves the present image in place.
  FreeImage(rm);
  auto* e = static_cast<PM_VBImage*>(IMG_Sys_AllocHigh(rm->services, sizeof(PM_VBImage)));
  if (e == nullptr) return PM_ERR(kModule);
  std::memset(e, 0, sizeof *e);
  e->imageType = r->imageType;
  e->rop = rop;
  e->x = r->x;
  e->y = r->y;
  e->width = r->width;
  e->height = r->height;
  e->sourceWidth = r->sourceWidth;
  e->sourceHeight = r->sourceHeight;
  // No row is held yet. The row buffer outlives the image, so starting at 0 would return the
  // former image's pixels for row 0.
  e->rowHeld = -1;
  // Source pixels per device pixel: 100 source columns on 200 device columns give 0.5. The width
  // was checked to be at least 1, so the division is defined.
  e->horizontalScale = static_cast<double>(r->sourceWidth) / r->width;
  e->verticalScale = static_cast<double>(r->sourceHeight) / r->height;
  // Attached before Place so that FreeImage can release the entry, and any palette, if placing
  // fails.
  rm->image = e;
  if (Place(rm, e, paletteBytes, dataBytes, r) != 0) {
    FreeImage(rm);
    return PM_ERR(kModule);
  }
  return 0;
}

int PM_VBRasterManager_AddMask(PM_VBRasterManager* rm, PM_PatternRecord* p) {
  if (p == nullptr) return PM_ERR(kModule);
  PM_ImageRecord r{p->x, p->y, p->width, p->height, p->sourceWidth, p->sourceHeight,
                   PM_IMAGE_INDEXED, 0, nullptr, nullptr};
  // A mask is stored as one byte per pixel without a palette: its rows are
  // coverage values, not colours.
  r.imageType = PM_IMAGE_MASK;
  // Goes through AddImage for its checks and placement, then copies the resulting location back to
  // the pattern record, which is the one the caller sees.
  if (PM_VBRasterManager_AddImage(rm, &r, 12) != 0) return 1;
  rm->image->mask = 1;
  p->stored = r.stored;
  p->buffer = r.buffer;
  p->store = r.store;
  return 0;
}

int PM_VBRasterManager_AddPattern(PM_VBRasterManager* rm, const PM_Pattern* p, uint8_t rop) {
  if (p == nullptr || p->width <= 0 || p->height <= 0 || p->handle == nullptr ||
      p->transparencyMode < 0 || p->transparencyMode > 2) {
    return PM_ERR(kModule);
  }
  // The old pattern goes only once the new one has passed its checks.
  FreePattern(rm);
  auto* e = static_cast<PM_VBPattern*>(IMG_Sys_AllocHigh(rm->services, sizeof(PM_VBPattern)));
  if (e == nullptr) return PM_ERR(kModule);
  std::memset(e, 0, sizeof *e);
  e->kind = static_cast<uint8_t>(p->transparencyMode);
  e->rop = rop;
  e->x = p->x;
  e->y = p->y;
  e->width = p->width;
  e->height = p->height;
  ColourBytes(p->foreground, e->colour1);
  ColourBytes(p->background, e->colour2);
  const size_t n = static_cast<size_t>(p->width) * p->height;
  // Kind 2 keeps three bytes per pixel and the others one: an 8 x 8 tile takes 192 bytes, copied
  // from 256 in the source.
  e->data = static_cast<uint8_t*>(IMG_Sys_AllocHigh(rm->services, e->kind == 2 ? n * 3 : n));
  if (e->data == nullptr) {
    // Freed directly, because the entry is not yet attached to the manager and FreePattern would
    // not find it.
    IMG_Sys_FreeHigh(rm->services, e);
    return PM_ERR(kModule);
  }
  const auto* src = static_cast<const uint8_t*>(p->handle);
  if (e->kind == 2) {
    // Full-colour tiles keep three bytes per pixel; the spare byte goes.
    for (size_t i = 0; i < n; ++i) std::memcpy(e->data + 3 * i, src + 4 * i, 3);
  } else {
    std::memcpy(e->data, src, n);
  }
  rm->pattern = e;
  return 0;
}

// Returns the row in the shared row buffer, so the pointer holds only until another row is asked
// for or the image changes. NULL means no image, a row out of range, or a failed read.
const uint8_t* PM_VBRasterManager_Row(PM_VBRasterManager* rm, int32_t row) {
  PM_VBImage* e = rm->image;
  if (e == nullptr || row < 0 || row >= e->sourceHeight) return nullptr;
  // Enlarged images ask for the same source row several times running; at a vertical scale of 0.5
  // each row serves two device rows.
  if (e->rowHeld == row) return rm->rowBuffer;
  const int64_t bytes = StoredRowBytes(e->imageType, e->sourceWidth);
  if (bytes < 0) return nullptr;
  const uint8_t* src;
  if (e->block != nullptr) {
    src = e->rows + bytes * row;
  } else {
    // Read into a separate buffer, so a failed read leaves the row buffer and rowHeld in
    // agreement.
    if (IMG_Sys_SeekFile(rm->services, rm->store, static_cast<long>(bytes * row), SEEK_SET) != 0 ||
        IMG_Sys_ReadFile(rm->services, rm->readBuffer, 1, static_cast<size_t>(bytes), rm->store) !=
            static_cast<size_t>(bytes)) {
      PM_ERR(kModule);
      return nullptr;
    }
    src = rm->readBuffer;
  }
  const int32_t w = e->sourceWidth;
  uint8_t* out = rm->rowBuffer;
  const uint8_t* palette = e->palette;
  if ((e->imageType == PM_IMAGE_MONO || e->imageType == PM_IMAGE_INDEXED) && palette == nullptr) {
    return nullptr;
  }
  switch (e->imageType) {
    case PM_IMAGE_RGB: std::memcpy(out, src, static_cast<size_t>(w) * 3); break;
    case PM_IMAGE_RGBX:
      for (int32_t x = 0; x < w; ++x) std::memcpy(out + 3 * x, src + 4 * x, 3);
      break;
    case PM_IMAGE_MONO:
      for (int32_t x = 0; x < w; ++x) {
        // The leftmost pixel is the highest bit: pixel 10 is bit 5 of byte 1. The bit then picks
        // palette entry 0 or 1, three bytes each.
        std::memcpy(out + 3 * x, palette + 3 * ((src[x >> 3] >> (7 - (x & 7))) & 1), 3);
      }
      break;
    case PM_IMAGE_INDEXED:
      // Each byte is a palette index: index 5 reads the colour at palette offset 15.
      for (int32_t x = 0; x < w; ++x) std::memcpy(out + 3 * x, palette + 3 * src[x], 3);
      break;
    default:  // a mask keeps its coverage bytes
      std::memcpy(out, src, static_cast<size_t>(w));
      break;
  }
  // Recorded only after the whole row has been expanded.
  e->rowHeld = row;
  return out;
}

int PM_VBRasterManager_EndObject(PM_VBRasterManager* rm) {
  FreeImage(rm);
  FreePattern(rm);
  return 0;
}

// May be called again without a page open: the pointers are cleared once released, so a second
// call finds nothing to free or close.
int PM_VBRasterManager_EndPage(PM_VBRasterManager* rm) {
  PM_VBRasterManager_EndObject(rm);
  if (rm->store != nullptr) IMG_Sys_CloseFile(rm->services, rm->store);
  rm->store = nullptr;
  return 0;
}
