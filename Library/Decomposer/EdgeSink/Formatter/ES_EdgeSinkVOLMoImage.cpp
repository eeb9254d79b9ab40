// VOLMo image formatter (0x2000) and the span dump (0x6006).
#include "Library/Decomposer/EdgeSink/Formatter/ES_EdgeSinkVOLMoImage.h"
#include "Library/Decomposer/EdgeSink/Formatter/ES_FormatterPageMode.h"

#include <cstring>

#include "Library/Decomposer/EdgeSink/Codec/SQ21/ES_SQ21Encoder.h"
#include "Library/Decomposer/EdgeSink/Factory/ES_SinkFactory.h"
#include "rast/sys/ES_Sys.h"

namespace {

// --- 0x2000 ---------------------------------------------------------------

ES_EdgeSinkVOLMoImage* Image(ES_Sink* s) { return reinterpret_cast<ES_EdgeSinkVOLMoImage*>(s); }

int ImageStartJob(ES_Sink* s, int32_t*, int32_t) {
  Image(s)->pages = 0;
  return 0;
}

// Nothing is left to write here: ImageEndPage finishes and closes the output page by page.
int ImageEndJob(ES_Sink*, int32_t) { return 0; }

// The page record passed in is ignored; the shared helper hands the codec the job record from the
// sink's spec instead.
int ImageSetPageMode(ES_Sink* s, int32_t flag, const DCP_PageRecord*) {
  return ES_FormatterSetPageMode(Image(s), flag);
}

int ImageEndPageMode(ES_Sink* s, int32_t reserved) {
  return ES_FormatterEndPageMode(Image(s), reserved);
}

int ImageStartPage(ES_Sink* s, void* area, size_t areaSize, int32_t width, int32_t height,
                   const int32_t* colour, int32_t*, int32_t* outputPair, int32_t*) {
  ES_EdgeSinkVOLMoImage* f = Image(s);
  // A null colour keeps the previous page's values, which are then given to the codec again.
  if (colour != nullptr) std::memcpy(f->colour, colour, sizeof f->colour);
  ++f->pages;
  f->width = width;
  f->height = height;
  // ImageEndPageMode clears both fields, so a page started outside a page mode stops here, before
  // the writer is opened.
  if (f->selected == ES_NO_PAGE_MODE || f->values == nullptr) {
    ES_LogFatal(f->pool, ES_EDGESINK_VOLMO_SOURCE, 309);
    return -1;
  }
  // The page keeps its own copy of the selected values, whose element 1 multiplies the width: 1000
  // pixels with a value of 4 make 4000 bytes per line.
  std::memcpy(f->pageValues, f->values, sizeof f->pageValues);
  f->bytesPerLine = width * f->pageValues[1];
  const int32_t handle = outputPair != nullptr ? outputPair[0] : -1;
  // Opened ahead of the codec's StartPage because the encoder was created with this writer. If
  // opening fails, the codec is not started.
  const int r = f->writer->ops.Open(f->writer, area, areaSize, ES_WRITER_WRITE, uint32_t(handle));
  if (r != 0) return r;
  return f->codec->ops.StartPage(f->codec, width, height, f->colour);
}

int ImageEndPage(ES_Sink* s) {
  ES_EdgeSinkVOLMoImage* f = Image(s);
  // The encoder ends the page while its writer is still open. A negative result is passed back as
  // it is; other values are dropped in favour of the result of Close.
  const int n = f->codec->ops.EndPage(f->codec);
  if (n < 0) return n;
  return f->writer->ops.Close(f->writer);
}

ES_SpanLine* ImageGetLine(ES_Sink* s) { return Image(s)->codec->ops.GetLine(Image(s)->codec); }

// The codec's result is reduced to 1 for a negative value and 0 for anything else, so callers
// cannot read a count from it.
int ImagePutLine(ES_Sink* s, ES_SpanLine* line) {
  ES_EdgeSinkVOLMoImage* f = Image(s);
  return f->codec->ops.PutLine(f->codec, line) < 0 ? 1 : 0;
}

// Encoder before writer, as the encoder uses the writer. The result tells which of the two failed,
// and the sink is freed after both succeeded.
int ImageDestroy(ES_Sink* s) {
  ES_EdgeSinkVOLMoImage* f = Image(s);
  if (f->codec->ops.Destroy(f->codec) != 0) return 1;
  if (f->writer->ops.Destroy(f->writer) != 0) return 2;
  ES_Sys_Free(f->pool, f);
  return 0;
}

// --- 0x6006 ---------------------------------------------------------------

ES_EdgeSinkSpanDump* Dump(ES_Sink* s) { return reinterpret_cast<ES_EdgeSinkSpanDump*>(s); }

// Low byte first by explicit shifts, so the dump does not depend on the host's byte order: 600
// (0x258) becomes 58 02 00 00 and -1 becomes FF FF FF FF. The unsigned copy keeps the shifts well
// defined for negative values.
void Put32(uint8_t* p, int32_t v) {
  const uint32_t u = uint32_t(v);
  p[0] = uint8_t(u);
  p[1] = uint8_t(u >> 8);
  p[2] = uint8_t(u >> 16);
  p[3] = uint8_t(u >> 24);
}

// Writes the words in turn; the 1-based number of the first that came back
// short, 0 when all went.
int WriteWords(ES_Writer* w, const int32_t* words, int n) {
  for (int i = 0; i < n; ++i) {
    uint8_t b[4];
    Put32(b, words[i]);
    if (w->ops.Write(w, b, 4) != 4) return i + 1;
  }
  return 0;
}

int DumpStartJob(ES_Sink* s, int32_t*, int32_t) {
  Dump(s)->pages = 0;
  return 0;
}

int DumpEndJob(ES_Sink* s, int32_t) {
  ES_EdgeSinkSpanDump* f = Dump(s);
  if (f->pages > 0 && f->writer->ops.Flush(f->writer) != 0) return 1;
  return 0;
}

// Page modes have no effect on the dump; its page header takes the colour handed to StartPage.
int DumpNothing(ES_Sink*, int32_t, const DCP_PageRecord*) { return 0; }
int DumpEndPageMode(ES_Sink*, int32_t) { return 0; }

int DumpStartPage(ES_Sink* s, void* area, size_t areaSize, int32_t width, int32_t height,
                  const int32_t* colour, int32_t*, int32_t* outputPair, int32_t*) {
  ES_EdgeSinkSpanDump* f = Dump(s);
  ++f->pages;
  if (colour != nullptr) std::memcpy(f->colour, colour, sizeof f->colour);
  f->width = width;
  f->height = height;
  f->lines = 0;
  f->bytesPerLine = width * f->colour[1];
  const int32_t handle = outputPair != nullptr ? outputPair[0] : -1;
  const int r = f->writer->ops.Open(f->writer, area, areaSize, ES_WRITER_WRITE, uint32_t(handle));
  if (r != 0) return r;
  // The table is copied at page start, so later changes to it do not touch a page already begun.
  // Without one, all 16 entries cover the whole page with inclusive corners: 4960 by 7016 pixels
  // gives 0, 0, 4959, 7015.
  if (f->haveTable) {
    f->rectangles = f->table;
  } else {
    for (int i = 0; i < ES_SPAN_DUMP_RECTANGLES; ++i) {
      f->rectangles.x0[i] = 0;
      f->rectangles.y0[i] = 0;
      f->rectangles.x1[i] = width - 1;
      f->rectangles.y1[i] = height - 1;
    }
  }
  // The three job words go out once, ahead of the first page's header. A failure returns 1 to 3,
  // which overlaps the page header's 1 to 7.
  if (f->pages == 1) {
    const int32_t job[3] = {-1, f->resolutionX, f->resolutionY};
    if (const int e = WriteWords(f->writer, job, 3)) return e;
  }
  const int32_t head[7] = {f->colour[0], f->colour[1], f->colour[2], f->colour[3],
                           width,        height,       f->modeWord};
  if (const int e = WriteWords(f->writer, head, 7)) return e;
  // Mode word 4 writes all 16 rectangles, any other value the first four. Readers can tell which
  // from the mode word, the last of the seven words before them.
  const int entries = f->modeWord == 4 ? 16 : 4;
  const ES_SpanDumpRectangles& t = f->rectangles;
  for (int i = 0; i < entries; ++i) {
    // The flag becomes 1 as soon as one coordinate is -1. This also happens without a table when a
    // page has zero width or height, since width - 1 or height - 1 is then -1.
    const int32_t flag = t.x0[i] == -1 || t.y0[i] == -1 || t.x1[i] == -1 || t.y1[i] == -1;
    const int32_t entry[5] = {flag, t.x0[i], t.y0[i], t.x1[i], t.y1[i]};
    // Continues the numbering after the seven header words: the first word of rectangle 0 fails as
    // 9, the last word of rectangle 3 as 8 + 15 + 5 = 28.
    if (const int e = WriteWords(f->writer, entry, 5)) return 8 + 5 * i + e;
  }
  return 0;
}

// The line is borrowed from the store and goes back to it in DumpPutLine.
ES_SpanLine* DumpGetLine(ES_Sink* s) { return ES_LineStoreGetSpanLine(Dump(s)->store); }

// Writes the span count and image kind, then a 16-byte record per span, then the pixels unless the
// line is solid. The result names the step that failed: 5 for the count, 1 for the kind, 2 for a
// full block, 3 for the last partial block and 4 for the pixels.
int WriteLine(ES_EdgeSinkSpanDump* f, const ES_SpanLine* line) {
  ES_Writer* w = f->writer;
  const int32_t head[2] = {line->spanCount, line->imageKind};
  if (WriteWords(w, head, 1) != 0) return 5;
  if (WriteWords(w, head + 1, 1) != 0) return 1;
  int32_t inBlock = 0;
  for (int32_t i = 0; i < line->spanCount; ++i) {
    const ES_Span& sp = line->spans[i];
    // Record layout: three zero bytes, the flags, x0, x1, then four bytes of colour. Read as a
    // little-endian word, the flags sit in the top byte. Clearing the first three bytes matters
    // because the block is reused and would otherwise carry old data.
    uint8_t* r = f->block + 16 * inBlock;
    r[0] = r[1] = r[2] = 0;
    r[3] = sp.flags;
    Put32(r + 4, sp.x0);
    Put32(r + 8, sp.x1);
    // An image span's field holds a pointer into this process, which has
    // no meaning in a file: such spans carry zeros there.
    if ((sp.flags & ES_SPAN_IMAGE) != 0) std::memset(r + 12, 0, 4);
    else std::memcpy(r + 12, sp.color, 4);
    // A full block is written and refilled from its start, so the index stays inside the buffer.
    // With 2500 spans, two blocks of 1000 leave here and the remaining 500 after the loop; an
    // exact multiple leaves nothing over.
    if (++inBlock == ES_SPAN_DUMP_BLOCK) {
      if (w->ops.Write(w, f->block, 16 * inBlock) != 16 * inBlock) return 2;
      inBlock = 0;
    }
  }
  if (inBlock > 0 && w->ops.Write(w, f->block, 16 * inBlock) != 16 * inBlock) return 3;
  if (line->imageKind != ES_LINE_SOLID) {
    // Rounded up to a multiple of four, so 4961 bytes are written as 4964. The line's pixel buffer
    // must therefore be readable for up to three bytes beyond bytesPerLine.
    const int32_t n = (f->bytesPerLine + 3) / 4 * 4;
    if (w->ops.Write(w, line->pixels, n) != n) return 4;
  }
  return 0;
}

int DumpPutLine(ES_Sink* s, ES_SpanLine* line) {
  ES_EdgeSinkSpanDump* f = Dump(s);
  if (line == nullptr) return -1;
  const int r = WriteLine(f, line);
  // The line returns to the store even when writing failed, so an error does not keep it out of
  // circulation. This comes after WriteLine, which still reads the spans and pixels.
  ES_LineStorePutSpanLine(f->store, line);
  ++f->lines;
  return r;
}

int DumpEndPage(ES_Sink* s) {
  ES_EdgeSinkSpanDump* f = Dump(s);
  const int r = f->writer->ops.Reset(f->writer);
  if (r != 0) return r;
  return f->writer->ops.Close(f->writer);
}

int DumpDestroy(ES_Sink* s) {
  ES_EdgeSinkSpanDump* f = Dump(s);
  if (f->writer->ops.Destroy(f->writer) != 0) return 1;
  // Gives back the reference taken at creation; it must precede the free, which takes the store
  // pointer with it.
  ES_LineStoreRelease(f->store);
  ES_Sys_Free(f->pool, f);
  return 0;
}

}  // namespace

// Needs the codec and writer in place. The cast holds because the create function makes a Square21
// encoder in every case, and the stored writerType gives the writer the operations of the type it
// was created with.
void ES_EdgeSinkVOLMoImageInitOps(ES_EdgeSinkVOLMoImage* f) {
  ES_SinkOps& ops = f->base.ops;
  ops.StartJob = ImageStartJob;
  ops.EndJob = ImageEndJob;
  ops.SetPageMode = ImageSetPageMode;
  ops.EndPageMode = ImageEndPageMode;
  ops.StartPage = ImageStartPage;
  ops.EndPage = ImageEndPage;
  ops.GetLine = ImageGetLine;
  ops.PutLine = ImagePutLine;
  ops.Destroy = ImageDestroy;
  ES_SQ21EncoderInitOps(reinterpret_cast<ES_SQ21Encoder*>(f->codec));
  ES_WriterInitOps(f->writer, f->writerType);
}

ES_EdgeSinkVOLMoImage* ES_EdgeSinkVOLMoImageCreate(const ES_SinkSpec* spec, ES_LineStore* store,
                                                   int32_t, ES_OutputCallback output,
                                                   int32_t resolutionX, int32_t resolutionY,
                                                   ES_Sys* pool) {
  if (spec == nullptr || store == nullptr) return nullptr;
  // The encoder is always Square21, so the writer is sized for it whatever
  // codec the spec names: another type's figures would not fit its output.
  const ES_BufferNeeds* needs = ES_CodecGetNeeds(ES_CODEC_SQ21);
  const int32_t factor = ES_CodecOutputFactor(ES_CODEC_SQ21);
  // Checked before the allocation, so there is nothing to release on this path.
  if (needs == nullptr || factor < 1) return nullptr;
  auto* f = static_cast<ES_EdgeSinkVOLMoImage*>(ES_Sys_Alloc(pool, sizeof(ES_EdgeSinkVOLMoImage)));
  if (f == nullptr) return nullptr;
  *f = ES_EdgeSinkVOLMoImage{};
  f->pool = pool;
  f->store = store;
  f->spec = *spec;
  f->selected = ES_NO_PAGE_MODE;
  f->writerType = ES_WRITER_TEMP;
  // The first operand is widened to size_t so that the product is not formed in 32 bits where
  // size_t is larger. Factor 2, 8 span lines, a width of 5000 and 4 bytes per pixel give 320000.
  const size_t size = size_t(factor) * size_t(needs->spanLines) * size_t(store->widenedWidth) *
                      size_t(store->bytesPerPixel);
  f->writer = ES_WriterCreate(f->writerType, size, store->bytesPerPixel, output, pool);
  if (f->writer == nullptr) {
    ES_Sys_Free(pool, f);
    return nullptr;
  }
  constexpr int32_t kSpanInput = 1;
  f->codec = ES_CodecCreate(ES_CODEC_SQ21, spec->planeMode, kSpanInput, spec->setA.depth,
                            spec->setA.tagWord, spec->setA.format, spec->setB.depth,
                            spec->setB.tagWord, spec->setB.format, store, f->writer, nullptr, pool);
  if (f->codec == nullptr) {
    f->writer->ops.Destroy(f->writer);
    ES_Sys_Free(pool, f);
    return nullptr;
  }
  ES_SQ21EncoderSetResolution(reinterpret_cast<ES_SQ21Encoder*>(f->codec), resolutionX,
                              resolutionY);
  ES_EdgeSinkVOLMoImageInitOps(f);
  return f;
}

// Adds to the figures already in needs, which must not be null. When the spec names Square21 its
// needs are not added again, as they would count twice; the ALLA decoder's are added for any spec,
// including a null one. A codec without figures is skipped.
int32_t ES_EdgeSinkVOLMoImageGetNeeds(const ES_SinkSpec* spec, ES_BufferNeeds* needs) {
  // The pipeline sums the needs of the spec's codec; this sink's encoder is
  // Square21 whatever the spec names.
  if (spec != nullptr && spec->codecId != ES_CODEC_SQ21)
    if (const ES_BufferNeeds* sq21 = ES_CodecGetNeeds(ES_CODEC_SQ21)) ES_AddNeeds(*needs, *sq21);
  if (const ES_BufferNeeds* decoder = ES_DecoderGetNeeds(ES_CODEC_ALLA))
    ES_AddNeeds(*needs, *decoder);
  return 0;
}

void ES_EdgeSinkSpanDumpInitOps(ES_EdgeSinkSpanDump* f) {
  ES_SinkOps& ops = f->base.ops;
  ops.StartJob = DumpStartJob;
  ops.EndJob = DumpEndJob;
  ops.SetPageMode = DumpNothing;
  ops.EndPageMode = DumpEndPageMode;
  ops.StartPage = DumpStartPage;
  ops.EndPage = DumpEndPage;
  ops.GetLine = DumpGetLine;
  ops.PutLine = DumpPutLine;
  ops.Destroy = DumpDestroy;
  ES_WriterInitOps(f->writer, ES_WRITER_SPOOL);
}

ES_EdgeSinkSpanDump* ES_EdgeSinkSpanDumpCreate(const ES_SinkSpec*, ES_LineStore* store, int32_t,
                                               ES_OutputCallback output, int32_t resolutionX,
                                               int32_t resolutionY, ES_Sys* pool) {
  if (store == nullptr) return nullptr;
  auto* f = static_cast<ES_EdgeSinkSpanDump*>(ES_Sys_Alloc(pool, sizeof(ES_EdgeSinkSpanDump)));
  if (f == nullptr) return nullptr;
  // Clears haveTable as well, so pages get whole-page rectangles until a table is set.
  std::memset(static_cast<void*>(f), 0, sizeof *f);
  f->pool = pool;
  f->writer = ES_WriterCreate(ES_WRITER_SPOOL, 0, store->bytesPerPixel, output, pool);
  if (f->writer == nullptr) {
    ES_Sys_Free(pool, f);
    return nullptr;
  }
  // Lines come from and go back to the store, so the dump holds a reference.
  f->store = ES_LineStoreAddRef(store);
  f->resolutionX = resolutionX;
  f->resolutionY = resolutionY;
  f->modeWord = 2;
  ES_EdgeSinkSpanDumpInitOps(f);
  return f;
}

// The table is copied, so the caller's may go away after the call. It takes effect at the next
// StartPage; null just switches the stored copy off.
void ES_EdgeSinkSpanDumpSetRectangles(ES_EdgeSinkSpanDump* f, const ES_SpanDumpRectangles* t) {
  if (f == nullptr) return;
  f->haveTable = t != nullptr;
  if (t != nullptr) f->table = *t;
}
