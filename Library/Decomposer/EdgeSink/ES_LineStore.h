// The job's one store of raster-line buffers, and the helpers that copy span
// lines and turn them into pixels, planes and remapped channels.
//
// Every buffer is made once when the pipeline is built and then handed out and
// taken back through free lists, so no line operation allocates.  Buffers are
// widened by a left and a right margin so that stages may read a few pixels
// beyond either end of a line.  The store is reference counted: the pipeline
// manager holds the first reference, each stage that keeps lines one more.
#pragma once

#include <cstring>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "Library/Decomposer/EdgeSink/ES_EdgeSink.h"

#ifdef __SSE2__
// The columns of the four spans from d side by side: x0 and x1 of span k
// at 16-bit lanes 2k and 2k + 1 (each span's second word).
inline __m128i ES_SpanColumnsFour(const ES_Span* d) {
  const __m128i* v = reinterpret_cast<const __m128i*>(d);
  const __m128i a = _mm_unpacklo_epi32(_mm_loadu_si128(v), _mm_loadu_si128(v + 1));
  const __m128i b = _mm_unpacklo_epi32(_mm_loadu_si128(v + 2), _mm_loadu_si128(v + 3));
  return _mm_unpackhi_epi64(a, b);
}
#endif

struct ES_LineStore {
  ES_SpanLine* spanLines;      // every span-line buffer (through next)
  ES_SpanLine* freeSpanLines;  // free ones (through nextFree)
  ES_PixelLine* pixelLines;
  ES_PixelLine* freePixelLines;
  ES_Sys* services;            // the memory comes from here
  int32_t width;               // as given
  int32_t height;              // as given; kept, not used by the store
  int32_t bytesPerPixel;
  int32_t widenedWidth;
  int32_t leftMargin;
  int32_t rightMargin;
  int32_t stride;              // left margin + widened width + right margin (pixels)
  int32_t spanLinesMade;
  int32_t pixelLinesMade;
  int32_t spanLinesFree;
  int32_t pixelLinesFree;
  int32_t refCount;
};

// Makes the store for lines of the given width from the chain's summed needs.
// NULL when any record, span array or pixel buffer cannot be had (what was
// taken goes back to the pool), or when the needs are unusable (an alignment
// below 1, negative counts or a width that cannot be widened).
ES_LineStore* ES_LineStoreCreate(ES_Sys* services, int32_t width, int32_t height,
                                 int32_t bytesPerPixel, const ES_BufferNeeds* needs);

ES_LineStore* ES_LineStoreAddRef(ES_LineStore* store);

// 1 while references remain; 0 when this call dropped the last one and gave
// every buffer and the store back to the pool.
int ES_LineStoreRelease(ES_LineStore* store);

// A free span line prepared for a new line (no spans, kind 0), NULL when none.
ES_SpanLine* ES_LineStoreGetSpanLine(ES_LineStore* store);
void ES_LineStorePutSpanLine(ES_LineStore* store, ES_SpanLine* line);

// A free pixel line prepared for layout 0 (interleaved) or 1 (planar); NULL
// when none is free or the layout is neither.
ES_PixelLine* ES_LineStoreGetPixelLine(ES_LineStore* store, int32_t layout);
void ES_LineStorePutPixelLine(ES_LineStore* store, ES_PixelLine* line);

// Copies spans and (for lines with image spans) pixels of source into
// destination, re-aiming image-span pointers at destination's buffer.  Spans
// out of order are reported to the log of services (may be NULL) and copied.
int ES_CopySpanLine(const ES_SpanLine* source, ES_SpanLine* destination,
                    int32_t bytesPerPixel, ES_Sys* services = nullptr);
// The spans part of ES_CopySpanLine, pixels left alone: spans, count and
// kind copied, image spans aimed at destination's buffer, spans out of
// order reported.  True when every span starts after the one before it ends.
bool ES_CopySpans(const ES_SpanLine* source, ES_SpanLine* destination, int32_t bytesPerPixel,
                  ES_Sys* services = nullptr);

// One span of ES_CopySpans: s copied to t, an image span aimed at its
// column in pixels.
inline void ES_CopySpanRecord(const ES_Span& s, ES_Span& t, uint8_t* pixels, int32_t bytesPerPixel) {
  // The record whole, then an image span's pointer over its colour bytes.
  std::memcpy(&t, &s, sizeof s);
  if (s.flags & ES_SPAN_IMAGE) t.pixels = pixels + int64_t{s.x0} * bytesPerPixel;
}

// True when the line's maker vouches for its spans (spansSound) and its
// last span ends at width - 1, its maker's width then the page's, as a
// coder takes such a line: its spans cover it in order.
inline bool ES_LineVouched(const ES_SpanLine* line, int32_t width) {
  return line->spansSound != 0 && line->spanCount >= 1 &&
         line->spans[line->spanCount - 1].x1 == width - 1;
}

// True when the line's spans follow one another from pixel 0 to width - 1,
// each at least one pixel long: the lines the store's agreement describes.
// A line vouched for (ES_LineVouched) is taken at its maker's word.
bool ES_SpansCoverLine(const ES_SpanLine* line, int32_t width);
// The same of the n spans from d; *heads gets the spans' first words ORed,
// of which only the flags and spare bytes are to be read, so that one test
// tells a caller whether any record has a bit it must see to.  The walk
// only reads, so a line refused is left as it was.
bool ES_SpansCover(const ES_Span* d, int32_t n, int32_t width, uint64_t* heads);

// Fills the line's pixel buffer so that every pixel holds its colour.
// 1 for a pixel size other than 1, 3 or 4.
int ES_SpanLineToPixels(ES_SpanLine* line, int32_t bytesPerPixel);

// Writes the line into separate planes (planes[i] gets channel i).
// 1 for a pixel size other than 1, 3 or 4.
int ES_SpanLineToPlanes(const ES_SpanLine* line, uint8_t* const* planes, int32_t bytesPerPixel);

// Writes each span's tag value into the pad byte of 4-byte red-green-blue
// pixels.  -1 for a format without a pad byte.
int ES_SpanLineSetTagChannel(ES_SpanLine* line, const int32_t* pixelFormat,
                             const uint8_t* tagValues);

// Remaps (in place) pixels of sourceBytes into pixels of targetBytes: target
// byte i = source byte map[i], or 0 for a negative entry.  1 for an unusable
// pair of sizes.
int ES_SpanLineMapChannels(ES_SpanLine* line, int32_t sourceBytes, int32_t targetBytes,
                           const int32_t* map, int32_t invert);

// Entries of a channel map that name no source byte.
constexpr int32_t ES_MAP_NONE = -1;     // types 0 and 1: unused bytes
constexpr int32_t ES_MAP_MISSING = -2;  // B's channel absent from A
constexpr int32_t ES_MAP_UNUSED = -3;   // fourth byte of a 3-channel format

// For each channel of formatB, the index of the same component in formatA.
// -1 when the two colour types differ.
int ES_MakeChannelMap(const int32_t* formatA, const int32_t* formatB, int32_t* map);

int ES_PixelsToPlanes(const uint8_t* pixelLine, uint8_t* const* planes, int32_t width,
                      int32_t channels);
int ES_PlanesToPixels(const uint8_t* const* planes, uint8_t* pixelLine, int32_t sampleBits,
                      int32_t width, int32_t channels);

// Bytes per pixel of a span's pixels for a colour type (1 for gray and black,
// the channel count for red-green-blue, 4 for cyan-magenta-yellow-black).
int32_t ES_SpanPixelSize(int32_t colourType, int32_t channels);
