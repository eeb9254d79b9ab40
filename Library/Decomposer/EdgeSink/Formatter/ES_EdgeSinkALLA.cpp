// ALLA page formatter and the page file it writes.
#include "Library/Decomposer/EdgeSink/Formatter/ES_EdgeSinkALLA.h"
#include "Library/Decomposer/EdgeSink/Formatter/ES_FormatterPageMode.h"

#include <cstring>

#include "Library/Decomposer/EdgeSink/Factory/ES_SinkFactory.h"
#include "Library/Decomposer/EdgeSink/Formatter/ES_ALLAPageFile.h"
#include "rast/sys/ES_Sys.h"

namespace {

// Runs a page through a codec that writes into a writer, both owned by this sink, and adds the
// page-file header. A page mode must be selected before StartPage, which opens the writer and then
// starts the codec; lines then pass straight to the codec, and EndPage finishes the codec before
// closing the writer. With the ALLA codec the header goes out at the start of the page, with the
// Square21 codec only after the codec has ended it. Creation makes the writer first, because the
// codec is built around it.
ES_EdgeSinkALLA* Self(ES_Sink* s) { return reinterpret_cast<ES_EdgeSinkALLA*>(s); }

bool TagModeKnown(int32_t tagWord) {
  // Only the low byte is the mode, so 0x010000FF counts as 255 and passes.
  const int32_t m = tagWord & 0xFF;
  return m == 0 || m == 8 || m == 255;
}

// The codec comes from the older chain's factory, so that this formatter
// gets every codec type (and its needs and output factor) the factory knows.
// The ALLA encoder writes one stream (per-plane flag 0); other codecs get the
// spec's line kind.  Both read span lines (input mode 1).
ES_Codec* MakeCodec(const ES_SinkSpec& spec, ES_LineStore* store, ES_Writer* writer,
                    ES_Sys* pool) {
  constexpr int32_t kSpanInput = 1;
  const int32_t first = spec.codecId == ES_CODEC_ALLA ? 0 : spec.planeMode;
  return ES_CodecCreate(spec.codecId, first, kSpanInput, spec.setA.depth, spec.setA.tagWord,
                        spec.setA.format, spec.setB.depth, spec.setB.tagWord, spec.setB.format,
                        store, writer, nullptr, pool);
}

int StartJob(ES_Sink* s, int32_t*, int32_t) {
  Self(s)->pages = 0;
  return 0;
}

int EndJob(ES_Sink*, int32_t) { return 0; }

int SetPageMode(ES_Sink* s, int32_t flag, const DCP_PageRecord*) {
  return ES_FormatterSetPageMode(Self(s), flag);
}

int EndPageMode(ES_Sink* s, int32_t reserved) {
  return ES_FormatterEndPageMode(Self(s), reserved);
}

// Mode 255 gets the 32-byte header, other modes the 16-byte short form. A pixel type the short
// form cannot express means no header at all, which counts as success.
int WriteHeader(ES_EdgeSinkALLA* f, bool direct) {
  uint8_t buf[ES_PAGE_FILE_HEADER_SIZE];
  size_t n;
  if (f->tagMode == ES_PAGE_FILE_TAG_MODE) {
    ES_ALLAPageFileHeader h{ES_PAGE_FILE_MAGIC, f->width, f->height,
                            {f->pageValues[0], f->pageValues[1], f->pageValues[2],
                             f->pageValues[3]},
                            f->tagMode};
    ES_ALLAPageFileHeaderWrite(h, buf);
    n = sizeof buf;
  } else {
    n = ES_ALLAShortHeaderWrite(f->pageValues[0], f->tagMode, f->width, f->height, buf);
    if (n == 0) return 0;
  }
  const int32_t r = direct ? f->writer->ops.WriteDirect(f->writer, buf, int32_t(n))
                           : f->writer->ops.Write(f->writer, buf, int32_t(n));
  // The writer must take the whole header; a partial count is a failure like a negative one.
  return r == int32_t(n) ? 0 : -1;
}

int StartPage(ES_Sink* s, void* area, size_t areaSize, int32_t width, int32_t height,
              const int32_t* colour, int32_t*, int32_t* outputPair, int32_t*) {
  ES_EdgeSinkALLA* f = Self(s);
  if (colour != nullptr) std::memcpy(f->colour, colour, sizeof f->colour);
  ++f->pages;
  f->width = width;
  f->height = height;
  // Without a selected mode there are no values to describe the page, so it is refused before the
  // writer is opened.
  if (f->selected == ES_NO_PAGE_MODE || f->values == nullptr) {
    ES_LogFatal(f->pool, ES_EDGESINK_ALLA_SOURCE, 418);
    return -1;
  }
  // The page keeps its own copy, as the header may be written as late as EndPage and must describe
  // the mode the page started with.
  std::memcpy(f->pageValues, f->values, sizeof f->pageValues);
  // The second value is the channel count: 1000 pixels of 4 channels make 4000 bytes.
  f->bytesPerLine = width * f->pageValues[1];
  const int32_t handle = outputPair != nullptr ? outputPair[0] : -1;
  // The writer has to be open before the codec starts and before the header below is written.
  int r = f->writer->ops.Open(f->writer, area, areaSize, ES_WRITER_WRITE, handle);
  if (r != 0) return r;
  r = f->codec->ops.StartPage(f->codec, width, height, f->colour);
  if (r != 0) return r;
  if (f->spec.codecId == ES_CODEC_ALLA) return WriteHeader(f, false);
  return 0;
}

int EndPage(ES_Sink* s) {
  ES_EdgeSinkALLA* f = Self(s);
  // A negative answer is an error and is passed up; otherwise it is the byte count that is logged.
  const int n = f->codec->ops.EndPage(f->codec);
  if (n < 0) return n;
  // StartPage has already counted this page, so one less gives its zero-based number.
  ES_LogMessage(f->pool, "Page(%d), ALLA, %d byte\n", f->pages - 1, n);
  if (f->spec.codecId == ES_CODEC_SQ21 && WriteHeader(f, true) != 0) return -1;
  return f->writer->ops.Close(f->writer);
}

ES_SpanLine* GetLine(ES_Sink* s) {
  ES_EdgeSinkALLA* f = Self(s);
  return f->codec->ops.GetLine(f->codec);
}

// The ALLA encoder's positive codes (record cannot be coded, output
// refused) are failures; the Square21 encoder answers a line's byte count,
// and only its negative answers are.
int PutLine(ES_Sink* s, ES_SpanLine* line) {
  ES_EdgeSinkALLA* f = Self(s);
  const int r = f->codec->ops.PutLine(f->codec, line);
  if (f->spec.codecId == ES_CODEC_SQ21) return r < 0 ? 1 : 0;
  return r != 0 ? 1 : 0;
}

int Destroy(ES_Sink* s) {
  ES_EdgeSinkALLA* f = Self(s);
  // The codec goes before the writer it was given. The result tells which one refused: 1 for the
  // codec, 2 for the writer. The sink's own memory is released last, since the pool and both
  // pointers are read from it.
  if (f->codec->ops.Destroy(f->codec) != 0) return 1;
  if (f->writer->ops.Destroy(f->writer) != 0) return 2;
  ES_Sys_Free(f->pool, f);
  return 0;
}

}  // namespace

int32_t ES_EdgeSinkALLACheckSpec(const ES_SinkSpec* spec, ES_Sys* pool) {
  // Holds the point of the first check that fails, 0 while none has; later checks are not
  // evaluated. The format checks come last and limit the pixel type of both sets to 0 to 4, the
  // range the short header can express.
  int point = 0;
  if (spec->codecId != ES_CODEC_ALLA && spec->codecId != ES_CODEC_SQ21) point = 320;
  else if (spec->setA.depth != 8) point = 325;
  else if (spec->setB.depth != 8) point = 329;
  else if (!TagModeKnown(spec->setA.tagWord)) point = 335;
  else if (!TagModeKnown(spec->setB.tagWord)) point = 341;
  else if (spec->setB.format[0] < 0 || spec->setB.format[0] > 4) point = 350;
  else if (spec->setA.format[0] < 0 || spec->setA.format[0] > 4) point = 358;
  if (point == 0) return 1;
  // Without a pool the check is silent and only the result tells.
  if (pool != nullptr) ES_LogFatal(pool, ES_EDGESINK_ALLA_SOURCE, point);
  return 0;
}

// Refills the codec's and the writer's tables along with the sink's, so both must exist and spec
// and writerType must be set; creation therefore calls it last.
void ES_EdgeSinkALLAInitOps(ES_EdgeSinkALLA* f) {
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
  ES_CodecInitOps(f->codec, &f->spec);
  ES_WriterInitOps(f->writer, f->writerType);
}

ES_EdgeSinkALLA* ES_EdgeSinkALLACreate(const ES_SinkSpec* spec, ES_LineStore* store,
                                       int32_t sinkKind, ES_OutputCallback output, int32_t,
                                       int32_t, ES_Sys* pool) {
  if (spec == nullptr || store == nullptr) return nullptr;
  auto* f = static_cast<ES_EdgeSinkALLA*>(ES_Sys_Alloc(pool, sizeof(ES_EdgeSinkALLA)));
  if (f == nullptr) return nullptr;
  if (!ES_EdgeSinkALLACheckSpec(spec, pool)) {
    ES_LogFatal(pool, ES_EDGESINK_ALLA_SOURCE, 172);
    ES_Sys_Free(pool, f);
    return nullptr;
  }
  *f = ES_EdgeSinkALLA{};
  f->pool = pool;
  f->store = store;
  f->spec = *spec;
  // Makes StartPage refuse until a page mode has been set.
  f->selected = ES_NO_PAGE_MODE;
  const ES_BufferNeeds* codecNeeds = ES_CodecGetNeeds(spec->codecId);
  const int32_t factor = ES_CodecOutputFactor(spec->codecId);
  if (codecNeeds == nullptr || factor < 1) {
    ES_Sys_Free(pool, f);
    return nullptr;
  }
  // Bytes for the writer's buffer, multiplied as size_t so that the product is not formed in 32
  // bits. A factor of 2, 8 span lines, a width of 5000 and 4 bytes per pixel would give 320000.
  const size_t size = size_t(factor) * size_t(codecNeeds->spanLines) *
                      size_t(store->widenedWidth) * size_t(store->bytesPerPixel);
  f->writerType = sinkKind == 0 ? ES_WRITER_FILE
                  : spec->codecId == ES_CODEC_SQ21 ? ES_WRITER_TEMP
                                                   : ES_WRITER_SPOOL;
  f->writer = ES_WriterCreate(f->writerType, size, store->bytesPerPixel, output, pool);
  if (f->writer == nullptr) {
    ES_Sys_Free(pool, f);
    return nullptr;
  }
  f->codec = MakeCodec(*spec, store, f->writer, pool);
  if (f->codec == nullptr) {
    // The sink's table is not filled yet, so the writer is undone by hand here instead of through
    // Destroy.
    f->writer->ops.Destroy(f->writer);
    ES_Sys_Free(pool, f);
    return nullptr;
  }
  ES_EdgeSinkALLAInitOps(f);
  return f;
}

// The needs are added to what the record already holds. Without a decoder table the record stays
// as it is, and the result is still 0.
int32_t ES_EdgeSinkALLAGetNeeds(const ES_SinkSpec*, ES_BufferNeeds* needs) {
  // A stored page is read back through the page-file decoder, whatever
  // codec wrote it.
  if (const ES_BufferNeeds* decoder = ES_DecoderGetNeeds(ES_CODEC_ALLA))
    ES_AddNeeds(*needs, *decoder);
  return 0;
}
