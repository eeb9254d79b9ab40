// Span painters: one object's span of one row into a line's pixels (a solid
// colour, an image row scaled to the span, a tiled pattern), with or
// without a raster operation, at four bytes or one byte per pixel; the
// painted pixels then take the object's tag.  Nothing is allocated: the
// raster-operation painters work on the context's scratch runs, indexed by
// pixel position, and write back once.
#include <algorithm>
#include <cstring>

#include "Library/Decomposer/PageManager/PM_PoolRef.h"
#include "Library/Decomposer/Renderer/RND_DLRenderer.h"

namespace {

uint32_t Colour(uintptr_t attr) { return static_cast<uint32_t>(attr); }

uint32_t PatternColour(const uint8_t c[4]) {
  uint32_t v;
  std::memcpy(&v, c, 4);
  return v;
}

// The image's source row for a device row, kept inside the rows the band
// holds: a record never asks for rows outside the image, but the band is
// what bounds the reads.
const uint8_t* SourceRow(const RND_BandImage* b, const PM_DLImageEntry* im, int32_t row,
                         int32_t* sourceRow) {
  const int64_t step = static_cast<int64_t>(b->verticalScale * 65536.0);
  int32_t s = static_cast<int32_t>(
      static_cast<float>((row - im->y + 0.5) * static_cast<double>(step) / 65536.0));
  if (s < b->firstRow) s = b->firstRow;
  if (s > b->lastRow) s = b->lastRow;
  *sourceRow = s;
  return b->rows + static_cast<size_t>(s - b->firstRow) * im->sourceWidth * b->pixelSize;
}

void NoteRow(RND_RenderContext* rc, RND_BandImage* b, PM_DLImageEntry* im, int32_t row,
             int32_t x0, int32_t x1, int32_t source) {
  if (!rc->detectRepeats) {
    b->previous = 0;
    im->repeat = 0;
    return;
  }
  im->repeat = (b->previous && b->lastRow_ == row - 1 && b->lastX0 == x0 && b->lastX1 == x1 &&
                b->lastSource == source)
                   ? 1
                   : 0;
  b->previous = 1;
  b->lastRow_ = row;
  b->lastX0 = x0;
  b->lastX1 = x1;
  b->lastSource = source;
}

// N copies of v from out on: an enlarged image's source pixel covers a run
// of device pixels on every one of its rows, so the runs go eight pixels a
// store where they are long enough, the last eight of the run ending it
// over pixels already written.
template <typename T>
inline void FillRun(T* out, int64_t n, T v) {
  if (n < 8) {
    for (int64_t i = 0; i < n; ++i) out[i] = v;
    return;
  }
  T block[8];
  for (T& b : block) b = v;
  for (int64_t i = 0; i + 8 < n; i += 8) std::memcpy(out + i, block, sizeof block);
  std::memcpy(out + n - 8, block, sizeof block);
}

// The row's span of an image whose width is not the source's, from its
// source row src.
template <typename T>
void ScaledRow(const RND_BandImage* b, const PM_DLImageEntry* im, int32_t x0, int32_t x1,
               const T* src, T* out) {
  const int32_t sw = im->sourceWidth;
  const int32_t left = im->x;
  const int64_t step = static_cast<int64_t>(b->horizontalScale * 65536.0);
  // Device pixel k of the image reads source floor((step / 2 + k step) / 65536).
  int64_t k0 = x0 - left;
  int32_t x = x0;
  for (; k0 < 0 && x <= x1; ++k0, ++x) out[x] = src[0];
  int64_t acc = step / 2 + k0 * step;
  int64_t index = acc >> 16;
  acc &= 0xFFFF;
  if (step > 0 && step <= 0x10000) {
    // Enlarged: each source pixel covers a run of device pixels, which
    // ends where the position passes the next whole source pixel.  After
    // the first run the position within a source pixel is below one step,
    // so every later run is `most` or one less, told by one product in
    // place of a division a run.
    const int64_t most = (0x10000 + step - 1) / step;
    int64_t run = (0x10000 - acc + step - 1) / step;
    while (x <= x1) {
      const int32_t end = static_cast<int32_t>(std::min<int64_t>(x1, x + run - 1));
      const T v = src[index < sw ? index : sw - 1];
      if (end >= x) {
        FillRun(out + x, end - x + 1, v);
        x = end + 1;
      }
      acc += run * step - 0x10000;
      ++index;
      run = (most - 1) * step >= 0x10000 - acc ? most - 1 : most;
    }
    return;
  }
  for (; x <= x1; ++x) {
    out[x] = src[index < sw ? index : sw - 1];
    acc += step;
    index += acc >> 16;
    acc &= 0xFFFF;
  }
}

template <typename T>
int ImageRow(RND_RenderContext* rc, uintptr_t attr, int32_t row, int32_t x0, int32_t x1, T* out) {
  auto* im = reinterpret_cast<PM_DLImageEntry*>(attr);
  auto* b = static_cast<RND_BandImage*>(im->bandImage);
  if (b == nullptr || im->sourceWidth == 0) return RND_Error(RND_MODULE, 2400);
  int32_t source = 0;
  const T* src = reinterpret_cast<const T*>(SourceRow(b, im, row, &source));
  NoteRow(rc, b, im, row, x0, x1, source);
  const int32_t sw = im->sourceWidth;
  const int32_t left = im->x;
  if (sw == im->width) {
    // The part of the span over the image is one copy; the pixels beyond
    // either edge repeat the edge's pixel.
    int32_t x = x0;
    for (; x <= x1 && x < left; ++x) out[x] = src[0];
    const int32_t inside = std::min(x1, left + sw - 1);
    if (x <= inside) {
      std::memcpy(out + x, src + (x - left), static_cast<size_t>(inside - x + 1) * sizeof(T));
      x = inside + 1;
    }
    for (; x <= x1; ++x) out[x] = src[sw - 1];
    return 0;
  }
  // A row that repeats the last one's source row over the same span is
  // the same pixels; only rows scaled up vertically come again.
  RND_ImageRowCache& cache = rc->imageRows;
  const size_t bytes = static_cast<size_t>(x1 - x0 + 1) * sizeof(T);
  if (cache.valid && cache.image == im && cache.source == source && cache.rows == b->rows &&
      cache.firstRow == b->firstRow && cache.x0 == x0 && cache.x1 == x1 &&
      cache.size == static_cast<int32_t>(sizeof(T)) && cache.tag == b->tag &&
      cache.identity == b->identity && cache.x == im->x && cache.y == im->y &&
      cache.width == im->width && cache.height == im->height && cache.sourceWidth == im->sourceWidth &&
      cache.sourceHeight == im->sourceHeight) {
    std::memcpy(out + x0, cache.pixels, bytes);
    return 0;
  }
  const bool keep = b->verticalScale < 1.0 && x1 >= x0 && x1 - x0 < rc->capacityX;
  ScaledRow(b, im, x0, x1, src, out);
  if (keep) {
    std::memcpy(cache.pixels, out + x0, bytes);
    cache = RND_ImageRowCache{im, b->rows, cache.pixels, b->firstRow, source, x0, x1,
                              static_cast<int32_t>(sizeof(T)), b->tag, b->identity, 1,
                              im->x, im->y, im->width, im->height, im->sourceWidth,
                              im->sourceHeight};
  }
  return 0;
}

// Tile of a pattern at (row, x): the tile row and the starting column.
const uint8_t* TileRow(const RND_RenderContext* rc, const PM_DLPatternEntry* p, int32_t row,
                       int32_t x0, int32_t* column, int32_t pixelBytes) {
  const int32_t w = p->width, h = p->height;
  int32_t ty = (row - static_cast<int16_t>(p->yOrigin)) % h;
  if (ty < 0) ty += h;
  int32_t tx = (x0 - static_cast<int16_t>(p->xOrigin)) % w;
  if (tx < 0) tx += w;
  *column = tx;
  return PM_PtrOf<uint8_t>(rc->services, p->data) + static_cast<size_t>(ty) * w * pixelBytes;
}

template <typename T>
void PatternRow(const RND_RenderContext* rc, const PM_DLPatternEntry* p, int32_t row, int32_t x0,
                int32_t x1, T* out) {
  if (p->width == 0 || p->height == 0) return;
  const int32_t w = p->width;
  int32_t c = 0;
  if (p->patternKind == PM_PATTERN_TILE) {
    const uint8_t* line = TileRow(rc, p, row, x0, &c, 4);
    for (int32_t x = x0; x <= x1; ++x) {
      uint32_t v;
      std::memcpy(&v, line + 4 * c, 4);
      out[x] = static_cast<T>(v);
      if (++c == w) c = 0;
    }
    return;
  }
  const uint8_t* line = TileRow(rc, p, row, x0, &c, 1);
  const T fg = static_cast<T>(PatternColour(p->colour1));
  const T bg = static_cast<T>(PatternColour(p->colour2));
  const bool two = p->patternKind == PM_PATTERN_TWO_COLOUR;
  for (int32_t x = x0; x <= x1; ++x) {
    if (line[c] == 0xFF) {
      out[x] = fg;
    } else if (two) {
      out[x] = bg;
    }
    if (++c == w) c = 0;
  }
}

// The result of a raster operation takes the object's tag where it changed
// the line (or, for an exclusive or, toggles it; for an and, tag 0 where the
// result is the source).
void TagUpdate(RND_RenderContext* rc, const uint32_t* line, int32_t x0, int32_t x1, int32_t tag,
               uint32_t code, bool withPattern, const uint32_t* source, uint32_t constant,
               bool constantSource) {
  uint32_t* d = rc->ropSaved;
  for (int32_t x = x0; x <= x1; ++x) d[x] &= rc->pixelMask;
  if (tag < 0) return;
  enum { kFill, kToggle, kAndSource } mode = kFill;
  if (!rc->partialPage && !withPattern) {
    if (code == RND_ROP_XOR) mode = kToggle;
    if (code == RND_ROP_AND) mode = kAndSource;
  }
  int32_t x = x0;
  while (x <= x1) {
    auto hit = [&](int32_t i) {
      if (mode == kAndSource) return d[i] == (constantSource ? constant : source[i]);
      return d[i] != line[i];
    };
    if (!hit(x)) {
      ++x;
      continue;
    }
    int32_t end = x;
    while (end < x1 && hit(end + 1)) ++end;
    if (mode == kToggle) {
      RND_TagToggle(rc, x, end, tag);
    } else {
      RND_TagFill(rc, x, end, mode == kAndSource ? 0 : tag);
    }
    x = end + 1;
  }
}

void CopyBack(RND_RenderContext* rc, uint32_t* line, int32_t x0, int32_t x1) {
  std::memcpy(line + x0, rc->ropSaved + x0, sizeof(uint32_t) * static_cast<size_t>(x1 - x0 + 1));
}

void Save(RND_RenderContext* rc, const uint32_t* line, int32_t x0, int32_t x1) {
  std::memcpy(rc->ropSaved + x0, line + x0, sizeof(uint32_t) * static_cast<size_t>(x1 - x0 + 1));
}

uint32_t* Words(uint8_t* pixels) { return reinterpret_cast<uint32_t*>(pixels); }

}  // namespace

int RND_FillPlain(RND_RenderContext* rc, uintptr_t attr, int32_t, int32_t x0, int32_t x1,
                  uint8_t* pixels, int32_t tag) {
  uint32_t* out = Words(pixels);
  const uint32_t c = Colour(attr);
  for (int32_t x = x0; x <= x1; ++x) out[x] = c;
  RND_TagFill(rc, x0, x1, tag);
  return 0;
}

int RND_FillMasked(RND_RenderContext* rc, uintptr_t attr, int32_t, int32_t x0, int32_t x1,
                   uint8_t* pixels, int32_t tag) {
  uint32_t* out = Words(pixels);
  const uint32_t c = Colour(attr) & rc->currentMask;
  for (int32_t x = x0; x <= x1; ++x) out[x] = c;
  RND_TagFill(rc, x0, x1, tag);
  return 0;
}

int RND_FillByte(RND_RenderContext* rc, uintptr_t attr, int32_t, int32_t x0, int32_t x1,
                 uint8_t* pixels, int32_t tag) {
  std::memset(pixels + x0, static_cast<uint8_t>(Colour(attr)), static_cast<size_t>(x1 - x0 + 1));
  RND_TagFill(rc, x0, x1, tag);
  return 0;
}

int RND_FillRop(RND_RenderContext* rc, uintptr_t attr, int32_t row, int32_t x0, int32_t x1,
                uint8_t* pixels, int32_t tag) {
  const uint32_t c = Colour(attr);
  const uint32_t code = c >> 24;
  if (code == RND_ROP_COPY) return RND_FillPlain(rc, c & 0x00FFFFFF, row, x0, x1, pixels, tag);
  uint32_t* line = Words(pixels);
  Save(rc, line, x0, x1);
  const uint32_t s = c & 0x00FFFFFF;
  RND_Rop2WordsConst(x1 - x0 + 1, rc->ropSaved + x0, s, code);
  TagUpdate(rc, line, x0, x1, tag, code, false, nullptr, s, true);
  CopyBack(rc, line, x0, x1);
  return 0;
}

int RND_Image4(RND_RenderContext* rc, uintptr_t attr, int32_t row, int32_t x0, int32_t x1,
               uint8_t* pixels, int32_t tag) {
  if (ImageRow(rc, attr, row, x0, x1, Words(pixels)) != 0) return 1;
  RND_TagFill(rc, x0, x1, tag);
  return 0;
}

int RND_Image1(RND_RenderContext* rc, uintptr_t attr, int32_t row, int32_t x0, int32_t x1,
               uint8_t* pixels, int32_t tag) {
  if (ImageRow(rc, attr, row, x0, x1, pixels) != 0) return 1;
  RND_TagFill(rc, x0, x1, tag);
  return 0;
}

int RND_ImageRop(RND_RenderContext* rc, uintptr_t attr, int32_t row, int32_t x0, int32_t x1,
                 uint8_t* pixels, int32_t tag) {
  auto* im = reinterpret_cast<PM_DLImageEntry*>(attr);
  const auto* pattern = PM_PtrOf<PM_DLPatternEntry>(rc->services, im->pattern);
  const uint32_t code = im->rop;
  if (pattern == nullptr && code == RND_ROP_COPY) return RND_Image4(rc, attr, row, x0, x1, pixels, tag);
  uint32_t* line = Words(pixels);
  Save(rc, line, x0, x1);
  if (ImageRow(rc, attr, row, x0, x1, rc->ropSource) != 0) return 1;
  const int32_t n = x1 - x0 + 1;
  if (pattern == nullptr) {
    RND_Rop2Words(n, rc->ropSaved + x0, rc->ropSource + x0, code);
  } else {
    // Pixels a mask pattern leaves alone read as all ones.
    std::memset(rc->ropPattern + x0, 0xFF, sizeof(uint32_t) * static_cast<size_t>(n));
    PatternRow(rc, pattern, row, x0, x1, rc->ropPattern);
    RND_Rop3Words(n, rc->ropSaved + x0, rc->ropSource + x0, rc->ropPattern + x0, code);
  }
  TagUpdate(rc, line, x0, x1, tag, code, pattern != nullptr, rc->ropSource, 0, false);
  CopyBack(rc, line, x0, x1);
  return 0;
}

int RND_Pattern4(RND_RenderContext* rc, uintptr_t attr, int32_t row, int32_t x0, int32_t x1,
                 uint8_t* pixels, int32_t tag) {
  PatternRow(rc, reinterpret_cast<const PM_DLPatternEntry*>(attr), row, x0, x1, Words(pixels));
  RND_TagFill(rc, x0, x1, tag);
  return 0;
}

int RND_Pattern1(RND_RenderContext* rc, uintptr_t attr, int32_t row, int32_t x0, int32_t x1,
                 uint8_t* pixels, int32_t tag) {
  PatternRow(rc, reinterpret_cast<const PM_DLPatternEntry*>(attr), row, x0, x1, pixels);
  RND_TagFill(rc, x0, x1, tag);
  return 0;
}

int RND_PatternRop(RND_RenderContext* rc, uintptr_t attr, int32_t row, int32_t x0, int32_t x1,
                   uint8_t* pixels, int32_t tag) {
  const auto* p = reinterpret_cast<const PM_DLPatternEntry*>(attr);
  const uint32_t code = p->rop;
  if (code == RND_ROP_COPY) return RND_Pattern4(rc, attr, row, x0, x1, pixels, tag);
  uint32_t* line = Words(pixels);
  Save(rc, line, x0, x1);
  if (p->width != 0 && p->height != 0) {
    if (p->patternKind == PM_PATTERN_MASK) {
      int32_t c = 0;
      const uint8_t* tile = TileRow(rc, p, row, x0, &c, 1);
      const uint32_t fg = PatternColour(p->colour1);
      int32_t x = x0;
      while (x <= x1) {
        const bool on = tile[c] == 0xFF;
        int32_t end = x;
        int32_t cc = c;
        while (end < x1) {
          const int32_t nc = cc + 1 == p->width ? 0 : cc + 1;
          if ((tile[nc] == 0xFF) != on) break;
          cc = nc;
          ++end;
        }
        if (on) RND_Rop2WordsConst(end - x + 1, rc->ropSaved + x, fg, code);
        c = cc + 1 == p->width ? 0 : cc + 1;
        x = end + 1;
      }
    } else {
      std::memset(rc->ropSource + x0, 0, sizeof(uint32_t) * static_cast<size_t>(x1 - x0 + 1));
      PatternRow(rc, p, row, x0, x1, rc->ropSource);
      RND_Rop2Words(x1 - x0 + 1, rc->ropSaved + x0, rc->ropSource + x0, code);
    }
  }
  TagUpdate(rc, line, x0, x1, tag, code, true, rc->ropSource, 0, false);
  CopyBack(rc, line, x0, x1);
  return 0;
}
