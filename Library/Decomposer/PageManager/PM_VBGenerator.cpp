// The direct page-buffer generator.
#include "Library/Decomposer/PageManager/PM_VBGenerator.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Library/Decomposer/PageManager/PM_ClipRules.h"
#include "Library/Decomposer/PageManager/PM_DLRasterManager.h"
#include "Library/Decomposer/PageManager/PM_DLRecord.h"
#include "Library/Decomposer/PageManager/PM_Error.h"
#include "Library/Decomposer/Renderer/RND_Rop.h"
#include "rast/sys/IMG_Sys.h"

namespace {

// Paints page primitives straight into a three-byte-per-pixel buffer through a table of
// operations. StartObject decodes the paint and ChoosePainter picks one painter for the current
// mix of image, mask, pattern and raster operation. Each drawing operation is then reduced to row
// runs with inclusive ends, which ToSpans cuts to the page and passes to that painter. Images and
// patterns live in the raster manager, at most one of each at a time. A page runs from StartPage
// through objects to ClosePage, which lends the buffer out, and EndPage, which frees it.
constexpr const char* kModule = "PM_VBGenerator";
// With the ternary flag clear, this is the one operation code whose painters overwrite the page
// without going through the raster-operation routines.
constexpr uint8_t kPlainCopy = 12;
// Compared with bits 16 to 23 of the paint word in StartObject.
constexpr uint32_t kTernaryFlag = 1;
constexpr size_t kPoolLimit = 1048576000;

PM_VBGenerator* Body(void* body) { return static_cast<PM_VBGenerator*>(body); }

// ---------------------------------------------------------------------------
// Painters

void Solid(PM_VBGenerator* g, int32_t, int32_t x0, int32_t x1, uint8_t* at) {
  for (int32_t x = x0; x <= x1; ++x) std::memcpy(at + 3 * x, g->colour, 3);
}

// The image's source row for a device row, or NULL.
const uint8_t* SourceRow(PM_VBGenerator* g, int32_t row) {
  const PM_VBImage* im = g->rasterManager->image;
  if (im == nullptr) return nullptr;
  const int64_t step = static_cast<int64_t>(im->verticalScale * 65536.0);
  int32_t s = static_cast<int32_t>(
      static_cast<float>((row - im->y + 0.5) * static_cast<double>(step) / 65536.0));
  // Rows above or below the image repeat its first or last source row, so rounding at the edges
  // cannot ask for a row that does not exist.
  s = std::min(std::max(s, 0), im->sourceHeight - 1);
  return PM_VBRasterManager_Row(g->rasterManager, s);
}

// Calls put(x, source index) for every column of the span: source pixels
// copied at scale 1, else stepped by a 16.16 accumulator from the image's
// left edge.
template <typename Put>
void ImageColumns(const PM_VBImage* im, int32_t x0, int32_t x1, Put put) {
  const int32_t sw = im->sourceWidth;
  // Only the widths are compared: an image stretched in height alone still takes this path and
  // reports its columns as unscaled.
  if (sw == im->width) {
    for (int32_t x = x0; x <= x1; ++x) put(x, std::min(std::max(x - im->x, 0), sw - 1), true);
    return;
  }
  const int64_t step = static_cast<int64_t>(im->horizontalScale * 65536.0);
  int64_t k0 = x0 - im->x;
  int32_t x = x0;
  // Columns left of the image repeat source column 0 until the span reaches the left edge.
  for (; k0 < 0 && x <= x1; ++k0, ++x) put(x, 0, false);
  // Starts half a step in and jumps to the span's first column, so a clipped span picks the same
  // source pixels as a full one. With 2 source pixels on 4 columns the step is 32768 and the
  // indices run 0, 0, 1, 1.
  int64_t acc = step / 2 + k0 * step;
  int64_t index = acc >> 16;
  // Only the fraction stays in acc; the whole part has moved to index, here and after each step
  // below.
  acc &= 0xFFFF;
  for (; x <= x1; ++x) {
    put(x, static_cast<int32_t>(std::min<int64_t>(index, sw - 1)), false);
    acc += step;
    index += acc >> 16;
    acc &= 0xFFFF;
  }
}

void ImageInto(PM_VBGenerator* g, int32_t row, int32_t x0, int32_t x1, uint8_t* at) {
  const uint8_t* src = SourceRow(g, row);
  if (src == nullptr) return;
  ImageColumns(g->rasterManager->image, x0, x1,
               [&](int32_t x, int32_t i, bool) { std::memcpy(at + 3 * x, src + 3 * i, 3); });
}

void Image(PM_VBGenerator* g, int32_t row, int32_t x0, int32_t x1, uint8_t* at) {
  ImageInto(g, row, x0, x1, at);
}

// Coverage 0 leaves the pixel, 255 takes the object colour, the rest blends.
void Mask(PM_VBGenerator* g, int32_t row, int32_t x0, int32_t x1, uint8_t* at) {
  const uint8_t* src = SourceRow(g, row);
  if (src == nullptr) return;
  ImageColumns(g->rasterManager->image, x0, x1, [&](int32_t x, int32_t i, bool unscaled) {
    // Mask rows hold one coverage byte per pixel, so the index is not multiplied by 3 as it is for
    // colour rows.
    const int f = src[i];
    uint8_t* p = at + 3 * x;
    if (f == 0) return;
    if (f == 255) {
      std::memcpy(p, g->colour, 3);
      return;
    }
    for (int c = 0; c < 3; ++c) {
      const int v = p[c] * (255 - f) + g->colour[c] * f;
      // The unscaled path shifts where the scaled one divides, so results can differ by one:
      // coverage 128 of colour 0 over 255 gives 32385, which becomes 126 by the shift and 127 by
      // the division.
      p[c] = static_cast<uint8_t>(unscaled ? v >> 8 : v / 255);
    }
  });
}

void PatternInto(PM_VBGenerator* g, int32_t row, int32_t x0, int32_t x1, uint8_t* at) {
  const PM_VBPattern* p = g->rasterManager->pattern;
  if (p == nullptr) return;
  int32_t ty = (row - p->y) % p->height;
  // The C++ remainder keeps the sign of the dividend. For row 3, a pattern origin of 10 and a
  // height of 8, it is -7, which becomes tile row 1.
  if (ty < 0) ty += p->height;
  int32_t tx = (x0 - p->x) % p->width;
  if (tx < 0) tx += p->width;
  const size_t bpp = p->kind == PM_PATTERN_TILE ? 3 : 1;
  // Tiles store three bytes per pixel, the other kinds one selector byte, so the row offset
  // depends on the kind.
  const uint8_t* line = p->data + static_cast<size_t>(ty) * p->width * bpp;
  for (int32_t x = x0; x <= x1; ++x) {
    uint8_t* q = at + 3 * x;
    if (p->kind == PM_PATTERN_TILE) {
      std::memcpy(q, line + 3 * tx, 3);
    } else if (line[tx] == 0xFF) {
      // For the one-byte kinds, 0xFF selects colour1. Any other value gives colour2 in a
      // two-colour pattern and leaves the pixel alone in a mask.
      std::memcpy(q, p->colour1, 3);
    } else if (p->kind == PM_PATTERN_TWO_COLOUR) {
      std::memcpy(q, p->colour2, 3);
    }
    if (++tx == p->width) tx = 0;
  }
}

void Pattern(PM_VBGenerator* g, int32_t row, int32_t x0, int32_t x1, uint8_t* at) {
  PatternInto(g, row, x0, x1, at);
}

// The raster-operation painters: the object's pixels into the source line,
// then the operation byte by byte with the page buffer as destination.
void Binary(PM_VBGenerator* g, int32_t x0, int32_t x1, uint8_t* at) {
  const int32_t n = 3 * (x1 - x0 + 1);
  RND_Rop2Bytes(n, at + 3 * x0, g->sourceLine + 3 * x0, g->rop);
}

void SolidRop(PM_VBGenerator* g, int32_t row, int32_t x0, int32_t x1, uint8_t* at) {
  Solid(g, row, x0, x1, g->sourceLine);
  Binary(g, x0, x1, at);
}

// Without a pattern, the image and the page go through the two-operand routine. With one, the
// pattern is rendered into its own line at the same columns and the three-operand routine combines
// all three.
void ImageRop(PM_VBGenerator* g, int32_t row, int32_t x0, int32_t x1, uint8_t* at) {
  ImageInto(g, row, x0, x1, g->sourceLine);
  if (g->rasterManager->pattern == nullptr) {
    Binary(g, x0, x1, at);
    return;
  }
  const size_t n = 3 * static_cast<size_t>(x1 - x0 + 1);
  // A mask pattern writes only its set pixels, so the rest must be cleared or they would keep the
  // pattern bytes of an earlier span.
  std::memset(g->patternLine + 3 * x0, 0, n);
  PatternInto(g, row, x0, x1, g->patternLine);
  RND_Rop3Bytes(static_cast<int32_t>(n), at + 3 * x0, g->sourceLine + 3 * x0,
                g->patternLine + 3 * x0, g->rop);
}

void PatternRop(PM_VBGenerator* g, int32_t row, int32_t x0, int32_t x1, uint8_t* at) {
  const PM_VBPattern* p = g->rasterManager->pattern;
  if (p == nullptr) return;
  std::memset(g->sourceLine + 3 * x0, 0, 3 * static_cast<size_t>(x1 - x0 + 1));
  PatternInto(g, row, x0, x1, g->sourceLine);
  if (p->kind != PM_PATTERN_MASK) {
    Binary(g, x0, x1, at);
    return;
  }
  // A one-colour mask is transparent where it is not set: the operation
  // reaches only the pixels under its set bytes.
  int32_t ty = (row - p->y) % p->height;
  if (ty < 0) ty += p->height;
  int32_t tx = (x0 - p->x) % p->width;
  if (tx < 0) tx += p->width;
  const uint8_t* line = p->data + static_cast<size_t>(ty) * p->width;
  // tx wraps just as in PatternInto, so the byte tested here is the one that decided the pixel's
  // source colour.
  for (int32_t x = x0; x <= x1; ++x) {
    if (line[tx] == 0xFF) RND_Rop2Bytes(3, at + 3 * x, g->sourceLine + 3 * x, g->rop);
    if (++tx == p->width) tx = 0;
  }
}

// An image outranks a pattern, and a pattern outranks the plain colour. A mask ignores the raster
// operation altogether. Must be called again after any change to rop, ternary, hasImage,
// hasPattern or maskFlag, because the spans use the stored painter without looking at these.
void ChoosePainter(PM_VBGenerator* g) {
  const bool plain = g->rop == kPlainCopy && !g->ternary;
  if (g->hasImage) {
    g->painter = g->maskFlag ? Mask : (plain ? Image : ImageRop);
  } else if (g->hasPattern) {
    g->painter = plain ? Pattern : PatternRop;
  } else {
    g->painter = plain ? Solid : SolidRop;
  }
}

// A rule's runs, cut to the page, into the painter.
struct ToSpans {
  PM_VBGenerator* g;
  // Returns 1 when no page is being recorded, which the operations turn into an error. A run
  // outside the page is not an error: it returns 0 and paints nothing. Both column ends are
  // inclusive.
  int operator()(int64_t row, int64_t x0, int64_t x1) const {
    if (!g->recording || g->painter == nullptr) return 1;
    if (row < 0 || row >= g->page.height) return 0;
    // Clipped while still 64-bit, so the narrowing casts below only see columns inside the page.
    x0 = std::max<int64_t>(x0, 0);
    x1 = std::min<int64_t>(x1, g->page.width - 1);
    if (x1 < x0) return 0;
    g->painter(g, static_cast<int32_t>(row), static_cast<int32_t>(x0), static_cast<int32_t>(x1),
               g->pageBuffer + static_cast<size_t>(row) * g->stride);
    return 0;
  }
  // Takes runs from rules that pass two further values, which do not matter to the painters.
  int operator()(int64_t row, int64_t x0, int64_t x1, double, double) const {
    return (*this)(row, x0, x1);
  }
};

// Paints the same inclusive column range on rows y0 to y1. The loop is bounded by the page, so a
// primitive reaching far above or below it costs no extra turns.
int Rows(PM_VBGenerator* g, int64_t y0, int64_t y1, int64_t a, int64_t b) {
  ToSpans spans{g};
  for (int64_t r = std::max<int64_t>(y0, 0); r <= y1 && r < g->page.height; ++r) {
    if (spans(r, a, b) != 0) return PM_ERR(kModule);
  }
  return 0;
}

int Result(int rc) { return rc != 0 ? PM_ERR(kModule) : 0; }

// ---------------------------------------------------------------------------
// Operations

int EndPage(void* body);

// Also cleans up after a failed Create. There pageBuffer is still NULL, so EndPage, which needs a
// raster manager, is not called. The services pointer is kept aside because g is freed before the
// handle.
int Destroy(PM_Generator* handle) {
  PM_VBGenerator* g = PM_VBGenerator_Of(handle);
  if (g == nullptr) return 1;
  IMG_Sys* s = g->services;
  if (g->pageBuffer != nullptr) EndPage(g);
  PM_VBRasterManager_Destroy(g->rasterManager);
  IMG_Sys_FreeHigh(s, g->patternLine);
  IMG_Sys_FreeHigh(s, g->sourceLine);
  IMG_Sys_FreeHigh(s, g);
  IMG_Sys_FreeHigh(s, handle);
  return 0;
}

int StartPage(void* body, int32_t width, int32_t height, int32_t modeFlag, const void* parameter) {
  PM_VBGenerator* g = Body(body);
  // The page may not exceed the capacity given to Create, because the source and pattern lines
  // were sized from it once and are not grown here.
  if (parameter == nullptr || width <= 0 || height <= 0 || width > g->capacityWidth ||
      height > g->capacityHeight) {
    return PM_ERR(kModule);
  }
  int32_t colourType = 0;
  // The first four bytes of the parameter are the colour type; copying them puts no alignment
  // demand on the caller's pointer.
  std::memcpy(&colourType, parameter, sizeof colourType);
  // A page left open is ended first, otherwise its buffer would be lost when the pointer is
  // replaced.
  if (g->pageBuffer != nullptr) EndPage(g);
  const size_t bytes = static_cast<size_t>(width) * height * 3;
  g->pageBuffer = static_cast<uint8_t*>(IMG_Sys_AllocHigh(g->services, bytes));
  if (g->pageBuffer == nullptr) return PM_ERR(kModule);
  // All bytes at 255 make the blank page white before the first primitive is painted.
  std::memset(g->pageBuffer, 255, bytes);
  g->stride = width * 3;
  if (PM_VBRasterManager_StartPage(g->rasterManager, width, height) != 0) {
    IMG_Sys_FreeHigh(g->services, g->pageBuffer);
    // Cleared so that a later StartPage or Destroy does not end a page that never began.
    g->pageBuffer = nullptr;
    return PM_ERR(kModule);
  }
  std::memset(&g->page, 0, sizeof g->page);
  g->page.width = width;
  g->page.height = height;
  g->page.colourModel = colourType == 4 ? 2 : 0;
  (void)modeFlag;
  g->pageCount++;
  g->recording = 1;
  PM_Log("PM : PageBuffer %2ld (w:%5ld x h:%5ld)\n", static_cast<long>(g->pageCount),
         static_cast<long>(width), static_cast<long>(height));
  return 0;
}

// Lends out the generator's own page description and buffer. Both last until EndPage, which a new
// StartPage or Destroy also triggers. A second close fails because recording is already 0.
int ClosePage(void* body, RND_PageDescription** out) {
  PM_VBGenerator* g = Body(body);
  if (out == nullptr || !g->recording) return PM_ERR(kModule);
  // In direct mode this field carries finished pixels instead of a display list; directMode tells
  // the receiver so.
  g->page.displayList = g->pageBuffer;
  g->page.directMode = 1;
  *out = &g->page;
  g->recording = 0;
  IMG_Sys_BlockHigh(g->services);
  return 0;
}

// Undoes the block set by ClosePage, then releases the page's image, pattern, store and buffer.
// Zeroing the description also resets needsPixels for the next page.
int EndPage(void* body) {
  PM_VBGenerator* g = Body(body);
  IMG_Sys_UnblockHigh(g->services);
  std::memset(&g->page, 0, sizeof g->page);
  PM_VBRasterManager_EndPage(g->rasterManager);
  IMG_Sys_FreeHigh(g->services, g->pageBuffer);
  g->pageBuffer = nullptr;
  g->recording = 0;
  return 0;
}

int ExecFallback(void*) { return 0; }

// Drops the former object's image and pattern before decoding the new paint: the low byte is the
// operation, bits 16 to 23 the ternary flag.
int StartObject(void* body, int32_t tag, uint32_t colour, PM_Pattern* pattern, uint32_t paint) {
  PM_VBGenerator* g = Body(body);
  if (!g->recording) return PM_ERR(kModule);
  PM_VBRasterManager_EndObject(g->rasterManager);
  g->hasImage = 0;
  g->hasPattern = 0;
  g->maskFlag = 0;
  g->tag = tag;
  g->ternary = ((paint >> 16) & 0xFF) == kTernaryFlag ? 1 : 0;
  g->rop = static_cast<uint8_t>(paint & 0xFF);
  // Equal halves mean the pattern has no effect. 0xCC becomes 12 and so counts as a plain copy,
  // while 0x5A has unequal halves and stays ternary.
  if (g->ternary && (g->rop >> 4) == (g->rop & 0x0F)) {
    // The result does not depend on the pattern: a two-operand code.
    g->ternary = 0;
    g->rop &= 0x0F;
    pattern = nullptr;
  }
  // The colour sits in the top three bytes: 0x11223300 gives 0x11, 0x22, 0x33. The lowest byte is
  // ignored.
  g->colour[0] = static_cast<uint8_t>(colour >> 24);
  g->colour[1] = static_cast<uint8_t>(colour >> 16);
  g->colour[2] = static_cast<uint8_t>(colour >> 8);
  g->colour[3] = 0;
  if (g->ternary && pattern == nullptr) {
    // A ternary operation needs some pattern operand, so the object colour stands in as one: the
    // 64 data bytes are all 0xFF and each selects the foreground.
    g->solidPattern.foreground = colour;
    pattern = &g->solidPattern;
  }
  if (pattern != nullptr) {
    // The raster manager copies the pattern data, so neither the caller's pattern nor the shared
    // solidPattern is referred to after this call.
    if (PM_VBRasterManager_AddPattern(g->rasterManager, pattern, g->rop) != 0) {
      return PM_ERR(kModule);
    }
    g->hasPattern = 1;
  }
  // Set by any object that is not a plain copy and never cleared by later objects, so it describes
  // the page as a whole.
  if (g->rop != kPlainCopy || g->ternary) g->page.needsPixels = 1;
  ChoosePainter(g);
  return 0;
}

// Frees the image and pattern and returns to the plain colour painters. rop, ternary and colour
// keep their values until the next StartObject.
int EndObject(void* body) {
  PM_VBGenerator* g = Body(body);
  PM_VBRasterManager_EndObject(g->rasterManager);
  g->hasImage = 0;
  g->hasPattern = 0;
  g->maskFlag = 0;
  ChoosePainter(g);
  return 0;
}

// Both edges are inclusive here, so two boxes that meet at the same x both paint the column R(x).
int FillBoxFloor(void* body, const PM_BoxRecord* b) {
  if (b == nullptr) return PM_ERR(kModule);
  return Rows(Body(body), b->y0, b->y1, pm_rules::R(b->x0), pm_rules::R(b->x1));
}

// The right edge is exclusive, hence the -1: of two boxes meeting at x, one ends at C(x) - 1 and
// the other starts at C(x). A box whose edges give the same C value paints nothing, since its run
// ends before it starts.
int FillBox(void* body, const PM_BoxRecord* b) {
  if (b == nullptr) return PM_ERR(kModule);
  return Rows(Body(body), b->y0, b->y1, pm_rules::C(b->x0), pm_rules::C(b->x1) - 1);
}

int FillPixelBox(void* body, const PM_PixelBox* b) {
  if (b == nullptr) return PM_ERR(kModule);
  return Rows(Body(body), b->y0, b->y1, b->x0, b->x1);
}

int FillTrapezoidFloor(void* body, const PM_TrapezoidRecord* t) {
  PM_VBGenerator* g = Body(body);
  if (t == nullptr) return PM_ERR(kModule);
  if (t->y1 < t->y0) return 0;
  ToSpans spans{g};
  // With a single row there is no height to run the edges over, so the span is taken directly from
  // leftX and rightX.
  if (t->y0 == t->y1) {
    return Result(spans(t->y0, pm_rules::R(t->leftX), pm_rules::R(t->rightX)));
  }
  return Result(pm_rules::TrapezoidFloor(*t, g->page.height, spans));
}

int FillTrapezoid(void* body, const PM_TrapezoidRecord* t) {
  PM_VBGenerator* g = Body(body);
  if (t == nullptr) return PM_ERR(kModule);
  if (t->y1 < t->y0) return 0;
  ToSpans spans{g};
  if (t->y0 == t->y1) {
    return Result(spans(t->y0, pm_rules::C(t->leftX), pm_rules::C(t->rightX) - 1));
  }
  return Result(pm_rules::TrapezoidCentre(*t, g->page.height, spans));
}

int DrawHSpanFloor(void* body, const PM_HSpanRecord* s) {
  if (s == nullptr) return PM_ERR(kModule);
  return Result(ToSpans{Body(body)}(s->row, pm_rules::R(s->x0), pm_rules::R(s->x1)));
}

int DrawHSpan(void* body, const PM_HSpanRecord* s) {
  if (s == nullptr) return PM_ERR(kModule);
  return Result(ToSpans{Body(body)}(s->row, pm_rules::C(s->x0), pm_rules::C(s->x1) - 1));
}

// The rows come from the span's fractional ends, both inclusive; the column is used as it stands.
int DrawVSpanFloor(void* body, const PM_VSpanRecord* s) {
  if (s == nullptr) return PM_ERR(kModule);
  return Rows(Body(body), pm_rules::R(s->y0), pm_rules::R(s->y1), s->column, s->column);
}

int DrawVSpan(void* body, const PM_VSpanRecord* s) {
  if (s == nullptr) return PM_ERR(kModule);
  return Rows(Body(body), pm_rules::C(s->y0), pm_rules::C(s->y1) - 1, s->column, s->column);
}

// Takes whole device pixels with inclusive ends, so no edge rule is applied.
int DrawSpan(void* body, const PM_SpanTriple* s) {
  if (s == nullptr) return PM_ERR(kModule);
  return Result(ToSpans{Body(body)}(s->row, s->x0, s->x1));
}

// The triple is reused turned on its side: row holds the column, and x0 to x1 are the rows.
int DrawColumn(void* body, const PM_SpanTriple* c) {
  if (c == nullptr) return PM_ERR(kModule);
  return Rows(Body(body), c->x0, c->x1, c->row, c->row);
}

int DrawLine(void* body, const PM_LineRecord* line) {
  PM_VBGenerator* g = Body(body);
  if (line == nullptr) return PM_ERR(kModule);
  return Result(pm_rules::Line(*line, g->page.height, ToSpans{g}));
}

int DrawScaledBitmap(void* body, const PM_ScaledBitmapRecord* b) {
  PM_VBGenerator* g = Body(body);
  if (b == nullptr) return PM_ERR(kModule);
  if (b->sourceWidth == 0 || b->sourceHeight == 0) return 0;
  // Only enlargement is accepted, and empty bitmaps have already returned 0 above, so missing rows
  // are an error only when there is something to draw.
  if (b->rows == nullptr || b->sourceWidth < 0 || b->sourceHeight < 0 ||
      b->destinationWidth < b->sourceWidth || b->destinationHeight < b->sourceHeight) {
    return PM_ERR(kModule);
  }
  ToSpans spans{g};
  if (b->destinationWidth == b->sourceWidth && b->destinationHeight == b->sourceHeight) {
    // At equal size the plain bitmap rule does the work. Note that the record takes the height
    // ahead of the width.
    const PM_BitmapRecord same{b->x, b->y, b->sourceHeight, b->sourceWidth, b->polarity, b->rows};
    return Result(pm_rules::Bitmap(same, g->page.width, g->page.height, spans));
  }
  return Result(pm_rules::ScaledBitmap(*b, g->page.width, g->page.height, spans));
}

// Opens an image that later spans paint from. The raster manager fills the record with the place
// the caller must write the rows to; all rows must be there before the first span, because a row
// once read is kept. Either EndImage with all spans or BeginImageSpans followed by AddImageSpan
// comes next, and both lift the block set here.
int StartImage(void* body, PM_ImageRecord* image) {
  PM_VBGenerator* g = Body(body);
  if (image == nullptr || !g->recording) return PM_ERR(kModule);
  if (PM_VBRasterManager_AddImage(g->rasterManager, image, g->rop) != 0) return PM_ERR(kModule);
  g->hasImage = 1;
  g->maskFlag = 0;
  ChoosePainter(g);
  // The caller writes the rows into the block now: the high end stays.
  IMG_Sys_BlockHigh(g->services);
  return 0;
}

// A count of zero or less paints nothing and succeeds, even without a span array.
int PaintSpans(PM_VBGenerator* g, const PM_SpanTriple* spans, int32_t count) {
  if (count > 0 && spans == nullptr) return PM_ERR(kModule);
  ToSpans put{g};
  for (int32_t i = 0; i < count; ++i) {
    if (put(spans[i].row, spans[i].x0, spans[i].x1) != 0) return PM_ERR(kModule);
  }
  return 0;
}

int EndImage(void* body, const PM_SpanTriple* spans, int32_t count) {
  PM_VBGenerator* g = Body(body);
  IMG_Sys_UnblockHigh(g->services);
  return PaintSpans(g, spans, count);
}

int BeginImageSpans(void* body) {
  IMG_Sys_UnblockHigh(Body(body)->services);
  return 0;
}

int AddImageSpan(void* body, const PM_SpanTriple* s) {
  // For a NULL span the count of -1 makes PaintSpans do nothing, and the second test then reports
  // the error.
  return PaintSpans(Body(body), s, s != nullptr ? 1 : -1) != 0 || s == nullptr ? PM_ERR(kModule)
                                                                                : 0;
}

int EndImageSpans(void*) { return 0; }

// Sets up a coverage mask, not a tiling pattern: it is held as the image with maskFlag set, so
// ChoosePainter selects Mask. The spans then arrive through the same functions as for StartImage.
int StartPattern(void* body, PM_PatternRecord* pattern) {
  PM_VBGenerator* g = Body(body);
  if (pattern == nullptr || !g->recording) return PM_ERR(kModule);
  if (PM_VBRasterManager_AddMask(g->rasterManager, pattern) != 0) return PM_ERR(kModule);
  g->hasImage = 1;
  g->maskFlag = 1;
  ChoosePainter(g);
  IMG_Sys_BlockHigh(g->services);
  return 0;
}

int DrawBitmap(void* body, const PM_BitmapRecord* b) {
  PM_VBGenerator* g = Body(body);
  if (b == nullptr) return PM_ERR(kModule);
  // Tested ahead of the pointer, so an empty bitmap without rows succeeds.
  if (b->width == 0 || b->height == 0) return 0;
  if (b->rows == nullptr || b->width < 0 || b->height < 0) return PM_ERR(kModule);
  return Result(pm_rules::Bitmap(*b, g->page.width, g->page.height, ToSpans{g}));
}

int DrawGlyphBitmap(void* body, const PM_GlyphRunRecord* r) {
  PM_VBGenerator* g = Body(body);
  if (r == nullptr || r->kind != 1) return PM_ERR(kModule);
  if (r->rowCount == 0 || r->spanTotal == 0 || r->width == 0 || r->height == 0) return 0;
  if (r->rowSpanCounts == nullptr || r->spans == nullptr) return PM_ERR(kModule);
  // No page size is passed to this rule, so keeping the glyph runs inside the page rests on
  // ToSpans.
  return Result(pm_rules::GlyphRun(*r, ToSpans{g}));
}

// Filled by position, so the order must match PM_GeneratorOps. The image span functions appear
// twice, once after StartImage and once after StartPattern. The table's address also marks a
// handle as belonging to this generator.
const PM_GeneratorOps kOps = {
    Destroy,          StartPage,        ClosePage,          EndPage,
    ExecFallback,     StartObject,      EndObject,          FillBoxFloor,
    FillBox,          FillPixelBox,     FillTrapezoidFloor, FillTrapezoid,
    DrawHSpanFloor,   DrawHSpan,        DrawVSpanFloor,     DrawVSpan,
    DrawSpan,         DrawColumn,       DrawLine,           DrawScaledBitmap,
    StartImage,       EndImage,         BeginImageSpans,    AddImageSpan,
    EndImageSpans,    StartPattern,     EndImage,           BeginImageSpans,
    AddImageSpan,     EndImageSpans,    DrawBitmap,         DrawGlyphBitmap,
};

}  // namespace

// The mode alone is not enough: body is only cast when the handle carries this very operation
// table.
PM_VBGenerator* PM_VBGenerator_Of(PM_Generator* handle) {
  if (handle == nullptr || handle->mode != PM_GENERATOR_MODE_DIRECT || handle->ops != &kOps) {
    return nullptr;
  }
  return static_cast<PM_VBGenerator*>(handle->body);
}

PM_Generator* PM_VBGenerator_Create(IMG_Sys* services, void* renderer, void* outputSet,
                                    int32_t widthCapacity, int32_t heightCapacity) {
  if (services == nullptr || widthCapacity <= 0 || heightCapacity <= 0) return nullptr;
  auto* handle = static_cast<PM_Generator*>(IMG_Sys_AllocHigh(services, sizeof(PM_Generator)));
  auto* g = static_cast<PM_VBGenerator*>(IMG_Sys_AllocHigh(services, sizeof(PM_VBGenerator)));
  if (handle == nullptr || g == nullptr) {
    IMG_Sys_FreeHigh(services, g);
    IMG_Sys_FreeHigh(services, handle);
    return nullptr;
  }
  // The zeroed pointers let Destroy work on a partly built generator.
  std::memset(g, 0, sizeof *g);
  g->services = services;
  g->services2 = services;
  g->renderer = renderer;
  g->outputSet = outputSet;
  g->capacityWidth = widthCapacity;
  g->capacityHeight = heightCapacity;
  g->handle = handle;
  std::memset(g->solidData, 0xFF, sizeof g->solidData);
  g->solidPattern = PM_Pattern{0, 0, 8, 8, 0, 0, 0, g->solidData, -1};
  handle->mode = PM_GENERATOR_MODE_DIRECT;
  handle->body = g;
  handle->ops = &kOps;
  // Four bytes per column leave room for the three that the painters write at absolute column
  // offsets.
  const size_t line = 4 * static_cast<size_t>(widthCapacity);
  g->sourceLine = static_cast<uint8_t*>(IMG_Sys_AllocHigh(services, line));
  g->patternLine = static_cast<uint8_t*>(IMG_Sys_AllocHigh(services, line));
  g->rasterManager = PM_VBRasterManager_Create(services, widthCapacity, heightCapacity);
  if (g->sourceLine == nullptr || g->patternLine == nullptr || g->rasterManager == nullptr) {
    Destroy(handle);
    return nullptr;
  }
  // Gives the painter a value before the first object; StartObject chooses again once it knows the
  // real operation.
  ChoosePainter(g);
  IMG_Sys_SetLowMemoryHandler(services, kPoolLimit, nullptr, nullptr);
  return handle;
}
