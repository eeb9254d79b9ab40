// BONTEVA formatter.
#include "Library/Decomposer/EdgeSink/Formatter/ES_EdgeSinkBONTEVA.h"

#include <cstring>

#include "Library/Decomposer/EdgeSink/Codec/ES_SpanCodec.h"
#include "Library/Decomposer/EdgeSink/Factory/ES_SinkFactory.h"
#include "rast/sys/ES_Sys.h"

namespace {

// Writes a print job as a sequence of small binary records with the codec's line data between
// them. The sink assembles each record in its own buffer and Send passes it to the writer, which
// the codec shares, so the order of the calls is the order of the bytes in the job. The first page
// start also emits the job header, page end checks the line count before closing the page, and job
// end closes a job that had pages. Lines are taken from the codec and go back to it, so the sink
// itself never touches pixel data.
ES_EdgeSinkBONTEVA* Self(ES_Sink* s) { return reinterpret_cast<ES_EdgeSinkBONTEVA*>(s); }

// The PJL texts, as the printf formats of the language give them ("%%"
// printed as "%").
constexpr const char* kHeader400 =
    "\033%-12345X@PJL COMMENT DNAME=Dummy\n@PJL SET MEDIATYPE=PLAIN\n"
    "@PJL SET PRINTQUALITY=NORMAL\n@PJL ENTER LANGUAGE=BONTEVA\nB";
constexpr const char* kHeaderOther =
    "\033%-12345X@PJL COMMENT DNAME=Dummy\n@PJL SET MEDIATYPE=PLAIN\n"
    "@PJL SET PRINTQUALITY=BEST\n@PJL ENTER LANGUAGE=BONTEVA\nB";
// Text copies bytes without any printf formatting, so the single percent sign goes out as it
// stands.
constexpr const char* kExit = "\033%-12345X";

// Drops bytes beyond the buffer instead of overrunning it. The records built here are far shorter
// than 4096 bytes, but a much longer PJL text would be cut without an error.
void Byte(ES_EdgeSinkBONTEVA* f, uint8_t b) {
  if (f->cursor < ES_BONTEVA_RECORD_BUFFER) f->record[f->cursor++] = b;
}
// The language takes the high byte first: 800 (0x0320) goes out as 03 20.
void Big16(ES_EdgeSinkBONTEVA* f, uint32_t v) {
  Byte(f, uint8_t(v >> 8));
  Byte(f, uint8_t(v));
}
void Big32(ES_EdgeSinkBONTEVA* f, uint32_t v) {
  Big16(f, v >> 16);
  Big16(f, v);
}
void Text(ES_EdgeSinkBONTEVA* f, const char* text) {
  for (; *text != '\0'; ++text) Byte(f, uint8_t(*text));
}

// Sends the assembled record and flushes; a short write is a failure here,
// since a record that did not all leave would corrupt the job.
int Send(ES_EdgeSinkBONTEVA* f) {
  const int32_t n = f->cursor;
  // Emptied before the write, so a record that fails is not sent again in front of the next one.
  f->cursor = 0;
  if (f->writer->ops.Write(f->writer, f->record, n) != n) return -1;
  f->bytesSent += n;
  return f->writer->ops.Flush(f->writer) != 0 ? -1 : 0;
}

int StartJob(ES_Sink* s, int32_t*, int32_t) {
  Self(s)->pages = 0;
  Self(s)->bytesSent = 0;
  return 0;
}

// A job without pages never sent its header, so it gets no end record either and leaves the output
// empty.
int EndJob(ES_Sink* s, int32_t) {
  ES_EdgeSinkBONTEVA* f = Self(s);
  if (f->pages == 0) return 0;
  f->cursor = 0;
  Byte(f, '1');
  Byte(f, 0);
  Text(f, kExit);
  return Send(f) != 0 ? 1 : 0;
}

int Nothing(ES_Sink*, int32_t, const DCP_PageRecord*) { return 0; }
int EndPageMode(ES_Sink*, int32_t) { return 0; }

void JobHeader(ES_EdgeSinkBONTEVA* f) {
  Text(f, f->resolutionX == 400 ? kHeader400 : kHeaderOther);
  // Any resolution other than 400 is declared as 800, in step with the choice of PJL text above.
  const uint32_t dpi = f->resolutionX == 400 ? 400 : 800;
  Byte(f, '0');
  Byte(f, 0x02);
  Byte(f, 0x00);
  Big16(f, dpi);
  Byte(f, 0x01);
  Big16(f, dpi);
}

// Each value follows its own tag byte. The 0x0F after '@' matches the fifteen tags 0x00 to 0x0D
// and 0x80, just as the job record has 0x02 before two tags and the end records have 0, so adding
// or removing a field means changing that byte too.
void PageHeader(ES_EdgeSinkBONTEVA* f) {
  Byte(f, '@');
  Byte(f, 0x0F);
  Byte(f, 0x00), Big32(f, uint32_t(f->width));
  Byte(f, 0x01), Big32(f, uint32_t(f->height));
  Byte(f, 0x02), Byte(f, 0x02);
  // 1 for a page wider than it is high; a square page counts as 0.
  Byte(f, 0x03), Byte(f, f->width > f->height ? 1 : 0);
  Byte(f, 0x04), Byte(f, 0x00);
  Byte(f, 0x05), Byte(f, 0x02);
  Byte(f, 0x06), Byte(f, 0x00);
  Byte(f, 0x07), Byte(f, 0x10);
  Byte(f, 0x08), Big32(f, 2100);
  Byte(f, 0x09), Big32(f, 2970);
  for (uint8_t id = 0x0A; id <= 0x0D; ++id) Byte(f, id), Big32(f, 30);
  Byte(f, 0x80), Big16(f, 1);
}

int StartPage(ES_Sink* s, void* area, size_t areaSize, int32_t width, int32_t height,
              const int32_t* colour, int32_t*, int32_t* outputPair, int32_t*) {
  ES_EdgeSinkBONTEVA* f = Self(s);
  // A null colour record keeps the one from the page before.
  if (colour != nullptr) std::memcpy(f->colour, colour, sizeof f->colour);
  ++f->pages;
  f->cursor = 0;
  f->width = width;
  f->height = height;
  f->lines = 0;
  const int32_t type = f->colour[ES_FMT_TYPE];
  if (type != ES_COLOR_RGB && type != ES_COLOR_RGB2) {
    ES_LogFatal(f->pool, ES_EDGESINK_BONTEVA_SOURCE, 326);
    return -1;
  }
  // The codec is told three bytes per pixel, which is why types other than the two RGB ones were
  // turned away above.
  f->codecRecord[0] = type;
  f->codecRecord[1] = 3;
  f->codecRecord[2] = 0;
  f->codecRecord[3] = 0;
  f->bytesPerLine = 3 * width;
  ES_MakeChannelMap(f->colour, f->codecRecord, f->channelMap);
  // Without an output pair the writer is opened with handle -1.
  const int32_t handle = outputPair != nullptr ? outputPair[0] : -1;
  int r = f->writer->ops.Open(f->writer, area, areaSize, ES_WRITER_WRITE, uint32_t(handle));
  if (r != 0) return r;
  // Writer and codec are both started before a record is sent, so a refusal by either leaves this
  // page's records out of the job.
  r = f->codec->ops.StartPage(f->codec, width, height, f->codecRecord);
  if (r != 0) return r;
  // The job header waits for the first page because the writer is opened at page start. It has to
  // leave before the page record.
  if (f->pages == 1) {
    JobHeader(f);
    if (Send(f) != 0) return -1;
  }
  // Sent before the caller gets its first line, so that the codec's line records land behind it.
  PageHeader(f);
  return Send(f);
}

ES_SpanLine* GetLine(ES_Sink* s) { return Self(s)->codec->ops.GetLine(Self(s)->codec); }

int PutLine(ES_Sink* s, ES_SpanLine* line) {
  ES_EdgeSinkBONTEVA* f = Self(s);
  const int r = f->codec->ops.PutLine(f->codec, line);
  ++f->lines;
  return r;
}

int EndPage(ES_Sink* s) {
  ES_EdgeSinkBONTEVA* f = Self(s);
  // The codec finishes first, so anything it still writes comes ahead of the page-end record.
  const int r = f->codec->ops.EndPage(f->codec);
  if (r != 0) return r;
  // The page record has already announced the height, so a page with fewer or more lines fails and
  // gets no end record.
  if (f->lines != f->height) return -1;
  f->cursor = 0;
  Byte(f, 'A');
  Byte(f, 0x00);
  return Send(f);
}

int Destroy(ES_Sink* s) {
  ES_EdgeSinkBONTEVA* f = Self(s);
  // The codec was created on this writer and is taken down before it.
  if (f->codec->ops.Destroy(f->codec) != 0) return 1;
  if (f->writer->ops.Destroy(f->writer) != 0) return 2;
  ES_Sys_Free(f->pool, f);
  return 0;
}

}  // namespace

// Needs spec, codec and writer in place, since it also sets the operation tables of the codec and
// the writer.
void ES_EdgeSinkBONTEVAInitOps(ES_EdgeSinkBONTEVA* f) {
  ES_SinkOps& ops = f->base.ops;
  ops.StartJob = StartJob;
  ops.EndJob = EndJob;
  ops.SetPageMode = Nothing;
  ops.EndPageMode = EndPageMode;
  ops.StartPage = StartPage;
  ops.EndPage = EndPage;
  ops.GetLine = GetLine;
  ops.PutLine = PutLine;
  ops.Destroy = Destroy;
  if (f->spec.codecId == ES_CODEC_SPAN) ES_SpanCodecInitOps(f->codec);
  ES_WriterInitOps(f->writer, ES_WRITER_SPOOL);
}

ES_EdgeSinkBONTEVA* ES_EdgeSinkBONTEVACreate(const ES_SinkSpec* spec, ES_LineStore* store,
                                             int32_t, ES_OutputCallback output,
                                             int32_t resolutionX, int32_t resolutionY,
                                             ES_Sys* pool) {
  if (spec == nullptr || store == nullptr) return nullptr;
  auto* f = static_cast<ES_EdgeSinkBONTEVA*>(ES_Sys_Alloc(pool, sizeof(ES_EdgeSinkBONTEVA)));
  if (f == nullptr) return nullptr;
  std::memset(static_cast<void*>(f), 0, sizeof *f);
  f->spec = *spec;
  f->pool = pool;
  f->store = store;
  f->resolutionX = resolutionX;
  f->resolutionY = resolutionY;
  // Room for the codec's line buffers at the widened width, with a count of 0 or less taken as one
  // line so that the size doesn't collapse to zero.
  const size_t size = size_t(ES_CodecLineBuffers(spec) > 0 ? ES_CodecLineBuffers(spec) : 1) *
                      size_t(store->widenedWidth) * size_t(store->bytesPerPixel);
  f->writer = ES_WriterCreate(ES_WRITER_SPOOL, size, store->bytesPerPixel, output, pool);
  if (f->writer == nullptr) {
    ES_Sys_Free(pool, f);
    return nullptr;
  }
  f->codec = ES_SpanCodecCreate(store, f->writer, nullptr, pool);
  if (f->codec == nullptr) {
    // From here on the writer exists and has to be destroyed along with the struct.
    f->writer->ops.Destroy(f->writer);
    ES_Sys_Free(pool, f);
    return nullptr;
  }
  ES_EdgeSinkBONTEVAInitOps(f);
  return f;
}
