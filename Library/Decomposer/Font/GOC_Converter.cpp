// Objects and calling order of the glyph outline converter, and the glyph
// block a conversion hands to its caller.
#include "Library/Decomposer/Font/GOC_Converter.h"

#include <cstdlib>
#include <cstring>

#include "Library/Decomposer/Font/GOC_Core.h"
#include "rast/sys/IMG_Sys.h"

// Turns a list of outline points into one allocated block that holds a glyph's bitmap, either as
// pixel rows or as spans per row. The memory context supplies the storage for the objects created
// from it and must outlive them. A context wraps the scan core, and a rasteriser borrows that
// context from Prepare and a point list from Convert. Prepare therefore comes before Convert, and
// the emboldening amount has to be set before Convert reads it. GOC_ReadBlock takes the finished
// block apart again, so its offsets must match those written by ConvertGlyph.
GOC_MemoryContext* GOC_MemoryContext_Create(IMG_Sys* services) {
  if (services == nullptr) return nullptr;
  auto* m = static_cast<GOC_MemoryContext*>(IMG_Sys_Alloc(services, sizeof(GOC_MemoryContext)));
  if (m == nullptr) return nullptr;
  m->useHeap = 0;
  m->services = services;
  return m;
}

GOC_MemoryContext* GOC_MemoryContext_CreateHeap() {
  auto* m = static_cast<GOC_MemoryContext*>(std::malloc(sizeof(GOC_MemoryContext)));
  if (m == nullptr) return nullptr;
  m->useHeap = 1;
  m->services = nullptr;
  return m;
}

// Releases the context through the allocator that made it. Blocks obtained from it are not
// tracked, so free them first: GOC_Free needs the context to choose the allocator.
void GOC_MemoryContext_Destroy(GOC_MemoryContext* mem) {
  if (mem == nullptr) return;
  if (mem->useHeap) std::free(mem);
  else IMG_Sys_Free(mem->services, mem);
}

void* GOC_Alloc(GOC_MemoryContext* mem, std::size_t bytes) {
  if (mem == nullptr) return nullptr;
  // A zero-byte malloc may return null, which callers would take for failure, so at least one byte
  // is requested. This lets a point list of capacity 0 be created.
  if (mem->useHeap) return std::malloc(bytes == 0 ? 1 : bytes);
  return IMG_Sys_Alloc(mem->services, bytes == 0 ? 1 : bytes);
}

void GOC_Free(GOC_MemoryContext* mem, void* block) {
  if (mem == nullptr || block == nullptr) return;
  if (mem->useHeap) std::free(block);
  else IMG_Sys_Free(mem->services, block);
}

GOC_Context* GOC_Context_Create(GOC_MemoryContext* mem) {
  auto* c = static_cast<GOC_Context*>(GOC_Alloc(mem, sizeof(GOC_Context)));
  if (c == nullptr) return nullptr;
  c->mem = mem;
  c->core = GOC_Core_Create(mem);
  if (c->core == nullptr) {
    GOC_Free(mem, c);
    return nullptr;
  }
  return c;
}

void GOC_Context_Destroy(GOC_Context* c) {
  if (c == nullptr) return;
  // The core goes first because its pointer, and the memory context used for the last free, are
  // both read from c.
  GOC_Core_Destroy(c->core);
  GOC_Free(c->mem, c);
}

GOC_PointList* GOC_PointList_Create(GOC_MemoryContext* mem, uint32_t capacity) {
  auto* l = static_cast<GOC_PointList*>(GOC_Alloc(mem, sizeof(GOC_PointList)));
  if (l == nullptr) return nullptr;
  std::memset(static_cast<void*>(l), 0, sizeof(*l));
  l->mem = mem;
  l->points = static_cast<GOC_Point*>(GOC_Alloc(mem, static_cast<std::size_t>(capacity) * sizeof(GOC_Point)));
  if (l->points == nullptr) {
    l->error = GOC_ErrNoPoints;
    GOC_Free(mem, l);
    return nullptr;
  }
  l->capacity = capacity;
  return l;
}

// The list never grows: a full or null list returns 1 and the point is dropped. count and
// writePosition both start at zero and advance together.
int GOC_PointList_Append(GOC_PointList* l, const GOC_Point& point) {
  if (l == nullptr || l->count >= l->capacity) return 1;
  l->points[l->writePosition++] = point;
  ++l->count;
  return 0;
}

void GOC_PointList_Destroy(GOC_PointList* l) {
  if (l == nullptr) return;
  GOC_Free(l->mem, l->points);
  GOC_Free(l->mem, l);
}

// Copies bytes rather than casting the pointer, so p may be unaligned. The value is in the host's
// byte order, as PutU16 writes it.
uint16_t GOC_ReadU16(const uint8_t* p) {
  uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}

namespace {

// Stays inside the int16_t range, so an accepted offset can be narrowed without changing.
constexpr int64_t kMaxPenOffset = 16000;

void PutU16(uint8_t* p, uint32_t v) {
  const uint16_t x = static_cast<uint16_t>(v);
  std::memcpy(p, &x, 2);
}

// Packs the record by leaving out its bytes 8 to 15: bytes 0 to 7 stay in place and bytes 16 to
// 103 land at 8 to 95. The record is copied before ConvertGlyph updates it, so these bytes hold
// what the caller passed in.
void WriteBlockHead(uint8_t* block, const GOC_ResultRecord* result, uint16_t rows, uint16_t width) {
  std::memcpy(block, result, 8);
  std::memcpy(block + 8, reinterpret_cast<const uint8_t*>(result) + 16, 88);
  PutU16(block + 96, rows);
  PutU16(block + 98, width);
}

bool SpanForm(const GOC_Rasteriser* r) { return r->mode == 3 || r->mode == 4; }

uint32_t ConvertNone(GOC_Rasteriser*, GOC_ResultRecord*) { return GOC_ErrNone; }

// Builds the block and fills in the result only at the very end, so a failed conversion leaves the
// caller's record unchanged.
uint32_t ConvertGlyph(GOC_Rasteriser* r, GOC_ResultRecord* result) {
  GOC_MemoryContext* mem = r->mem;
  if (r->resultBlock != nullptr) {
    GOC_Free(mem, r->resultBlock);
    r->resultBlock = nullptr;
  }
  const bool spans = SpanForm(r);
  const GOC_PointList* list = r->points;
  uint8_t* block = nullptr;
  uint32_t size = 0;
  uint16_t width = 0, rows = 0;
  // An empty list never reaches the core. It gives a zeroed block with no rows or width, in which
  // only the copied record and the depth are filled in.
  if (list->count == 0) {
    size = GOC_EmptyBlockSize;
    block = static_cast<uint8_t*>(GOC_Alloc(mem, size));
    if (block == nullptr) return GOC_ErrNoBlock;
    std::memset(block, 0, size);
    WriteBlockHead(block, result, 0, 0);
    const uint8_t bpp = (r->flags & GOC_FlagDepthMask) == GOC_FlagEmptyOneBit ? 1 : 8;
    if (spans) block[100] = bpp;
    else block[103] = bpp;
  } else {
    const double bounds[4] = {result->minX, result->minY, result->maxX + 2, result->maxY + 2};
    auto* xy = static_cast<float*>(GOC_Alloc(mem, sizeof(float) * 2 * list->count));
    auto* types = static_cast<uint8_t*>(GOC_Alloc(mem, list->count));
    if (xy == nullptr || types == nullptr) {
      // Either allocation may have failed alone; GOC_Free ignores null, so both can be released
      // without testing which.
      GOC_Free(mem, xy);
      GOC_Free(mem, types);
      return GOC_ErrScan;
    }
    for (uint32_t k = 0; k < list->count; ++k) {
      const GOC_Point& p = list->points[k];
      xy[2 * k] = p.x;
      xy[2 * k + 1] = p.y;
      types[k] = p.type;
      // A change of contour number marks a new contour: points numbered 0, 0, 1 get the start flag
      // at indexes 0 and 2. Points of one contour must therefore be adjacent in the list.
      if (k == 0 || p.contour != list->points[k - 1].contour) types[k] |= GOC_TypeContourStart;
    }
    // Added with OR, since the last point may also start a contour. The count is nonzero in this
    // branch, so the index cannot wrap.
    types[list->count - 1] |= GOC_TypeLast;
    const int failed = GOC_Core_Convert(r->context->core, xy, types, list->count, bounds);
    GOC_Free(mem, xy);
    GOC_Free(mem, types);
    if (failed) return GOC_ErrScan;
    const GOC_Raster* ras = GOC_Core_Raster(r->context->core);
    width = ras->width;
    rows = ras->rows;
    const bool grey = ras->bitsPerPixel == 8;
    if (spans) {
      // A row count takes 2 bytes, and a span takes three 16-bit words in grey or two in one-bit
      // form. Ten rows with 25 one-bit spans need 20 + 100 + 110 = 230 bytes; the data ends at 226
      // and the last four stay zero.
      size = 2u * rows + (grey ? 6u : 4u) * ras->spanTotal + 110u;
    } else {
      size = static_cast<uint32_t>(rows) * ras->bytesPerRow + 111u;
    }
    block = static_cast<uint8_t*>(GOC_Alloc(mem, size));
    if (block == nullptr) return GOC_ErrNoBlock;
    std::memset(block, 0, size);
    WriteBlockHead(block, result, rows, width);
    if (spans) {
      PutU16(block + 100, ras->bitsPerPixel);
      PutU16(block + 102, rows);
      PutU16(block + 104, ras->spanTotal);
      uint8_t* p = block + 106;
      for (uint32_t y = 0; y < rows; ++y, p += 2) PutU16(p, ras->rowCounts[y]);
      const uint32_t words = (grey ? 3u : 2u) * ras->spanTotal;
      for (uint32_t k = 0; k < words; ++k, p += 2) PutU16(p, ras->spans[k]);
    } else {
      PutU16(block + 100, ras->bytesPerRow);
      block[102] = 1;
      block[103] = ras->bitsPerPixel;
      uint8_t* pixels = block + GOC_BlockHead;
      if (grey) {
        // Copies the grey rows as one run, width bytes each with no padding between them.
        std::memcpy(pixels, ras->grey, static_cast<std::size_t>(rows) * width);
      } else {
        // k runs on across rows because the spans of all rows lie in one array, divided only by
        // the row counts.
        uint32_t k = 0;
        for (uint32_t y = 0; y < rows; ++y) {
          uint8_t* line = pixels + static_cast<std::size_t>(y) * ras->bytesPerRow;
          for (uint32_t n = 0; n < ras->rowCounts[y]; ++n, ++k) {
            // Both span ends are included. The leftmost pixel is the highest bit, so x = 10 sets
            // 0x20 in byte 1 of the line.
            for (uint32_t x = ras->spans[2 * k]; x <= ras->spans[2 * k + 1]; ++x) {
              line[x >> 3] = static_cast<uint8_t>(line[x >> 3] | (0x80u >> (x & 7)));
            }
          }
        }
      }
    }
  }
  result->width = width;
  result->rows = rows;
  // The block now belongs to the result. It is not stored in the rasteriser, so
  // GOC_Rasteriser_Destroy does not free it.
  result->kind = GOC_ResultOwnsBlock;
  result->size = size;
  result->block = block;
  return GOC_ErrNone;
}

}  // namespace

GOC_Rasteriser* GOC_Rasteriser_Create(GOC_MemoryContext* mem, int32_t mode, int32_t resolutionX,
                                      int32_t resolutionY) {
  if (mode < 0 || mode > 4) return nullptr;
  auto* r = static_cast<GOC_Rasteriser*>(GOC_Alloc(mem, sizeof(GOC_Rasteriser)));
  if (r == nullptr) return nullptr;
  std::memset(static_cast<void*>(r), 0, sizeof(*r));
  r->mem = mem;
  r->mode = mode;
  r->resolutionX = resolutionX;
  r->resolutionY = resolutionY;
  // Choosing the function here lets Convert run without testing the mode again; mode 0 succeeds
  // without touching the result.
  r->convert = mode == 0 ? ConvertNone : ConvertGlyph;
  if (mode == 2 || mode == 4) r->output = r;
  return r;
}

// Stores the flags and context and configures the core. The caller's parameters count only when
// thickening or outlining is selected, and even then the kind and one pair of values are replaced.
uint32_t GOC_Rasteriser_Prepare(GOC_Rasteriser* r, uint32_t flags, GOC_Context* context,
                                const GOC_ParamBlock* params) {
  if (r == nullptr) return GOC_ErrNoContext;
  if (context == nullptr) return r->lastError = GOC_ErrNoContext;
  r->flags = flags;
  r->context = context;
  if (params != nullptr) r->params = *params;
  else std::memset(&r->params, 0, sizeof(r->params));
  const uint32_t bold = flags & GOC_FlagEmboldenMask;
  if (bold == GOC_FlagThicken) {
    r->params.kind = 1;
    // The offsets depend on the emboldening amount, which may still change, so Convert works them
    // out and configures the core again.
    r->params.offsetX = r->params.offsetY = 0;
  } else if (bold == GOC_FlagOutline) {
    r->params.kind = 2;
    r->params.furtherX = r->params.furtherY = 0;
  } else {
    std::memset(&r->params, 0, sizeof(r->params));
  }
  r->lastError = GOC_Core_Configure(context->core, flags, &r->params) ? GOC_ErrScan : GOC_ErrNone;
  return r->lastError;
}

void GOC_Rasteriser_SetEmbolden(GOC_Rasteriser* r, uint16_t amount) {
  if (r != nullptr) r->embolden = amount;
}

uint32_t GOC_Rasteriser_Convert(GOC_Rasteriser* r, GOC_ResultRecord* result, GOC_PointList* points) {
  if (r == nullptr) return GOC_ErrNoContext;
  if (points == nullptr) return r->lastError = GOC_ErrNoPointList;
  // Mode 0 needs neither a context nor a result, so both may be null there unless emboldening is
  // on.
  if (r->mode != 0 && (r->context == nullptr || result == nullptr)) return r->lastError = GOC_ErrNoContext;
  r->points = points;
  const uint32_t bold = r->flags & GOC_FlagEmboldenMask;
  if (bold == GOC_FlagThicken || bold == GOC_FlagOutline) {
    if (bold == GOC_FlagThicken) {
      r->params.kind = 1;
      // Widened to 64 bits before multiplying, so the product cannot overflow. A resolution of
      // 1200 and an amount of 3 give 3600 / 600 = 6; fractions are cut towards zero.
      const int64_t ox = static_cast<int64_t>(r->resolutionX) * r->embolden / 600;
      const int64_t oy = static_cast<int64_t>(r->embolden) * r->resolutionY / 600;
      // An offset past any raster would wrap in its 16-bit field.
      if (ox > kMaxPenOffset || ox < -kMaxPenOffset || oy > kMaxPenOffset || oy < -kMaxPenOffset) {
        return r->lastError = GOC_ErrScan;
      }
      r->params.offsetX = static_cast<int16_t>(ox);
      r->params.offsetY = static_cast<int16_t>(oy);
    } else {
      // Replaces the amount from GOC_Rasteriser_SetEmbolden, so a later thickening conversion uses
      // 1 unless it is set again.
      r->embolden = 1;
      r->params.furtherX = r->params.furtherY = 1;
      r->params.kind = 2;
    }
    if (r->context == nullptr || GOC_Core_Configure(r->context->core, r->flags, &r->params)) {
      return r->lastError = GOC_ErrScan;
    }
  }
  return r->lastError = r->convert(r, result);
}

void GOC_Rasteriser_Destroy(GOC_Rasteriser* r) {
  if (r == nullptr) return;
  GOC_Free(r->mem, r->resultBlock);
  GOC_Free(r->mem, r);
}

// Returns pointers into the block, not copies, so the block must outlive the view. The caller has
// to pass the form the block was written in, because bytes 100 onwards mean different things in
// each.
GOC_BlockView GOC_ReadBlock(const uint8_t* block, bool spanForm) {
  GOC_BlockView v;
  v.rows = GOC_ReadU16(block + 96);
  v.width = GOC_ReadU16(block + 98);
  v.spanForm = spanForm;
  if (spanForm) {
    v.bitsPerPixel = static_cast<uint8_t>(GOC_ReadU16(block + 100));
    v.spanRows = GOC_ReadU16(block + 102);
    v.spanTotal = GOC_ReadU16(block + 104);
    v.rowCounts = block + 106;
    // Spans start after one 2-byte count per row: with 10 rows, at byte 126.
    v.spans = block + 106 + 2 * static_cast<std::size_t>(v.spanRows);
  } else {
    v.bytesPerRow = GOC_ReadU16(block + 100);
    v.bitsPerPixel = block[103];
    v.pixels = block + GOC_BlockHead;
  }
  return v;
}
