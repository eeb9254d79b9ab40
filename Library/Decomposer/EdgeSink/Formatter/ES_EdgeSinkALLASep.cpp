// ALLA-Sep formatter.
#include "Library/Decomposer/EdgeSink/Formatter/ES_EdgeSinkALLASep.h"

#include <cstring>

#include "Library/Decomposer/EdgeSink/Codec/ALLA/ES_ALLAEncoder.h"
#include "Library/Decomposer/EdgeSink/ES_PaperSize.h"
#include "Library/Decomposer/EdgeSink/Factory/ES_SinkFactory.h"
#include "rast/sys/ES_Sys.h"

namespace {

// Stores a page as four separately coded planes, using one ALLA encoder in per-plane mode and a
// multi writer with an inner writer for each plane. SetPageMode chooses the depth, tags and format
// that StartPage needs, and lines go unchanged to the encoder. The header carries each plane's
// size, so it can only be built in EndPage, after the encoder has finished and before the writer
// is closed. The sink owns both encoder and writer.
ES_EdgeSinkALLASep* Self(ES_Sink* s) { return reinterpret_cast<ES_EdgeSinkALLASep*>(s); }

constexpr int32_t kPlanes = 4;

void Big32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v >> 24);
  p[1] = uint8_t(v >> 16);
  p[2] = uint8_t(v >> 8);
  p[3] = uint8_t(v);
}

int StartJob(ES_Sink* s, int32_t*, int32_t) {
  Self(s)->pages = 0;
  Self(s)->jobCounter = 0;
  return 0;
}

int EndJob(ES_Sink*, int32_t) { return 0; }

int SetPageMode(ES_Sink* s, int32_t flag, const DCP_PageRecord*) {
  ES_EdgeSinkALLASep* f = Self(s);
  // Any non-zero flag selects set A, zero selects set B.
  const ES_PageModeSet& set = flag ? f->spec.setA : f->spec.setB;
  f->selected = flag;
  f->depth = set.depth;
  f->tagMode = set.tagWord & 0xFF;
  // The top byte is the tag order and the low byte the mode: 0x80000002 gives order 128 and mode
  // 2. The unsigned shift keeps a set top bit from turning the order negative.
  f->tagOrder = int32_t(uint32_t(set.tagWord) >> 24);
  f->format = set.format;
  // The encoder has to follow the same switch, so its answer becomes the result.
  return f->codec->ops.SetPageMode(f->codec, flag, nullptr);
}

int EndPageMode(ES_Sink* s, int32_t reserved) {
  ES_EdgeSinkALLASep* f = Self(s);
  // A null format marks that no mode is active; StartPage refuses pages until the next
  // SetPageMode.
  f->format = nullptr;
  f->depth = ES_NO_PAGE_MODE;
  return f->codec->ops.EndPageMode(f->codec, reserved);
}

int StartPage(ES_Sink* s, void* area, size_t areaSize, int32_t width, int32_t height,
              const int32_t* colour, int32_t*, int32_t* outputPair, int32_t*) {
  ES_EdgeSinkALLASep* f = Self(s);
  if (colour != nullptr) std::memcpy(f->colour, colour, sizeof f->colour);
  f->width = width;
  f->height = height;
  ++f->pages;
  if (f->format == nullptr) {
    ES_LogFatal(f->pool, ES_EDGESINK_ALLASEP_SOURCE, 347);
    return -1;
  }
  // Copied so that the page no longer depends on the format pointer, which EndPageMode clears.
  std::memcpy(f->pageFormat, f->format, sizeof f->pageFormat);
  f->bytesPerLine = width * f->pageFormat[ES_FMT_CHANNELS];
  f->spare = 0;
  // Without an output pair, -1 is passed as the handle.
  const int32_t handle = outputPair != nullptr ? outputPair[0] : -1;
  const int r = f->writer->ops.Open(f->writer, area, areaSize, ES_WRITER_WRITE, uint32_t(handle));
  if (r != 0) return r;
  return f->codec->ops.StartPage(f->codec, width, height, f->colour);
}

int EndPage(ES_Sink* s) {
  ES_EdgeSinkALLASep* f = Self(s);
  if (f->codec->ops.EndPage(f->codec) < 0) return -1;
  int32_t counts[4];
  // Asked for only after the encoder's EndPage, so that the counts cover the whole page. They
  // serve the log line; the sizes in the header come from the writers.
  ES_ALLAEncoderGetByteCounts(reinterpret_cast<ES_ALLAEncoder*>(f->codec), counts);
  ES_LogMessage(f->pool, "Page(%d), ALLA-Sep, %d, %d, %d, %d byte\n", f->pages - 1, counts[0],
                counts[1], counts[2], counts[3]);
  // Nine big-endian words are filled: paper code, width, height, a constant 1, a word for the tag
  // mode, then the four plane sizes at offsets 20, 24, 28 and 32.
  uint8_t h[ES_ALLASEP_HEADER_SIZE];
  Big32(h, ES_PaperSizeCode(f->resolutionX, f->resolutionY, f->width, f->height));
  Big32(h + 4, uint32_t(f->width));
  Big32(h + 8, uint32_t(f->height));
  Big32(h + 12, 1);
  // Tag mode 0 is stored as 3, other modes as 0.
  Big32(h + 16, f->tagMode == 0 ? 3 : 0);
  for (int32_t i = 0; i < kPlanes; ++i) {
    ES_Writer* inner = ES_MultiWriterInner(f->writer, i);
    const int64_t size = inner != nullptr ? inner->ops.Query(inner, ES_QUERY_OFFSET) : -1;
    // A plane without an inner writer yields -1 and fails the page, as does a size above
    // INT32_MAX, so a size is never cut down to fit its word.
    if (size < 0 || size > INT32_MAX) return -1;
    Big32(h + 20 + 4 * i, uint32_t(size));
  }
  if (f->writer->ops.WriteDirect(f->writer, h, sizeof h) != int32_t(sizeof h)) return -1;
  return f->writer->ops.Close(f->writer);
}

ES_SpanLine* GetLine(ES_Sink* s) { return Self(s)->codec->ops.GetLine(Self(s)->codec); }

// The encoder's code is passed up unchanged, whereas the plain ALLA sink reduces it to 0 or 1.
int PutLine(ES_Sink* s, ES_SpanLine* line) {
  ES_EdgeSinkALLASep* f = Self(s);
  return f->codec->ops.PutLine(f->codec, line);
}

// The encoder goes before the writer it was given; 1 or 2 tells which of them refused, and the
// sink is freed only when both have gone.
int Destroy(ES_Sink* s) {
  ES_EdgeSinkALLASep* f = Self(s);
  if (f->codec->ops.Destroy(f->codec) != 0) return 1;
  if (f->writer->ops.Destroy(f->writer) != 0) return 2;
  ES_Sys_Free(f->pool, f);
  return 0;
}

}  // namespace

int32_t ES_EdgeSinkALLASepCheckSpec(const ES_SinkSpec* spec, ES_Sys* pool) {
  // The first failed check sets the point to be logged; 0 means accepted. A set B with depth 8,
  // tag mode 2 and KCMY format passes, while tag mode 255 is refused.
  int point = 0;
  const int32_t tag = spec->setB.tagWord & 0xFF;
  if (spec->codecId != ES_CODEC_ALLA) point = 276;
  else if (spec->setB.depth != 8) point = 281;
  else if (tag != 0 && tag != 2) point = 285;
  else if (spec->setB.format[0] != ES_COLOR_KCMY) point = 289;
  if (point == 0) return 1;
  ES_LogFatal(pool, ES_EDGESINK_ALLASEP_SOURCE, point);
  return 0;
}

void ES_EdgeSinkALLASepInitOps(ES_EdgeSinkALLASep* f) {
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
  // EndPage casts the codec to the ALLA encoder, so this codec id is the only one whose table is
  // filled.
  if (f->spec.codecId == ES_CODEC_ALLA) ES_ALLAEncoderInitOps(reinterpret_cast<ES_ALLAEncoder*>(f->codec));
  else ES_LogFatal(f->pool, ES_EDGESINK_ALLASEP_SOURCE, 240);
  ES_WriterInitOps(f->writer, ES_WRITER_MULTI);
}

ES_EdgeSinkALLASep* ES_EdgeSinkALLASepCreate(const ES_SinkSpec* spec, ES_LineStore* store,
                                             int32_t, ES_OutputCallback output,
                                             int32_t resolutionX, int32_t resolutionY,
                                             ES_Sys* pool) {
  if (spec == nullptr || store == nullptr) return nullptr;
  auto* f = static_cast<ES_EdgeSinkALLASep*>(ES_Sys_Alloc(pool, sizeof(ES_EdgeSinkALLASep)));
  if (f == nullptr) return nullptr;
  if (!ES_EdgeSinkALLASepCheckSpec(spec, pool)) {
    ES_LogFatal(pool, ES_EDGESINK_ALLASEP_SOURCE, 144);
    ES_Sys_Free(pool, f);
    return nullptr;
  }
  // The zeroed format pointer makes StartPage refuse until a page mode is set.
  std::memset(static_cast<void*>(f), 0, sizeof *f);
  f->spec = *spec;
  f->pool = pool;
  // Buffer size in bytes: output factor times line buffers times the bytes of one stored row,
  // multiplied as size_t.
  const size_t size = size_t(ES_CodecOutputFactor(ES_CODEC_ALLA)) *
                      size_t(ES_CodecLineBuffers(spec)) * size_t(store->bytesPerPixel) *
                      size_t(store->stride);
  f->writer = ES_WriterCreate(ES_WRITER_MULTI, size, store->bytesPerPixel, output, pool);
  if (f->writer == nullptr) {
    ES_Sys_Free(pool, f);
    return nullptr;
  }
  // Asks for one stream per plane, matching the four inner writers whose sizes EndPage reads.
  constexpr int32_t kPerPlane = 1;
  constexpr int32_t kSpanInput = 1;
  f->codec = ES_CodecCreate(ES_CODEC_ALLA, kPerPlane, kSpanInput, spec->setA.depth,
                            spec->setA.tagWord, spec->setA.format, spec->setB.depth,
                            spec->setB.tagWord, spec->setB.format, store, f->writer, nullptr, pool);
  if (f->codec == nullptr) {
    // Only the writer exists besides the sink at this point, so it is destroyed directly.
    f->writer->ops.Destroy(f->writer);
    ES_Sys_Free(pool, f);
    return nullptr;
  }
  f->store = store;
  f->resolutionX = resolutionX;
  f->resolutionY = resolutionY;
  f->selected = ES_NO_PAGE_MODE;
  f->depth = ES_NO_PAGE_MODE;
  // Comes last because it reads the spec and fills the tables of the codec and writer made above.
  ES_EdgeSinkALLASepInitOps(f);
  return f;
}
