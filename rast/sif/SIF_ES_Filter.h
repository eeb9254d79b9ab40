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

// n rounded up to a multiple of 8.
inline size_t SIF_ES_Round8(size_t n) { return (n + 7) & ~size_t{7}; }

// Writes `count` pixels of n bytes, each a copy of colour's first n bytes.
void SIF_ES_FillPixels(uint8_t* p, const uint8_t* colour, int32_t count, int32_t n);

// ES_CopySpanLine for a filter that fills every solid span of the copy's
// pixels itself afterwards: of a line with image spans only the pixels no
// solid span covers are copied (every pixel up to the last span's end when
// the spans are out of order or overlap), which leaves the same row once
// the solid spans are filled.  True when the spans are in order without
// overlap, so that each solid span's pixels hold its colour once filled.
bool SIF_ES_CopyLineForFill(const ES_SpanLine* source, ES_SpanLine* destination, int32_t n,
                            ES_Sys* services);
