// BMP debug formatter.
#include "Library/Decomposer/EdgeSink/Formatter/ES_EdgeSinkBMP.h"

#include <cstring>

#include "rast/sys/ES_Sys.h"

namespace {

// Turns each page into top-down BMP pictures, streaming one row per line so that no page is held
// in memory. A page start closes leftover files, settles the row layout and opens the pictures
// with their headers. Each line taken from the store through GetLine then comes back through
// PutLine, which writes a tag row from the spans and a picture row from the pixels before
// returning the line to the store. The open files, the row sizes and the channel map in the sink
// carry the page's state between these calls, so a page start has to precede its lines.
ES_EdgeSinkBMP* Self(ES_Sink* s) { return reinterpret_cast<ES_EdgeSinkBMP*>(s); }

constexpr int32_t kInfoSize = 40;
constexpr int32_t kFileHeader = 14;
constexpr int32_t kPaletteBytes = 1024;

// The tag picture's palette (blue, green, red): tag values 0 to 6, white
// for the rest.
constexpr uint8_t kTagPalette[7][3] = {{0xFF, 0, 0}, {0, 0xFF, 0}, {0, 0, 0xFF}, {0, 0, 0},
                                       {0, 0xFF, 0xFF}, {0xFF, 0, 0xFF}, {0xFF, 0xFF, 0}};

// Stores the low byte first whatever the host's byte order, as BMP requires: 1078 (0x0436) becomes
// 36 04.
void Put16(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}
void Put32(uint8_t* p, uint32_t v) {
  Put16(p, v);
  Put16(p + 2, v >> 16);
}

// Row size of a picture of `bits` per pixel.
int64_t RowBytes(int32_t width, int32_t bits) { return (int64_t{width} * bits + 31) / 32 * 4; }

// Writes the header of a picture (with its palette when bits is 8); false
// when a write came back short.  kind 0: grey ink palette, 1: tag palette.
bool WriteHeader(ES_Sys* sys, std::FILE* f, int32_t width, int32_t height, int32_t bits,
                 int kind) {
  // Pixel rows start after 54 header bytes, or at 1078 when the 1024-byte palette of an 8-bit
  // picture comes between.
  const int64_t offset = kFileHeader + kInfoSize + (bits == 8 ? kPaletteBytes : 0);
  const int64_t image = int64_t{height} * RowBytes(width, bits);
  // Starts from zeros because the header fields not set below, compression among them, must read
  // 0.
  uint8_t h[kFileHeader + kInfoSize] = {};
  h[0] = 'B';
  h[1] = 'M';
  Put32(h + 2, uint32_t(offset + image));
  Put32(h + 10, uint32_t(offset));
  Put32(h + 14, kInfoSize);
  Put32(h + 18, uint32_t(width));
  Put32(h + 22, uint32_t(-height));  // top row first
  Put16(h + 26, 1);
  Put16(h + 28, uint32_t(bits));
  Put32(h + 34, uint32_t(image));
  if (ES_Sys_WriteFile(sys, h, 1, sizeof h, f) != sizeof h) return false;
  if (bits != 8) return true;
  uint8_t palette[kPaletteBytes];
  for (int i = 0; i < 256; ++i) {
    uint8_t* e = palette + 4 * i;
    if (kind == 0) {
      e[0] = e[1] = e[2] = uint8_t(255 - i);
    } else {
      const uint8_t* c = i < 7 ? kTagPalette[i] : nullptr;
      for (int k = 0; k < 3; ++k) e[k] = c != nullptr ? c[k] : 0xFF;
    }
    // A palette entry is four bytes, blue, green, red and a reserved byte that has to be 0.
    e[3] = 0;
  }
  return ES_Sys_WriteFile(sys, palette, 1, sizeof palette, f) == sizeof palette;
}

// Pads the page number to three digits so that names sort in page order: page 7 gives
// "ras_007.bmp", page 42 "ras_042.bmp". From page 1000 on the name simply grows longer.
std::FILE* OpenPicture(ES_Sys* sys, const char* prefix, int32_t page) {
  char name[32];
  if (page <= 9) std::snprintf(name, sizeof name, "%s_00%ld.bmp", prefix, long(page));
  else if (page <= 99) std::snprintf(name, sizeof name, "%s_0%ld.bmp", prefix, long(page));
  else std::snprintf(name, sizeof name, "%s_%ld.bmp", prefix, long(page));
  return ES_Sys_OpenFile(sys, name, "wb");
}

// Clears both pointers after closing, so page start, page end, job end and Destroy can each call
// this without closing a file twice.
void CloseFiles(ES_EdgeSinkBMP* f) {
  if (f->tags != nullptr) ES_Sys_CloseFile(f->pool, f->tags);
  if (f->raster != nullptr) ES_Sys_CloseFile(f->pool, f->raster);
  f->tags = f->raster = nullptr;
}

int StartJob(ES_Sink* s, int32_t*, int32_t) {
  Self(s)->pages = 0;
  return 0;
}

int EndJob(ES_Sink* s, int32_t) {
  if (Self(s)->pages > 0) CloseFiles(Self(s));
  return 0;
}

int SetPageMode(ES_Sink*, int32_t, const DCP_PageRecord*) { return 0; }
int EndPageMode(ES_Sink*, int32_t) { return 0; }

int StartPage(ES_Sink* s, void*, size_t, int32_t width, int32_t height, const int32_t* colour,
              int32_t*, int32_t* outputPair, int32_t*) {
  ES_EdgeSinkBMP* f = Self(s);
  ++f->pages;
  CloseFiles(f);
  // Without a new colour record the one from the page before stays in force.
  if (colour != nullptr) std::memcpy(f->colour, colour, sizeof f->colour);
  f->width = width;
  f->height = height;
  f->lines = 0;
  // Has to be cleared here, or one refused page would make PutLine reject the lines of all later
  // pages.
  f->pageFailed = 0;
  const int32_t type = f->colour[ES_FMT_TYPE];
  switch (type) {
    case ES_COLOR_GRAY: f->converted[0] = 0, f->converted[1] = 1, f->converted[2] = 0, f->converted[3] = 1; break;
    case ES_COLOR_BLACK: f->converted[0] = 1, f->converted[1] = 1, f->converted[2] = 0, f->converted[3] = 0; break;
    case ES_COLOR_RGB:
    // Blue, green, red in file order.  The record {type, 3, 1, 0} would
    // name a pad-first layout and leave the blue byte without a source.
    case ES_COLOR_RGB2: f->converted[0] = type, f->converted[1] = 3, f->converted[2] = 0, f->converted[3] = 1; break;
    default:
      // No picture form for this type: the page fails rather than dumping
      // bytes of an unknown layout.
      ES_LogFatal(f->pool, ES_EDGESINK_BMP_SOURCE, 281);
      f->pageFailed = 1;
      return -1;
  }
  // Width is tested before the row sizes are derived from it. A height of 0 passes and gives
  // pictures with headers but no rows.
  if (width < 1 || height < 0 ||
      ES_MakeChannelMap(f->colour, f->converted, f->channelMap) != 0) {
    f->pageFailed = 1;
    return -1;
  }
  // Rows are rounded up to whole 32-bit words: 10 pixels at 24 bits are 240 bits, so 8 words or 32
  // bytes; the tag row of the same page takes 12.
  f->rowSize = int32_t(RowBytes(width, 8 * f->converted[1]));
  const int32_t tagRow = int32_t(RowBytes(width, 8));
  f->tagRowBytes = tagRow;
  // The buffer grows but never shrinks. Its old contents need no copying, since Convert clears the
  // row before filling it.
  if (tagRow > f->tagRowSize) {
    ES_Sys_Free(f->pool, f->tagRow);
    f->tagRow = static_cast<uint8_t*>(ES_Sys_Alloc(f->pool, size_t(tagRow)));
    // A size of 0 after a failed allocation makes the next page try again instead of writing
    // through a null row.
    f->tagRowSize = f->tagRow != nullptr ? tagRow : 0;
    if (f->tagRow == nullptr) {
      f->pageFailed = 1;
      return -1;
    }
  }
  if (outputPair != nullptr) outputPair[1] = 0;
  f->tags = OpenPicture(f->pool, "tag", f->pages);
  // A picture that can't be opened is logged but doesn't fail the page: Convert skips whichever
  // file is null.
  if (f->tags == nullptr) ES_LogFatal(f->pool, ES_EDGESINK_BMP_SOURCE, 303);
  // A first value of -1 in the output pair suppresses the page picture and leaves the tag picture
  // alone.
  if (outputPair == nullptr || outputPair[0] != -1) {
    f->raster = OpenPicture(f->pool, "ras", f->pages);
    if (f->raster == nullptr) ES_LogFatal(f->pool, ES_EDGESINK_BMP_SOURCE, 322);
  }
  if (f->tags != nullptr && !WriteHeader(f->pool, f->tags, width, height, 8, 1)) return -1;
  if (f->raster != nullptr &&
      !WriteHeader(f->pool, f->raster, width, height, 8 * f->converted[1], 0))
    return -1;
  return 0;
}

ES_SpanLine* GetLine(ES_Sink* s) { return ES_LineStoreGetSpanLine(Self(s)->store); }

int Convert(ES_EdgeSinkBMP* f, ES_SpanLine* line) {
  if (f->tags != nullptr) {
    // Pixels that no span covers keep tag 0, and the padding at the row's end is cleared with
    // them.
    std::memset(f->tagRow, 0, size_t(f->tagRowBytes));
    for (int32_t i = 0; i < line->spanCount; ++i) {
      const ES_Span& sp = line->spans[i];
      // Spans include their end pixel x1 and may reach past either page edge, so x is clipped to 0
      // and width - 1.
      for (int32_t x = sp.x0 < 0 ? 0 : sp.x0; x <= sp.x1 && x < f->width; ++x)
        f->tagRow[x] = uint8_t(sp.flags & ES_SPAN_TAG_MASK);
    }
    if (ES_Sys_WriteFile(f->pool, f->tagRow, 1, size_t(f->tagRowBytes), f->tags) !=
        size_t(f->tagRowBytes))
      return 1;
  }
  const int32_t bytes = f->converted[1];
  // Channels are reordered in the spans first, so that the pixels expanded from them already have
  // the file's byte order. The tag row above reads the spans before this change.
  if (ES_SpanLineMapChannels(line, f->colour[1], bytes, f->channelMap, 0) != 0) return 2;
  if (ES_SpanLineToPixels(line, bytes) != 0) return 3;
  if (f->raster != nullptr) {
    // The pixels fill n bytes and zeros fill the rest of the padded row: at width 10 and 3 bytes
    // per pixel, 30 bytes and then 2 of padding.
    const size_t n = size_t(f->width) * size_t(bytes);
    static constexpr uint8_t kPad[4] = {};
    if (ES_Sys_WriteFile(f->pool, line->pixels, 1, n, f->raster) != n ||
        ES_Sys_WriteFile(f->pool, kPad, 1, size_t(f->rowSize) - n, f->raster) != size_t(f->rowSize) - n)
      return 4;
  }
  return 0;
}

// Hands the line back to the store whether or not the conversion worked, since a line kept after
// an error would be lost to the store. A null line is refused before anything is counted.
int PutLine(ES_Sink* s, ES_SpanLine* line) {
  ES_EdgeSinkBMP* f = Self(s);
  if (line == nullptr) return -1;
  ++f->lines;
  const int r = f->pageFailed ? 2 : Convert(f, line);
  ES_LineStorePutSpanLine(f->store, line);
  return r;
}

int EndPage(ES_Sink* s) {
  CloseFiles(Self(s));
  return 0;
}

// Gives back the store reference taken at creation; the struct goes last because the steps before
// it read their pointers from it.
int Destroy(ES_Sink* s) {
  ES_EdgeSinkBMP* f = Self(s);
  CloseFiles(f);
  ES_Sys_Free(f->pool, f->tagRow);
  ES_LineStoreRelease(f->store);
  ES_Sys_Free(f->pool, f);
  return 0;
}

}  // namespace

void ES_EdgeSinkBMPInitOps(ES_EdgeSinkBMP* f) {
  ES_SinkOps& ops = f->base.ops;
  ops.StartJob = StartJob;
  ops.EndJob = EndJob;
  ops.SetPageMode = SetPageMode;
  ops.EndPageMode = EndPageMode;
  ops.StartPage = StartPage;
  ops.EndPage = EndPage;
  ops.GetLine = GetLine;
  ops.PutLine = PutLine;
  ops.Destroy = Destroy;
}

ES_EdgeSinkBMP* ES_EdgeSinkBMPCreate(const ES_SinkSpec*, ES_LineStore* store, int32_t,
                                     ES_OutputCallback, int32_t, int32_t, ES_Sys* pool) {
  if (store == nullptr) return nullptr;
  auto* f = static_cast<ES_EdgeSinkBMP*>(ES_Sys_Alloc(pool, sizeof(ES_EdgeSinkBMP)));
  if (f == nullptr) return nullptr;
  *f = ES_EdgeSinkBMP{};
  f->pool = pool;
  // The tag row grows with the page at page start; this one covers the
  // usual widths without a page-time allocation.
  f->tagRowSize = 10000;
  // 10000 bytes hold the tag row of a page up to 10000 pixels wide, at one byte per pixel.
  f->tagRow = static_cast<uint8_t*>(ES_Sys_Alloc(pool, size_t(f->tagRowSize)));
  if (f->tagRow == nullptr) {
    ES_Sys_Free(pool, f);
    return nullptr;
  }
  // The reference is taken after the last step that can fail, so the error paths above have none
  // to release.
  f->store = ES_LineStoreAddRef(store);
  ES_EdgeSinkBMPInitOps(f);
  return f;
}
