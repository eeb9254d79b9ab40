// The encoder's stream read back by the independent test reader, and the
// encoder's refusals.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include "Library/Decomposer/EdgeSink/Codec/ALLA/tests/ALLACodecHarness.h"
#include "rast/sys/ES_Sys.h"

namespace {

// Checks the ALLA encoder from two sides. Pages from MakePage go through Encode and are read back
// by TestReadALLA for comparison, and encoders driven by hand meet refused sets, calls out of
// order and a full device. The first test crosses kFormats with kStyles, while the others fix
// their format. The tests driven by hand build the store and the writer first and the encoder on
// top of them, and take them down in reverse.
struct FormatCase {
  const char* name;
  PageFormat pf;
};

const FormatCase kFormats[] = {
    {"gray tag 0", {{0, 0, 0, 0}, 1}},
    {"gray tag 8", {{0, 8, 0, 0}, 1}},
    {"black tag 8 first", {{1, 8, 1, 0}, 1}},
    {"rgb tag 0", {{2, 0, 0, 2}, 4}},
    {"rgb tag 8", {{2, 8, 0, 2}, 4}},
    {"rgb tag 255", {{2, 255, 0, 2}, 4}},
    {"rgb pad first tag 255 first", {{2, 255, 1, 1}, 4}},
    {"rgb 3-byte tag 8", {{3, 8, 0, 0}, 3}},
    {"rgb 3-byte tag 255", {{3, 255, 0, 0}, 3}},
    {"kcmy tag 0", {{4, 0, 0, 0}, 4}},
    {"kcmy tag 8", {{4, 8, 0, 0}, 4}},
};

const PageStyle kStyles[] = {PageStyle::Random, PageStyle::Structured, PageStyle::Repeat,
                             PageStyle::LongRuns};

// Eleven formats by four styles make 44 pages, each with its own seed.
TEST(ALLAEncoder, IndependentReaderRecoversEveryPage) {
  uint32_t seed = 1;
  for (const FormatCase& fc : kFormats) {
    for (PageStyle style : kStyles) {
      // The wide page leaves room for runs far longer than a 61-pixel line can hold.
      const int w = style == PageStyle::LongRuns ? 3000 : 61;
      const int h = style == PageStyle::LongRuns ? 14 : 23;
      const auto page = MakePage(seed++, w, h, fc.pf, style);
      const EncodeResult r = Encode(page, fc.pf);
      ASSERT_EQ(r.startPage, 0) << fc.name;
      for (int p : r.putLine) ASSERT_EQ(p, 0) << fc.name;
      // EndPage reports the size of the page, which has to agree with the bytes that reached the
      // output.
      ASSERT_EQ(r.endPage, int(r.bytes.size())) << fc.name;
      std::vector<TestLine> got;
      size_t used = 0;
      ASSERT_TRUE(TestReadALLA(r.bytes, w, h, fc.pf.f, &got, &used)) << fc.name;
      // A reader that stops early could still have every line, so leftover bytes are checked apart
      // from the pixels.
      EXPECT_EQ(used, r.bytes.size()) << fc.name;
      EXPECT_EQ(ComparePages(page, got, fc.pf), "") << fc.name << " style " << int(style);
    }
  }
}

TEST(ALLAEncoder, RepeatedLinesBecomeOneRunWrittenAtPageEnd) {
  const PageFormat pf{{4, 0, 0, 0}, 4};
  auto page = MakePage(7, 40, 1, pf, PageStyle::Random);
  // The other 49 lines are copies of the first, so only the repeat separates this page from the
  // one-line page it is measured against.
  page.resize(50, page[0]);
  const EncodeResult once = Encode({page[0]}, pf);
  const EncodeResult all = Encode(page, pf);
  // 49 lines of 40 pixels: one kind-2 run of 1960 (3-bit kind code and a
  // 20-bit length) in place of the first page's end mark region.
  EXPECT_LE(all.bytes.size(), once.bytes.size() + 4);
}

TEST(ALLAEncoder, SmallWriterBufferIsFlushedNotOverrun) {
  // One-byte pixels with a tag: up to three bytes a pixel, more than twice
  // the bytes of a line.
  const PageFormat pf{{0, 8, 0, 0}, 1};
  const auto page = MakePage(11, 200, 9, pf, PageStyle::Random);
  // The last argument cuts the writer buffer to 16 bytes, so a page above the 400 bytes asserted
  // below needs more than 25 buffers full.
  const EncodeResult r = Encode(page, pf, 16);
  ASSERT_GT(r.endPage, 2 * 200);
  std::vector<TestLine> got;
  size_t used = 0;
  ASSERT_TRUE(TestReadALLA(r.bytes, 200, 9, pf.f, &got, &used));
  EXPECT_EQ(ComparePages(page, got, pf), "");
}

TEST(ALLAEncoder, RefusesSetsWithoutReader) {
  TestPool pool;
  ES_LineStore* store = MakeStore(pool.sys(), 16, 2);
  ES_Writer* out = ES_FileWriterCreate(256, nullptr, pool.sys());
  const int32_t rgb[4] = {2, 4, 2, 1};
  const int32_t kcmy[4] = {4, 4, 0, 0};
  // The second set passed to the create call stays the same, so perPlane and the first set alone
  // decide the outcome in made.
  struct Case {
    int32_t perPlane, tagWord;
    const int32_t* values;
    bool made;
  } cases[] = {
      {0, 255, rgb, true},   {0, 2, rgb, false},  {0, 255, kcmy, false},
      {0, 4, rgb, false},    {1, 2, rgb, true},   {1, 8, rgb, false},
  };
  // Tag word 2 shows why perPlane is varied: with the same rgb values it is refused for 0 and
  // accepted for 1.
  for (const Case& c : cases) {
    ES_ALLAEncoder* e = ES_ALLAEncoderCreate(c.perPlane, 8, c.tagWord, c.values, 8, 0, rgb,
                                             store, out, nullptr, pool.sys());
    EXPECT_EQ(e != nullptr, c.made) << c.tagWord;
    if (e != nullptr) e->base.ops.Destroy(&e->base);
  }
  out->ops.Destroy(out);
  ES_LineStoreRelease(store);
}

TEST(ALLAEncoder, LineCountAndOrderErrors) {
  TestPool pool;
  ES_LineStore* store = MakeStore(pool.sys(), 8, 3);
  TempFd file;
  ES_Writer* out = ES_FileWriterCreate(256, nullptr, pool.sys());
  const int32_t v[4] = {0, 1, 0, 0};
  ES_ALLAEncoder* e = ES_ALLAEncoderCreate(0, 8, 0, v, 8, 0, v, store, out, nullptr, pool.sys());
  ES_Codec* c = &e->base;
  out->ops.Open(out, nullptr, 0, ES_WRITER_WRITE, file.fd());
  const PageFormat pf{{0, 0, 0, 0}, 1};
  // Three lines for pages declared two high, so that put(2) has a line to offer beyond the height.
  const auto page = MakePage(3, 8, 3, pf, PageStyle::Random);
  // PutLine takes the line over whatever it returns: nothing here gives a refused line back, and
  // the store count near the end relies on that.
  auto put = [&](int y) {
    ES_SpanLine* l = c->ops.GetLine(c);
    FillSpanLine(l, page[size_t(y)], pf);
    return c->ops.PutLine(c, l);
  };
  EXPECT_EQ(c->ops.StartPage(c, 8, 2, v), -1);  // no set selected
  EXPECT_EQ(put(0), 1);                          // before StartPage
  c->ops.SetPageMode(c, 1, nullptr);
  ASSERT_EQ(c->ops.StartPage(c, 8, 2, v), 0);
  EXPECT_EQ(put(0), 0);
  EXPECT_EQ(c->ops.EndPage(c), -1);  // one line short
  // A page that ended short must not block the next StartPage.
  ASSERT_EQ(c->ops.StartPage(c, 8, 2, v), 0);
  EXPECT_EQ(put(0), 0);
  EXPECT_EQ(put(1), 0);
  EXPECT_EQ(put(2), -1);  // more than H
  // Only the surplus line is refused; the two good ones still make a page with a positive size.
  EXPECT_GT(c->ops.EndPage(c), 0);
  // Every line went back to the store.
  EXPECT_EQ(store->spanLinesFree, store->spanLinesMade);
  c->ops.Destroy(c);
  out->ops.Destroy(out);
  // The one reference left is the test's own, so Destroy gave back what the encoder held.
  EXPECT_EQ(store->refCount, 1);
  ES_LineStoreRelease(store);
}

// A page whose bytes cannot be written is reported as failed, by the line
// that found the writer full or at the latest by EndPage, never as a size.
TEST(ALLAEncoder, WriterThatRefusesBytesFailsThePage) {
  const PageFormat pf{{4, 8, 0, 0}, 4};
  TestPool pool;
  ES_LineStore* store = MakeStore(pool.sys(), 64, 3);
  // Lines of 64 four-byte pixels far exceed this 16-byte buffer, so the writer has to reach the
  // device during the page and PutLine itself can see the failure.
  ES_Writer* out = ES_FileWriterCreate(16, nullptr, pool.sys());
  int32_t v[4];
  SetValues(pf, v);
  ES_ALLAEncoder* e = ES_ALLAEncoderCreate(0, 8, TagWord(pf), v, 8, TagWord(pf), v, store, out,
                                           nullptr, pool.sys());
  ASSERT_NE(e, nullptr);
  ES_Codec* c = &e->base;
  // /dev/full opens normally and fails writes with ENOSPC, so the error comes from writing and not
  // from opening.
  const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(full, 0);
  ASSERT_EQ(out->ops.Open(out, nullptr, 0, ES_WRITER_WRITE, static_cast<uint32_t>(full)), 0);
  c->ops.SetPageMode(c, 1, nullptr);
  const auto page = MakePage(21, 64, 8, pf, PageStyle::Random);
  ASSERT_EQ(c->ops.StartPage(c, 64, 8, v), 0);
  int failedLines = 0;
  // The loop goes on after a failed line, so GetLine has to keep working on a page that is already
  // lost.
  for (const TestLine& l : page) {
    ES_SpanLine* line = c->ops.GetLine(c);
    ASSERT_NE(line, nullptr);
    FillSpanLine(line, l, pf);
    failedLines += c->ops.PutLine(c, line) != 0;
  }
  EXPECT_GT(failedLines, 0);
  EXPECT_LT(c->ops.EndPage(c), 0);
  EXPECT_EQ(store->spanLinesFree, store->spanLinesMade);
  c->ops.Destroy(c);
  out->ops.Destroy(out);
  ::close(full);
  ES_LineStoreRelease(store);
}

}  // namespace
