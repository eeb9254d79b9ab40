// The display-list generator (generator mode 0): records the primitives
// that passed the clip manager as display-list records (PM_DLRecord.h),
// keeps the objects' images and patterns with the display-list raster
// manager, and falls back when memory or the object numbering runs out:
// it renders what it holds into a pair of temporary page files, empties
// the display list and lets the page go on; the next rendering of the page
// lays the rest over that pair.
//
// All memory of the list comes from the high end of the display-list area
// (the records kept of glyphs drawn before live apart, in the heap).  The
// fallback is registered as the area's low-memory handler.
#pragma once

#include <cstdint>

#include "Library/Decomposer/PageManager/PM_DLRasterManager.h"
#include "Library/Decomposer/PageManager/PM_DLRecord.h"
#include "Library/Decomposer/PageManager/PM_Generator.h"
#include "Library/Decomposer/PageManager/PM_Records.h"
#include "Library/Decomposer/PageManager/PM_UnitPool.h"
#include "Library/Decomposer/Renderer/RND_Renderer.h"

struct IMG_Sys;
struct PM_DLGlyphTemplates;

constexpr std::size_t PM_DL_POOL_LIMIT_BYTES = 1048576000;
constexpr int32_t PM_DL_SOLID_PATTERN_SIZE = 8;

// How a fallback renders; RND_Renderer_RenderPage unless a test puts its
// own recorder in its place.
using PM_DLRenderFunction = int (*)(RND_Renderer* renderer, void* distributor,
                                    RND_PageDescription* page, const RND_Parameter* parameter,
                                    int32_t spare, const int32_t* location);

// One node of the span queue, in the queue's own array.
struct PM_DLQueueNode {
  uint32_t next;  // reference, 0 ends the row's list
  uint16_t x0;
  uint16_t x1;
};
static_assert(sizeof(PM_DLQueueNode) == 8, "8-byte queue nodes");

enum PM_DLPageState : int32_t {
  PM_DL_NO_PAGE = 0,
  PM_DL_RECORDING = 1,
  PM_DL_CLOSED = 2,
};

// The open record, a span-run record or one turned into a span record, and
// the span it ended with.
struct PM_DLRun {
  uint32_t record;  // offset in the current block
  int32_t state;    // 0: none; otherwise spans coded into it
  int32_t converted;
  int32_t previousX0;
  int32_t previousX1;
  int32_t previousRow;
  int32_t previousDelta;
  int32_t previousStep;
  int32_t previousWidth;
  int32_t repeatCount;
  uint32_t repeatAt;  // offset of the count byte (or of the 0x00 of the pair)
};

struct PM_DLGenerator {
  IMG_Sys* services;
  RND_Renderer* renderer;
  void* outputSet;
  PM_BlockPool* blockPool;
  PM_DLRasterManager* rasterManager;
  int32_t capacityWidth;
  int32_t capacityHeight;

  // The object being recorded.
  uint8_t flagByte;  // PM_DL_ROW_ROP, PM_DL_ROW_PATTERN
  int32_t ternary;
  uint8_t rop;
  uint8_t tag;
  PM_DLImageEntry* image;
  PM_DLPatternEntry* pattern;
  uint32_t attribute;

  // Blocks of the page.
  PM_DLBlock* firstBlock;
  PM_DLBlock* currentBlock;
  uint8_t* writeBase;  // the current block's usable bytes
  uint32_t capacity;   // 16,360 once a block exists
  uint32_t fill;

  PM_DLRun run;

  uint32_t serial;  // in units of PM_DL_SERIAL_STEP
  int32_t pageCount;
  RND_PageDescription* page;
  PM_DLRowTable* rowTable;
  uint8_t* rowFlags;
  uint32_t* rowLists;
  PM_Pattern solidPattern;
  uint8_t* solidData;

  // Span queue: spans that arrived above the previous one, sorted by row.
  int32_t queueLowest;
  int32_t queueHighest;
  int32_t queueCount;
  PM_DLQueueNode* queueNodes;
  uint32_t* queueHeads;
  int32_t queueMode;

  int32_t pageState;
  int32_t inFallback;
  PM_DLRenderFunction render;
  PM_Generator* handle;
  // The records of glyphs drawn before, kept across pages: made on the
  // first glyph, outside the display-list area (the page's memory budget
  // stays the list's own).
  PM_DLGlyphTemplates* glyphTemplates;
};

// The body of a mode-0 handle, or NULL.
PM_DLGenerator* PM_DLGenerator_Of(PM_Generator* handle);

// Internal steps, open to the tests and to the page manager's callers that
// drive the generator directly.
int PM_DLGenerator_Fallback(PM_DLGenerator* g);
int PM_DLGenerator_PutSpan(PM_DLGenerator* g, int32_t row, int32_t x0, int32_t x1);
int PM_DLGenerator_FlushQueue(PM_DLGenerator* g);
