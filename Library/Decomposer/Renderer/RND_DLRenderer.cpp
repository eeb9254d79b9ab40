// The renderer: turns a closed page (the display list of the page manager)
// into raster lines, one per row, handed to the output pipeline's
// distributor.  Rows without raster operations or full-colour tiles are
// built as spans only (front to back, each pixel described once); the
// others are painted back to front into the line's pixels and their spans
// rebuilt from the row's tags.  A page the page manager had to render in
// parts is laid over the page file of the earlier part, which the
// distributor hands back line by line.
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#include "Library/Decomposer/EdgeSink/Distributor/ES_Distributor.h"
#include "Library/Decomposer/EdgeSink/ES_LineStore.h"
#include "Library/Decomposer/PageManager/PM_PoolRef.h"
#include "Library/Decomposer/Renderer/RND_DLRenderer.h"
#include "rast/sys/IMG_Sys.h"

namespace {

struct AheadError {
  const char* module;
  int line;
};

struct AheadErrors {
  int32_t count;
  AheadError errors[16];
};

// The worker's reports of the row it is rendering wait here.
thread_local AheadErrors* t_errorsTo = nullptr;

}  // namespace

int RND_Error(const char* module, int line) {
  if (AheadErrors* e = t_errorsTo; e != nullptr && e->count < static_cast<int32_t>(std::size(e->errors))) {
    e->errors[e->count++] = AheadError{module, line};
    return 1;
  }
  std::fprintf(stderr, "ERR:%s,%d\n", module, line);
  IMG_Sys_ErrorHook();
  return 1;
}

void RND_Log(const char* format, ...) {
  char text[256];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  IMG_Sys_ErrorHook();
}

namespace {

// Out of line: the hot walks keep their registers for the rows.
[[gnu::cold, gnu::noinline]] int Fail(int line) { return RND_Error(RND_MODULE, line); }

constexpr uint32_t kWhiteWorking = 0x00FFFFFF;  // FF FF FF 00
constexpr uint32_t kWhiteDevice = 0;
constexpr int32_t kPageFileParameter[4] = {2, 4, 2, 1};

// Restores the display-list area as the current pool on every way out.
struct UseRenderBuffer {
  IMG_Sys* sys;
  explicit UseRenderBuffer(IMG_Sys* s) : sys(s) { IMG_Sys_UseRenderBuffer(sys); }
  ~UseRenderBuffer() { IMG_Sys_UseDLArea(sys); }
};

uint32_t ColourOf(const ES_Span& s) {
  uint32_t v;
  std::memcpy(&v, s.color, 4);
  return v;
}

void SetColour(ES_Span& s, uint32_t v) {
  s.pixels = nullptr;
  std::memcpy(s.color, &v, 4);
}

ES_Span SolidSpan(uint8_t flags, int32_t x0, int32_t x1, uint32_t colour) {
  ES_Span s{};
  s.flags = flags;
  s.x0 = static_cast<int16_t>(x0);
  s.x1 = static_cast<int16_t>(x1);
  SetColour(s, colour);
  return s;
}

// ---------------------------------------------------------------------------
// Records of the display list

PM_DLRecord* Rec(const RND_RenderContext* rc, uint32_t ref) {
  return PM_PtrOf<PM_DLRecord>(rc->services, ref);
}
uint32_t Ref(const RND_RenderContext* rc, const PM_DLRecord* r) {
  return PM_RefOf(rc->services, r);
}
uint32_t Serial(const PM_DLRecord* r) { return r->flags & PM_DL_SERIAL_MASK; }
int32_t TagOf(const PM_DLRecord* r) { return static_cast<int32_t>(r->flags & 3); }
uint8_t* Payload(PM_DLRecord* r) { return reinterpret_cast<uint8_t*>(r) + sizeof(PM_DLRecord); }
PM_DLRecord* RecordOf(uint8_t* payload) {
  return reinterpret_cast<PM_DLRecord*>(payload - sizeof(PM_DLRecord));
}

template <typename T>
T Load(const uint8_t* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
template <typename T>
void Store(uint8_t* p, T v) {
  std::memcpy(p, &v, sizeof v);
}

struct RunCode {
  int32_t delta;
  int32_t width;
  int32_t step;
  int32_t length;
};

// The codes of one byte (b in 0x10..0x7F) and of two (b in 0x81..0xBF),
// of the step given: a reader that has tested the step already gives it
// as a constant.
inline RunCode OneByteCode(int32_t b, int32_t step) { return {(b & 7) - 4, b >> 4, step, 1}; }
inline RunCode TwoByteCode(int32_t b, int32_t b1, int32_t step) {
  return {(b1 & 0x7F) - 64, b - 0x80, step, 2};
}

// The code at pos where its first byte is known to open neither a code of
// one byte nor one of two: a code of four bytes, or none.
[[gnu::always_inline]] inline bool ReadLongCode(const uint8_t* p, int32_t pos, int32_t end,
                                                RunCode* c) {
  const int32_t b = p[pos];
  if (b >= 0xC0 && pos + 3 < end) {
    *c = {(((p[pos + 2] & 0x7F) << 8) | p[pos + 3]) - 16384, ((b - 0xC0) << 8) | p[pos + 1],
          p[pos + 2] >> 7, 4};
    return true;
  }
  return false;
}

// Read for every glyph row of a page's text: kept inline, as a call that
// hands its code back through memory costs more than the reading.
[[gnu::always_inline]] inline bool ReadCode(const uint8_t* p, int32_t pos, int32_t end, RunCode* c) {
  const int32_t b = p[pos];
  if (b >= 0x10 && b < 0x80) {
    *c = OneByteCode(b, (b >> 3) & 1);
    return true;
  }
  if (b > 0x80 && b < 0xC0) {
    if (pos + 1 >= end) return false;
    *c = TwoByteCode(b, p[pos + 1], p[pos + 1] >> 7);
    return true;
  }
  return ReadLongCode(p, pos, end, c);
}

// The code a span run's reader stands at, as the row before read it: the
// code that opens the next row, or one that repeats once a row on the rows
// below.  The next row takes it from here without reading it again; a
// code's bytes never change, so it holds while the reader is at pos.
// A code is noted only where its step is 1 (it opens a row).  A note
// taken is left as it is: the reader goes past it or notes again, and
// never comes back to a position it has left.
struct RunNote {
  uint16_t pos;    // the reader position of the code, kNoNote for none
  uint16_t count;  // where a repeating code's remaining repeats are counted, else 0
  int16_t delta;
  int16_t width;
  uint8_t length;
  // No reader position: a record's codes lie in one display-list block,
  // so they end short of 0xFFFF.
  static constexpr uint16_t kNoNote = 0xFFFF;
};
static_assert(PM_DL_BLOCK_CAPACITY < RunNote::kNoNote, "a record's reader positions stay below the empty note");

// Written as two words and a byte: field by field it took five stores for
// every row that notes the next row's code.
inline void Note(RunNote* note, int32_t pos, int32_t count, const RunCode& c) {
  static_assert(offsetof(RunNote, count) == 2 && offsetof(RunNote, delta) == 4 &&
                    offsetof(RunNote, width) == 6 && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
                "a note's position and count, and its delta and width, are a word each");
  const uint32_t at = static_cast<uint16_t>(pos) | static_cast<uint32_t>(count) << 16;
  const uint32_t span = static_cast<uint16_t>(c.delta) | static_cast<uint32_t>(c.width) << 16;
  auto* bytes = reinterpret_cast<unsigned char*>(note);
  std::memcpy(bytes, &at, sizeof at);
  std::memcpy(bytes + 4, &span, sizeof span);
  note->length = static_cast<uint8_t>(c.length);
}

// RecordRow of a span run.  The head span holds the running x0; the reader
// position, a pending gap and the remaining repeats are kept in place in
// the record.  The head opens the record's first row: the same-row codes
// straight behind it belong to that row, as on every later one.  A row's
// first code is taken whatever its step (it opens this row); each further
// code is the row's while its step says so, and is read once: the reading
// that finds its step is the one its span is made from.  x0 is held for
// the row and stored once, as the 16 bits the record keeps of it.  A span
// put refuses ends the row at once: the walk gives the page up, so the
// record's place is left as it is.
template <typename Put>
[[gnu::always_inline]] inline int SpanRunRow(uint8_t* p, Put put, bool* finished,
                                             int kindLine, RunNote* note) {
  PM_DLRecord* const r = RecordOf(p);
  const int32_t end = r->word12;
  int32_t pos = r->word14;
  uint16_t x0 = Load<uint16_t>(p);
  int refused = 0;  // what put said of the span it refused
  // What applying a code gave: go on with the row, the row ends (the
  // code's repeats go on below), a repeat that cannot be read, a span put
  // refused.
  enum : int { kGoOn, kRowEnds, kUnreadable, kRefused };
  // The code c read at pos, with its repeats.
  auto code = [&](const RunCode& c) __attribute__((always_inline)) -> int {
    int32_t at = pos + c.length;
    if (at < end && p[at] < 0x10) {
      int32_t countAt = at;
      if (p[at] == PM_DL_CODE_REPEAT8) {
        if (at + 1 >= end) return kUnreadable;
        countAt = at + 1;
        at += 2;
      } else {
        at += 1;
      }
      const int32_t times = p[countAt];
      if (times != 1) {
        int32_t x = x0;
        if (c.step == 1 && times > 1) {
          // One repeat per row: the rest stays for the rows below.
          x += c.delta;
          x0 = static_cast<uint16_t>(x);
          p[countAt] = static_cast<uint8_t>(times - 1);
          if (note != nullptr) Note(note, pos, countAt, c);
          if ((refused = put(x, x + c.width - 1)) != 0) return kRefused;
          return kRowEnds;
        }
        for (int32_t t = 0; t < times; ++t) {
          x += c.delta;
          if ((refused = put(x, x + c.width - 1)) != 0) return kRefused;
        }
        x0 = static_cast<uint16_t>(x);
        pos = at;
        return kGoOn;
      }
    }
    // Most codes stand once.
    const int32_t x = x0 + c.delta;
    x0 = static_cast<uint16_t>(x);
    if ((refused = put(x, x + c.width - 1)) != 0) return kRefused;
    pos = at;
    return kGoOn;
  };
  bool open = true;  // the row takes further codes
  bool first = false;  // the row opens at the code c
  RunCode c{};
  if (note != nullptr && note->pos == pos) {
    // Most rows open at the code the row before noted, tested first: a
    // note's position is never 0 (kNoNote for none) and lies short of the
    // end.
    c = {note->delta, note->width, 1, note->length};
    first = true;
  } else if (pos == 0) {
    if ((refused = put(x0, Load<uint16_t>(p + 2))) != 0) return refused;
    pos = 4;
  } else if (pos < end) {
    if (p[pos] == PM_DL_CODE_GAP) {
      if (pos + 1 >= end) return Fail(kindLine);
      if (p[pos + 1] > 0) {
        p[pos + 1]--;  // this row is one of the gap's empty rows
        open = false;
      } else {
        pos += 2;
      }
    }
    if (open && !ReadCode(p, pos, end, &c)) return Fail(kindLine);
    first = open;
  }
  if (first) {
    const int k = code(c);
    if (k >= kUnreadable) return k == kRefused ? refused : Fail(kindLine);
    open = k == kGoOn;
  }
  if (open) {
    while (pos < end) {
      // Text's codes are mostly of two bytes, tested first.
      const int32_t b = p[pos];
      // A code of step 1 is the next row's first, noted; one of step 0
      // is this row's (so the repeats' one-a-row case is not its).
      RunCode c;
      if (static_cast<uint32_t>(b - 0x81) < 0x3F) {
        if (pos + 1 >= end) return Fail(kindLine);
        const int32_t b1 = p[pos + 1];
        c = TwoByteCode(b, b1, 0);
        if (b1 >= 0x80) {
          if (note != nullptr) Note(note, pos, 0, c);
          break;
        }
      } else if (static_cast<uint32_t>(b - 0x10) < 0x70) {
        c = OneByteCode(b, 0);
        if ((b & 8) != 0) {
          if (note != nullptr) Note(note, pos, 0, c);
          break;
        }
      } else {
        if (b == PM_DL_CODE_GAP) break;
        if (!ReadLongCode(p, pos, end, &c)) return Fail(kindLine);
        if (c.step == 1) {
          if (note != nullptr) Note(note, pos, 0, c);
          break;
        }
      }
      const int k = code(c);
      if (k >= kUnreadable) return k == kRefused ? refused : Fail(kindLine);
    }
  }
  Store<uint16_t>(p, x0);
  r->word14 = static_cast<uint16_t>(pos);
  *finished = pos >= end;
  return 0;
}

// emit(a, b) for the part of the span on the line whose last pixel is
// last, nothing for a span wholly off it: an edge just off the page must
// not reach past the pixels of the row.  Given the last pixel, not the
// width: the cut at the right is then a compare and a move, without an add
// for every span.
template <typename Emit>
[[gnu::always_inline]] inline auto CutToLine(int32_t last, Emit& emit) {
  return [last, &emit](int32_t a, int32_t b) __attribute__((always_inline)) -> int {
    if (a < 0) a = 0;
    if (b > last) b = last;
    return a <= b ? emit(a, b) : 0;
  };
}

// Calls emit(x0, x1) for every span the record has on this row (clamped to
// the line of width w, empty spans left out) and advances the record in
// place; sets *finished when the record has no rows left.  1 for a record
// that cannot be read.
template <typename Emit>
int RecordRow(int32_t w, PM_DLRecord* r, uint32_t kind, Emit emit, bool* finished, int kindLine) {
  auto put = CutToLine(w - 1, emit);
  uint8_t* p = Payload(r);
  *finished = false;
  // The kind of nearly every record of text, tested first.
  if (kind == PM_DL_KIND_SPAN_RUN) return SpanRunRow(p, put, finished, kindLine, nullptr);
  int rc1 = 0;
  switch (kind) {
    case PM_DL_KIND_SPAN:
      rc1 = put(Load<uint16_t>(p), Load<uint16_t>(p + 2));
      break;
    case PM_DL_KIND_EDGE: {
      const int32_t x = Load<int32_t>(p), dx = Load<int32_t>(p + 4);
      const int32_t a = x >> 16, b = static_cast<int32_t>(static_cast<uint32_t>(x) + dx) >> 16;
      rc1 = put(a < b ? a : b, a < b ? b : a);
      Store<int32_t>(p, static_cast<int32_t>(static_cast<uint32_t>(x) + static_cast<uint32_t>(dx)));
      break;
    }
    case PM_DL_KIND_TRAPEZOID:
    case PM_DL_KIND_CENTRED_TRAPEZOID: {
      const int32_t xl = Load<int32_t>(p), xr = Load<int32_t>(p + 4);
      const int32_t dxl = Load<int32_t>(p + 8), dxr = Load<int32_t>(p + 12);
      if (kind == PM_DL_KIND_TRAPEZOID) {
        rc1 = put(xl >> 16, xr >> 16);
      } else {
        auto c = [](int32_t v) {
          return static_cast<int32_t>(static_cast<float>(v) / 65536.0f + 0.5f);
        };
        rc1 = put(c(xl), c(xr) - 1);
      }
      Store<int32_t>(p, static_cast<int32_t>(static_cast<uint32_t>(xl) + static_cast<uint32_t>(dxl)));
      Store<int32_t>(p + 4,
                     static_cast<int32_t>(static_cast<uint32_t>(xr) + static_cast<uint32_t>(dxr)));
      break;
    }
    default:
      return Fail(kindLine);
  }
  r->word12++;
  *finished = r->word12 >= r->word14;
  return rc1;
}

// ---------------------------------------------------------------------------
// Active list
//
// The records active on the row, in the walk's order, as an array of what
// the walk needs of each: its address, the first word of its spans (flags
// and tag) and their field (colour bytes or the entry's address), worked
// out once when the record becomes active rather than on every row it
// covers, and walked without chasing each record's link to the next.  The
// records' own links are left as the row table made them.

constexpr uint32_t kKindPattern = 0x100;   // a record with a pattern entry
constexpr uint32_t kKindBadEntry = 0x200;  // an entry reference to nothing
constexpr uint32_t kKindBox = 0x300;       // a span record, its span cut to the line in `box`
constexpr uint32_t kKindBoxOff = 0x400;    // a span record wholly off the line
constexpr uint32_t kKindEnd = 0x500;       // the mark past the last active record

struct ActiveRecord {
  PM_DLRecord* record;
  uint64_t head;   // a span's first word but for its position
  uint64_t field;  // the span's colour bytes, or its entry's address
  uint32_t serial;
  uint32_t kind;   // the record's kind, kKindPattern or kKindBadEntry
  RunNote note;  // a span run's code at its reader
  uint64_t box;  // kKindBox: the first word of the span of each of its rows
};

// The line of the last row whose records were all span records (a box's
// row: each gives the same span on every row it covers, cut to the line
// once).  The line the span list writes of such a row is a function of
// the active records, in their order, the line's width and the
// background alone: while none changes, a row of span records takes the
// line kept (the rows down a page's margins, between its lines of text,
// through its boxes: two rows in five of an office page), where writing
// it cost the list's hand-over.
struct RowRepeat {
  static constexpr int32_t kRecords = 8;
  // The line's spans part it at the records' spans' ends alone: never more
  // than one past two for each.  -1 while no line is kept.
  int32_t lineSpans = -1;
  int32_t width = 0;
  uint64_t background = 0;
  uint64_t version = 0;  // the active list's version the line was written from
  ES_Span line[2 * kRecords + 1];
};

struct ActiveList {
  ActiveRecord* items = nullptr;
  ActiveRecord* spare = nullptr;  // where a merge writes the next order
  // Where each record's spans begin among the span walk's gathered spans
  // on a row, by address (capacity + 1: the span list's hint takes one
  // more).
  const ES_Span** starts = nullptr;
  int32_t count = 0;
  int32_t capacity = 0;
  bool newestFirst = true;
  // Moves on wherever a record joins the list or leaves it.  Reversed
  // for a row of pixels and back, the list is as it was: the span walk
  // sees it newest first, an order of its records alone.
  uint64_t version = 0;
  // The records whose spans are images' (an entry attached), counted as
  // they join the list and leave it, where every row OR-ed the head of
  // every record it walked to learn whether its line holds an image.
  int32_t images = 0;
  RowRepeat repeat;

  ActiveList() = default;
  ActiveList(const ActiveList&) = delete;
  ActiveList& operator=(const ActiveList&) = delete;
  ~ActiveList() {
    std::free(items);
    std::free(spare);
    std::free(starts);
  }

  // Room for n records; false when there is none to be had.
  bool Reserve(int32_t n) {
    if (n <= capacity) return true;
    int32_t c = capacity < 256 ? 256 : capacity;
    while (c < n) c *= 2;
    // One more record each: the span walk's end mark.
    const size_t bytes = sizeof(ActiveRecord) * (static_cast<size_t>(c) + 1);
    auto* a = static_cast<ActiveRecord*>(std::realloc(items, bytes));
    if (a == nullptr) return false;
    items = a;
    auto* b = static_cast<ActiveRecord*>(std::realloc(spare, bytes));
    if (b == nullptr) return false;
    spare = b;
    auto* r = static_cast<const ES_Span**>(
        std::realloc(starts, sizeof(const ES_Span*) * (static_cast<size_t>(c) + 1)));
    if (r == nullptr) return false;
    starts = r;
    capacity = c;
    return true;
  }
};

bool IsPattern(const uint8_t* entry) { return entry[4] == PM_DL_ENTRY_PATTERN; }

PM_DLRecord* Reverse(RND_RenderContext* rc, PM_DLRecord* head) {
  PM_DLRecord* out = nullptr;
  while (head != nullptr) {
    PM_DLRecord* next = Rec(rc, head->next);
    head->next = Ref(rc, out);
    out = head;
    head = next;
  }
  return out;
}

// A waiting span's first word: the head (flags and tag) with the position.
// x0 is never negative (a span cut to the line, or a record's 16 bits), so
// it needs no mask of its own.
inline uint64_t SpanWord(uint64_t head, int32_t x0, int32_t x1) {
  static_assert(offsetof(ES_Span, flags) == 0 && offsetof(ES_Span, pixels) == 8 &&
                    __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
                "a span's first word: flags, spare bytes, x0, x1 from the low end");
  return head | static_cast<uint64_t>(static_cast<uint32_t>(x0) | static_cast<uint32_t>(x1) << 16) << 32;
}

ActiveRecord Activate(RND_RenderContext* rc, PM_DLRecord* r) {
  ActiveRecord a{};
  a.record = r;
  a.serial = Serial(r);
  a.kind = r->flags & PM_DL_KIND_MASK;
  a.note.pos = RunNote::kNoNote;
  const uint64_t tag = static_cast<uint64_t>(TagOf(r));
  if ((r->flags & PM_DL_ATTACHED) == 0) {
    a.head = tag;
    a.field = r->attribute;
  } else {
    uint8_t* entry = PM_PtrOf<uint8_t>(rc->services, r->attribute);
    if (entry == nullptr) {
      a.kind = kKindBadEntry;
    } else if (IsPattern(entry)) {
      a.kind = kKindPattern;
    }
    a.head = ES_SPAN_IMAGE | tag;
    a.field = reinterpret_cast<uintptr_t>(entry);
  }
  if (a.kind == PM_DL_KIND_SPAN) {
    // A span record's span is the same on every row it covers: it is cut
    // to the line once.
    const uint8_t* p = Payload(r);
    const int32_t x0 = Load<uint16_t>(p);
    const int32_t x1 = std::min<int32_t>(Load<uint16_t>(p + 2), rc->width - 1);
    a.kind = x0 <= x1 ? kKindBox : kKindBoxOff;
    a.box = SpanWord(a.head, x0, x1);
  }
  return a;
}

// Merges the row's new records (already in the list's order) by serial;
// 1 when there is no room for them.
int Merge(RND_RenderContext* rc, ActiveList* list, PM_DLRecord* fresh) {
  if (fresh == nullptr) return 0;
  int32_t n = 0;
  for (PM_DLRecord* r = fresh; r != nullptr; r = Rec(rc, r->next)) ++n;
  if (!list->Reserve(list->count + n)) return Fail(1660);
  const ActiveRecord* a = list->items;
  const ActiveRecord* const aEnd = a + list->count;
  ActiveRecord* out = list->spare;
  const bool newestFirst = list->newestFirst;
  for (PM_DLRecord* r = fresh; r != nullptr; r = Rec(rc, r->next)) {
    const uint32_t serial = Serial(r);
    if (newestFirst) {
      while (a != aEnd && serial < a->serial) *out++ = *a++;
    } else {
      while (a != aEnd && serial > a->serial) *out++ = *a++;
    }
    *out++ = Activate(rc, r);
    list->images += (out[-1].head & ES_SPAN_IMAGE) != 0;
  }
  while (a != aEnd) *out++ = *a++;
  std::swap(list->items, list->spare);
  list->count += n;
  ++list->version;
  return 0;
}

void Order(ActiveList* list, bool newestFirst) {
  if (list->newestFirst == newestFirst) return;
  std::reverse(list->items, list->items + list->count);
  list->newestFirst = newestFirst;
}

// ---------------------------------------------------------------------------
// Preparing records as they become active

// What of a converted solid colour the output keeps.  A four-byte colour's
// spare byte still holds the record's raster-operation code, which no
// output pixel carries, so the device mask clears it.  A one-byte colour is
// its low byte alone, and the masks of the one-byte colour spaces are not
// for it: colour space 1's would clear that only byte and leave the page
// without a solid colour.
uint32_t OutputColourMask(const RND_RenderContext* rc) {
  return rc->parameter.bytes == 4 ? rc->deviceMask : 0xFFFFFFFFu;
}

int Prepare(RND_RenderContext* rc, PM_DLRecord* fresh, int32_t row, bool spanType) {
  const bool convert = rc->convert != nullptr && spanType;
  const int32_t identity = spanType ? rc->orderIsIdentity : 1;
  for (PM_DLRecord* r = fresh; r != nullptr; r = Rec(rc, r->next)) {
    // A row's new records were written one after another and are linked
    // newest first, so the walk goes down through memory a few hundred
    // bytes a record: the lines below are fetched while this one is read.
    const uintptr_t at = reinterpret_cast<uintptr_t>(r);
    for (uintptr_t below = 256; below <= 1024; below += 256) {
      __builtin_prefetch(reinterpret_cast<const void*>(at - below));
    }
    const int32_t tag = spanType ? TagOf(r) : RND_NO_TAG;
    if ((r->flags & PM_DL_ATTACHED) == 0) {
      if (!spanType) continue;
      auto* bytes = reinterpret_cast<uint8_t*>(&r->attribute);
      if (convert && CST_ConvertPixel(rc->convert, bytes, tag) != 0) return Fail(2180);
      if (!identity) RND_Reorder(bytes, rc->parameter.bytes, rc->order);
      r->attribute &= OutputColourMask(rc);
      continue;
    }
    auto* entry = RND_Entry<uint8_t>(rc, r->attribute);
    if (entry == nullptr) return Fail(2190);
    if (entry[4] == PM_DL_ENTRY_PATTERN) {
      if (RND_RasterSupport_PreparePattern(rc->rasterSupport,
                                           reinterpret_cast<PM_DLPatternEntry*>(entry), tag,
                                           identity) != 0) {
        return Fail(2196);
      }
      continue;
    }
    auto* image = reinterpret_cast<PM_DLImageEntry*>(entry);
    if (RND_RasterSupport_PrepareImage(rc->rasterSupport, image, row, tag, identity) != 0) {
      return Fail(2203);
    }
    auto* pattern = PM_PtrOf<PM_DLPatternEntry>(rc->services, image->pattern);
    if (pattern != nullptr &&
        RND_RasterSupport_PreparePattern(rc->rasterSupport, pattern, tag, identity) != 0) {
      return Fail(2209);
    }
  }
  return 0;
}

// ---------------------------------------------------------------------------
// Walks

// The walk's n gathered spans to the list's adds: for a full array, and
// before a pattern's spans, which go to the list straight.
[[gnu::always_inline]] inline int AddGathered(RND_SpanList* sl, ES_Span* gathered, int32_t n) {
  return RND_SpanList_AddSpans(sl, gathered, n) != 0 ? Fail(1670) : 0;
}

// A span gathered: its two words (the flags and the position, and the
// field) into the next slot, held by its address (an index costs the
// array's base and a shift for every span); full() hands on the array once
// the slot reaches its end.  kRare marks the full array as rare to the
// compiler: the span-run loop is laid out better with the mark, the walk
// over every kind without.
template <bool kRare, typename Full>
[[gnu::always_inline]] inline int Gather(ES_Span*& slot, const ES_Span* full, uint64_t first,
                                         uint64_t field, Full onFull) {
  auto* at = reinterpret_cast<unsigned char*>(slot);
  std::memcpy(at, &first, sizeof first);
  std::memcpy(at + 8, &field, sizeof field);
  const bool more = ++slot != full;
  return (kRare ? __builtin_expect(more, 1) : more) ? 0 : onFull();
}

// The span walk's place among the active records and its gathered spans,
// handed to the span-run loop and back.
struct SpanRunWalk {
  ActiveRecord* at;       // the record walked
  ActiveRecord* kept;     // where the next record kept for the next row goes
  const ES_Span** start;  // where the record's start among the gathered spans is noted
  ES_Span* slot;          // where the next span is gathered
  int32_t images;         // the active records whose spans are images
};

// The span walk's loop over a stretch of span-run records (the glyphs of a
// line of text, one after another on the active list), up to the first
// record of another kind.  Out of line: the run codes' reader needs most
// registers, and inlined in the walk's loop over every kind it pushed that
// loop's state to the stack for every record.  1 for a record that cannot
// be read, or a full gathered array the list has no room for.  The record
// past the last active one is marked as of no kind, so that the loop needs
// no other test for the end (kKindEnd).
[[gnu::noinline]] int WalkSpanRuns(SpanRunWalk* walk, RND_SpanList* sl, int32_t w) {
  ActiveRecord* at = walk->at;
  ActiveRecord* kept = walk->kept;
  const ES_Span** start = walk->start;
  ES_Span* const gathered = sl->gathered;
  const int32_t room = sl->spanCapacity;
  ES_Span* slot = walk->slot;
  ES_Span* const full = gathered + room;
  int32_t images = walk->images;
  // The record's row; 1 when it cannot be read or a span finds no room.
  auto row = [&](ActiveRecord& a, bool* finished) __attribute__((always_inline)) -> int {
    // The record read through its payload's address alone, hidden from the
    // compiler's folding: given the record's address beside it, it kept
    // both through the row and sent the walk's place to the stack.
    uint8_t* p = Payload(a.record);
    asm("" : "+r"(p));
    PM_DLRecord* const r = RecordOf(p);
    const uint64_t field = a.field;
    *start++ = slot;
    // The head read where each span is made, as an operand of the OR that
    // makes it, not held for the row: the reader's loop keeps the record's
    // place in a register in its stead (and, with the cut at the last
    // pixel, the line's end too).
    auto emit = [&](int32_t x0, int32_t x1) __attribute__((always_inline)) {
      return Gather<true>(slot, full, SpanWord(a.head, x0, x1), field, [&] {
        slot = gathered;
        return AddGathered(sl, gathered, room);
      });
    };
    auto put = CutToLine(w - 1, emit);
    const RunNote k = a.note;
    int32_t times;
    if (k.count != 0 && k.pos == r->word14 && (times = p[k.count]) > 1) {
      // The row is the next repeat of the code the reader stands at.
      const int32_t x = Load<uint16_t>(p) + k.delta;
      Store<uint16_t>(p, static_cast<uint16_t>(x));
      p[k.count] = static_cast<uint8_t>(times - 1);
      return put(x, x + k.width - 1) != 0 ? 1 : 0;
    }
    return SpanRunRow(p, put, finished, 1657, &a.note) != 0 ? 1 : 0;
  };
  // Until a record finishes, each stays where it is on the list.
  if (kept == at) {
    for (;;) {
      bool finished = false;
      if (row(*at, &finished) != 0) return 1;
      if (finished) {
        images -= (at->head & ES_SPAN_IMAGE) != 0;
        kept = at;
        if ((++at)->kind != PM_DL_KIND_SPAN_RUN) break;
        goto moving;
      }
      if ((++at)->kind != PM_DL_KIND_SPAN_RUN) {
        kept = at;
        break;
      }
    }
    *walk = SpanRunWalk{at, kept, start, slot, images};
    return 0;
  }
moving:
  // The records kept move down behind those that finished.
  do {
    bool finished = false;
    if (row(*at, &finished) != 0) return 1;
    if (!finished) {
      *kept++ = *at;
    } else {
      images -= (at->head & ES_SPAN_IMAGE) != 0;
    }
  } while ((++at)->kind == PM_DL_KIND_SPAN_RUN);
  *walk = SpanRunWalk{at, kept, start, slot, images};
  return 0;
}

// Span walk: the row's spans front to back; only image spans touch pixels.
int SpanWalk(RND_RenderContext* rc, ActiveList* list, int32_t row, ES_SpanLine* line,
             bool outputForm) {
  line->imageKind = RND_LINE_SOLID;
  RND_SpanList* sl = rc->spanList;
  RND_SpanList_StartRow(sl, line->spans);
  // The row's spans wait in the list's gathered array, in the order the
  // records give them, which is the order they are added in, each record's
  // spans a run; a full array, or a pattern's spans, which go to the list
  // straight, hand them to the list's adds.
  ES_Span* const gathered = sl->gathered;
  const ES_Span** const starts = list->starts;
  const ES_Span* const full = gathered + sl->spanCapacity;
  ES_Span* slot = gathered;
  auto flush = [&]() {
    const auto n = static_cast<int32_t>(slot - gathered);
    if (n == 0) return 0;
    slot = gathered;
    return AddGathered(sl, gathered, n);
  };
  // Read once: the stores into the records and the waiting spans could
  // alias the context, which would be read again for every record.
  const int32_t w = rc->width;
  // Whether a span of the row may be an image's: an active record's spans
  // are (the painter looks through the line's spans for them).
  const bool mixed = list->images > 0;
  int32_t images = list->images;
  // The records walked by pointer, the ones that go on to the next row
  // moved down behind them, and each record's start noted by pointer: the
  // indices would be kept on the stack and read back for every record.
  ActiveRecord* const items = list->items;
  const int32_t count = list->count;
  ActiveRecord* const itemsEnd = items + count;
  ActiveRecord* kept = items;
  const ES_Span** start = list->starts;
  if (count > 0) itemsEnd->kind = kKindEnd;
  const uint64_t version = list->version;
  bool boxes = count <= RowRepeat::kRecords;  // every record a span record
  for (ActiveRecord* at = items; at != itemsEnd;) {
    if (at->kind == PM_DL_KIND_SPAN_RUN) {
      boxes = false;
      SpanRunWalk walk{at, kept, start, slot, images};
      if (WalkSpanRuns(&walk, sl, w) != 0) return 1;
      kept = walk.kept;
      slot = walk.slot;
      images = walk.images;
      at = walk.at;
      start = walk.start;
      continue;
    }
    ActiveRecord& a = *at;
    PM_DLRecord* const r = a.record;
    bool finished = false;
    int e;
    const uint64_t head = a.head;
    const uint64_t field = a.field;
    auto emitWord = [&](uint64_t first) __attribute__((always_inline)) {
      return Gather<false>(slot, full, first, field, flush);
    };
    *start = slot;
    auto emit = [&](int32_t x0, int32_t x1) __attribute__((always_inline)) {
      return emitWord(SpanWord(head, x0, x1));
    };
    if (a.kind == kKindBox || a.kind == kKindBoxOff) {
      e = a.kind == kKindBox ? emitWord(a.box) : 0;
      r->word12++;
      finished = r->word12 >= r->word14;
    } else if (a.kind == kKindPattern) {
      boxes = false;
      const auto* pattern = reinterpret_cast<const PM_DLPatternEntry*>(a.field);
      const int32_t tag = static_cast<int32_t>(a.head & ES_SPAN_TAG_MASK);
      if (flush() != 0) return 1;
      e = RecordRow(w, r, r->flags & PM_DL_KIND_MASK, [&](int32_t x0, int32_t x1) {
        return RND_SpanList_SplitPattern(rc, pattern, row, x0, x1, tag);
      }, &finished, 1657);
    } else {
      boxes = false;
      if (a.kind == kKindBadEntry) return Fail(1650);
      e = RecordRow(w, r, a.kind, emit, &finished, 1657);
    }
    if (e != 0) return 1;
    if (!finished) {
      if (kept != at) *kept = a;
      ++kept;
    } else {
      images -= (head & ES_SPAN_IMAGE) != 0;
    }
    ++at;
    ++start;
  }
  if (kept != itemsEnd) ++list->version;
  list->count = static_cast<int32_t>(kept - items);
  list->images = images;
  if (mixed) line->imageKind = RND_LINE_MIXED;
  const ES_Span& bg = outputForm ? rc->backgroundOut : rc->background;
  const uint64_t bgField = ColourOf(bg);
  RowRepeat& repeat = list->repeat;
  if (boxes && version == repeat.version && repeat.lineSpans >= 0 &&
      bgField == repeat.background && w == repeat.width) {
    std::memcpy(line->spans, repeat.line, sizeof(ES_Span) * static_cast<size_t>(repeat.lineSpans));
    line->spanCount = repeat.lineSpans;
  } else {
    line->spanCount = RND_SpanList_FinishGathered(sl, static_cast<int32_t>(slot - gathered), starts,
                                                  count, bgField, RND_TAG_BACKGROUND, 0, w - 1);
    if (line->spanCount < 0) return Fail(1670);
    if (boxes && line->spanCount <= 2 * RowRepeat::kRecords + 1) {
      repeat.version = version;
      repeat.background = bgField;
      repeat.width = w;
      repeat.lineSpans = line->spanCount;
      std::memcpy(repeat.line, line->spans, sizeof(ES_Span) * static_cast<size_t>(line->spanCount));
    }
  }

  RND_Painter image = RND_Image4;
  int32_t size = 4;
  if (outputForm) {
    rc->currentMask = rc->deviceMask;
    const RND_Parameter& p = rc->parameter;
    if (p.bytes == 4) {
      if (p.colorspace < 2 || p.colorspace > 4) return Fail(1717);
    } else if (p.bytes == 1) {
      image = RND_Image1;
      size = 1;
    } else {
      return Fail(1724);
    }
  } else {
    rc->currentMask = rc->pixelMask;
  }
  rc->detectRepeats = rc->pageFileMode ? 0 : 1;
  if (line->imageKind == RND_LINE_SOLID) return 0;
  // Read once: the painter's stores could alias the line, which would be
  // read again for every span.
  ES_Span* const spans = line->spans;
  uint8_t* const pixels = line->pixels;
  const int32_t spanCount = line->spanCount;
  auto paint = [&](ES_Span& s) {
    if ((s.flags & ES_SPAN_IMAGE) == 0) return 0;
    auto* im = reinterpret_cast<PM_DLImageEntry*>(s.pixels);
    if (image(rc, reinterpret_cast<uintptr_t>(im), row, s.x0, s.x1, pixels, RND_NO_TAG) != 0) {
      return 1;
    }
    if (im->repeat == 1) {
      s.flags |= ES_SPAN_MARK;
      im->repeat = 0;
    }
    s.pixels = pixels + static_cast<size_t>(s.x0) * size;
    return 0;
  };
  // A line of text beside an image holds a few image spans among many of
  // text and gaps: eight spans' flags are tested at once, so that most
  // turns pass eight spans that hold no image (a test a span cost the
  // office pages 26M instructions, four at once 17M, eight 13M).
  int32_t i = 0;
  for (; i + 8 <= spanCount; i += 8) {
    ES_Span* const s = spans + i;
    const uint32_t any = s[0].flags | s[1].flags | s[2].flags | s[3].flags | s[4].flags | s[5].flags |
                         s[6].flags | s[7].flags;
    if ((any & ES_SPAN_IMAGE) == 0) continue;
    for (int32_t j = 0; j < 8; ++j) {
      if (paint(s[j]) != 0) return 1;
    }
  }
  for (; i < spanCount; ++i) {
    if (paint(spans[i]) != 0) return 1;
  }
  return 0;
}

// Rebuilds the line's spans from the tag line: one image span per run of
// equal tags, 16 pixels per compare where the tags are uniform.
void SpansFromTags(RND_RenderContext* rc, ES_SpanLine* line, int32_t size) {
  const int32_t w = rc->width;
  const uint32_t* t = rc->tagLine;
  int32_t count = 0;
  int32_t runTag = -1;
  int32_t runStart = 0;
  auto close = [&](int32_t end) {
    if (runTag < 0) return;
    ES_Span& s = line->spans[count++];
    s = ES_Span{};
    s.flags = static_cast<uint8_t>(ES_SPAN_IMAGE | runTag);
    s.x0 = static_cast<int16_t>(runStart);
    s.x1 = static_cast<int16_t>(end);
    s.pixels = line->pixels + static_cast<size_t>(runStart) * size;
  };
  int32_t x = 0;
  while (x < w) {
    const uint32_t word = t[x >> 4];
    if ((x & 15) == 0 && x + 16 <= w) {
      int32_t uniform = -1;
      for (int32_t k = 0; k < 4; ++k) {
        if (word == rc->tagFill[k]) uniform = k;
      }
      if (uniform >= 0) {
        if (uniform != runTag) {
          close(x - 1);
          runTag = uniform;
          runStart = x;
        }
        x += 16;
        continue;
      }
    }
    const int32_t tag = static_cast<int32_t>((word >> (30 - 2 * (x & 15))) & 3);
    if (tag != runTag) {
      close(x - 1);
      runTag = tag;
      runStart = x;
    }
    ++x;
  }
  close(w - 1);
  line->spanCount = count;
  line->imageKind = RND_LINE_REBUILT;
}

int PixelWalk(RND_RenderContext* rc, ActiveList* list, int32_t row, ES_SpanLine* line,
              bool spanType, bool rop) {
  const RND_Parameter& p = rc->parameter;
  int32_t size = 4;
  if (spanType) {
    if (rop) return Fail(1833);
    rc->currentMask = rc->deviceMask;
    if (p.bytes == 4 && (p.colorspace == 2 || p.colorspace == 3)) {
      rc->solidPainter = RND_FillMasked;
      rc->imagePainter = RND_Image4;
      rc->patternPainter = RND_Pattern4;
    } else if (p.bytes == 4 && p.colorspace == 4) {
      rc->solidPainter = RND_FillPlain;
      rc->imagePainter = RND_Image4;
      rc->patternPainter = RND_Pattern4;
    } else if (p.bytes == 4) {
      return Fail(1819);
    } else if (p.bytes == 1) {
      rc->solidPainter = RND_FillByte;
      rc->imagePainter = RND_Image1;
      rc->patternPainter = RND_Pattern1;
      size = 1;
    } else {
      return Fail(1828);
    }
  } else {
    rc->currentMask = rc->pixelMask;
    rc->solidPainter = rop ? RND_FillRop : RND_FillMasked;
    rc->imagePainter = rop ? RND_ImageRop : RND_Image4;
    rc->patternPainter = rop ? RND_PatternRop : RND_Pattern4;
  }
  rc->detectRepeats = 0;
  ActiveRecord* const items = list->items;
  const int32_t count = list->count;
  int32_t kept = 0;
  for (int32_t i = 0; i < count; ++i) {
    const ActiveRecord a = items[i];
    PM_DLRecord* const r = a.record;
    const int32_t tag = TagOf(r);
    RND_Painter painter = rc->solidPainter;
    uintptr_t attr = r->attribute;
    if ((r->flags & PM_DL_ATTACHED) != 0) {
      uint8_t* entry = RND_Entry<uint8_t>(rc, r->attribute);
      if (entry == nullptr) return Fail(1870);
      painter = IsPattern(entry) ? rc->patternPainter : rc->imagePainter;
      attr = reinterpret_cast<uintptr_t>(entry);
    }
    bool finished = false;
    if (RecordRow(rc->width, r, r->flags & PM_DL_KIND_MASK, [&](int32_t x0, int32_t x1) {
          return painter(rc, attr, row, x0, x1, line->pixels, tag);
        }, &finished, 1878) != 0) {
      return 1;
    }
    if (!finished) {
      items[kept++] = a;
    } else {
      list->images -= (a.head & ES_SPAN_IMAGE) != 0;
    }
  }
  if (kept != count) ++list->version;
  list->count = kept;
  SpansFromTags(rc, line, size);
  return 0;
}

// ---------------------------------------------------------------------------
// Lines

// Working form to output form: colours converted and reordered, image
// pixels converted (or reordered) in place from four bytes to `bytes`.
int ConvertLine(RND_RenderContext* rc, ES_SpanLine* line) {
  const int32_t bytes = rc->parameter.bytes;
  const bool plain = rc->convert == nullptr && rc->orderIsIdentity && bytes == 4;
  int32_t order[4] = {0, 1, 2, 3};
  if (!rc->orderIsIdentity) std::memcpy(order, rc->order, sizeof order);
  for (int32_t i = 0; i < line->spanCount; ++i) {
    ES_Span& s = line->spans[i];
    const int32_t tag = s.flags & ES_SPAN_TAG_MASK;
    if ((s.flags & ES_SPAN_IMAGE) == 0) {
      if (rc->convert != nullptr && CST_ConvertPixel(rc->convert, s.color, tag) != 0) {
        return Fail(2930);
      }
      if (!rc->orderIsIdentity) RND_Reorder(s.color, bytes, rc->order);
      SetColour(s, ColourOf(s) & OutputColourMask(rc));
      continue;
    }
    uint8_t* src = s.pixels;
    uint8_t* dst = line->pixels + static_cast<size_t>(s.x0) * bytes;
    const int32_t n = s.x1 - s.x0 + 1;
    s.pixels = dst;
    if (plain) {
      if (src != dst) std::memmove(dst, src, static_cast<size_t>(n) * 4);
      continue;
    }
    uint8_t* sc[4] = {src, src + 1, src + 2, src + 3};
    uint8_t* dc[4] = {dst + order[0], dst + order[1 % bytes], dst + order[2 % bytes],
                      dst + order[3 % bytes]};
    const RND_PixelRun from{4, 4, n, sc};
    const RND_PixelRun to{static_cast<int16_t>(bytes), static_cast<int16_t>(bytes), n, dc};
    if (rc->convert != nullptr) {
      if (CST_ConvertRow(rc->convert, &from, &to, tag) != 0) return Fail(2938);
      continue;
    }
    if (bytes != 4) return Fail(2943);
    // In place: each pixel is read whole before its bytes are written.
    for (int32_t k = 0; k < n; ++k) {
      uint8_t px[4];
      std::memcpy(px, src + 4 * k, 4);
      for (int32_t c = 0; c < 4; ++c) dst[4 * k + order[c]] = px[c];
    }
  }
  return 0;
}

// Solid spans into pixels, every span an image span; the tag line from the
// spans.
int Expand(RND_RenderContext* rc, ES_SpanLine* line, int32_t size) {
  if (size != 1 && size != 4) return Fail(1344);
  std::memset(rc->tagLine, 0xFF, static_cast<size_t>(32 + rc->width) / 4);
  for (int32_t i = 0; i < line->spanCount; ++i) {
    ES_Span& s = line->spans[i];
    uint8_t* at = line->pixels + static_cast<size_t>(s.x0) * size;
    const int32_t n = s.x1 - s.x0 + 1;
    if ((s.flags & ES_SPAN_IMAGE) == 0) {
      const uint32_t c = ColourOf(s);
      if (size == 1) {
        std::memset(at, static_cast<uint8_t>(c), static_cast<size_t>(n));
      } else {
        for (int32_t k = 0; k < n; ++k) std::memcpy(at + 4 * k, &c, 4);
      }
    } else if (s.pixels != at) {
      std::memmove(at, s.pixels, static_cast<size_t>(n) * size);
    }
    s.flags = static_cast<uint8_t>((s.flags & ES_SPAN_TAG_MASK) | ES_SPAN_IMAGE);
    s.pixels = at;
    if ((s.flags & ES_SPAN_TAG_MASK) != RND_TAG_BACKGROUND) {
      RND_TagFill(rc, s.x0, s.x1, s.flags & ES_SPAN_TAG_MASK);
    }
  }
  return 0;
}

// Lays the new objects of a row (in mergeSource) over the line's earlier
// content: where the new spans are background, the earlier spans show.
void Overlay(RND_RenderContext* rc, ES_SpanLine* line, int32_t size) {
  const ES_SpanLine& src = rc->mergeSource.line;
  ES_SpanLine& out = rc->mergeTarget.line;
  int32_t n = 0;
  auto take = [&](ES_Span s, const uint8_t* pixels) {
    if ((s.flags & ES_SPAN_IMAGE) != 0) {
      const size_t bytes = static_cast<size_t>(s.x1 - s.x0 + 1) * size;
      uint8_t* at = out.pixels + static_cast<size_t>(s.x0) * size;
      std::memcpy(at, pixels, bytes);
      s.pixels = at;
    } else if (n > 0) {
      ES_Span& last = out.spans[n - 1];
      if ((last.flags & ES_SPAN_IMAGE) == 0 && last.flags == s.flags &&
          ColourOf(last) == ColourOf(s) && last.x1 + 1 == s.x0) {
        last.x1 = s.x1;
        return;
      }
    }
    out.spans[n++] = s;
  };
  int32_t j = 0;
  for (int32_t i = 0; i < src.spanCount; ++i) {
    const ES_Span& s = src.spans[i];
    if ((s.flags & ES_SPAN_TAG_MASK) != RND_TAG_BACKGROUND) {
      take(s, s.pixels);
      continue;
    }
    while (j < line->spanCount && line->spans[j].x1 < s.x0) ++j;
    for (int32_t k = j; k < line->spanCount && line->spans[k].x0 <= s.x1; ++k) {
      ES_Span e = line->spans[k];
      const int32_t a = e.x0 > s.x0 ? e.x0 : s.x0;
      const int32_t b = e.x1 < s.x1 ? e.x1 : s.x1;
      const uint8_t* pixels = nullptr;
      if ((e.flags & ES_SPAN_IMAGE) != 0) pixels = e.pixels + static_cast<size_t>(a - e.x0) * size;
      e.x0 = static_cast<int16_t>(a);
      e.x1 = static_cast<int16_t>(b);
      take(e, pixels);
    }
  }
  bool image = false;
  for (int32_t i = 0; i < n; ++i) {
    ES_Span s = out.spans[i];
    if ((s.flags & ES_SPAN_IMAGE) != 0) {
      uint8_t* at = line->pixels + static_cast<size_t>(s.x0) * size;
      std::memcpy(at, s.pixels, static_cast<size_t>(s.x1 - s.x0 + 1) * size);
      s.pixels = at;
      image = true;
    }
    line->spans[i] = s;
  }
  line->spanCount = n;
  line->imageKind = image ? RND_LINE_MIXED : RND_LINE_SOLID;
}

// ---------------------------------------------------------------------------
// Row loop

void FreeScratch(IMG_Sys* sys, RND_ScratchLine* s) {
  IMG_Sys_Free(sys, s->line.spans);
  IMG_Sys_Free(sys, s->line.pixels);
}

bool MakeScratch(IMG_Sys* sys, RND_ScratchLine* s, int32_t capacity) {
  s->capacity = capacity + 1;
  s->line.spans = static_cast<ES_Span*>(
      IMG_Sys_Alloc(sys, sizeof(ES_Span) * static_cast<size_t>(s->capacity)));
  s->line.pixels = static_cast<uint8_t*>(IMG_Sys_Alloc(sys, 4 * static_cast<size_t>(capacity)));
  return s->line.spans != nullptr && s->line.pixels != nullptr;
}


struct RowLoopLines {
  int getLine, putLine;
};

// What the rows of a page share: the row table, and the records active
// from row to row.
struct RowWalk {
  const uint8_t* rowFlags;
  const uint32_t* rowLists;
  RowLoopLines lines;
  int32_t size;
  bool spanType;
  ActiveList list;
};

// One row into its line: a fresh line starts as the background; a line
// with earlier content (a replayed part of the page) is laid under the row.
// Inlined: a call a row cost the span walk its specialised form.
__attribute__((always_inline)) inline int RenderRow(RND_RenderContext* rc, RowWalk* walk, int32_t row,
                                                    ES_SpanLine* line) {
  const bool spanType = walk->spanType;
  const bool earlier = line->spanCount > 0;
  line->spansSound = 0;
  if (!earlier) {
    line->spans[0] = rc->background;
    line->spanCount = 1;
    line->imageKind = RND_LINE_SOLID;
  }
  if (RND_RasterSupport_BandRefresh(rc->rasterSupport, row) != 0) {
    return Fail(walk->lines.getLine + 8);
  }
  ActiveList* list = &walk->list;
  PM_DLRecord* fresh = Rec(rc, walk->rowLists[row]);
  if (walk->rowFlags[row] == 0) {
    Order(list, true);
    if (Prepare(rc, fresh, row, spanType) != 0) return 1;
    if (Merge(rc, list, fresh) != 0) return 1;
    if (!earlier) {
      if (SpanWalk(rc, list, row, line, spanType) != 0) return 1;
      // The span list's lines cover the row in order (ConvertLine after
      // changes colours and pixels only), so the coder need not check them.
      line->spansSound = 1;
    } else {
      if (SpanWalk(rc, list, row, &rc->mergeSource.line, spanType) != 0) return 1;
      if (spanType && ConvertLine(rc, line) != 0) return 1;
      Overlay(rc, line, walk->size);
    }
  } else {
    // The span type paints output pixels: every span of the line, the
    // working background of an empty line too, must be in output form
    // before it is expanded under them.
    if (spanType && ConvertLine(rc, line) != 0) return 1;
    if (Expand(rc, line, walk->size) != 0) return 1;
    fresh = Reverse(rc, fresh);
    Order(list, false);
    if (Prepare(rc, fresh, row, spanType) != 0) return 1;
    if (Merge(rc, list, fresh) != 0) return 1;
    if (PixelWalk(rc, list, row, line, spanType, (walk->rowFlags[row] & PM_DL_ROW_ROP) != 0) != 0) {
      return 1;
    }
  }
  if (!spanType && ConvertLine(rc, line) != 0) return 1;
  return 0;
}

// The line of a row that failed goes back to the pipeline's store unput:
// no sink has seen it, and the store holds only the few lines the pipeline
// needs, so a failed page must not keep one from the pages after it.
inline int DropLine(RND_RenderContext* rc, ES_SpanLine* line) {
  ES_LineStorePutSpanLine(rc->distributor->store, line);
  return 1;
}

// The pipeline's own line, checked as it comes: NULL (reported) when there
// is none or its span count cannot be.
inline ES_SpanLine* TakeLine(RND_RenderContext* rc, const RowWalk& walk) {
  ES_SpanLine* line = ES_DistributorGetLine(rc->distributor);
  if (line == nullptr) {
    Fail(walk.lines.getLine);
    return nullptr;
  }
  if (line->spanCount < 0 || line->spanCount > rc->capacityX) {
    Fail(1311);
    Fail(walk.lines.getLine + 4);
    DropLine(rc, line);
    return nullptr;
  }
  return line;
}

// ---------------------------------------------------------------------------
// Rendering ahead
//
// Where the process may run on more than one processor, a worker thread
// renders the next rows into lines of its own while the calling thread
// codes the row before: the pipeline still takes every line on the calling
// thread, in row order, with the bytes the row loop would have given it.
// Only fresh rows are rendered ahead (a replayed part of the page lies
// under each row, and that line comes from the pipeline), and only when
// the render buffer holds the worker's lines; otherwise, and on one
// processor, the rows are rendered in turn as they always were.  The
// errors a row reports on the worker wait with its line and are reported
// when the calling thread comes to that row, so the reports and the code
// come at the same point as without the worker (the first 16 of a row; a
// row reports two or three).

std::atomic<int> g_aheadMode{-1};
std::atomic<int64_t> g_pagesAhead{0};

bool MoreThanOneProcessor() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return false;
  return CPU_COUNT(&set) > 1;
}

bool RenderAhead() {
  const int mode = g_aheadMode.load(std::memory_order_relaxed);
  if (mode >= 0) return mode != 0;
  // Asked a page: a process may be moved to other processors as it runs.
  return MoreThanOneProcessor();
}

class Ahead;

}  // namespace

// The worker of one renderer: started for its first page rendered ahead and
// then parked between pages until the job ends (or a page fails, or the
// renderer goes), so that a page costs a hand-over, not a thread's start.
struct RND_AheadThread {
  // Starts the thread; false when there is no thread to be had.
  bool Start() {
    try {
      thread_ = std::thread([this] { Loop(); });
    } catch (const std::system_error&) {
      return false;
    }
    return true;
  }
  void Run(Ahead* page) {
    std::lock_guard<std::mutex> lock(mutex_);
    page_ = page;
    posted_.notify_all();
  }
  // Returns when the page handed over is done with.
  void Finish() {
    std::unique_lock<std::mutex> lock(mutex_);
    posted_.wait(lock, [this] { return page_ == nullptr; });
  }
  void End() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      end_ = true;
      posted_.notify_all();
    }
    thread_.join();
  }

 private:
  void Loop();

  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable posted_;
  Ahead* page_ = nullptr;
  bool end_ = false;
};

namespace {

void EndAheadThread(RND_RenderContext* rc) {
  if (rc->aheadThread == nullptr) return;
  rc->aheadThread->End();
  delete rc->aheadThread;
  rc->aheadThread = nullptr;
}

RND_AheadThread* AheadThreadOf(RND_RenderContext* rc) {
  if (rc->aheadThread == nullptr) {
    auto* t = new (std::nothrow) RND_AheadThread;
    if (t == nullptr) return nullptr;
    if (!t->Start()) {
      delete t;
      return nullptr;
    }
    rc->aheadThread = t;
  }
  return rc->aheadThread;
}

// The rendered rows wait in a ring of bytes, each packed to its spans and
// its image spans' pixels, so that the ring holds hundreds of text rows
// (and tens of photograph rows) in the room a band of whole lines would
// take.  Each side goes to sleep only when it cannot go on, and is woken
// only once the other has made half the ring free, or a good stretch of
// rows ready (or is itself stuck, or has ended), so that a page of
// thousands of rows costs few hand-overs, not two a row; before sleeping it
// looks a little while, since the other side is most often a few
// microseconds from what it waits for.
class Ahead {
 public:
  Ahead(RND_RenderContext* rc, RowWalk* walk) : rc_(rc), walk_(walk) {}
  ~Ahead() {
    Stop();
    IMG_Sys_Free(rc_->services, ring_);
    FreeScratch(rc_->services, &scratch_);
  }
  Ahead(const Ahead&) = delete;
  Ahead& operator=(const Ahead&) = delete;

  // Takes the worker's line and ring from the render buffer and starts it;
  // false (nothing started) when the buffer cannot hold them.
  bool Start(size_t ringBytes) {
    IMG_Sys* sys = rc_->services;
    if (!MakeScratch(sys, &scratch_, rc_->capacityX)) return false;
    // Room for two of the largest rows, so that one always fits behind
    // whatever the end of the ring cuts off.
    const size_t largest = RecordBytes(rc_->capacityX + 1, size_t{4} * rc_->capacityX);
    ringBytes_ = std::max(ringBytes, 2 * largest + kHeader) & ~size_t{7};
    ring_ = static_cast<uint8_t*>(IMG_Sys_Alloc(sys, ringBytes_));
    if (ring_ == nullptr) return false;
    thread_ = AheadThreadOf(rc_);
    // No thread to be had: the rows are rendered in turn.
    if (thread_ == nullptr) return false;
    thread_->Run(this);
    g_pagesAhead.fetch_add(1, std::memory_order_relaxed);
    return true;
  }

  // Row `row`'s line into the pipeline's line; 1 when the row failed (its
  // reports made).
  int Take(int32_t row, ES_SpanLine* line, int32_t bytes) {
    // The counts are read again only when the last reading does not
    // reach: each reading moves a cache line between the two processors.
    if (seen_ <= row && !Look<kCallerLooks>([&] { return (seen_ = rendered_.load()) > row; })) {
      const int32_t want = std::min(row + kRowsAWake, rc_->height);
      std::unique_lock<std::mutex> lock(mutex_);
      callerWants_.store(want);
      while (rendered_.load() <= row ||
             (rendered_.load() < want && !ended_.load() && workerWants_.load() == kNobodyBytes)) {
        ready_.wait(lock);
      }
      callerWants_.store(kNobody);
      seen_ = rendered_.load();
    }
    Header h;
    if (ringBytes_ - read_ < kHeader) read_ = 0;
    std::memcpy(&h, ring_ + read_, kHeader);
    if (h.skip != 0) {
      read_ = 0;
      std::memcpy(&h, ring_, kHeader);
    }
    const uint8_t* at = ring_ + read_ + kHeader;
    for (int32_t i = 0; i < h.errorCount; ++i) {
      AheadError e;
      std::memcpy(&e, at, sizeof e);
      at += sizeof e;
      RND_Error(e.module, e.line);
    }
    int result = 0;
    if (h.failed != 0) {
      result = 1;
    } else {
      line->spanCount = h.spanCount;
      line->imageKind = h.imageKind;
      line->spansSound = h.spansSound;
      std::memcpy(line->spans, at, sizeof(ES_Span) * static_cast<size_t>(h.spanCount));
      at += sizeof(ES_Span) * static_cast<size_t>(h.spanCount);
      for (int32_t i = 0; i < h.spanCount; ++i) {
        ES_Span& s = line->spans[i];
        if ((s.flags & ES_SPAN_IMAGE) == 0) continue;
        // Packed, an image span's pointer is its pixels' offset in the line.
        uint8_t* pixels = line->pixels + reinterpret_cast<uintptr_t>(s.pixels);
        const size_t n = static_cast<size_t>(s.x1 - s.x0 + 1) * bytes;
        std::memcpy(pixels, at, n);
        at += n;
        s.pixels = pixels;
      }
    }
    consumed_ += h.ringBytes;
    read_ = (read_ + h.ringBytes - h.skip) % ringBytes_;
    released_.store(consumed_);
    if (consumed_ >= workerWants_.load()) Wake();
    return result;
  }

  // Ends the worker's page (its row finished first) and parks it; the ring
  // stays until the object goes.
  void Stop() {
    if (thread_ == nullptr) return;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_.store(true);
      ready_.notify_all();
    }
    thread_->Finish();
    thread_ = nullptr;
  }

 private:
  friend struct ::RND_AheadThread;  // runs Work

  struct Header {
    int64_t ringBytes;  // of the ring this row takes, a skipped end included
    int64_t skip;       // bytes left unused at the ring's end before the row
    int32_t spanCount;
    int32_t imageKind;
    int32_t failed;
    int32_t errorCount;
    int32_t spansSound;  // the row's line's, which the packing keeps
  };
  static constexpr size_t kHeader = sizeof(Header);
  static constexpr int32_t kNobody = 0x7FFFFFFF;
  static constexpr int64_t kNobodyBytes = INT64_MAX;
  static constexpr int32_t kRowsAWake = 64;
  // The calling thread looks longer: while it waits, the worker is
  // rendering, most often a row or two from the one wanted, and a wake-up
  // on a busy machine can take longer than a stretch of rows.  The worker
  // waits for half a ring of rows to be coded, which takes far longer than
  // its wake-up.
  static constexpr int kCallerLooks = 8192;
  static constexpr int kWorkerLooks = 256;

  static size_t RecordBytes(int32_t spans, size_t pixels) {
    return (kHeader + sizeof(AheadError) * 16 + sizeof(ES_Span) * static_cast<size_t>(spans) +
            pixels + 7) & ~size_t{7};
  }

  template <int kLooks, typename Ready>
  static bool Look(Ready ready) {
    for (int i = 0; i < kLooks; ++i) {
      if (ready()) return true;
#if defined(__x86_64__) || defined(__i386__)
      __builtin_ia32_pause();
#endif
    }
    return ready();
  }

  void Wake() {
    std::lock_guard<std::mutex> lock(mutex_);
    ready_.notify_all();
  }

  // Room for `bytes` behind the rows the calling thread has not taken.
  bool WaitForRoom(int64_t bytes) {
    const int64_t reach = written_ + bytes - static_cast<int64_t>(ringBytes_);
    if (freed_ >= reach) return !stop_.load();
    const auto room = [&] { return (freed_ = released_.load()) >= reach || stop_.load(); };
    if (!Look<kWorkerLooks>(room)) {
      const int64_t want = std::max<int64_t>(reach, written_ - static_cast<int64_t>(ringBytes_ / 2));
      std::unique_lock<std::mutex> lock(mutex_);
      workerWants_.store(want);
      if (callerWants_.load() != kNobody) ready_.notify_all();
      while (!stop_.load() && released_.load() < want) ready_.wait(lock);
      workerWants_.store(kNobodyBytes);
      freed_ = released_.load();
    }
    return !stop_.load();
  }

  void Work() {
    const int32_t bytes = rc_->parameter.bytes;
    ES_SpanLine& line = scratch_.line;
    AheadErrors errors;
    for (int32_t row = 0; row < rc_->height; ++row) {
      line.spanCount = 0;
      line.imageKind = RND_LINE_SOLID;
      errors.count = 0;
      t_errorsTo = &errors;
      const int failed = RenderRow(rc_, walk_, row, &line);
      t_errorsTo = nullptr;
      size_t pixels = 0;
      if (failed == 0) {
        for (int32_t i = 0; i < line.spanCount; ++i) {
          const ES_Span& s = line.spans[i];
          if ((s.flags & ES_SPAN_IMAGE) != 0) pixels += static_cast<size_t>(s.x1 - s.x0 + 1) * bytes;
        }
      }
      const int32_t spans = failed == 0 ? line.spanCount : 0;
      const size_t need = (kHeader + sizeof(AheadError) * static_cast<size_t>(errors.count) +
                           sizeof(ES_Span) * static_cast<size_t>(spans) + pixels + 7) & ~size_t{7};
      const size_t at = static_cast<size_t>(written_ % static_cast<int64_t>(ringBytes_));
      const size_t skip = ringBytes_ - at < need ? ringBytes_ - at : 0;
      if (!WaitForRoom(static_cast<int64_t>(skip + need))) break;
      uint8_t* out = ring_ + (skip != 0 ? 0 : at);
      if (skip != 0 && ringBytes_ - at >= kHeader) {
        Header mark{};
        mark.skip = 1;
        std::memcpy(ring_ + at, &mark, kHeader);
      }
      Header h{static_cast<int64_t>(skip + need), static_cast<int64_t>(skip), spans, line.imageKind,
               failed, errors.count, line.spansSound};
      uint8_t* p = out + kHeader;
      std::memcpy(p, errors.errors, sizeof(AheadError) * static_cast<size_t>(errors.count));
      p += sizeof(AheadError) * static_cast<size_t>(errors.count);
      uint8_t* spanOut = p;
      p += sizeof(ES_Span) * static_cast<size_t>(spans);
      for (int32_t i = 0; i < spans; ++i) {
        ES_Span s = line.spans[i];
        if ((s.flags & ES_SPAN_IMAGE) != 0) {
          const size_t n = static_cast<size_t>(s.x1 - s.x0 + 1) * bytes;
          std::memcpy(p, s.pixels, n);
          p += n;
          s.pixels = reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(s.pixels - line.pixels));
        }
        std::memcpy(spanOut + sizeof(ES_Span) * static_cast<size_t>(i), &s, sizeof s);
      }
      std::memcpy(out, &h, kHeader);
      written_ += static_cast<int64_t>(skip + need);
      rendered_.store(row + 1);
      if (failed != 0) break;
      if (row + 1 >= callerWants_.load()) Wake();
    }
    ended_.store(true);
    Wake();
  }

  RND_RenderContext* rc_;
  RowWalk* walk_;
  RND_ScratchLine scratch_{};
  uint8_t* ring_ = nullptr;
  size_t ringBytes_ = 0;
  int64_t written_ = 0;   // the worker's: bytes of the ring it has filled, in all
  int64_t consumed_ = 0;  // the calling thread's: bytes it is done with
  size_t read_ = 0;       // the calling thread's: where its next row starts
  int32_t seen_ = 0;      // the calling thread's: rendered_ when it last looked
  int64_t freed_ = 0;     // the worker's: released_ when it last looked
  RND_AheadThread* thread_ = nullptr;  // while a page is handed to it
  std::mutex mutex_;
  std::condition_variable ready_;
  // Sequentially consistent throughout: a side that is going to sleep
  // stores what it wants, then looks at the count; the other stores the
  // count, then looks at what is wanted, so one of them sees the other.
  alignas(64) std::atomic<int32_t> rendered_{0};   // rows the worker has packed
  alignas(64) std::atomic<int64_t> released_{0};   // consumed_, for the worker
  alignas(64) std::atomic<int32_t> callerWants_{kNobody};
  alignas(64) std::atomic<int64_t> workerWants_{kNobodyBytes};
  std::atomic<bool> stop_{false};
  std::atomic<bool> ended_{false};
};

}  // namespace

void RND_AheadThread::Loop() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    posted_.wait(lock, [this] { return page_ != nullptr || end_; });
    if (page_ == nullptr) return;
    Ahead* page = page_;
    lock.unlock();
    page->Work();
    lock.lock();
    page_ = nullptr;
    posted_.notify_all();
  }
}

namespace {

// No record starts on any row: the rows are the background alone, which
// the row loop makes faster than a worker could be handed them.
bool Blank(const RowWalk& walk, int32_t height) {
  uint32_t any = 0;
  for (int32_t row = 0; row < height; ++row) any |= walk.rowLists[row];
  return any == 0;
}

int RowLoop(RND_RenderContext* rc, const PM_DLRowTable* table, bool spanType) {
  RowWalk walk{};
  walk.lines = spanType ? RowLoopLines{922, 980} : RowLoopLines{1006, 1069};
  walk.rowFlags = PM_PtrOf<uint8_t>(rc->services, table->rowFlags);
  walk.rowLists = PM_PtrOf<uint32_t>(rc->services, table->rowLists);
  walk.spanType = spanType;
  if (rc->height > 0 && (walk.rowFlags == nullptr || walk.rowLists == nullptr)) {
    return Fail(walk.lines.getLine);
  }
  walk.size = spanType ? rc->parameter.bytes : 4;
  rc->imageRows.valid = 0;

  // Background spans: the working one, and the one in output form.
  const uint32_t white = rc->inputKind == 2 ? kWhiteWorking : kWhiteDevice;
  rc->background = SolidSpan(RND_TAG_BACKGROUND, 0, rc->width - 1, white);
  rc->backgroundOut = rc->background;
  if (rc->convert != nullptr &&
      CST_ConvertPixel(rc->convert, rc->backgroundOut.color, 0) != 0) {
    return Fail(900);
  }
  if (!rc->orderIsIdentity) RND_Reorder(rc->backgroundOut.color, rc->parameter.bytes, rc->order);
  SetColour(rc->backgroundOut, ColourOf(rc->backgroundOut) & OutputColourMask(rc));

  if (rc->height > 1 && !rc->distributor->replaying && !Blank(walk, rc->height) && RenderAhead()) {
    Ahead ahead(rc, &walk);
    if (ahead.Start(RND_AHEAD_BYTES)) {
      for (int32_t row = 0; row < rc->height; ++row) {
        ES_SpanLine* line = TakeLine(rc, walk);
        if (line == nullptr) return 1;
        if (ahead.Take(row, line, rc->parameter.bytes) != 0) return DropLine(rc, line);
        if (ES_DistributorPutLine(rc->distributor) != 0) return Fail(walk.lines.putLine);
      }
      return 0;
    }
  }
  for (int32_t row = 0; row < rc->height; ++row) {
    ES_SpanLine* line = TakeLine(rc, walk);
    if (line == nullptr) return 1;
    if (RenderRow(rc, &walk, row, line) != 0) return DropLine(rc, line);
    if (ES_DistributorPutLine(rc->distributor) != 0) return Fail(walk.lines.putLine);
  }
  return 0;
}

// ---------------------------------------------------------------------------
// Object

void FreeContext(IMG_Sys* sys, RND_RenderContext* rc) {
  if (rc == nullptr) return;
  EndAheadThread(rc);
  FreeScratch(sys, &rc->mergeSource);
  FreeScratch(sys, &rc->mergeTarget);
  IMG_Sys_Free(sys, rc->tagLine);
  IMG_Sys_Free(sys, rc->ropSaved);
  IMG_Sys_Free(sys, rc->ropSource);
  IMG_Sys_Free(sys, rc->ropPattern);
  IMG_Sys_Free(sys, rc->imageRows.pixels);
  RND_SpanList_Destroy(rc->spanList);
  RND_RasterSupport_Destroy(rc->rasterSupport);
  IMG_Sys_Free(sys, rc->objectCheck);
  IMG_Sys_Free(sys, rc);
}

}  // namespace

int RND_SetUpColourSpace(RND_RenderContext* rc, int32_t inputKind, const RND_Parameter* p) {
  rc->dualRop = RND_DUAL_ROP;
  rc->useDualRop = 0;
  rc->pixelMask = inputKind == 2 ? 0x00FFFFFFu : 0xFFFFFFFFu;
  auto set = [&](std::initializer_list<int32_t> order, uint32_t mask) {
    int32_t i = 0;
    for (int32_t v : order) rc->order[i++] = v;
    for (; i < 4; ++i) rc->order[i] = i;
    rc->orderIsIdentity = rc->order[0] == 0 && rc->order[1] == 1 && rc->order[2] == 2 &&
                          rc->order[3] == 3;
    rc->deviceMask = mask;
    return 0;
  };
  const int32_t cs = p->colorspace, pad = p->padPosition, order = p->order;
  if (inputKind == 2) {
    switch (cs) {
      case 0: rc->useDualRop = 1; return set({0}, 0x000000FF);
      case 1: rc->useDualRop = 1; return set({0}, 0xFFFFFF00);
      case 2:
      case 3:
        if (order == 0) {
          if (pad == 1) return set({3, 2, 1, 0}, 0xFFFFFF00);
          if (pad == 2) return set({2, 1, 0, 3}, 0x00FFFFFF);
          return Fail(643);
        }
        if (order == 1) {
          if (pad == 1) return set({1, 2, 3, 0}, 0xFFFFFF00);
          if (pad == 2) return set({0, 1, 2, 3}, 0x00FFFFFF);
          return Fail(668);
        }
        return Fail(673);
      case 4:
        switch (order) {
          case 0: return set({3, 2, 1, 0}, 0xFFFFFFFF);
          case 1: return set({1, 2, 3, 0}, 0xFFFFFFFF);
          case 2: return set({0, 1, 2, 3}, 0xFFFFFFFF);
          case 3: return set({0, 3, 2, 1}, 0xFFFFFFFF);
          default: return Fail(721);
        }
      default:
        return Fail(726);
    }
  }
  if (inputKind == 4) {
    if (cs >= 0 && cs <= 3) return Fail(741);
    if (cs != 4) return Fail(793);
    switch (order) {
      case 0:
      case 1: return set({3, 2, 1, 0}, 0xFFFFFFFF);
      case 2: return set({0, 3, 2, 1}, 0xFFFFFFFF);
      case 3: return set({0, 1, 2, 3}, 0xFFFFFFFF);
      default: return Fail(788);
    }
  }
  return Fail(800);
}

RND_Renderer* RND_Renderer_Create(IMG_Sys* services, int32_t resolutionX, int32_t resolutionY,
                                  int32_t maxPageWidth, int32_t maxPageHeight,
                                  CST_Object* cstParameter) {
  if (services == nullptr || cstParameter == nullptr || resolutionX < 1 || resolutionY > 1200) {
    return nullptr;
  }
  const int64_t capX = int64_t{resolutionX} + maxPageWidth;
  const int64_t capY = int64_t{resolutionY} + maxPageHeight;
  // Span positions are 16-bit: a wider line could not be described.
  if (capX < 1 || capX > 32767 || capY < 1 || capY > 0x7FFFFFFF) return nullptr;
  UseRenderBuffer pool(services);
  auto* r = static_cast<RND_Renderer*>(IMG_Sys_Alloc(services, sizeof(RND_Renderer)));
  if (r == nullptr) return nullptr;
  r->services = services;
  r->body = static_cast<RND_Body*>(IMG_Sys_Alloc(services, sizeof(RND_Body)));
  auto* rc = static_cast<RND_RenderContext*>(IMG_Sys_Alloc(services, sizeof(RND_RenderContext)));
  if (r->body == nullptr || rc == nullptr) {
    IMG_Sys_Free(services, rc);
    IMG_Sys_Free(services, r->body);
    IMG_Sys_Free(services, r);
    return nullptr;
  }
  std::memset(rc, 0, sizeof *rc);
  rc->services = services;
  rc->capacityX = static_cast<int32_t>(capX);
  rc->capacityY = static_cast<int32_t>(capY);
  rc->colour = cstParameter;
  const size_t cap = static_cast<size_t>(capX);
  const bool ok = MakeScratch(services, &rc->mergeSource, rc->capacityX) &&
                  MakeScratch(services, &rc->mergeTarget, rc->capacityX) &&
                  (rc->tagLine = static_cast<uint32_t*>(IMG_Sys_Alloc(services, cap / 4 + 64))) &&
                  (rc->ropSaved = static_cast<uint32_t*>(IMG_Sys_Alloc(services, cap * 4))) &&
                  (rc->ropSource = static_cast<uint32_t*>(IMG_Sys_Alloc(services, cap * 4))) &&
                  (rc->ropPattern = static_cast<uint32_t*>(IMG_Sys_Alloc(services, cap * 4))) &&
                  (rc->imageRows.pixels = static_cast<uint8_t*>(IMG_Sys_Alloc(services, cap * 4))) &&
                  (rc->spanList = RND_SpanList_Create(services, rc->capacityX, rc->capacityY)) &&
                  (rc->rasterSupport = RND_RasterSupport_Create(services, rc->capacityX,
                                                                rc->capacityY, cstParameter)) &&
                  (rc->objectCheck = static_cast<RND_ObjectCheck*>(
                       IMG_Sys_Alloc(services, sizeof(RND_ObjectCheck))));
  if (!ok) {
    FreeContext(services, rc);
    IMG_Sys_Free(services, r->body);
    IMG_Sys_Free(services, r);
    return nullptr;
  }
  *rc->objectCheck = RND_ObjectCheck{services, 0, 0};
  for (int k = 0; k < 16; ++k) {
    rc->leftMask[k] = k == 15 ? 0xFFFFFFFFu : ~(0xFFFFFFFFu >> (2 * (k + 1)));
    rc->rightMask[k] = 0xFFFFFFFFu >> (2 * k);
  }
  rc->tagFill[0] = 0;
  rc->tagFill[1] = 0x55555555u;
  rc->tagFill[2] = 0xAAAAAAAAu;
  rc->tagFill[3] = 0xFFFFFFFFu;
  rc->tagMask = 3;
  rc->tagBits = 2;
  rc->wordBits = 32;
  rc->tagsPerWord = 16;
  rc->wordBytes = 4;
  rc->tagCount = 4;
  rc->dualRop = RND_DUAL_ROP;
  r->body->state = 0;
  r->body->context = rc;
  return r;
}

int RND_Renderer_Destroy(RND_Renderer* renderer) {
  if (renderer == nullptr) return 1;
  IMG_Sys* sys = renderer->services;
  UseRenderBuffer pool(sys);
  RND_Body* body = renderer->body;
  int result = 0;
  if (body == nullptr || body->context == nullptr || body->state != 0) {
    result = 1;
  } else {
    FreeContext(sys, body->context);
  }
  if (result == 0) IMG_Sys_Free(sys, body);
  IMG_Sys_Free(sys, renderer);
  return result;
}

int RND_Renderer_StartJob(RND_Renderer* renderer) {
  if (renderer == nullptr || renderer->body == nullptr || renderer->body->context == nullptr) {
    return 1;
  }
  UseRenderBuffer pool(renderer->services);
  if (renderer->body->state != 0) return 1;
  if (CST_StartJob(renderer->body->context->colour) != 0) return Fail(165);
  return 0;
}

int RND_Renderer_EndJob(RND_Renderer* renderer) {
  if (renderer == nullptr || renderer->body == nullptr || renderer->body->context == nullptr) {
    return 1;
  }
  UseRenderBuffer pool(renderer->services);
  if (renderer->body->state != 0) return 1;
  EndAheadThread(renderer->body->context);
  if (CST_EndJob(renderer->body->context->colour) != 0) return Fail(179);
  return 0;
}

int32_t RND_Renderer_GetMemSize(uint16_t, uint16_t) { return RND_MEM_SIZE; }

namespace {

// The page road after the loan: set-up, distributor page, rows.
int RenderLent(RND_RenderContext* rc, RND_PageDescription* page, const RND_Parameter* parameter,
               const int32_t* location, void* lent, size_t lentSize) {
  rc->objectCheck->width = page->width;
  rc->objectCheck->height = page->height;
  rc->width = page->width;
  rc->height = page->height;
  if (page->width < 1 || page->width > rc->capacityX || page->height < 0 ||
      page->height > rc->capacityY || page->displayList == nullptr) {
    return Fail(380);
  }
  rc->pageFileMode = page->pageFileOut[0] != nullptr ? 1 : 0;
  if (!rc->pageFileMode) {
    if (parameter == nullptr) return Fail(385);
    rc->parameter = *parameter;
    rc->location[0] = location != nullptr ? location[0] : -1;
    rc->location[1] = location != nullptr ? location[1] : -1;
  }
  for (int i = 0; i < 2; ++i) {
    rc->readBackFiles[i] =
        page->pageFileIn[i] != nullptr ? IMG_Sys_FileNo(rc->services, page->pageFileIn[i]) : -1;
    rc->outputFiles[i] = rc->pageFileMode
                             ? (page->pageFileOut[i] != nullptr
                                    ? IMG_Sys_FileNo(rc->services, page->pageFileOut[i])
                                    : -1)
                             : rc->location[i];
  }
  int32_t type;
  if (rc->pageFileMode) {
    if (page->colourModel != 0 && page->colourModel != 2) return Fail(466);
    type = page->needsPixels ? 2 : 0;
    rc->parameter = RND_Parameter{kPageFileParameter[0], kPageFileParameter[1],
                                  kPageFileParameter[2], kPageFileParameter[3]};
  } else if (page->colourModel == 0) {
    const int32_t cs = rc->parameter.colorspace;
    if (cs == 2) {
      type = page->needsPixels ? 2 : 0;
    } else if (cs == 0 || cs == 1 || cs == 3 || cs == 4) {
      type = page->needsPixels ? 3 : 1;
    } else {
      return Fail(399);
    }
  } else if (page->colourModel == 2) {
    if (page->needsPixels) return Fail(410);
    if (rc->parameter.colorspace != 4) return Fail(415);
    type = 0;
  } else {
    return Fail(420);
  }
  rc->renderType = type;
  rc->inputKind = page->colourModel == 0 ? 2 : 4;
  rc->workBytes = 4;
  rc->partialPage = page->partialPage;
  if (rc->pageFileMode) {
    // The page file keeps the working colours as they are, in either
    // colour model: no conversion, no reordering, only the working mask.
    rc->dualRop = RND_DUAL_ROP;
    rc->useDualRop = 0;
    rc->pixelMask = rc->inputKind == 2 ? 0x00FFFFFFu : 0xFFFFFFFFu;
    for (int i = 0; i < 4; ++i) rc->order[i] = i;
    rc->orderIsIdentity = 1;
    rc->deviceMask = rc->pixelMask;
  } else if (RND_SetUpColourSpace(rc, rc->inputKind, &rc->parameter) != 0) {
    return Fail(477);
  }
  if (rc->parameter.bytes != 1 && rc->parameter.bytes != 4) return Fail(480);
  RND_Log("RND : type %ld, w %ld, h %ld, colorspace %d, bytes %d, order %d \n",
          static_cast<long>(type), static_cast<long>(rc->width), static_cast<long>(rc->height),
          rc->parameter.colorspace, rc->parameter.bytes, rc->parameter.order);
  const bool converts = type == 1 || type == 3;
  rc->convert = converts ? rc->colour : nullptr;
  const auto* table = static_cast<const PM_DLRowTable*>(page->displayList);
  if (RND_SpanList_StartPage(rc->spanList, rc->width, rc->height) != 0) return Fail(487);
  if (RND_RasterSupport_StartPage(rc->rasterSupport, rc->width, rc->height, rc->order,
                                  rc->parameter.bytes, table->imageStore, rc->convert) != 0) {
    return Fail(493);
  }
  int32_t extra = 0;
  if (ES_DistributorStartPage(rc->distributor, rc->pageFileMode, lent, lentSize, rc->width,
                              rc->height, &rc->parameter.colorspace, rc->readBackFiles,
                              rc->outputFiles, &extra) != 0) {
    RND_RasterSupport_EndPage(rc->rasterSupport);
    return Fail(501);
  }
  static constexpr int kLoopLines[4] = {509, 521, 533, 545};
  static constexpr int kStartLines[4] = {0, 517, 0, 541};
  static constexpr int kEndLines[4] = {0, 525, 0, 549};
  int failed = 0;
  if (converts && CST_StartPage(rc->colour) != 0) {
    failed = kStartLines[type];
  } else {
    if (RowLoop(rc, table, type < 2) != 0) failed = kLoopLines[type];
    if (converts && CST_EndPage() != 0 && failed == 0) failed = kEndLines[type];
  }
  if (failed != 0) {
    // The page is ended all the same, so that the pipeline takes the next
    // page from a clean start.
    ES_DistributorEndPage(rc->distributor);
    RND_RasterSupport_EndPage(rc->rasterSupport);
    return Fail(failed);
  }
  const int end = ES_DistributorEndPage(rc->distributor);
  RND_RasterSupport_EndPage(rc->rasterSupport);
  if (end != 0) return Fail(556);
  return 0;
}

}  // namespace

int RND_Renderer_RenderPage(RND_Renderer* renderer, void* distributor, RND_PageDescription* page,
                            const RND_Parameter* parameter, int32_t, const int32_t* location) {
  if (renderer == nullptr || renderer->body == nullptr || renderer->body->context == nullptr ||
      page == nullptr || distributor == nullptr) {
    return Fail(300);
  }
  if (renderer->body->state != 0) return 1;
  IMG_Sys* sys = renderer->services;
  RND_RenderContext* rc = renderer->body->context;
  IMG_Sys_UseDLArea(sys);
  void* lent = nullptr;
  size_t lentSize = 0;
  if (IMG_Sys_LendFreeArea(sys, &lent, &lentSize) != 0) return Fail(310);
  int result;
  {
    UseRenderBuffer pool(sys);
    rc->distributor = static_cast<ES_Distributor*>(distributor);
    result = RenderLent(rc, page, parameter, location, lent, lentSize);
    rc->distributor = nullptr;
    // A failed page takes its worker down with it: the next page starts
    // from nothing.
    if (result != 0) EndAheadThread(rc);
  }
  IMG_Sys_ReturnFreeArea(sys);
  return result;
}

void RND_SetRenderAhead(int mode) { g_aheadMode.store(mode < 0 ? -1 : mode != 0, std::memory_order_relaxed); }
int64_t RND_PagesRenderedAhead() { return g_pagesAhead.load(std::memory_order_relaxed); }
