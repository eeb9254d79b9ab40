// Display-list generator: object state, record writing (span-run coding,
// run conversion, box merges, edge and trapezoid records), the span queue
// that puts spans arriving bottom-up back into row order, images, and the
// low-memory fallback.
#include "Library/Decomposer/PageManager/PM_DLGenerator.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "Library/Decomposer/PageManager/PM_ClipRules.h"
#include "Library/Decomposer/PageManager/PM_Error.h"
#include "Library/Decomposer/PageManager/PM_PoolRef.h"
#include "rast/sys/IMG_Sys.h"

namespace {

constexpr const char* kModule = "PM_DLGenerator";
constexpr uint8_t kPlainCopy = 12;
constexpr uint32_t kTernaryFlag = 1;
constexpr uint32_t kSerialLast = 0xFFFFFF00;  // never handed out: the fallback runs first
constexpr uint32_t kMaxRows = 0xFFFF;          // row count of one record
// Shapes of this many rows or more become one record; fewer go row by row.
constexpr int64_t kRecordRows = 5;
constexpr int64_t kEdgeRows = 4;
constexpr int32_t kColourTypeMode0[] = {2, 3};
constexpr int32_t kColourTypeMode2 = 4;

uint32_t Ref(const PM_DLGenerator* g, const void* p) { return PM_RefOf(g->services, p); }
template <typename T>
T* Ptr(const PM_DLGenerator* g, uint32_t ref) {
  return PM_PtrOf<T>(g->services, ref);
}

PM_DLRecord* RecordAt(PM_DLGenerator* g, uint32_t offset) {
  return reinterpret_cast<PM_DLRecord*>(g->writeBase + offset);
}

uint32_t Attached(const PM_DLGenerator* g) {
  return g->image != nullptr || g->pattern != nullptr ? PM_DL_ATTACHED : 0;
}

// The record attribute follows the current raster entry (the image before
// the pattern), which a fallback may have replaced.
void SyncAttribute(PM_DLGenerator* g) {
  if (g->image != nullptr) {
    g->attribute = Ref(g, g->image);
  } else if (g->pattern != nullptr) {
    g->attribute = Ref(g, g->pattern);
  }
}

uint32_t FlagsOf(const PM_DLGenerator* g, uint32_t kind) {
  return g->serial | (g->tag & PM_DL_TAG_MASK) | kind | Attached(g);
}

void CloseRun(PM_DLGenerator* g) {
  g->runState = 0;
  g->runConverted = 0;
}

void MarkRows(PM_DLGenerator* g, int64_t r0, int64_t r1) {
  for (int64_t r = r0; r <= r1; ++r) g->rowFlags[r] |= g->flagByte;
}

void ClearObject(PM_DLGenerator* g) {
  g->flagByte = 0;
  g->ternary = 0;
  g->rop = 0;
  g->tag = 0;
  g->image = nullptr;
  g->pattern = nullptr;
  g->attribute = 0;
}

void ClearList(PM_DLGenerator* g) {
  const std::size_t rows = static_cast<std::size_t>(g->page->height);
  std::memset(g->rowLists, 0, rows * sizeof(uint32_t));
  std::memset(g->rowFlags, 0, rows);
  g->firstBlock = nullptr;
  g->currentBlock = nullptr;
  g->writeBase = nullptr;
  g->capacity = 0;
  g->fill = 0;
  g->runRecord = 0;
  CloseRun(g);
  g->serial = 0;
}

void CloseFilePair(PM_DLGenerator* g, std::FILE* pair[2]) {
  for (int i = 0; i < 2; ++i) {
    if (pair[i] != nullptr) IMG_Sys_CloseFile(g->services, pair[i]);
    pair[i] = nullptr;
  }
}

int NewBlock(PM_DLGenerator* g) {
  void* unit = PM_BlockPool_Get(g->blockPool);
  if (unit == nullptr) {
    PM_Log("PM : Exec Fallback from [Lack of Heap Memory (DL)] \n");
    if (PM_DLGenerator_Fallback(g) != 0) return PM_ERR(kModule);
    unit = PM_BlockPool_Get(g->blockPool);
    if (unit == nullptr) return PM_ERR(kModule);
  }
  auto* b = static_cast<PM_DLBlock*>(unit);
  b->next = 0;
  b->previous = 0;
  b->usedBytes = 0;
  std::fill(std::begin(b->reserved), std::end(b->reserved), 0u);
  if (g->currentBlock == nullptr) {
    g->firstBlock = b;
    g->capacity = PM_DL_BLOCK_CAPACITY;
  } else {
    g->currentBlock->usedBytes = g->fill;
    g->currentBlock->next = Ref(g, b);
    b->previous = Ref(g, g->currentBlock);
  }
  g->currentBlock = b;
  g->writeBase = b->data;
  g->fill = 0;
  CloseRun(g);
  return 0;
}

int EnsureRoom(PM_DLGenerator* g, uint32_t need) {
  if (g->fill + need >= g->capacity) return NewBlock(g);
  return 0;
}

// A new record head at the next placement, linked into its row's list.
PM_DLRecord* PlaceRecord(PM_DLGenerator* g, int64_t row, uint32_t kind, uint32_t bytes) {
  const uint32_t at = PM_DLRecord_Place(g->fill);
  PM_DLRecord* rec = RecordAt(g, at);
  rec->next = g->rowLists[row];
  g->rowLists[row] = Ref(g, rec);
  rec->attribute = g->attribute;
  rec->flags = FlagsOf(g, kind);
  rec->word12 = 0;
  rec->word14 = 0;
  g->fill = at + bytes;
  return rec;
}

void Remember(PM_DLGenerator* g, int32_t row, int32_t x0, int32_t x1) {
  g->previousX0 = x0;
  g->previousX1 = x1;
  g->previousRow = row;
}

void StartRun(PM_DLGenerator* g, int32_t row, int32_t x0, int32_t x1) {
  const uint32_t at = PM_DLRecord_Place(g->fill);
  PM_DLRecord* rec = PlaceRecord(g, row, PM_DL_KIND_SPAN_RUN, PM_DL_NEED_SPAN);
  rec->word12 = sizeof(PM_DLSpanPayload);
  auto* span = reinterpret_cast<PM_DLSpanPayload*>(rec + 1);
  span->x0 = static_cast<uint16_t>(x0);
  span->x1 = static_cast<uint16_t>(x1);
  g->runRecord = at;
  g->runState = 1;
  g->runConverted = 0;
  g->repeatCount = 0;
}

void AppendByte(PM_DLGenerator* g, uint8_t v) { g->writeBase[g->fill++] = v; }

void UpdateRunLength(PM_DLGenerator* g) {
  PM_DLRecord* rec = RecordAt(g, g->runRecord);
  rec->word12 = static_cast<uint16_t>(g->fill - g->runRecord - sizeof(PM_DLRecord));
}

// One more application of the last code; false when the count is used up.
bool Repeat(PM_DLGenerator* g) {
  if (g->repeatCount >= PM_DL_REPEAT_MAX) return false;
  const int32_t n = ++g->repeatCount;
  if (n == 2) {
    g->repeatAt = g->fill;
    AppendByte(g, 2);
  } else if (n < 8) {
    g->writeBase[g->repeatAt] = static_cast<uint8_t>(n);
  } else if (n == 8) {
    g->writeBase[g->repeatAt] = PM_DL_CODE_REPEAT8;
    g->repeatAt = g->fill;
    AppendByte(g, 8);
  } else {
    g->writeBase[g->repeatAt] = static_cast<uint8_t>(n);
  }
  UpdateRunLength(g);
  return true;
}

// Continues the open span-run record; false when the span does not fit any
// code and must open a record of its own.  Inline: out of the glyph loop it
// costs a call and the generator's fields loaded again for every span.
[[gnu::always_inline]] inline bool ContinueRun(PM_DLGenerator* g, int32_t row, int32_t x0, int32_t x1) {
  const int32_t step = row - g->previousRow;
  const int32_t delta = x0 - g->previousX0;
  const int32_t width = x1 - x0 + 1;
  if (step > PM_DL_GAP_MAX) return false;
  if (g->repeatCount >= 1 && step <= 1 && delta == g->previousDelta &&
      width == g->previousWidth && step == g->previousStep && Repeat(g)) {
    return true;
  }
  // The gap pair and the code are put together and written at once, as
  // one eight-byte store: a byte stored through the block may alias the
  // generator's own fields, which the compiler would load again after every
  // such store.  The bytes past the code lie in the room EnsureRoom keeps
  // and are written over by the next record or code before anything reads
  // them.
  uint8_t code[8] = {};
  int k = 0;
  if (step >= 2) {
    code[k++] = PM_DL_CODE_GAP;
    code[k++] = static_cast<uint8_t>(step - 1);
  }
  const int32_t codeStep = step >= 2 ? 1 : step;
  const int n = PM_DLRecord_EncodeSpan(delta, width, codeStep, code + k);
  if (n == 0) return false;
  k += n;
  static_assert(sizeof code <= PM_DL_NEED_SPAN, "a code fits the room kept for a span");
  std::memcpy(g->writeBase + g->fill, code, sizeof code);
  g->fill += static_cast<uint32_t>(k);
  g->previousDelta = delta;
  g->previousWidth = width;
  g->previousStep = codeStep;
  g->repeatCount = 1;
  g->runState++;
  UpdateRunLength(g);
  return true;
}

int QueueSpan(PM_DLGenerator* g, int32_t row, int32_t x0, int32_t x1);

void EnterQueueMode(PM_DLGenerator* g) {
  g->queueMode = 1;
  g->queueCount = 0;
  g->queueLowest = g->capacityHeight;
  g->queueHighest = -1;
}

bool Recording(const PM_DLGenerator* g) { return g->pageState == PM_DL_RECORDING; }

// Cuts a span to the page; false when nothing of it is on the page.
// Inline: every span of every glyph row passes it.
[[gnu::always_inline]] inline bool OnPage(const PM_DLGenerator* g, int64_t row, int64_t& x0, int64_t& x1) {
  if (x1 < x0 || row < 0 || row >= g->page->height || x1 < 0 || x0 >= g->page->width) {
    return false;
  }
  x0 = std::max<int64_t>(x0, 0);
  x1 = std::min<int64_t>(x1, g->page->width - 1);
  return true;
}

// A span already cut to the page, added while recording with the room kept
// and the attribute synced.  Inline: the glyph loop below keeps its own
// state in registers around it, which a call would spill.
[[gnu::always_inline]] inline int AddRecordedSpan(PM_DLGenerator* g, int32_t row, int32_t x0, int32_t x1) {
  if (g->runState == 0) {
    StartRun(g, row, x0, x1);
  } else if (row < g->previousRow) {
    // Spans coming bottom-up (a shape drawn from its lower end) would
    // scatter into one record each; the queue sorts them by row first.
    g->rowFlags[row] |= g->flagByte;
    EnterQueueMode(g);
    Remember(g, row, x0, x1);
    return QueueSpan(g, row, x0, x1);
  } else if (g->runConverted) {
    PM_DLRecord* rec = RecordAt(g, g->runRecord);
    if (row == g->previousRow + 1 && x0 == g->previousX0 && x1 == g->previousX1 &&
        rec->word14 < kMaxRows) {
      rec->word14++;
    } else {
      StartRun(g, row, x0, x1);
    }
  } else if (g->runState == 1 && row == g->previousRow + 1 && x0 == g->previousX0 &&
             x1 == g->previousX1) {
    // The same span on the next row: a span record of two rows is shorter
    // than any code, and grows by one row per further identical span.
    PM_DLRecord* rec = RecordAt(g, g->runRecord);
    rec->flags = (rec->flags & ~PM_DL_KIND_MASK) | PM_DL_KIND_SPAN;
    rec->word12 = 0;
    rec->word14 = 2;
    g->runConverted = 1;
  } else if (!ContinueRun(g, row, x0, x1)) {
    StartRun(g, row, x0, x1);
  }
  Remember(g, row, x0, x1);
  // Last: a byte store that may alias the fields read above.
  g->rowFlags[row] |= g->flagByte;
  return 0;
}

// A span already cut to the page.
int AddPageSpan(PM_DLGenerator* g, int32_t row, int32_t x0, int32_t x1) {
  if (!Recording(g)) return PM_ERR(kModule);
  if (EnsureRoom(g, PM_DL_NEED_SPAN) != 0) return PM_ERR(kModule);
  SyncAttribute(g);
  return AddRecordedSpan(g, row, x0, x1);
}

int AddSpan(PM_DLGenerator* g, int64_t row, int64_t a, int64_t b) {
  if (!Recording(g)) return PM_ERR(kModule);
  if (!OnPage(g, row, a, b)) return 0;
  return AddPageSpan(g, static_cast<int32_t>(row), static_cast<int32_t>(a), static_cast<int32_t>(b));
}

// A span already cut to the page, into the queue or the list.  Inline:
// every span of every glyph row passes it.
[[gnu::always_inline]] inline int PutPageSpan(PM_DLGenerator* g, int32_t row, int32_t x0, int32_t x1) {
  return g->queueMode ? QueueSpan(g, row, x0, x1) : AddPageSpan(g, row, x0, x1);
}

int QueueSpan(PM_DLGenerator* g, int32_t row, int32_t x0, int32_t x1) {
  if (x1 < x0 || row < 0 || row >= g->page->height || g->capacityHeight <= 0) return 0;
  if ((g->flagByte & PM_DL_ROW_ROP) == 0) {
    // Plain copies may be widened in place: painting a pixel twice is
    // the same as once.
    PM_DLQueueNode* head = Ptr<PM_DLQueueNode>(g, g->queueHeads[row]);
    if (head != nullptr && x0 <= head->x1 + 1 && x1 >= head->x0 - 1) {
      head->x0 = static_cast<uint16_t>(std::min<int32_t>(head->x0, x0));
      head->x1 = static_cast<uint16_t>(std::max<int32_t>(head->x1, x1));
      return 0;
    }
  }
  if (g->queueCount >= g->capacityHeight) {
    if (PM_DLGenerator_FlushQueue(g) != 0) return PM_ERR(kModule);
    EnterQueueMode(g);
  }
  PM_DLQueueNode* n = &g->queueNodes[g->queueCount++];
  n->x0 = static_cast<uint16_t>(x0);
  n->x1 = static_cast<uint16_t>(x1);
  n->next = g->queueHeads[row];
  g->queueHeads[row] = Ref(g, n);
  g->rowFlags[row] |= g->flagByte;
  g->queueLowest = std::min(g->queueLowest, row);
  g->queueHighest = std::max(g->queueHighest, row);
  return 0;
}

// A span record over rows r0..r1 (already on the page), merged into the
// newest record of its first row when that one continues it.
int AddBox(PM_DLGenerator* g, int64_t r0, int64_t r1, int64_t x0, int64_t x1) {
  CloseRun(g);
  while (r1 - r0 + 1 > kMaxRows) {  // taller than one record can count
    if (AddBox(g, r0, r0 + kMaxRows - 1, x0, x1) != 0) return 1;
    r0 += kMaxRows;
  }
  const auto rows = static_cast<uint16_t>(r1 - r0 + 1);
  SyncAttribute(g);
  if ((g->flagByte & PM_DL_ROW_ROP) == 0) {
    PM_DLRecord* head = Ptr<PM_DLRecord>(g, g->rowLists[r0]);
    const uint32_t low = FlagsOf(g, PM_DL_KIND_SPAN) & 0xFF;
    if (head != nullptr && head->attribute == g->attribute && (head->flags & 0xFF) == low &&
        g->serial - (head->flags & PM_DL_SERIAL_MASK) <= PM_DL_SERIAL_STEP &&
        head->word14 == rows) {
      auto* span = reinterpret_cast<PM_DLSpanPayload*>(head + 1);
      if (x0 <= span->x1 + 1 && x1 >= span->x0 - 1) {
        span->x0 = static_cast<uint16_t>(std::min<int64_t>(span->x0, x0));
        span->x1 = static_cast<uint16_t>(std::max<int64_t>(span->x1, x1));
        head->flags = (head->flags & ~PM_DL_SERIAL_MASK) | g->serial;
        MarkRows(g, r0, r1);
        return 0;
      }
    }
  }
  if (EnsureRoom(g, PM_DL_NEED_SPAN) != 0) return PM_ERR(kModule);
  SyncAttribute(g);
  PM_DLRecord* rec = PlaceRecord(g, r0, PM_DL_KIND_SPAN, PM_DL_NEED_SPAN);
  rec->word14 = rows;
  auto* span = reinterpret_cast<PM_DLSpanPayload*>(rec + 1);
  span->x0 = static_cast<uint16_t>(x0);
  span->x1 = static_cast<uint16_t>(x1);
  MarkRows(g, r0, r1);
  return 0;
}

// Columns a..b on rows y0..y1: short boxes as spans, taller ones as records.
int Box(PM_DLGenerator* g, int64_t y0, int64_t y1, int64_t a, int64_t b) {
  if (!Recording(g)) return PM_ERR(kModule);
  const int64_t r0 = std::max<int64_t>(y0, 0);
  const int64_t r1 = std::min<int64_t>(y1, g->page->height - 1);
  if (r1 < r0 || !OnPage(g, r0, a, b)) return 0;
  if (r1 - r0 + 1 < kRecordRows) {
    for (int64_t r = r0; r <= r1; ++r) {
      if (PutPageSpan(g, static_cast<int32_t>(r), static_cast<int32_t>(a), static_cast<int32_t>(b)) != 0) {
        return PM_ERR(kModule);
      }
    }
    return 0;
  }
  return AddBox(g, r0, r1, a, b) != 0 ? PM_ERR(kModule) : 0;
}

// A rule's runs into PutSpan.
struct ToSpans {
  PM_DLGenerator* g;
  // The page cut once, here: the add behind it takes the span as it is.
  int operator()(int64_t row, int64_t a, int64_t b) const {
    if (!OnPage(g, row, a, b)) return 0;
    return PutPageSpan(g, static_cast<int32_t>(row), static_cast<int32_t>(a), static_cast<int32_t>(b));
  }
  int operator()(int64_t row, int64_t x0, int64_t x1, double, double) const {
    return (*this)(row, x0, x1);
  }
};

bool WholeRowsOnPage(const PM_DLGenerator* g, int64_t r0, int64_t r1) {
  return r0 >= 0 && r1 < g->page->height && r1 - r0 + 1 <= kMaxRows;
}

int TrapezoidRecord(PM_DLGenerator* g, const PM_TrapezoidRecord* t, uint32_t kind) {
  if (EnsureRoom(g, PM_DL_NEED_TRAPEZOID) != 0) return PM_ERR(kModule);
  CloseRun(g);
  SyncAttribute(g);
  PM_DLRecord* rec = PlaceRecord(g, t->y0, kind, PM_DL_NEED_TRAPEZOID);
  rec->word14 = static_cast<uint16_t>(t->y1 - t->y0 + 1);
  auto* p = reinterpret_cast<PM_DLTrapezoidPayload*>(rec + 1);
  p->xl = PM_DLRecord_Fixed(t->leftX);
  p->xr = PM_DLRecord_Fixed(t->rightX);
  p->dxl = PM_DLRecord_Fixed(t->leftSlope);
  p->dxr = PM_DLRecord_Fixed(t->rightSlope);
  MarkRows(g, t->y0, t->y1);
  return 0;
}

int EdgeRecord(PM_DLGenerator* g, int64_t r0, int64_t rows, double x, double dx) {
  if (EnsureRoom(g, PM_DL_NEED_EDGE) != 0) return PM_ERR(kModule);
  CloseRun(g);
  SyncAttribute(g);
  PM_DLRecord* rec = PlaceRecord(g, r0, PM_DL_KIND_EDGE, PM_DL_NEED_EDGE);
  rec->word14 = static_cast<uint16_t>(rows);
  auto* p = reinterpret_cast<PM_DLEdgePayload*>(rec + 1);
  p->x = PM_DLRecord_Fixed(x);
  p->dx = PM_DLRecord_Fixed(dx);
  MarkRows(g, r0, r0 + rows - 1);
  return 0;
}

int RegisterPattern(PM_DLGenerator* g, const PM_Pattern* p) {
  PM_DLPatternEntry* e = nullptr;
  if (PM_DLRasterManager_AddPattern(g->rasterManager, p, &e, g->rop) != 0) {
    return PM_ERR(kModule);
  }
  if (e == nullptr) {
    PM_Log("PM : Exec Fallback from [Lack of Heap Memory (Pattern)] \n");
    if (PM_DLGenerator_Fallback(g) != 0) return PM_ERR(kModule);
    if (PM_DLRasterManager_AddPattern(g->rasterManager, p, &e, g->rop) != 0 || e == nullptr) {
      return PM_ERR(kModule);
    }
  }
  g->pattern = e;
  g->attribute = Ref(g, e);
  if (e->patternKind != PM_PATTERN_TWO_COLOUR) {
    g->page->patternFlag = 1;
    g->flagByte |= PM_DL_ROW_PATTERN;
  }
  return 0;
}

PM_DLGenerator* Body(void* body) { return static_cast<PM_DLGenerator*>(body); }

// ---------------------------------------------------------------------------
// Operations.

int Destroy(PM_Generator* handle);
int EndPage(void* body);

int StartPage(void* body, int32_t width, int32_t height, int32_t modeFlag,
              const void* pageParameter) {
  PM_DLGenerator* g = Body(body);
  if (modeFlag != 0 || pageParameter == nullptr) return PM_ERR(kModule);
  int32_t colourType = 0;
  std::memcpy(&colourType, pageParameter, sizeof colourType);
  int32_t model = -1;
  if (colourType == kColourTypeMode0[0] || colourType == kColourTypeMode0[1]) model = 0;
  if (colourType == kColourTypeMode2) model = 2;
  if (model < 0) return PM_ERR(kModule);
  if (width < 0 || height < 0 || width > g->capacityWidth || height > g->capacityHeight) {
    return PM_ERR(kModule);
  }
  if (g->pageState != PM_DL_NO_PAGE && EndPage(g) != 0) return PM_ERR(kModule);
  std::memset(g->page, 0, sizeof *g->page);
  g->page->width = width;
  g->page->height = height;
  g->page->colourModel = model;
  ClearList(g);
  ClearObject(g);
  g->pageCount++;
  if (PM_DLRasterManager_StartPage(g->rasterManager, width, height) != 0) return PM_ERR(kModule);
  std::memset(g->queueHeads, 0, sizeof(uint32_t) * static_cast<std::size_t>(height));
  g->queueMode = 0;
  g->queueCount = 0;
  g->pageState = PM_DL_RECORDING;
  PM_Log("PM : start page %2ld (w:%5ld x h:%5ld)\n", static_cast<long>(g->pageCount),
         static_cast<long>(width), static_cast<long>(height));
  return 0;
}

int ClosePage(void* body, RND_PageDescription** out) {
  PM_DLGenerator* g = Body(body);
  if (out == nullptr || !Recording(g)) return PM_ERR(kModule);
  if (PM_DLGenerator_FlushQueue(g) != 0) return PM_ERR(kModule);
  if (g->currentBlock != nullptr) g->currentBlock->usedBytes = g->fill;
  g->rowTable->imageStore = PM_DLRasterManager_GetStore(g->rasterManager);
  g->page->displayList = g->rowTable;
  g->page->pageFileOut[0] = nullptr;
  g->page->pageFileOut[1] = nullptr;
  *out = g->page;
  // The renderer borrows the free middle next; nothing may move the high end.
  IMG_Sys_BlockHigh(g->services);
  g->pageState = PM_DL_CLOSED;
  return 0;
}

int EndPage(void* body) {
  PM_DLGenerator* g = Body(body);
  IMG_Sys_UnblockHigh(g->services);
  CloseFilePair(g, g->page->pageFileIn);
  CloseFilePair(g, g->page->pageFileOut);
  PM_DLRasterManager_EndPage(g->rasterManager);
  PM_BlockPool_Reset(g->blockPool);
  ClearObject(g);
  g->firstBlock = nullptr;
  g->currentBlock = nullptr;
  g->writeBase = nullptr;
  g->capacity = 0;
  g->fill = 0;
  CloseRun(g);
  g->queueMode = 0;
  g->queueCount = 0;
  g->pageState = PM_DL_NO_PAGE;
  return 0;
}

int ExecFallback(void* body) {
  PM_DLGenerator* g = Body(body);
  PM_Log("PM : Exec Fallback from [PM-IF] \n");
  if (g->pageState == PM_DL_NO_PAGE) return 0;  // nothing is held
  return PM_DLGenerator_Fallback(g) != 0 ? PM_ERR(kModule) : 0;
}

// The pool's low-memory handler: the registered object is the handle.
int LowMemory(void* object) {
  PM_DLGenerator* g = PM_DLGenerator_Of(static_cast<PM_Generator*>(object));
  return g != nullptr ? ExecFallback(g) : 1;
}

int StartObject(void* body, int32_t tag, uint32_t colour, PM_Pattern* pattern,
                uint32_t paintWord) {
  PM_DLGenerator* g = Body(body);
  if (!Recording(g)) return PM_ERR(kModule);
  // Spans still queued belong to the object before.
  if (PM_DLGenerator_FlushQueue(g) != 0) return PM_ERR(kModule);
  ClearObject(g);
  if (g->serial + PM_DL_SERIAL_STEP == kSerialLast) {
    PM_Log("PM : Exec Fallback from [Overflow Number of DL Objects] \n");
    if (PM_DLGenerator_Fallback(g) != 0) return PM_ERR(kModule);
    g->serial = 0;
  }
  g->serial += PM_DL_SERIAL_STEP;
  g->ternary = ((paintWord >> 16) & 0xFF) == kTernaryFlag ? 1 : 0;
  g->rop = static_cast<uint8_t>(paintWord & 0xFF);
  if (g->ternary && (g->rop >> 4) == (g->rop & 0x0F)) {
    // The result does not depend on the pattern: a two-operand code.
    g->ternary = 0;
    g->rop &= 0x0F;
    pattern = nullptr;
  }
  g->tag = static_cast<uint8_t>(tag & 0xFF);
  if (g->ternary) {
    if (pattern == nullptr) {
      g->solidPattern.foreground = colour;
      pattern = &g->solidPattern;
    }
    if (RegisterPattern(g, pattern) != 0) return PM_ERR(kModule);
    g->page->needsPixels = 1;
    g->flagByte |= PM_DL_ROW_ROP;
    return 0;
  }
  if (pattern == nullptr) {
    uint8_t bytes[4] = {static_cast<uint8_t>(colour >> 24), static_cast<uint8_t>(colour >> 16),
                        static_cast<uint8_t>(colour >> 8), g->rop};
    if (g->page->colourModel == 2) {
      // Device colours use all four bytes: no room for a code.
      if (g->rop != kPlainCopy) return PM_ERR(kModule);
      bytes[3] = static_cast<uint8_t>(colour);
    }
    std::memcpy(&g->attribute, bytes, sizeof bytes);
  } else if (RegisterPattern(g, pattern) != 0) {
    return PM_ERR(kModule);
  }
  if (g->rop != kPlainCopy) {
    g->page->needsPixels = 1;
    g->flagByte |= PM_DL_ROW_ROP;
  }
  return 0;
}

int EndObject(void* body) {
  PM_DLGenerator* g = Body(body);
  const int rc = PM_DLGenerator_FlushQueue(g);
  ClearObject(g);
  return rc != 0 ? PM_ERR(kModule) : 0;
}

int FillBoxFloor(void* body, const PM_BoxRecord* b) {
  if (b == nullptr) return PM_ERR(kModule);
  return Box(Body(body), b->y0, b->y1, pm_rules::R(b->x0), pm_rules::R(b->x1));
}

int FillBox(void* body, const PM_BoxRecord* b) {
  if (b == nullptr) return PM_ERR(kModule);
  return Box(Body(body), b->y0, b->y1, pm_rules::C(b->x0), pm_rules::C(b->x1) - 1);
}

int FillPixelBox(void* body, const PM_PixelBox* b) {
  if (b == nullptr) return PM_ERR(kModule);
  return Box(Body(body), b->y0, b->y1, b->x0, b->x1);
}

int FillTrapezoidFloor(void* body, const PM_TrapezoidRecord* t) {
  PM_DLGenerator* g = Body(body);
  if (t == nullptr || !Recording(g)) return PM_ERR(kModule);
  if (t->y1 < t->y0) return 0;
  ToSpans spans{g};
  if (t->y0 == t->y1) return spans(t->y0, pm_rules::R(t->leftX), pm_rules::R(t->rightX));
  // A thin slanted trapezoid takes the covering rule, which per-row edges
  // cannot express: it goes row by row like every clipped trapezoid.
  if (int64_t{t->y1} - t->y0 + 1 >= kRecordRows && (g->flagByte & PM_DL_ROW_ROP) == 0 &&
      !pm_rules::TrapezoidFloorCovers(*t) && WholeRowsOnPage(g, t->y0, t->y1)) {
    return TrapezoidRecord(g, t, PM_DL_KIND_TRAPEZOID);
  }
  return pm_rules::TrapezoidFloor(*t, g->page->height, spans) != 0 ? PM_ERR(kModule) : 0;
}

int FillTrapezoid(void* body, const PM_TrapezoidRecord* t) {
  PM_DLGenerator* g = Body(body);
  if (t == nullptr || !Recording(g)) return PM_ERR(kModule);
  if (t->y1 < t->y0) return 0;
  ToSpans spans{g};
  if (t->y0 == t->y1) return spans(t->y0, pm_rules::C(t->leftX), pm_rules::C(t->rightX) - 1);
  if (int64_t{t->y1} - t->y0 + 1 >= kRecordRows && (g->flagByte & PM_DL_ROW_ROP) == 0 &&
      WholeRowsOnPage(g, t->y0, t->y1)) {
    return TrapezoidRecord(g, t, PM_DL_KIND_CENTRED_TRAPEZOID);
  }
  return pm_rules::TrapezoidCentre(*t, g->page->height, spans) != 0 ? PM_ERR(kModule) : 0;
}

int DrawHSpanFloor(void* body, const PM_HSpanRecord* s) {
  if (s == nullptr) return PM_ERR(kModule);
  return ToSpans{Body(body)}(s->row, pm_rules::R(s->x0), pm_rules::R(s->x1));
}

int DrawHSpan(void* body, const PM_HSpanRecord* s) {
  if (s == nullptr) return PM_ERR(kModule);
  return ToSpans{Body(body)}(s->row, pm_rules::C(s->x0), pm_rules::C(s->x1) - 1);
}

int DrawVSpanFloor(void* body, const PM_VSpanRecord* s) {
  if (s == nullptr) return PM_ERR(kModule);
  return Box(Body(body), pm_rules::R(s->y0), pm_rules::R(s->y1), s->column, s->column);
}

int DrawVSpan(void* body, const PM_VSpanRecord* s) {
  if (s == nullptr) return PM_ERR(kModule);
  return Box(Body(body), pm_rules::C(s->y0), pm_rules::C(s->y1) - 1, s->column, s->column);
}

int DrawSpan(void* body, const PM_SpanTriple* s) {
  if (s == nullptr) return PM_ERR(kModule);
  return ToSpans{Body(body)}(s->row, s->x0, s->x1);
}

int DrawColumn(void* body, const PM_SpanTriple* c) {
  if (c == nullptr) return PM_ERR(kModule);
  // The triple reads as column, first row, last row.
  return Box(Body(body), c->x0, c->x1, c->row, c->row);
}

int DrawLine(void* body, const PM_LineRecord* line) {
  PM_DLGenerator* g = Body(body);
  if (line == nullptr || !Recording(g)) return PM_ERR(kModule);
  ToSpans spans{g};
  auto between = [&](int64_t row, double u, double v) {
    return spans(row, pm_rules::R(std::min(u, v)), pm_rules::R(std::max(u, v)));
  };
  double xa = line->x0, ya = line->y0, xb = line->x1, yb = line->y1;
  if (yb < ya) {
    std::swap(xa, xb);
    std::swap(ya, yb);
  }
  const int64_t ra = pm_rules::Trunc(ya);
  const int64_t rb = pm_rules::Trunc(yb);
  int rc = 0;
  if (ra == rb) {
    rc = between(ra, xa, xb);
  } else if (yb - ya <= 1) {
    const double xm = xa + (std::floor(yb) - ya) * (xb - xa) / (yb - ya);
    rc = between(ra, xa, xm);
    if (rc == 0) rc = between(rb, xm, xb);
  } else {
    const double s = (xb - xa) / (yb - ya);
    const int64_t e = pm_rules::ToInt(std::floor(ya + 1));
    const int64_t end = pm_rules::ToInt(std::floor(yb));
    double x = xa + (static_cast<double>(e) - ya) * s;
    rc = between(ra, xa, x);
    const int64_t rows = end - e;
    if (rc == 0 && rows > 0 && (rows >= kEdgeRows || (g->flagByte & PM_DL_ROW_ROP) != 0) &&
        WholeRowsOnPage(g, e, end - 1)) {
      rc = EdgeRecord(g, e, rows, x, s);
    } else if (rc == 0) {
      int64_t i = e;
      if (-i > pm_rules::kFarRows) {
        x += static_cast<double>(-1 - i) * s;
        i = -1;
      }
      for (; i < end && i < g->page->height && rc == 0; ++i) {
        if (i >= 0) rc = between(i, x, x + s);
        x += s;
      }
    }
    if (rc == 0) rc = between(rb, xb + s * (static_cast<double>(end) - yb), xb);
  }
  return rc != 0 ? PM_ERR(kModule) : 0;
}

int DrawScaledBitmap(void* body, const PM_ScaledBitmapRecord* b) {
  PM_DLGenerator* g = Body(body);
  if (b == nullptr) return PM_ERR(kModule);
  if (b->sourceWidth == 0 || b->sourceHeight == 0) return 0;
  if (b->rows == nullptr || b->sourceWidth < 0 || b->sourceHeight < 0 ||
      b->destinationWidth < b->sourceWidth || b->destinationHeight < b->sourceHeight) {
    return PM_ERR(kModule);
  }
  if (PM_DLGenerator_FlushQueue(g) != 0) return PM_ERR(kModule);
  ToSpans spans{g};
  int rc = 0;
  if (b->destinationWidth == b->sourceWidth && b->destinationHeight == b->sourceHeight) {
    const PM_BitmapRecord same{b->x, b->y, b->sourceHeight, b->sourceWidth, b->polarity, b->rows};
    rc = pm_rules::Bitmap(same, g->page->width, g->page->height, spans);
  } else {
    rc = pm_rules::ScaledBitmap(*b, g->page->width, g->page->height, spans);
  }
  return rc != 0 ? PM_ERR(kModule) : 0;
}

int DrawBitmap(void* body, const PM_BitmapRecord* b) {
  PM_DLGenerator* g = Body(body);
  if (b == nullptr) return PM_ERR(kModule);
  if (b->width == 0 || b->height == 0) return 0;
  if (b->rows == nullptr || b->width < 0 || b->height < 0) return PM_ERR(kModule);
  if (PM_DLGenerator_FlushQueue(g) != 0) return PM_ERR(kModule);
  ToSpans spans{g};
  return pm_rules::Bitmap(*b, g->page->width, g->page->height, spans) != 0 ? PM_ERR(kModule) : 0;
}

// A glyph's spans into the list while recording: the same spans the
// general walk hands on, in the same order.  The flush before it closed the
// run and the queue, and a glyph's rows only go down the page, so none of
// its spans can send the add to the queue.  The page size and the attribute
// are read once, the attribute again after a new block, whose fallback may
// have replaced the raster entry (a fallback that succeeds goes on
// recording; one that fails ends the glyph with its error).
int GlyphSpans(PM_DLGenerator* g, const PM_GlyphRunRecord& r) {
  const int64_t width = g->page->width;
  const int64_t height = g->page->height;
  SyncAttribute(g);
  const int16_t* pair = r.spans;
  int64_t left = r.spanTotal;
  for (int64_t k = 0; k < r.rowCount && left > 0; ++k) {
    const int64_t count = std::min<int64_t>(r.rowSpanCounts[k], left);
    left -= count;
    const int64_t row = int64_t{r.y} + k;
    if (row < 0 || row >= height) {
      pair += 2 * count;
      continue;
    }
    for (const int16_t* end = pair + 2 * count; pair != end; pair += 2) {
      int64_t x0 = int64_t{r.x} + pair[0];
      int64_t x1 = int64_t{r.x} + pair[1];
      if (x1 < x0 || x1 < 0 || x0 >= width) continue;
      x0 = std::max<int64_t>(x0, 0);
      x1 = std::min<int64_t>(x1, width - 1);
      if (g->fill + PM_DL_NEED_SPAN >= g->capacity) {
        if (NewBlock(g) != 0) return PM_ERR(kModule);
        SyncAttribute(g);
      }
      AddRecordedSpan(g, static_cast<int32_t>(row), static_cast<int32_t>(x0), static_cast<int32_t>(x1));
    }
  }
  return 0;
}

int DrawGlyphBitmap(void* body, const PM_GlyphRunRecord* r) {
  PM_DLGenerator* g = Body(body);
  if (r == nullptr || r->kind != 1) return PM_ERR(kModule);
  if (r->rowCount == 0 || r->spanTotal == 0 || r->width == 0 || r->height == 0) return 0;
  if (r->rowSpanCounts == nullptr || r->spans == nullptr) return PM_ERR(kModule);
  if (PM_DLGenerator_FlushQueue(g) != 0) return PM_ERR(kModule);
  if (!Recording(g)) {
    ToSpans spans{g};
    return pm_rules::GlyphRun(*r, spans) != 0 ? PM_ERR(kModule) : 0;
  }
  return GlyphSpans(g, *r);
}

int StartImage(void* body, PM_ImageRecord* image) {
  PM_DLGenerator* g = Body(body);
  if (image == nullptr || !Recording(g)) return PM_ERR(kModule);
  if (PM_DLGenerator_FlushQueue(g) != 0) return PM_ERR(kModule);
  PM_DLImageEntry* e = nullptr;
  auto add = [&]() {
    return PM_DLRasterManager_AddImage(g->rasterManager, image, &e, g->rop,
                                       g->ternary ? g->pattern : nullptr);
  };
  if (add() != 0) return PM_ERR(kModule);
  if (e == nullptr) {
    PM_Log("PM : Exec Fallback from [Lack of Heap Memory (Image)] \n");
    if (PM_DLGenerator_Fallback(g) != 0) return PM_ERR(kModule);
    if (add() != 0 || e == nullptr) return PM_ERR(kModule);
  }
  g->image = e;
  g->attribute = Ref(g, e);
  // The caller now writes the rows into the entry's memory: nothing may
  // move the high end until they are all there.
  IMG_Sys_BlockHigh(g->services);
  return 0;
}

// Ends the image area: spans still queued carry the image, later ones not.
int FinishImage(PM_DLGenerator* g) {
  const int rc = PM_DLGenerator_FlushQueue(g);
  g->image = nullptr;
  if (g->pattern != nullptr) g->attribute = Ref(g, g->pattern);
  return rc;
}

int EndImage(void* body, const PM_SpanTriple* spans, int32_t count) {
  PM_DLGenerator* g = Body(body);
  IMG_Sys_UnblockHigh(g->services);
  if (count > 0 && spans == nullptr) return PM_ERR(kModule);
  for (int32_t i = 0; i < count; ++i) {
    if (ToSpans{g}(spans[i].row, spans[i].x0, spans[i].x1) != 0) return PM_ERR(kModule);
  }
  return FinishImage(g) != 0 ? PM_ERR(kModule) : 0;
}

int BeginImageSpans(void* body) {
  IMG_Sys_UnblockHigh(Body(body)->services);
  return 0;
}

int AddImageSpan(void* body, const PM_SpanTriple* s) {
  if (s == nullptr) return PM_ERR(kModule);
  return ToSpans{Body(body)}(s->row, s->x0, s->x1) != 0 ? PM_ERR(kModule) : 0;
}

int EndImageSpans(void* body) { return FinishImage(Body(body)) != 0 ? PM_ERR(kModule) : 0; }

// Coverage-mask patterns belong to the direct generator only.
int StartPattern(void*, PM_PatternRecord*) { return PM_ERR(kModule); }
int EndPattern(void*, const PM_SpanTriple*, int32_t) { return PM_ERR(kModule); }
int BeginPatternSpans(void*) { return PM_ERR(kModule); }
int AddPatternSpan(void*, const PM_SpanTriple*) { return PM_ERR(kModule); }
int EndPatternSpans(void*) { return PM_ERR(kModule); }

const PM_GeneratorOps kOps = {
    Destroy,          StartPage,         ClosePage,          EndPage,
    ExecFallback,     StartObject,       EndObject,          FillBoxFloor,
    FillBox,          FillPixelBox,      FillTrapezoidFloor, FillTrapezoid,
    DrawHSpanFloor,   DrawHSpan,         DrawVSpanFloor,     DrawVSpan,
    DrawSpan,         DrawColumn,        DrawLine,           DrawScaledBitmap,
    StartImage,       EndImage,          BeginImageSpans,    AddImageSpan,
    EndImageSpans,    StartPattern,      EndPattern,         BeginPatternSpans,
    AddPatternSpan,   EndPatternSpans,   DrawBitmap,         DrawGlyphBitmap,
};

void FreeParts(IMG_Sys* s, PM_DLGenerator* g) {
  PM_DLRasterManager_Destroy(g->rasterManager);
  PM_BlockPool_Destroy(g->blockPool);
  IMG_Sys_FreeHigh(s, g->solidData);
  IMG_Sys_FreeHigh(s, g->queueNodes);
  IMG_Sys_FreeHigh(s, g->queueHeads);
  IMG_Sys_FreeHigh(s, g->rowFlags);
  IMG_Sys_FreeHigh(s, g->rowLists);
  IMG_Sys_FreeHigh(s, g->rowTable);
  IMG_Sys_FreeHigh(s, g->page);
  IMG_Sys_FreeHigh(s, g);
}

int Destroy(PM_Generator* handle) {
  PM_DLGenerator* g = PM_DLGenerator_Of(handle);
  if (g == nullptr) return PM_ERR(kModule);
  IMG_Sys* s = g->services;
  // The pool must not call into a generator that is gone.
  IMG_Sys_SetLowMemoryHandler(s, PM_DL_POOL_LIMIT_BYTES, nullptr, nullptr);
  if (g->pageState != PM_DL_NO_PAGE) EndPage(g);
  FreeParts(s, g);
  IMG_Sys_FreeHigh(s, handle);
  return 0;
}

}  // namespace

PM_DLGenerator* PM_DLGenerator_Of(PM_Generator* handle) {
  if (handle == nullptr || handle->mode != PM_GENERATOR_MODE_DL || handle->ops != &kOps) {
    return nullptr;
  }
  return static_cast<PM_DLGenerator*>(handle->body);
}

int PM_DLGenerator_PutSpan(PM_DLGenerator* g, int32_t row, int32_t x0, int32_t x1) {
  return g->queueMode ? QueueSpan(g, row, x0, x1) : AddSpan(g, row, x0, x1);
}

int PM_DLGenerator_FlushQueue(PM_DLGenerator* g) {
  CloseRun(g);
  if (!g->queueMode) return 0;
  g->queueMode = 0;
  for (int32_t row = g->queueLowest; row <= g->queueHighest; ++row) {
    uint32_t ref = g->queueHeads[row];
    g->queueHeads[row] = 0;
    for (PM_DLQueueNode* n = Ptr<PM_DLQueueNode>(g, ref); n != nullptr;
         n = Ptr<PM_DLQueueNode>(g, n->next)) {
      if (AddSpan(g, row, n->x0, n->x1) != 0) return PM_ERR(kModule);
    }
  }
  g->queueCount = 0;
  return 0;
}

int PM_DLGenerator_Fallback(PM_DLGenerator* g) {
  // A fallback that needed memory itself would come back here through the
  // handler: that one is refused rather than nested.
  if (g->pageState != PM_DL_RECORDING || g->inFallback) return PM_ERR(kModule);
  g->inFallback = 1;
  struct Done {
    PM_DLGenerator* g;
    ~Done() { g->inFallback = 0; }
  } done{g};

  if (g->currentBlock != nullptr) g->currentBlock->usedBytes = g->fill;
  const uint8_t flagByte = g->flagByte;
  const int32_t ternary = g->ternary;
  const uint8_t rop = g->rop;
  const uint8_t tag = g->tag;
  const uint32_t attribute = g->attribute;
  const bool hadImage = g->image != nullptr;
  const bool hadPattern = g->pattern != nullptr;
  if (hadImage && PM_DLRasterManager_SaveImage(g->rasterManager, g->image) != 0) {
    return PM_ERR(kModule);
  }
  if (!hadImage && hadPattern &&
      PM_DLRasterManager_SavePattern(g->rasterManager, g->pattern) != 0) {
    return PM_ERR(kModule);
  }

  RND_PageDescription* page = g->page;
  page->pageFileOut[0] = IMG_Sys_CreateTempFile(g->services);
  page->pageFileOut[1] = IMG_Sys_CreateTempFile(g->services);
  if (page->pageFileOut[0] == nullptr || page->pageFileOut[1] == nullptr) {
    CloseFilePair(g, page->pageFileOut);
    return PM_ERR(kModule);
  }
  page->partialPage = 1;
  g->rowTable->imageStore = PM_DLRasterManager_GetStore(g->rasterManager);
  page->displayList = g->rowTable;
  if (g->render(g->renderer, g->outputSet, page, nullptr, 0, nullptr) != 0) {
    CloseFilePair(g, page->pageFileOut);
    PM_DLRasterManager_EndPage(g->rasterManager);
    ClearObject(g);
    g->pageState = PM_DL_CLOSED;  // unusable: nothing more is recorded
    return PM_ERR(kModule);
  }
  CloseFilePair(g, page->pageFileIn);
  page->pageFileIn[0] = page->pageFileOut[0];
  page->pageFileIn[1] = page->pageFileOut[1];
  page->pageFileOut[0] = nullptr;
  page->pageFileOut[1] = nullptr;
  page->previousNeedsPixels = page->needsPixels;
  page->previousPatternFlag = page->patternFlag;
  page->needsPixels = 0;
  page->patternFlag = 0;

  ClearList(g);
  PM_BlockPool_Reset(g->blockPool);
  g->image = nullptr;
  g->pattern = nullptr;
  if (PM_DLRasterManager_Reset(g->rasterManager) != 0) {
    g->pageState = PM_DL_CLOSED;
    return PM_ERR(kModule);
  }

  g->flagByte = flagByte;
  g->ternary = ternary;
  g->rop = rop;
  g->tag = tag;
  g->attribute = attribute;
  if (hadImage) {
    PM_DLImageEntry* e = nullptr;
    if (PM_DLRasterManager_RestoreImage(g->rasterManager, &e) != 0) return PM_ERR(kModule);
    g->image = e;
    g->pattern = Ptr<PM_DLPatternEntry>(g, e->pattern);
    g->attribute = Ref(g, e);
  } else if (hadPattern) {
    PM_DLPatternEntry* e = nullptr;
    if (PM_DLRasterManager_RestorePattern(g->rasterManager, &e) != 0) return PM_ERR(kModule);
    g->pattern = e;
    g->attribute = Ref(g, e);
  }
  // The part after the fallback needs the same rendering as the object.
  if ((flagByte & PM_DL_ROW_ROP) != 0) page->needsPixels = 1;
  if ((flagByte & PM_DL_ROW_PATTERN) != 0) page->patternFlag = 1;
  PM_Log("PM : Fallback succeeded \n");
  return 0;
}

PM_Generator* PM_DLGenerator_Create(IMG_Sys* services, void* renderer, void* outputSet,
                                    int32_t widthCapacity, int32_t heightCapacity) {
  if (services == nullptr || widthCapacity < 0 || heightCapacity < 0) return nullptr;
  auto* handle = static_cast<PM_Generator*>(IMG_Sys_AllocHigh(services, sizeof(PM_Generator)));
  auto* g = static_cast<PM_DLGenerator*>(IMG_Sys_AllocHigh(services, sizeof(PM_DLGenerator)));
  if (handle == nullptr || g == nullptr) {
    IMG_Sys_FreeHigh(services, g);
    IMG_Sys_FreeHigh(services, handle);
    return nullptr;
  }
  std::memset(static_cast<void*>(g), 0, sizeof *g);
  g->services = services;
  g->renderer = static_cast<RND_Renderer*>(renderer);
  g->outputSet = outputSet;
  g->capacityWidth = widthCapacity;
  g->capacityHeight = heightCapacity;
  g->render = RND_Renderer_RenderPage;
  g->handle = handle;
  const auto rows = static_cast<std::size_t>(heightCapacity) + 1;  // never an empty request
  g->page = static_cast<RND_PageDescription*>(IMG_Sys_AllocHigh(services, sizeof(RND_PageDescription)));
  g->rowTable = static_cast<PM_DLRowTable*>(IMG_Sys_AllocHigh(services, sizeof(PM_DLRowTable)));
  g->rowLists = static_cast<uint32_t*>(IMG_Sys_AllocHigh(services, rows * sizeof(uint32_t)));
  g->rowFlags = static_cast<uint8_t*>(IMG_Sys_AllocHigh(services, rows));
  g->queueHeads = static_cast<uint32_t*>(IMG_Sys_AllocHigh(services, rows * sizeof(uint32_t)));
  g->queueNodes =
      static_cast<PM_DLQueueNode*>(IMG_Sys_AllocHigh(services, rows * sizeof(PM_DLQueueNode)));
  constexpr std::size_t kSolidBytes = PM_DL_SOLID_PATTERN_SIZE * PM_DL_SOLID_PATTERN_SIZE;
  g->solidData = static_cast<uint8_t*>(IMG_Sys_AllocHigh(services, kSolidBytes));
  g->blockPool = PM_BlockPool_Create(services, nullptr, 0, PM_DL_BLOCK_BYTES, PM_DL_POOL_LIMIT_BYTES);
  g->rasterManager = PM_DLRasterManager_Create(services, widthCapacity, heightCapacity);
  if (g->page == nullptr || g->rowTable == nullptr || g->rowLists == nullptr ||
      g->rowFlags == nullptr || g->queueHeads == nullptr || g->queueNodes == nullptr ||
      g->solidData == nullptr || g->blockPool == nullptr || g->rasterManager == nullptr) {
    FreeParts(services, g);
    IMG_Sys_FreeHigh(services, handle);
    return nullptr;
  }
  std::memset(g->page, 0, sizeof *g->page);
  std::memset(g->rowLists, 0, rows * sizeof(uint32_t));
  std::memset(g->rowFlags, 0, rows);
  std::memset(g->queueHeads, 0, rows * sizeof(uint32_t));
  std::memset(g->solidData, 0xFF, kSolidBytes);
  g->rowTable->rowFlags = Ref(g, g->rowFlags);
  g->rowTable->rowLists = Ref(g, g->rowLists);
  g->rowTable->imageStore = nullptr;
  g->solidPattern = PM_Pattern{0, 0, PM_DL_SOLID_PATTERN_SIZE, PM_DL_SOLID_PATTERN_SIZE,
                               PM_PATTERN_MASK, 0, 0, g->solidData, -1};
  handle->mode = PM_GENERATOR_MODE_DL;
  handle->body = g;
  handle->ops = &kOps;
  IMG_Sys_SetLowMemoryHandler(services, PM_DL_POOL_LIMIT_BYTES, LowMemory, handle);
  return handle;
}
