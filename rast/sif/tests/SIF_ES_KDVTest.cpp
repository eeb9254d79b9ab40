// Whole jobs through the KDV sink with real page-data files and a spool
// output: the job stream is read back record by record, and each page's
// JBIG chunks, joined, decode with the system's JBIG library to the
// halftoned plane.
#include <gtest/gtest.h>

extern "C" {
#include <jbig.h>
}

#include <cstring>
#include <string>
#include <vector>

#include "rast/sif/SIF_ES_EdgeSink2KDV.h"
#include "rast/sif/SIF_ES_Registry.h"
#include "rast/sif/tests/SifFilterRig.h"
#include "rast/stream/ES_Stream.h"
#include "tools/jobview/JV_JobStream.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Global because Collect is given no context pointer. Make clears it, so it holds the output of
// the latest rig only.
Bytes g_job;  // what the spool output sent

// Accepts everything at once and reports the full length, so short writes are not exercised. The
// caller may pass null for written.
int Collect(uint32_t, const void* data, uint32_t length, uint32_t* written) {
  const auto* p = static_cast<const uint8_t*>(data);
  g_job.insert(g_job.end(), p, p + length);
  if (written != nullptr) *written = length;
  return 1;
}

struct KdvRig {
  SifFilterRig base{200, 1, 2};
  ES_StreamGroup* writer = nullptr;
  ES_StreamGroup* reader = nullptr;
  ES_StreamOutput* out = nullptr;
  SIF_ES_EdgeSink2KDV* sink = nullptr;
  std::vector<std::string> log;

  // Builds a specification the sink accepts as long as ids contains the halftone filter.
  // RefusedSpecifications starts from it and alters one condition at a time.
  ES_SinkSpec Spec(std::vector<int32_t> ids) {
    ES_SinkSpec s{};
    s.formatCode = ES_FORMAT_KDV;
    s.codecId = ES_CODEC_JBIG;
    // The specification was zeroed above, so the places after the last id stay 0.
    for (size_t i = 0; i < ids.size(); ++i) s.filterIds[i] = ids[i];
    // The first set must be bi-level and the second 8-bit; other depths are refused.
    s.setA = {1, 0, {ES_COLOR_GRAY, 1, 0, 0}};
    s.setB = {8, 0, {ES_COLOR_GRAY, 1, 0, 0}};
    return s;
  }

  // Builds the chain from the files up to the sink. It returns false when a file stream cannot be
  // made or when the sink refuses the specification, and the refusal test relies on the second.
  bool Make(const ES_SinkSpec& spec) {
    g_job.clear();
    EXPECT_TRUE(base.Load());  // the stand-in's own screen
    ES_Sys* sys = base.env.sys();
    // Writer and reader get the same path, so the page data written through one group is there for
    // the other to read.
    const std::string path = base.env.dir() + "kdv_page0";
    auto* w = ES_StreamFileWriter_Create(sys, path.c_str());
    auto* r = ES_StreamFileReader_Create(sys, path.c_str());
    if (w == nullptr || r == nullptr) return false;
    ES_Stream* wm[1] = {&w->pub};
    ES_Stream* rm[1] = {&r->pub};
    writer = &ES_StreamWriterGroup_Create(sys, 1, wm)->pub;
    reader = &ES_StreamReaderGroup_Create(sys, 1, rm)->pub;
    out = &ES_StreamSpoolOutput_Create(Collect, 1, 1, sys)->pub;
    sink = SIF_ES_EdgeSink2KDVCreate(&spec, base.store, 600, 600, writer, reader, out,
                                     SIF_ES_GetMap16(), SIF_ES_GetMap256(), sys, &base.job);
    return sink != nullptr;
  }
  ~KdvRig() {
    // The sink is null after a refused specification. Otherwise it has to go here, before the base
    // member with its line store and environment is destroyed. Destroy must return 0 even when a
    // test leaves a page open.
    if (sink != nullptr) {
      EXPECT_EQ(sink->base.ops.Destroy(&sink->base), 0);
    }
  }

  // One page of gray pixels (0 or 255) with the page record's custom-size
  // and set-period fields.
  int Page(const sifmodel::Image& img, uint16_t size = 2, uint16_t period = 0) {
    ES_Sink* s = &sink->base;
    // Fields not written below stay zero.
    DCP_PageRecord page{};
    // The fields are set by byte offset, so the offsets must follow the record's layout. memcpy
    // writes the 16-bit values without relying on alignment.
    uint8_t* r = reinterpret_cast<uint8_t*>(&page);
    r[4] = 1;
    // 2 is the plain size and 0xFF the custom one. Only 0xFF makes the sink write the width, the
    // height and byte 24 into the set-up.
    std::memcpy(r + 6, &size, 2);
    const uint16_t w = 2100, h = 2970;
    std::memcpy(r + 16, &w, 2);
    std::memcpy(r + 20, &h, 2);
    // Comes back as the value of attribute 0x96 on a custom-size page.
    r[24] = 7;
    std::memcpy(r + 44, &period, 2);
    int rc = s->ops.SetPageMode(s, 1, &page);
    const int32_t format[4] = {ES_COLOR_GRAY, 1, 0, 0};
    if (rc == 0)
      rc = s->ops.StartPage(s, nullptr, 0, img.width, img.height, format, nullptr, nullptr,
                            nullptr);
    for (int32_t y = 0; y < img.height && rc == 0; ++y) {
      ES_SpanLine* line = ES_LineStoreGetSpanLine(base.store);
      if (line == nullptr) return -100;
      sifmodel::FillSpanLine(img, y, line);
      rc = s->ops.PutLine(s, line);
    }
    if (rc == 0) rc = s->ops.EndPage(s);
    // Called after a failed page too. An earlier failure takes precedence over its result.
    const int e = s->ops.EndPageMode(s, 0);
    return rc != 0 ? rc : e;
  }
};

// A reader of the job stream written from the record layout: operators,
// attributes (id, type, value), page data records and their typed lengths.
struct ParsedPage {
  Bytes setup;  // the set-up records between 0x43 and 0x51, as written
  Bytes jbig;   // the page data joined
  int chunks = 0;
  // Stays -1 until a page end record is read, so it cannot be mistaken for a real 0 or 1.
  int setEnd = -1;
};
struct ParsedJob {
  bool ok = false;
  Bytes jobRecords;
  std::vector<ParsedPage> pages;
  bool ended = false;
  std::string error;
};

// Walks the stream once: job start 0x41, job attributes, then for each page the set-up, data
// records and page end, and finally 0x42. Any departure returns at once with the position in error
// and ok still false.
ParsedJob Parse(const Bytes& s) {
  ParsedJob job;
  size_t i = 0;
  // Returns a copy of the job as parsed so far, so the pages already read stay available.
  auto fail = [&](const std::string& e) {
    job.error = e + " at " + std::to_string(i);
    return job;
  };
  if (s.empty()) return fail("empty");
  if (s[0] != 0x41) return fail("no job start");
  const size_t jobStart = i++;
  while (i < s.size() && s[i] != 0x43 && s[i] != 0x42) ++i;
  job.jobRecords.assign(s.begin() + static_cast<ptrdiff_t>(jobStart),
                        s.begin() + static_cast<ptrdiff_t>(i));
  while (i < s.size()) {
    if (s[i] == 0x42) {
      // The job end has to be the last byte; trailing bytes leave ended false.
      job.ended = ++i == s.size();
      break;
    }
    if (s[i] != 0x43) return fail("no page set-up");
    ParsedPage page;
    const size_t a = i;
    while (i < s.size() && s[i] != 0x51) ++i;
    if (i == s.size()) return fail("set-up without end");
    // The increment takes the closing 0x51 into setup and leaves i on the first data record.
    page.setup.assign(s.begin() + static_cast<ptrdiff_t>(a), s.begin() + static_cast<ptrdiff_t>(++i));
    // The bound makes the type byte, the fourth of the record, readable before it is fetched
    // below.
    while (i + 3 < s.size() && s[i] == 0x52) {
      if (s[i + 1] != 0xA4 || s[i + 2] != 0xB1) return fail("bad data record");
      i += 3;
      const uint8_t t = s[i++];
      // The type gives the count of length bytes: 0xA1 one, 0xA2 two, 0xA4 four. Anything else is
      // refused.
      const size_t width = t == 0xA1 ? 1 : t == 0xA2 ? 2 : t == 0xA4 ? 4 : 0;
      if (width == 0 || i + width > s.size()) return fail("bad length");
      size_t n = 0;
      for (size_t k = 0; k < width; ++k) n |= static_cast<size_t>(s[i + k]) << (8 * k);
      i += width;
      if (i + n > s.size()) return fail("short data");
      page.jbig.insert(page.jbig.end(), s.begin() + static_cast<ptrdiff_t>(i),
                       s.begin() + static_cast<ptrdiff_t>(i + n));
      i += n;
      ++page.chunks;
    }
    // A page end is five bytes, four fixed ones and the set-end mark. Testing the size first keeps
    // the reads in bounds.
    if (i + 5 > s.size() || s[i] != 0x53 || s[i + 1] != 0x44 || s[i + 2] != 0xC1 ||
        s[i + 3] != 0xA1)
      return fail("no page end");
    page.setEnd = s[i + 4];
    i += 5;
    job.pages.push_back(std::move(page));
  }
  job.ok = job.ended;
  if (!job.ok) return fail("no job end");
  return job;
}

Bytes Decode(const Bytes& data, uint32_t* w, uint32_t* h) {
  jbg_dec_state d;
  jbg_dec_init(&d);
  Bytes copy = data, plane;
  const int rc = jbg_dec_in(&d, copy.data(), copy.size(), nullptr);
  if (rc == JBG_EOK) {
    *w = static_cast<uint32_t>(jbg_dec_getwidth(&d));
    *h = static_cast<uint32_t>(jbg_dec_getheight(&d));
    const unsigned char* p = jbg_dec_getimage(&d, 0);
    plane.assign(p, p + jbg_dec_getsize(&d));
  } else {
    ADD_FAILURE() << jbg_strerror(rc);
  }
  jbg_dec_free(&d);
  return plane;
}

// Solid and image spans of no ink and full ink: the screen turns them into
// all-clear and all-set bits whatever its thresholds.
sifmodel::Image Shapes(int32_t w, int32_t h, int seed) {
  sifmodel::Image img(w, h, 1);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x)
      img.At(x, y)[0] = ((x / (3 + seed)) + (y / 5)) % 3 == 0 || (x * y + seed) % 7 == 0 ? 255 : 0;
  return img;
}

// The bits the halftoned plane must have, with 255 as a set bit. For Shapes(8, 1, 1) only x = 0 to
// 3 are inked, so the plane is the single byte 0xF0.
Bytes Expected(const sifmodel::Image& img) {
  const size_t stride = (static_cast<size_t>(img.width) + 7) / 8;
  Bytes out(stride * static_cast<size_t>(img.height), 0);
  for (int32_t y = 0; y < img.height; ++y)
    for (int32_t x = 0; x < img.width; ++x)
      if (img.At(x, y)[0] == 255) out[y * stride + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
  return out;
}

TEST(KdvSink, JobOfJbigPagesDecodesToTheScreenedPlanes) {
  KdvRig rig;
  ASSERT_TRUE(rig.Make(rig.Spec({SIF_FILTER_TRAPPING, SIF_FILTER_HALFTONE})));
  ES_Sink* s = &rig.sink->base;
  ASSERT_EQ(s->ops.StartJob(s, nullptr, 0), 0);
  // A width of whole bytes, one that leaves five padding bits (123 = 15 * 8 + 3), and a page of a
  // single byte.
  const sifmodel::Image pages[] = {Shapes(200, 60, 0), Shapes(123, 41, 2), Shapes(8, 1, 1)};
  for (const auto& p : pages) ASSERT_EQ(rig.Page(p), 0);
  ASSERT_EQ(s->ops.EndJob(s, 0), 0);

  const ParsedJob job = Parse(g_job);
  ASSERT_TRUE(job.ok) << job.error;
  // Each attribute is an id, a type and a value. Type 0xA2 holds two little-endian bytes, so 0x82
  // carries 3 and 0x83 carries 1.
  EXPECT_EQ(job.jobRecords, Bytes({0x41, 0x81, 0xA1, 0, 0x82, 0xA2, 3, 0, 0x83, 0xA2, 1, 0}));
  // The viewer's reader takes the same job apart.
  jobview::Options o;
  o.format = ES_FORMAT_KDV;
  // A second reading of the same bytes. If it disagrees with Parse, one of the two has the record
  // layout wrong.
  const jobview::Job viewed = jobview::ParseJobStream(g_job, o);
  ASSERT_TRUE(viewed.ok) << viewed.error;
  ASSERT_EQ(viewed.pages.size(), job.pages.size());
  for (size_t k = 0; k < viewed.pages.size(); ++k) {
    Bytes joined;
    for (const Bytes& chunk : viewed.pages[k].records)
      joined.insert(joined.end(), chunk.begin(), chunk.end());
    EXPECT_EQ(joined, job.pages[k].jbig) << k;
    EXPECT_EQ(viewed.pages[k].setEnd, job.pages[k].setEnd) << k;
    EXPECT_EQ(viewed.pages[k].compression, 5u) << k;
  }
  ASSERT_EQ(job.pages.size(), 3u);
  for (size_t k = 0; k < 3; ++k) {
    SCOPED_TRACE(k);
    const ParsedPage& p = job.pages[k];
    // The 2 after 0x94 is the size Page sends by default. With that size there are no 0x95 or 0x96
    // attributes.
    EXPECT_EQ(p.setup, Bytes({0x43, 0x91, 0xA1, 1, 0x92, 0xA1, 0, 0x93, 0xA1, 0, 0x94, 0xA1, 2,
                              0x9C, 0xA1, 5, 0x97, 0xC3, 0, 0, 0, 0, 0x51}));
    EXPECT_GE(p.chunks, 2);
    uint32_t w = 0, h = 0;
    EXPECT_EQ(Decode(p.jbig, &w, &h), Expected(pages[k]));
    EXPECT_EQ(w, static_cast<uint32_t>(pages[k].width));
    EXPECT_EQ(h, static_cast<uint32_t>(pages[k].height));
    // Page was called with period 0, which marks no page as the end of a set.
    EXPECT_EQ(p.setEnd, 0);
  }
}

TEST(KdvSink, SetPeriodMarksPagesAndCustomSizeAddsItsRecords) {
  // Period 3 marks the third and sixth of seven pages and period 1 marks each page. Period 2
  // expects no mark at all, so the rule is not a plain remainder of the page number.
  struct Case {
    uint16_t period;
    std::vector<int> marks;
  } cases[] = {{3, {0, 0, 1, 0, 0, 1, 0}}, {2, {0, 0, 0, 0, 0, 0, 0}}, {1, {1, 1, 1, 1, 1, 1, 1}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.period);
    // A new rig for each period, so the page count starts over and g_job is emptied.
    KdvRig rig;
    ASSERT_TRUE(rig.Make(rig.Spec({SIF_FILTER_HALFTONE})));
    ES_Sink* s = &rig.sink->base;
    ASSERT_EQ(s->ops.StartJob(s, nullptr, 0), 0);
    // Only the second page has the custom size. Its neighbours show that the extra records do not
    // carry over to later pages.
    for (size_t k = 0; k < c.marks.size(); ++k)
      ASSERT_EQ(rig.Page(Shapes(16, 3, 0), k == 1 ? 0xFF : 2, c.period), 0);
    ASSERT_EQ(s->ops.EndJob(s, 0), 0);
    const ParsedJob job = Parse(g_job);
    ASSERT_TRUE(job.ok) << job.error;
    ASSERT_EQ(job.pages.size(), c.marks.size());
    for (size_t k = 0; k < c.marks.size(); ++k) EXPECT_EQ(job.pages[k].setEnd, c.marks[k]) << k;
    jobview::Options o;
    o.format = ES_FORMAT_KDV;
    const jobview::Job viewed = jobview::ParseJobStream(g_job, o);
    ASSERT_TRUE(viewed.ok) << viewed.error;
    ASSERT_EQ(viewed.pages.size(), c.marks.size());
    for (size_t k = 0; k < c.marks.size(); ++k) {
      EXPECT_EQ(viewed.pages[k].setEnd, c.marks[k]) << k;
      // The viewer keys set-up attributes by id, so the custom-size attribute must be there on
      // page 1 and absent elsewhere.
      EXPECT_EQ(viewed.pages[k].setup.count(0x95), k == 1 ? 1u : 0u) << k;
    }
    // 2100 is 0x0834 and 2970 is 0x0B9A, both written low byte first after 0x95 0xC2. The 7 after
    // 0x96 is byte 24 of the page record.
    EXPECT_EQ(job.pages[1].setup,
              Bytes({0x43, 0x91, 0xA1, 1, 0x92, 0xA1, 0, 0x93, 0xA1, 0, 0x94, 0xA1, 0xFF, 0x95,
                     0xC2, 0x34, 0x08, 0x9A, 0x0B, 0x96, 0xA1, 7, 0x9C, 0xA1, 5, 0x97, 0xC3, 0, 0,
                     0, 0, 0x51}));
  }
}

TEST(KdvSink, RefusedSpecifications) {
  struct Case {
    const char* what;
    std::vector<int32_t> ids;
    int32_t codec, depthA, depthB;
  } cases[] = {{"no halftone", {SIF_FILTER_EDGE, SIF_FILTER_TRAPPING}, ES_CODEC_JBIG, 1, 8},
               {"other codec", {SIF_FILTER_HALFTONE}, ES_CODEC_ALLA2, 1, 8},
               {"first set not bi-level", {SIF_FILTER_HALFTONE}, ES_CODEC_JBIG, 8, 8},
               {"second set not 8-bit", {SIF_FILTER_HALFTONE}, ES_CODEC_JBIG, 1, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    KdvRig rig;
    ES_SinkSpec spec = rig.Spec(c.ids);
    spec.codecId = c.codec;
    spec.setA.depth = c.depthA;
    spec.setB.depth = c.depthB;
    // A null sink shows up as false. The destructor then has no sink to destroy.
    EXPECT_FALSE(rig.Make(spec));
  }
}

TEST(KdvSink, JobWithoutPagesWritesNothingAndShortPagesFail) {
  KdvRig rig;
  ASSERT_TRUE(rig.Make(rig.Spec({SIF_FILTER_HALFTONE})));
  ES_Sink* s = &rig.sink->base;
  ASSERT_EQ(s->ops.StartJob(s, nullptr, 0), 0);
  ASSERT_EQ(s->ops.EndJob(s, 0), 0);
  // Even the job start and job end records must not be sent when no page came between them.
  EXPECT_TRUE(g_job.empty());
  // The same sink has to accept a new job after an empty one.
  ASSERT_EQ(s->ops.StartJob(s, nullptr, 0), 0);
  // A null page record is accepted here, unlike in Page, which always passes one.
  ASSERT_EQ(s->ops.SetPageMode(s, 1, nullptr), 0);
  const int32_t format[4] = {ES_COLOR_GRAY, 1, 0, 0};
  ASSERT_EQ(s->ops.StartPage(s, nullptr, 0, 16, 4, format, nullptr, nullptr, nullptr), 0);
  // Four lines were announced and none put. The sink is stricter than the bare encoder, whose
  // EndPage returns 0 in that situation.
  EXPECT_EQ(s->ops.EndPage(s), -1);  // no lines came
}

}  // namespace
