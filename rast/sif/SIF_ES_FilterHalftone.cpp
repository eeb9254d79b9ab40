// The halftone filter.
#include "rast/sif/SIF_ES_FilterHalftone.h"

#include <cstring>

#include "Library/Decomposer/EdgeSink/ES_LineStore.h"
#include "rast/sif/SIF_ES_Filter.h"
#include "rast/sif/SIF_ES_Registry.h"

namespace {

// Thresholds each span line into packed bits, one output plane per ink or a single plane.
// SetPageMode must run before StartPage: it loads the screen and picks a solid-run writer for its
// width, and StartPage then checks these and installs the matching line method. For each line that
// method takes an output line from the store, runs ScreenSpans once per plane, gives the input
// back and hands the bits to the next stage. The line counter shared by these calls selects the
// screen row, while a BitWriter holds the bit and column position within one row.
constexpr int kPointKind = 134;
constexpr int kPlanes = 4;
constexpr int kSinglePlane = kPlanes - 1;  // the plane the single-plane mode uses
constexpr int32_t kWideCell = 32;          // the width with a writer of its own
// A cell width read from 16 bits is at most 65535, so 8192 bytes hold one cell row of any width.
constexpr int32_t kMaxPatternBytes = 65535 / 8 + 1;

// The thresholds point into the parameter block and are not copied, so the block must outlive the
// screen. A width of 0 marks a slot with no screen.
struct Screen {
  int32_t w, h, shift;
  const uint8_t* thresholds;
};

Screen ReadScreen(const uint8_t* b) {
  return Screen{SIF_ES_Le16(b + SIF_SCREEN_WIDTH), SIF_ES_Le16(b + SIF_SCREEN_HEIGHT),
                SIF_ES_Le16(b + SIF_SCREEN_SHIFT), b + SIF_SCREEN_THRESHOLDS};
}

// The bits of one plane of one line as they are made.
struct BitWriter {
  uint8_t* out;
  const uint8_t* thresholds;  // the current cell row
  int32_t w;
  int32_t column;             // 0..w - 1
  uint32_t byte;
  int32_t bits;               // in `byte`, 0..7
};

inline void PutBit(BitWriter& b, uint32_t bit) {
  // Earlier bits move up, so after eight calls the first pixel sits in the most significant bit.
  b.byte = (b.byte << 1) | bit;
  if (++b.bits == 8) {
    *b.out++ = static_cast<uint8_t>(b.byte);
    b.byte = 0;
    b.bits = 0;
  }
}

inline void PutPixel(BitWriter& b, uint8_t v) {
  // Equality sets the bit: a threshold of 0 is met by every value, one of 255 only by 255.
  PutBit(b, v >= b.thresholds[b.column] ? 1u : 0u);
  if (++b.column == b.w) b.column = 0;
}

void PutSolidBits(BitWriter& b, uint8_t v, int32_t count) {
  for (int32_t i = 0; i < count; ++i) PutPixel(b, v);
}

// A solid run: whole cells at once when the cell is a whole number of
// bytes, pixel by pixel otherwise.  Writes the bits of the pixel rule.
void SolidGeneral(BitWriter& b, uint8_t v, int32_t count) {
  if (count < b.w || (b.w & 7) != 0) {
    PutSolidBits(b, v, count);
    return;
  }
  // Whole bytes can be copied only from a byte boundary. These at most seven pixels also move the
  // column, so the pattern below must start at the current column, not at 0.
  while (b.bits != 0 && count > 0) {
    PutPixel(b, v);
    --count;
  }
  const int32_t patternBytes = b.w / 8;
  uint8_t pattern[kMaxPatternBytes];
  // The pattern is the cell row rotated to the current column. With w = 16 and column 5, the first
  // byte covers columns 5 to 12 and the second 13 to 15, then 0 to 4.
  for (int32_t i = 0, col = b.column; i < patternBytes; ++i) {
    uint32_t byte = 0;
    for (int k = 0; k < 8; ++k) {
      byte = (byte << 1) | (v >= b.thresholds[col] ? 1u : 0u);
      if (++col == b.w) col = 0;
    }
    pattern[i] = static_cast<uint8_t>(byte);
  }
  // A whole cell brings the column back to where it was, so it needs no update here.
  for (int32_t cells = count / b.w; cells > 0; --cells) {
    std::memcpy(b.out, pattern, static_cast<size_t>(patternBytes));
    b.out += patternBytes;
  }
  // With w = 16 and 45 pixels left, two cells take 32; of the other 13, one byte comes from the
  // pattern, the column moves on by 8, and five pixels go bit by bit.
  count %= b.w;
  const int32_t bytes = count / 8;
  std::memcpy(b.out, pattern, static_cast<size_t>(bytes));
  b.out += bytes;
  b.column = (b.column + 8 * bytes) % b.w;
  PutSolidBits(b, v, count % 8);
}

// The same for a 32-pixel cell, with the cell row as one word.
void Solid32(BitWriter& b, uint8_t v, int32_t count) {
  if (count < kWideCell) {
    PutSolidBits(b, v, count);
    return;
  }
  while (b.bits != 0 && count > 0) {
    PutPixel(b, v);
    --count;
  }
  uint32_t word = 0;
  for (int32_t k = 0, col = b.column; k < kWideCell; ++k) {
    word = (word << 1) | (v >= b.thresholds[col] ? 1u : 0u);
    if (++col == kWideCell) col = 0;
  }
  // Splitting by shifts puts the leftmost pixels first in memory whatever the machine's byte
  // order.
  const uint8_t pattern[4] = {static_cast<uint8_t>(word >> 24), static_cast<uint8_t>(word >> 16),
                              static_cast<uint8_t>(word >> 8), static_cast<uint8_t>(word)};
  for (int32_t cells = count / kWideCell; cells > 0; --cells) {
    std::memcpy(b.out, pattern, 4);
    b.out += 4;
  }
  count %= kWideCell;
  const int32_t bytes = count / 8;
  std::memcpy(b.out, pattern, static_cast<size_t>(bytes));
  b.out += bytes;
  b.column = (b.column + 8 * bytes) % kWideCell;
  PutSolidBits(b, v, count % 8);
}

using SolidWriter = void (*)(BitWriter&, uint8_t, int32_t);

SolidWriter WriterFor(const Screen& s) { return s.w == kWideCell ? Solid32 : SolidGeneral; }

BitWriter StartRow(const Screen& s, int32_t row, uint8_t* out) {
  const int32_t r = row % s.h;
  BitWriter b{};
  b.out = out;
  b.w = s.w;
  b.thresholds = s.thresholds + static_cast<ptrdiff_t>(r) * s.w;
  // The offset grows with the row inside the cell, so it starts again at 0 every h rows: w = 16, h
  // = 4, shift = 6 and row 7 give r = 3 and column 18 % 16 = 2. The product can exceed 32 bits,
  // hence the wider type.
  b.column = static_cast<int32_t>((static_cast<int64_t>(r) * s.shift) % s.w);
  return b;
}

void Finish(BitWriter& b) {
  // Leftover bits move to the top of the last byte with zeros below: 13 pixels leave five bits,
  // shifted up by 3.
  if (b.bits != 0) *b.out++ = static_cast<uint8_t>(b.byte << (8 - b.bits));
  b.bits = 0;
}

void ScreenSpans(const Screen& s, SolidWriter solid, int32_t row, const ES_SpanLine* line,
                 int32_t plane, int32_t stride, int32_t width, uint8_t* out) {
  BitWriter b = StartRow(s, row, out);
  int32_t left = width;  // no span may write past the line's bytes
  for (int32_t i = 0; i < line->spanCount && left > 0; ++i) {
    const ES_Span& sp = line->spans[i];
    // x1 is inclusive. Bits are appended one after another and x0 never positions the output, so a
    // gap between spans would pull later pixels to the left.
    int32_t n = sp.x1 - sp.x0 + 1;
    if (n <= 0) continue;
    if (n > left) n = left;
    left -= n;
    if (sp.flags & ES_SPAN_IMAGE) {
      const uint8_t* p = line->pixels + static_cast<ptrdiff_t>(sp.x0) * stride + plane;
      for (int32_t x = 0; x < n; ++x) PutPixel(b, p[static_cast<ptrdiff_t>(x) * stride]);
    } else {
      solid(b, sp.color[plane], n);
    }
  }
  Finish(b);
}

// The frame must stay the first member, because Self turns the codec pointer straight into a
// Halftone pointer.
struct Halftone {
  SIF_ES_Filter frame;
  Screen screens[kPlanes];
  SolidWriter writers[kPlanes];
  int32_t lineCounter;
};

Halftone* Self(ES_Codec* c) { return reinterpret_cast<Halftone*>(c); }

int PutLineSingle(ES_Codec* c, ES_SpanLine* line) {
  Halftone* h = Self(c);
  SIF_ES_Filter* f = &h->frame;
  ES_PixelLine* out = ES_LineStoreGetPixelLine(f->lineStore, ES_LAYOUT_INTERLEAVED);
  if (out == nullptr) return -1;
  // The screen comes from the last slot, but the input has one byte a pixel, so plane 0 and stride
  // 1 address it.
  ScreenSpans(h->screens[kSinglePlane], h->writers[kSinglePlane], h->lineCounter, line, 0, 1,
              f->width, out->planes[0]);
  SIF_ES_FilterFrameGiveBack(f, line);
  h->lineCounter++;
  ES_Codec* next = f->base.next;
  return next->ops.PutPixelLine(next, out);
}

int PutLineFour(ES_Codec* c, ES_SpanLine* line) {
  Halftone* h = Self(c);
  SIF_ES_Filter* f = &h->frame;
  ES_PixelLine* out = ES_LineStoreGetPixelLine(f->lineStore, ES_LAYOUT_PLANAR);
  if (out == nullptr) return -1;
  // Each plane walks the whole line again with the same row number, taking byte p of every colour
  // and pixel.
  for (int p = 0; p < kPlanes; ++p)
    ScreenSpans(h->screens[p], h->writers[p], h->lineCounter, line, p, kPlanes, f->width,
                out->planes[p]);
  SIF_ES_FilterFrameGiveBack(f, line);
  h->lineCounter++;
  ES_Codec* next = f->base.next;
  return next->ops.PutPixelLine(next, out);
}

int SetPageMode(ES_Codec* c, int32_t flag, void* jobRecord) {
  Halftone* h = Self(c);
  SIF_ES_Filter* f = &h->frame;
  f->pageModeFlag = flag;
  f->activeDepth = flag != 0 ? f->depthA : f->depthB;
  f->activeFormat = flag != 0 ? f->formatA : f->formatB;
  f->jobRecord = static_cast<DCP_Job*>(jobRecord);
  // Cleared first, so that a failed load leaves width 0, which StartPage refuses, and not the
  // previous page's screen.
  for (Screen& s : h->screens) s = Screen{};
  const uint8_t* block = SIF_ES_GetFilterParams(f->param, f->jobRecord, SIF_FILTER_HALFTONE);
  if (block == nullptr) return -1;
  const Screen screen = ReadScreen(block);
  // An empty cell has no threshold to compare with.
  if (screen.w == 0 || screen.h == 0) return -1;
  h->screens[kSinglePlane] = screen;
  h->writers[kSinglePlane] = WriterFor(screen);
  // In single-plane mode the other slots stay empty; PutLineSingle never reads them.
  if (flag == 0)
    for (int p = 0; p < kSinglePlane; ++p) {
      h->screens[p] = screen;
      h->writers[p] = WriterFor(screen);
    }
  ES_Codec* next = f->base.next;
  return next->ops.SetPageMode(next, flag, jobRecord);
}

int StartPage(ES_Codec* c, int32_t width, int32_t height, const int32_t* format) {
  Halftone* h = Self(c);
  SIF_ES_Filter* f = &h->frame;
  const bool single = f->pageModeFlag != 0;
  if (SIF_ES_FilterFrameStartPage(f, width, height, format,
                                  single ? PutLineSingle : PutLineFour,
                                  SIF_ES_FilterForwardEndPage) != 0)
    return -1;
  // Every page starts at the screen's first row.
  h->lineCounter = 0;
  // No screen (its block was refused), a page wider than the store's lines,
  // or four planes from lines of fewer than four bytes a pixel would have
  // the writers run past their buffers.
  const ES_LineStore* store = f->lineStore;
  if (h->screens[kSinglePlane].w == 0 || store == nullptr || width < 1 || width > store->width ||
      (!single && store->bytesPerPixel < kPlanes)) {
    // The frame's page has already been started, so it is closed before failing; the next stage
    // has not been started yet.
    SIF_ES_FilterFrameClosePage(f);
    return -1;
  }
  ES_Codec* next = f->base.next;
  return next->ops.StartPage(next, width, height, f->activeFormat);
}

int Destroy(ES_Codec* c) {
  SIF_ES_Filter* f = &Self(c)->frame;
  // Drops the reference taken at creation, while the filter that holds the pointer still exists.
  ES_LineStoreRelease(f->lineStore);
  return SIF_ES_FilterDestroy(c);
}

}  // namespace

void SIF_ES_ScreenLine(const uint8_t* screen, int32_t row, const ES_SpanLine* line,
                       int32_t plane, int32_t stride, int32_t width, uint8_t* out) {
  const Screen s = ReadScreen(screen);
  // StartRow divides by both sizes, so an empty cell returns early and leaves the output
  // untouched.
  if (s.w == 0 || s.h == 0) return;
  ScreenSpans(s, WriterFor(s), row, line, plane, stride, width, out);
}

ES_Codec* SIF_ES_FilterHalftoneCreate(int32_t param, int32_t inputKind, int32_t depthA,
                                      const int32_t* formatA, int32_t depthB,
                                      const int32_t* formatB, ES_Codec* next,
                                      ES_LineStore* lineStore, ES_Sys* services) {
  SIF_ES_Filter* f = SIF_ES_FilterFrameCreate(
      sizeof(Halftone), SIF_ES_FilterGetNeeds(SIF_FILTER_HALFTONE), SIF_ES_HALFTONE_MODULE,
      kPointKind, param, inputKind, depthA, formatA, depthB, formatB, next, lineStore, services);
  if (f == nullptr) return nullptr;
  // The pixel lines it takes from the store outlive the stage that gave it
  // its lines, so it keeps the store alive itself.
  ES_LineStoreAddRef(lineStore);
  SIF_ES_FilterHalftoneInitOps(&f->base);
  return &f->base;
}

void SIF_ES_FilterHalftoneInitOps(ES_Codec* filter) {
  auto* f = reinterpret_cast<SIF_ES_Filter*>(filter);
  SIF_ES_FilterFrameInitOps(f, StartPage, SIF_ES_FilterForwardEndPage);
  // Set after the frame's call, so that these two replace whatever it put there.
  f->base.ops.SetPageMode = SetPageMode;
  f->base.ops.Destroy = Destroy;
}
