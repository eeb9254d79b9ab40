// Display-list generator: object state, record writing (span-run coding,
// run conversion, box merges, edge and trapezoid records), the span queue
// that puts spans arriving bottom-up back into row order, images, and the
// low-memory fallback.
#include "Library/Decomposer/PageManager/PM_DLGenerator.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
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
  g->run.state = 0;
  g->run.converted = 0;
}

int AddQueuedSpans(PM_DLGenerator* g);

// Every object's start and end and every glyph close the run and empty the
// queue, which holds nothing nearly every time: that test goes in line.
inline int FlushQueue(PM_DLGenerator* g) {
  CloseRun(g);
  return g->queueMode ? AddQueuedSpans(g) : 0;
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
  g->run.record = 0;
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

// The open record's state while spans are added, held in locals: every
// code is a store through the block, and a byte stored there may alias the
// generator, so with the state in the generator each field would be loaded
// again after every code.  Taken from the generator before the adds and
// given back after them, before anything else reads the generator.
struct RunCursor {
  uint8_t* base;
  uint32_t fill;
  PM_DLRun run;
  // What a new record's head takes: fixed while one object records.
  const IMG_Sys* services;
  uint32_t* rowLists;
  uint32_t attribute;
  uint32_t runFlags;
};

[[gnu::always_inline]] inline RunCursor TakeCursor(const PM_DLGenerator* g) {
  return RunCursor{g->writeBase, g->fill,      g->run, g->services, g->rowLists, g->attribute,
                   FlagsOf(g, PM_DL_KIND_SPAN_RUN)};
}

// An open span-run record's payload length follows its codes; written once
// the adds are over (or a new record opens), not after every code.
[[gnu::always_inline]] inline void SealRun(const RunCursor& c) {
  if (c.run.state == 0 || c.run.converted) return;
  auto* rec = reinterpret_cast<PM_DLRecord*>(c.base + c.run.record);
  rec->word12 = static_cast<uint16_t>(c.fill - c.run.record - sizeof(PM_DLRecord));
}

[[gnu::always_inline]] inline void KeepCursor(PM_DLGenerator* g, const RunCursor& c) {
  SealRun(c);
  g->fill = c.fill;
  g->run = c.run;
}

void Remember(PM_DLGenerator* g, int32_t row, int32_t x0, int32_t x1) {
  g->run.previousX0 = x0;
  g->run.previousX1 = x1;
  g->run.previousRow = row;
}

[[gnu::always_inline]] inline void StartRun(RunCursor& c, int32_t row, int32_t x0, int32_t x1) {
  SealRun(c);
  const uint32_t at = PM_DLRecord_Place(c.fill);
  auto* rec = reinterpret_cast<PM_DLRecord*>(c.base + at);
  rec->next = c.rowLists[row];
  c.rowLists[row] = PM_RefOf(c.services, rec);
  rec->attribute = c.attribute;
  rec->flags = c.runFlags;
  rec->word12 = sizeof(PM_DLSpanPayload);
  rec->word14 = 0;
  auto* span = reinterpret_cast<PM_DLSpanPayload*>(rec + 1);
  span->x0 = static_cast<uint16_t>(x0);
  span->x1 = static_cast<uint16_t>(x1);
  c.fill = at + PM_DL_NEED_SPAN;
  c.run.record = at;
  c.run.state = 1;
  c.run.converted = 0;
  c.run.repeatCount = 0;
}

// One more application of the last code; false when the count is used up.
[[gnu::always_inline]] inline bool Repeat(RunCursor& c) {
  if (c.run.repeatCount >= PM_DL_REPEAT_MAX) return false;
  const int32_t n = ++c.run.repeatCount;
  if (n == 2) {
    c.run.repeatAt = c.fill;
    c.base[c.fill++] = 2;
  } else if (n < 8) {
    c.base[c.run.repeatAt] = static_cast<uint8_t>(n);
  } else if (n == 8) {
    c.base[c.run.repeatAt] = PM_DL_CODE_REPEAT8;
    c.run.repeatAt = c.fill;
    c.base[c.fill++] = 8;
  } else {
    c.base[c.run.repeatAt] = static_cast<uint8_t>(n);
  }
  return true;
}

// Eight code bytes at p, the lowest byte of the word first.
[[gnu::always_inline]] inline void StoreCode(uint8_t* p, uint64_t code) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  std::memcpy(p, &code, sizeof code);
#else
  for (std::size_t i = 0; i < sizeof code; ++i) p[i] = static_cast<uint8_t>(code >> (8 * i));
#endif
}

// Continues the open span-run record; false when the span does not fit any
// code and must open a record of its own.
[[gnu::always_inline]] inline bool ContinueRun(RunCursor& c, int32_t row, int32_t x0, int32_t x1) {
  const int32_t step = row - c.run.previousRow;
  const int32_t delta = x0 - c.run.previousX0;
  const int32_t width = x1 - x0 + 1;
  if (step > PM_DL_GAP_MAX) return false;
  if (c.run.repeatCount >= 1 && step <= 1 && delta == c.run.previousDelta && width == c.run.previousWidth &&
      step == c.run.previousStep && Repeat(c)) {
    return true;
  }
  // The gap pair and the code are put together in a register and written
  // at once, as one eight-byte store.  The bytes past the code lie in the
  // room EnsureRoom keeps and are written over by the next record or code
  // before anything reads them.
  uint64_t code = 0;
  int k = 0;
  if (step >= 2) {
    code = PM_DL_CODE_GAP | static_cast<uint64_t>(step - 1) << 8;
    k = 2;
  }
  const int32_t codeStep = step >= 2 ? 1 : step;
  uint32_t word = 0;
  const int n = PM_DLRecord_EncodeSpanWord(delta, width, codeStep, &word);
  if (n == 0) return false;
  code |= static_cast<uint64_t>(word) << (8 * k);
  static_assert(sizeof code <= PM_DL_NEED_SPAN, "a code fits the room kept for a span");
  StoreCode(c.base + c.fill, code);
  c.fill += static_cast<uint32_t>(k + n);
  c.run.previousDelta = delta;
  c.run.previousWidth = width;
  c.run.previousStep = codeStep;
  c.run.repeatCount = 1;
  c.run.state++;
  return true;
}

// A span at or below the previous one (or the first of a run) into the
// open record or a new one.
[[gnu::always_inline]] inline void AddCursorSpan(RunCursor& c, int32_t row, int32_t x0, int32_t x1) {
  if (c.run.state == 0) {
    StartRun(c, row, x0, x1);
  } else if (c.run.converted) {
    auto* rec = reinterpret_cast<PM_DLRecord*>(c.base + c.run.record);
    if (row == c.run.previousRow + 1 && x0 == c.run.previousX0 && x1 == c.run.previousX1 && rec->word14 < kMaxRows) {
      rec->word14++;
    } else {
      StartRun(c, row, x0, x1);
    }
  } else if (c.run.state == 1 && row == c.run.previousRow + 1 && x0 == c.run.previousX0 && x1 == c.run.previousX1) {
    // The same span on the next row: a span record of two rows is shorter
    // than any code, and grows by one row per further identical span.
    auto* rec = reinterpret_cast<PM_DLRecord*>(c.base + c.run.record);
    rec->flags = (rec->flags & ~PM_DL_KIND_MASK) | PM_DL_KIND_SPAN;
    rec->word12 = 0;
    rec->word14 = 2;
    c.run.converted = 1;
  } else if (!ContinueRun(c, row, x0, x1)) {
    StartRun(c, row, x0, x1);
  }
  c.run.previousX0 = x0;
  c.run.previousX1 = x1;
  c.run.previousRow = row;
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
  if (g->run.state != 0 && row < g->run.previousRow) {
    // Spans coming bottom-up (a shape drawn from its lower end) would
    // scatter into one record each; the queue sorts them by row first.
    g->rowFlags[row] |= g->flagByte;
    EnterQueueMode(g);
    Remember(g, row, x0, x1);
    return QueueSpan(g, row, x0, x1);
  }
  RunCursor c = TakeCursor(g);
  AddCursorSpan(c, row, x0, x1);
  KeepCursor(g, c);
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
    if (FlushQueue(g) != 0) return PM_ERR(kModule);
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
  if (FlushQueue(g) != 0) return PM_ERR(kModule);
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

// A solid object's attribute: in memory order the colour's three high
// bytes from the top down, then last; on a little-endian machine one byte
// swap of the word.
uint32_t AttributeWord(uint32_t colour, uint8_t last) {
  const uint32_t bytes = (colour & 0xFFFFFF00u) | last;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  return __builtin_bswap32(bytes);
#else
  return bytes;
#endif
}

int StartObject(void* body, int32_t tag, uint32_t colour, PM_Pattern* pattern,
                uint32_t paintWord) {
  PM_DLGenerator* g = Body(body);
  if (!Recording(g)) return PM_ERR(kModule);
  // Spans still queued belong to the object before.
  if (FlushQueue(g) != 0) return PM_ERR(kModule);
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
    uint8_t last = g->rop;
    if (g->page->colourModel == 2) {
      // Device colours use all four bytes: no room for a code.
      if (g->rop != kPlainCopy) return PM_ERR(kModule);
      last = static_cast<uint8_t>(colour);
    }
    g->attribute = AttributeWord(colour, last);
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
  const int rc = FlushQueue(g);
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
  if (FlushQueue(g) != 0) return PM_ERR(kModule);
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
  if (FlushQueue(g) != 0) return PM_ERR(kModule);
  ToSpans spans{g};
  return pm_rules::Bitmap(*b, g->page->width, g->page->height, spans) != 0 ? PM_ERR(kModule) : 0;
}

// A glyph's spans into the list while recording: the same spans the
// general walk hands on, in the same order.  The flush before it closed the
// run and the queue, and a glyph's rows only go down the page, so none of
// its spans can send the add to the queue.  The page size, the attribute
// and the open record's state are read once, again after a new block,
// whose fallback may have replaced the raster entry (a fallback that
// succeeds goes on recording; one that fails ends the glyph with its
// error).  Out of line, so that a glyph written from its kept records (nearly every
// glyph of a page) does not pay this walk's frame and spills.
[[gnu::noinline]] int GlyphSpans(PM_DLGenerator* g, const PM_GlyphRunRecord& r) {
  const int64_t width = g->page->width;
  const int64_t height = g->page->height;
  const int64_t gx = r.x;
  const int64_t gy = r.y;
  const int64_t rowCount = r.rowCount;
  const uint16_t* counts = r.rowSpanCounts;
  uint8_t* rowFlags = g->rowFlags;
  uint8_t flagByte = g->flagByte;
  SyncAttribute(g);
  RunCursor c = TakeCursor(g);
  uint32_t capacity = g->capacity;
  const int16_t* pair = r.spans;
  int64_t left = r.spanTotal;
  for (int64_t k = 0; k < rowCount && left > 0; ++k) {
    const int64_t count = std::min<int64_t>(counts[k], left);
    left -= count;
    const int64_t row = gy + k;
    if (row < 0 || row >= height) {
      pair += 2 * count;
      continue;
    }
    for (const int16_t* end = pair + 2 * count; pair != end; pair += 2) {
      int64_t x0 = gx + pair[0];
      int64_t x1 = gx + pair[1];
      if (x1 < x0 || x1 < 0 || x0 >= width) continue;
      x0 = std::max<int64_t>(x0, 0);
      x1 = std::min<int64_t>(x1, width - 1);
      if (c.fill + PM_DL_NEED_SPAN >= capacity) {
        KeepCursor(g, c);
        if (NewBlock(g) != 0) return PM_ERR(kModule);
        SyncAttribute(g);
        c = TakeCursor(g);
        capacity = g->capacity;
        rowFlags = g->rowFlags;
        flagByte = g->flagByte;
      }
      AddCursorSpan(c, static_cast<int32_t>(row), static_cast<int32_t>(x0), static_cast<int32_t>(x1));
      rowFlags[row] |= flagByte;
    }
  }
  KeepCursor(g, c);
  return 0;
}

}  // namespace

// The records a glyph's spans make do not depend on where the glyph is
// drawn, as long as no span is cut by the page and no new block opens
// among them: the codes are relative to the span before, and a record ends
// only where a code cannot hold a step, a move or a width.  So the records
// of a glyph drawn before are kept, its codes as bytes and its heads as
// offsets from the glyph's origin, and a glyph drawn again wholly on the
// page with room in the block is written as those records, heads linked and
// codes copied: what the span by span adds would have written.  A glyph is
// known by the addresses of its span tables (those of the glyph cache's
// entry) and by the bytes the adds read from them, compared in full, so an
// entry whose memory went to another glyph is never taken for it.
struct PM_DLGlyphTemplates {
  static constexpr int kSlots = 512;
  static constexpr std::size_t kSlotBytes = 4096;
  struct Record {
    uint16_t row;        // from the glyph's first row
    uint16_t rows;       // a span record's rows; 0 for a span-run record
    int16_t x0;          // from the glyph's x
    int16_t x1;
    uint16_t codeBytes;  // the codes follow, then the 8 bytes their stores leave after them
  };
  struct Slot {
    const int16_t* spans;  // 0: empty
    const uint16_t* counts;
    uint16_t rowCount;
    uint16_t spanTotal;
    uint16_t rowsRead;   // count entries and span pairs the adds read
    uint16_t pairsRead;
    int32_t firstRow;    // rows holding spans, from the glyph's first row
    int32_t lastRow;
    int32_t minX0;       // columns of the spans added, from the glyph's x
    int32_t maxX1;
    uint32_t records;
    // What the records take from the first one's place to the end of the
    // last one's codes: places are 4-aligned, so the end is the first
    // place and this, wherever the glyph is written.
    uint32_t placedBytes;
    // The open record after the glyph: places as offsets from the glyph's
    // origin, the count byte's from the last record's codes (when the
    // repeat count is 2 or more).
    PM_DLRun after;
    // The caller's stamp the bytes read were last found equal under (0:
    // none): under the same stamp the tables have not changed.
    uint64_t stamp;
  };
  static constexpr std::size_t kDataBytes = kSlotBytes - sizeof(Slot);
  struct Entry {
    Slot slot;
    uint8_t data[kDataBytes];  // count entries, span pairs, then records and codes
  };
  // Two slots a set, so that two glyphs a page uses by turns do not put
  // each other out; the one used last stays, and is tried first.  No two
  // slots of a set ever match one glyph: a slot is built only for a glyph
  // its set's other slot does not match, and a slot's key (addresses,
  // sizes and the bytes read) stays as built until the slot is built
  // again, so whichever slot is tried first the same one is found.
  Entry entries[kSlots];
  uint8_t lastUsed[kSlots / 2];
  // Each set's last glyph too large to keep, by its tables' addresses and
  // sizes: a title's glyphs are drawn again and again, and each refused
  // build would run the adds twice and put the set's other glyph out.  A
  // different glyph met at the same addresses only takes the adds.
  struct Refused {
    const int16_t* spans;
    const uint16_t* counts;
    uint16_t rowCount;
    uint16_t spanTotal;
  };
  Refused refused[kSlots / 2];
  uint8_t scratch[kDataBytes + 8];
  uint32_t scratchRows[PM_DL_BLOCK_CAPACITY];
};

namespace {

using Templates = PM_DLGlyphTemplates;

std::size_t SetOf(const PM_GlyphRunRecord& r) {
  // The glyph cache's entries lie at regular strides: their addresses
  // are mixed so that they spread over the sets.
  const uint64_t p = reinterpret_cast<std::uintptr_t>(r.spans);
  return static_cast<std::size_t>((p * 0x9E3779B97F4A7C15ull) >> 40) % (Templates::kSlots / 2);
}

// In line: nearly every glyph of a page is found at its first look, and the
// call cost more than the look, with the glyph's state spilled around it.
[[gnu::always_inline]] inline bool Matches(Templates::Entry& e, const PM_GlyphRunRecord& r) {
  Templates::Slot& s = e.slot;
  if (s.spans != r.spans || s.counts != r.rowSpanCounts || s.rowCount != r.rowCount || s.spanTotal != r.spanTotal)
    return false;
  // A glyph cache's entry is drawn many times between two of its changes:
  // its bytes are compared once a change.
  if (r.stamp != 0 && s.stamp == r.stamp) return true;
  if (std::memcmp(e.data, r.rowSpanCounts, s.rowsRead * sizeof(uint16_t)) != 0 ||
      std::memcmp(e.data + s.rowsRead * sizeof(uint16_t), r.spans, s.pairsRead * 2 * sizeof(int16_t)) != 0)
    return false;
  s.stamp = r.stamp;
  return true;
}

// Runs the adds over the glyph at its own origin in the scratch block and
// keeps what they wrote; false (the slot left empty) when the glyph is too
// large to keep.
bool Build(Templates* t, Templates::Entry& e, const PM_GlyphRunRecord& r) {
  Templates::Slot& s = e.slot;
  s.spans = nullptr;
  // The adds' own walk, to learn what it reads.
  std::size_t rowsRead = 0;
  std::size_t pairsRead = 0;
  int64_t left = r.spanTotal;
  for (; rowsRead < r.rowCount && left > 0; ++rowsRead) {
    const int64_t count = std::min<int64_t>(r.rowSpanCounts[rowsRead], left);
    left -= count;
    pairsRead += static_cast<std::size_t>(count);
  }
  const std::size_t keyBytes = rowsRead * sizeof(uint16_t) + pairsRead * 2 * sizeof(int16_t);
  if (keyBytes > Templates::kDataBytes || rowsRead > PM_DL_BLOCK_CAPACITY) return false;
  std::memcpy(e.data, r.rowSpanCounts, rowsRead * sizeof(uint16_t));
  std::memcpy(e.data + rowsRead * sizeof(uint16_t), r.spans, pairsRead * 2 * sizeof(int16_t));

  std::memset(t->scratch, 0, sizeof t->scratch);
  RunCursor c{};
  c.base = t->scratch;
  c.run.repeatAt = UINT32_MAX;
  // The scratch block's own start stands for the pool's: the links it
  // writes are offsets inside it, never read.
  c.services = reinterpret_cast<const IMG_Sys*>(t->scratch);
  c.rowLists = t->scratchRows;
  c.runFlags = PM_DL_KIND_SPAN_RUN;
  constexpr uint32_t kMaxRecords = 256;
  uint32_t at[kMaxRecords];
  uint32_t end[kMaxRecords];
  Templates::Record heads[kMaxRecords];
  uint32_t records = 0;
  int32_t firstRow = INT32_MAX;
  int32_t lastRow = -1;
  int32_t minX0 = INT32_MAX;
  int32_t maxX1 = INT32_MIN;
  const int16_t* pair = r.spans;
  left = r.spanTotal;
  for (std::size_t k = 0; k < rowsRead; ++k) {
    const int64_t n = std::min<int64_t>(r.rowSpanCounts[k], left);
    left -= n;
    if (n > 0) {
      firstRow = std::min(firstRow, static_cast<int32_t>(k));
      lastRow = static_cast<int32_t>(k);
    }
    for (const int16_t* stop = pair + 2 * n; pair != stop; pair += 2) {
      const int32_t x0 = pair[0];
      const int32_t x1 = pair[1];
      if (x1 < x0) continue;
      if (c.fill + PM_DL_NEED_SPAN >= Templates::kDataBytes) return false;
      const bool open = c.run.state != 0;
      const uint32_t record = c.run.record;
      const uint32_t fill = c.fill;
      AddCursorSpan(c, static_cast<int32_t>(k), x0, x1);
      if (!open || c.run.record != record) {
        if (records == kMaxRecords) return false;
        if (records > 0) end[records - 1] = fill;
        at[records] = c.run.record;
        heads[records] = Templates::Record{static_cast<uint16_t>(k), 0, static_cast<int16_t>(x0),
                                           static_cast<int16_t>(x1), 0};
        ++records;
      }
      minX0 = std::min(minX0, x0);
      maxX1 = std::max(maxX1, x1);
    }
  }
  if (records > 0) end[records - 1] = c.fill;
  // The records and their codes after the key.
  std::size_t put = keyBytes;
  uint32_t placed = 0;
  for (uint32_t i = 0; i < records; ++i) {
    const auto* rec = reinterpret_cast<const PM_DLRecord*>(t->scratch + at[i]);
    Templates::Record h = heads[i];
    h.codeBytes = static_cast<uint16_t>(end[i] - at[i] - PM_DL_NEED_SPAN);
    if ((rec->flags & PM_DL_KIND_MASK) == PM_DL_KIND_SPAN) h.rows = rec->word14;
    const std::size_t bytes = sizeof h + h.codeBytes + 8;
    if (put + bytes > Templates::kDataBytes) return false;
    std::memcpy(e.data + put, &h, sizeof h);
    std::memcpy(e.data + put + sizeof h, t->scratch + at[i] + PM_DL_NEED_SPAN, h.codeBytes + 8u);
    put += bytes;
    placed = (i == 0 ? 0 : PM_DLRecord_Place(placed)) + PM_DL_NEED_SPAN + h.codeBytes;
  }
  s.counts = r.rowSpanCounts;
  s.rowCount = r.rowCount;
  s.spanTotal = r.spanTotal;
  s.rowsRead = static_cast<uint16_t>(rowsRead);
  s.pairsRead = static_cast<uint16_t>(pairsRead);
  s.firstRow = firstRow;
  s.lastRow = lastRow;
  s.minX0 = minX0;
  s.maxX1 = maxX1;
  s.records = records;
  s.placedBytes = placed;
  s.after = c.run;
  s.after.repeatAt = c.run.repeatCount >= 2 && records > 0 ? c.run.repeatAt - (at[records - 1] + PM_DL_NEED_SPAN)
                                                           : UINT32_MAX;
  s.stamp = r.stamp;
  s.spans = r.spans;
  return true;
}

// The kept records of a glyph written at its place; false when the glyph
// must take the adds (not kept, cut by the page, or a block would end
// among its records).
bool PutKeptGlyph(PM_DLGenerator* g, const PM_GlyphRunRecord& r) {
  if (g->flagByte != 0 || g->run.state != 0) return false;
  if (g->glyphTemplates == nullptr) {
    g->glyphTemplates = static_cast<Templates*>(std::calloc(1, sizeof(Templates)));
    if (g->glyphTemplates == nullptr) return false;
  }
  Templates* t = g->glyphTemplates;
  const std::size_t set = SetOf(r);
  Templates::Entry* pair = &t->entries[2 * set];
  std::size_t way = t->lastUsed[set];
  if (!Matches(pair[way], r)) {
    way ^= 1;
    if (!Matches(pair[way], r)) {
      // The slot used last stays: the other one is built.
      Templates::Refused& no = t->refused[set];
      if (no.spans == r.spans && no.counts == r.rowSpanCounts && no.rowCount == r.rowCount &&
          no.spanTotal == r.spanTotal) {
        return false;
      }
      if (!Build(t, pair[way], r)) {
        no = Templates::Refused{r.spans, r.rowSpanCounts, r.rowCount, r.spanTotal};
        return false;
      }
    }
    t->lastUsed[set] = static_cast<uint8_t>(way);
  }
  Templates::Entry& e = pair[way];
  const Templates::Slot& s = e.slot;
  if (s.records == 0) return true;  // every pair inverted: nothing is added
  const int64_t gx = r.x;
  const int64_t gy = r.y;
  if (gy + s.firstRow < 0 || gy + s.lastRow >= g->page->height || gx + s.minX0 < 0 ||
      gx + s.maxX1 >= g->page->width) {
    return false;
  }
  if (PM_DLRecord_Place(g->fill) + s.placedBytes + PM_DL_NEED_SPAN >= g->capacity) return false;

  SyncAttribute(g);
  RunCursor c = TakeCursor(g);
  const uint32_t spanFlags = (c.runFlags & ~PM_DL_KIND_MASK) | PM_DL_KIND_SPAN;
  const uint8_t* p = e.data + s.rowsRead * sizeof(uint16_t) + s.pairsRead * 2 * sizeof(int16_t);
  uint32_t lastAt = 0;
  for (uint32_t i = 0; i < s.records; ++i) {
    Templates::Record h;
    std::memcpy(&h, p, sizeof h);
    const uint32_t at = PM_DLRecord_Place(c.fill);
    auto* rec = reinterpret_cast<PM_DLRecord*>(c.base + at);
    const int64_t row = gy + h.row;
    rec->next = c.rowLists[row];
    c.rowLists[row] = PM_RefOf(c.services, rec);
    rec->attribute = c.attribute;
    rec->flags = h.rows != 0 ? spanFlags : c.runFlags;
    rec->word12 = h.rows != 0 ? 0 : static_cast<uint16_t>(sizeof(PM_DLSpanPayload) + h.codeBytes);
    rec->word14 = h.rows;
    auto* span = reinterpret_cast<PM_DLSpanPayload*>(rec + 1);
    span->x0 = static_cast<uint16_t>(gx + h.x0);
    span->x1 = static_cast<uint16_t>(gx + h.x1);
    std::memcpy(c.base + at + PM_DL_NEED_SPAN, p + sizeof h, h.codeBytes + 8u);
    c.fill = at + PM_DL_NEED_SPAN + h.codeBytes;
    lastAt = at;
    p += sizeof h + h.codeBytes + 8;
  }
  const uint32_t repeatAt = c.run.repeatAt;
  c.run = s.after;
  c.run.record = lastAt;
  c.run.previousX0 = static_cast<int32_t>(gx + s.after.previousX0);
  c.run.previousX1 = static_cast<int32_t>(gx + s.after.previousX1);
  c.run.previousRow = static_cast<int32_t>(gy + s.after.previousRow);
  c.run.repeatAt = repeatAt;
  if (s.after.repeatAt != UINT32_MAX) c.run.repeatAt = lastAt + PM_DL_NEED_SPAN + s.after.repeatAt;
  KeepCursor(g, c);
  return true;
}

int DrawGlyphBitmap(void* body, const PM_GlyphRunRecord* r) {
  PM_DLGenerator* g = Body(body);
  if (r == nullptr || r->kind != 1) return PM_ERR(kModule);
  if (r->rowCount == 0 || r->spanTotal == 0 || r->width == 0 || r->height == 0) return 0;
  if (r->rowSpanCounts == nullptr || r->spans == nullptr) return PM_ERR(kModule);
  if (FlushQueue(g) != 0) return PM_ERR(kModule);
  if (!Recording(g)) {
    ToSpans spans{g};
    return pm_rules::GlyphRun(*r, spans) != 0 ? PM_ERR(kModule) : 0;
  }
  if (PutKeptGlyph(g, *r)) return 0;
  return GlyphSpans(g, *r);
}

int StartImage(void* body, PM_ImageRecord* image) {
  PM_DLGenerator* g = Body(body);
  if (image == nullptr || !Recording(g)) return PM_ERR(kModule);
  if (FlushQueue(g) != 0) return PM_ERR(kModule);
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
  const int rc = FlushQueue(g);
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
  std::free(g->glyphTemplates);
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

namespace {

// The queued spans into the list, in row order.
int AddQueuedSpans(PM_DLGenerator* g) {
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

}  // namespace

int PM_DLGenerator_FlushQueue(PM_DLGenerator* g) { return FlushQueue(g); }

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
