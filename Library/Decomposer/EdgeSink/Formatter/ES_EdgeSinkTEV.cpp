// TEV formatter.
#include "Library/Decomposer/EdgeSink/Formatter/ES_EdgeSinkTEV.h"

#include <cstring>

#include "Library/Decomposer/EdgeSink/Codec/ALLA/ES_ALLAEncoder.h"
#include "Library/Decomposer/EdgeSink/Codec/ES_NullEncoder.h"
#include "Library/Decomposer/EdgeSink/ES_PaperSize.h"
#include "Library/Decomposer/EdgeSink/Factory/ES_SinkFactory.h"
#include "rast/sys/ES_Sys.h"

namespace {

// Turns a job into a text header followed by binary records and encoded lines. Record bytes
// collect in a fixed buffer inside the sink, while the codec's output goes to a deferred writer.
// StartPage opens the writer, starts the codec and fills the buffer; PutLine feeds the codec;
// EndPage learns the encoded size, completes the buffer and sends it ahead of the held lines. A
// page mode has to be selected before StartPage, because the mode supplies the pixel format. The
// page count decides whether the job header and the job's closing bytes are written.
ES_EdgeSinkTEV* Self(ES_Sink* s) { return reinterpret_cast<ES_EdgeSinkTEV*>(s); }

constexpr const char* kHeadLines[] = {"%-12345X@JOMO=PRINTER", "@OUTR=MAINTRAY", "@CLLT=ON",
                                      "@JOOF=OFF", "@DSPR=SIMPLEX", "@TRCH=ON", "@OHPI=OFF"};
constexpr const char* kJobLines[] = {"@CLRM=AUTO", "@DEPT=8",   "@TOSA=OFF", "@IMEN=ON",
                                     "@CPPM=WORD", "@TCPR=2",   "@GCPR=2",   "@ICPR=3",
                                     "@TSCR=4",    "@GSCR=4",   "@ISCR=4",   "@TGRT=OFF",
                                     "@IREC=OFF",  "@TRAP=OFF", "@JOCO=1",   "@STPL=OFF"};

// Bytes beyond the buffer are dropped, so the cursor never passes ES_TEV_RECORD_BUFFER and EndPage
// can use it directly as the length to write.
void Byte(ES_EdgeSinkTEV* f, uint8_t b) {
  if (f->cursor < ES_TEV_RECORD_BUFFER) f->record[f->cursor++] = b;
}
void Bytes(ES_EdgeSinkTEV* f, const char* text) {
  for (; *text != '\0'; ++text) Byte(f, uint8_t(*text));
}
void Line(ES_EdgeSinkTEV* f, const char* text) {
  Bytes(f, text);
  Byte(f, '\n');
}
// High byte first, whatever the host's byte order. Bits above the low 16 are cut off, which Big32
// relies on: 0x12345678 goes out as 12 34 from the shifted half, then 56 78 from the unshifted
// value.
void Big16(ES_EdgeSinkTEV* f, uint32_t v) {
  Byte(f, uint8_t(v >> 8));
  Byte(f, uint8_t(v));
}
void Big32(ES_EdgeSinkTEV* f, uint32_t v) {
  Big16(f, v >> 16);
  Big16(f, v);
}
// The bit pattern is copied with memcpy because reading a float through an integer pointer would
// break the aliasing rules. 1.0f leaves as 3F 80 00 00.
void Float(ES_EdgeSinkTEV* f, float v) {
  uint32_t u;
  std::memcpy(&u, &v, 4);
  Big32(f, u);
}

// Rewrites a set's pixel format from its colour type; false for a type the
// records cannot describe (left as copied).
bool RewriteFormat(int32_t* format) {
  // Element 0, the type, is kept and the other three are overwritten. Element 1 becomes the
  // channel count: 1 for gray, 3 for both RGB types, 4 for KCMY.
  switch (format[ES_FMT_TYPE]) {
    case ES_COLOR_GRAY: format[1] = 1, format[2] = 0, format[3] = 0; return true;
    case ES_COLOR_RGB:
    case ES_COLOR_RGB2: format[1] = 3, format[2] = 0, format[3] = 1; return true;
    case ES_COLOR_KCMY: format[1] = 4, format[2] = 0, format[3] = 2; return true;
    default: return false;
  }
}

bool Describable(int32_t type) {
  return type == ES_COLOR_GRAY || type == ES_COLOR_RGB || type == ES_COLOR_RGB2 ||
         type == ES_COLOR_KCMY;
}

// Resetting the count makes the next StartPage treat its page as the first one and write the job
// header again.
int StartJob(ES_Sink* s, int32_t*, int32_t) {
  Self(s)->pages = 0;
  return 0;
}

int EndJob(ES_Sink* s, int32_t) {
  ES_EdgeSinkTEV* f = Self(s);
  // Without a page no job header was put into the records, so an empty job produces no closing
  // bytes either.
  if (f->pages == 0) return 0;
  const uint8_t end[2] = {'E', 'B'};
  return f->writer->ops.WriteDirect(f->writer, end, 2) == 2 ? 0 : 1;
}

// A nonzero flag selects set A, zero selects set B. The format kept here is the rewritten one in
// the sink's own spec, and StartPage refuses to run while it is null.
int SetPageMode(ES_Sink* s, int32_t flag, const DCP_PageRecord*) {
  ES_EdgeSinkTEV* f = Self(s);
  const ES_PageModeSet& set = flag ? f->spec.setA : f->spec.setB;
  f->selected = flag;
  f->depth = set.depth;
  f->format = set.format;
  return f->codec->ops.SetPageMode(f->codec, flag, nullptr);
}

int EndPageMode(ES_Sink* s, int32_t reserved) {
  ES_EdgeSinkTEV* f = Self(s);
  f->selected = ES_NO_PAGE_MODE;
  f->format = nullptr;
  return f->codec->ops.EndPageMode(f->codec, reserved);
}

// Written into the record buffer on the first page, so the author text must be set before that
// page starts. The escape byte has to stand directly in front of "%-12345X", the first of the head
// lines.
void JobHeader(ES_EdgeSinkTEV* f) {
  Byte(f, 0x1B);
  for (const char* l : kHeadLines) Line(f, l);
  if (f->resolutionX != 600 && f->resolutionX != 1200) return;
  Line(f, f->resolutionX == 600 ? "@RESO=600" : "@RESO=1200");
  for (const char* l : kJobLines) Line(f, l);
  Bytes(f, "@JOAU=");
  Line(f, f->author);
  Line(f, "@PL>TEV");
  Line(f, "%QZTEV-1.6.1%");
  Line(f, "%WINNT-5.0,TEVDRV-1701.0%");
}

// Gray gives 1 and the RGB and KCMY types give 2. The value 3 is a fallback for types that
// ES_EdgeSinkTEVCheckSpec refuses.
int ColourCode(int32_t type) {
  if (type == ES_COLOR_GRAY) return 1;
  return type == ES_COLOR_RGB || type == ES_COLOR_RGB2 || type == ES_COLOR_KCMY ? 2 : 3;
}

int StartPage(ES_Sink* s, void* area, size_t areaSize, int32_t width, int32_t height,
              const int32_t* colour, int32_t*, int32_t* outputPair, int32_t*) {
  ES_EdgeSinkTEV* f = Self(s);
  if (f->format == nullptr) {
    ES_LogFatal(f->pool, ES_EDGESINK_TEV_SOURCE, 516);
    return -1;
  }
  // A null colour keeps the description of the previous page.
  if (colour != nullptr) std::memcpy(f->colour, colour, sizeof f->colour);
  f->width = width;
  f->height = height;
  f->lines = 0;
  f->cursor = 0;
  if (outputPair != nullptr) outputPair[1] = -1;
  ++f->pages;
  // EndPage and PutLine work from this copy, so they do not depend on the pointer that EndPageMode
  // clears. The channel map below needs both the page's colour and this copy, hence the order.
  std::memcpy(f->pageFormat, f->format, sizeof f->pageFormat);
  f->bytesPerLine = f->pageFormat[ES_FMT_CHANNELS] * width;
  ES_MakeChannelMap(f->colour, f->pageFormat, f->channelMap);
  const int32_t handle = outputPair != nullptr ? outputPair[0] : -1;
  // The codec was created with this writer, so the writer is opened before the codec starts its
  // page.
  int r = f->writer->ops.Open(f->writer, area, areaSize, ES_WRITER_WRITE, uint32_t(handle));
  if (r != 0) return r;
  r = f->codec->ops.StartPage(f->codec, width, height, f->colour);
  if (r != 0) return r;
  if (f->pages == 1) {
    JobHeader(f);
    Byte(f, 'E'), Byte(f, 'A'), Byte(f, 0x91);
  }
  Byte(f, 'E'), Byte(f, 'c');
  Byte(f, uint8_t(ColourCode(f->pageFormat[ES_FMT_TYPE])));
  Byte(f, 0);
  Byte(f, ES_PaperSizeCode(f->resolutionX, f->resolutionY, width, height));
  Byte(f, 'A'), Byte(f, 'a');
  // Six numbers that scale pixels to 1/72 inch and turn the vertical axis over. At 600 dpi and a
  // height of 6600 the scales are 0.12 and -0.12 and the last number is 72 * 6600 / 600 = 792, so
  // row 0 lands at 792 and row 6600 at 0.
  Float(f, 72.0f / float(f->resolutionX));
  Float(f, 0);
  Float(f, 0);
  Float(f, -72.0f / float(f->resolutionY));
  Float(f, 0);
  Float(f, 72.0f * float(height) / float(f->resolutionY));
  Byte(f, 'A'), Byte(f, 'R');
  Byte(f, 'A'), Byte(f, 'L'), Byte(f, 2), Byte(f, 0), Byte(f, 0), Byte(f, 0), Byte(f, 0xCC);
  Byte(f, 'A'), Byte(f, 'J'), Byte(f, 1);
  return 0;
}

int EndPage(ES_Sink* s) {
  ES_EdgeSinkTEV* f = Self(s);
  // PutLine counts a line after the codec has accepted it, so a missing, surplus or failed line
  // makes the page fail here, before its records are written.
  if (f->lines != f->height) return -1;
  // The codec must finish first, because the image record below carries the size it returns.
  const int size = f->codec->ops.EndPage(f->codec);
  if (size < 0) return -1;
  const int32_t type = f->pageFormat[ES_FMT_TYPE];
  Byte(f, 'C'), Byte(f, 'q');
  static constexpr float kMatrix[8] = {0, 0, 1, 0, 0, 1, 0, 0};
  for (float v : kMatrix) Float(f, v);
  Big16(f, uint32_t(f->width));
  Big16(f, uint32_t(f->height));
  Byte(f, 1);
  Byte(f, 2);
  Byte(f, type == ES_COLOR_GRAY ? 3 : type == ES_COLOR_KCMY ? 1 : 4);
  Byte(f, 1);
  Byte(f, 8);
  Byte(f, f->spec.codecId == ES_CODEC_ALLA ? 8 : 1);
  Big32(f, uint32_t(size));
  const int32_t n = f->cursor;
  f->cursor = 0;
  // Sends what StartPage collected together with the image record in one direct write, ahead of
  // the encoded lines still held by the deferred writer.
  if (f->writer->ops.WriteDirect(f->writer, f->record, n) != n) return -1;
  const uint8_t close[4] = {'F', 'B', 'E', 'D'};
  // The closing bytes take the ordinary Write so that they queue behind the held lines; a direct
  // write would put them in front of the image data. Flush then releases both before Close.
  if (f->writer->ops.Write(f->writer, close, 4) != 4) return -1;
  if (f->writer->ops.Flush(f->writer) != 0) return -1;
  return f->writer->ops.Close(f->writer);
}

ES_SpanLine* GetLine(ES_Sink* s) { return Self(s)->codec->ops.GetLine(Self(s)->codec); }

int PutLine(ES_Sink* s, ES_SpanLine* line) {
  ES_EdgeSinkTEV* f = Self(s);
  // Three-channel pages pass their lines on unchanged. Gray and KCMY lines are first rearranged
  // from the channels of the page's colour to those of the output format. Result 1 means the
  // mapping failed, 2 that the codec did.
  if (f->pageFormat[ES_FMT_CHANNELS] != 3 &&
      ES_SpanLineMapChannels(line, f->colour[ES_FMT_CHANNELS], f->pageFormat[ES_FMT_CHANNELS],
                             f->channelMap, 0) != 0)
    return 1;
  if (f->codec->ops.PutLine(f->codec, line) < 0) return 2;
  ++f->lines;
  return 0;
}

int Destroy(ES_Sink* s) {
  ES_EdgeSinkTEV* f = Self(s);
  // The codec holds the writer, so it goes first. The sink's own memory is freed once both have
  // reported success.
  if (f->codec->ops.Destroy(f->codec) != 0) return 1;
  if (f->writer->ops.Destroy(f->writer) != 0) return 2;
  ES_Sys_Free(f->pool, f);
  return 0;
}

}  // namespace

int32_t ES_EdgeSinkTEVCheckSpec(const ES_SinkSpec* spec, ES_Sys* pool) {
  int point = 0;
  // The first failing test decides the logged number. A set B type outside the RGB to KCMY range
  // passes only when set A is gray, and the last test still demands a describable type in both
  // sets.
  if (spec->codecId != ES_CODEC_NULL && spec->codecId != ES_CODEC_ALLA) point = 366;
  else if (spec->setA.depth != 8 || spec->setB.depth != 8) point = 371;
  else if (spec->setA.tagWord != 0 || spec->setB.tagWord != 0) point = 376;
  else if (!(spec->setB.format[0] >= ES_COLOR_RGB && spec->setB.format[0] <= ES_COLOR_KCMY) &&
           spec->setA.format[0] != ES_COLOR_GRAY)
    point = 384;
  else if (!Describable(spec->setA.format[0]) || !Describable(spec->setB.format[0]))
    point = 384;
  if (point == 0) return 1;
  ES_LogFatal(pool, ES_EDGESINK_TEV_SOURCE, point);
  return 0;
}

// The codec and writer must already exist, since their operation tables are filled here too. The
// codec branch has to match the codecId used to create the codec, because the cast assumes that
// encoder's type.
void ES_EdgeSinkTEVInitOps(ES_EdgeSinkTEV* f) {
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
  if (f->spec.codecId == ES_CODEC_ALLA) ES_ALLAEncoderInitOps(reinterpret_cast<ES_ALLAEncoder*>(f->codec));
  else ES_NullEncoderInitOps(f->codec);
  ES_WriterInitOps(f->writer, ES_WRITER_DEFERRED);
}

ES_EdgeSinkTEV* ES_EdgeSinkTEVCreate(const ES_SinkSpec* spec, ES_LineStore* store, int32_t,
                                     ES_OutputCallback output, int32_t resolutionX,
                                     int32_t resolutionY, ES_Sys* pool) {
  if (spec == nullptr || store == nullptr) return nullptr;
  auto* f = static_cast<ES_EdgeSinkTEV*>(ES_Sys_Alloc(pool, sizeof(ES_EdgeSinkTEV)));
  if (f == nullptr) return nullptr;
  if (!ES_EdgeSinkTEVCheckSpec(spec, pool)) {
    ES_LogFatal(pool, ES_EDGESINK_TEV_SOURCE, 235);
    ES_Sys_Free(pool, f);
    return nullptr;
  }
  // Zeroing also leaves the author empty, so "@JOAU=" has no text after it unless
  // ES_EdgeSinkTEVSetAuthor is called.
  std::memset(static_cast<void*>(f), 0, sizeof *f);
  f->spec = *spec;
  // Must happen before the codec is created, which receives these rewritten formats. The spec
  // check has already limited both types to the ones handled here.
  if (!RewriteFormat(f->spec.setA.format)) ES_LogFatal(pool, ES_EDGESINK_TEV_SOURCE, 427);
  if (!RewriteFormat(f->spec.setB.format)) ES_LogFatal(pool, ES_EDGESINK_TEV_SOURCE, 454);
  const int32_t factor = ES_CodecOutputFactor(spec->codecId);
  // Line count and factor are raised to at least 1 so that the size does not collapse to zero
  // through them. Two line buffers, factor 1, 4 bytes per pixel and a stride of 5000 give 40000.
  const size_t size = size_t(ES_CodecLineBuffers(spec) > 0 ? ES_CodecLineBuffers(spec) : 1) *
                      size_t(factor > 0 ? factor : 1) * size_t(store->bytesPerPixel) *
                      size_t(store->stride);
  f->writer = ES_WriterCreate(ES_WRITER_DEFERRED, size, store->bytesPerPixel, output, pool);
  if (f->writer == nullptr) {
    ES_LogFatal(pool, ES_EDGESINK_TEV_SOURCE, 252);
    ES_Sys_Free(pool, f);
    return nullptr;
  }
  constexpr int32_t kSpanInput = 1;
  const int32_t first = spec->codecId == ES_CODEC_ALLA ? 0 : spec->planeMode;
  const ES_SinkSpec& s = f->spec;
  f->codec = ES_CodecCreate(spec->codecId, first, kSpanInput, s.setA.depth, s.setA.tagWord,
                            s.setA.format, s.setB.depth, s.setB.tagWord, s.setB.format, store,
                            f->writer, nullptr, pool);
  if (f->codec == nullptr) {
    ES_LogFatal(pool, ES_EDGESINK_TEV_SOURCE, 273);
    f->writer->ops.Destroy(f->writer);
    ES_Sys_Free(pool, f);
    return nullptr;
  }
  f->pool = pool;
  f->store = store;
  f->resolutionX = resolutionX;
  f->resolutionY = resolutionY;
  f->selected = ES_NO_PAGE_MODE;
  ES_EdgeSinkTEVInitOps(f);
  return f;
}

void ES_EdgeSinkTEVSetAuthor(ES_EdgeSinkTEV* f, const char* author) {
  if (f == nullptr) return;
  size_t n = 0;
  // Dropped bytes do not use up room: "A", a line feed and "B" are stored as "AB". The unsigned
  // conversion keeps bytes from 0x80 up, which would compare as negative where char is signed. A
  // null author clears the text.
  for (; author != nullptr && *author != '\0' && n + 1 < sizeof f->author; ++author) {
    const auto c = static_cast<unsigned char>(*author);
    if (c >= 0x20 && c != 0x7F) f->author[n++] = char(c);
  }
  f->author[n] = '\0';
}
