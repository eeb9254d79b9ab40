// The ALLA2 and LRLE2 page formatters: one-page jobs through real
// temporary-file stream groups and a rename output, so that every stream
// of the page ends up in a file of its own name; each file's header is
// checked field by field and its code decoded by the printer's reading.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "Library/Decomposer/EdgeSink/ES_LineStore.h"
#include "Library/Decomposer/EdgeSink2/Codec2/tests/ES_ALLA2TestSupport.h"
#include "Library/Decomposer/EdgeSink2/Formatter2/ES_EdgeSink2PageFormatter.h"
#include "Library/Decomposer/EdgeSink2/Manager/ES_EdgeSink2Mgr.h"
#include "Library/Decomposer/EdgeSink2/Manager/tests/JobTestFiles.h"
#include "rast/stream/ES_Stream.h"
#include "rast/sys/ES_Sys.h"

namespace {

using alla2_test::PageDesc;
using alla2_test::RandomPage;
using Bytes = std::vector<uint8_t>;

// Does no bounds check; the caller must know that four bytes follow the offset.
uint32_t BE32(const Bytes& b, size_t at) {
  return static_cast<uint32_t>(b[at]) << 24 | static_cast<uint32_t>(b[at + 1]) << 16 |
         static_cast<uint32_t>(b[at + 2]) << 8 | b[at + 3];
}

// A file that cannot be opened reads as empty, so a missing stream shows up later as a size or
// decoding failure.
Bytes ReadFile(const std::string& path) {
  Bytes out;
  const int fd = ::open(path.c_str(), O_RDONLY);
  if (fd < 0) return out;
  out = jobtest::ReadAll(fd);
  ::close(fd);
  return out;
}

bool Exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

// The pool, five temporary-file stream pairs and a rename output whose
// files are <dir>/page<suffix>.<extension>.
class Job {
 public:
  Job(int32_t width, int32_t height) : pool_(48u << 20) {
    // Pair 0 fills groups 0 and 1, pair 1 fills groups 2 and 3, and group 4 stays null. The
    // formatter writes through group 0 and reads back through group 1.
    for (int pair = 0; pair < 2; ++pair) {
      std::vector<ES_Stream*> w, r;
      for (int i = 0; i < 5; ++i) {
        // Writer and reader of the same index share one path, which is how the page end finds what
        // the codec wrote. The names run from tmp00 to tmp04 and from tmp10 to tmp14.
        const std::string path = dir_.path() + "/tmp" + std::to_string(pair) + std::to_string(i);
        w.push_back(&ES_StreamFileWriter_Create(sys(), path.c_str())->pub);
        r.push_back(&ES_StreamFileReader_Create(sys(), path.c_str())->pub);
      }
      // The groups are given these pointers as well, but the list is what the destructor uses to
      // destroy the streams.
      streams_.insert(streams_.end(), w.begin(), w.end());
      streams_.insert(streams_.end(), r.begin(), r.end());
      groups_[2 * pair] = &ES_StreamWriterGroup_Create(sys(), 5, w.data())->pub;
      groups_[2 * pair + 1] = &ES_StreamReaderGroup_Create(sys(), 5, r.data())->pub;
    }
    // The prefix ends in "page", and the formatter's suffix and extension complete it: "_c" and
    // "al2" give page_c.al2.
    output_ = &ES_StreamRenameOutput_Create(ES_StreamWriteDescriptor, 0, 5,
                                            (dir_.path() + "/page").c_str(), sys())
                   ->pub;
    const ES_BufferNeeds needs{1, 0, 4, 0, 32, 3, 1, 1};
    store_ = ES_LineStoreCreate(sys(), width, height, 4, &needs);
  }
  ~Job() {
    // The sink goes first because its codec still refers to the store and the writer group. The
    // groups go before the streams they were built from. A refused Make leaves the sink null.
    if (sink_ != nullptr) sink_->ops.Destroy(sink_);
    ES_LineStoreRelease(store_);
    ES_StreamOutputDestroy(output_);
    for (ES_StreamGroup* g : groups_)
      if (g != nullptr) ES_StreamGroupDestroy(g);
    for (ES_Stream* s : streams_) ES_StreamFileDestroy(s);
  }
  ES_Sys* sys() { return pool_.sys(); }
  std::string Path(const std::string& name) const { return dir_.path() + "/page" + name; }
  ES_StreamGroup* writer() { return groups_[0]; }

  // Call it once per Job: a second sink would replace the only pointer the destructor has to the
  // first.
  ES_Sink* Make(const ES_SinkSpec& spec) {
    sink_ = ES_EdgeSink2FormatterCreate(&spec, store_, 600, 600, match_, groups_, output_,
                                        maps_.tag, maps_.byte, sys(), nullptr);
    return sink_;
  }

  // SetPageMode, StartPage, the lines, EndPage, EndPageMode: the first
  // failing result.
  int RunPage(const PageDesc& page, const int32_t* format, int32_t flag = 1) {
    sink_->ops.SetPageMode(sink_, flag, nullptr);
    // The four format words double as the colour argument, from which StartPage copies four words.
    int r = sink_->ops.StartPage(sink_, nullptr, 0, page.width, page.height(), format, nullptr,
                                 nullptr, nullptr);
    // Stops at the first failure, and a page that did not start gets no lines at all.
    for (int y = 0; r == 0 && y < page.height(); ++y) {
      ES_SpanLine* line = sink_->ops.GetLine(sink_);
      // The -2 tells a missing line apart from the 1 that a failed PutLine gives.
      if (line == nullptr) return -2;
      alla2_test::Harness::FillLine(page, y, line);
      r = sink_->ops.PutLine(sink_, line);
    }
    if (r == 0) r = sink_->ops.EndPage(sink_);
    // Runs after a failed page too, so the set is deselected either way; the page's own error
    // takes precedence in the result.
    const int end = sink_->ops.EndPageMode(sink_, 0);
    return r != 0 ? r : end;
  }

 private:
  // Members are destroyed in reverse order, so the directory and the pool outlast the rest, and
  // the destructor's body can still use both.
  jobtest::TempDir dir_{"/tmp/es2fmt_"};
  alla2_test::Pool pool_;
  alla2_test::Maps maps_;
  std::vector<ES_Stream*> streams_;
  ES_StreamGroup* groups_[5] = {};
  ES_StreamOutput* output_ = nullptr;
  ES_LineStore* store_ = nullptr;
  ES_Sink* sink_ = nullptr;
  // Marked spans are coded as they are: the readers' pages are the spans.
  ES_MatchParams match_[2] = {{{0, 8, 31, 31, 3, 31, 0}}, {{0, 1, 31, 31, 3, 31, 0}}};
};

ES_SinkSpec Spec(int32_t format, int32_t codec, int32_t planeMode, int32_t type, int32_t tagWord = 0,
                 int32_t order = 0) {
  ES_SinkSpec s{};
  s.formatCode = format;
  s.codecId = codec;
  s.planeMode = planeMode;
  // Types up to ES_COLOR_BLACK take one byte per pixel and the others four, RGB included, although
  // an untagged RGB header counts only three.
  const int32_t bytes = type <= ES_COLOR_BLACK ? 1 : 4;
  s.setA = {8, tagWord, {type, bytes, type == ES_COLOR_RGB ? 1 : 0, order}};
  // Equal sets let a page run with either flag.
  s.setB = s.setA;
  return s;
}

// What the printer should rebuild: the spans' values; ALLA2 makes column 0
// white.
Bytes ExpectedPixels(const PageDesc& page, bool alla2) {
  // Starts as zeros, so a pixel that no span covers is expected to be 0.
  Bytes e(static_cast<size_t>(page.width) * page.height() * page.bpp);
  for (int y = 0; y < page.height(); ++y)
    for (const auto& s : page.lines[y])
      for (int x = s.x0; x <= s.x1; ++x) {
        uint8_t* v = &e[(static_cast<size_t>(y) * page.width + x) * page.bpp];
        // An image span has a value for each pixel, counted from its own x0; other spans repeat
        // the leading bytes of their single colour.
        const uint8_t* src = (s.flags & ES_SPAN_IMAGE)
                                 ? &s.pixels[static_cast<size_t>(x - s.x0) * page.bpp]
                                 : reinterpret_cast<const uint8_t*>(&s.colour);
        std::memcpy(v, src, page.bpp);
        // Done after the copy, so it overrides whatever the span held in column 0.
        if (alla2 && x == 0) std::memset(v, 0xFF, page.bpp);
      }
  return e;
}

// The files and headerValue lists are read with the same index, so they must be equally long.
struct PageCase {
  const char* name;
  int32_t format, codec, planeMode, type, order;
  std::vector<std::string> files;  // suffix.extension of each stream, in order
  std::vector<uint32_t> headerValue;  // per file: bits/bytes word, or 0 for no header
};

// Each case runs one whole page through a new Job, then picks up the output by file name. Finding
// the right code under the right name therefore tests the naming, the header and the coding
// together.
TEST(PageFormatter, StreamsCarryTheirHeaderAndDecodeToThePage) {
  const PageCase cases[] = {
      {"ALLA2 one stream", ES_FORMAT_ALLA2, ES_CODEC_ALLA2, 1, ES_COLOR_KCMY, 0, {".ala"}, {32}},
      {"ALLA2 one grey stream", ES_FORMAT_ALLA2, ES_CODEC_ALLA2, 1, ES_COLOR_GRAY, 0, {".ala"}, {8}},
      {"ALLA2 four planes", ES_FORMAT_ALLA2, ES_CODEC_ALLA2, 4, ES_COLOR_KCMY, 0,
       {"_c.al2", "_m.al2", "_y.al2", "_k.al2"}, {8, 8, 8, 8}},
      {"ALLA2 four planes, order 3", ES_FORMAT_ALLA2, ES_CODEC_ALLA2, 4, ES_COLOR_KCMY, 3,
       {"_k.al2", "_c.al2", "_m.al2", "_y.al2"}, {8, 8, 8, 8}},
      {"ALLA2 separate symbols", ES_FORMAT_ALLA2, ES_CODEC_ALLA2, 5, ES_COLOR_KCMY, 0,
       {".i", ".0", ".1", ".2", ".3"}, {0, 0, 0, 0, 0}},
      {"LRLE2 one stream", ES_FORMAT_LRLE2, ES_CODEC_LRLE2, 1, ES_COLOR_KCMY, 0, {".ala"}, {4}},
      {"LRLE2 grey plane", ES_FORMAT_LRLE2, ES_CODEC_LRLE2, 4, ES_COLOR_GRAY, 0, {"_gray.al2"}, {1}},
      {"LRLE2 four planes", ES_FORMAT_LRLE2, ES_CODEC_LRLE2, 4, ES_COLOR_KCMY, 1,
       {"_y.al2", "_m.al2", "_c.al2", "_k.al2"}, {1, 1, 1, 1}},
      {"LRLE2 separate symbols", ES_FORMAT_LRLE2, ES_CODEC_LRLE2, 5, ES_COLOR_KCMY, 0,
       {".i", ".0", ".1", ".2", ".3"}, {8, 0, 0, 0, 0}},
  };
  for (const PageCase& c : cases) {
    SCOPED_TRACE(c.name);
    const int bpp = c.type == ES_COLOR_GRAY ? 1 : 4;
    // The header checks below spell out this size as 240 and 12, so the numbers must change
    // together.
    const PageDesc page = RandomPage(21, 240, 12, bpp, c.planeMode == 4);
    Job job(page.width, page.height());
    const ES_SinkSpec spec = Spec(c.format, c.codec, c.planeMode, c.type, 0, c.order);
    ASSERT_NE(job.Make(spec), nullptr);
    ASSERT_EQ(job.RunPage(page, spec.setA.format), 0);

    const bool alla2 = c.codec == ES_CODEC_ALLA2;
    std::vector<Bytes> streams;
    for (size_t i = 0; i < c.files.size(); ++i) {
      Bytes b = ReadFile(job.Path(c.files[i]));
      if (c.headerValue[i] != 0) {
        // Must stop the test here, since the reads below go up to byte 15 and a missing file comes
        // back empty.
        ASSERT_GE(b.size(), 16u) << c.files[i];
        if (alla2) {
          EXPECT_EQ(BE32(b, 0), 0xC2C0CFBAu);
          EXPECT_EQ(BE32(b, 4), 240u);
          EXPECT_EQ(BE32(b, 8), 12u);
          EXPECT_EQ(BE32(b, 12), c.headerValue[i]);  // 16 zero bits, then the bits
        } else {
          EXPECT_EQ(BE32(b, 0), 240u);
          EXPECT_EQ(BE32(b, 4), 12u);
          EXPECT_EQ(BE32(b, 8), c.headerValue[i]);
          EXPECT_EQ(BE32(b, 12), 0u);
        }
        // The decoders take bare code, so the header is cut off; streams expected to have none are
        // passed on whole.
        b.erase(b.begin(), b.begin() + 16);
      }
      streams.push_back(b);
    }
    // The plane order of the names: plane k of the pixel is stream k.
    const Bytes want = ExpectedPixels(page, alla2);
    const uint8_t background = bpp == 1 || c.planeMode == 4 ? 0 : 0xFF;
    Bytes got;
    // The decoder is chosen by the codec of the case, and its parameters repeat the layout the
    // page was coded with.
    if (alla2) {
      alla2_reader::Params p;
      p.width = page.width;
      p.height = page.height();
      p.bytesPerPixel = bpp;
      p.planeMode = c.planeMode;
      p.background = background;
      p.period = 8;
      const alla2_reader::Page r = alla2_reader::Decode(p, streams);
      ASSERT_TRUE(r.ok) << r.error;
      got = r.pixels;
    } else {
      lrle2_reader::Params p;
      p.width = page.width;
      p.height = page.height();
      p.bytesPerPixel = bpp;
      p.planeMode = c.planeMode;
      p.background = background;
      p.period = 8;
      const lrle2_reader::Page r = lrle2_reader::Decode(p, streams);
      ASSERT_TRUE(r.ok) << r.error;
      got = r.pixels;
    }
    EXPECT_EQ(got, want);
  }
}

// The header by stream count, colour type and tag mode, straight from the
// header writer over a memory group.
TEST(PageFormatter, HeaderFieldsByLayout) {
  struct Case {
    bool lrle2;
    int32_t streams, type, tagMode;
    int result;
    std::vector<int> written;  // streams that get the header
    // Compared as a single byte below, so the values in the table must stay under 256.
    uint32_t value;
  };
  const Case cases[] = {
      {false, 1, ES_COLOR_KCMY, 8, 0, {0}, 32},
      {false, 1, ES_COLOR_RGB, 0, 0, {0}, 24},
      {false, 1, ES_COLOR_RGB2, 8, 0, {0}, 32},
      {false, 1, ES_COLOR_BLACK, 8, 0, {0}, 16},
      {false, 4, ES_COLOR_KCMY, 8, 0, {0, 1, 2, 3}, 16},
      {false, 4, ES_COLOR_RGB, 0, 1, {}, 0},
      {false, 5, ES_COLOR_KCMY, 0, 0, {}, 0},
      {false, 5, ES_COLOR_RGB, 0, 1, {}, 0},
      {false, 2, ES_COLOR_GRAY, 0, 0, {}, 0},
      {false, 1, ES_COLOR_KCMY, 255, -1, {}, 0},
      {true, 1, ES_COLOR_RGB, 8, 0, {0}, 4},
      {true, 1, ES_COLOR_GRAY, 0, 0, {0}, 1},
      {true, 4, ES_COLOR_KCMY, 0, 0, {0, 1, 2, 3}, 1},
      {true, 5, ES_COLOR_KCMY, 0, 0, {0}, 8},
      {true, 5, ES_COLOR_GRAY, 8, 0, {0}, 8},
      {true, 5, ES_COLOR_RGB, 0, 1, {}, 0},
      {true, 4, ES_COLOR_BLACK, 255, -1, {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << (c.lrle2 ? "LRLE2 " : "ALLA2 ") << c.streams << " "
                                      << c.type << " " << c.tagMode);
    // Has all five members whatever the case, so a header written to a stream beyond the expected
    // ones is caught.
    StreamWriterGroupDouble group(5);
    // Every active member in turn, as the controller's writer group does.
    group.pub.ops.transferAll = [](ES_StreamGroup* g, void* bytes, int32_t n) {
      for (int32_t i = 0; i < reinterpret_cast<StreamWriterGroupDouble*>(g)->active; ++i)
        if (g->ops.transferOne(g, i, bytes, n) != 0) return -1;
      return 0;
    };
    // Stands in for the codec's page start: this count is what the header writer takes as the
    // layout.
    group.active = c.streams;
    group.open = true;
    // A zeroed record is enough, as the header writer touches neither the codec nor the services.
    ES_EdgeSink2PageFormatter f{};
    f.lrle2 = c.lrle2;
    f.groups[0] = group.group();
    // Four different bytes make a wrong byte order visible; the height 0x0A0B must come out as 0,
    // 0, 10, 11.
    f.width = 0x01020304;
    f.height = 0x0A0B;
    f.selectedTagMode = c.tagMode;
    f.formatCopy[ES_FMT_TYPE] = c.type;
    const int r = c.lrle2 ? ES_EdgeSink2LRLEWritePageHeader(&f) : ES_EdgeSink2ALLAWritePageHeader(&f);
    EXPECT_EQ(r, c.result);
    for (int s = 0; s < 5; ++s) {
      const bool want = std::find(c.written.begin(), c.written.end(), s) != c.written.end();
      const Bytes& b = group.streams[s];
      // An unwanted stream must be completely empty, for instance streams 1 to 4 of a five-stream
      // LRLE2 page.
      ASSERT_EQ(b.size(), want ? 16u : 0u) << s;
      if (!want) continue;
      if (c.lrle2) {
        // For LRLE2 the value ends at byte 11 with four zeros after it; for ALLA2, which starts
        // with the magic, it ends at byte 15.
        EXPECT_EQ(b, (Bytes{1, 2, 3, 4, 0, 0, 0x0A, 0x0B, 0, 0, 0, static_cast<uint8_t>(c.value), 0, 0, 0, 0}));
      } else {
        EXPECT_EQ(b, (Bytes{0xC2, 0xC0, 0xCF, 0xBA, 1, 2, 3, 4, 0, 0, 0x0A, 0x0B, 0, 0, 0,
                            static_cast<uint8_t>(c.value)}));
      }
    }
  }
}

// Each case takes a spec that would be accepted and spoils one field, so a refusal can only come
// from that field's check. The edits are lambdas without captures, which convert to plain function
// pointers.
TEST(PageFormatter, SpecChecksRefuseWhatTheStreamsCannotCarry) {
  struct Case {
    const char* what;
    void (*edit)(ES_SinkSpec&);
  };
  const Case cases[] = {
      {"Null2 codec", [](ES_SinkSpec& s) { s.codecId = ES_CODEC_NULL2; }},
      {"set A of 1 bit", [](ES_SinkSpec& s) { s.setA.depth = 1; }},
      {"set B of 1 bit", [](ES_SinkSpec& s) { s.setB.depth = 1; }},
      {"tag mode 2 in set A", [](ES_SinkSpec& s) { s.setA.tagWord = 2; }},
      {"tag mode 3 in set B", [](ES_SinkSpec& s) { s.setB.tagWord = 3; }},
      {"colour type 5 in set B", [](ES_SinkSpec& s) { s.setB.format[0] = 5; }},
      {"colour type -1 in set A", [](ES_SinkSpec& s) { s.setA.format[0] = -1; }},
  };
  for (int32_t format : {ES_FORMAT_ALLA2, ES_FORMAT_LRLE2}) {
    for (const Case& c : cases) {
      // The ALLA2 codec id serves both formats, since the spec check accepts either codec for
      // either of them.
      ES_SinkSpec spec = Spec(format, ES_CODEC_ALLA2, 1, ES_COLOR_KCMY);
      c.edit(spec);
      Job job(64, 4);
      EXPECT_EQ(job.Make(spec), nullptr) << c.what;
      // Creation could also fail for other reasons, so the check itself is asked as well.
      EXPECT_EQ(format == ES_FORMAT_ALLA2 ? ES_EdgeSink2ALLACheckSpec(&spec, job.sys())
                                          : ES_EdgeSink2LRLECheckSpec(&spec, job.sys()),
                0)
          << c.what;
    }
  }
}

// Tag mode 255 passes the spec check and the codec, but no header says
// what it means: the page start fails after the codec has opened the
// streams, and must leave none of them open.
TEST(PageFormatter, TagModeWithoutHeaderFailsThePageAndClosesItsStreams) {
  const ES_SinkSpec spec = Spec(ES_FORMAT_ALLA2, ES_CODEC_ALLA2, 1, ES_COLOR_RGB, 255);
  const PageDesc page = RandomPage(2, 64, 4, 4);
  Job job(64, 4);
  ES_Sink* sink = job.Make(spec);
  ASSERT_NE(sink, nullptr);
  // The steps are called one by one instead of through RunPage, so that the writer group can be
  // examined between the failed start and EndPageMode.
  sink->ops.SetPageMode(sink, 1, nullptr);
  EXPECT_EQ(sink->ops.StartPage(sink, nullptr, 0, 64, 4, spec.setA.format, nullptr, nullptr,
                                nullptr),
            -1);
  EXPECT_EQ(ES_StreamGroupActive(job.writer()), 1);  // the codec had started
  EXPECT_EQ(ES_StreamGroupCloseAll(job.writer()), -1);  // nothing left open
  sink->ops.EndPageMode(sink, 0);
}

TEST(PageFormatter, StartPageWithoutASetFailsAndAJobOfPagesGoesOn) {
  const ES_SinkSpec spec = Spec(ES_FORMAT_LRLE2, ES_CODEC_LRLE2, 1, ES_COLOR_KCMY);
  const PageDesc page = RandomPage(4, 100, 6, 4);
  Job job(100, 6);
  ES_Sink* sink = job.Make(spec);
  ASSERT_NE(sink, nullptr);
  ASSERT_EQ(sink->ops.StartJob(sink, nullptr, 0), 0);
  // No SetPageMode has run yet, so the start fails before the codec is touched and the pages that
  // follow are unaffected.
  EXPECT_EQ(sink->ops.StartPage(sink, nullptr, 0, 100, 6, spec.setA.format, nullptr, nullptr,
                                nullptr),
            -1);
  for (int i = 0; i < 2; ++i) {
    // The loop index is also the flag: page 0 runs with set B and the second match entry, page 1
    // with set A and the first.
    ASSERT_EQ(job.RunPage(page, spec.setA.format, i), 0) << i;
    EXPECT_TRUE(Exists(job.Path(".ala")));
  }
  EXPECT_EQ(sink->ops.EndJob(sink, 0), 0);
}

}  // namespace
