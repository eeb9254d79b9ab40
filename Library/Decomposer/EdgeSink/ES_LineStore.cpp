// Line store and span-line helpers.
#include "Library/Decomposer/EdgeSink/ES_LineStore.h"

#include <cassert>
#include <cstring>
#include <limits>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "rast/sys/ES_Sys.h"

namespace {

// Spans address pixels with 16-bit positions, so no line may be wider.
constexpr int64_t kMaxStride = std::numeric_limits<int16_t>::max();

// Walks the lists of all lines made (next), not the free lists, so buffers still handed out are
// freed as well. The next pointer is read before its record goes back. The free-list heads are
// left as they were, so the store must not hand out lines afterwards; both callers free it at
// once.
void freeBuffers(ES_LineStore* store) {
  ES_Sys* sys = store->services;
  for (ES_SpanLine* l = store->spanLines; l != nullptr;) {
    ES_SpanLine* next = l->next;
    ES_Sys_Free(sys, l->spanMemory);
    ES_Sys_Free(sys, l->pixelMemory);
    ES_Sys_Free(sys, l);
    l = next;
  }
  for (ES_PixelLine* l = store->pixelLines; l != nullptr;) {
    ES_PixelLine* next = l->next;
    ES_Sys_Free(sys, l->memory);
    ES_Sys_Free(sys, l);
    l = next;
  }
  store->spanLines = nullptr;
  store->pixelLines = nullptr;
}

// Makes one span line and links it into both the list of all lines and the free list. Linking
// comes last, once both arrays exist, so freeBuffers never meets a half-built line. The span array
// has one entry for each pixel of the stride, which is enough even when every span is one pixel
// long.
bool makeSpanLine(ES_LineStore* store) {
  ES_Sys* sys = store->services;
  auto* line = static_cast<ES_SpanLine*>(ES_Sys_Alloc(sys, sizeof(ES_SpanLine)));
  if (line == nullptr) return false;
  line->spanMemory =
      static_cast<ES_Span*>(ES_Sys_Alloc(sys, sizeof(ES_Span) * static_cast<size_t>(store->stride)));
  line->pixelMemory = static_cast<uint8_t*>(
      ES_Sys_Alloc(sys, static_cast<size_t>(store->stride) * static_cast<size_t>(store->bytesPerPixel)));
  if (line->spanMemory == nullptr || line->pixelMemory == nullptr) {
    ES_Sys_Free(sys, line->spanMemory);
    ES_Sys_Free(sys, line->pixelMemory);
    ES_Sys_Free(sys, line);
    return false;
  }
  line->spans = line->spanMemory;
  line->pixels = line->pixelMemory;
  line->spanCount = 0;
  line->imageKind = ES_LINE_SOLID;
  line->rowsCurrent = 0;
  line->spansSound = 0;
  line->next = store->spanLines;
  store->spanLines = line;
  line->nextFree = store->freeSpanLines;
  store->freeSpanLines = line;
  store->spanLinesMade++;
  return true;
}

bool makePixelLine(ES_LineStore* store) {
  ES_Sys* sys = store->services;
  auto* line = static_cast<ES_PixelLine*>(ES_Sys_Alloc(sys, sizeof(ES_PixelLine)));
  if (line == nullptr) return false;
  // The same allocation serves both layouts: stride times bytesPerPixel bytes hold either one
  // interleaved row or bytesPerPixel planes of stride bytes each. Which it is gets settled at each
  // hand-out.
  line->memory = static_cast<uint8_t*>(
      ES_Sys_Alloc(sys, static_cast<size_t>(store->stride) * static_cast<size_t>(store->bytesPerPixel)));
  if (line->memory == nullptr) {
    ES_Sys_Free(sys, line);
    return false;
  }
  for (uint8_t*& p : line->planes) p = nullptr;
  line->layout = ES_LAYOUT_INTERLEAVED;
  line->next = store->pixelLines;
  store->pixelLines = line;
  line->nextFree = store->freePixelLines;
  store->freePixelLines = line;
  store->pixelLinesMade++;
  return true;
}

bool validPixelSize(int32_t bpp) { return bpp == 1 || bpp == 3 || bpp == 4; }

// x1 is the last pixel of the span, not one past it, so x0 = 4 and x1 = 9 give 6 pixels. Callers
// turn the result into a size_t, so a span with x1 below x0 - 1 must not reach them.
int32_t spanLength(const ES_Span& s) { return s.x1 - s.x0 + 1; }

void fillSolid(uint8_t* p, const uint8_t* colour, int32_t count, int32_t bpp) {
  if (bpp == 1) {
    std::memset(p, colour[0], static_cast<size_t>(count));
    return;
  }
  for (int32_t i = 0; i < count; ++i, p += bpp) std::memcpy(p, colour, static_cast<size_t>(bpp));
}

// Channel lists: which colour component each byte of a pixel holds.
constexpr int32_t kPad = -10;
// kPad and kNone differ from each other and from every component number, so when two lists are
// compared a trailing spare byte never matches a leading one.
constexpr int32_t kNone = -11;
// Rows 0 and 1 are the two colour orders with the spare byte last, rows 2 and 3 the same orders
// with it first. Pad position 1 with order 1 picks row 3, {kNone, 2, 1, 0}.
constexpr int32_t kRgbLists[4][4] = {
    {0, 1, 2, kPad}, {2, 1, 0, kPad}, {kNone, 0, 1, 2}, {kNone, 2, 1, 0}};
constexpr int32_t kKcmyLists[3][4] = {{0, 1, 2, 3}, {2, 1, 0, 3}, {3, 2, 1, 0}};

const int32_t* channelList(const int32_t* format) {
  int32_t type = format[ES_FMT_TYPE];
  int32_t order = format[ES_FMT_ORDER];
  if (type == ES_COLOR_RGB || type == ES_COLOR_RGB2) {
    if (order < 0 || order > 1) return nullptr;
    // Only pad position 1 puts the unused byte first; any other position
    // leaves it (if there is one) after the colour bytes.
    int32_t index = (format[ES_FMT_PAD] == 1 ? 2 : 0) + order;
    return kRgbLists[index];
  }
  if (type == ES_COLOR_KCMY) {
    if (order < 0 || order > 2) return nullptr;
    return kKcmyLists[order];
  }
  return nullptr;
}

}  // namespace

ES_LineStore* ES_LineStoreCreate(ES_Sys* services, int32_t width, int32_t height,
                                 int32_t bytesPerPixel, const ES_BufferNeeds* needs) {
  if (needs == nullptr || width < 0 || bytesPerPixel < 1 || needs->marginAlign < 1 ||
      needs->widthAlign < 1 || needs->spanLines < 0 || needs->pixelLines < 0 ||
      needs->leftMargin < 0 || needs->rightMargin < 0)
    return nullptr;

  int64_t widened = width > needs->widthAlign
                        ? int64_t{width} + width % needs->widthAlign
                        : int64_t{needs->widthAlign};
  int64_t left = needs->leftMargin > needs->marginAlign
                     ? int64_t{needs->leftMargin} + needs->leftMargin % needs->marginAlign
                     : int64_t{needs->marginAlign};
  int64_t right = needs->rightMargin + (needs->rightMargin + widened) % needs->marginAlign;
  int64_t stride = left + widened + right;
  // The parts are summed in 64 bits so that very large needs arrive at this test instead of
  // overflowing. Past it, each part is between 0 and 32767, which is why the casts to int32_t
  // below lose nothing.
  if (stride > kMaxStride) return nullptr;

  auto* store = static_cast<ES_LineStore*>(ES_Sys_Alloc(services, sizeof(ES_LineStore)));
  if (store == nullptr) return nullptr;
  store->spanLines = nullptr;
  store->freeSpanLines = nullptr;
  store->pixelLines = nullptr;
  store->freePixelLines = nullptr;
  store->services = services;
  store->width = width;
  store->height = height;
  store->bytesPerPixel = bytesPerPixel;
  store->widenedWidth = static_cast<int32_t>(widened);
  store->leftMargin = static_cast<int32_t>(left);
  store->rightMargin = static_cast<int32_t>(right);
  store->stride = static_cast<int32_t>(stride);
  store->spanLinesMade = 0;
  store->pixelLinesMade = 0;

  // Every handed-out buffer must have both its arrays, so a failure of any of
  // them fails the store (and nothing taken stays behind in the pool).
  bool ok = true;
  // The first failure stops both loops. Each line made so far is already in the list of all lines,
  // so freeBuffers finds it. Needs of zero lines are accepted, and the matching get function then
  // returns null from the start.
  for (int32_t i = 0; ok && i < needs->spanLines; ++i) ok = makeSpanLine(store);
  for (int32_t i = 0; ok && i < needs->pixelLines; ++i) ok = makePixelLine(store);
  if (!ok) {
    freeBuffers(store);
    ES_Sys_Free(services, store);
    return nullptr;
  }
  store->spanLinesFree = store->spanLinesMade;
  store->pixelLinesFree = store->pixelLinesMade;
  store->refCount = 1;
  return store;
}

ES_LineStore* ES_LineStoreAddRef(ES_LineStore* store) {
  if (store != nullptr) store->refCount++;
  return store;
}

// The last reference frees every line, including those not yet put back, so a stage must not touch
// a line after dropping its own reference unless another one is known to remain.
int ES_LineStoreRelease(ES_LineStore* store) {
  if (store == nullptr) return 0;
  if (--store->refCount > 0) return 1;
  freeBuffers(store);
  ES_Sys_Free(store->services, store);
  return 0;
}

ES_SpanLine* ES_LineStoreGetSpanLine(ES_LineStore* store) {
  if (store == nullptr || store->spanLinesFree == 0 || store->freeSpanLines == nullptr) return nullptr;
  ES_SpanLine* line = store->freeSpanLines;
  store->freeSpanLines = line->nextFree;
  store->spanLinesFree--;
  line->nextFree = nullptr;
  // The working pointers start leftMargin entries into their arrays, so column 0 has room before
  // it and small negative columns still fall inside the allocation. They are set afresh at each
  // hand-out, because a previous user may have moved them; the contents of spans and pixels are
  // not cleared.
  line->spans = line->spanMemory + store->leftMargin;
  line->pixels = line->pixelMemory + static_cast<size_t>(store->leftMargin) * store->bytesPerPixel;
  line->spanCount = 0;
  line->imageKind = ES_LINE_SOLID;
  line->rowsCurrent = 0;
  line->spansSound = 0;
  return line;
}

// The line must come from this store and be put back once per hand-out. After a second put in a
// row its nextFree would point to itself, and the next two gets would return the same buffer.
void ES_LineStorePutSpanLine(ES_LineStore* store, ES_SpanLine* line) {
  if (store == nullptr || line == nullptr) return;
  line->nextFree = store->freeSpanLines;
  store->freeSpanLines = line;
  store->spanLinesFree++;
}

ES_PixelLine* ES_LineStoreGetPixelLine(ES_LineStore* store, int32_t layout) {
  if (store == nullptr || (layout != ES_LAYOUT_INTERLEAVED && layout != ES_LAYOUT_PLANAR) ||
      store->pixelLinesFree == 0 || store->freePixelLines == nullptr)
    return nullptr;
  ES_PixelLine* line = store->freePixelLines;
  store->freePixelLines = line->nextFree;
  store->pixelLinesFree--;
  line->nextFree = nullptr;
  for (uint8_t*& p : line->planes) p = nullptr;
  if (layout == ES_LAYOUT_INTERLEAVED) {
    line->planes[0] = line->memory + static_cast<size_t>(store->leftMargin) * store->bytesPerPixel;
  } else {
    // Planes lie one stride apart, each with its own left margin. With a stride of 100, a left
    // margin of 16 and 4 bytes per pixel, they start at bytes 16, 116, 216 and 316 of the 400.
    // Plane pointers beyond the pixel size stay null.
    line->planes[0] = line->memory + store->leftMargin;
    int32_t planes = store->bytesPerPixel < 4 ? store->bytesPerPixel : 4;
    for (int32_t i = 1; i < planes; ++i) line->planes[i] = line->planes[i - 1] + store->stride;
  }
  line->layout = layout;
  return line;
}

void ES_LineStorePutPixelLine(ES_LineStore* store, ES_PixelLine* line) {
  if (store == nullptr || line == nullptr) return;
  line->nextFree = store->freePixelLines;
  store->freePixelLines = line;
  store->pixelLinesFree++;
}

bool ES_CopySpans(const ES_SpanLine* source, ES_SpanLine* destination, int32_t bytesPerPixel, ES_Sys* services) {
  // The lines' fields are held apart: each span stored may alias anything,
  // and every span would read them again (an office line has fifty spans).
  const ES_Span* const from = source->spans;
  ES_Span* const to = destination->spans;
  uint8_t* const pixels = destination->pixels;
  const int32_t count = source->spanCount;
  bool ordered = true;
  // Starting at -1 lets a first span at column 0 pass. The test only asks that a span starts after
  // the previous end, so 0-4 followed by 8-9 counts as ordered despite the gap; ES_SpansCover is
  // the stricter check.
  int32_t previousX1 = -1;
  for (int32_t i = 0; i < count; ++i) {
    const ES_Span& s = from[i];
    ES_CopySpanRecord(s, to[i], pixels, bytesPerPixel);
    if (s.x0 <= previousX1) {
      ordered = false;
      if (s.x0 != 0) ES_LogMessage(services, "%s", "err\n");
    }
    previousX1 = s.x1;
  }
  // Only the count and kind follow the spans. rowsCurrent and spansSound keep the destination's
  // own values, so a copy does not inherit its source's vouching.
  destination->spanCount = count;
  destination->imageKind = source->imageKind;
  return ordered;
}

// One test after the walk, not a branch a span, as the answer is nearly
// always yes: the coder and the filters ask it of every line (an office
// line has fifty spans), four spans a step where there are vectors.
bool ES_SpansCover(const ES_Span* d, int32_t n, int32_t width, uint64_t* heads) {
  int32_t i = 0;
  // An end of -1 forces the first span to start at column 0. It also means that no spans at all
  // cover a line only when the width is 0.
  int32_t end = -1;
  bool bad = false;
  uint64_t or4 = 0;
#ifdef __SSE2__
  if (n >= 4) {
    // Each step takes four spans' second words, their columns: x0 and x1
    // of span k at 16-bit lanes 2k and 2k + 1.  Shifted up one lane, each
    // x0's lane meets the end of the span before (the step before's last x1
    // carried in at lane 0) and each x1's lane its own x0.  An end of 32767
    // plus one wraps to the next start of -32768, which the test of the
    // lane below (no greater than the lane above) then refuses.
    const __m128i one = _mm_set1_epi16(1);
    __m128i carry = _mm_cvtsi32_si128(0xFFFF);
    __m128i follow = _mm_set1_epi32(-1), reversed = _mm_setzero_si128();
    __m128i flags = reversed;
    for (; i + 4 <= n; i += 4) {
      const __m128i* v = reinterpret_cast<const __m128i*>(d + i);
      const __m128i a = _mm_unpacklo_epi32(_mm_loadu_si128(v), _mm_loadu_si128(v + 1));
      const __m128i b = _mm_unpacklo_epi32(_mm_loadu_si128(v + 2), _mm_loadu_si128(v + 3));
      const __m128i x = _mm_unpackhi_epi64(a, b);
      // For spans 0-4, 5-5, 6-9 and 10-12, x holds 0 4 5 5 6 9 10 12 and before holds -1 0 4 5 5 6
      // 9 10. Adding one to before matches x in the even lanes, so each span follows on, and no
      // lane of before exceeds x, so no span is reversed.
      const __m128i before = _mm_or_si128(_mm_slli_si128(x, 2), carry);
      follow = _mm_and_si128(follow, _mm_cmpeq_epi16(_mm_add_epi16(before, one), x));
      reversed = _mm_or_si128(reversed, _mm_cmpgt_epi16(before, x));
      flags = _mm_or_si128(flags, _mm_unpacklo_epi64(a, b));
      // Moves the last x1 down to lane 0 and clears the other lanes, so that the next step can OR
      // it into the gap its own shift leaves.
      carry = _mm_srli_si128(x, 14);
    }
    // x0 lanes must follow on, and no lane may be greater than the one above.
    bad = (_mm_movemask_epi8(follow) & 0x3333) != 0x3333 || _mm_movemask_epi8(reversed) != 0;
    // The cast restores the sign of the 16-bit column, so the scalar loop goes on from the same
    // end value it would have reached by itself.
    end = static_cast<int16_t>(_mm_cvtsi128_si32(carry));
    flags = _mm_or_si128(flags, _mm_srli_si128(flags, 8));
    flags = _mm_or_si128(flags, _mm_srli_si128(flags, 4));
    or4 = static_cast<uint32_t>(_mm_cvtsi128_si32(flags));
  }
#endif
  uint64_t h = or4;
  // Takes the one to three spans left after the vector steps, or all of them without vectors. Here
  // the whole 8-byte head is ORed, columns included, while the vector steps add only the first
  // four bytes; the column bits in *heads therefore mean nothing.
  for (; i < n; ++i) {
    uint64_t head;
    std::memcpy(&head, &d[i], 8);
    const int32_t x0 = d[i].x0, x1 = d[i].x1;
    bad |= (x0 != end + 1) | (x1 < x0);
    end = x1;
    h |= head;
  }
  *heads = h;
  return !bad && end == width - 1;
}

bool ES_SpansCoverLine(const ES_SpanLine* line, int32_t width) {
  uint64_t heads;
  // A filter's answer with the row written asks so of every line; builds
  // with checks walk a vouched line anyway.
  if (ES_LineVouched(line, width)) {
    // The walk runs only where assert is active. In other builds a vouched line costs just the
    // look at its last span.
    assert(ES_SpansCover(line->spans, line->spanCount, width, &heads));
    return true;
  }
  return ES_SpansCover(line->spans, line->spanCount, width, &heads);
}

int ES_CopySpanLine(const ES_SpanLine* source, ES_SpanLine* destination, int32_t bytesPerPixel,
                    ES_Sys* services) {
  ES_CopySpans(source, destination, bytesPerPixel, services);
  if (source->imageKind != ES_LINE_SOLID && source->spanCount > 0) {
    // Pixels are copied in one run from column 0 to the end of the last span, including the bytes
    // beneath solid spans: a last x1 of 99 at 3 bytes per pixel copies 300 bytes. The last span
    // must therefore be the one reaching furthest right. Lines of solid kind skip this, so pixels
    // already rendered for them are not carried over.
    int32_t end = source->spans[source->spanCount - 1].x1 + 1;
    if (end > 0)
      std::memcpy(destination->pixels, source->pixels,
                  static_cast<size_t>(bytesPerPixel) * static_cast<size_t>(end));
  }
  return 0;
}

int ES_SpanLineToPixels(ES_SpanLine* line, int32_t bytesPerPixel) {
  if (!validPixelSize(bytesPerPixel)) return 1;
  for (int32_t i = 0; i < line->spanCount; ++i) {
    const ES_Span& s = line->spans[i];
    // An image span's pixels already stand in the line's buffer at their own columns, so only
    // solid spans need writing.
    if (s.flags & ES_SPAN_IMAGE) continue;
    fillSolid(line->pixels + int64_t{s.x0} * bytesPerPixel, s.color, spanLength(s), bytesPerPixel);
  }
  return 0;
}

// Needs one plane pointer for each byte of the pixel. Image spans are split byte by byte from the
// pixel buffer, while solid spans go straight from their colour to the planes, so
// ES_SpanLineToPixels need not run first.
int ES_SpanLineToPlanes(const ES_SpanLine* line, uint8_t* const* planes, int32_t bytesPerPixel) {
  if (!validPixelSize(bytesPerPixel)) return 1;
  for (int32_t i = 0; i < line->spanCount; ++i) {
    const ES_Span& s = line->spans[i];
    int32_t n = spanLength(s);
    if (s.flags & ES_SPAN_IMAGE) {
      const uint8_t* p = line->pixels + int64_t{s.x0} * bytesPerPixel;
      if (bytesPerPixel == 1) {
        std::memcpy(planes[0] + s.x0, p, static_cast<size_t>(n));
      } else {
        for (int32_t x = 0; x < n; ++x, p += bytesPerPixel)
          for (int32_t c = 0; c < bytesPerPixel; ++c) planes[c][s.x0 + x] = p[c];
      }
    } else {
      for (int32_t c = 0; c < bytesPerPixel; ++c)
        std::memset(planes[c] + s.x0, s.color[c], static_cast<size_t>(n));
    }
  }
  return 0;
}

// Expects 4-byte pixels, with span colours already in the target byte order, since bytes 1 to 3 or
// 0 to 2 are taken from the same positions in color. Image spans change only in their pad byte;
// solid spans are written out whole, so they need no earlier fill.
int ES_SpanLineSetTagChannel(ES_SpanLine* line, const int32_t* pixelFormat, const uint8_t* tagValues) {
  int32_t type = pixelFormat[ES_FMT_TYPE];
  int32_t pad = pixelFormat[ES_FMT_PAD];
  if ((type != ES_COLOR_RGB && type != ES_COLOR_RGB2) || pad == 0) return -1;
  const bool padFirst = pad == 1;
  for (int32_t i = 0; i < line->spanCount; ++i) {
    const ES_Span& s = line->spans[i];
    uint8_t tag = tagValues[s.flags & ES_SPAN_TAG_MASK];
    uint8_t* p = line->pixels + int64_t{s.x0} * 4;
    int32_t n = spanLength(s);
    if (s.flags & ES_SPAN_IMAGE) {
      for (int32_t x = 0; x < n; ++x, p += 4) p[padFirst ? 0 : 3] = tag;
    } else {
      uint8_t pixel[4];
      if (padFirst) {
        pixel[0] = tag;
        pixel[1] = s.color[1];
        pixel[2] = s.color[2];
        pixel[3] = s.color[3];
      } else {
        pixel[0] = s.color[0];
        pixel[1] = s.color[1];
        pixel[2] = s.color[2];
        pixel[3] = tag;
      }
      fillSolid(p, pixel, n, 4);
    }
  }
  return 0;
}

int ES_SpanLineMapChannels(ES_SpanLine* line, int32_t sourceBytes, int32_t targetBytes,
                           const int32_t* map, int32_t invert) {
  auto pick = [map](const uint8_t* src, int32_t i) -> uint8_t { return map[i] < 0 ? 0 : src[map[i]]; };

  if (targetBytes == 1) {
    if (sourceBytes != 1) return 1;
    // Inversion applies only to one-byte pixels; the wider cases below ignore the flag. Without it
    // there is nothing to remap, and the map itself is not read in this case.
    if (!invert) return 0;
    for (int32_t i = 0; i < line->spanCount; ++i) {
      ES_Span& s = line->spans[i];
      if (s.flags & ES_SPAN_IMAGE) {
        uint8_t* p = line->pixels + s.x0;
        for (int32_t x = 0; x < spanLength(s); ++x) p[x] = static_cast<uint8_t>(255 - p[x]);
      } else {
        s.color[0] = static_cast<uint8_t>(255 - s.color[0]);
      }
    }
    return 0;
  }

  if (targetBytes != 3 && targetBytes != 4) return 1;
  if (targetBytes == 3 && sourceBytes < 3) return 1;
  if (targetBytes == 4 && sourceBytes != 1 && sourceBytes != 3 && sourceBytes != 4) return 1;
  // A map that names a byte beyond the source pixel would read past it.
  for (int32_t i = 0; i < targetBytes; ++i)
    if (map[i] >= sourceBytes || (map[i] >= 4)) return 1;

  const bool backwards = targetBytes > sourceBytes;
  const int32_t count = line->spanCount;
  for (int32_t k = 0; k < count; ++k) {
    // Widening runs from the last span and pixel backwards so that the wider
    // pixels never overwrite source pixels not yet read.
    ES_Span& s = line->spans[backwards ? count - 1 - k : k];
    if (!(s.flags & ES_SPAN_IMAGE)) {
      // The old colour is copied first, because the map may name a byte that has already been
      // overwritten. Swapping bytes 0 and 2 in place would otherwise lose one of them.
      uint8_t c[4] = {s.color[0], s.color[1], s.color[2], s.color[3]};
      for (int32_t i = 0; i < 4; ++i) s.color[i] = i < targetBytes ? pick(c, i) : 0;
      continue;
    }
    const int32_t n = spanLength(s);
    for (int32_t j = 0; j < n; ++j) {
      int32_t x = s.x0 + (backwards ? n - 1 - j : j);
      const uint8_t* src = line->pixels + int64_t{x} * sourceBytes;
      // Source and target of one pixel can overlap, as they do at column 0, so the pixel is read
      // whole before any byte is written. Going from 3 to 4 bytes, pixel 5 is read from bytes
      // 15-17 and written to 20-23, which held parts of pixels 6 and 7, already done.
      uint8_t tmp[4] = {0, 0, 0, 0};
      std::memcpy(tmp, src, static_cast<size_t>(sourceBytes < 4 ? sourceBytes : 4));
      uint8_t* dst = line->pixels + int64_t{x} * targetBytes;
      for (int32_t i = 0; i < targetBytes; ++i) dst[i] = pick(tmp, i);
    }
    // The span's byte offset grows or shrinks with the pixel size, so its pointer has to be aimed
    // again.
    s.pixels = line->pixels + int64_t{s.x0} * targetBytes;
  }
  return 0;
}

int ES_MakeChannelMap(const int32_t* formatA, const int32_t* formatB, int32_t* map) {
  if (formatA[ES_FMT_TYPE] != formatB[ES_FMT_TYPE]) return -1;
  int32_t type = formatA[ES_FMT_TYPE];
  if (type == ES_COLOR_GRAY || type == ES_COLOR_BLACK) {
    map[0] = 0;
    map[1] = map[2] = map[3] = ES_MAP_NONE;
    return 0;
  }
  const int32_t* listA = channelList(formatA);
  const int32_t* listB = channelList(formatB);
  int32_t channelsA = formatA[ES_FMT_CHANNELS];
  int32_t channelsB = formatB[ES_FMT_CHANNELS];
  if (listA == nullptr || listB == nullptr || channelsA < 1 || channelsA > 4 || channelsB < 1 ||
      channelsB > 4)
    return -1;
  // Only the first channelsA entries of A's list are searched. From a 3-byte format of order 0 to
  // a 4-byte one of order 1 with the pad first, the lists {0, 1, 2} and {kNone, 2, 1, 0} give the
  // map {-2, 2, 1, 0}, and ES_SpanLineMapChannels then writes 0 into the pad byte.
  for (int32_t i = 0; i < channelsB; ++i) {
    map[i] = ES_MAP_MISSING;
    for (int32_t j = 0; j < channelsA; ++j) {
      if (listA[j] == listB[i]) {
        map[i] = j;
        break;
      }
    }
  }
  if (channelsB == 3) map[3] = ES_MAP_UNUSED;
  return 0;
}

int ES_PixelsToPlanes(const uint8_t* pixelLine, uint8_t* const* planes, int32_t width, int32_t channels) {
  if (channels == 1) {
    std::memcpy(planes[0], pixelLine, static_cast<size_t>(width));
    return 0;
  }
  if (channels != 3 && channels != 4) return 1;
  for (int32_t x = 0; x < width; ++x)
    for (int32_t c = 0; c < channels; ++c) planes[c][x] = pixelLine[int64_t{x} * channels + c];
  return 0;
}

int ES_PlanesToPixels(const uint8_t* const* planes, uint8_t* pixelLine, int32_t sampleBits,
                      int32_t width, int32_t channels) {
  if (channels != 1 && channels != 3 && channels != 4) return 1;
  if (sampleBits == 8) {
    if (channels == 1) {
      std::memcpy(pixelLine, planes[0], static_cast<size_t>(width));
      return 0;
    }
    for (int32_t x = 0; x < width; ++x)
      for (int32_t c = 0; c < channels; ++c) pixelLine[int64_t{x} * channels + c] = planes[c][x];
    return 0;
  }
  if (sampleBits != 1) return 1;
  // One byte of each plane holds 8 pixels; the width is taken in whole bytes.
  const int32_t length = (width + 7) / 8;
  if (channels == 1) {
    std::memcpy(pixelLine, planes[0], static_cast<size_t>(length));
    return 0;
  }
  uint8_t* out = pixelLine;
  for (int32_t b = 0; b < length; ++b) {
    // Gather the 8 pixels of this byte, channels bits each, most significant first.
    uint32_t bits = 0;
    // At most 8 pixels of 4 channels are gathered, which just fills the 32 bits. With 3 channels
    // and plane bytes FF, 00, 00 the result is the bit pattern 100 repeated eight times, written
    // out as 92 49 24.
    for (int32_t bit = 7; bit >= 0; --bit)
      for (int32_t c = 0; c < channels; ++c) bits = (bits << 1) | ((planes[c][b] >> bit) & 1u);
    for (int32_t k = channels - 1; k >= 0; --k) *out++ = static_cast<uint8_t>(bits >> (8 * k));
  }
  return 0;
}

int32_t ES_SpanPixelSize(int32_t colourType, int32_t channels) {
  switch (colourType) {
    case ES_COLOR_GRAY:
    case ES_COLOR_BLACK:
      return 1;
    case ES_COLOR_RGB:
    case ES_COLOR_RGB2:
      return channels;
    case ES_COLOR_KCMY:
      return 4;
    // An unknown colour type gives 0, a size that ES_SpanLineToPixels and ES_SpanLineToPlanes
    // refuse.
    default:
      return 0;
  }
}
