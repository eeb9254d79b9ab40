// Images and patterns at render time.  The renderer never holds a whole
// image: for every image active in the current band of 16 rows it keeps
// only the source rows that band needs, already in the pixel form of the
// rendering, in one band buffer refilled at every band start.  Patterns are
// converted once per page.
#include <cmath>
#include <cstring>

#include "Library/Decomposer/PageManager/PM_PoolRef.h"
#include "Library/Decomposer/Renderer/RND_DLRenderer.h"
#include "rast/sys/IMG_Sys.h"

namespace {

constexpr size_t kBandBytesPerColumn = 192;
constexpr size_t kScratchBytesPerColumn = 144;
constexpr size_t kPaletteBytes = 1024;

int Fail(int line) { return RND_Error(RND_SUPPORT_MODULE, line); }

struct Rows {
  int32_t first;
  int32_t last;
};

// The source rows the band of `row` needs of the image.
bool BandRows(const PM_DLImageEntry* im, int32_t row, Rows* out) {
  const int64_t step =
      static_cast<int64_t>(static_cast<double>(im->sourceHeight) / im->height * 65536.0);
  const int32_t band = RND_BAND_ROWS * (row / RND_BAND_ROWS);
  const int32_t top = im->y;
  const int32_t bottom = top + im->height - 1;
  const int32_t start = band > top ? band : top;
  const int32_t end = band + RND_BAND_ROWS - 1 < bottom ? band + RND_BAND_ROWS - 1 : bottom;
  auto source = [&](int32_t r) {
    return static_cast<int32_t>(
        static_cast<float>((r - top + 0.5) * static_cast<double>(step) / 65536.0));
  };
  out->first = start == top ? 0 : source(start);
  out->last = end == bottom ? im->sourceHeight - 1 : source(end);
  if (out->last >= im->sourceHeight) out->last = im->sourceHeight - 1;
  return out->last >= out->first;
}

int32_t Channels(uint8_t type) { return type == PM_IMAGE_RGBX ? 4 : 3; }

// Source row bytes of an image of `width` source pixels.
int64_t RowBytesOf(uint8_t type, int64_t width) {
  switch (type) {
    case PM_IMAGE_RGB: return width * 3;
    case PM_IMAGE_RGBX: return width * 4;
    case PM_IMAGE_MONO: return (width + 7) / 8;
    case PM_IMAGE_INDEXED: return width;
    default: return -1;
  }
}

int64_t SourceRowBytes(const PM_DLImageEntry* im) { return RowBytesOf(im->imageType, im->sourceWidth); }

// Converts (or reorders) `count` pixels of `channels` bytes each into
// target pixels of `size` bytes.
int ConvertPixels(RND_RasterSupport* rs, const uint8_t* src, int32_t channels, uint8_t* dst,
                  int32_t size, int32_t count, int32_t tag, int32_t identity) {
  int32_t order[4] = {0, 1, 2, 3};
  if (!identity) std::memcpy(order, rs->order, sizeof order);
  if (rs->convert != nullptr && tag != RND_NO_TAG) {
    uint8_t* s[4] = {const_cast<uint8_t*>(src), const_cast<uint8_t*>(src) + 1,
                     const_cast<uint8_t*>(src) + 2, const_cast<uint8_t*>(src) + 3};
    uint8_t* d[4] = {dst + order[0], dst + order[1 % size], dst + order[2 % size],
                     dst + order[3 % size]};
    const RND_PixelRun source{static_cast<int16_t>(channels), static_cast<int16_t>(channels),
                              count, s};
    const RND_PixelRun target{static_cast<int16_t>(size), static_cast<int16_t>(size), count, d};
    return CST_ConvertRow(rs->convert, &source, &target, tag) != 0 ? 1 : 0;
  }
  if (size < channels) return Fail(426);
  for (int32_t i = 0; i < count; ++i) {
    const uint8_t* p = src + static_cast<size_t>(i) * channels;
    uint8_t* q = dst + static_cast<size_t>(i) * size;
    for (int32_t c = 0; c < size; ++c) q[order[c]] = c < channels ? p[c] : 0;
  }
  return 0;
}

// Reads `bytes` bytes of the image store at `offset`; a short read is a
// load failure, never rows of stale scratch.
bool ReadStore(RND_RasterSupport* rs, int64_t offset, uint8_t* out, size_t bytes) {
  if (rs->imageStore == nullptr) return false;
  if (IMG_Sys_SeekFile(rs->services, rs->imageStore, static_cast<long>(offset), SEEK_SET) != 0) {
    return false;
  }
  return IMG_Sys_ReadFile(rs->services, out, 1, bytes, rs->imageStore) == bytes;
}

// Source rows first..last: from memory, or through the row scratch in
// pieces that fit it.  `each` gets (row data, row count).
template <typename Each>
bool ForSourceRows(RND_RasterSupport* rs, const PM_DLImageEntry* im, int32_t first, int32_t last,
                   Each each) {
  const int64_t rowBytes = SourceRowBytes(im);
  if (rowBytes <= 0) return false;
  if (im->data != 0) {
    const uint8_t* base = PM_PtrOf<uint8_t>(rs->services, im->data);
    return each(base + rowBytes * first, last - first + 1);
  }
  const int64_t perRead = static_cast<int64_t>(rs->rowScratchSize) / rowBytes;
  if (perRead < 1) return false;
  for (int32_t r = first; r <= last;) {
    const int32_t n = static_cast<int32_t>(last - r + 1 < perRead ? last - r + 1 : perRead);
    if (!ReadStore(rs, int64_t{im->offset} + rowBytes * r, rs->rowScratch,
                   static_cast<size_t>(rowBytes * n))) {
      return false;
    }
    if (!each(rs->rowScratch, n)) return false;
    r += n;
  }
  return true;
}

int LoadRows(RND_RasterSupport* rs, RND_BandImage* b, int32_t identity) {
  const PM_DLImageEntry* im = b->image;
  const int32_t sw = im->sourceWidth;
  const int32_t size = b->pixelSize;
  uint8_t* out = b->rows;
  const size_t outRow = static_cast<size_t>(sw) * size;
  if (im->imageType == PM_IMAGE_RGB || im->imageType == PM_IMAGE_RGBX) {
    const int32_t ch = Channels(im->imageType);
    const bool ok = ForSourceRows(rs, im, b->firstRow, b->lastRow, [&](const uint8_t* src, int n) {
      if (ConvertPixels(rs, src, ch, out, size, sw * n, b->tag, identity) != 0) return false;
      out += outRow * n;
      return true;
    });
    return ok ? 0 : 1;
  }
  if (im->imageType != PM_IMAGE_MONO && im->imageType != PM_IMAGE_INDEXED) return Fail(862);
  const int32_t entries = im->imageType == PM_IMAGE_MONO ? 2 : 256;
  const uint8_t* palette = PM_PtrOf<uint8_t>(rs->services, im->palette);
  if (palette == nullptr) return Fail(543);
  if (ConvertPixels(rs, palette, 3, rs->palette, size, entries, b->tag, identity) != 0) return 1;
  const bool mono = im->imageType == PM_IMAGE_MONO;
  const bool ok = ForSourceRows(rs, im, b->firstRow, b->lastRow, [&](const uint8_t* src, int n) {
    const int64_t rowBytes = SourceRowBytes(im);
    for (int r = 0; r < n; ++r, src += rowBytes, out += outRow) {
      for (int32_t x = 0; x < sw; ++x) {
        const int32_t e = mono ? (src[x >> 3] >> (7 - (x & 7))) & 1 : src[x];
        std::memcpy(out + static_cast<size_t>(x) * size, rs->palette + e * size,
                    static_cast<size_t>(size));
      }
    }
    return true;
  });
  return ok ? 0 : 1;
}

// One axis of the cut to the page: the device extent origin..origin +
// extent - 1 kept within 0..page - 1, and the source columns (or rows)
// first..last that stay; false when nothing of the image is on the page.
bool CutAxis(int32_t origin, int32_t extent, int32_t source, int32_t page, int32_t* newOrigin,
             int32_t* newExtent, int32_t* first, int32_t* last) {
  const double step = std::trunc(static_cast<double>(source) / extent * 65536.0);
  int32_t from = origin, to = origin + extent;
  *first = 0;
  *last = source - 1;
  if (origin < 0) {
    *first = static_cast<int32_t>(static_cast<float>((-origin - 0.5) * step / 65536.0));
    from = 0;
  }
  if (origin + extent > page) {
    *last = static_cast<int32_t>(static_cast<float>(step * (page - origin - 0.5) / 65536.0));
    to = page;
  }
  if (*last > source - 1) *last = source - 1;
  *newOrigin = from;
  *newExtent = to - from;
  return *newExtent > 0 && *first <= *last;
}

// The kept part of a source row, packed from its first column: whole pixels,
// or for one-bit rows the bits shifted to start at bit 7 of the first byte,
// so that the cut image lines up with its cut source rectangle.
void KeepColumns(uint8_t type, const uint8_t* row, int32_t first, int32_t width, uint8_t* out) {
  if (type != PM_IMAGE_MONO) {
    const int64_t pixel = RowBytesOf(type, 1);
    std::memmove(out, row + first * pixel, static_cast<size_t>(pixel * width));
    return;
  }
  const size_t bytes = static_cast<size_t>(RowBytesOf(type, width));
  for (size_t i = 0; i < bytes; ++i) {
    uint8_t v = 0;
    for (int bit = 0; bit < 8; ++bit) {
      const int64_t x = static_cast<int64_t>(i) * 8 + bit;
      if (x >= width) break;
      const int64_t at = first + x;
      if ((row[at >> 3] >> (7 - (at & 7))) & 1) v = static_cast<uint8_t>(v | (0x80 >> bit));
    }
    out[i] = v;
  }
}

// Cuts an image whose band rows do not fit the band buffer to the page:
// its device rectangle to 0..pageWidth - 1 and 0..pageHeight - 1, its
// source rectangle with it, the kept part of every row moved to the front
// of its data (in memory or in the image store).  Only images that reach
// far beyond the page need it.
bool CropImage(RND_RasterSupport* rs, PM_DLImageEntry* im) {
  int32_t x, width, firstColumn, lastColumn, y, height, firstRow, lastRow;
  if (!CutAxis(im->x, im->width, im->sourceWidth, rs->pageWidth, &x, &width, &firstColumn,
               &lastColumn) ||
      !CutAxis(im->y, im->height, im->sourceHeight, rs->pageHeight, &y, &height, &firstRow,
               &lastRow)) {
    return false;
  }
  const int64_t oldRow = RowBytesOf(im->imageType, im->sourceWidth);
  const int32_t keptWidth = lastColumn - firstColumn + 1;
  const int32_t keptRows = lastRow - firstRow + 1;
  const int64_t newRow = RowBytesOf(im->imageType, keptWidth);
  if (oldRow <= 0) {
    Fail(630);
    return false;
  }
  // Every row is written no later than where it was read from, so the move
  // runs forward in place.
  if (im->data != 0) {
    uint8_t* base = PM_PtrOf<uint8_t>(rs->services, im->data);
    for (int32_t r = 0; r < keptRows; ++r) {
      const uint8_t* from = base + oldRow * (firstRow + r);
      if (im->imageType == PM_IMAGE_MONO) {
        if (static_cast<size_t>(newRow) > rs->rowScratchSize) return false;
        KeepColumns(im->imageType, from, firstColumn, keptWidth, rs->rowScratch);
        std::memmove(base + newRow * r, rs->rowScratch, static_cast<size_t>(newRow));
      } else {
        KeepColumns(im->imageType, from, firstColumn, keptWidth, base + newRow * r);
      }
    }
  } else {
    if (rs->imageStore == nullptr || static_cast<size_t>(oldRow) > rs->rowScratchSize) return false;
    for (int32_t r = 0; r < keptRows; ++r) {
      if (!ReadStore(rs, int64_t{im->offset} + oldRow * (firstRow + r), rs->rowScratch,
                     static_cast<size_t>(oldRow))) {
        return false;
      }
      KeepColumns(im->imageType, rs->rowScratch, firstColumn, keptWidth, rs->rowScratch);
      if (IMG_Sys_SeekFile(rs->services, rs->imageStore,
                           static_cast<long>(int64_t{im->offset} + newRow * r), SEEK_SET) != 0 ||
          IMG_Sys_WriteFile(rs->services, rs->rowScratch, 1, static_cast<size_t>(newRow),
                            rs->imageStore) != static_cast<size_t>(newRow)) {
        return false;
      }
    }
  }
  im->x = static_cast<int16_t>(x);
  im->y = static_cast<int16_t>(y);
  im->width = static_cast<uint16_t>(width);
  im->height = static_cast<uint16_t>(height);
  im->sourceWidth = static_cast<uint16_t>(keptWidth);
  im->sourceHeight = static_cast<uint16_t>(keptRows);
  return true;
}

// The band bytes of a record's rows for the band of `row`.
bool BandNeed(const RND_BandImage* b, int32_t row, Rows* rows, size_t* need) {
  if (!BandRows(b->image, row, rows)) return false;
  *need = static_cast<size_t>(rows->last - rows->first + 1) * b->image->sourceWidth *
          static_cast<size_t>(b->pixelSize);
  return true;
}

// Takes the band bytes of a record and loads its rows.
int Place(RND_RasterSupport* rs, RND_BandImage* b, int32_t row, int32_t identity, int lineRows,
          int lineSize, int lineTake, int lineLoad) {
  Rows rows{};
  size_t need = 0;
  if (!BandNeed(b, row, &rows, &need)) return Fail(lineRows);
  if (need > rs->bandBufferSize) {
    // Cut to the page, the image's scales follow its new rectangles.
    if (!CropImage(rs, b->image)) return Fail(lineSize);
    b->horizontalScale = static_cast<double>(b->image->sourceWidth) / b->image->width;
    b->verticalScale = static_cast<double>(b->image->sourceHeight) / b->image->height;
    // The rows after the cut are scaled anew (and its source rows numbered
    // anew): none repeats the row before it.
    b->previous = 0;
    if (!BandNeed(b, row, &rows, &need)) return Fail(lineRows);
  }
  if (need > rs->bandBufferSize) return Fail(lineSize);
  if (need > rs->bandBufferSize - rs->bandBufferUsed) return Fail(lineTake);
  b->rows = rs->bandBuffer + rs->bandBufferUsed;
  // Each record's rows start on a word boundary: the painters read words.
  rs->bandBufferUsed += (need + 3) & ~size_t{3};
  b->firstRow = rows.first;
  b->lastRow = rows.last;
  if (LoadRows(rs, b, identity) != 0) return Fail(lineLoad);
  return 0;
}

}  // namespace

void RND_Reorder(uint8_t* pixel, int32_t bytes, const int32_t order[4]) {
  uint8_t copy[4];
  std::memcpy(copy, pixel, 4);
  for (int32_t i = 0; i < bytes; ++i) pixel[order[i]] = copy[i];
}

int RND_ChannelCopy(const RND_PixelRun* s, const RND_PixelRun* d) {
  if (s->count != d->count || d->channels < s->channels) return Fail(426);
  for (int32_t i = 0; i < s->count; ++i) {
    for (int32_t c = 0; c < d->channels; ++c) {
      d->channel[c][i * d->stride] = c < s->channels ? s->channel[c][i * s->stride] : 0;
    }
  }
  return 0;
}

RND_RasterSupport* RND_RasterSupport_Create(IMG_Sys* services, int32_t capacityX,
                                            int32_t capacityY, CST_Object* colour) {
  auto* rs = static_cast<RND_RasterSupport*>(IMG_Sys_Alloc(services, sizeof(RND_RasterSupport)));
  if (rs == nullptr) return nullptr;
  std::memset(rs, 0, sizeof *rs);
  rs->services = services;
  rs->colour = colour;
  rs->capacityX = capacityX;
  rs->capacityY = capacityY;
  rs->bandHeight = RND_BAND_ROWS;
  const size_t cap = static_cast<size_t>(capacityX);
  rs->bandBufferSize = cap * kBandBytesPerColumn;
  rs->rowScratchSize = cap * kScratchBytesPerColumn;
  rs->recordCount = capacityX;
  rs->bandBuffer = static_cast<uint8_t*>(IMG_Sys_Alloc(services, rs->bandBufferSize));
  rs->rowScratch = static_cast<uint8_t*>(IMG_Sys_Alloc(services, rs->rowScratchSize));
  rs->records = static_cast<RND_BandImage*>(IMG_Sys_Alloc(services, sizeof(RND_BandImage) * cap));
  rs->palette = static_cast<uint8_t*>(IMG_Sys_Alloc(services, kPaletteBytes));
  if (rs->bandBuffer == nullptr || rs->rowScratch == nullptr || rs->records == nullptr ||
      rs->palette == nullptr) {
    RND_RasterSupport_Destroy(rs);
    return nullptr;
  }
  return rs;
}

void RND_RasterSupport_Destroy(RND_RasterSupport* rs) {
  if (rs == nullptr) return;
  IMG_Sys_Free(rs->services, rs->palette);
  IMG_Sys_Free(rs->services, rs->records);
  IMG_Sys_Free(rs->services, rs->rowScratch);
  IMG_Sys_Free(rs->services, rs->bandBuffer);
  IMG_Sys_Free(rs->services, rs);
}

int RND_RasterSupport_StartPage(RND_RasterSupport* rs, int32_t width, int32_t height,
                                const int32_t order[4], int32_t bytes, std::FILE* imageStore,
                                CST_Object* convert) {
  rs->pageWidth = width;
  rs->pageHeight = height;
  std::memcpy(rs->order, order, sizeof rs->order);
  rs->bytes = bytes;
  rs->imageStore = imageStore;
  rs->convert = convert;
  rs->active = nullptr;
  rs->free = nullptr;
  rs->recordsUsed = 0;
  rs->bandBufferUsed = 0;
  return 0;
}

int RND_RasterSupport_EndPage(RND_RasterSupport* rs) {
  // The entries outlive this rendering only until the display list is
  // emptied, but none may keep a record of it.
  for (RND_BandImage* b = rs->active; b != nullptr; b = b->next) b->image->bandImage = nullptr;
  rs->active = nullptr;
  rs->free = nullptr;
  return 0;
}

int RND_RasterSupport_PrepareImage(RND_RasterSupport* rs, PM_DLImageEntry* im, int32_t row,
                                   int32_t tag, int32_t identity) {
  if (im->bandImage != nullptr) return 0;
  if (im->width == 0 || im->height == 0 || im->sourceWidth == 0 || im->sourceHeight == 0) {
    return Fail(826);
  }
  RND_BandImage* b = rs->free;
  if (b != nullptr) {
    rs->free = b->next;
  } else {
    if (rs->recordsUsed >= rs->recordCount) return Fail(130);
    b = &rs->records[rs->recordsUsed++];
  }
  std::memset(b, 0, sizeof *b);
  b->image = im;
  b->tag = tag;
  b->identity = identity;
  b->pixelSize = tag == RND_NO_TAG ? 4 : rs->bytes;
  b->horizontalScale = static_cast<double>(im->sourceWidth) / im->width;
  b->verticalScale = static_cast<double>(im->sourceHeight) / im->height;
  if (Place(rs, b, row, identity, 826, 149, 154, 168) != 0) {
    b->next = rs->free;
    rs->free = b;
    return 1;
  }
  b->next = rs->active;
  rs->active = b;
  im->bandImage = b;
  return 0;
}

int RND_RasterSupport_BandRefresh(RND_RasterSupport* rs, int32_t row) {
  if (row % RND_BAND_ROWS != 0) return 0;
  RND_BandImage** link = &rs->active;
  while (*link != nullptr) {
    RND_BandImage* b = *link;
    if (row >= b->image->y + b->image->height) {
      *link = b->next;
      b->image->bandImage = nullptr;
      b->next = rs->free;
      rs->free = b;
    } else {
      link = &b->next;
    }
  }
  rs->bandBufferUsed = 0;
  for (RND_BandImage* b = rs->active; b != nullptr; b = b->next) {
    if (Place(rs, b, row, b->identity, 826, 243, 248, 254) != 0) return 1;
  }
  return 0;
}

int RND_RasterSupport_PreparePattern(RND_RasterSupport* rs, PM_DLPatternEntry* p, int32_t tag,
                                     int32_t identity) {
  if (p->prepared) return 0;
  const bool convert = rs->convert != nullptr && tag != RND_NO_TAG;
  switch (p->patternKind) {
    case PM_PATTERN_MASK:
    case PM_PATTERN_TWO_COLOUR:
      for (uint8_t* c : {p->colour1, p->colour2}) {
        if (convert && CST_ConvertPixel(rs->convert, c, tag) != 0) return Fail(359);
        if (!identity) RND_Reorder(c, rs->bytes, rs->order);
      }
      break;
    case PM_PATTERN_TILE: {
      uint8_t* tile = PM_PtrOf<uint8_t>(rs->services, p->data);
      const int32_t n = int32_t{p->width} * p->height;
      if (convert) {
        uint8_t* s[4] = {tile, tile + 1, tile + 2, tile + 3};
        uint8_t* d[4] = {tile + rs->order[0], tile + rs->order[1 % rs->bytes],
                         tile + rs->order[2 % rs->bytes], tile + rs->order[3 % rs->bytes]};
        if (identity) {
          for (int i = 0; i < 4; ++i) d[i] = tile + i;
        }
        const RND_PixelRun source{4, 4, n, s};
        const RND_PixelRun target{static_cast<int16_t>(rs->bytes), 4, n, d};
        if (CST_ConvertRow(rs->convert, &source, &target, tag) != 0) return Fail(359);
      } else if (!identity) {
        for (int32_t i = 0; i < n; ++i) RND_Reorder(tile + 4 * i, rs->bytes, rs->order);
      }
      break;
    }
    default:
      return Fail(359);
  }
  p->prepared = 1;
  return 0;
}
