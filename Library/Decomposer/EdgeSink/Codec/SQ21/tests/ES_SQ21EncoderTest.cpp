// The Square21 encoder through the codec factory, with a temporary-file
// writer and the stand-in resource library serving the level blocks; its
// streams are read back by the page-file decoder and by the independent
// test reader.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "Library/Decomposer/EdgeSink/Codec/ALLA/tests/ALLACodecHarness.h"
#include "Library/Decomposer/EdgeSink/Codec/SQ21/ES_SQ21Encoder.h"
#include "Library/Decomposer/EdgeSink/Codec/SQ21/ES_SQ21Span.h"
#include "Library/Decomposer/EdgeSink/Factory/ES_SinkFactory.h"
#include "rast/controller/DCP_Job.h"
#include "rast/res/RES_Library.h"

namespace {

// A private copy of the stand-in library with its own resource folder.
class Resources {
 public:
  Resources() {
    char tmpl[] = "/tmp/sq21_res_XXXXXX";
    const char* d = mkdtemp(tmpl);
    dir_ = d != nullptr ? d : "/tmp";
    lib_ = dir_ + "/libvorengres.so";
    std::ifstream in(ENGRES_PATH, std::ios::binary);
    std::ofstream out(lib_, std::ios::binary);
    out << in.rdbuf();
    mkdir((lib_ + ".d").c_str(), 0700);
  }
  ~Resources() {
    std::string cmd = "rm -rf '" + dir_ + "'";
    if (std::system(cmd.c_str()) != 0) {
    }
  }
  void Put(int kind, int id, const std::vector<uint8_t>& bytes) {
    std::ofstream f(lib_ + ".d/" + std::to_string(kind) + "_" + std::to_string(id) + ".bin",
                    std::ios::binary);
    f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  }
  const std::string& lib() const { return lib_; }

 private:
  std::string dir_, lib_;
};

std::vector<uint8_t> g_sent;

int Collect(uint32_t, const void* buffer, uint32_t length, uint32_t* written) {
  const auto* p = static_cast<const uint8_t*>(buffer);
  g_sent.insert(g_sent.end(), p, p + length);
  if (written != nullptr) *written = length;
  return 1;
}

struct PageRun {
  int createOk = 0;
  int startPage = 0;
  std::vector<int> putLine;
  int endPage = 0;
  std::vector<uint8_t> bytes;
  int freeAfter = -1;
  int spanLines = 0;
};

// One page through ES_ChainCreate with codec type 2 and a temporary writer.
PageRun RunPage(const std::string& lib, uint32_t modeWord, const std::vector<TestLine>& page,
                const PageFormat& pf, int32_t flag = 1,
                void (*edit)(ES_SpanLine*, int y) = nullptr) {
  PageRun r;
  const int w = int(page[0].size());
  const int h = int(page.size());
  TestPool pool(PoolBytes(w) * 4);
  ES_LineStore* store = MakeStore(pool.sys(), w, 4);
  r.spanLines = store->spanLinesFree;
  const size_t bpp = size_t(store->bytesPerPixel);
  ES_Writer* out = ES_TempWriterCreate(4 * size_t(store->widenedWidth) * bpp, Collect, pool.sys());
  DCP_Job job{};
  EXPECT_EQ(RES_Load(lib.c_str(), &job.resources), 0);
  int32_t v[4];
  SetValues(pf, v);
  ES_Codec* c = ES_ChainCreate(nullptr, nullptr, nullptr, ES_CODEC_SQ21, int32_t(modeWord), 1, 8,
                               TagWord(pf), v, 8, TagWord(pf), v, store, out, nullptr, pool.sys());
  if (c != nullptr) {
    r.createOk = 1;
    g_sent.clear();
    out->ops.Open(out, nullptr, 0, ES_WRITER_WRITE, 7);
    c->ops.SetPageMode(c, flag, &job);
    r.startPage = c->ops.StartPage(c, w, h, v);
    if (r.startPage == 0) {
      for (const TestLine& l : page) {
        ES_SpanLine* line = c->ops.GetLine(c);
        if (line == nullptr) {
          r.putLine.push_back(-100);
          continue;
        }
        FillSpanLine(line, l, pf);
        if (edit != nullptr) edit(line, int(r.putLine.size()));
        r.putLine.push_back(c->ops.PutLine(c, line));
      }
      r.endPage = c->ops.EndPage(c);
    }
    c->ops.EndPageMode(c, 0);
    out->ops.Close(out);
    r.bytes = g_sent;
    r.freeAfter = store->spanLinesFree;
    ES_ChainDestroy(c);
  }
  out->ops.Destroy(out);
  ES_LineStoreRelease(store);
  RES_Unload(&job.resources);
  return r;
}

const PageFormat kFormats[] = {
    {{0, 0, 0, 0}, 1},  // gray
    {{2, 0, 0, 2}, 4},  // RGB, pad last
    {{2, 0, 0, 1}, 4},  // RGB, pad first
    {{2, 8, 0, 2}, 4},  // RGB with the tag last
    {{2, 8, 1, 1}, 4},  // RGB with the tag first
    {{4, 0, 0, 0}, 4},  // CMYK
};

// Level block bytes: four levels, each {line ratio, page ratio, entries}.
struct LevelSpec {
  float lineRatio, pageRatio;
  std::vector<std::vector<int32_t>> entries;
};

std::vector<uint8_t> Block(const std::vector<LevelSpec>& levels) {
  std::vector<uint8_t> b(816, 0);
  auto put = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(v >> (8 * i));
  };
  for (size_t l = 0; l < levels.size(); ++l) {
    const size_t base = l * 204;
    uint32_t bits;
    std::memcpy(&bits, &levels[l].lineRatio, 4);
    put(base, bits);
    std::memcpy(&bits, &levels[l].pageRatio, 4);
    put(base + 4, bits);
    put(base + 8, uint32_t(levels[l].entries.size()));
    for (size_t k = 0; k < levels[l].entries.size(); ++k)
      for (size_t i = 0; i < 6; ++i) put(base + 12 + 24 * k + 4 * i, uint32_t(levels[l].entries[k][i]));
  }
  return b;
}

constexpr int32_t kAll = int32_t(0x8000001Eu);

// Mean error per coded colour byte (the pad byte and the tag left out).
double MeanError(const std::vector<TestLine>& a, const std::vector<TestLine>& b,
                 const PageFormat& pf) {
  int first = 0, count = 4;
  if (pf.f.pixelType <= 1) count = 1;
  else if (pf.f.pixelType != 4) {
    count = 3;
    first = pf.f.byteOrder == 1 ? 1 : 0;
  }
  double sum = 0;
  size_t n = 0;
  for (size_t y = 0; y < a.size() && y < b.size(); ++y)
    for (size_t x = 0; x < a[y].size() && x < b[y].size(); ++x)
      for (int i = first; i < first + count; ++i, ++n)
        sum += std::abs(int(a[y][x].b[i]) - int(b[y][x].b[i]));
  return n == 0 ? 0 : sum / double(n);
}

// Level 0 passes whatever the page: targets of four times the raw size.
std::vector<uint8_t> GenerousBlock() {
  return Block({{0.25f, 0.25f, {{0, 1, kAll, kAll, 0, 1}}},
                {0.25f, 0.25f, {{8, 1, kAll, kAll, 0, 1}}},
                {0.25f, 0.25f, {{0, 1, kAll, kAll, 0, 1}}},
                {0.25f, 0.25f, {{16, 1, kAll, kAll, 0, 2}}}});
}

}  // namespace

TEST(SQ21Encoder, ModeWordFields) {
  struct Case {
    uint32_t word;
    int32_t result, start, last, entry, limit;
  } cases[] = {
      {0x00000000u, 0, 0, 3, 0, 7},  {0xFFFF0000u, 0, 0, 0, 0, 0},
      {0x21340000u, 0, 2, 1, 3, 4},  {0x30000000u, 0, 3, 3, 0, 7},
      {0x40000000u, -1, 4, 3, 0, 7}, {0x00530000u, -1, 0, 3, 5, 3},
      {0x00000001u, -2, 0, 3, 0, 7}, {0x00F80000u, -1, 0, 3, 15, 8},
  };
  for (const Case& c : cases) {
    ES_SQ21Mode m{};
    EXPECT_EQ(ES_SQ21UnpackMode(c.word, &m), c.result) << std::hex << c.word;
    if (c.result != 0) continue;
    EXPECT_EQ(m.startLevel, c.start) << std::hex << c.word;
    EXPECT_EQ(m.lastLevel, c.last) << std::hex << c.word;
    EXPECT_EQ(m.startEntry, c.entry) << std::hex << c.word;
    EXPECT_EQ(m.entryLimit, c.limit) << std::hex << c.word;
  }
  // Refused mode words and tag modes give no codec.
  TestPool pool;
  ES_LineStore* store = MakeStore(pool.sys(), 16, 4);
  ES_Writer* out = ES_TempWriterCreate(4096, Collect, pool.sys());
  const int32_t v[4] = {2, 4, 2, 1};
  EXPECT_EQ(ES_CodecCreate(ES_CODEC_SQ21, 1, 1, 8, 0, v, 8, 0, v, store, out, nullptr, pool.sys()),
            nullptr);
  EXPECT_EQ(ES_CodecCreate(ES_CODEC_SQ21, 0, 1, 8, 4, v, 8, 0, v, store, out, nullptr, pool.sys()),
            nullptr);
  EXPECT_EQ(ES_CodecCreate(ES_CODEC_SQ21, 0, 1, 8, 0, v, 8, 2, v, store, out, nullptr, pool.sys()),
            nullptr);
  ES_Codec* c = ES_CodecCreate(ES_CODEC_SQ21, 0, 1, 8, 8, v, 8, 0, v, store, out, nullptr,
                               pool.sys());
  ASSERT_NE(c, nullptr);
  // No page mode: no page.
  EXPECT_EQ(c->ops.StartPage(c, 16, 2, v), -1);
  EXPECT_EQ(c->ops.Destroy(c), 0);
  out->ops.Destroy(out);
  EXPECT_EQ(ES_LineStoreRelease(store), 0);
}

TEST(SQ21Encoder, LevelBlocksAreCheckedAtLoad) {
  std::vector<uint8_t> b =
      Block({{1.0f, 2.0f, {{0, 5, kAll, kAll, 0, 1}, {3, 0, kAll, kAll, 0, 1}}},
             {1.0f, 2.0f, {}},
             {0.0f, 2.0f, {{0, 1, kAll, kAll, 0, 1}}},
             {1.0f, 2.0f, {{0, 1, kAll, kAll, 1, 9}}}});
  ES_SQ21LevelParams p{};
  ASSERT_EQ(ES_SQ21DecodeLevel(b.data(), 0, ES_SQ21_PIX_GRAY, &p), 0);
  EXPECT_EQ(p.entryCount, 2);
  EXPECT_EQ(p.e[0][1], 8);  // the reach the page-file reader takes
  EXPECT_EQ(p.e[1][1], 8);
  EXPECT_FLOAT_EQ(p.pageRatio, 2.0f);
  ASSERT_EQ(ES_SQ21DecodeLevel(b.data(), 0, ES_SQ21_PIX_TAG_LAST, &p), 0);
  EXPECT_EQ(p.e[0][1], 1);
  EXPECT_EQ(ES_SQ21DecodeLevel(b.data() + 204, 1, ES_SQ21_PIX_GRAY, &p), -1);      // no entry
  EXPECT_EQ(ES_SQ21DecodeLevel(b.data() + 2 * 204, 2, ES_SQ21_PIX_GRAY, &p), -1);  // ratio 0
  EXPECT_EQ(ES_SQ21DecodeLevel(b.data() + 3 * 204, 3, ES_SQ21_PIX_GRAY, &p), -1);  // 9 lines
  EXPECT_EQ(ES_SQ21DecodeLevel(nullptr, 0, ES_SQ21_PIX_GRAY, &p), -1);
}

// Level 0: every format and page style decodes to the input through both
// readers, and every span line goes back; with the built-in blocks (page
// mode 1) and from a block file of the resource folder (page mode 0).
TEST(SQ21Encoder, ExactLevelRoundTripsThroughBothReaders) {
  Resources res;
  res.Put(100, 1000, GenerousBlock());
  const PageStyle styles[] = {PageStyle::Structured, PageStyle::LongRuns, PageStyle::Uniform,
                              PageStyle::Random};
  struct Size {
    int w, flag;
  } sizes[] = {{1, 0}, {2, 0}, {37, 0}, {300, 0}, {300, 1}};
  for (const PageFormat& pf : kFormats) {
    for (PageStyle style : styles) {
      for (const Size& sz : sizes) {
        const int w = sz.w;
        const int h = 9;
        if (sz.flag == 1 && style == PageStyle::Random) continue;  // misses the built-in target
        // One four-byte pixel's worst line is more than the formatter's
        // window for that width holds: such a page is refused at start.
        if (w == 1 && pf.inBytes != 1) continue;
        const std::vector<TestLine> page = MakePage(uint32_t(w * 7 + h), w, h, pf, style);
        const PageRun r = RunPage(res.lib(), 0, page, pf, sz.flag);
        const std::string what = "type " + std::to_string(pf.f.pixelType) + " tag " +
                                 std::to_string(pf.f.tagMode) + " w " + std::to_string(w);
        ASSERT_EQ(r.createOk, 1) << what;
        ASSERT_EQ(r.startPage, 0) << what;
        ASSERT_GT(r.endPage, 0) << what;
        EXPECT_EQ(size_t(r.endPage), r.bytes.size()) << what;
        EXPECT_EQ(r.freeAfter, r.spanLines) << what;
        const DecodeResult d = Decode(r.bytes, w, h, pf);
        ASSERT_EQ(d.startPage, 0) << what;
        EXPECT_EQ(d.endPage, 0) << what;
        EXPECT_EQ(ComparePages(page, d.lines, pf), "") << what;
        std::vector<TestLine> lines;
        size_t used = 0;
        ASSERT_TRUE(TestReadALLA(r.bytes, w, h, pf.f, &lines, &used)) << what;
        EXPECT_EQ(used, r.bytes.size()) << what;
        EXPECT_EQ(ComparePages(page, lines, pf), "") << what;
      }
    }
  }
}

// Pages that start at the lossy levels decode cleanly, close to the input.
TEST(SQ21Encoder, LossyLevelsStayWithinTheirTolerance) {
  Resources res;
  struct Case {
    uint32_t mode;  // start level, start entry
    double bound;   // mean error per byte
  } cases[] = {
      {0x20000000u, 0.0},   // FullRaster, tolerance 0: exact
      {0x20300000u, 24.0},  // FullRaster, tolerance 24
      {0x30000000u, 24.0},  // Round21, 2 lines, round mode 0
      {0x30100000u, 24.0},  // Round21, isolated pixels
      {0x30200000u, 32.0},  // Round21, 4 lines, round mode 2
      {0x10000000u, 24.0},  // ImageReduction
      {0x10300000u, 24.0},
  };
  for (const PageFormat& pf : kFormats) {
    for (const Case& c : cases) {
      const int w = 61, h = 11;
      const std::vector<TestLine> page = MakePage(5, w, h, pf, PageStyle::LongRuns);
      const PageRun r = RunPage(res.lib(), c.mode, page, pf);
      const std::string what = "type " + std::to_string(pf.f.pixelType) + " mode " +
                               std::to_string(c.mode >> 20);
      ASSERT_EQ(r.startPage, 0) << what;
      ASSERT_GT(r.endPage, 0) << what;
      EXPECT_EQ(r.freeAfter, r.spanLines) << what;
      const DecodeResult d = Decode(r.bytes, w, h, pf);
      ASSERT_EQ(d.startPage, 0) << what;
      ASSERT_EQ(int(d.lines.size()), h) << what;
      std::vector<TestLine> lines;
      size_t used = 0;
      ASSERT_TRUE(TestReadALLA(r.bytes, w, h, pf.f, &lines, &used)) << what;
      EXPECT_EQ(ComparePages(d.lines, lines, pf), "") << what;
      if (c.bound == 0.0)
        EXPECT_EQ(ComparePages(page, d.lines, pf), "") << what;
      else
        EXPECT_LE(MeanError(page, d.lines, pf), c.bound) << what;
    }
  }
}

// A target no method can meet walks every entry of every level and ends at
// -1; one that only the last level meets ends there; a page kept to one
// level is sent as it is.
TEST(SQ21Encoder, MissedTargetsWalkTheLevels) {
  const PageFormat pf = kFormats[3];
  const int w = 40, h = 12;
  const std::vector<TestLine> page = MakePage(9, w, h, pf, PageStyle::Random);
  {
    Resources res;
    res.Put(100, 1001, Block({{1.0f, 1e6f, {{0, 1, kAll, kAll, 0, 1}}},
                              {1.0f, 1e6f, {{4, 1, kAll, kAll, 0, 1}, {8, 1, kAll, kAll, 0, 1}}},
                              {1.0f, 1e6f, {{16, 1, kAll, kAll, 0, 1}}},
                              {1.0f, 1e6f, {{32, 1, kAll, kAll, 2, 2}}}}));
    const PageRun r = RunPage(res.lib(), 0, page, pf);
    ASSERT_EQ(r.startPage, 0);
    EXPECT_EQ(r.endPage, -1);
    EXPECT_EQ(r.freeAfter, r.spanLines);
    // Kept to level 0: the failed page goes out as it was coded.
    const PageRun kept = RunPage(res.lib(), 0xFFFF0000u, page, pf);
    ASSERT_GT(kept.endPage, 0);
    EXPECT_EQ(size_t(kept.endPage), kept.bytes.size());
    EXPECT_EQ(ComparePages(page, Decode(kept.bytes, w, h, pf).lines, pf), "");
  }
  {
    // Only Round21 over 8 lines with round mode 2 fits.
    Resources res;
    res.Put(100, 1001, Block({{1.0f, 1e6f, {{0, 1, kAll, kAll, 0, 1}}},
                              {1.0f, 1e6f, {{4, 1, kAll, kAll, 0, 1}}},
                              {1.0f, 1e6f, {{0, 1, kAll, kAll, 0, 1}}},
                              {1.0f, 2.0f, {{64, 1, kAll, kAll, 2, 8}}}}));
    const PageRun r = RunPage(res.lib(), 0, page, pf);
    ASSERT_EQ(r.startPage, 0);
    ASSERT_GT(r.endPage, 0);
    EXPECT_EQ(size_t(r.endPage), r.bytes.size());
    EXPECT_EQ(r.freeAfter, r.spanLines);
    const DecodeResult d = Decode(r.bytes, w, h, pf);
    ASSERT_EQ(int(d.lines.size()), h);
    EXPECT_EQ(d.endPage, 0);
  }
}

// Tagged pixels with pad position 0 have no span-level literal coder: the
// page is coded from FullRaster on even when the mode word starts at 0, so
// an exact page still reads back exactly (level 2, tolerance 0).
TEST(SQ21Encoder, TaggedPagesWithAnOddPadStartAtFullRaster) {
  Resources res;
  res.Put(100, 1001, Block({{0.25f, 0.25f, {{0, 1, kAll, kAll, 0, 1}}},
                            {0.25f, 0.25f, {{300, 1, kAll, kAll, 0, 1}}},
                            {0.25f, 0.25f, {{0, 1, kAll, kAll, 0, 1}}},
                            {0.25f, 0.25f, {{0, 1, kAll, kAll, 0, 2}}}}));
  const PageFormat pf = {{2, 8, 0, 0}, 4};
  const std::vector<TestLine> page = MakePage(11, 33, 6, pf, PageStyle::Structured);
  const PageRun r = RunPage(res.lib(), 0, page, pf);
  ASSERT_EQ(r.startPage, 0);
  ASSERT_GT(r.endPage, 0);
  std::vector<TestLine> lines;
  size_t used = 0;
  ASSERT_TRUE(TestReadALLA(r.bytes, 33, 6, kFormats[3].f, &lines, &used));
  EXPECT_EQ(MeanError(page, lines, kFormats[3]), 0.0);
}

TEST(SQ21Encoder, MissingBlockOrLinesFailThePage) {
  const PageFormat pf = kFormats[0];
  Resources res;
  // A block of a refused shape (no entries at level 0).
  res.Put(100, 1001, Block({{1.0f, 1.0f, {}}}));
  const std::vector<TestLine> page = MakePage(3, 20, 4, pf, PageStyle::Structured);
  const PageRun r = RunPage(res.lib(), 0, page, pf);
  EXPECT_EQ(r.startPage, -1);

  // A page whose lines were not all put ends with -1.
  Resources good;
  TestPool pool(PoolBytes(20) * 4);
  ES_LineStore* store = MakeStore(pool.sys(), 20, 4);
  const int free = store->spanLinesFree;
  ES_Writer* out = ES_TempWriterCreate(8192, Collect, pool.sys());
  DCP_Job job{};
  ASSERT_EQ(RES_Load(good.lib().c_str(), &job.resources), 0);
  int32_t v[4];
  SetValues(pf, v);
  ES_Codec* c = ES_ChainCreate(nullptr, nullptr, nullptr, ES_CODEC_SQ21, 0, 1, 8, 0, v, 8, 0, v,
                               store, out, nullptr, pool.sys());
  ASSERT_NE(c, nullptr);
  out->ops.Open(out, nullptr, 0, ES_WRITER_WRITE, 7);
  c->ops.SetPageMode(c, 1, &job);
  ASSERT_EQ(c->ops.StartPage(c, 20, 4, v), 0);
  for (int y = 0; y < 3; ++y) {
    ES_SpanLine* line = c->ops.GetLine(c);
    FillSpanLine(line, page[size_t(y)], pf);
    EXPECT_GE(c->ops.PutLine(c, line), 0);
  }
  EXPECT_EQ(c->ops.EndPage(c), -1);
  EXPECT_EQ(store->spanLinesFree, free);
  ES_ChainDestroy(c);
  out->ops.Destroy(out);
  ES_LineStoreRelease(store);
  RES_Unload(&job.resources);
}

// ---------------------------------------------------------------------------
// Round21 smoothing and block order

namespace {

std::vector<std::vector<uint8_t>> Rows(const std::vector<std::vector<int>>& v) {
  std::vector<std::vector<uint8_t>> r;
  for (const auto& row : v) r.emplace_back(row.begin(), row.end());
  return r;
}

// Smooths a gray block with its own lines above and below as given.
std::vector<std::vector<uint8_t>> SmoothGray(std::vector<std::vector<uint8_t>> rows, int n,
                                             int roundMode) {
  std::vector<uint8_t*> p;
  for (auto& r : rows) p.push_back(r.data());
  ES_SQ21Round21Smooth(int32_t(rows[0].size()), n, int32_t(rows.size()) - 2, p.data(),
                       ES_SQ21_ROUND_GRAY, roundMode);
  return rows;
}

}  // namespace

TEST(SQ21Round21, SmoothingRules) {
  // N = 1 leaves every line as it is, whatever the mode.
  for (int mode : {0, 1, 2}) {
    auto rows = Rows({{1, 2, 3}, {9, 50, 7}, {4, 5, 6}});
    EXPECT_EQ(SmoothGray(rows, 1, mode), rows) << mode;
  }
  // Mode 0: rounded means of 2 x 2 cells; width 5 leaves a last cell of
  // one column, averaged down its two lines.
  EXPECT_EQ(SmoothGray(Rows({{0, 0, 0, 0, 0}, {1, 2, 10, 20, 7}, {3, 5, 30, 41, 8}, {0, 0, 0, 0, 0}}),
                       2, 0),
            Rows({{0, 0, 0, 0, 0}, {3, 3, 25, 25, 8}, {3, 3, 25, 25, 8}, {0, 0, 0, 0, 0}}));
  // Width 7 with N = 3: cells of 3, 3 and 1 columns (one line: 3, 3, 1).
  EXPECT_EQ(SmoothGray(Rows({{0, 0, 0, 0, 0, 0, 0}, {0, 3, 6, 10, 10, 11, 200},
                             {0, 0, 0, 0, 0, 0, 0}}),
                       3, 2),
            Rows({{0, 0, 0, 0, 0, 0, 0}, {3, 3, 3, 10, 10, 10, 200}, {0, 0, 0, 0, 0, 0, 0}}));
  // Mode 1: two isolated dots in one cell become their mean; a pixel equal
  // to a neighbour is kept.
  EXPECT_EQ(SmoothGray(Rows({{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 9, 0, 0}, {0, 0, 20, 0},
                             {0, 0, 0, 0}, {0, 0, 0, 0}}),
                       2, 1)[2],
            Rows({{0, 9, 0, 0}})[0]);
  auto dots = SmoothGray(Rows({{5, 5, 5, 5}, {5, 9, 5, 5}, {5, 5, 20, 5}, {5, 5, 5, 5}}), 2, 1);
  // 9 at (1, 1) and 20 at (2, 2) are in different cells; each alone stays.
  EXPECT_EQ(dots[1][1], 9);
  EXPECT_EQ(dots[2][2], 20);
  auto pair = SmoothGray(Rows({{5, 5, 5, 5}, {9, 5, 5, 5}, {5, 20, 5, 5}, {5, 5, 5, 5}}), 2, 1);
  EXPECT_EQ(pair[1][0], 15);  // (9 + 20 + 1) >> 1
  EXPECT_EQ(pair[2][1], 15);
  // Mode 0 with the tagged colour mode: only marked pixels, bytes 1-3.
  std::vector<uint8_t> up(8, 0), a = {0xFF, 10, 20, 30, 0, 100, 100, 100},
                             b = {0xFF, 20, 40, 60, 0xFF, 2, 2, 2}, down(8, 0);
  uint8_t* rows[4] = {up.data(), a.data(), b.data(), down.data()};
  ES_SQ21Round21Smooth(2, 2, 2, rows, ES_SQ21_ROUND_TAGGED, 0);
  EXPECT_EQ(a, (std::vector<uint8_t>{0xFF, 11, 21, 31, 0, 100, 100, 100}));
  EXPECT_EQ(b, (std::vector<uint8_t>{0xFF, 11, 21, 31, 0xFF, 11, 21, 31}));
  // The tag-last layout: colour bytes 0-2, marked by byte 3; the tag is
  // never averaged.
  std::vector<uint8_t> c = {10, 20, 30, 0xFF, 9, 9, 9, 0}, d = {20, 40, 60, 0xFF, 3, 3, 3, 0xFF};
  uint8_t* last[4] = {up.data(), c.data(), d.data(), down.data()};
  ES_SQ21Round21Smooth(2, 2, 2, last, ES_SQ21_ROUND_TAGGED_LAST, 2);
  EXPECT_EQ(c, (std::vector<uint8_t>{11, 18, 26, 0xFF, 11, 18, 26, 0}));
}

namespace {
std::vector<std::pair<int, int>> g_coded;  // (first byte of the line, lines fed so far)
int g_fed = 0;
void Record(const uint8_t* pixels, ES_SQ21Encoder*) { g_coded.emplace_back(pixels[0], g_fed); }
}  // namespace

TEST(SQ21Round21, BlocksAreCodedWhenTheNextBlockStarts) {
  TestPool pool;
  ES_SQ21Encoder e{};
  e.pool = pool.sys();
  ASSERT_EQ(ES_SQ21Round21Setup(&e, 1, 5, 2, ES_SQ21_ROUND_GRAY, 5), 0);
  e.round.codeLine = Record;
  g_coded.clear();
  for (g_fed = 1; g_fed <= 5; ++g_fed) {
    const uint8_t px = uint8_t(10 * g_fed);
    ES_SQ21Round21Feed(&e.round, &px);
  }
  // Lines 0-1 when line 2 arrives, 2-3 with line 4, line 4 at the close.
  const std::vector<std::pair<int, int>> want = {{10, 3}, {20, 3}, {30, 5}, {40, 5}, {50, 5}};
  EXPECT_EQ(g_coded, want);
  ES_SQ21Round21Release(&e);
  EXPECT_EQ(e.round.ring, nullptr);
  EXPECT_EQ(ES_SQ21Round21Setup(&e, 4, 4, 0, ES_SQ21_ROUND_GRAY, 0), -1);
  EXPECT_EQ(ES_SQ21Round21Setup(&e, 4, 4, 9, ES_SQ21_ROUND_GRAY, 0), -1);
}

TEST(SQ21MAEM, DiffusionArithmetic) {
  // Taps {-1, e, e + 1, e + 3} with e = 8, errors of one-byte pixels.
  std::vector<uint8_t> err(32, 0);
  const int32_t taps[4] = {-1, 8, 9, 11};
  uint8_t* at = err.data() + 4;
  auto set = [&](int l, int u, int q1, int q3) {
    at[-1] = uint8_t(l);
    at[8] = uint8_t(u);
    at[9] = uint8_t(q1);
    at[11] = uint8_t(q3);
  };
  uint8_t p = 100;
  set(-1, -1, -1, 0);  // 4 e0 + 2 e1 + e2 + e3 = -7: truncated to 0
  ES_SQ21MAEM1(&p, at, taps);
  EXPECT_EQ(p, 100);
  set(4, 4, 4, 4);  // 32 / 8
  ES_SQ21MAEM1(&p, at, taps);
  EXPECT_EQ(p, 104);
  p = 254;
  set(100, 100, 100, 100);
  ES_SQ21MAEM1(&p, at, taps);
  EXPECT_EQ(p, 255);
  // Four-byte pixels: the pairwise floor average, byte 3 kept by the
  // three-byte form.
  std::vector<uint8_t> e4(64, 0);
  uint8_t* c = e4.data() + 16;
  const int32_t t4[4] = {-1, 2, 3, 5};
  for (int i = 0; i < 4; ++i) {
    c[-4 + i] = 8;       // left
    c[8 + i] = 4;        // up
    c[12 + i] = uint8_t(-2);
    c[20 + i] = uint8_t(-3);
  }
  uint8_t px[4] = {50, 50, 50, 50};
  ES_SQ21MAEM3(px, c, t4);
  // a = floor(-5 / 2) = -3; a = floor((4 - 3) / 2) = 0; D = floor(8 / 2) = 4
  EXPECT_EQ(std::vector<int>(px, px + 4), (std::vector<int>{54, 54, 54, 50}));
  EXPECT_EQ(ES_SQ21SelectMAEM(ES_SQ21_PIX_TAG_LAST, 0, nullptr), &ES_SQ21MAEM3);
  EXPECT_EQ(ES_SQ21SelectMAEM(ES_SQ21_PIX_TAG_LAST, 1, nullptr), &ES_SQ21MAEM4MMX);
  EXPECT_EQ(ES_SQ21SelectMAEM(ES_SQ21_PIX_GRAY, 2, nullptr), &ES_SQ21MAEM1MMX);
  EXPECT_EQ(ES_SQ21SelectMAEM(ES_SQ21_PIX_TWO, 0, nullptr), nullptr);
}

// Level 1: photo pixels close to the line above code as runs within the
// tolerance; text and graphics pixels stay exact.
TEST(SQ21Encoder, ImageReductionTouchesOnlyImageSpans) {
  Resources res;
  res.Put(100, 1001, Block({{0.25f, 0.25f, {{0, 1, kAll, kAll, 0, 1}}},
                            {0.25f, 0.25f, {{300, 1, kAll, kAll, 0, 1}}},
                            {0.25f, 0.25f, {{0, 1, kAll, kAll, 0, 1}}},
                            {0.25f, 0.25f, {{0, 1, kAll, kAll, 0, 2}}}}));
  for (const PageFormat& pf : {kFormats[0], kFormats[1], kFormats[4], kFormats[5]}) {
    const int w = 64, h = 16;
    std::vector<TestLine> page(size_t(h), TestLine(size_t(w), TestPixel{}));
    uint32_t seed = 77;
    auto next = [&] { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0xFF; };
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        TestPixel& p = page[size_t(y)][size_t(x)];
        const bool photo = x < w / 2;
        p.flag = uint8_t(0x80 | (photo ? 2 : 1));
        for (int i = 0; i < 4; ++i)
          p.b[i] = uint8_t(photo ? 120 + int(next() % 9) : next());
      }
    const PageRun exact = RunPage(res.lib(), 0x00000000u, page, pf);
    const PageRun reduced = RunPage(res.lib(), 0x10000000u, page, pf);
    ASSERT_GT(exact.endPage, 0);
    ASSERT_GT(reduced.endPage, 0);
    EXPECT_LT(reduced.bytes.size(), exact.bytes.size()) << pf.f.pixelType;
    EXPECT_EQ(reduced.freeAfter, reduced.spanLines);
    const DecodeResult d = Decode(reduced.bytes, w, h, pf);
    ASSERT_EQ(int(d.lines.size()), h);
    std::vector<TestLine> lines;
    size_t used = 0;
    ASSERT_TRUE(TestReadALLA(reduced.bytes, w, h, pf.f, &lines, &used));
    EXPECT_EQ(ComparePages(d.lines, lines, pf), "");
    const size_t rows = size_t(h);
    std::vector<TestLine> left(rows), right(rows), gotLeft(rows), gotRight(rows);
    for (int y = 0; y < h; ++y) {
      const auto& a = page[size_t(y)];
      const auto& b = d.lines[size_t(y)];
      left[size_t(y)].assign(a.begin(), a.begin() + w / 2);
      right[size_t(y)].assign(a.begin() + w / 2, a.end());
      gotLeft[size_t(y)].assign(b.begin(), b.begin() + w / 2);
      gotRight[size_t(y)].assign(b.begin() + w / 2, b.end());
    }
    EXPECT_EQ(MeanError(right, gotRight, pf), 0.0) << pf.f.pixelType;
    const double photoError = MeanError(left, gotLeft, pf);
    EXPECT_GT(photoError, 0.0) << pf.f.pixelType;
    EXPECT_LE(photoError, 10.0) << pf.f.pixelType;
  }
}

TEST(SQ21PixelMatch, NearestImageReferenceInOrderWins) {
  uint8_t cur[4] = {100, 100, 100, 0xFF};
  uint8_t refs[5][4] = {{90, 90, 90, 0xFF},   // id 0: distance 10
                        {103, 98, 100, 0xFF}, // id 1: distance 3
                        {0, 0, 0, 0},         // id 2: far
                        {97, 100, 102, 0xFF}, // id 3: distance 3 too
                        {100, 100, 100, 0}};  // id 4: exact, but not image
  ES_SQ21Neighbours n{};
  n.pixel[0] = cur;
  for (int i = 0; i < 5; ++i) {
    n.pixel[1 + i] = refs[i];
    n.flags[1 + i] = i == 4 ? 0x81 : 0x82;
  }
  const int32_t order[5] = {3, 4, 1, 0, 2};
  uint8_t residual[4] = {9, 9, 9, 9};
  int32_t position = -1;
  // Ids 3 and 1 tie at 3: position 0 (id 3) is nearer the front.
  EXPECT_EQ(ES_SQ21PixelMatch31(nullptr, &n, residual, order, &position, 3), 1);
  EXPECT_EQ(position, 0);
  EXPECT_EQ(std::vector<int>(cur, cur + 4), (std::vector<int>{97, 100, 102, 0xFF}));
  EXPECT_EQ(std::vector<int>(residual, residual + 4), (std::vector<int>{3, 0, 254, 0}));
  // Below every distance: no winner, the pixel is left.
  uint8_t again[4] = {100, 100, 100, 0xFF};
  n.pixel[0] = again;
  EXPECT_EQ(ES_SQ21PixelMatch31(nullptr, &n, residual, order, &position, 2), 0);
  EXPECT_EQ(std::vector<int>(again, again + 4), (std::vector<int>{100, 100, 100, 0xFF}));
  // The tag byte is not copied: a win whose tag differs is no whole match.
  uint8_t tagged[4] = {97, 100, 102, 0};
  n.pixel[0] = tagged;
  EXPECT_EQ(ES_SQ21PixelMatch31(nullptr, &n, residual, order, &position, 0), 0);
  EXPECT_EQ(position, 0);
  // No reference in an image span: 0 and unchanged.
  for (int i = 0; i < 5; ++i) n.flags[1 + i] = 0x01;
  uint8_t lone[4] = {1, 2, 3, 4};
  n.pixel[0] = lone;
  EXPECT_EQ(ES_SQ21PixelMatch4(nullptr, &n, residual, order, &position, 255), 0);
  EXPECT_EQ(std::vector<int>(lone, lone + 4), (std::vector<int>{1, 2, 3, 4}));
  EXPECT_EQ(ES_SQ21SelectPixelMatch(ES_SQ21_PIX_TAG_FIRST, 0, nullptr), &ES_SQ21PixelMatch55);
  EXPECT_EQ(ES_SQ21SelectPixelMatch(ES_SQ21_PIX_GRAY, 3, nullptr), &ES_SQ21PixelMatch1);
  EXPECT_EQ(ES_SQ21SelectPixelMatch(ES_SQ21_PIX_TWO, 0, nullptr), nullptr);
}

TEST(SQ21SpanCoders, SelectionTable) {
  struct Case {
    int32_t type, channels, pad, tagMode, tagOrder;
    ES_SQ21DiffFn diff;
  } cases[] = {
      {0, 1, 0, 0, 0, ES_SQ21DiffB0},       {1, 1, 0, 8, 0, ES_SQ21DiffB0Tag},
      {0, 1, 0, 2, 1, ES_SQ21DiffTagB0},    {0, 1, 0, 3, 0, nullptr},
      {2, 4, 2, 0, 0, ES_SQ21DiffB012},     {3, 4, 1, 0, 1, ES_SQ21DiffB123},
      {2, 4, 0, 0, 0, nullptr},             {2, 3, 2, 0, 0, nullptr},
      {2, 4, 2, 8, 0, ES_SQ21DiffB012Tag},  {2, 4, 2, 4, 1, ES_SQ21DiffTagB012},
      {3, 4, 1, 1, 0, ES_SQ21DiffB123Tag},  {2, 4, 1, 8, 1, ES_SQ21DiffTagB123},
      {2, 4, 3, 8, 0, nullptr},             {2, 4, 2, 5, 0, nullptr},
      {4, 4, 0, 0, 0, ES_SQ21DiffB0123},    {4, 4, 0, 8, 0, nullptr},
      {5, 4, 0, 0, 0, nullptr},
  };
  TestPool pool;
  for (const Case& c : cases) {
    const int32_t record[4] = {c.type, c.channels, c.pad, 0};
    EXPECT_EQ(ES_SQ21SelectDiff(record, c.tagMode, c.tagOrder, 3, pool.sys()), c.diff)
        << c.type << " " << c.pad << " " << c.tagMode << " " << c.tagOrder;
  }
  const int32_t gray[4] = {1, 1, 0, 0}, four[4] = {4, 4, 0, 0}, other[4] = {5, 4, 0, 0};
  EXPECT_EQ(ES_SQ21SelectStrictMatch(gray, pool.sys()), ES_SQ21StrictMatch1);
  EXPECT_EQ(ES_SQ21SelectStrictMatch(four, pool.sys()), ES_SQ21StrictMatch4);
  EXPECT_EQ(ES_SQ21SelectStrictMatch(other, pool.sys()), nullptr);
}

namespace {

// A one-byte line of spans with its margins, for the match coder alone.
struct SpanRow {
  std::vector<ES_Span> spans;
  std::vector<uint8_t> pixels;
  int count = 0;
  SpanRow(int width, std::vector<std::array<int, 4>> list)  // x0, x1, kind|image, colour
      : spans(list.size() + 2), pixels(size_t(width) + 64, 0) {
    auto put = [](ES_Span& s, int x0, int x1, int flags, int colour) {
      s = ES_Span{};
      s.flags = uint8_t(flags);
      s.x0 = int16_t(x0);
      s.x1 = int16_t(x1);
      std::memset(s.color, colour, 4);
    };
    put(spans[0], -32, -1, 0, 0);
    for (const auto& l : list) put(spans[size_t(++count)], l[0], l[1], l[2], l[3]);
    put(spans[size_t(count) + 1], width, width + 2, 0, 0x80);
  }
  ES_Span* at(int x) {
    ES_Span* s = &spans[1];
    while (x > s->x1) ++s;
    return s;
  }
  uint8_t* px() { return pixels.data() + 32; }
};

}  // namespace

TEST(SQ21SpanCoders, StrictMatchWalksSpans) {
  const int w = 30000;
  // Above: one long grey span; current: the same span, then after a break
  // an image span whose pixels repeat.
  SpanRow above(w, {{0, 9999, 1, 50}, {10000, w - 1, 1, 60}});
  SpanRow line(w, {{0, 9999, 1, 50}, {10000, 10009, 0x81, 0}, {10010, w - 1, 1, 60}});
  for (int x = 10000; x < 10010; ++x) line.px()[x] = x < 10004 ? 7 : 9;
  int32_t order[5] = {0, 1, 2, 3, 4};
  int32_t map[5] = {0, 1, 2, 3, 4};
  auto context = [&](int x, uint32_t mask) {
    ES_SQ21MatchContext c{};
    c.reach = 1;
    c.mask = mask;
    c.order = order;
    c.positionMap = map;
    c.current = line.at(x);
    c.currentPixels = line.px();
    c.previous = above.at(x);
    c.previousPixels = above.px();
    c.bytes = 1;
    c.width = w;
    return c;
  };
  ES_SQ21Neighbours n{};
  int32_t pos = -1;
  // Up explains the whole solid span, however long.
  ES_SQ21MatchContext c = context(0, 0x1E);
  EXPECT_EQ(ES_SQ21StrictMatch1(0, &c, &pos, &n), 10000);
  EXPECT_EQ(pos, 1);
  // Left, up-left and up explain the same rest of the span: the one nearest
  // the front wins.
  c = context(5, 0x1E);
  EXPECT_EQ(ES_SQ21StrictMatch1(5, &c, &pos, &n), 9995);
  EXPECT_EQ(pos, 0);
  map[0] = 3;
  map[1] = 0;
  map[3] = 1;
  EXPECT_EQ(ES_SQ21StrictMatch1(5, &c, &pos, &n), 9995);
  EXPECT_EQ(pos, 0);  // up, now at the front
  for (int i = 0; i < 5; ++i) map[i] = i;
  // Inside the image span the left run counts equal pixels only.
  c = context(10001, 0);
  EXPECT_EQ(ES_SQ21StrictMatch1(10001, &c, &pos, &n), 3);
  // At the image span's start nothing explains the pixel: the references
  // that failed are in the table for the literal.
  c = context(10000, 0x1E);
  EXPECT_EQ(ES_SQ21StrictMatch1(10000, &c, &pos, &n), 0);
  EXPECT_EQ(*n.pixel[0], 7);
  EXPECT_EQ(*n.pixel[1], 50);
  EXPECT_EQ(n.flags[1], 1u);
  EXPECT_EQ(*n.pixel[2], 60);
  // The last span stops at the line's end, never in the margin.
  c = context(w - 5, 0x1E);
  EXPECT_EQ(ES_SQ21StrictMatch1(w - 5, &c, &pos, &n), 5);
  // A span flagged as repeating the line above is taken whole only when the
  // line above holds it.
  line.at(0)->flags |= ES_SPAN_MARK;
  c = context(0, ES_SQ21_MASK_WHOLE_SPANS);
  EXPECT_EQ(ES_SQ21StrictMatch1(0, &c, &pos, &n), 10000);
  EXPECT_EQ(pos, 1);
  line.at(0)->color[0] = 51;
  EXPECT_EQ(ES_SQ21StrictMatch1(0, &c, &pos, &n), 0);
}

// Lines whose spans leave gaps, overlap or run past the page are coded from
// what they draw, and the page still decodes to whole lines.
TEST(SQ21SpanCoders, MalformedSpanLinesStillDecode) {
  Resources res;
  res.Put(100, 1000, GenerousBlock());
  for (const PageFormat& pf : {kFormats[0], kFormats[3]}) {
    const int w = 40, h = 6;
    const std::vector<TestLine> page = MakePage(3, w, h, pf, PageStyle::Structured);
    for (uint32_t mode : {0x00000000u, 0x10000000u}) {
      const PageRun r = RunPage(res.lib(), mode, page, pf, 1, [](ES_SpanLine* l, int y) {
        if (l->spanCount < 2) return;
        if (y % 3 == 0) l->spans[1].x0 = int16_t(l->spans[1].x0 + 1);  // a gap
        if (y % 3 == 1) l->spans[0].x1 = int16_t(l->spans[1].x1);      // an overlap
        if (y % 3 == 2) l->spans[l->spanCount - 1].x1 = 9000;          // past the page
      });
      ASSERT_EQ(r.startPage, 0);
      ASSERT_GT(r.endPage, 0) << mode;
      EXPECT_EQ(r.freeAfter, r.spanLines);
      const DecodeResult d = Decode(r.bytes, w, h, pf);
      ASSERT_EQ(int(d.lines.size()), h);
      std::vector<TestLine> lines;
      size_t used = 0;
      ASSERT_TRUE(TestReadALLA(r.bytes, w, h, pf.f, &lines, &used));
      EXPECT_EQ(ComparePages(d.lines, lines, pf), "");
    }
  }
}
