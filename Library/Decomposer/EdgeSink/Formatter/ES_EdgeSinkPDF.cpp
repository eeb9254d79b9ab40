// PDF formatter.
#include "Library/Decomposer/EdgeSink/Formatter/ES_EdgeSinkPDF.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "Library/Decomposer/EdgeSink/Codec/ES_NullEncoder.h"
#include "Library/Decomposer/EdgeSink/Factory/ES_SinkFactory.h"
#include "rast/sys/ES_Sys.h"

namespace {

// Writes a job as one PDF file with a full-page image on each page, streaming the image data so
// that no page has to be held. Text is collected by Put and sent by Send, while Mark notes where
// each object begins; the image rows reach the same writer through the filter chain. The running
// offset therefore has to count both, or the cross-reference table written at job end would point
// to wrong places. A page mode must be set before a page starts, because it supplies the depth and
// pixel format, and the page tree is written last, when the number of pages is known.
ES_EdgeSinkPDF* Self(ES_Sink* s) { return reinterpret_cast<ES_EdgeSinkPDF*>(s); }

// A depth of 1 needs these two filters, the screen filter in the first slot and the contone filter
// in the second; creation refuses other settings.
constexpr int32_t kScreenFilter = 6;
constexpr int32_t kContoneFilter = 5;
constexpr int32_t kFirstObjects = 4;  // catalog, outlines, page tree; objects start at 1

// Fixes the channel count that goes with the type and clears the last two values. An unknown type
// leaves the record untouched and gives false.
bool RewriteFormat(int32_t* format, int32_t* gray) {
  switch (format[ES_FMT_TYPE]) {
    case ES_COLOR_GRAY: format[1] = 1, format[2] = 0, format[3] = 0, *gray = 1; return true;
    case ES_COLOR_BLACK: format[1] = 1, format[2] = 0, format[3] = 0; return true;
    case ES_COLOR_RGB:
    case ES_COLOR_RGB2: format[1] = 3, format[2] = 0, format[3] = 0; return true;
    case ES_COLOR_KCMY: format[1] = 4, format[2] = 0, format[3] = 0; return true;
    default: return false;
  }
}

// Completes the name "/Device..." in the image object; types that are neither one-channel nor KCMY
// come out as RGB.
const char* SpaceName(int32_t type) {
  if (type == ES_COLOR_GRAY || type == ES_COLOR_BLACK) return "Gray";
  if (type == ES_COLOR_KCMY) return "CMYK";
  return "RGB";
}

// Appends formatted text to the buffer; false when it does not fit.
__attribute__((format(printf, 2, 3))) bool Put(ES_EdgeSinkPDF* f, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int room = ES_PDF_TEXT_BUFFER - f->cursor;
  const int n = std::vsnprintf(f->text + f->cursor, size_t(room), format, args);
  va_end(args);
  // A text as long as the room also fails, because vsnprintf needs one byte for its terminator.
  // The cursor stays put, so a cut text is never sent.
  if (n < 0 || n >= room) return false;
  f->cursor += n;
  return true;
}

// Sends the buffered text; the offset grows by what left.
bool Send(ES_EdgeSinkPDF* f) {
  const int32_t n = f->cursor;
  f->cursor = 0;
  if (n > 0 && f->writer->ops.Write(f->writer, f->text, n) != n) return false;
  f->offset += n;
  return true;
}

// Notes that object `number` starts at the current offset plus what the
// buffer holds; the table grows when a long job needs more entries.
bool Mark(ES_EdgeSinkPDF* f, int32_t number) {
  if (number >= f->capacity) {
    // Doubles until the number fits: with 64 entries and five objects a page, page 13 begins at
    // object 64 and takes the table to 128.
    int32_t grown = f->capacity * 2;
    while (grown <= number) grown *= 2;
    auto* table = static_cast<int64_t*>(ES_Sys_Alloc(f->pool, sizeof(int64_t) * size_t(grown)));
    if (table == nullptr) return false;
    std::memset(table, 0, sizeof(int64_t) * size_t(grown));
    // Old offsets are copied before the old table is freed, since job end needs those of all
    // earlier pages. A failed allocation leaves the old table in use.
    std::memcpy(table, f->offsets, sizeof(int64_t) * size_t(f->capacity));
    ES_Sys_Free(f->pool, f->offsets);
    f->offsets = table;
    f->capacity = grown;
  }
  // Correct only when called right before the object's text is put: with 1000 bytes sent and 50
  // buffered, the object starts at 1050.
  f->offsets[number] = f->offset + f->cursor;
  return true;
}

// Converts pixels to points, 72 to the inch, and rounds up so that the page box is never smaller
// than the image: 4961 pixels at 600 per inch are 595.32 points, so 596.
int32_t MediaSize(int32_t pixels, int32_t resolution) {
  return int32_t(std::ceil(double(pixels) / resolution * 72.0));
}

int StartJob(ES_Sink* s, int32_t*, int32_t) {
  Self(s)->pages = 0;
  // Offsets count from the first byte of the job, so each job starts again at 0.
  Self(s)->offset = 0;
  return 0;
}

bool JobEnd(ES_EdgeSinkPDF* f) {
  const int32_t n = f->pages;
  const int32_t entries = ES_PDF_OBJECTS_PER_PAGE * n + kFirstObjects;
  f->cursor = 0;
  // Object 3 was promised by the catalog and by each page as their page tree. It can be written
  // this late because the table, not the file order, locates objects.
  if (!Mark(f, 3) || !Put(f, "%d 0 obj\n<< \n/Type /Pages \n/Kids [ ", 3)) return false;
  for (int32_t p = 1; p <= n; ++p) {
    // Long page lists go out in pieces.
    if (f->cursor > ES_PDF_TEXT_BUFFER - 64 && !Send(f)) return false;
    // Gives the number of each page object, by the same formula StartPage uses.
    if (!Put(f, "%d 0 R ", ES_PDF_OBJECTS_PER_PAGE * p - 1)) return false;
  }
  if (!Put(f, "] \n/Count %ld \n>> \nendobj\n", long(n)) || !Send(f)) return false;
  // Read straight after a successful Send, when the buffer is empty and the offset is exactly
  // where the table will begin.
  const int64_t xref = f->offset;
  // Readers index this table by position, so an entry must be exactly 20 bytes: ten digits, a
  // space, five digits, a space, a letter, a space and the line feed. Entry 0 is the head of the
  // free list.
  if (!Put(f, "xref\n0 %d \n%.10d %.5d f \n", entries, 0, 65535)) return false;
  for (int32_t o = 1; o < entries; ++o) {
    if (f->cursor > ES_PDF_TEXT_BUFFER - 64 && !Send(f)) return false;
    if (!Put(f, "%.10lld %.5d n \n", static_cast<long long>(f->offsets[o]), 0)) return false;
  }
  if (!Put(f, "trailer\n<< \n/Size %d \n/Root 1 0 R \n>> \nstartxref\n%lld\n%%%%EOF\n", entries,
           static_cast<long long>(xref)))
    return false;
  return Send(f);
}

// A job without pages has no file header, so no table or trailer is written for it.
int EndJob(ES_Sink* s, int32_t) {
  ES_EdgeSinkPDF* f = Self(s);
  if (f->pages == 0) return 0;
  if (!JobEnd(f)) return 1;
  return f->writer->ops.Flush(f->writer) != 0 ? 1 : 0;
}

// Points format into the sink's own copy of the spec, whose records were rewritten at creation,
// and passes the mode on so that the chain switches with it.
int SetPageMode(ES_Sink* s, int32_t flag, const DCP_PageRecord* page) {
  ES_EdgeSinkPDF* f = Self(s);
  const ES_PageModeSet& set = flag ? f->spec.setA : f->spec.setB;
  f->selected = flag;
  f->depth = set.depth;
  f->format = set.format;
  return f->chain->ops.SetPageMode(f->chain, flag, const_cast<DCP_PageRecord*>(page));
}

int EndPageMode(ES_Sink* s, int32_t reserved) {
  ES_EdgeSinkPDF* f = Self(s);
  // A null format is what makes StartPage refuse a page outside a page mode.
  f->format = nullptr;
  f->depth = ES_NO_PAGE_MODE;
  return f->chain->ops.EndPageMode(f->chain, reserved);
}

int StartPage(ES_Sink* s, void* area, size_t areaSize, int32_t width, int32_t height,
              const int32_t* colour, int32_t*, int32_t* outputPair, int32_t*) {
  ES_EdgeSinkPDF* f = Self(s);
  if (f->format == nullptr) {
    ES_LogFatal(f->pool, ES_EDGESINK_PDF_SOURCE, 534);
    return -1;
  }
  if (colour != nullptr) std::memcpy(f->colour, colour, sizeof f->colour);
  f->width = width;
  f->height = height;
  ++f->pages;
  f->lines = 0;
  f->cursor = 0;
  std::memcpy(f->pageFormat, f->format, sizeof f->pageFormat);
  f->bytesPerLine = f->pageFormat[ES_FMT_CHANNELS] * width;
  // Maps the channels of the incoming lines to the order the image uses; PutLine applies it to
  // each line.
  ES_MakeChannelMap(f->colour, f->pageFormat, f->channelMap);
  const int32_t handle = outputPair != nullptr ? outputPair[0] : -1;
  int r = f->writer->ops.Open(f->writer, area, areaSize, ES_WRITER_WRITE, uint32_t(handle));
  if (r != 0) return r;
  r = f->chain->ops.StartPage(f->chain, width, height, f->pageFormat);
  if (r != 0) return r;
  if (f->pages == 1) {
    // The second line is a comment of four bytes above 127, the usual sign to transfer programs
    // that the file is binary.
    if (!Put(f, "%%PDF-1.3\n%%") || !Put(f, "\xE2\xE3\xCF\xD3\n")) return -1;
    if (!Mark(f, 1) ||
        !Put(f, "%d 0 obj\n<< \n/Type /Catalog \n/Outlines %d 0 R \n/Pages %d 0 R \n>> \nendobj\n",
             1, 2, 3))
      return -1;
    if (!Mark(f, 2) || !Put(f, "%d 0 obj\n<< \n/Type /Outlines \n/Count 0 \n>> \nendobj\n", 2))
      return -1;
  }
  // With five objects a page, page 1 gets 4 to 8 and page 2 gets 9 to 13: page, resources, image,
  // page content and image length, in that order.
  const int32_t p = ES_PDF_OBJECTS_PER_PAGE * f->pages - 1;
  if (!Mark(f, p) ||
      !Put(f,
           "%d 0 obj\n<< \n/Type /Page \n/Parent %d 0 R \n/MediaBox [ 0 0 %d %d ] \n/Contents %d 0 R "
           "\n/Resources %d 0 R \n>> \nendobj\n",
           p, 3, MediaSize(width, f->resolutionX), MediaSize(height, f->resolutionY), p + 3, p + 1))
    return -1;
  if (!Mark(f, p + 1) ||
      !Put(f, "%d 0 obj\n<< \n/ProcSet [ /PDF /ImageC ] \n/XObject << /Im1 %d 0 R >> \n>> \nendobj\n",
           p + 1, p + 2))
    return -1;
  // The length is given as a reference to object p + 4, because the size of the image data isn't
  // known until the page ends.
  if (!Mark(f, p + 2) ||
      !Put(f,
           "%d 0 obj\n<< \n/Type /XObject \n/Subtype /Image \n/Width %ld \n/Height %ld \n/ColorSpace "
           "/Device%s \n/BitsPerComponent %d \n/Length %ld 0 R\n>> \nstream\n",
           p + 2, long(width), long(height), SpaceName(f->pageFormat[ES_FMT_TYPE]), f->depth,
           long(p + 4)))
    return -1;
  // Has to leave before the first row, or image data would overtake the "stream" keyword still in
  // the buffer.
  return Send(f) ? 0 : -1;
}

int EndPage(ES_Sink* s) {
  ES_EdgeSinkPDF* f = Self(s);
  // The image object already states the height, so the page fails unless exactly that many lines
  // were accepted.
  if (f->lines != f->height) return -1;
  // The chain reports how many bytes of image data it wrote, or a negative value on failure.
  const int bytes = f->chain->ops.EndPage(f->chain);
  if (bytes < 0) return -1;
  if (f->writer->ops.Flush(f->writer) != 0) return -1;
  // The image data went past Send, so its size is added here, before Mark is used again.
  f->offset += bytes;
  const int32_t p = ES_PDF_OBJECTS_PER_PAGE * f->pages - 1;
  // An image fills a unit square in PDF, so it is scaled to the page in points without rounding:
  // 4960 pixels at 600 per inch give 595.2.
  const float sx = float(72.0 / f->resolutionX * f->width);
  const float sy = float(72.0 / f->resolutionY * f->height);
  char content[128];
  const int length =
      std::snprintf(content, sizeof content, "q\n%f 0 0 %f 0 0 cm\n/Im1 Do\nQ\n", double(sx), double(sy));
  if (length < 0 || length >= int(sizeof content)) return -1;
  // The length is the stream's bytes only: the line feed before
  // "endstream" belongs to the keyword.
  if (!Put(f, "\nendstream\nendobj\n") || !Mark(f, p + 4) ||
      !Put(f, "%ld 0 obj\n%ld\nendobj\n", long(p + 4), long(bytes)) || !Mark(f, p + 3) ||
      !Put(f, "%d 0 obj\n<< /Length %d >> \nstream\n", p + 3, length) ||
      !Put(f, "%sendstream\nendobj\n", content) || !Send(f))
    return -1;
  return f->writer->ops.Close(f->writer);
}

ES_SpanLine* GetLine(ES_Sink* s) { return Self(s)->chain->ops.GetLine(Self(s)->chain); }

// Brings the line into the page's channel order before the chain sees it. Lines are counted once
// the chain has taken them, so a rejected one shows up in the check at page end.
int PutLine(ES_Sink* s, ES_SpanLine* line) {
  ES_EdgeSinkPDF* f = Self(s);
  if (ES_SpanLineMapChannels(line, f->colour[ES_FMT_CHANNELS], f->pageFormat[ES_FMT_CHANNELS],
                             f->channelMap, f->gray) != 0)
    return 1;
  if (f->chain->ops.PutLine(f->chain, line) < 0) return 2;
  ++f->lines;
  return 0;
}

int Destroy(ES_Sink* s) {
  ES_EdgeSinkPDF* f = Self(s);
  // The chain writes to this writer and is therefore destroyed first.
  if (ES_ChainDestroy(f->chain) != 0) return 1;
  if (f->writer->ops.Destroy(f->writer) != 0) return 2;
  ES_Sys_Free(f->pool, f->offsets);
  ES_Sys_Free(f->pool, f);
  return 0;
}

}  // namespace

// Returns 1 for a usable spec; otherwise logs the first rule broken and returns 0. Both page modes
// need the same depth because creation chooses the filters from set A alone.
int32_t ES_EdgeSinkPDFCheckSpec(const ES_SinkSpec* spec, ES_Sys* pool) {
  auto colourOk = [](int32_t t) {
    return t == ES_COLOR_GRAY || t == ES_COLOR_RGB || t == ES_COLOR_RGB2 || t == ES_COLOR_KCMY;
  };
  int point = 0;
  if (spec->codecId != ES_CODEC_NULL) point = 349;
  else if (spec->setA.depth != spec->setB.depth) point = 354;
  else if (spec->setA.depth != 1 && spec->setA.depth != 8) point = 360;
  else if (spec->setA.tagWord != 0 || spec->setB.tagWord != 0) point = 365;
  else if (!colourOk(spec->setA.format[0])) point = 373;
  else if (!colourOk(spec->setB.format[0])) point = 380;
  if (point == 0) return 1;
  ES_LogFatal(pool, ES_EDGESINK_PDF_SOURCE, point);
  return 0;
}

// Needs chain, writer and the adjusted spec in place, since it also sets the operation tables of
// the chain and the writer.
void ES_EdgeSinkPDFInitOps(ES_EdgeSinkPDF* f) {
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
  ES_ChainInitOps(f->chain, &f->spec);
  ES_WriterInitOps(f->writer, ES_WRITER_SPOOL);
}

ES_EdgeSinkPDF* ES_EdgeSinkPDFCreate(const ES_SinkSpec* spec, ES_LineStore* store, int32_t,
                                     ES_OutputCallback output, int32_t resolutionX,
                                     int32_t resolutionY, ES_Sys* pool) {
  // Resolutions below 1 are refused because the page and image sizes are divided by them.
  if (spec == nullptr || store == nullptr || resolutionX < 1 || resolutionY < 1) return nullptr;
  auto* f = static_cast<ES_EdgeSinkPDF*>(ES_Sys_Alloc(pool, sizeof(ES_EdgeSinkPDF)));
  if (f == nullptr) return nullptr;
  if (!ES_EdgeSinkPDFCheckSpec(spec, pool)) {
    ES_LogFatal(pool, ES_EDGESINK_PDF_SOURCE, 212);
    ES_Sys_Free(pool, f);
    return nullptr;
  }
  std::memset(static_cast<void*>(f), 0, sizeof *f);
  f->pool = pool;
  f->spec = *spec;
  // Works on the sink's copy, so the caller's spec stays as it was. The check above admits just
  // types that have a case in RewriteFormat.
  if (!RewriteFormat(f->spec.setA.format, &f->gray)) ES_LogFatal(pool, ES_EDGESINK_PDF_SOURCE, 432);
  if (!RewriteFormat(f->spec.setB.format, &f->gray)) ES_LogFatal(pool, ES_EDGESINK_PDF_SOURCE, 468);
  const size_t size = size_t(ES_CodecLineBuffers(spec) > 0 ? ES_CodecLineBuffers(spec) : 1) *
                      size_t(store->bytesPerPixel) * size_t(store->stride);
  f->writer = ES_WriterCreate(ES_WRITER_SPOOL, size, store->bytesPerPixel, output, pool);
  if (f->writer == nullptr) {
    ES_LogFatal(pool, ES_EDGESINK_PDF_SOURCE, 229);
    ES_Sys_Free(pool, f);
    return nullptr;
  }
  int32_t inputMode = ES_NULL_SPANS;
  if (spec->setA.depth == 1) {
    if (spec->filterIds[0] != kScreenFilter || spec->filterIds[1] != kContoneFilter) {
      f->writer->ops.Destroy(f->writer);
      ES_LogFatal(pool, ES_EDGESINK_PDF_SOURCE, 248);
      ES_LogMessage(pool, "Set screen filter!!\n");
      ES_Sys_Free(pool, f);
      return nullptr;
    }
    // The first 0 ends the filter list, so nothing runs after the two required filters.
    f->spec.filterIds[2] = 0;
    inputMode = ES_NULL_PIXELS;
  } else {
    // At 8 bits the list is emptied from its first slot and the lines go to the encoder
    // unfiltered.
    f->spec.filterIds[0] = 0;
  }
  // Each stage is built for the kind of line the stage before it hands on;
  // the first gets span lines.
  int32_t kinds[ES_MAX_FILTERS] = {};
  int32_t kind = ES_KIND_SPAN;
  for (int i = 0; i < ES_MAX_FILTERS && f->spec.filterIds[i] != 0; ++i) {
    kinds[i] = kind;
    if (const ES_BufferNeeds* n = ES_FilterGetNeeds(f->spec.filterIds[i])) kind = n->outputKind;
  }
  // Takes the sink's copy and not the caller's spec, because the filter list and formats were
  // changed above.
  const ES_SinkSpec& s = f->spec;
  f->chain = ES_ChainCreate(s.filterIds, s.filterValues, kinds, ES_CODEC_NULL, s.planeMode,
                            inputMode, s.setA.depth, s.setA.tagWord, s.setA.format, s.setB.depth,
                            s.setB.tagWord, s.setB.format, store, f->writer, nullptr, pool);
  if (f->chain == nullptr) {
    f->writer->ops.Destroy(f->writer);
    ES_Sys_Free(pool, f);
    return nullptr;
  }
  // Enough for the three fixed objects and twelve pages of five; Mark enlarges it for longer jobs.
  f->capacity = 64;
  f->offsets = static_cast<int64_t*>(ES_Sys_Alloc(pool, sizeof(int64_t) * size_t(f->capacity)));
  if (f->offsets == nullptr) {
    // Undoes the steps in reverse order, with the chain ahead of the writer it uses.
    ES_ChainDestroy(f->chain);
    f->writer->ops.Destroy(f->writer);
    ES_Sys_Free(pool, f);
    return nullptr;
  }
  std::memset(f->offsets, 0, sizeof(int64_t) * size_t(f->capacity));
  f->store = store;
  f->resolutionX = resolutionX;
  f->resolutionY = resolutionY;
  f->selected = ES_NO_PAGE_MODE;
  f->depth = ES_NO_PAGE_MODE;
  ES_EdgeSinkPDFInitOps(f);
  return f;
}
