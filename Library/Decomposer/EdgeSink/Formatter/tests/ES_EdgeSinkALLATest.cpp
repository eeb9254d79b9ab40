// Pages through the ALLA page formatter into page files, read back through
// the header reader and the page-file decoder.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>

#include "Library/Decomposer/EdgeSink/Codec/ALLA/tests/ALLACodecHarness.h"
#include "Library/Decomposer/EdgeSink/Formatter/ES_ALLAPageFile.h"
#include "Library/Decomposer/EdgeSink/Formatter/ES_EdgeSinkALLA.h"
#include "rast/controller/DCP_Job.h"
#include "rast/res/RES_Library.h"
#include "rast/sys/ES_Sys.h"

namespace {

// Set B is a copy of set A, so a test that wants the two to differ edits one of them afterwards. A
// caller's values array must hold four entries; null selects 2, 4, 2, 1, the values used here with
// four-byte pages of format {2, 255, 0, 2}.
ES_SinkSpec FileSinkSpec(int32_t tagWord = 255, const int32_t* values = nullptr) {
  static const int32_t kFixed[4] = {2, 4, 2, 1};
  if (values == nullptr) values = kFixed;
  ES_SinkSpec s{};
  s.formatCode = ES_FORMAT_ALLA_PAGE;
  s.codecId = ES_CODEC_ALLA;
  s.setA = ES_PageModeSet{8, tagWord, {values[0], values[1], values[2], values[3]}};
  s.setB = s.setA;
  return s;
}

// The pool is the first member, so it goes last, after the destructor body has destroyed the sink
// and then released the store, both made from that pool. A refused spec leaves sink null, which
// the destructor allows for but Page does not.
struct Formatter {
  TestPool pool;
  ES_LineStore* store;
  ES_EdgeSinkALLA* sink = nullptr;
  explicit Formatter(int width, const ES_SinkSpec& spec) {
    store = MakeStore(pool.sys(), width, 6);
    sink = ES_EdgeSinkALLACreate(&spec, store, 0, nullptr, 600, 600, pool.sys());
  }
  ~Formatter() {
    if (sink != nullptr) sink->base.ops.Destroy(&sink->base);
    ES_LineStoreRelease(store);
  }
  // Writes one page to fd at its current position.
  int Page(int fd, const std::vector<TestLine>& page, const PageFormat& pf) {
    // Drives the sink in its required order: page mode, page start, a get, fill and put for each
    // line, then page end and mode end. -10 and -11 are the harness's own codes; any other
    // non-zero result comes from the sink. The page needs at least one line, since the width is
    // taken from the first.
    ES_Sink* s = &sink->base;
    int32_t colour[4];
    SetValues(pf, colour);
    int32_t replay[2] = {-1, -1};
    int32_t output[2] = {fd, -1};
    int32_t extra = 0;
    if (s->ops.SetPageMode(s, 1, nullptr) != 0) return -10;
    const int w = int(page[0].size());
    int r = s->ops.StartPage(s, nullptr, 0, w, int32_t(page.size()), colour, replay, output, &extra);
    if (r != 0) return r;
    for (const TestLine& l : page) {
      ES_SpanLine* line = s->ops.GetLine(s);
      if (line == nullptr) return -11;
      FillSpanLine(line, l, pf);
      if ((r = s->ops.PutLine(s, line)) != 0) return r;
    }
    r = s->ops.EndPage(s);
    s->ops.EndPageMode(s, 0);
    return r;
  }
};

// Reads one stored page at fd's position: header, then the decoder.
std::string ReadPage(ES_Sys* sys, int fd, const PageFormat& pf, std::vector<TestLine>* lines,
                     const ES_SinkSpec& spec = FileSinkSpec()) {
  // Reading the header moves the descriptor on to the first byte of the stream, where the file
  // reader then takes over on the same descriptor. An empty result means success; otherwise the
  // text names the stage that failed.
  ES_ALLAPageFileHeader h{};
  const int hr = ES_ALLAPageFileHeaderReadFd(fd, &h);
  if (hr != 0) return "header " + std::to_string(hr);
  ES_LineStore* store = MakeStore(sys, h.width, 4);
  ES_Writer* in = ES_FileReaderCreate(512, nullptr, sys);
  // The page header does not configure the decoder's two mode sets; they come from the spec, so it
  // must be the spec the page was written with. The decoder is handed its own store reference, and
  // the release at the end drops the one made here.
  ES_ALLADecoder* d = ES_ALLADecoderCreate(8, spec.setA.tagWord, spec.setA.format, 8,
                                           spec.setB.tagWord, spec.setB.format,
                                           ES_LineStoreAddRef(store), in, nullptr, sys);
  ES_Codec* c = &d->base;
  std::string err;
  in->ops.Open(in, nullptr, 0, ES_WRITER_READ, fd);
  c->ops.SetPageMode(c, 0, nullptr);
  if (c->ops.StartPage(c, h.width, h.height, h.values) != 0) err = "start";
  lines->clear();
  // A failed start leaves err set, so no line is asked for. Each line is copied out before PutLine
  // gives it back, and the first null line ends the loop with its number in the error.
  for (int y = 0; err.empty() && y < h.height; ++y) {
    ES_SpanLine* l = c->ops.GetLine(c);
    if (l == nullptr) {
      err = "line " + std::to_string(y);
      break;
    }
    lines->push_back(ReadSpanLine(l, h.width, pf));
    c->ops.PutLine(c, l);
  }
  if (err.empty() && c->ops.EndPage(c) != 0) err = "end";
  c->ops.Destroy(c);
  in->ops.Destroy(in);
  ES_LineStoreRelease(store);
  return err;
}

TEST(EdgeSinkALLA, FileSinkPageBeginsWithTheFixedHeader) {
  const PageFormat pf{{2, 255, 0, 2}, 4};
  Formatter f(30, FileSinkSpec());
  ASSERT_NE(f.sink, nullptr);
  TempFd file;
  ASSERT_EQ(f.Page(file.fd(), MakePage(1, 30, 4, pf, PageStyle::Random), pf), 0);
  const auto bytes = file.Contents();
  // The 32 bytes are eight big-endian words: the magic, width 30, height 4, the four values 2, 4,
  // 2, 1 and the tag word 255.
  const std::vector<uint8_t> head = {0xC2, 0xC0, 0xCF, 0xBB, 0, 0, 0, 30, 0, 0, 0, 4,
                                     0,    0,    0,    2,    0, 0, 0, 4,  0, 0, 0, 2,
                                     0,    0,    0,    1,    0, 0, 0, 0xFF};
  ASSERT_GT(bytes.size(), head.size());
  EXPECT_TRUE(std::equal(head.begin(), head.end(), bytes.begin()));
}

TEST(EdgeSinkALLA, PagesRoundTripThroughPageFiles) {
  const PageFormat formats[] = {{{2, 255, 0, 2}, 4}, {{2, 255, 1, 1}, 4}, {{3, 255, 0, 0}, 3}};
  uint32_t seed = 40;
  for (const PageFormat& pf : formats) {
    int32_t v[4];
    SetValues(pf, v);
    for (PageStyle style : {PageStyle::Random, PageStyle::Structured, PageStyle::Repeat,
                            PageStyle::LongRuns}) {
      // The long-run style gets 2000 pixels because a 77-pixel line cannot hold a run longer than
      // 77.
      const int w = style == PageStyle::LongRuns ? 2000 : 77;
      const auto page = MakePage(seed++, w, 13, pf, style);
      // A format with a tag order sets bit 24 above the mask: 255 | 1 << 24 is 0x010000FF. The
      // same spec goes to the writer and to ReadPage, so both sides agree on the order.
      const ES_SinkSpec spec = FileSinkSpec(255 | int32_t(pf.f.tagOrder ? 1u << 24 : 0), v);
      Formatter f(w, spec);
      ASSERT_NE(f.sink, nullptr);
      TempFd file;
      ASSERT_EQ(f.Page(file.fd(), page, pf), 0);
      lseek(file.fd(), 0, SEEK_SET);
      std::vector<TestLine> got;
      ASSERT_EQ(ReadPage(f.pool.sys(), file.fd(), pf, &got, spec), "");
      EXPECT_EQ(ComparePages(page, got, pf), "") << int(style) << " order " << pf.f.byteOrder
                                                  << " bytes " << pf.inBytes;
    }
  }
}

TEST(EdgeSinkALLA, TwoPagesInOneFileReadBackInTurn) {
  const PageFormat pf{{2, 255, 0, 2}, 4};
  const auto first = MakePage(8, 50, 9, pf, PageStyle::Structured);
  const auto second = MakePage(9, 50, 5, pf, PageStyle::Random);
  Formatter f(50, FileSinkSpec());
  TempFd file;
  // Nothing seeks between the two writes, so the second page starts right where the first ended.
  // The heights, 9 and 5, differ so that a mixed-up page would show as a wrong line count.
  ASSERT_EQ(f.Page(file.fd(), first, pf), 0);
  ASSERT_EQ(f.Page(file.fd(), second, pf), 0);
  lseek(file.fd(), 0, SEEK_SET);
  std::vector<TestLine> got;
  ASSERT_EQ(ReadPage(f.pool.sys(), file.fd(), pf, &got), "");
  EXPECT_EQ(ComparePages(first, got, pf), "");
  // There is no seek before this read either. It finds its header only if the first read left the
  // descriptor exactly at the end of the first page's stream.
  ASSERT_EQ(ReadPage(f.pool.sys(), file.fd(), pf, &got), "");
  EXPECT_EQ(ComparePages(second, got, pf), "");
  EXPECT_EQ(lseek(file.fd(), 0, SEEK_CUR), lseek(file.fd(), 0, SEEK_END));
}

TEST(EdgeSinkALLA, SpecCheck) {
  struct Case {
    const char* name;
    void (*edit)(ES_SinkSpec&);
    int32_t accepted;
  } cases[] = {
      {"fixed file spec", [](ES_SinkSpec&) {}, 1},
      {"codec 0", [](ES_SinkSpec& s) { s.codecId = 0; }, 0},
      {"depth A", [](ES_SinkSpec& s) { s.setA.depth = 1; }, 0},
      {"set B tag 2", [](ES_SinkSpec& s) { s.setB.tagWord = 2; }, 0},
      {"set A type 5", [](ES_SinkSpec& s) { s.setA.format[0] = 5; }, 0},
      {"tag 8", [](ES_SinkSpec& s) { s.setA.tagWord = 8; }, 1},
  };
  // Each case edits one field of a fresh, accepted spec, so a refusal can be laid to that field.
  // The last case changes the tag word of set A alone and is accepted, which shows that the two
  // sets need not be equal.
  for (const Case& c : cases) {
    ES_SinkSpec s = FileSinkSpec();
    c.edit(s);
    EXPECT_EQ(ES_EdgeSinkALLACheckSpec(&s), c.accepted) << c.name;
  }
  TestPool pool;
  ES_LineStore* store = MakeStore(pool.sys(), 8, 2);
  ES_SinkSpec bad = FileSinkSpec();
  bad.codecId = 0;
  EXPECT_EQ(ES_EdgeSinkALLACreate(&bad, store, 0, nullptr, 600, 600, pool.sys()), nullptr);
  ES_LineStoreRelease(store);
}

TEST(EdgeSinkALLA, PageHeaderReader) {
  ES_ALLAPageFileHeader h{ES_PAGE_FILE_MAGIC, 100, 7, {2, 4, 2, 1}, 255};
  uint8_t buf[ES_PAGE_FILE_HEADER_SIZE];
  ES_ALLAPageFileHeaderWrite(h, buf);
  ES_ALLAPageFileHeader back{};
  EXPECT_EQ(ES_ALLAPageFileHeaderRead(buf, sizeof buf, &back), 0);
  EXPECT_EQ(back.width, 100);
  EXPECT_EQ(back.values[3], 1);
  EXPECT_EQ(ES_ALLAPageFileHeaderRead(buf, 20, &back), -2);  // cut inside the values
  // Byte 31 is the low byte of the tag word, so this turns 255 into 8, which the reader refuses
  // with -2. The change stays in place for the next check, where -1 shows that the magic is tested
  // before the tag word.
  buf[31] = 8;
  EXPECT_EQ(ES_ALLAPageFileHeaderRead(buf, sizeof buf, &back), -2);
  buf[0] = 0;
  EXPECT_EQ(ES_ALLAPageFileHeaderRead(buf, sizeof buf, &back), -1);
  uint8_t shortHead[ES_PAGE_FILE_SHORT_HEADER_SIZE];
  // The short header is 16 bytes and its magic ends in 0xBA where the full header has 0xBB. A
  // first argument of 5 is refused with length 0.
  ASSERT_EQ(ES_ALLAShortHeaderWrite(0, 8, 5, 6, shortHead), 16u);
  EXPECT_EQ(shortHead[3], 0xBA);
  EXPECT_EQ(shortHead[15], 16);
  EXPECT_EQ(ES_ALLAShortHeaderWrite(5, 8, 5, 6, shortHead), 0u);
}

// Spool appends here, so the test clears it before each page; otherwise the search for the magic
// would find an earlier page's header.
std::vector<uint8_t> g_spooled;

int Spool(uint32_t, const void* buffer, uint32_t length, uint32_t* written) {
  const auto* p = static_cast<const uint8_t*>(buffer);
  g_spooled.insert(g_spooled.end(), p, p + length);
  if (written != nullptr) *written = length;
  return 1;
}

// Square21 pages through the formatter's spool sink: the level blocks come
// through the job record, each line's byte count counts as success, and the
// spooled page (short header, then the stream) decodes through the
// page-file decoder and the independent reader to the page sent.
TEST(EdgeSinkALLA, Square21PagesSpoolAndDecode) {
  const PageFormat formats[] = {{{0, 0, 0, 0}, 1}, {{2, 0, 0, 2}, 4}, {{2, 8, 1, 1}, 4}};
  DCP_Job job{};
  ASSERT_EQ(RES_Load(ENGRES_PATH, &job.resources), 0);
  uint32_t seed = 90;
  for (const PageFormat& pf : formats) {
    int32_t v[4];
    SetValues(pf, v);
    const int w = 57, h = 9;
    const auto page = MakePage(seed++, w, h, pf, PageStyle::LongRuns);
    ES_SinkSpec spec = FileSinkSpec(TagWord(pf), v);
    spec.codecId = ES_CODEC_SQ21;
    spec.job = &job;
    TestPool pool(PoolBytes(w) * 8);
    ES_LineStore* store = MakeStore(pool.sys(), w, 6);
    // With Spool given, the bytes go to the callback instead of a file, so the 5 in output below
    // is never opened by this test.
    ES_EdgeSinkALLA* f = ES_EdgeSinkALLACreate(&spec, store, 1, Spool, 600, 600, pool.sys());
    ASSERT_NE(f, nullptr);
    ES_Sink* sink = &f->base;
    g_spooled.clear();
    int32_t colour[4];
    SetValues(pf, colour);
    int32_t replay[2] = {-1, -1};
    int32_t output[2] = {5, -1};
    int32_t extra = 0;
    ASSERT_EQ(sink->ops.SetPageMode(sink, 1, nullptr), 0);
    ASSERT_EQ(sink->ops.StartPage(sink, nullptr, 0, w, h, colour, replay, output, &extra), 0);
    for (const TestLine& l : page) {
      ES_SpanLine* line = sink->ops.GetLine(sink);
      ASSERT_NE(line, nullptr);
      FillSpanLine(line, l, pf);
      ASSERT_EQ(sink->ops.PutLine(sink, line), 0) << pf.f.pixelType;
    }
    EXPECT_EQ(sink->ops.EndPage(sink), 0);
    sink->ops.EndPageMode(sink, 0);
    EXPECT_EQ(sink->ops.Destroy(sink), 0);
    ES_LineStoreRelease(store);

    const uint8_t magic[4] = {0xC2, 0xC0, 0xCF, 0xBA};
    // The header is searched for, not assumed to come first. Whatever precedes it is joined to
    // what follows its 16 bytes, and that joined stream is what both readers decode.
    auto at = std::search(g_spooled.begin(), g_spooled.end(), magic, magic + 4);
    ASSERT_NE(at, g_spooled.end()) << pf.f.pixelType;
    std::vector<uint8_t> stream(g_spooled.begin(), at);
    stream.insert(stream.end(), at + ES_PAGE_FILE_SHORT_HEADER_SIZE, g_spooled.end());
    const DecodeResult d = Decode(stream, w, h, pf);
    ASSERT_EQ(d.startPage, 0);
    ASSERT_EQ(int(d.lines.size()), h);
    EXPECT_EQ(ComparePages(page, d.lines, pf), "") << pf.f.pixelType;
    std::vector<TestLine> lines;
    size_t used = 0;
    // This second reader does not share the system decoder's code path, so a mistake that encoder
    // and decoder have in common would still show here.
    ASSERT_TRUE(TestReadALLA(stream, w, h, pf.f, &lines, &used));
    EXPECT_EQ(ComparePages(page, lines, pf), "") << pf.f.pixelType;
  }
  RES_Unload(&job.resources);
}

}  // namespace
