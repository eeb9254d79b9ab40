// What the SIF image filters share: the record every filter begins with,
// its creation, the two page-mode parameter sets, the operations a filter
// forwards or refuses unchanged, the hand-over of a line to the next stage,
// and the fetch of a filter's parameter block from the engine resource
// library.
//
// A filter is itself a stage of the chain (its record starts with an
// ES_CodecOps table and the next stage), so a sink cannot tell a filter from
// the codec behind it.  Destroy gives back the filter's own memory only: the
// chain's owner walks the chain and destroys every stage in turn.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "Library/Decomposer/EdgeSink/ES_EdgeSink.h"

struct ES_LineStore;
struct DCP_Job;

struct SIF_ES_Filter {
  ES_Codec base;                 // ops, then the next stage
  ES_BufferNeeds needs;          // the filter id's row
  int32_t param;                 // instance parameter from the sink spec
  ES_Sys* services;
  ES_LineStore* lineStore;       // where input lines go back
  int32_t inputKind;             // what the previous stage delivers
  int32_t depthA;
  int32_t formatA[4];
  int32_t depthB;
  int32_t formatB[4];
  int32_t pageModeFlag;          // ES_NO_PAGE_MODE while no page mode is set
  int32_t activeDepth;
  const int32_t* activeFormat;   // NULL while no page mode is set
  int32_t pageFormat[4];         // as given to StartPage
  int32_t linesIn;               // lines received since StartPage
  int32_t width;
  int32_t height;
  DCP_Job* jobRecord;            // kept at SetPageMode
  void* pageBlock;               // page buffers, StartPage to EndPage
};

// Makes a filter record of `objectSize` bytes (cleared) with the frame's
// fields filled.  NULL when the pool has no room, or (logged with `module`
// and `point`) when the id's accepted input kinds and `inputKind` have no
// bit in common.  The caller fills the operation table.
SIF_ES_Filter* SIF_ES_FilterFrameCreate(size_t objectSize, const ES_BufferNeeds* needs,
                                        const char* module, int point, int32_t param,
                                        int32_t inputKind, int32_t depthA, const int32_t* formatA,
                                        int32_t depthB, const int32_t* formatB, ES_Codec* next,
                                        ES_LineStore* lineStore, ES_Sys* services);

// Fills the nine slots with the frame's common routines: page modes,
// forwarding GetLine/GetPixelLine, refusing PutLine/PutPixelLine (until a
// page is started), `startPage` and `endPage`, and the frame's Destroy.
void SIF_ES_FilterFrameInitOps(SIF_ES_Filter* f,
                               int (*startPage)(ES_Codec*, int32_t, int32_t, const int32_t*),
                               int (*endPage)(ES_Codec*));

// The common page start: -1 when no page mode is set or the page is wider
// than the line store's lines (or has no width); otherwise the page's
// size and format are kept, linesIn is zeroed, PutLine becomes `putLine`
// for span-line input (the refusing routine for any other input kind),
// PutPixelLine refuses and EndPage becomes `endPage`.  The caller then does
// its own set-up and forwards StartPage.
int SIF_ES_FilterFrameStartPage(SIF_ES_Filter* f, int32_t width, int32_t height,
                                const int32_t* format, int (*putLine)(ES_Codec*, ES_SpanLine*),
                                int (*endPage)(ES_Codec*));

// Ends a page's line intake: PutLine and PutPixelLine refuse again and the
// page block goes back to the pool, so no line can reach buffers that are
// gone.
void SIF_ES_FilterFrameClosePage(SIF_ES_Filter* f);

// The page block: `bytes` zero-filled bytes, replacing one a page left
// behind.  NULL when the pool has no room.
void* SIF_ES_FilterFrameTakePageBlock(SIF_ES_Filter* f, size_t bytes);

// The next stage's line for the filter to fill, its rowsCurrent clear;
// NULL when it has none or one without a pixel buffer.
ES_SpanLine* SIF_ES_FilterFrameOutputLine(SIF_ES_Filter* f);

// Gives an input line back to the line store and counts it.
void SIF_ES_FilterFrameGiveBack(SIF_ES_Filter* f, ES_SpanLine* line);

// The active set's channel count (bytes per pixel).
inline int32_t SIF_ES_FilterChannels(const SIF_ES_Filter* f) {
  return f->activeFormat != nullptr ? f->activeFormat[ES_FMT_CHANNELS] : 0;
}

// Routines shared by the filters' tables.
int SIF_ES_FilterSetPageMode(ES_Codec* c, int32_t flag, void* jobRecord);
int SIF_ES_FilterEndPageMode(ES_Codec* c, int32_t reserved);
ES_SpanLine* SIF_ES_FilterGetLine(ES_Codec* c);
ES_PixelLine* SIF_ES_FilterGetPixelLine(ES_Codec* c);
int SIF_ES_FilterRefuseLine(ES_Codec* c, ES_SpanLine* line);
int SIF_ES_FilterRefusePixelLine(ES_Codec* c, ES_PixelLine* line);
int SIF_ES_FilterForwardLine(ES_Codec* c, ES_SpanLine* line);
int SIF_ES_FilterForwardPixelLine(ES_Codec* c, ES_PixelLine* line);
int SIF_ES_FilterForwardEndPage(ES_Codec* c);
int SIF_ES_FilterDestroy(ES_Codec* c);

// A line's content kind from its spans: 0 no span or solid only, 1 image
// only, 2 both.
int32_t SIF_ES_ContentKind(const ES_Span* spans, int32_t count);

// Filter ids that SIF_ES_GetFilterParams knows beside 0x3001 to 0x3005.
constexpr int32_t SIF_SCREEN_FILTER_OLD = 8;
constexpr int32_t SIF_SCREEN_ID_BASE = 3000;

// A filter's parameter block: trapping (0x3001) kind 104, edge enhancement
// (0x3002) kind 105, digital filter (0x3004) kind 106, each by block id;
// halftone (0x3005, and the older screen id 8) kind 102, id block id + 3000.
// NULL for a NULL job record, a block the library lacks, and every other
// filter id (the tone-scaling filter reads no block).
const uint8_t* SIF_ES_GetFilterParams(int32_t blockId, const DCP_Job* job, int32_t filterId);

// Little-endian reads from parameter blocks.
inline uint32_t SIF_ES_Le32(const uint8_t* p) {
  return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}
inline uint16_t SIF_ES_Le16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

// True when the line can be held in a ring slot of a page `width` pixels
// wide: at most `width` spans, each inside 0..width - 1.
bool SIF_ES_FilterLineFits(const ES_SpanLine* line, int32_t width);

// Sets an answer line's spansSound: sound says that the way its spans were
// made keeps the promise (spans covering the line in order, heads with only
// the image, mark and tag bits and no spare byte, each image span aimed at
// its column, a solid line with no image span), which only pixels of four
// bytes can, as every coder takes them.  Checked builds hold the filter to
// its word.
void SIF_ES_FilterVouch(ES_SpanLine* line, bool sound, int32_t width, int32_t n);

// n rounded up to a multiple of 8.
inline size_t SIF_ES_Round8(size_t n) { return (n + 7) & ~size_t{7}; }

// SIF_ES_FillPixels past its short four-byte fills.
void SIF_ES_FillPixelsAny(uint8_t* p, const uint8_t* colour, int32_t count, int32_t n);

// Writes `count` pixels of n bytes, each a copy of colour's first n bytes.
// Most fills are the short solid spans of text, one to thirty-two
// four-byte pixels: those are written here as a few stores that may
// overlap (each writes the same colour), where a call and the library's
// fill would cost more than the bytes.
inline void SIF_ES_FillPixels(uint8_t* p, const uint8_t* colour, int32_t count, int32_t n) {
#ifdef __SSE2__
  if (n == 4 && count > 0 && count <= 32) {
    int32_t word;
    std::memcpy(&word, colour, 4);
    const __m128i four = _mm_set1_epi32(word);
    uint8_t* const end = p + 4 * static_cast<ptrdiff_t>(count);
    if (count > 16) {
      // The first sixteen pixels and the last sixteen.
      for (int k = 0; k < 4; ++k) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 16 * k), four);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(end - 16 * (k + 1)), four);
      }
    } else if (count >= 4) {
      // The first four pixels, up to two more fours, and the last four.
      _mm_storeu_si128(reinterpret_cast<__m128i*>(p), four);
      if (count > 8) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 16), four);
        if (count > 12) _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 32), four);
      }
      _mm_storeu_si128(reinterpret_cast<__m128i*>(end - 16), four);
    } else if (count >= 2) {
      _mm_storel_epi64(reinterpret_cast<__m128i*>(p), four);
      _mm_storel_epi64(reinterpret_cast<__m128i*>(end - 8), four);
    } else {
      std::memcpy(p, &word, 4);
    }
    return;
  }
#endif
  SIF_ES_FillPixelsAny(p, colour, count, n);
}

// Copies `bytes` bytes from `from` to `to` (apart).  Most copies a filter
// makes are the few pixels of a glyph's edge, one to eight four-byte
// pixels: those go as two loads and two stores that may overlap, where a
// call to the library's copy would cost more than the bytes.
inline void SIF_ES_CopyBytes(uint8_t* to, const uint8_t* from, size_t bytes) {
#ifdef __SSE2__
  if (bytes >= 16 && bytes <= 32) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + bytes - 16));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to), a);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to + bytes - 16), b);
    return;
  }
#endif
  if (bytes >= 8 && bytes <= 16) {
    uint64_t a, b;
    std::memcpy(&a, from, 8);
    std::memcpy(&b, from + bytes - 8, 8);
    std::memcpy(to, &a, 8);
    std::memcpy(to + bytes - 8, &b, 8);
  } else if (bytes >= 4 && bytes < 8) {
    uint32_t a, b;
    std::memcpy(&a, from, 4);
    std::memcpy(&b, from + bytes - 4, 4);
    std::memcpy(to, &a, 4);
    std::memcpy(to + bytes - 4, &b, 4);
  } else {
    std::memcpy(to, from, bytes);
  }
}

// ES_CopySpanLine for a filter that fills every solid span of the copy's
// pixels itself afterwards: of a line with image spans only the pixels no
// solid span covers are copied (every pixel up to the last span's end when
// the spans are out of order or overlap), which leaves the same row once
// the solid spans are filled.  True when the spans are in order without
// overlap, so that each solid span's pixels hold its colour once filled.
// The spans must lie in the row (SIF_ES_FilterLineFits).  The copy keeps
// the source's spansSound: a filter that notes its own in the copy's heads
// clears them in its answer, whose vouching it takes from the copy's.
bool SIF_ES_CopyLineForFill(const ES_SpanLine* source, ES_SpanLine* destination, int32_t n,
                            ES_Sys* services);

#ifdef __SSE2__
// The slot, 0 to 2^bits - 1, of a memo of answers kept by the bytes of a
// pixel window (three vectors of them): each 16-bit lane weighted apart,
// so that windows that differ only in the order of their pixels, as the
// two sides of a stroke do, mostly fall in different slots.  Only where an
// answer is found again: a slot's owner is always told by its whole key.
inline uint32_t SIF_ES_WindowSlot(__m128i a, __m128i b, __m128i c, int bits) {
  const __m128i ka = _mm_set_epi16(0x2F6B, 0x3C6F, 0x4A7D, 0x5B3F, 0x6C8B, 0x7E15, 0x9E37, 0xA3D1);
  const __m128i kb = _mm_set_epi16(0x1D73, 0x2B19, 0x39A5, 0x47C3, 0x55F1, 0x6B2D, 0x7F4B, 0x8D65);
  const __m128i kc = _mm_set_epi16(0x0F35, 0x1B87, 0x27D9, 0x3361, 0x41E7, 0x4F93, 0x5D0B, 0x69AD);
  const __m128i m = _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(a, ka), _mm_mullo_epi16(b, kb)),
                                  _mm_mullo_epi16(c, kc));
  __m128i f = _mm_add_epi32(m, _mm_shuffle_epi32(m, 0x4E));
  f = _mm_add_epi32(f, _mm_shuffle_epi32(f, 0xB1));
  return (static_cast<uint32_t>(_mm_cvtsi128_si32(f)) * 0x9E3779B1u) >> (32 - bits);
}

// Whether the three vectors hold the bytes of the three at q.
inline bool SIF_ES_SameWindow(__m128i a, __m128i b, __m128i c, const uint8_t* q) {
  auto at = [q](int k) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(q + 16 * k)); };
  const __m128i same = _mm_and_si128(_mm_and_si128(_mm_cmpeq_epi8(a, at(0)), _mm_cmpeq_epi8(b, at(1))),
                                     _mm_cmpeq_epi8(c, at(2)));
  return _mm_movemask_epi8(same) == 0xFFFF;
}
#endif
