// SIF and Marrow formatters of the older chain.
#include "rast/sif/SIF_ES_EdgeSinkOld.h"

#include <cstring>
#include <initializer_list>

#include "Library/Decomposer/EdgeSink/ES_LineStore.h"
#include "Library/Decomposer/EdgeSink/Factory/ES_SinkFactory.h"
#include "rast/sif/ES_FilterTrapping.h"
#include "rast/sif/SIF_ES_PageRecords.h"
#include "rast/sys/ES_Sys.h"

namespace {

// Two formatters turn span lines into a stream of page records and share one state struct, the
// small record writers and a few operations. A line arrives through PutLine and runs through the
// codec chain, whose output goes to the writer the sink owns; the formatter adds the records
// around it through Put. The SIF variant writes as lines arrive and holds back only a count of
// blank ones, while the Marrow variant writes its data header at page end, once the coded length
// is known. Calls run StartJob, SetPageMode, StartPage, one PutLine per line of the page height,
// EndPage, then EndJob.
constexpr int32_t kNoDepth = -999;
constexpr int kPr4 = 4, kPr6 = 6, kPr16 = 16, kPr20 = 20, kPr24 = 24, kPr26 = 26, kPr28 = 28,
              kPr30 = 30, kPr32 = 32, kPr34 = 34, kPr46 = 46;
constexpr uint16_t kCustomSize = 255;
// A line with more spans than this goes to the codec even if all of it is colour 0, which keeps
// the blank test short.
constexpr int32_t kBlankMaxSpans = 4;
// Largest count the 16-bit field of a blank-lines record can hold.
constexpr uint16_t kMaxBlankRun = 0xFFFF;
// Size of the six 32-bit words MarrowEndPage puts ahead of the code; it is also counted in the
// data length there.
constexpr int32_t kParamBlockBytes = 24;

// Points of refusal in the log.
constexpr int kPointWriter = 210, kPointChain = 236, kPointDepth = 262, kPointScreen = 281,
              kPointNoFormat = 402;

// The cast holds because base is the first member of SIF_ES_EdgeSinkOld; a member placed ahead of
// it would break the operations below.
SIF_ES_EdgeSinkOld* Self(ES_Sink* s) { return reinterpret_cast<SIF_ES_EdgeSinkOld*>(s); }

// --- record pieces ------------------------------------------------------------

// The Marrow formatter's pieces bypass its writer's window (the page's code
// goes to the temporary file); the SIF formatter's go through it.
int Put(SIF_ES_EdgeSinkOld* s, const void* bytes, int32_t n) {
  ES_Writer* w = s->writer;
  // A short write counts as a failure. As the result is 0 or -1, callers can add up results: the
  // sum is 0 only when all pieces went out, and failures cannot cancel each other.
  const int32_t r =
      s->format == ES_FORMAT_MARROW_OLD ? w->ops.WriteDirect(w, bytes, n) : w->ops.Write(w, bytes, n);
  return r == n ? 0 : -1;
}
int Byte(SIF_ES_EdgeSinkOld* s, uint8_t v) { return Put(s, &v, 1); }
int U16(SIF_ES_EdgeSinkOld* s, uint32_t v) {
  // Low byte first whatever the host's byte order, so 0x1234 goes out as 34 12. Higher bits of v
  // are dropped.
  const uint8_t b[2] = {uint8_t(v), uint8_t(v >> 8)};
  return Put(s, b, 2);
}
int U32(SIF_ES_EdgeSinkOld* s, uint32_t v) {
  const uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
  return Put(s, b, 4);
}
int AttrU8(SIF_ES_EdgeSinkOld* s, uint8_t id, uint8_t v) {
  return Byte(s, id) + Byte(s, SIF_TYPE_U8) + Byte(s, v);
}
int AttrU16(SIF_ES_EdgeSinkOld* s, uint8_t id, uint32_t v) {
  return Byte(s, id) + Byte(s, SIF_TYPE_U16) + U16(s, v);
}
int AttrPair16(SIF_ES_EdgeSinkOld* s, uint8_t id, uint8_t type, uint32_t a, uint32_t b) {
  return Byte(s, id) + Byte(s, type) + U16(s, a) + U16(s, b);
}
int AttrU32(SIF_ES_EdgeSinkOld* s, uint8_t id, uint32_t v) {
  return Byte(s, id) + Byte(s, SIF_TYPE_U32) + U32(s, v);
}
int AttrPair32(SIF_ES_EdgeSinkOld* s, uint8_t id, uint32_t a, uint32_t b) {
  return Byte(s, id) + Byte(s, SIF_TYPE_U32_PAIR) + U32(s, a) + U32(s, b);
}
// Picks the smallest length form: 255 takes one byte, 256 takes two, and 0x7FFF already takes the
// 32-bit form because the 16-bit form stops one below it.
int SizedLength(SIF_ES_EdgeSinkOld* s, uint32_t n) {
  if (n < 256) return Byte(s, SIF_TYPE_U8) + Byte(s, uint8_t(n));
  if (n < 0x7FFF) return Byte(s, SIF_TYPE_U16) + U16(s, n);
  return Byte(s, SIF_TYPE_U32) + U32(s, n);
}

bool Quorin(const SIF_ES_EdgeSinkOld* s) { return s->spec.codecId == ES_CODEC_QUORIN; }

// Called from the first page's start, not from StartJob, so a job without pages leaves no start
// record. Attributes 0x82 and 0x83 are 1 and 1 for Marrow, 2 and 1 for SIF with the Quorin codec,
// and left out for other SIF codecs.
int JobStart(SIF_ES_EdgeSinkOld* s) {
  int r = Byte(s, SIF_OP_JOB_START) + AttrU8(s, 0x81, uint8_t(s->jobByte));
  if (s->format == ES_FORMAT_MARROW_OLD) {
    r += AttrU16(s, 0x82, 1) + AttrU16(s, 0x83, 1);
  } else if (Quorin(s)) {
    r += AttrU16(s, 0x82, 2) + AttrU16(s, 0x83, 1);
  }
  return r;
}

int SifSetup(SIF_ES_EdgeSinkOld* s) {
  const DCP_PageRecord& pr = s->page;
  const uint16_t pr6 = SIF_ES_PageU16(pr, kPr6);
  int r = Byte(s, SIF_OP_PAGE_SETUP);
  r += AttrU8(s, 0x91, uint8_t(SIF_ES_PageU16(pr, kPr4)));
  r += AttrU8(s, 0x92, SIF_ES_PageByte(pr, kPr26));
  r += AttrU8(s, 0x93, SIF_ES_PageByte(pr, kPr28));
  r += AttrU8(s, 0x94, uint8_t(pr6));
  // SIF writes 0x95 and 0x96 only for a custom size, in the order the page record holds the two
  // values; MarrowSetup writes both attributes for each page and sorts the pair.
  if (pr6 == kCustomSize) {
    r += AttrPair16(s, 0x95, SIF_TYPE_U16_PAIR, SIF_ES_PageU32(pr, kPr16) & 0xFFFF,
                    SIF_ES_PageU32(pr, kPr20) & 0xFFFF);
    r += AttrU8(s, 0x96, uint8_t(SIF_ES_PageU16(pr, kPr24)));
  }
  if (Quorin(s)) r += AttrU8(s, 0x9C, 3);
  r += AttrPair16(s, 0x97, SIF_TYPE_S16_PAIR, 0, 0);
  r += Byte(s, SIF_OP_SETUP_END);
  return r;
}

int MarrowSetup(SIF_ES_EdgeSinkOld* s) {
  const DCP_PageRecord& pr = s->page;
  const uint16_t pr4 = SIF_ES_PageU16(pr, kPr4);
  const uint16_t pr6 = SIF_ES_PageU16(pr, kPr6);
  const uint32_t pr16 = SIF_ES_PageU32(pr, kPr16);
  const uint32_t pr20 = SIF_ES_PageU32(pr, kPr20);
  const bool custom = pr6 == kCustomSize;
  uint8_t b91 = uint8_t(pr4);
  // The size pair is sent smaller first, so a custom page whose first value is the larger has its
  // 0x91 value toggled to match. With 297 and 210 and pr4 of 0, the record carries 0x91 = 1 and
  // the pair 210, 297. Equal values toggle nothing.
  if (custom && pr16 > pr20) b91 = pr4 == 0 ? 1 : 0;
  // Other sizes send 0 for both values.
  const uint32_t small = custom ? (pr16 < pr20 ? pr16 : pr20) : 0;
  const uint32_t large = custom ? (pr16 < pr20 ? pr20 : pr16) : 0;
  const int32_t codec = s->spec.codecId;
  // The two codecs given 1 here are the same two that get the parameter block in MarrowEndPage;
  // keep both tests in step.
  const uint8_t compression =
      codec == ES_CODEC_ALLA || codec == ES_CODEC_SQ21 ? 1 : codec == ES_CODEC_SPAN ? 2 : 0;
  // The form and the bit count follow the flag stored by MarrowSetPageMode and change together:
  // 0x11 with 8 bits, or 0x16 with 32.
  const uint8_t form = s->flag != 0 ? 0x11 : 0x16;
  const uint8_t bits = s->flag != 0 ? 8 : 32;
  const auto w = uint32_t(s->width), h = uint32_t(s->height);
  int r = Byte(s, SIF_OP_PAGE_SETUP);
  r += AttrU8(s, 0x91, b91);
  r += AttrU8(s, 0x92, SIF_ES_PageByte(pr, kPr26));
  r += AttrU8(s, 0x93, SIF_ES_PageByte(pr, kPr28));
  r += AttrU8(s, 0x94, uint8_t(pr6));
  r += AttrPair16(s, 0x95, SIF_TYPE_U16_PAIR, small & 0xFFFF, large & 0xFFFF);
  r += AttrU8(s, 0x96, uint8_t(SIF_ES_PageU16(pr, kPr24)));
  r += AttrPair16(s, 0x97, SIF_TYPE_S16_PAIR, 0, 0);
  r += AttrU8(s, 0x98, SIF_ES_PageByte(pr, kPr34));
  // StartPage has already counted this page, so the first page of a job is numbered 1.
  r += AttrU32(s, 0x99, uint32_t(s->pages));
  r += AttrPair32(s, 0x9A, w, h);
  r += AttrU8(s, 0x9B, SIF_ES_PageByte(pr, kPr30));
  r += AttrU8(s, 0x9C, compression);
  r += AttrU8(s, 0x9D, form);
  r += AttrU8(s, 0x9E, 0);
  r += AttrU8(s, 0x9F, 1);
  r += AttrU8(s, 0xA0, bits);
  r += AttrU8(s, 0xA1, SIF_ES_PageByte(pr, kPr32));
  r += AttrPair32(s, 0xA2, w, h);
  r += Byte(s, SIF_OP_SETUP_END);
  return r;
}

int PageEnd(SIF_ES_EdgeSinkOld* s) {
  const uint8_t end[2] = {SIF_OP_PAGE_END, SIF_OP_PAGE_END2};
  return Put(s, end, 2);
}

// Runs longer than a 16-bit count go out as several records.
int BlankRun(SIF_ES_EdgeSinkOld* s) {
  int r = 0;
  // With nothing pending no record is written. A run of 70000 lines becomes records of 65535 and
  // 4465, and the pending count ends at 0.
  while (s->blank > 0) {
    const int32_t n = s->blank > kMaxBlankRun ? kMaxBlankRun : s->blank;
    r += Byte(s, SIF_OP_BLANK_LINES) + Byte(s, SIF_TYPE_DATA) + Byte(s, SIF_TYPE_U16) + U16(s, uint32_t(n));
    s->blank -= n;
  }
  return r;
}

// An image span's colour bytes hold its pixel address, so only solid spans
// of colour 0 make a line blank.
bool Blank(const ES_SpanLine* line) {
  // A line with no spans passes both tests and counts as blank.
  if (line->spanCount > kBlankMaxSpans) return false;
  for (int32_t i = 0; i < line->spanCount; ++i) {
    const ES_Span& sp = line->spans[i];
    if ((sp.flags & ES_SPAN_IMAGE) != 0 || sp.color[0] != 0) return false;
  }
  return true;
}

// --- shared operations --------------------------------------------------------

int StartJob(ES_Sink* sink, int32_t*, int32_t) {
  SIF_ES_EdgeSinkOld* s = Self(sink);
  // The count must restart here, because StartPage writes the job-start record when it reaches 1.
  s->pages = 0;
  s->jobByte = 0;
  // Gives pages a usable record even when SetPageMode is called without one.
  SIF_ES_DefaultPageRecord(&s->page);
  return 0;
}

int EndPageMode(ES_Sink* sink, int32_t reserved) {
  SIF_ES_EdgeSinkOld* s = Self(sink);
  if (s->format == ES_FORMAT_MARROW_OLD) {
    // Without a selection MarrowStartPage refuses the next page until SetPageMode is called again.
    // The SIF formatter keeps no selection.
    s->selected = nullptr;
    s->depth = kNoDepth;
  }
  return s->chain->ops.EndPageMode(s->chain, reserved);
}

ES_SpanLine* GetLine(ES_Sink* sink) { return ES_LineStoreGetSpanLine(Self(sink)->store); }

// The chain goes first because it was built on the writer. Result 1 means the chain failed and the
// writer was not touched, 2 that the writer failed; in both cases the sink itself is still
// allocated. The line store is not released here.
int Destroy(ES_Sink* sink) {
  SIF_ES_EdgeSinkOld* s = Self(sink);
  if (ES_ChainDestroy(s->chain) != 0) return 1;
  if (s->writer->ops.Destroy(s->writer) != 0) return 2;
  ES_Sys_Free(s->sys, s);
  return 0;
}

int OpenPage(SIF_ES_EdgeSinkOld* s, void* area, size_t size, const int32_t* outputPair) {
  // The first value of the pair is the handle the writer opens on; without a pair it is 0.
  const uint32_t handle = outputPair != nullptr ? uint32_t(outputPair[0]) : 0;
  return s->writer->ops.Open(s->writer, area, size, ES_WRITER_WRITE, handle);
}

// --- SIF formatter ------------------------------------------------------------

int SifEndJob(ES_Sink* sink, int32_t) {
  SIF_ES_EdgeSinkOld* s = Self(sink);
  // No page means no job-start record, so no end record is due either.
  if (s->pages == 0) return 0;
  Byte(s, SIF_OP_JOB_END);
  // SIF pieces go through the writer's window, so the end byte needs a flush to leave it.
  return s->writer->ops.Flush(s->writer) != 0 ? 1 : 0;
}

int SifSetPageMode(ES_Sink* sink, int32_t flag, const DCP_PageRecord* page) {
  SIF_ES_EdgeSinkOld* s = Self(sink);
  // Without a new record the previous one, or the default from StartJob, stays in force.
  if (page != nullptr) s->page = *page;
  return s->chain->ops.SetPageMode(s->chain, flag, s->spec.job);
}

int SifStartPage(ES_Sink* sink, void* area, size_t size, int32_t width, int32_t height,
                 const int32_t* colour, int32_t*, int32_t* outputPair, int32_t*) {
  SIF_ES_EdgeSinkOld* s = Self(sink);
  // A null colour keeps the values of the page before.
  if (colour != nullptr) std::memcpy(s->colour, colour, sizeof s->colour);
  ++s->pages;
  s->lines = 0;
  s->width = width;
  s->height = height;
  // Rounds up to whole bytes at one bit per pixel: 4961 pixels need 621 bytes.
  s->bytesPerLine = (width + 7) / 8;
  s->blank = 0;
  int r = OpenPage(s, area, size, outputPair);
  if (r != 0) return r;
  r = s->chain->ops.StartPage(s->chain, width, height, s->colour);
  if (r != 0) return r;
  // The records need the writer opened above, and the job start must come before the first page's
  // setup.
  if (s->pages == 1) JobStart(s);
  SifSetup(s);
  return 0;
}

int SifPutLine(ES_Sink* sink, ES_SpanLine* line) {
  SIF_ES_EdgeSinkOld* s = Self(sink);
  if (line == nullptr) return 2;
  // Blank lines count too, since SifEndPage compares this total with the page height.
  ++s->lines;
  if (Blank(line)) {
    // A blank line does not reach the chain, so it is given back to the store here.
    ES_LineStorePutSpanLine(s->store, line);
    ++s->blank;
    return 0;
  }
  // The pending run belongs above this line, so it must be written before the line's own data.
  BlankRun(s);
  // The header states bytesPerLine before the codec has run, so the chain has to deliver exactly
  // that many bytes for the line. Quorin lines go to the chain without a header.
  if (!Quorin(s)) {
    Byte(s, SIF_OP_PAGE_DATA);
    Byte(s, 0xA4);
    Byte(s, SIF_TYPE_DATA);
    SizedLength(s, uint32_t(s->bytesPerLine));
  }
  return s->chain->ops.PutLine(s->chain, line) < 0 ? 2 : 0;
}

int SifEndPage(ES_Sink* sink) {
  SIF_ES_EdgeSinkOld* s = Self(sink);
  // A page with too few or too many lines is refused before anything more is written, and the
  // writer stays open.
  if (s->lines != s->height) return -1;
  // Writes the blank lines at the foot of the page, which no later data line would bring out.
  BlankRun(s);
  const int r = s->chain->ops.EndPage(s->chain);
  if (r < 0) return r;
  // The end bytes pass through the window here, so they must be written before the writer is
  // closed.
  PageEnd(s);
  return s->writer->ops.Close(s->writer);
}

// --- Marrow formatter ---------------------------------------------------------

int MarrowEndJob(ES_Sink* sink, int32_t) {
  SIF_ES_EdgeSinkOld* s = Self(sink);
  // This byte goes out by WriteDirect, so no flush follows as it does in SifEndJob.
  if (s->pages > 0) Byte(s, SIF_OP_JOB_END);
  return 0;
}

int MarrowSetPageMode(ES_Sink* sink, int32_t flag, const DCP_PageRecord* page) {
  SIF_ES_EdgeSinkOld* s = Self(sink);
  // A non-zero flag selects set A, 0 selects set B; MarrowSetup later derives its form and bit
  // count from the same flag.
  const ES_PageModeSet& set = flag != 0 ? s->spec.setA : s->spec.setB;
  s->flag = flag;
  s->depth = set.depth;
  s->selected = set.format;
  if (page != nullptr) s->page = *page;
  return s->chain->ops.SetPageMode(s->chain, flag, s->spec.job);
}

int MarrowStartPage(ES_Sink* sink, void* area, size_t size, int32_t width, int32_t height,
                    const int32_t* colour, int32_t*, int32_t* outputPair, int32_t*) {
  SIF_ES_EdgeSinkOld* s = Self(sink);
  // SetPageMode must come first. The refusal happens before the page is counted, so it uses up no
  // page number.
  if (s->selected == nullptr) {
    ES_LogFatal(s->sys, SIF_ES_EDGESINK_MARROW_MODULE, kPointNoFormat);
    return -1;
  }
  if (colour != nullptr) std::memcpy(s->colour, colour, sizeof s->colour);
  s->width = width;
  s->height = height;
  s->lines = 0;
  ++s->pages;
  // Copies four 32-bit values, so a selected format must have at least that many.
  std::memcpy(s->selectedCopy, s->selected, sizeof s->selectedCopy);
  s->planes = 1;
  int r = OpenPage(s, area, size, outputPair);
  if (r != 0) return r;
  r = s->chain->ops.StartPage(s->chain, width, height, s->colour);
  if (r != 0) return r;
  if (s->pages == 1) JobStart(s);
  MarrowSetup(s);
  return 0;
}

int MarrowPutLine(ES_Sink* sink, ES_SpanLine* line) {
  SIF_ES_EdgeSinkOld* s = Self(sink);
  if (line == nullptr) return 2;
  // Blank lines get no special treatment here; each line goes to the codec.
  const int r = s->chain->ops.PutLine(s->chain, line);
  ++s->lines;
  return r < 0 ? 2 : 0;
}

int MarrowEndPage(ES_Sink* sink) {
  SIF_ES_EdgeSinkOld* s = Self(sink);
  if (s->lines != s->height) return -1;
  // The length must be known before the header is written, so the codec finishes and the writer is
  // flushed before the counter is read.
  int r = s->chain->ops.EndPage(s->chain);
  if (r < 0) return r;
  if (s->writer->ops.Flush(s->writer) != 0) return 1;
  const int32_t codec = s->spec.codecId;
  const bool block = codec == ES_CODEC_ALLA || codec == ES_CODEC_SQ21;
  const int64_t coded = s->writer->ops.Query(s->writer, ES_QUERY_COUNTER);
  if (coded < 0) return 1;
  // The length covers the parameter block as well: 1000 coded bytes with a block are announced as
  // 1024, without one as 1000.
  const uint32_t length = uint32_t(coded) + (block ? kParamBlockBytes : 0);
  Byte(s, SIF_OP_PAGE_DATA);
  AttrU8(s, 0xA3, 0);
  Byte(s, 0xA4);
  Byte(s, SIF_TYPE_DATA);
  SizedLength(s, length);
  if (block) {
    // The first word is the block's own size. The second keeps the low six bits of the page byte
    // below 0x100, so 0x45 gives 0x105. The number of words must agree with kParamBlockBytes.
    const uint32_t words[6] = {uint32_t(kParamBlockBytes),
                               0x100u | (SIF_ES_PageByte(s->page, kPr46) & 0x3Fu), 0x43210u,
                               17057u, 0xFF0000u, 0};
    for (uint32_t v : words) U32(s, v);
  }
  // Records bypass the window while the code is held by the writer, so Close comes between the
  // header and the page end; calling PageEnd earlier would put the end bytes ahead of the code.
  r = s->writer->ops.Close(s->writer);
  if (r != 0) return r;
  PageEnd(s);
  return 0;
}

// --- creation -----------------------------------------------------------------

SIF_ES_EdgeSinkOld* Take(const ES_SinkSpec* spec, ES_LineStore* store, int32_t format,
                         ES_Sys* services) {
  auto* s = static_cast<SIF_ES_EdgeSinkOld*>(ES_Sys_Alloc(services, sizeof(SIF_ES_EdgeSinkOld)));
  if (s == nullptr) return nullptr;
  // Zeroing leaves the chain, writer and selection null and the counters at 0 until the creator
  // fills them in.
  std::memset(static_cast<void*>(s), 0, sizeof *s);
  s->sys = services;
  s->store = store;
  // The sink works on its own copy, so the creators can rewrite the filter list without changing
  // the caller's spec.
  s->spec = *spec;
  s->format = format;
  s->depth = kNoDepth;
  SIF_ES_DefaultPageRecord(&s->page);
  return s;
}

size_t WriterSize(const ES_SinkSpec* spec, const ES_LineStore* store, int32_t factor) {
  const int32_t buffers = ES_CodecLineBuffers(spec);
  const size_t line = size_t(store->stride) * size_t(store->bytesPerPixel);
  // Room for the codec's line buffers times its output factor, with zero or negative counts taken
  // as 1. Two buffers, factor 1, a stride of 5000 and 4 bytes per pixel give 40000 bytes. The
  // product is formed in size_t, and an empty store still yields 1.
  const size_t size = size_t(buffers > 0 ? buffers : 1) * size_t(factor > 0 ? factor : 1) * line;
  return size > 0 ? size : 1;
}

}  // namespace

SIF_ES_EdgeSinkOld* SIF_ES_EdgeSinkCreate(const ES_SinkSpec* spec, ES_LineStore* store, int32_t,
                                          ES_OutputCallback output, int32_t, int32_t,
                                          ES_Sys* services) {
  if (spec == nullptr || store == nullptr) return nullptr;
  SIF_ES_EdgeSinkOld* s = Take(spec, store, ES_FORMAT_SIF, services);
  if (s == nullptr) return nullptr;
  s->writerType = ES_WRITER_SPOOL;
  s->writer = ES_WriterCreate(ES_WRITER_SPOOL, WriterSize(spec, store, 1), store->bytesPerPixel,
                              output, services);
  if (s->writer == nullptr) {
    ES_LogFatal(services, SIF_ES_EDGESINK_MODULE, kPointWriter);
    ES_Sys_Free(services, s);
    return nullptr;
  }
  // Only the first filter is kept.
  for (int i = 1; i < ES_MAX_FILTERS; ++i) s->spec.filterIds[i] = 0;
  // At most one filter is left in the list, so two kinds are enough: spans into the first stage,
  // pixels into the one after it.
  const int32_t kinds[2] = {ES_KIND_SPAN, ES_KIND_PIXELS};
  s->chain = ES_ChainCreate(s->spec.filterIds, s->spec.filterValues, kinds, spec->codecId,
                            spec->planeMode, ES_KIND_PIXELS, spec->setA.depth, spec->setA.tagWord,
                            spec->setA.format, spec->setB.depth, spec->setB.tagWord,
                            spec->setB.format, store, s->writer, nullptr, services);
  if (s->chain == nullptr) {
    ES_LogFatal(services, SIF_ES_EDGESINK_MODULE, kPointChain);
    // The writer already exists when the chain fails, so it is destroyed before the sink is freed.
    s->writer->ops.Destroy(s->writer);
    ES_Sys_Free(services, s);
    return nullptr;
  }
  // Comes last because it also fills the tables of the chain and the writer, which must both
  // exist.
  SIF_ES_EdgeSinkInitOps(s);
  return s;
}

SIF_ES_EdgeSinkOld* SIF_ES_EdgeSinkMarrowCreate(const ES_SinkSpec* spec, ES_LineStore* store,
                                                int32_t, ES_OutputCallback output, int32_t,
                                                int32_t, ES_Sys* services) {
  if (spec == nullptr || store == nullptr) return nullptr;
  // Screened (1-bit) sets would need the screen stage this chain lacks.
  if (spec->setA.depth != 8 || spec->setB.depth != 8) {
    ES_LogFatal(services, SIF_ES_EDGESINK_MARROW_MODULE, kPointDepth);
    return nullptr;
  }
  int32_t ids[ES_MAX_FILTERS] = {};
  int32_t values[ES_MAX_FILTERS] = {};
  int32_t kinds[ES_MAX_FILTERS] = {};
  int32_t valueOf[10] = {};
  bool named[10] = {};
  for (int i = 0; i < ES_MAX_FILTERS && spec->filterIds[i] != 0; ++i) {
    const int32_t id = spec->filterIds[i];
    // The id is tested before it serves as an index, since both arrays hold ten entries. For an id
    // listed twice the later value wins.
    if (id == 7 || id == 8 || id == ES_OLD_FILTER_TRAPPING) {
      named[id] = true;
      valueOf[id] = spec->filterValues[i];
    }
  }
  if (named[8]) {
    ES_LogFatal(services, SIF_ES_EDGESINK_MARROW_MODULE, kPointScreen);
    ES_LogMessage(services, "Illegal screen filter!!\n");
    return nullptr;
  }
  int n = 0;
  // The order is fixed whatever the caller's list says: 7 followed by trapping becomes trapping,
  // then 7. The first stage present takes spans and the second pixels, so 7 on its own takes
  // spans.
  for (int32_t id : {ES_OLD_FILTER_TRAPPING, 7}) {
    if (!named[id]) continue;
    ids[n] = id;
    values[n] = valueOf[id];
    kinds[n] = n == 0 ? ES_KIND_SPAN : ES_KIND_PIXELS;
    ++n;
  }
  SIF_ES_EdgeSinkOld* s = Take(spec, store, ES_FORMAT_MARROW_OLD, services);
  if (s == nullptr) return nullptr;
  // The stored spec must match the list the chain is built from, because ES_ChainInitOps is given
  // this spec later.
  std::memcpy(s->spec.filterIds, ids, sizeof ids);
  std::memcpy(s->spec.filterValues, values, sizeof values);
  s->writerType = ES_WRITER_TEMP;
  // Unlike the SIF writer, the size here is scaled by the codec's output factor.
  s->writer = ES_WriterCreate(ES_WRITER_TEMP,
                              WriterSize(spec, store, ES_CodecOutputFactor(spec->codecId)),
                              store->bytesPerPixel, output, services);
  if (s->writer == nullptr) {
    ES_LogFatal(services, SIF_ES_EDGESINK_MARROW_MODULE, kPointWriter);
    ES_Sys_Free(services, s);
    return nullptr;
  }
  s->chain = ES_ChainCreate(ids, values, kinds, spec->codecId, spec->planeMode, ES_KIND_SPAN,
                            spec->setA.depth, spec->setA.tagWord, spec->setA.format,
                            spec->setB.depth, spec->setB.tagWord, spec->setB.format, store,
                            s->writer, nullptr, services);
  if (s->chain == nullptr) {
    ES_LogFatal(services, SIF_ES_EDGESINK_MARROW_MODULE, kPointChain);
    s->writer->ops.Destroy(s->writer);
    ES_Sys_Free(services, s);
    return nullptr;
  }
  SIF_ES_EdgeSinkMarrowInitOps(s);
  return s;
}

// Sets operation tables only and leaves page and job state alone. The writer type named at the end
// must be the one the writer was created with.
void SIF_ES_EdgeSinkInitOps(SIF_ES_EdgeSinkOld* s) {
  ES_SinkOps& ops = s->base.ops;
  ops.StartJob = StartJob;
  ops.EndJob = SifEndJob;
  ops.SetPageMode = SifSetPageMode;
  ops.EndPageMode = EndPageMode;
  ops.StartPage = SifStartPage;
  ops.EndPage = SifEndPage;
  ops.GetLine = GetLine;
  ops.PutLine = SifPutLine;
  ops.Destroy = Destroy;
  ES_ChainInitOps(s->chain, &s->spec);
  ES_WriterInitOps(s->writer, ES_WRITER_SPOOL);
}

// StartJob, EndPageMode, GetLine and Destroy are shared with the SIF table, so a change to one of
// them affects both formatters. The chain and writer must already exist.
void SIF_ES_EdgeSinkMarrowInitOps(SIF_ES_EdgeSinkOld* s) {
  ES_SinkOps& ops = s->base.ops;
  ops.StartJob = StartJob;
  ops.EndJob = MarrowEndJob;
  ops.SetPageMode = MarrowSetPageMode;
  ops.EndPageMode = EndPageMode;
  ops.StartPage = MarrowStartPage;
  ops.EndPage = MarrowEndPage;
  ops.GetLine = GetLine;
  ops.PutLine = MarrowPutLine;
  ops.Destroy = Destroy;
  ES_ChainInitOps(s->chain, &s->spec);
  ES_WriterInitOps(s->writer, ES_WRITER_TEMP);
}
