// Jobs through the older chain's file and page-language formatters, made by
// the sink factory and driven as the distributor drives them, read back by
// outside readers (poppler and qpdf for PDF, netpbm for BMP) and by readers
// written from the formats' descriptions (span dumps, BONTEVA records, TEV
// records, ALLA-Sep headers and plane streams), with the system's ALLA
// decoder on TEV's data.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "Library/Decomposer/EdgeSink/Codec/ALLA/tests/ALLACodecHarness.h"
#include "Library/Decomposer/EdgeSink/Codec/ALLA/tests/ALLATestPlaneReader.h"
#include "Library/Decomposer/EdgeSink/ES_PaperSize.h"
#include "Library/Decomposer/EdgeSink/Factory/ES_SinkFactory.h"
#include "Library/Decomposer/EdgeSink/Formatter/ES_EdgeSinkALLASep.h"
#include "Library/Decomposer/EdgeSink/Formatter/ES_EdgeSinkBMP.h"
#include "Library/Decomposer/EdgeSink/Formatter/ES_EdgeSinkTEV.h"
#include "Library/Decomposer/EdgeSink/Formatter/ES_EdgeSinkVOLMoImage.h"
#include "rast/controller/DCP_Job.h"
#include "rast/res/RES_Library.h"
#include "rast/sys/ES_Sys.h"

namespace {

// The Job constructor clears this buffer, so output has to be checked or copied before the next
// Job is made. Two runs of one Job append to each other.
std::string g_out;
int Capture(uint32_t, const void* data, uint32_t n, uint32_t* written) {
  g_out.append(static_cast<const char*>(data), n);
  *written = n;
  return 1;
}

std::vector<uint8_t> Bytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

// The top byte is widened before its shift because a byte promotes to int, and 0x80 << 24 would
// not fit there. Bytes 0, 0, 1, 0x90 give 400.
uint32_t Big32(const uint8_t* p) { return uint32_t(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3]; }
uint32_t Big16(const uint8_t* p) { return uint32_t(p[0]) << 8 | p[1]; }
int32_t Little32(const uint8_t* p) { return int32_t(uint32_t(p[0]) | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24); }
// The bits are assembled as an integer and then copied, which avoids reading a float through a
// pointer of another type and works on hosts of either byte order.
float BigFloat(const uint8_t* p) {
  const uint32_t u = Big32(p);
  float f;
  std::memcpy(&f, &u, 4);
  return f;
}

// The values vector must have four entries. The rest of the spec is zero, so it carries no filters
// and no job record until a test sets them.
ES_SinkSpec Spec(int32_t format, int32_t codec, int32_t depth, int32_t tagWord,
                 std::vector<int32_t> values) {
  ES_SinkSpec s{};
  s.formatCode = format;
  s.codecId = codec;
  s.setA = ES_PageModeSet{depth, tagWord, {values[0], values[1], values[2], values[3]}};
  s.setB = s.setA;
  return s;
}

// The colour values are kept apart from the pixel format so that a test can announce other values
// to the sink than those SetValues derives, as the TEV and BMP tests do.
struct Page {
  std::vector<TestLine> lines;
  PageFormat pf;
  int32_t colour[4];
};

Page MakeTestPage(uint32_t seed, int w, int h, const PageFormat& pf, PageStyle style) {
  Page p{MakePage(seed, w, h, pf, style), pf, {}};
  SetValues(pf, p.colour);
  return p;
}

// Declared ahead of its definition because the StorePool destructor uses it.
std::string RunCommand(const std::string& command);

// A pool whose store directory is a fresh folder (named files go there, so
// its name ends with the separator), removed with everything in it.
struct StorePool {
  // Held as 64-bit words so that the block is aligned for eight-byte access: 16 MiB is 2,097,152
  // words. The destructor body destroys the pool before this vector frees the memory under it.
  std::vector<uint64_t> memory = std::vector<uint64_t>((size_t(16) << 20) / 8);
  std::string dir;
  ES_Sys* pool = nullptr;
  StorePool() {
    char t[] = "/tmp/es_formatXXXXXX";
    if (::mkdtemp(t) == nullptr) return;
    dir = std::string(t) + "/";
    void* addresses[1] = {memory.data()};
    const size_t sizes[1] = {memory.size() * 8};
    pool = ES_Sys_Create(addresses, sizes, 1, dir.c_str());
  }
  ~StorePool() {
    ES_Sys_Destroy(pool);
    if (!dir.empty()) RunCommand("rm -rf " + dir);
  }
  ES_Sys* sys() const { return pool; }
};

// A job's pages through a sink from the factory: the sink's results, and
// the sink left for inspection until the Job goes.
struct Job {
  // Declared first so that it outlives the sink and the store, which the destructor takes down in
  // that order.
  StorePool pool;
  ES_LineStore* store = nullptr;
  ES_Sink* sink = nullptr;
  Job(const ES_SinkSpec& spec, int width, int32_t resolution = 600) {
    // The store has to be sized before the sink exists, so the needs of the codec, of each filter
    // and of the sink are added up here from the spec. The filter list ends at its first zero id
    // or at ES_MAX_FILTERS.
    ES_BufferNeeds needs{7, 0, 0, 0, 0, 0, 1, 1};
    if (const ES_BufferNeeds* c = ES_CodecGetNeeds(spec.codecId)) ES_AddNeeds(needs, *c);
    for (int i = 0; i < ES_MAX_FILTERS && spec.filterIds[i] != 0; ++i)
      if (const ES_BufferNeeds* f = ES_FilterGetNeeds(spec.filterIds[i])) ES_AddNeeds(needs, *f);
    ES_SinkAddNeeds(&spec, &needs);
    // Run takes its lines straight from the store, on top of what the stages have asked for, so
    // the count is raised before the store is made.
    needs.spanLines += 2;
    needs.pixelLines += 2;
    store = ES_LineStoreCreate(pool.sys(), width, 8, 4, &needs);
    g_out.clear();
    // A refused spec gives null here. The destructor copes with that, but Run does not, so tests
    // that use the sink directly check it first.
    sink = ES_SinkCreate(&spec, store, 1, Capture, resolution, resolution, pool.sys());
  }
  ~Job() {
    if (sink != nullptr) sink->ops.Destroy(sink);
    ES_LineStoreRelease(store);
  }
  // Every page, then the job end; the first failing result.
  int Run(const std::vector<Page>& pages, int linesShort = 0) {
    // One call is one whole job, from StartJob to EndJob, so calling Run twice sends two jobs
    // through the same sink. With no pages the two calls follow each other directly.
    ES_Sink* s = sink;
    int r = s->ops.StartJob(s, nullptr, 0);
    for (const Page& p : pages) {
      if (r != 0) return r;
      if ((r = s->ops.SetPageMode(s, 1, nullptr)) != 0) return r;
      int32_t replay[2] = {-1, -1}, output[2] = {7, -1}, extra = 0;
      const int w = int(p.lines[0].size()), h = int(p.lines.size());
      if ((r = s->ops.StartPage(s, nullptr, 0, w, h, p.colour, replay, output, &extra)) != 0) return r;
      // StartPage has been told the full height, while linesShort holds back that many lines at
      // the end. With 6 lines and linesShort 1, y stops after 4 and five lines are sent.
      for (size_t y = 0; y + linesShort < p.lines.size(); ++y) {
        ES_SpanLine* line = ES_LineStoreGetSpanLine(store);
        // -100 marks an exhausted store, so it can be told from a sink's own result such as -1.
        if (line == nullptr) return -100;
        FillSpanLine(line, p.lines[y], p.pf);
        if ((r = s->ops.PutLine(s, line)) != 0) return r;
      }
      if ((r = s->ops.EndPage(s)) != 0) return r;
      if ((r = s->ops.EndPageMode(s, 0)) != 0) return r;
    }
    return r != 0 ? r : s->ops.EndJob(s, 0);
  }
};

// The colour bytes of a test pixel, in the order given.
std::vector<uint8_t> Pixel(const TestPixel& p, std::initializer_list<int> order) {
  // Order {2, 1, 0} turns working bytes 10, 20, 30 into 30, 20, 10, that is, blue-green-red
  // storage into red, green, blue.
  std::vector<uint8_t> v;
  for (int i : order) v.push_back(p.b[i]);
  return v;
}

// A non-zero exit puts "failed: " in front of the output, which is how callers notice it. Error
// text is captured only when the command itself redirects it to standard output.
std::string RunCommand(const std::string& command) {
  std::string out;
  if (std::FILE* p = ::popen(command.c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    if (::pclose(p) != 0) out = "failed: " + out;
  }
  return out;
}

// A file that cannot be opened gives an empty vector, which ParsePnm then refuses as too short.
std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// A binary netpbm picture (P5 or P6): width, height and samples.
struct Picture {
  int width = 0, height = 0, channels = 0;
  std::vector<uint8_t> samples;
};
// Accepts the two binary kinds with a maximum of 255, so each sample is one byte. The sample count
// must match exactly: a 37 by 9 colour picture needs 999 bytes, and one more or one fewer is
// refused.
bool ParsePnm(const std::vector<uint8_t>& d, Picture* p) {
  if (d.size() < 2 || d[0] != 'P' || (d[1] != '5' && d[1] != '6')) return false;
  p->channels = d[1] == '6' ? 3 : 1;
  size_t i = 2;
  int fields[3];
  for (int& v : fields) {
    while (i < d.size() && (std::isspace(d[i]) || d[i] == '#')) {
      // A comment runs to its newline, and the increment below then steps over that newline.
      if (d[i] == '#')
        while (i < d.size() && d[i] != '\n') ++i;
      ++i;
    }
    v = 0;
    while (i < d.size() && std::isdigit(d[i])) v = v * 10 + (d[i++] - '0');
  }
  // Exactly one whitespace byte separates the maximum from the samples. Skipping more would eat
  // samples whose values happen to look like whitespace.
  ++i;
  p->width = fields[0];
  p->height = fields[1];
  if (fields[2] != 255) return false;
  p->samples.assign(d.begin() + long(i), d.end());
  return p->samples.size() == size_t(p->width) * p->height * p->channels;
}

// --- span dump -------------------------------------------------------------

// Replays a span dump into pages of pixels (bytes per pixel from the page
// header), checking every field it does not replay.
std::string ReadSpanDump(const std::vector<uint8_t>& d, std::vector<std::vector<TestLine>>* pages,
                         std::vector<std::vector<int32_t>>* rectangles) {
  size_t at = 0;
  // Reads one little-endian word and moves on; at the end of the data it returns false and leaves
  // the position alone, so each caller can name the part that was cut short.
  auto word = [&](int32_t* v) {
    if (at + 4 > d.size()) return false;
    *v = Little32(&d[at]);
    at += 4;
    return true;
  };
  int32_t head[3];
  for (int32_t& v : head)
    if (!word(&v)) return "job header";
  if (head[0] != -1 || head[1] != 600 || head[2] != 600) return "job header values";
  while (at < d.size()) {
    int32_t h[7];
    for (int32_t& v : h)
      if (!word(&v)) return "page header";
    if (h[6] != 2) return "mode word";
    const int bpp = h[1], w = h[4], height = h[5];
    std::vector<int32_t> rects;
    // Four rectangles of five words each: a flag, then x0, y0, x1, y1. They are handed back
    // unchecked for the test to compare.
    for (int i = 0; i < 4 * 5; ++i) {
      int32_t v;
      if (!word(&v)) return "rectangles";
      rects.push_back(v);
    }
    rectangles->push_back(rects);
    std::vector<TestLine> page;
    for (int y = 0; y < height; ++y) {
      int32_t count, kind;
      if (!word(&count) || !word(&kind)) return "line head";
      if (at + 16 * size_t(count) > d.size()) return "records";
      const uint8_t* records = &d[at];
      at += 16 * size_t(count);
      // A pixel row is padded to a multiple of four bytes: 13 pixels of 3 bytes take 39 bytes and
      // are stored in 40.
      const size_t pixelBytes = (size_t(w) * bpp + 3) / 4 * 4;
      const uint8_t* pixels = nullptr;
      // A zero kind means that no pixel row follows the records, so each span on the line must
      // carry its own colour.
      if (kind != 0) {
        if (at + pixelBytes > d.size()) return "pixels";
        pixels = &d[at];
        at += pixelBytes;
      }
      TestLine line(static_cast<size_t>(w));
      for (int32_t i = 0; i < count; ++i) {
        const uint8_t* r = records + 16 * i;
        // The flag sits in the fourth byte of its word with the other three zero, while the two
        // positions after it are little-endian.
        if (r[0] != 0 || r[1] != 0 || r[2] != 0) return "flag word";
        const int32_t x0 = Little32(r + 4), x1 = Little32(r + 8);
        if (x0 < 0 || x1 >= w || x0 > x1) return "span bounds";
        // Both ends belong to the span, so x0 = 3 and x1 = 5 paint three pixels, and x1 may be at
        // most w - 1.
        for (int32_t x = x0; x <= x1; ++x) {
          TestPixel& p = line[size_t(x)];
          p.flag = r[3];
          for (int b = 0; b < 4; ++b) p.b[b] = 0;
          // Bit 0x80 marks an image span, whose colours come from the pixel row at the same x. A
          // span without it repeats the colour held in bytes 12 onwards of its record.
          if (r[3] & 0x80) {
            if (pixels == nullptr) return "image span on a solid line";
            for (int b = 0; b < bpp; ++b) p.b[b] = pixels[size_t(x) * bpp + b];
          } else {
            for (int b = 0; b < bpp; ++b) p.b[b] = r[12 + b];
          }
        }
      }
      page.push_back(line);
    }
    pages->push_back(page);
  }
  return "";
}

// Returns the first difference as text, or an empty string when the pages agree. Callers pass 3
// bytes where the fourth is not carried by the output, and leave flags off where the format drops
// them.
std::string SameColours(const std::vector<TestLine>& want, const std::vector<TestLine>& got,
                        int bytes, bool flags) {
  if (want.size() != got.size()) return "line count " + std::to_string(got.size());
  for (size_t y = 0; y < want.size(); ++y) {
    if (want[y].size() != got[y].size()) return "width at line " + std::to_string(y);
    for (size_t x = 0; x < want[y].size(); ++x) {
      const TestPixel &a = want[y][x], &b = got[y][x];
      if (!std::equal(a.b, a.b + bytes, b.b) || (flags && a.flag != b.flag))
        return "pixel " + std::to_string(x) + "," + std::to_string(y);
    }
  }
  return "";
}

TEST(Formatters, SpanDumpReplaysToThePages) {
  const PageFormat pf{{2, 255, 0, 2}, 4};
  std::vector<Page> pages = {MakeTestPage(1, 40, 7, pf, PageStyle::Random),
                             MakeTestPage(2, 40, 5, pf, PageStyle::Structured)};
  // A line of 1,001 spans: one full block of records, then one more.
  Page wide{{TestLine(1001)}, pf, {}};
  SetValues(pf, wide.colour);
  // The first byte alternates between 0 and 1, so no two neighbours are equal and each pixel
  // becomes a span of its own.
  for (int x = 0; x < 1001; ++x) wide.lines[0][size_t(x)] = TestPixel{1, {uint8_t(x & 1), 2, 3, 4}};
  pages.push_back(wide);
  Job job(Spec(ES_FORMAT_SPAN_DUMP, ES_CODEC_NONE, 8, 255, {2, 4, 2, 1}), 1001);
  ASSERT_NE(job.sink, nullptr);
  ES_SpanDumpRectangles table{};
  // The table holds sixteen entries while a page's dump holds four, so the first page sent after
  // it is set shows entries 0 to 3.
  for (int i = 0; i < 16; ++i) table.x0[i] = table.y0[i] = i, table.x1[i] = table.y1[i] = 9;
  table.y1[2] = -1;
  ASSERT_EQ(job.Run({pages[0]}), 0);
  // Set between the two jobs, so that the first page is dumped without a table and the next two
  // with one.
  ES_EdgeSinkSpanDumpSetRectangles(reinterpret_cast<ES_EdgeSinkSpanDump*>(job.sink), &table);
  const std::string first = g_out;
  g_out.clear();
  ASSERT_EQ(job.Run({pages[1], pages[2]}), 0);
  std::vector<std::vector<TestLine>> got;
  std::vector<std::vector<int32_t>> rects;
  // The second job begins with its own three-word header. Dropping those 12 bytes lets both jobs
  // be parsed as a single dump.
  ASSERT_EQ(ReadSpanDump(Bytes(first + g_out.substr(12)), &got, &rects), "");
  ASSERT_EQ(got.size(), 3u);
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(SameColours(pages[i].lines, got[i], 4, true), "") << i;
  // Without a table every rectangle is the page; an entry with -1 is flagged.
  EXPECT_EQ(rects[0], (std::vector<int32_t>{0, 0, 0, 39, 6, 0, 0, 0, 39, 6, 0, 0, 0, 39, 6, 0, 0, 0, 39, 6}));
  // Entry 2 has y1 = -1, so its group starts with flag 1; the other three start with 0.
  EXPECT_EQ(rects[1], (std::vector<int32_t>{0, 0, 0, 9, 9, 0, 1, 1, 9, 9, 1, 2, 2, 9, -1, 0, 3, 3, 9, 9}));
  // The 1,001-span line: 8 header words, 20 rectangle words, then 1,001 records.
  EXPECT_EQ(Little32(reinterpret_cast<const uint8_t*>(g_out.data()) + g_out.size() - 16 * 1001 - 8), 1001);
}

// --- BMP -------------------------------------------------------------------

TEST(Formatters, BmpPicturesReadBackUprightWithNetpbm) {
  struct Case {
    const char* name;
    PageFormat pf;
    std::vector<int32_t> colour;
    int channels;
  } cases[] = {
      {"red-green-blue", {{2, 255, 0, 2}, 4}, {2, 4, 2, 1}, 3},
      {"one-byte ink", {{0, 255, 0, 0}, 1}, {0, 1, 0, 1}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Job job(Spec(ES_FORMAT_BMP, ES_CODEC_NONE, 8, 255, c.colour), 37);
    ASSERT_NE(job.sink, nullptr);
    std::vector<Page> pages;
    for (uint32_t seed = 1; seed <= 2; ++seed) {
      Page p = MakeTestPage(seed, 37, 9, c.pf, PageStyle::Random);
      // The page must announce the same values as the spec of its case, so the ones derived from
      // the pixel format are overwritten.
      std::copy(c.colour.begin(), c.colour.end(), p.colour);
      pages.push_back(p);
    }
    ASSERT_EQ(job.Run(pages), 0);
    const std::string dir = ES_Sys_GetStoreDirectory(job.pool.sys());
    for (size_t n = 0; n < pages.size(); ++n) {
      // Pages are numbered from 1. The fixed "00" in the name does for this two-page job; the next
      // test covers two-digit numbers.
      const std::string name = dir + "ras_00" + std::to_string(n + 1) + ".bmp";
      const std::string tags = dir + "tag_00" + std::to_string(n + 1) + ".bmp";
      Picture raster, tag;
      // If the converter fails, the output starts with "failed: " instead of a P, so ParsePnm
      // returns false and the assertion stops the test.
      ASSERT_TRUE(ParsePnm(Bytes(RunCommand("bmptopnm " + name + " 2>/dev/null")), &raster));
      ASSERT_TRUE(ParsePnm(Bytes(RunCommand("bmptopnm " + tags + " 2>/dev/null")), &tag));
      ASSERT_EQ(raster.width, 37);
      ASSERT_EQ(raster.height, 9);
      ASSERT_EQ(tag.channels, 3);
      // Indexed by the low two bits of a pixel's flag: 0 is drawn blue, 1 green, 2 red and 3 black
      // in the tag picture.
      static const uint8_t kTagRgb[4][3] = {{0, 0, 0xFF}, {0, 0xFF, 0}, {0xFF, 0, 0}, {0, 0, 0}};
      for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 37; ++x) {
          const TestPixel& p = pages[n].lines[size_t(y)][size_t(x)];
          const size_t i = (size_t(y) * 37 + x) * size_t(raster.channels);
          if (c.channels == 3) {
            // Bytes 0, 1, 2 of the working pixel are blue, green, red.
            ASSERT_EQ(raster.samples[i], p.b[2]) << x << "," << y;
            ASSERT_EQ(raster.samples[i + 1], p.b[1]) << x << "," << y;
            ASSERT_EQ(raster.samples[i + 2], p.b[0]) << x << "," << y;
          } else {
            // The byte counts ink, while the gray picture counts light: ink 200 reads back as 55,
            // and no ink as 255.
            ASSERT_EQ(raster.samples[i], 255 - p.b[0]) << x << "," << y;
          }
          const uint8_t* t = &tag.samples[(size_t(y) * 37 + x) * 3];
          ASSERT_EQ(std::vector<uint8_t>(t, t + 3),
                    std::vector<uint8_t>(kTagRgb[p.flag & 3], kTagRgb[p.flag & 3] + 3))
              << x << "," << y;
        }
    }
  }
}

TEST(Formatters, BmpNamesAndRefusals) {
  const PageFormat pf{{2, 255, 0, 2}, 4};
  Job job(Spec(ES_FORMAT_BMP, ES_CODEC_NONE, 8, 255, {2, 4, 2, 1}), 8);
  ASSERT_NE(job.sink, nullptr);
  // Twelve pages take the number past 9, so both paddings show up: page 7 is 007 and page 12 is
  // 012.
  std::vector<Page> pages(12, MakeTestPage(3, 8, 2, pf, PageStyle::Random));
  ASSERT_EQ(job.Run(pages), 0);
  const std::string dir = ES_Sys_GetStoreDirectory(job.pool.sys());
  struct stat st;
  EXPECT_EQ(::stat((dir + "ras_007.bmp").c_str(), &st), 0);
  EXPECT_EQ(::stat((dir + "tag_012.bmp").c_str(), &st), 0);
  // A pixel type above 3 has no picture form: the page fails.
  Page kcmy = pages[0];
  // The sink's spec still says type 2, so the refusal has to come from the values given with the
  // page.
  kcmy.colour[0] = 4;
  EXPECT_NE(job.Run({kcmy}), 0);
}

// --- BONTEVA ---------------------------------------------------------------

// Replays the span codec's records (line headers 'P', runs, skips and
// literals, colour bytes stored as pixel bytes 2, 1, 0) into lines of three
// bytes; blank lines are white.
std::string ReplaySpanRecords(const uint8_t* p, size_t n, int width, std::vector<TestLine>* out) {
  // The line is kept from one record to the next, so a skipped pixel keeps the value it had on the
  // last coded line. Clearing it for each line would break pages whose lines repeat the one above.
  // Blank lines are pushed separately and leave it unchanged.
  TestLine line(size_t(width), TestPixel{0, {0xFF, 0xFF, 0xFF, 0}});
  auto paint = [&](int& x, const uint8_t* c) {
    if (x >= width) return false;
    line[size_t(x)].b[0] = c[2], line[size_t(x)].b[1] = c[1], line[size_t(x)].b[2] = c[0];
    ++x;
    return true;
  };
  size_t i = 0;
  while (i < n) {
    // An ordinary header takes 7 bytes: 'P', the kind, a zero and a big-endian length. Kind 2 adds
    // 0x80 and a four-byte count of blank lines, which makes 12.
    if (p[i] != 'P' || i + 7 > n || p[i + 2] != 0) return "line header";
    const uint32_t length = Big32(p + i + 3);
    if (p[i + 1] == 2) {
      if (i + 12 > n || p[i + 7] != 0x80) return "blank header";
      const uint32_t blanks = Big32(p + i + 8);
      for (uint32_t k = 0; k < blanks; ++k)
        out->push_back(TestLine(size_t(width), TestPixel{0, {0xFF, 0xFF, 0xFF, 0}}));
      i += 12;
    } else {
      if (p[i + 1] != 1) return "header kind";
      i += 7;
    }
    // With length 0 no coded line follows, so nothing is pushed beyond any blank lines the header
    // announced.
    if (length == 0) continue;
    if (i + length > n) return "line length";
    const size_t end = i + length;
    int x = 0;
    while (i < end) {
      const uint8_t b0 = p[i];
      // A short run packs a skip of up to 15 and a count of up to 7 into one byte, followed by
      // three colour bytes. 0x9A gives skip 3 and count 2.
      if (b0 & 0x80) {
        x += (b0 >> 3) & 0x0F;
        for (int k = 0; k < (b0 & 7); ++k)
          if (!paint(x, p + i + 1)) return "short run";
        i += 4;
        continue;
      }
      // The long form holds a 14-bit skip and a 14-bit count in four bytes. The bytes 0x40, 0x05,
      // 0x41, 0x00 give skip 5 * 4 + 1 = 21 and count 256, and bit 0x40 makes it a run.
      const int skip = (b0 & 0x0F) << 10 | p[i + 1] << 2 | p[i + 2] >> 6;
      const int count = (p[i + 2] & 0x3F) << 8 | p[i + 3];
      x += skip;
      i += 4;
      // A run's colour takes four bytes, the first of them passed over. A count of zero has no
      // colour at all, which makes the record a plain long skip.
      if (b0 & 0x40) {
        if (count > 0) {
          for (int k = 0; k < count; ++k)
            if (!paint(x, p + i + 1)) return "long run";
          i += 4;
        }
      } else {
        for (int k = 0; k < count; ++k)
          if (!paint(x, p + i + 3 * k)) return "literal";
        // Literals are padded to a multiple of four bytes, because 3 * count + count % 4 is
        // divisible by four: 5 pixels take 15 + 1 = 16 bytes.
        i += 3 * size_t(count) + count % 4;
      }
    }
    out->push_back(line);
  }
  return "";
}

TEST(Formatters, BontevaJobParsesBackToItsPages) {
  // The span codec reads four-byte pixels whatever record it is given.
  const PageFormat pf{{2, 255, 0, 2}, 4};
  const std::vector<Page> pages = {MakeTestPage(4, 50, 6, pf, PageStyle::Structured),
                                   MakeTestPage(5, 50, 4, pf, PageStyle::Random)};
  for (int32_t resolution : {400, 600}) {
    SCOPED_TRACE(resolution);
    Job job(Spec(ES_FORMAT_BONTEVA, ES_CODEC_SPAN, 8, 255, {2, 4, 2, 1}), 50, resolution);
    ASSERT_NE(job.sink, nullptr);
    ASSERT_EQ(job.Run(pages), 0);
    const std::vector<uint8_t> d = Bytes(g_out);
    const std::string pjl = std::string("\033%-12345X@PJL COMMENT DNAME=Dummy\n@PJL SET MEDIATYPE=PLAIN\n") +
                            (resolution == 400 ? "@PJL SET PRINTQUALITY=NORMAL\n" : "@PJL SET PRINTQUALITY=BEST\n") +
                            "@PJL ENTER LANGUAGE=BONTEVA\nB";
    ASSERT_EQ(g_out.compare(0, pjl.size(), pjl), 0);
    size_t at = pjl.size();
    // A 400 job carries 0x0190, which is 400, but a 600 job carries 0x0320, which is 800. The
    // bytes are therefore listed for each case and not computed from the resolution.
    const uint8_t dpi = resolution == 400 ? 0x90 : 0x20, dpiHigh = resolution == 400 ? 1 : 3;
    EXPECT_EQ(std::vector<uint8_t>(d.begin() + long(at), d.begin() + long(at) + 8),
              (std::vector<uint8_t>{'0', 2, 0, dpiHigh, dpi, 1, dpiHigh, dpi}));
    at += 8;
    for (const Page& page : pages) {
      const int w = int(page.lines[0].size()), h = int(page.lines.size());
      ASSERT_LE(at + 57, d.size());
      EXPECT_EQ(d[at], '@');
      EXPECT_EQ(d[at + 1], 0x0F);
      EXPECT_EQ(d[at + 2], 0x00);
      EXPECT_EQ(Big32(&d[at + 3]), uint32_t(w));
      EXPECT_EQ(Big32(&d[at + 8]), uint32_t(h));
      // Both pages are wider than high, 50 by 6 and 50 by 4, so the byte is expected to be 1 for
      // each.
      EXPECT_EQ(d[at + 15], w > h ? 1 : 0);
      EXPECT_EQ(Big32(&d[at + 25]), 2100u);
      EXPECT_EQ(Big32(&d[at + 30]), 2970u);
      EXPECT_EQ(std::vector<uint8_t>(d.begin() + long(at) + 54, d.begin() + long(at) + 57),
                (std::vector<uint8_t>{0x80, 0, 1}));
      at += 57;
      size_t end = at;
      // The records run to the page end record 'A' 0; a line header starts 'P'.
      while (end < d.size() && d[end] == 'P') {
        // Hops from header to header by their lengths, without decoding, to find where the page's
        // records stop. A 'P' inside coded data is never looked at.
        const uint32_t length = Big32(&d[end + 3]);
        end += (d[end + 1] == 2 ? 12 : 7) + length;
      }
      std::vector<TestLine> got;
      // Blank lines at the foot of a page need not be recorded, so the replay may return fewer
      // lines than the page has; the loop after it fills up with white ones.
      ASSERT_EQ(ReplaySpanRecords(&d[at], end - at, w, &got), "");
      while (int(got.size()) < h) got.push_back(TestLine(size_t(w), TestPixel{0, {0xFF, 0xFF, 0xFF, 0}}));
      EXPECT_EQ(SameColours(page.lines, got, 3, false), "");
      ASSERT_LE(end + 2, d.size());
      EXPECT_EQ(d[end], 'A');
      EXPECT_EQ(d[end + 1], 0);
      at = end + 2;
    }
    // The job closes with '1', a zero byte and the escape sequence. The zero is added as a
    // character because a string literal would end at it.
    EXPECT_EQ(g_out.substr(at), std::string("1") + '\0' + "\033%-12345X");
  }
  // No pages: nothing at job end; a page one line short ends with -1.
  Job empty(Spec(ES_FORMAT_BONTEVA, ES_CODEC_SPAN, 8, 255, {2, 4, 2, 1}), 50);
  ASSERT_EQ(empty.Run({}), 0);
  EXPECT_TRUE(g_out.empty());
  Job shortPage(Spec(ES_FORMAT_BONTEVA, ES_CODEC_SPAN, 8, 255, {2, 4, 2, 1}), 50);
  // Five of the page's six lines are sent, and Run hands back the sink's own -1.
  EXPECT_EQ(shortPage.Run({pages[0]}, 1), -1);
}

// --- TEV -------------------------------------------------------------------

struct TevPage {
  std::vector<uint8_t> data;
  int width = 0, height = 0, compression = 0, colourCode = 0, paper = 0;
  float matrix[6];
};

// Parses a TEV job: header text, job start, per page its records, the data
// and the closing records, then the job end.
std::string ReadTev(const std::string& s, std::string* header, std::vector<TevPage>* pages) {
  const size_t start = s.find("EA\x91");
  if (start == std::string::npos) return "job start";
  *header = s.substr(0, start);
  const std::vector<uint8_t> d = Bytes(s);
  size_t at = start + 3;
  // Compares the two tag letters and then steps over the whole record of n bytes, so fields are
  // read backwards from the new position: after a 5-byte record, d[at - 3] is its third byte.
  auto expect = [&](const char* tag, size_t n) {
    if (at + n > d.size() || std::memcmp(&d[at], tag, 2) != 0) return false;
    at += n;
    return true;
  };
  // Stops when two bytes are left, which the return statement then requires to be the job end, 'E'
  // and 'B'.
  while (at + 2 < d.size()) {
    TevPage p;
    if (!expect("Ec", 5)) return "Ec";
    p.colourCode = d[at - 3];
    p.paper = d[at - 1];
    if (!expect("Aa", 26)) return "Aa";
    // The 26-byte record is its tag and six big-endian floats, so the first float starts 24 bytes
    // back.
    for (int i = 0; i < 6; ++i) p.matrix[i] = BigFloat(&d[at - 24 + 4 * i]);
    if (!expect("AR", 2) || !expect("AL", 7) || d[at - 1] != 0xCC || !expect("AJ", 3)) return "page records";
    if (!expect("Cq", 48)) return "Cq";
    // Points just past the tag, so the offsets below count from there: width at 32, height at 34
    // and the data size in the last four of the 46 bytes. The colour code kept for the page is the
    // one from this record.
    const uint8_t* r = &d[at - 46];
    p.width = int(Big16(r + 32));
    p.height = int(Big16(r + 34));
    if (r[36] != 1 || r[37] != 2 || r[39] != 1 || r[40] != 8) return "data record";
    p.colourCode = r[38];
    p.compression = r[41];
    const uint32_t size = Big32(r + 42);
    if (at + size > d.size()) return "data";
    p.data.assign(d.begin() + long(at), d.begin() + long(at + size));
    at += size;
    if (!expect("FB", 2) || !expect("ED", 2)) return "page end";
    pages->push_back(p);
  }
  return at + 2 == d.size() && d[at] == 'E' && d[at + 1] == 'B' ? "" : "job end";
}

TEST(Formatters, TevJobsDecodeBackToTheirPages) {
  const PageFormat pf{{2, 0, 0, 0}, 3};
  const std::vector<Page> pages = {MakeTestPage(6, 64, 8, pf, PageStyle::Structured),
                                   MakeTestPage(7, 64, 5, pf, PageStyle::Random)};
  std::vector<Page> sent = pages;
  // The sent copies announce three-byte pixels to match the spec. The originals stay as they are
  // for the comparisons.
  for (Page& p : sent) p.colour[0] = 2, p.colour[1] = 3, p.colour[2] = 0, p.colour[3] = 1;
  for (int32_t codec : {ES_CODEC_ALLA, ES_CODEC_NULL}) {
    SCOPED_TRACE(codec);
    Job job(Spec(ES_FORMAT_TEV, codec, 8, 0, {2, 3, 0, 1}), 64);
    ASSERT_NE(job.sink, nullptr);
    // The expected header below has this author as "ann@JOCO=99": the newline and the other
    // control characters are dropped, so the text cannot start a header line of its own.
    ES_EdgeSinkTEVSetAuthor(reinterpret_cast<ES_EdgeSinkTEV*>(job.sink), "ann\n@JOCO=99\x7f\x01");
    ASSERT_EQ(job.Run(sent), 0);
    std::string header;
    std::vector<TevPage> got;
    ASSERT_EQ(ReadTev(g_out, &header, &got), "");
    EXPECT_EQ(header, "\033%-12345X@JOMO=PRINTER\n@OUTR=MAINTRAY\n@CLLT=ON\n@JOOF=OFF\n@DSPR=SIMPLEX\n"
                      "@TRCH=ON\n@OHPI=OFF\n@RESO=600\n@CLRM=AUTO\n@DEPT=8\n@TOSA=OFF\n@IMEN=ON\n"
                      "@CPPM=WORD\n@TCPR=2\n@GCPR=2\n@ICPR=3\n@TSCR=4\n@GSCR=4\n@ISCR=4\n@TGRT=OFF\n"
                      "@IREC=OFF\n@TRAP=OFF\n@JOCO=1\n@STPL=OFF\n@JOAU=ann@JOCO=99\n@PL>TEV\n"
                      "%QZTEV-1.6.1%\n%WINNT-5.0,TEVDRV-1701.0%\n");
    ASSERT_EQ(got.size(), pages.size());
    for (size_t n = 0; n < pages.size(); ++n) {
      const TevPage& p = got[n];
      const int w = int(pages[n].lines[0].size()), h = int(pages[n].lines.size());
      EXPECT_EQ(p.width, w);
      EXPECT_EQ(p.height, h);
      EXPECT_EQ(p.colourCode, 4);
      EXPECT_EQ(p.paper, ES_PaperSizeCode(600, 600, w, h));
      // The matrix scales pixels to 72 units an inch, 0.12 at 600, and turns the picture over: the
      // vertical scale is negative and the offset is the page height, 0.96 for 8 lines.
      EXPECT_FLOAT_EQ(p.matrix[0], 72.0f / 600);
      EXPECT_FLOAT_EQ(p.matrix[3], -72.0f / 600);
      EXPECT_FLOAT_EQ(p.matrix[5], 72.0f * float(h) / 600);
      std::vector<TestLine> lines;
      if (codec == ES_CODEC_ALLA) {
        EXPECT_EQ(p.compression, 8);
        size_t used = 0;
        ASSERT_TRUE(TestReadALLA(p.data, w, h, TestFormat{2, 0, 0, 0}, &lines, &used));
        // The stream has to be used up to its last byte, which ties the size in the data record to
        // what the encoder really wrote.
        EXPECT_EQ(used, p.data.size());
        // The system's own page-file decoder reads the same stream.
        const DecodeResult decoded = Decode(p.data, w, h, PageFormat{{2, 0, 0, 0}, 4});
        EXPECT_EQ(decoded.endPage, 0);
        EXPECT_EQ(SameColours(pages[n].lines, decoded.lines, 3, false), "");
      } else {
        EXPECT_EQ(p.compression, 1);
        // Without compression the data is the bare pixels, 64 * 8 * 3 = 1536 bytes for the first
        // page, with no row padding.
        ASSERT_EQ(p.data.size(), size_t(w) * h * 3);
        for (int y = 0; y < h; ++y) {
          TestLine l(static_cast<size_t>(w));
          for (int x = 0; x < w; ++x)
            for (int b = 0; b < 3; ++b) l[size_t(x)].b[b] = p.data[(size_t(y) * w + x) * 3 + b];
          lines.push_back(l);
        }
      }
      EXPECT_EQ(SameColours(pages[n].lines, lines, 3, false), "") << n;
    }
  }
  // Refused at the spec check: colour type 1, another codec, tags.
  TestPool pool;
  for (const ES_SinkSpec& bad : {Spec(ES_FORMAT_TEV, ES_CODEC_ALLA, 8, 0, {1, 1, 0, 0}),
                                 Spec(ES_FORMAT_TEV, ES_CODEC_SQ21, 8, 0, {2, 3, 0, 1}),
                                 Spec(ES_FORMAT_TEV, ES_CODEC_ALLA, 8, 255, {2, 3, 0, 1})})
    EXPECT_EQ(ES_EdgeSinkTEVCheckSpec(&bad, pool.sys()), 0);
  Job shortPage(Spec(ES_FORMAT_TEV, ES_CODEC_ALLA, 8, 0, {2, 3, 0, 1}), 64);
  // Eight lines are announced and seven sent. The sink reports this as -1.
  EXPECT_EQ(shortPage.Run({sent[0]}, 1), -1);
  Job empty(Spec(ES_FORMAT_TEV, ES_CODEC_ALLA, 8, 0, {2, 3, 0, 1}), 64);
  ASSERT_EQ(empty.Run({}), 0);
  EXPECT_TRUE(g_out.empty());
}

// --- PDF -------------------------------------------------------------------

// Poppler smooths images drawn at their own size, so the pages are
// rendered at ten times their resolution and each pixel read at the centre
// of its block.
bool RenderPdf(const std::string& pdf, const std::string& dir, bool gray, size_t page,
               Picture* out) {
  // The command runs for page 0 alone and renders the whole document, so page 0 has to be asked
  // for first; later pages are read from the files it left. The name uses the page number without
  // padding, which fits the two- and three-page jobs here.
  const std::string prefix = dir + "/page";
  const std::string ext = gray ? ".pgm" : ".ppm";
  if (page == 0 &&
      RunCommand("pdftoppm -r 720 " + std::string(gray ? "-gray " : "") + pdf + " " + prefix).rfind("failed", 0) == 0)
    return false;
  Picture big;
  if (!ParsePnm(ReadFile(prefix + "-" + std::to_string(page + 1) + ext), &big)) return false;
  out->width = big.width / 10;
  out->height = big.height / 10;
  out->channels = big.channels;
  out->samples.clear();
  for (int y = 0; y < out->height; ++y)
    for (int x = 0; x < out->width; ++x)
      for (int c = 0; c < big.channels; ++c)
        out->samples.push_back(big.samples[((size_t(10 * y + 5) * big.width) + 10 * x + 5) * big.channels + c]);
  return true;
}

struct TempDir {
  std::string path;
  TempDir() {
    char t[] = "/tmp/es_pdf_XXXXXX";
    // If no folder can be made, /tmp itself is used, and the destructor's test for that path keeps
    // it from being deleted.
    path = ::mkdtemp(t) != nullptr ? t : "/tmp";
  }
  ~TempDir() {
    if (path != "/tmp") RunCommand("rm -rf " + path);
  }
};

TEST(Formatters, PdfPagesRenderBackWithPoppler) {
  const PageFormat pf{{2, 255, 0, 2}, 4};
  std::vector<Page> pages;
  // The widths are 38, 39 and 40, so pages of one job differ in size and the job is made for the
  // widest.
  for (uint32_t seed = 8; seed <= 10; ++seed) pages.push_back(MakeTestPage(seed, 30 + int(seed), 12, pf, PageStyle::Random));
  // At 72 pixels an inch one pixel is one PDF unit, which is what makes the 720 used in RenderPdf
  // exactly ten times the page's resolution.
  Job job(Spec(ES_FORMAT_PDF, ES_CODEC_NULL, 8, 0, {2, 4, 2, 1}), 40, 72);
  ASSERT_NE(job.sink, nullptr);
  ASSERT_EQ(job.Run(pages), 0);
  TempDir dir;
  const std::string pdf = dir.path + "/job.pdf";
  // The stream is a temporary, so it is closed and flushed at the end of this statement, before
  // qpdf opens the file.
  std::ofstream(pdf, std::ios::binary) << g_out;
  EXPECT_EQ(RunCommand("qpdf --check " + pdf + " 2>&1").find("failed"), std::string::npos)
      << RunCommand("qpdf --check " + pdf + " 2>&1");
  for (size_t n = 0; n < pages.size(); ++n) {
    Picture p;
    ASSERT_TRUE(RenderPdf(pdf, dir.path, false, n, &p)) << n;
    const int w = int(pages[n].lines[0].size());
    ASSERT_EQ(p.width, w);
    ASSERT_EQ(p.height, 12);
    for (int y = 0; y < 12; ++y)
      for (int x = 0; x < w; ++x) {
        const TestPixel& px = pages[n].lines[size_t(y)][size_t(x)];
        const uint8_t* got = &p.samples[(size_t(y) * w + x) * 3];
        ASSERT_EQ(std::vector<uint8_t>(got, got + 3), Pixel(px, {2, 1, 0})) << n << " " << x << "," << y;
      }
  }
  // Media box in PDF units: 4961 pixels at 600 dpi are 596 points, 2 lines 1.
  Job a4(Spec(ES_FORMAT_PDF, ES_CODEC_NULL, 8, 0, {2, 4, 2, 1}), 4961, 600);
  // 4961 * 72 / 600 is 595.32 and 2 * 72 / 600 is 0.24. Both are rounded up, so even a two-line
  // page has a box of non-zero height.
  ASSERT_EQ(a4.Run({MakeTestPage(1, 4961, 2, pf, PageStyle::Uniform)}), 0);
  EXPECT_NE(g_out.find("/MediaBox [ 0 0 596 1 ]"), std::string::npos);
}

TEST(Formatters, PdfXrefEntriesAndLongJobs) {
  const PageFormat pf{{2, 255, 0, 2}, 4};
  const Page page = MakeTestPage(11, 3, 2, pf, PageStyle::Random);
  // Past the 799 pages an offset table of 4,002 objects would hold.
  Job job(Spec(ES_FORMAT_PDF, ES_CODEC_NULL, 8, 0, {2, 4, 2, 1}), 3, 72);
  ASSERT_NE(job.sink, nullptr);
  ASSERT_EQ(job.Run(std::vector<Page>(805, page)), 0);
  TempDir dir;
  const std::string pdf = dir.path + "/long.pdf";
  std::ofstream(pdf, std::ios::binary) << g_out;
  const std::string check = RunCommand("qpdf --check " + pdf + " 2>&1");
  EXPECT_NE(check.find("No syntax or stream encoding errors"), std::string::npos) << check;
  const std::string info = RunCommand("pdfinfo " + pdf);
  const size_t pagesAt = info.find("Pages:");
  ASSERT_NE(pagesAt, std::string::npos) << info;
  EXPECT_EQ(std::stoi(info.substr(pagesAt + 6)), 805);
  // Every entry of the table is 20 bytes; entry 0 is the free head.
  const size_t xref = g_out.rfind("xref\n0 4029 \n");
  ASSERT_NE(xref, std::string::npos);
  // The table's heading, "xref\n0 4029 \n", is 13 characters long, so the entries start at that
  // offset.
  EXPECT_EQ(g_out.substr(xref + 13, 20), "0000000000 65535 f \n");
  const size_t trailer = g_out.find("trailer", xref);
  // The fixed entry size lets a reader find any object by multiplication. 4,029 entries take
  // 80,580 bytes, and a single entry of another length would move the trailer.
  EXPECT_EQ(trailer - (xref + 13), 20u * 4029);
}

TEST(Formatters, PdfOneBitJobRendersBack) {
  const PageFormat pf{{0, 255, 0, 0}, 1};
  std::vector<Page> pages;
  for (uint32_t seed = 12; seed <= 13; ++seed) {
    Page p = MakeTestPage(seed, 24, 6, pf, PageStyle::Random);
    // Each byte is pushed to 0 or 255 before sending, so that the dots chosen by the screening
    // have a plain black or white pixel to be compared with.
    for (TestLine& l : p.lines)
      for (TestPixel& px : l) px.b[0] = px.b[0] < 128 ? 0 : 255;
    p.colour[0] = 0, p.colour[1] = 1, p.colour[2] = 0, p.colour[3] = 0;
    pages.push_back(p);
  }
  ES_SinkSpec spec = Spec(ES_FORMAT_PDF, ES_CODEC_NULL, 1, 0, {0, 1, 0, 0});
  // The screening stages are named by id in the order they are listed, and the Job constructor
  // reads the same list to size the store for them.
  spec.filterIds[0] = 6;
  spec.filterIds[1] = 5;
  Job job(spec, 24, 72);
  ASSERT_NE(job.sink, nullptr);
  ASSERT_EQ(job.Run(pages), 0);
  TempDir dir;
  const std::string pdf = dir.path + "/bits.pdf";
  std::ofstream(pdf, std::ios::binary) << g_out;
  const std::string check = RunCommand("qpdf --check " + pdf + " 2>&1");
  EXPECT_NE(check.find("No syntax or stream encoding errors"), std::string::npos) << check;
  // The screening stages choose the dots; what is checked here is that each
  // page's image stream holds 24 x 6 one-bit samples, rows padded to bytes,
  // that poppler draws as they are (a set bit white), and that the dots
  // follow the page where it is plain black or white.
  size_t at = 0;
  for (size_t n = 0; n < pages.size(); ++n) {
    at = g_out.find("/Subtype /Image", at);
    ASSERT_NE(at, std::string::npos);
    ASSERT_NE(g_out.find("/BitsPerComponent 1", at), std::string::npos);
    // Moves past the seven characters of "stream\n" to the first sample. The position also carries
    // over, so the next page's search starts after this image's heading.
    at = g_out.find("stream\n", at) + 7;
    const std::string bits = g_out.substr(at, 3 * 6);
    EXPECT_EQ(g_out.compare(at + bits.size(), 10, "\nendstream"), 0);
    Picture p;
    ASSERT_TRUE(RenderPdf(pdf, dir.path, true, n, &p)) << n;
    ASSERT_EQ(p.width, 24);
    int agree = 0;
    for (int y = 0; y < 6; ++y)
      for (int x = 0; x < 24; ++x) {
        // The leftmost pixel is the highest bit: x = 10 is in byte 1 of its row and is shifted
        // down by 5.
        const int bit = (uint8_t(bits[size_t(y) * 3 + x / 8]) >> (7 - x % 8)) & 1;
        ASSERT_EQ(p.samples[size_t(y) * 24 + x], bit ? 255 : 0) << n << " " << x << "," << y;
        // The page counts ink and the picture light, so a clear bit agrees with 255 and a set bit
        // with 0.
        agree += (bit ? 0 : 255) == pages[n].lines[size_t(y)][size_t(x)].b[0];
      }
    EXPECT_GT(agree, 6 * 24 / 2) << n;
  }
  // Without the screening stages a 1-bit job is refused.
  TestPool pool;
  ES_SinkSpec bare = Spec(ES_FORMAT_PDF, ES_CODEC_NULL, 1, 0, {0, 1, 0, 0});
  ES_LineStore* store = MakeStore(pool.sys(), 24, 4);
  EXPECT_EQ(ES_SinkCreate(&bare, store, 1, Capture, 72, 72, pool.sys()), nullptr);
  ES_LineStoreRelease(store);
}

// --- ALLA-Sep --------------------------------------------------------------

TEST(Formatters, AllaSepPlanesReadBackPerPlane) {
  struct Case {
    int32_t tagWord;
    int tagMode;
  } cases[] = {{0, 0}, {2, 2}, {int32_t(2 | 1u << 24), 2}};
  // The third tag word is 0x01000002: the low part selects the tag mode, and the bit shifted down
  // by 24 reaches the reader as order 1.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tagWord);
    const PageFormat pf{{4, 255, 0, 0}, 4};
    std::vector<Page> pages = {MakeTestPage(14, 45, 7, pf, PageStyle::Structured),
                               MakeTestPage(15, 45, 3, pf, PageStyle::Random)};
    for (Page& p : pages) p.colour[0] = 4, p.colour[1] = 4, p.colour[2] = 0, p.colour[3] = 0;
    Job job(Spec(ES_FORMAT_ALLA_SEP, ES_CODEC_ALLA, 8, c.tagWord, {4, 4, 0, 0}), 45);
    ASSERT_NE(job.sink, nullptr);
    ASSERT_EQ(job.Run(pages), 0);
    const std::vector<uint8_t> d = Bytes(g_out);
    size_t at = 0;
    for (const Page& page : pages) {
      // The header is nine big-endian words: paper code, width, height, a 1, a word that is 3
      // without tags and 0 with them, and the sizes of the four planes.
      ASSERT_LE(at + 36, d.size());
      const uint8_t* h = &d[at];
      const int w = int(page.lines[0].size()), height = int(page.lines.size());
      EXPECT_EQ(Big32(h), ES_PaperSizeCode(600, 600, w, height));
      EXPECT_EQ(Big32(h + 4), uint32_t(w));
      EXPECT_EQ(Big32(h + 8), uint32_t(height));
      EXPECT_EQ(Big32(h + 12), 1u);
      EXPECT_EQ(Big32(h + 16), c.tagMode == 0 ? 3u : 0u);
      at += 36;
      std::vector<uint8_t> planes[4];
      for (int i = 0; i < 4; ++i) {
        // The sizes stand at offsets 20, 24, 28 and 32. h keeps pointing at the header while the
        // position moves on through the planes, which follow each other in the same order.
        const uint32_t size = Big32(h + 20 + 4 * i);
        EXPECT_EQ(size % 4, 0u);
        ASSERT_LE(at + size, d.size());
        planes[i].assign(d.begin() + long(at), d.begin() + long(at + size));
        at += size;
      }
      std::vector<TestLine> got;
      size_t used[4];
      ASSERT_TRUE(TestReadALLAPlanes(planes, w, height, c.tagMode, c.tagWord >> 24, &got, used));
      // Each plane must be read to its last byte, so any bytes that bring its size to a multiple
      // of four have to be accounted for by the reader too.
      for (int i = 0; i < 4; ++i) EXPECT_EQ(used[i], planes[i].size()) << i;
      EXPECT_EQ(SameColours(page.lines, got, 4, false), "");
      // In tag mode 2 the planes keep one distinction, whether a flag's low bits are 2 or not.
      // Flags 0, 1 and 3 all read back as something else than 2, so only that test is compared.
      for (int y = 0; c.tagMode == 2 && y < height; ++y)
        for (int x = 0; x < w; ++x)
          ASSERT_EQ(got[size_t(y)][size_t(x)].flag == 2,
                    (page.lines[size_t(y)][size_t(x)].flag & 3) == 2) << x << "," << y;
    }
    EXPECT_EQ(at, d.size()) << "two headers, each followed by its four streams, and nothing else";
  }
  TestPool pool;
  const ES_SinkSpec rgb = Spec(ES_FORMAT_ALLA_SEP, ES_CODEC_ALLA, 8, 0, {2, 4, 2, 1});
  EXPECT_EQ(ES_EdgeSinkALLASepCheckSpec(&rgb, pool.sys()), 0);
}

// --- VOLMo image -----------------------------------------------------------

TEST(Formatters, VolmoImageIsTheSquare21Stream) {
  const PageFormat pf{{2, 8, 0, 2}, 4};
  const std::vector<Page> pages = {MakeTestPage(16, 60, 9, pf, PageStyle::Structured),
                                   MakeTestPage(17, 60, 6, pf, PageStyle::Repeat)};
  // A spec naming another codec still gets the Square21 encoder and a writer
  // sized for it.
  DCP_Job record{};
  ASSERT_EQ(RES_Load(ENGRES_PATH, &record.resources), 0);
  for (int32_t codec : {ES_CODEC_SQ21, ES_CODEC_ALLA}) {
    SCOPED_TRACE(codec);
    ES_SinkSpec spec = Spec(ES_FORMAT_VOLMO, codec, 8, 8, {2, 4, 2, 1});
    spec.job = &record;
    Job job(spec, 60);
    ASSERT_NE(job.sink, nullptr);
    ASSERT_EQ(job.Run(pages), 0);
    // Read back: every page is one stream of the line coder without a header.
    size_t at = 0;
    const std::vector<uint8_t> d = Bytes(g_out);
    for (const Page& page : pages) {
      std::vector<TestLine> got;
      size_t used = 0;
      // No header marks where a page begins, so the reader is given everything that is left and
      // its used count is the only guide to the next page.
      const std::vector<uint8_t> rest(d.begin() + long(at), d.end());
      ASSERT_TRUE(TestReadALLA(rest, int(page.lines[0].size()), int(page.lines.size()),
                               TestFormat{2, 8, 0, 2}, &got, &used));
      EXPECT_EQ(SameColours(page.lines, got, 3, false), "");
      at += used;
    }
    // The pages must account for the whole output, so a stray header or trailer would fail here.
    EXPECT_EQ(at, d.size());
  }
  // Each Job ends with its turn of the loop, so no sink is left using the record when its
  // resources go.
  RES_Unload(&record.resources);
}

}  // namespace
