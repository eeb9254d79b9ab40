// The renderer's records, shared by its modules (page road and row walks,
// span lists and tag lines, span painters, images and patterns at render
// time) and open to the renderer's tests.  Callers outside the renderer
// use RND_Renderer.h only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "Library/Decomposer/EdgeSink/ES_EdgeSink.h"
#include "Library/Decomposer/PageManager/PM_DLRasterManager.h"
#include "Library/Decomposer/PageManager/PM_DLRecord.h"
#include "Library/Decomposer/Renderer/CST_Color.h"
#include "Library/Decomposer/Renderer/RND_Renderer.h"
#include "Library/Decomposer/Renderer/RND_Rop.h"

struct IMG_Sys;
struct ES_Distributor;
struct RND_RenderContext;
struct RND_AheadThread;

constexpr const char* RND_MODULE = "RND_DLRenderer";
constexpr const char* RND_SUPPORT_MODULE = "RND_DLRasterSupport";

// "ERR:<module>,<line>" on standard error (standard output may carry the
// job stream), then the services' hook; returns 1.
int RND_Error(const char* module, int line);
// Progress lines go to the hook only.
void RND_Log(const char* format, ...) __attribute__((format(printf, 1, 2)));

constexpr uint8_t RND_TAG_BACKGROUND = 3;
constexpr int32_t RND_NO_TAG = -1;
constexpr int32_t RND_BAND_ROWS = 16;

// Line kinds.
constexpr int32_t RND_LINE_SOLID = 0;
constexpr int32_t RND_LINE_REBUILT = 1;
constexpr int32_t RND_LINE_MIXED = 2;

// ---------------------------------------------------------------------------
// Span lists

struct RND_SpanNode {
  int32_t next;  // index, -1 ends
  uint16_t x0;
  uint16_t x1;
};

// A run [s, e) of a row's gathered spans, by address: the row's writer
// reads them without the array's base.
struct RND_SpanRun {
  const ES_Span* s;
  const ES_Span* e;
};

struct RND_SpanList {
  IMG_Sys* services;
  int32_t capacityX;
  int32_t capacityY;
  int32_t width;
  int32_t height;
  int32_t covered;  // head of the covered intervals of the row, -1 when none
  // Node i is the node of the interval whose first span is span i.
  RND_SpanNode* nodes;
  ES_Span* spans;  // the row's collected spans
  int32_t spanCapacity;
  ES_Span* output;
  int32_t spanCount;
  // The order of the collected spans, kept as they are added so that the
  // row needs no sort: each span's successor within its covered interval
  // (by span), and each interval's last span (by node).
  int32_t* order;
  int32_t* lastSpan;
  // A row's spans as the span walk hands them over, in the order they are
  // added (spanCapacity of them), and room to put their runs in position
  // order (twice that many).
  ES_Span* gathered;
  RND_SpanRun* placed;
};

RND_SpanList* RND_SpanList_Create(IMG_Sys* services, int32_t capacityX, int32_t capacityY);
void RND_SpanList_Destroy(RND_SpanList* list);
int RND_SpanList_StartPage(RND_SpanList* list, int32_t width, int32_t height);
void RND_SpanList_StartRow(RND_SpanList* list, ES_Span* output);
// RND_SpanList_Add in every case; RND_SpanList_AddSpans takes the
// commonest one itself.
int RND_SpanList_Insert(RND_SpanList* list, uint64_t field, uint8_t flags, int32_t x0, int32_t x1);
// RND_SpanList_Add of each span in turn, up to the first that finds no room
// (then 1).  The span walk gathers a row's spans as its records give them
// and adds them in bulk, so that neither the walk's state nor the list's
// has to outlive a call per span; a waiting span is the span record it
// becomes.  The cases most spans of text meet are taken in the loop: a
// span in a gap between two covered intervals (or past the ends), touching
// neither, becomes an interval of its own, and one that touches only the
// end of the interval before it ends that interval.  The walk up to the
// gap changes nothing, so any other case starts afresh in
// RND_SpanList_Insert.
int RND_SpanList_AddSpans(RND_SpanList* list, const ES_Span* spans, int32_t count);
// Adds the part of [x0, x1] that no earlier span covers; the 8-byte field
// (a colour, or an image's entry) is copied unchanged.  0, or 1 when the
// node or span arrays are exhausted.
inline int RND_SpanList_Add(RND_SpanList* list, uint64_t field, uint8_t flags, int32_t x0, int32_t x1) {
  if (x1 < x0) return 0;
  ES_Span span{};
  span.flags = flags;
  span.x0 = static_cast<int16_t>(x0);
  span.x1 = static_cast<int16_t>(x1);
  std::memcpy(&span.pixels, &field, sizeof field);
  return RND_SpanList_AddSpans(list, &span, 1);
}
// Sorts, joins equal neighbours into output; the span count.
int32_t RND_SpanList_Finish(RND_SpanList* list);
// RND_SpanList_Add of [x0, x1] then RND_SpanList_Finish, in one pass: the
// uncovered pixels of [x0, x1] get the field's spans straight in the output,
// where the add would make each a span and join it to its neighbours'
// intervals first.  Every row ends with its background this way.
int32_t RND_SpanList_FinishOver(RND_SpanList* list, uint64_t field, uint8_t flags, int32_t x0, int32_t x1);
// RND_SpanList_AddSpans of the list's first count gathered spans, each
// covering a pixel (x0 <= x1), then RND_SpanList_FinishOver; -1 when the
// add finds no room.  runs[0..runCount)
// say where runs of spans in position order begin among them, each past the
// last (each record's spans on the row, which lie left to right; a record
// that gives none, an empty run), as addresses in the gathered array (the
// walk notes a record's start as the slot it gathers at, where an index
// took the array's base and a shift for every record): a hint, since what
// is read is checked, though each must lie in [gathered, gathered + count]
// where the list is empty, the only case that reads them: a start outside
// it is read, not checked.  (A walk that handed spans to the list earlier
// in the row may give starts past count; the list then holds those spans
// and the hints are not read.)  runs has room for one more.  A row whose spans cover no pixel twice, in
// an empty list, is ordered by its runs and written without the list; any
// other row is added and finished.
int32_t RND_SpanList_FinishGathered(RND_SpanList* list, int32_t count, const ES_Span** runs,
                                    int32_t runCount,
                                    uint64_t field, uint8_t flags, int32_t x0, int32_t x1);
// Splits a mask pattern's tile row into spans of its colours (kinds 0, 1).
int RND_SpanList_SplitPattern(RND_RenderContext* rc, const PM_DLPatternEntry* pattern,
                              int32_t row, int32_t x0, int32_t x1, int32_t tag);

// Tag line: 2-bit tags, 16 per word, the first pixel in the top bits.
void RND_TagFill(RND_RenderContext* rc, int32_t x0, int32_t x1, int32_t tag);
void RND_TagToggle(RND_RenderContext* rc, int32_t x0, int32_t x1, int32_t tag);
inline int32_t RND_TagAt(const uint32_t* tags, int32_t x) {
  return static_cast<int32_t>((tags[x >> 4] >> (30 - 2 * (x & 15))) & 3);
}

// ---------------------------------------------------------------------------
// Images and patterns at render time

struct RND_BandImage {
  RND_BandImage* next;
  PM_DLImageEntry* image;
  uint8_t* rows;         // source rows first..last of the band, pixelSize bytes each
  int32_t firstRow;
  int32_t lastRow;
  double horizontalScale;  // source pixels per device pixel
  double verticalScale;
  int32_t lastRow_;      // last painted row
  int32_t lastX0;
  int32_t lastX1;
  int32_t lastSource;
  uint8_t previous;      // a previous row was painted
  int32_t tag;           // RND_NO_TAG: working form, no conversion
  int32_t pixelSize;
  int32_t identity;      // rows kept in working byte order
};

// The last enlarged image row painted, whose pixels the rows below copy
// while they read the same source row over the same span (an image scaled
// up repeats each source row over several device rows).  Emptied at every
// page start: entries of a later page may lie where this one's did.
struct RND_ImageRowCache {
  const PM_DLImageEntry* image;
  const uint8_t* rows;  // the band's rows the source row was read from
  uint8_t* pixels;      // the row's span, capacityX four-byte pixels at most
  int32_t firstRow;
  int32_t source;
  int32_t x0;
  int32_t x1;
  int32_t size;  // bytes a pixel
  int32_t tag;
  int32_t identity;
  int32_t valid;
  // The entry's rectangles the row was made for: a band whose rows do not
  // fit crops the image to the page mid-page, which changes them (and
  // renumbers its source rows) while the entry, its band rows' address and
  // first row may stay the same.
  int16_t x, y;
  uint16_t width, height, sourceWidth, sourceHeight;
};

struct RND_RasterSupport {
  IMG_Sys* services;
  CST_Object* colour;
  int32_t capacityX;
  int32_t capacityY;
  int32_t pageWidth;
  int32_t pageHeight;
  uint8_t* bandBuffer;
  std::size_t bandBufferSize;
  std::size_t bandBufferUsed;
  uint8_t* rowScratch;
  std::size_t rowScratchSize;
  RND_BandImage* records;
  int32_t recordCount;
  int32_t recordsUsed;
  uint8_t* palette;  // 256 entries of up to 4 bytes
  int32_t bandHeight;
  int32_t order[4];
  int32_t bytes;
  std::FILE* imageStore;
  RND_BandImage* active;
  RND_BandImage* free;
  CST_Object* convert;  // the colour object of this rendering, or NULL
};

RND_RasterSupport* RND_RasterSupport_Create(IMG_Sys* services, int32_t capacityX,
                                            int32_t capacityY, CST_Object* colour);
void RND_RasterSupport_Destroy(RND_RasterSupport* rs);
int RND_RasterSupport_StartPage(RND_RasterSupport* rs, int32_t width, int32_t height,
                                const int32_t order[4], int32_t bytes, std::FILE* imageStore,
                                CST_Object* convert);
int RND_RasterSupport_EndPage(RND_RasterSupport* rs);
int RND_RasterSupport_PrepareImage(RND_RasterSupport* rs, PM_DLImageEntry* image, int32_t row,
                                   int32_t tag, int32_t identity);
int RND_RasterSupport_BandRefresh(RND_RasterSupport* rs, int32_t row);
int RND_RasterSupport_PreparePattern(RND_RasterSupport* rs, PM_DLPatternEntry* pattern,
                                     int32_t tag, int32_t identity);
// Copies channels of the source run to the first channels of the target,
// clearing the rest; 0, or 1 for unequal counts or fewer target channels.
int RND_ChannelCopy(const RND_PixelRun* source, const RND_PixelRun* target);
// Writes byte i of the first `bytes` bytes at position order[i].
void RND_Reorder(uint8_t* pixel, int32_t bytes, const int32_t order[4]);

// ---------------------------------------------------------------------------
// Painters

// Called with the colour word (solid) or the entry address (image, pattern)
// in attr; tag RND_NO_TAG leaves the tag line alone.
using RND_Painter = int (*)(RND_RenderContext* rc, uintptr_t attr, int32_t row, int32_t x0,
                            int32_t x1, uint8_t* pixels, int32_t tag);

int RND_FillPlain(RND_RenderContext*, uintptr_t, int32_t, int32_t, int32_t, uint8_t*, int32_t);
int RND_FillMasked(RND_RenderContext*, uintptr_t, int32_t, int32_t, int32_t, uint8_t*, int32_t);
int RND_FillByte(RND_RenderContext*, uintptr_t, int32_t, int32_t, int32_t, uint8_t*, int32_t);
int RND_FillRop(RND_RenderContext*, uintptr_t, int32_t, int32_t, int32_t, uint8_t*, int32_t);
int RND_Image4(RND_RenderContext*, uintptr_t, int32_t, int32_t, int32_t, uint8_t*, int32_t);
int RND_Image1(RND_RenderContext*, uintptr_t, int32_t, int32_t, int32_t, uint8_t*, int32_t);
int RND_ImageRop(RND_RenderContext*, uintptr_t, int32_t, int32_t, int32_t, uint8_t*, int32_t);
int RND_Pattern4(RND_RenderContext*, uintptr_t, int32_t, int32_t, int32_t, uint8_t*, int32_t);
int RND_Pattern1(RND_RenderContext*, uintptr_t, int32_t, int32_t, int32_t, uint8_t*, int32_t);
int RND_PatternRop(RND_RenderContext*, uintptr_t, int32_t, int32_t, int32_t, uint8_t*, int32_t);

// ---------------------------------------------------------------------------
// The render context

struct RND_ScratchLine {
  ES_SpanLine line;
  int32_t capacity;  // spans
};

struct RND_ObjectCheck {
  IMG_Sys* services;
  int32_t width;
  int32_t height;
};

struct RND_RenderContext {
  IMG_Sys* services;
  RND_SpanList* spanList;
  RND_RasterSupport* rasterSupport;
  RND_ObjectCheck* objectCheck;
  ES_Distributor* distributor;
  CST_Object* colour;
  RND_ScratchLine mergeSource;
  RND_ScratchLine mergeTarget;
  uint32_t* tagLine;
  uint32_t* ropSaved;
  uint32_t* ropSource;
  uint32_t* ropPattern;
  int32_t capacityX;
  int32_t capacityY;
  int32_t width;
  int32_t height;
  int32_t order[4];
  int32_t orderIsIdentity;
  uint32_t leftMask[16];
  uint32_t rightMask[16];
  uint32_t tagFill[4];
  int32_t tagMask, tagBits, wordBits, tagsPerWord, wordBytes, tagCount;
  uint32_t currentMask;
  uint32_t pixelMask;
  uint32_t deviceMask;
  int32_t pageFileMode;
  int32_t readBackFiles[2];
  int32_t outputFiles[2];
  RND_Parameter parameter;
  int32_t inputKind;
  int32_t workBytes;
  ES_Span background;
  ES_Span backgroundOut;
  int32_t detectRepeats;
  RND_DualRopTable dualRop;
  int32_t useDualRop;
  int32_t partialPage;
  int32_t location[2];
  RND_Painter solidPainter;
  RND_Painter imagePainter;
  RND_Painter patternPainter;
  // This rendering: the colour object when colours are converted, else NULL.
  CST_Object* convert;
  int32_t renderType;
  int32_t pixelWalkRop;  // the pixel walk of this row uses the raster operations
  RND_ImageRowCache imageRows;
  // The worker that renders rows ahead, kept from page to page of a job;
  // NULL before the job's first page rendered ahead and after its end.
  RND_AheadThread* aheadThread;
};

struct RND_Body {
  int32_t state;
  RND_RenderContext* context;
};

struct RND_Renderer {
  IMG_Sys* services;
  RND_Body* body;
};

// The ring the worker's rows wait in for the pipeline (packed: a line of
// text takes a few kilobytes, a photograph's a line's pixels).
constexpr size_t RND_AHEAD_BYTES = size_t{1} << 20;
// Rendering ahead on a worker thread: -1 where the process may run on more
// than one processor (the default), 0 never, 1 whenever the page allows.
void RND_SetRenderAhead(int mode);
// Pages whose rows a worker rendered ahead, since the process started.
int64_t RND_PagesRenderedAhead();

// The colour-space set-up of a page (order, masks, dual flag); 0 or 1.
int RND_SetUpColourSpace(RND_RenderContext* rc, int32_t inputKind, const RND_Parameter* p);

// The working-form entry of a display-list attribute reference.
template <typename T>
T* RND_Entry(const RND_RenderContext* rc, uint32_t ref) {
  return ref == 0 ? nullptr
                  : reinterpret_cast<T*>(reinterpret_cast<uint8_t*>(rc->services) + ref);
}
