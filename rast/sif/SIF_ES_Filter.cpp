// The frame shared by the SIF image filters.
#include "rast/sif/SIF_ES_Filter.h"

#include <cassert>
#include <cstdint>
#include <cstring>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "Library/Decomposer/EdgeSink/ES_LineStore.h"
#include "rast/controller/DCP_Job.h"
#include "rast/sif/SIF_ES_Registry.h"
#include "rast/sys/ES_Sys.h"

namespace {

SIF_ES_Filter* Self(ES_Codec* c) { return reinterpret_cast<SIF_ES_Filter*>(c); }

}  // namespace

SIF_ES_Filter* SIF_ES_FilterFrameCreate(size_t objectSize, const ES_BufferNeeds* needs,
                                        const char* module, int point, int32_t param,
                                        int32_t inputKind, int32_t depthA, const int32_t* formatA,
                                        int32_t depthB, const int32_t* formatB, ES_Codec* next,
                                        ES_LineStore* lineStore, ES_Sys* services) {
  if (needs == nullptr || objectSize < sizeof(SIF_ES_Filter)) return nullptr;
  void* block = ES_Sys_Alloc(services, objectSize);
  if (block == nullptr) return nullptr;
  // The pool does not clear its blocks, and the filters rely on zeroed
  // counters and null page buffers until their first page.
  std::memset(block, 0, objectSize);
  auto* f = static_cast<SIF_ES_Filter*>(block);
  f->base.next = next;
  f->needs = *needs;
  f->inputKind = inputKind;
  if ((needs->inputKinds & inputKind) == 0) {
    ES_LogFatal(services, module, point);
    ES_Sys_Free(services, block);
    return nullptr;
  }
  f->depthA = depthA;
  f->depthB = depthB;
  if (formatA != nullptr) std::memcpy(f->formatA, formatA, sizeof f->formatA);
  if (formatB != nullptr) std::memcpy(f->formatB, formatB, sizeof f->formatB);
  f->pageModeFlag = ES_NO_PAGE_MODE;
  f->activeDepth = ES_NO_PAGE_MODE;
  f->activeFormat = nullptr;
  f->services = services;
  f->lineStore = lineStore;
  f->param = param;
  return f;
}

void SIF_ES_FilterFrameInitOps(SIF_ES_Filter* f,
                               int (*startPage)(ES_Codec*, int32_t, int32_t, const int32_t*),
                               int (*endPage)(ES_Codec*)) {
  ES_CodecOps& o = f->base.ops;
  o.SetPageMode = SIF_ES_FilterSetPageMode;
  o.EndPageMode = SIF_ES_FilterEndPageMode;
  o.StartPage = startPage;
  o.EndPage = endPage;
  o.GetLine = SIF_ES_FilterGetLine;
  o.GetPixelLine = SIF_ES_FilterGetPixelLine;
  o.PutLine = SIF_ES_FilterRefuseLine;
  o.PutPixelLine = SIF_ES_FilterRefusePixelLine;
  o.Destroy = SIF_ES_FilterDestroy;
}

int SIF_ES_FilterFrameStartPage(SIF_ES_Filter* f, int32_t width, int32_t height,
                                const int32_t* format, int (*putLine)(ES_Codec*, ES_SpanLine*),
                                int (*endPage)(ES_Codec*)) {
  if (f->activeFormat == nullptr) return -1;
  // The next stage's lines are the store's: a wider page would overrun them.
  if (width < 1 || height < 0 || (f->lineStore != nullptr && width > f->lineStore->width))
    return -1;
  f->base.ops.PutLine = f->inputKind == ES_KIND_SPAN ? putLine : SIF_ES_FilterRefuseLine;
  f->base.ops.PutPixelLine = SIF_ES_FilterRefusePixelLine;
  f->base.ops.EndPage = endPage;
  if (format != nullptr) std::memcpy(f->pageFormat, format, sizeof f->pageFormat);
  f->width = width;
  f->height = height;
  f->linesIn = 0;
  return 0;
}

void SIF_ES_FilterFrameClosePage(SIF_ES_Filter* f) {
  f->base.ops.PutLine = SIF_ES_FilterRefuseLine;
  f->base.ops.PutPixelLine = SIF_ES_FilterRefusePixelLine;
  if (f->pageBlock != nullptr) {
    ES_Sys_Free(f->services, f->pageBlock);
    f->pageBlock = nullptr;
  }
}

void* SIF_ES_FilterFrameTakePageBlock(SIF_ES_Filter* f, size_t bytes) {
  // A page that was never ended would otherwise keep its block for good.
  if (f->pageBlock != nullptr) {
    ES_Sys_Free(f->services, f->pageBlock);
    f->pageBlock = nullptr;
  }
  void* block = ES_Sys_Alloc(f->services, bytes);
  if (block == nullptr) return nullptr;
  std::memset(block, 0, bytes);
  f->pageBlock = block;
  return block;
}

ES_SpanLine* SIF_ES_FilterFrameOutputLine(SIF_ES_Filter* f) {
  ES_Codec* next = f->base.next;
  ES_SpanLine* out = next->ops.GetLine(next);
  if (out == nullptr) return nullptr;
  if (out->pixels == nullptr) {
    // The line is of no use without pixels, but it is the store's.
    ES_LineStorePutSpanLine(f->lineStore, out);
    return nullptr;
  }
  // Whatever the line last carried, its row is the filter's to vouch for.
  out->rowsCurrent = 0;
  return out;
}

void SIF_ES_FilterFrameGiveBack(SIF_ES_Filter* f, ES_SpanLine* line) {
  line->spanCount = 0;
  ES_LineStorePutSpanLine(f->lineStore, line);
  f->linesIn++;
}

int SIF_ES_FilterSetPageMode(ES_Codec* c, int32_t flag, void* jobRecord) {
  SIF_ES_Filter* f = Self(c);
  f->pageModeFlag = flag;
  if (flag != 0) {
    f->activeDepth = f->depthA;
    f->activeFormat = f->formatA;
  } else {
    f->activeDepth = f->depthB;
    f->activeFormat = f->formatB;
  }
  f->jobRecord = static_cast<DCP_Job*>(jobRecord);
  ES_Codec* next = f->base.next;
  return next->ops.SetPageMode(next, flag, jobRecord);
}

int SIF_ES_FilterEndPageMode(ES_Codec* c, int32_t reserved) {
  SIF_ES_Filter* f = Self(c);
  f->pageModeFlag = ES_NO_PAGE_MODE;
  f->activeDepth = ES_NO_PAGE_MODE;
  f->activeFormat = nullptr;
  ES_Codec* next = f->base.next;
  return next->ops.EndPageMode(next, reserved);
}

ES_SpanLine* SIF_ES_FilterGetLine(ES_Codec* c) {
  ES_Codec* next = c->next;
  return next->ops.GetLine(next);
}

ES_PixelLine* SIF_ES_FilterGetPixelLine(ES_Codec* c) {
  ES_Codec* next = c->next;
  return next->ops.GetPixelLine(next);
}

int SIF_ES_FilterRefuseLine(ES_Codec*, ES_SpanLine*) { return -1; }
int SIF_ES_FilterRefusePixelLine(ES_Codec*, ES_PixelLine*) { return -1; }

int SIF_ES_FilterForwardLine(ES_Codec* c, ES_SpanLine* line) {
  SIF_ES_Filter* f = Self(c);
  ES_Codec* next = f->base.next;
  const int r = next->ops.PutLine(next, line);
  f->linesIn++;
  return r;
}

int SIF_ES_FilterForwardPixelLine(ES_Codec* c, ES_PixelLine* line) {
  ES_Codec* next = c->next;
  return next->ops.PutPixelLine(next, line);
}

int SIF_ES_FilterForwardEndPage(ES_Codec* c) {
  ES_Codec* next = c->next;
  return next->ops.EndPage(next);
}

int SIF_ES_FilterDestroy(ES_Codec* c) {
  SIF_ES_Filter* f = Self(c);
  ES_Sys* services = f->services;
  if (f->pageBlock != nullptr) ES_Sys_Free(services, f->pageBlock);
  ES_Sys_Free(services, f);
  return 0;
}

int32_t SIF_ES_ContentKind(const ES_Span* spans, int32_t count) {
  // Some span is an image span when the flags ORed have the bit, every one
  // when the flags ANDed have it: two operations a span, no branch.
  uint8_t any = 0, all = ES_SPAN_IMAGE;
  for (int32_t i = 0; i < count; ++i) {
    any = static_cast<uint8_t>(any | spans[i].flags);
    all = static_cast<uint8_t>(all & spans[i].flags);
  }
  const bool image = (any & ES_SPAN_IMAGE) != 0, solid = (all & ES_SPAN_IMAGE) == 0;
  if (image && solid) return ES_LINE_MIXED;
  return image ? ES_LINE_IMAGE : ES_LINE_SOLID;
}

const uint8_t* SIF_ES_GetFilterParams(int32_t blockId, const DCP_Job* job, int32_t filterId) {
  if (job == nullptr) return nullptr;
  int32_t kind, id = blockId;
  switch (filterId) {
    case SIF_FILTER_TRAPPING:
      kind = RES_KIND_TRAPPING;
      break;
    case SIF_FILTER_EDGE:
      kind = RES_KIND_EDGE;
      break;
    case SIF_FILTER_DIGITAL:
      kind = RES_KIND_DIGITAL_FILTER;
      break;
    case SIF_FILTER_HALFTONE:
    case SIF_SCREEN_FILTER_OLD:
      if (blockId > INT32_MAX - SIF_SCREEN_ID_BASE) return nullptr;
      kind = RES_KIND_SCREEN;
      id = blockId + SIF_SCREEN_ID_BASE;
      break;
    default:
      // A block id handed back in place of a block would be taken for an
      // address by the caller.
      return nullptr;
  }
  return static_cast<const uint8_t*>(RES_FetchBuffer(&job->resources, kind, id));
}

bool SIF_ES_FilterLineFits(const ES_SpanLine* line, int32_t width) {
  const int32_t count = line->spanCount;
  if (count < 0 || count > width) return false;
  const ES_Span* const spans = line->spans;
  // Spans their maker vouches for follow one another from pixel 0, each at
  // least one pixel long: ending at the last pixel, they fit.
  if (ES_LineVouched(line, width)) {
    assert([&] {
      uint64_t heads;
      return ES_SpansCover(spans, count, width, &heads);
    }());
    return true;
  }
  int32_t i = 0;
#ifdef __SSE2__
  if (count >= 4) {
    // Four spans a step, their columns side by side as ES_SpansCover takes
    // them: x0 and x1 of span k at 16-bit lanes 2k and 2k + 1.  No column
    // may be negative or past the last pixel, and no x0 above its x1 (the
    // lane above it, shifted down to meet it).  A width past the columns'
    // range leaves 32767 the last pixel a column can name.
    const __m128i last = _mm_set1_epi16(static_cast<int16_t>(width > 32767 ? 32767 : width - 1));
    const __m128i zero = _mm_setzero_si128();
    const __m128i starts = _mm_set1_epi32(0xFFFF);  // the x0 lanes
    __m128i bad = zero;
    for (; i + 4 <= count; i += 4) {
      const __m128i x = ES_SpanColumnsFour(spans + i);
      const __m128i reversed = _mm_and_si128(_mm_cmpgt_epi16(x, _mm_srli_si128(x, 2)), starts);
      bad = _mm_or_si128(bad, _mm_or_si128(_mm_or_si128(_mm_cmpgt_epi16(zero, x),
                                                        _mm_cmpgt_epi16(x, last)),
                                           reversed));
    }
    if (_mm_movemask_epi8(bad) != 0) return false;
  }
#endif
  for (; i < count; ++i) {
    const ES_Span& s = spans[i];
    // 0 <= x0 <= x1 < width in two compares: a negative end, taken
    // unsigned, is above every width and every other end.
    const auto x0 = static_cast<uint32_t>(s.x0), x1 = static_cast<uint32_t>(s.x1);
    if (x1 >= static_cast<uint32_t>(width) || x0 > x1) return false;
  }
  return true;
}

namespace {

[[maybe_unused]] bool KeepsPromise(const ES_SpanLine* line, int32_t width, int32_t n) {
  constexpr uint8_t kKept = ES_SPAN_IMAGE | ES_SPAN_MARK | ES_SPAN_TAG_MASK;
  const ES_Span* const spans = line->spans;
  const int32_t count = line->spanCount;
  uint64_t heads;
  if (!ES_SpansCover(spans, count, width, &heads)) return false;
  bool image = false;
  for (int32_t i = 0; i < count; ++i) {
    const ES_Span& s = spans[i];
    if ((s.flags & ~kKept) != 0 || (s.spare[0] | s.spare[1] | s.spare[2]) != 0) return false;
    if (s.flags & ES_SPAN_IMAGE) {
      if (s.pixels != line->pixels + static_cast<ptrdiff_t>(s.x0) * n) return false;
      image = true;
    }
  }
  return !image || line->imageKind != ES_LINE_SOLID;
}

}  // namespace

void SIF_ES_FilterVouch(ES_SpanLine* line, bool sound, [[maybe_unused]] int32_t width, int32_t n) {
  line->spansSound = sound && n == 4 ? 1 : 0;
  assert(line->spansSound == 0 || KeepsPromise(line, width, n));
}

void SIF_ES_FillPixelsAny(uint8_t* p, const uint8_t* colour, int32_t count, int32_t n) {
  switch (n) {
    case 1:
      std::memset(p, colour[0], static_cast<size_t>(count));
      return;
    case 4: {
      // The filters fill every solid span of every line this way: paper
      // and other colours of four equal bytes as one byte fill, the rest
      // four pixels to a store.
      uint32_t word;
      std::memcpy(&word, colour, 4);
      if (count <= 0) return;
      if (word == (word & 0xFFu) * 0x01010101u) {
        std::memset(p, colour[0], static_cast<size_t>(count) * 4);
        return;
      }
      int32_t x = 0;
#ifdef __SSE2__
      if (count >= 4) {
        // Sixteen pixels a step, then four, the last four ending at the
        // fill's end over some written already.
        const __m128i four = _mm_set1_epi32(static_cast<int32_t>(word));
        uint8_t* q = p;
        uint8_t* const end = p + 4 * static_cast<ptrdiff_t>(count);
        for (; end - q >= 64; q += 64) {
          _mm_storeu_si128(reinterpret_cast<__m128i*>(q), four);
          _mm_storeu_si128(reinterpret_cast<__m128i*>(q + 16), four);
          _mm_storeu_si128(reinterpret_cast<__m128i*>(q + 32), four);
          _mm_storeu_si128(reinterpret_cast<__m128i*>(q + 48), four);
        }
        for (; end - q >= 16; q += 16) _mm_storeu_si128(reinterpret_cast<__m128i*>(q), four);
        if (q < end) _mm_storeu_si128(reinterpret_cast<__m128i*>(end - 16), four);
        return;
      }
#endif
      for (; x < count; ++x) std::memcpy(p + 4 * static_cast<ptrdiff_t>(x), &word, 4);
      return;
    }
    default:
      for (int32_t x = 0; x < count; ++x)
        for (int32_t c = 0; c < n; ++c) p[static_cast<ptrdiff_t>(x) * n + c] = colour[c];
  }
}

bool SIF_ES_CopyLineForFill(const ES_SpanLine* source, ES_SpanLine* destination, int32_t n,
                            ES_Sys* services) {
  const int32_t count = source->spanCount;
  destination->spansSound = source->spansSound;
  if (source->imageKind == ES_LINE_SOLID || count <= 0)
    return ES_CopySpans(source, destination, n, services);
  // One walk copies the spans and, as each solid span ends a run of image
  // spans and gaps, that run's pixels in one copy: a line of paper with a
  // picture in it moves the picture's pixels alone.  The runs are held to
  // the pixels before the last span's end, which spans out of order have
  // copied whole below, so either way the row is the same.
  const ES_Span* const from = source->spans;
  ES_Span* const to = destination->spans;
  const uint8_t* const in = source->pixels;
  uint8_t* const out = destination->pixels;
  const size_t pixel = static_cast<size_t>(n);
  const int32_t end = from[count - 1].x1 + 1;
  auto copy = [&](int32_t a, int32_t b) {
    if (b > a)
      SIF_ES_CopyBytes(out + pixel * static_cast<size_t>(a), in + pixel * static_cast<size_t>(a),
                       pixel * static_cast<size_t>(b - a));
  };
  int32_t pending = 0;  // start of the run not yet copied
  if (source->spansSound != 0) {
    // Spans their maker vouches for are in order: no run needs holding to
    // the end, nor any span checking against the one before.
    for (int32_t i = 0; i < count; ++i) {
      const ES_Span& s = from[i];
      ES_CopySpanRecord(s, to[i], out, n);
      if (!(s.flags & ES_SPAN_IMAGE)) {
        copy(pending, s.x0);
        pending = s.x1 + 1;
      }
    }
    destination->spanCount = count;
    destination->imageKind = source->imageKind;
    copy(pending, end);
    return true;
  }
  bool ordered = true;
  int32_t previousX1 = -1;
  for (int32_t i = 0; i < count; ++i) {
    const ES_Span& s = from[i];
    const int32_t x0 = s.x0;
    ES_CopySpanRecord(s, to[i], out, n);
    if (!(s.flags & ES_SPAN_IMAGE)) {
      copy(pending, x0 < end ? x0 : end);
      pending = s.x1 + 1;
    }
    if (x0 <= previousX1) {
      ordered = false;
      if (x0 != 0) ES_LogMessage(services, "%s", "err\n");
    }
    previousX1 = s.x1;
  }
  destination->spanCount = count;
  destination->imageKind = source->imageKind;
  copy(ordered ? pending : 0, end);
  return ordered;
}
